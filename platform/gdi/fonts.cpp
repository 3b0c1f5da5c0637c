/*
 * Turns LOGFONT records into Qt fonts, font metrics and text widths, with a table that maps
 * requested face names to installed ones and a per-thread cache. SubstituteFace and
 * SetFontSubstitute share one mutex-guarded table. Every change to the table bumps an atomic
 * generation, and FontCache::Get compares it on each lookup, emptying the cache so that fonts
 * built under the old substitutions are built again. Get keeps at most eight entries, most recent
 * first. Each entry holds the font, its QFontMetrics, its TextMetric and the widths already
 * measured, and MeasureFont and MeasureText both read through it. Records that name the test face
 * never reach Qt: their sizes come from TestFontEm and TestFontCharWidth.
 */
#include "platform/gdi/fonts.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace gdi {
namespace {

struct SubstituteTable {
  std::mutex lock;
  std::map<std::string, std::string> faces{
      {"宋体", "Noto Serif CJK SC"},
      {"SimSun", "Noto Serif CJK SC"},
      {"新宋体", "Noto Serif CJK SC"},
      {"NSimSun", "Noto Serif CJK SC"},
      {"黑体", "Noto Sans CJK SC"},
      {"SimHei", "Noto Sans CJK SC"},
      {"微软雅黑", "Noto Sans CJK SC"},
      {"Microsoft YaHei", "Noto Sans CJK SC"},
      {"MS Sans Serif", "Noto Sans CJK SC"},
      {"Tahoma", "Noto Sans CJK SC"},
      {"Arial", "Noto Sans CJK SC"},
      {"System", "Noto Sans CJK SC"},
      {"", "Noto Sans CJK SC"},
  };
};

// A function-local static is built once, on the first call, and all threads share it, which is why
// every access takes the table's mutex.
SubstituteTable& Substitutes() {
  static SubstituteTable table;
  return table;
}

// Bumped by every change of the substitutions, so that cached fonts made
// under the old ones are made again.
std::atomic<unsigned> substitutionGeneration{0};

// is_transparent, together with std::equal_to<> in the widths map, lets find take a string_view
// directly; a std::string is built only when a new width is stored.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The Qt fonts of the last few LOGFONT records, with their metrics and the
// widths of the texts measured in them. Charts measure the same labels in the
// same font again on every re-layout; shaping a text costs far more than the
// re-layout itself. Kept per thread, since Qt's font objects are not shared
// between threads, and dropped when the application object changes.
class FontCache {
 public:
  // The key is compared whole with ==, so two records that differ in any one field get separate
  // entries.
  struct Entry {
    LogFont key;
    QFont font;
    QFontMetrics metrics;
    TextMetric metric;  // asked for with every line of text laid out
    std::unordered_map<std::string, int, StringHash, std::equal_to<>> widths;
  };

  // Empties the cache when the generation or the application object has changed, and otherwise
  // looks at the front entry first. A hit further back is rotated to the front; a miss drops the
  // back entry when all eight are used, then builds and inserts a new one. Entries sit behind
  // unique_ptr, so a returned reference survives reordering, but only until a later call evicts or
  // clears it.
  Entry& Get(const LogFont& f) {
    const unsigned generation = substitutionGeneration.load(std::memory_order_relaxed);
    if (generation != generation_ || QCoreApplication::instance() != application_) {
      entries_.clear();
      generation_ = generation;
      application_ = QCoreApplication::instance();
    }
    if (!entries_.empty() && entries_.front()->key == f) return *entries_.front();
    for (std::size_t i = 1; i < entries_.size(); ++i)
      if (entries_[i]->key == f) {
        // Moves the hit to the front and shifts the ones before it back: [A,B,C,D] with a hit at
        // i=2 becomes [C,A,B,D].
        std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                    entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);  // most recent first
        return *entries_.front();
      }
    if (entries_.size() == kEntries) entries_.pop_back();
    QFont font = MakeFont(f);
    const QFontMetrics metrics(font);
    entries_.insert(entries_.begin(), std::make_unique<Entry>(Entry{f, font, metrics, MetricOf(f, font, metrics), {}}));
    return *entries_.front();
  }

  // Returns a stored width if there is one. Once 65536 texts are stored, the whole map is cleared
  // rather than trimmed one text at a time, and measuring starts over.
  int Width(Entry& e, std::string_view utf8) {
    if (auto it = e.widths.find(utf8); it != e.widths.end()) return it->second;
    if (e.widths.size() >= kWidths) e.widths.clear();
    const int width = e.metrics.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    e.widths.emplace(std::string(utf8), width);
    return width;
  }

  static QFont MakeFont(const LogFont& f);
  static TextMetric MetricOf(const LogFont& f, const QFont& font, const QFontMetrics& m);

 private:
  static constexpr std::size_t kEntries = 8;
  static constexpr std::size_t kWidths = 1 << 16;
  std::vector<std::unique_ptr<Entry>> entries_;
  unsigned generation_ = 0;
  const QCoreApplication* application_ = nullptr;
};

FontCache& Cache() {
  // thread_local gives each thread its own cache, so FontCache needs no locking; only the
  // substitution table is shared.
  thread_local FontCache cache;
  return cache;
}

// Reads the byte count from a UTF-8 lead byte: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
// gives 4. Continuation bytes and invalid leads count as 1, so a caller's loop always moves
// forward. For example, 中 starts with 0xE4, and 0xE4 >> 4 == 0xE gives 3.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

}  // namespace

std::string SubstituteFace(const std::string& face) {
  auto& t = Substitutes();
  std::lock_guard g(t.lock);
  auto it = t.faces.find(face);
  return it == t.faces.end() ? face : it->second;
}

// Overwrites any existing mapping and bumps the generation even when the value is unchanged, so
// each thread's cache empties on its next Get.
void SetFontSubstitute(const std::string& face, const std::string& installed) {
  auto& t = Substitutes();
  std::lock_guard g(t.lock);
  t.faces[face] = installed;
  substitutionGeneration.fetch_add(1, std::memory_order_relaxed);
}

bool IsTestFont(const LogFont& f) { return f.lfFaceName == kTestFontFace; }

int TestFontEm(const LogFont& f) {
  // A height of 0 means 12, a negative height counts by its size, and the result is never below 2:
  // -12 gives 12, and 1 gives 2.
  int h = f.lfHeight == 0 ? 12 : std::abs(f.lfHeight);
  return h < 2 ? 2 : h;
}

// A one-byte character is half an em wide and any longer one a full em, so "ab中" at em 12 measures
// 6 + 6 + 12 = 24.
int TestFontCharWidth(const LogFont& f, std::size_t utf8Bytes) {
  const int em = TestFontEm(f);
  return utf8Bytes <= 1 ? em / 2 : em;
}

QFont QFontFromLogFont(const LogFont& f) { return Cache().Get(f).font; }

QFont FontCache::MakeFont(const LogFont& f) {
  QFont font(QString::fromStdString(SubstituteFace(f.lfFaceName)));
  font.setStyleStrategy(QFont::NoAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  // A non-positive weight becomes FW_NORMAL, and anything else is clamped to 100..900 and cast,
  // read on Qt's 100–900 weight scale.
  font.setWeight(static_cast<QFont::Weight>(f.lfWeight <= 0 ? FW_NORMAL : std::clamp(f.lfWeight, 100, 900)));
  font.setItalic(f.lfItalic != 0);
  font.setUnderline(f.lfUnderline != 0);
  font.setStrikeOut(f.lfStrikeOut != 0);
  // The low two bits of lfPitchAndFamily hold the pitch.
  if ((f.lfPitchAndFamily & 3) == FIXED_PITCH) {
    font.setFixedPitch(true);
    font.setStyleHint(QFont::Monospace);
  }
  // A height of 0 is treated as 12 pixels of character height. A negative height is the pixel size
  // itself.
  int h = f.lfHeight;
  if (h == 0) h = -12;
  if (h < 0) {
    font.setPixelSize(std::max(1, -h));
  } else {
    // A positive height is the cell height (ascent + descent): find the
    // pixel size whose cell is that tall.
    font.setPixelSize(std::max(1, h));
    QFontMetrics m(font);
    const int cell = m.ascent() + m.descent();
    // This is a single proportional correction. If a height of 20 first gives a cell of 23, the
    // size becomes lround(20 * 20 / 23) = 17. The cell at the new size is not checked again.
    if (cell > 0 && cell != h) font.setPixelSize(std::max(1, static_cast<int>(std::lround(double(h) * h / cell))));
  }
  return font;
}

TextMetric MeasureFont(const LogFont& f) {
  TextMetric tm;
  tm.tmWeight = f.lfWeight;
  // With em 12, the record gets height 12, ascent 12 - 2 = 10, descent 2, average width 6 and
  // maximum width 12, and both leadings stay 0.
  if (IsTestFont(f)) {
    const int em = TestFontEm(f);
    tm.tmHeight = em;
    tm.tmAscent = em - em / 5;
    tm.tmDescent = em / 5;
    tm.tmAveCharWidth = em / 2;
    tm.tmMaxCharWidth = em;
    return tm;
  }
  return Cache().Get(f).metric;
}

TextMetric FontCache::MetricOf(const LogFont& f, const QFont& font, const QFontMetrics& m) {
  TextMetric tm;
  tm.tmWeight = f.lfWeight;
  tm.tmAscent = m.ascent();
  tm.tmDescent = m.descent();
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // Internal leading is the part of the cell beyond the pixel size: an ascent of 14 and a descent
  // of 4 at pixel size 15 give 18 - 15 = 3.
  tm.tmInternalLeading = std::max(0, tm.tmHeight - font.pixelSize());
  tm.tmExternalLeading = std::max(0, m.leading());
  tm.tmAveCharWidth = m.averageCharWidth();
  tm.tmMaxCharWidth = m.maxWidth();
  return tm;
}

TSize MeasureText(const LogFont& f, std::string_view utf8) {
  // The test font adds up the width of each character and uses the em as the height. For example,
  // "ab中" at -12 gives {24, 12}.
  if (IsTestFont(f)) {
    int w = 0;
    for (std::size_t i = 0; i < utf8.size();) {
      const std::size_t n = Utf8Length(static_cast<unsigned char>(utf8[i]));
      w += TestFontCharWidth(f, n);
      i += n;
    }
    return {w, TestFontEm(f)};
  }
  FontCache& cache = Cache();
  FontCache::Entry& e = cache.Get(f);
  // Width does not call Get, so e is still valid while the width is measured.
  return {cache.Width(e, utf8), e.metric.tmHeight};
}

}  // namespace gdi
