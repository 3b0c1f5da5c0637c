/*
 * Converts text between UTF-8, UTF-16 and GBK, and provides ASCII-only case-insensitive comparison
 * and search, trimming, 1-based position and copy helpers, quoting and replacement. The GBK
 * conversions go through one process-wide GbkTables object. Its decode rows, encode pages and
 * single-byte table are filled from iconv the first time they are needed, under a mutex, and
 * atomic flags let later lookups skip the lock. Every converter walks text the same way: AsciiRun
 * copies ASCII stretches eight bytes at a time, and each other character is decoded by
 * NextCodePointFast or NextCodePoint and mapped through the tables. Anything that cannot be mapped
 * becomes '?', or U+FFFD on the UTF-16 side. Output buffers are sized up front for the worst case
 * and cut to length at the end.
 */
#include "platform/base/text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace sys {
namespace {

// GBK through tables learnt from iconv: converting with them is several times
// faster than calling iconv per text, and never fails. Learning all of them
// takes far longer than a chart takes to lay out, and a process meets few
// characters outside ASCII (a font's name, a few labels): each table is learnt
// a part at a time, the first time a character of that part is met. ASCII is
// the same in both code pages: the conversions take no table for it.
class GbkTables {
 public:
  // A function-local static is built once, and C++ makes that first construction thread-safe; the
  // iconv descriptors are opened at that point.
  static GbkTables& Get() {
    static GbkTables tables;
    return tables;
  }

  // Code point of a two-byte GBK code, 0 when unmapped.
  char32_t Decode(unsigned char lead, unsigned char trail) {
    // Callers must pass a lead in 0x81..0xFE and a trail in 0x40..0xFE. For example, lead 0x82
    // with trail 0x41 is row 1, entry 1 * 191 + 1 = 192.
    const unsigned row = lead - kLeadFirst;
    // The acquire load pairs with the release store in LearnDecodeRow, so a row seen as learnt is
    // seen fully written.
    if (!decodeRowLearnt_[row].load(std::memory_order_acquire)) LearnDecodeRow(row);
    return decode_[row * kTrailCount + (trail - kTrailFirst)];
  }
  // GBK code of a code point (two bytes, or one for a single byte code), 0 when none.
  std::uint16_t Encode(char32_t code_point) {
    // Code points from 0x10000 up have no table entry and are reported as having no code.
    if (code_point >= kCodePoints) return 0;
    // Pages hold 64 code points, so code point 0x4E2D falls in page 0x4E2D >> 6 = 312.
    const unsigned page = code_point >> kPageBits;
    if (!encodePageLearnt_[page].load(std::memory_order_acquire)) LearnEncodePage(page);
    return encode_[code_point];
  }
  char32_t DecodeSingle(unsigned char byte) {
    if (!singleLearnt_.load(std::memory_order_acquire)) LearnSingles();
    // Only bytes from 0x80 up may be passed; they index the table from 0.
    return single_[byte - 0x80];
  }

  static bool IsLead(unsigned char b) { return b >= kLeadFirst && b <= kLeadLast; }
  // 0x7F is excluded from the trail range.
  static bool IsTrail(unsigned char b) { return b >= kTrailFirst && b <= kTrailLast && b != 0x7F; }

 private:
  static constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE;
  static constexpr unsigned kTrailFirst = 0x40, kTrailLast = 0xFE;
  static constexpr unsigned kTrailCount = kTrailLast - kTrailFirst + 1;
  // That gives 126 rows of 191 trails, so decode_ holds 24066 entries.
  static constexpr unsigned kRows = kLeadLast - kLeadFirst + 1;
  // The 1024 pages of 64 code points each cover 0 to 0xFFFF.
  static constexpr unsigned kCodePoints = 0x10000, kPageBits = 6, kPages = kCodePoints >> kPageBits;

  // iconv_open returns (iconv_t)-1 on failure. The vectors start zeroed, so every entry not yet
  // learnt, or never learnable, reads as 0.
  GbkTables()
      : to_utf32_(iconv_open("UTF-32LE", "GBK")),
        from_utf32_(iconv_open("GBK", "UTF-32LE")),
        decode_(kRows * kTrailCount),
        encode_(kCodePoints) {}
  ~GbkTables() {
    if (to_utf32_ != NoIconv()) iconv_close(to_utf32_);
    if (from_utf32_ != NoIconv()) iconv_close(from_utf32_);
  }
  GbkTables(const GbkTables&) = delete;
  GbkTables& operator=(const GbkTables&) = delete;

  static iconv_t NoIconv() { return reinterpret_cast<iconv_t>(-1); }
  // Without GBK in the C library every part stays zero: everything outside
  // ASCII becomes '?'.
  bool HasIconv() const { return to_utf32_ != NoIconv() && from_utf32_ != NoIconv(); }

  // Each part is learnt once, under the lock; readers see it whole through
  // the flag, set after it.
  void LearnDecodeRow(unsigned row) {
    std::lock_guard<std::mutex> lock(learning_);
    // This check is repeated under the lock because another thread may have learnt the row while
    // this one waited; the mutex already orders it, so a relaxed load is enough.
    if (decodeRowLearnt_[row].load(std::memory_order_relaxed)) return;
    if (HasIconv())
      for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
        const char code[2] = {static_cast<char>(kLeadFirst + row), static_cast<char>(trail)};
        decode_[row * kTrailCount + (trail - kTrailFirst)] = DecodeCode(code, 2);
      }
    // The flag is set only after the row is filled, so readers that skip the lock never see a
    // half-filled row.
    decodeRowLearnt_[row].store(true, std::memory_order_release);
  }
  void LearnEncodePage(unsigned page) {
    std::lock_guard<std::mutex> lock(learning_);
    if (encodePageLearnt_[page].load(std::memory_order_relaxed)) return;
    if (HasIconv())
      for (char32_t cp = page << kPageBits, end = (page + 1) << kPageBits; cp < end; ++cp) encode_[cp] = EncodeCodePoint(cp);
    encodePageLearnt_[page].store(true, std::memory_order_release);
  }
  void LearnSingles() {
    std::lock_guard<std::mutex> lock(learning_);
    if (singleLearnt_.load(std::memory_order_relaxed)) return;
    if (HasIconv())
      for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const char code[1] = {static_cast<char>(byte)};
        single_[byte - 0x80] = DecodeCode(code, 1);
      }
    singleLearnt_.store(true, std::memory_order_release);
  }

  // The code point of one code, 0 when iconv knows none.
  char32_t DecodeCode(const char* code, std::size_t length) {
    char32_t cp = 0;
    // Exactly four bytes must come out. A code that yields nothing, or more than one code point,
    // is treated as unknown.
    return Convert(to_utf32_, code, length, reinterpret_cast<char*>(&cp), sizeof cp) ? cp : 0;
  }
  // The code iconv gives the code point, kept only when it is a single byte
  // above ASCII or a two-byte code and decodes back to the same code point
  // (some codes decode one way only).
  std::uint16_t EncodeCodePoint(char32_t cp) {
    char code[4];
    std::size_t length = 0;
    // There is room for four bytes; a conversion that fails or does not fit means no code.
    if (!ConvertCount(from_utf32_, reinterpret_cast<const char*>(&cp), sizeof cp, code, sizeof code, length))
      return 0;
    const auto b0 = static_cast<unsigned char>(code[0]), b1 = static_cast<unsigned char>(code[1]);
    const bool single = length == 1 && b0 >= 0x80;
    const bool pair = length == 2 && IsLead(b0) && b1 >= kTrailFirst && b1 <= kTrailLast;
    // ASCII results are rejected, along with any code that decodes to a different code point, so
    // Encode only returns codes that FromGbk turns back into the same character.
    if ((!single && !pair) || DecodeCode(code, length) != cp) return 0;
    // Two-byte codes have a lead of at least 0x81, so they are at least 0x8100; callers tell them
    // from single-byte codes by testing code < 0x100.
    return single ? b0 : static_cast<std::uint16_t>(b0 << 8 | b1);
  }

  static bool Convert(iconv_t cd, const char* in, std::size_t in_length, char* out, std::size_t out_size) {
    std::size_t written = 0;
    return ConvertCount(cd, in, in_length, out, out_size, written) && written == out_size;
  }
  static bool ConvertCount(iconv_t cd, const char* in, std::size_t in_length, char* out, std::size_t out_size,
                           std::size_t& written) {
    // The descriptors are reused across calls, so the conversion state is reset before each one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in_ptr = const_cast<char*>(in);
    char* out_ptr = out;
    std::size_t in_left = in_length, out_left = out_size;
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return false;
    // A call with no input writes out any shift sequence still pending.
    if (iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return false;
    written = out_size - out_left;
    // The conversion succeeds only when all of the input was consumed.
    return in_left == 0;
  }

  const iconv_t to_utf32_;
  const iconv_t from_utf32_;
  std::mutex learning_;
  std::vector<char32_t> decode_;
  std::vector<std::uint16_t> encode_;
  std::array<char32_t, 0x80> single_{};
  std::array<std::atomic<bool>, kRows> decodeRowLearnt_{};
  std::array<std::atomic<bool>, kPages> encodePageLearnt_{};
  std::atomic<bool> singleLearnt_{false};
};

// This value lies above the Unicode range, so it never equals a decoded code point.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 character at text[i] (not ASCII), advancing i. Returns
// kInvalid (advancing one byte) for bytes that are not valid UTF-8.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  int extra;
  char32_t cp, min;
  // Leads 0xC0 and 0xC1 can only start overlong forms, and leads from 0xF5 up would exceed
  // 0x10FFFF; both fall to the invalid branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    // Advancing a single byte lets the next call resume right after it, so each bad byte yields
    // one kInvalid.
    ++i;
    return kInvalid;
  }
  // The last byte needed, at i + extra, must exist. For example, "\xE4\xB8" has size 2, and 0 + 2
  // >= 2 rejects it.
  if (i + extra >= text.size()) {
    ++i;
    return kInvalid;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  // This rejects overlong encodings, values above 0x10FFFF and UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kInvalid;
  }
  i += extra + 1;
  return cp;
}

// NextCodePoint with the common case of Chinese text (three bytes) inline.
inline char32_t NextCodePointFast(std::string_view text, std::size_t& i) {
  if (i + 2 < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    if ((b0 & 0xF0) == 0xE0 && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
      const char32_t cp = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
      // Values below 0x800 are overlong three-byte forms. They fall through to NextCodePoint,
      // which rejects them and advances one byte.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        i += 3;
        return cp;
      }
    }
  }
  return NextCodePoint(text, i);
}

// Writes cp as UTF-8 at o; returns the end.
char* WriteUtf8(char* o, char32_t cp) {
  // cp must not exceed 0x10FFFF, and o must have room for four bytes.
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | cp >> 6);
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = static_cast<char>(0xE0 | cp >> 12);
    *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | cp >> 18);
    *o++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

constexpr char32_t kReplacement = 0xFFFD;

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t LoadWord(const char* p) {
  std::uint64_t word;
  // memcpy reads eight possibly unaligned bytes without breaking aliasing rules.
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Length of the run of ASCII bytes from i on; eight bytes at a time, as texts from
// the server are mostly ASCII.
std::size_t AsciiRun(std::string_view text, std::size_t i) {
  std::size_t j = i;
  for (; j + 8 <= text.size(); j += 8) {
    // The lowest set high bit marks the first non-ASCII byte. For example, a third byte of 0xE4
    // sets bit 23, and 23 / 8 = 2 ASCII bytes in this word.
    if (const std::uint64_t high = LoadWord(text.data() + j) & kHighBits)
      return j + static_cast<std::size_t>(__builtin_ctzll(high)) / 8 - i;  // bytes are little-endian
  }
  while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) ++j;
  return j - i;
}

// Only ASCII letters change, so bytes of multi-byte UTF-8 characters pass through untouched.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignoring case does a plain scan that compares each position with ASCII folding; a start past the
// end gives npos.
std::size_t FindText(std::string_view text, std::string_view sub, std::size_t from, bool ignore_case) {
  if (!ignore_case) return text.find(sub, from);
  if (sub.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + sub.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < sub.size() && Upper(text[i + k]) == Upper(sub[k])) ++k;
    if (k == sub.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ToGbk(std::string_view utf8) {
  // Pure ASCII is identical in GBK, so the tables are never touched for it.
  if (IsAscii(utf8)) return std::string(utf8);
  GbkTables& tables = GbkTables::Get();
  // GBK never takes more bytes than UTF-8 for the same text ('?' included).
  std::string out(utf8.size(), '\0');
  char* o = out.data();
  std::size_t i = 0;
  while (i < utf8.size()) {
    // A zero run means the byte at i is 0x80 or above, which is what NextCodePointFast expects.
    if (std::size_t run = AsciiRun(utf8, i)) {
      std::memcpy(o, utf8.data() + i, run);
      o += run;
      i += run;
      continue;
    }
    const char32_t cp = NextCodePointFast(utf8, i);
    // Invalid bytes and unmappable characters both become one '?'.
    const std::uint16_t code = cp == kInvalid ? 0 : tables.Encode(cp);
    if (code == 0)
      *o++ = '?';
    else if (code < 0x100)
      *o++ = static_cast<char>(code);
    else {
      *o++ = static_cast<char>(code >> 8);
      *o++ = static_cast<char>(code & 0xFF);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Works like ToGbk, but the first invalid or unmappable character makes the whole result nullopt
// instead of '?'.
std::optional<std::string> TryToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  GbkTables& tables = GbkTables::Get();
  std::string out(utf8.size(), '\0');
  char* o = out.data();
  std::size_t i = 0;
  while (i < utf8.size()) {
    if (std::size_t run = AsciiRun(utf8, i)) {
      std::memcpy(o, utf8.data() + i, run);
      o += run;
      i += run;
      continue;
    }
    const char32_t cp = NextCodePointFast(utf8, i);
    const std::uint16_t code = cp == kInvalid ? 0 : tables.Encode(cp);
    if (code == 0) return std::nullopt;
    if (code < 0x100) {
      *o++ = static_cast<char>(code);
    } else {
      *o++ = static_cast<char>(code >> 8);
      *o++ = static_cast<char>(code & 0xFF);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // A UTF-8 character never takes fewer bytes than the UTF-16 units it becomes, so this reserve is
  // enough.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out.push_back(byte);
      ++i;
      continue;
    }
    char32_t cp = NextCodePointFast(utf8, i);
    if (cp == kInvalid) cp = kReplacement;
    // For example, 0x1F600 minus 0x10000 is 0xF600, which gives the units 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | cp >> 10));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out(utf16.size() * 3, '\0');  // a pair takes 4 bytes for 2 units
  char* o = out.data();
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // The pair 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    o = WriteUtf8(o, cp);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string FromGbk(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  GbkTables& tables = GbkTables::Get();
  // At most three UTF-8 bytes per GBK byte (a one-byte code can become three).
  std::string out(gbk.size() * 3, '\0');
  char* o = out.data();
  std::size_t i = 0;
  while (i < gbk.size()) {
    if (std::size_t run = AsciiRun(gbk, i)) {
      std::memcpy(o, gbk.data() + i, run);
      o += run;
      i += run;
      continue;
    }
    const auto lead = static_cast<unsigned char>(gbk[i]);
    char32_t cp = 0;
    // A pair is read only when a valid trail byte follows the lead. Otherwise the byte is looked
    // up on its own and only one byte is consumed.
    if (GbkTables::IsLead(lead) && i + 1 < gbk.size() &&
        GbkTables::IsTrail(static_cast<unsigned char>(gbk[i + 1]))) {
      cp = tables.Decode(lead, static_cast<unsigned char>(gbk[i + 1]));
      i += 2;
    } else {
      cp = tables.DecodeSingle(lead);
      i += 1;
    }
    // Codes the tables cannot map become '?'.
    o = cp == 0 ? (*o = '?', o + 1) : WriteUtf8(o, cp);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// It walks the text exactly as ToGbk does but only counts bytes, so it equals ToGbk(utf8).size()
// without building the string.
std::size_t GbkLength(std::string_view utf8) {
  // An all-ASCII text returns here without touching the tables.
  std::size_t i = AsciiRun(utf8, 0);
  if (i == utf8.size()) return i;
  GbkTables& tables = GbkTables::Get();
  std::size_t length = i;
  while (i < utf8.size()) {
    if (std::size_t run = AsciiRun(utf8, i)) {
      length += run;
      i += run;
      continue;
    }
    const char32_t cp = NextCodePointFast(utf8, i);
    const std::uint16_t code = cp == kInvalid ? 0 : tables.Encode(cp);
    length += code >= 0x100 ? 2 : 1;
  }
  return length;
}

std::string EncodeText(std::string_view utf8, CodePage page) {
  // UTF-8 passes through unchecked; only GBK is converted.
  return page == CodePage::Gbk ? ToGbk(utf8) : std::string(utf8);
}

std::string DecodeText(std::string_view bytes, CodePage page) {
  return page == CodePage::Gbk ? FromGbk(bytes) : std::string(bytes);
}

bool IsAscii(std::string_view text) {
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) bits |= LoadWord(text.data() + i);
  // Tail bytes land in the lowest byte of bits, where kHighBits still tests their top bit.
  for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
  return (bits & kHighBits) == 0;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (NextCodePoint(text, i) == kInvalid) return false;
  }
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The result is the difference of the uppercased bytes, so only its sign matters. For example,
    // "a" against "B" gives 'A' - 'B' = -1, while "abc" against "AB" is decided by length and
    // gives 1.
    const int diff = static_cast<unsigned char>(Upper(a[i])) - static_cast<unsigned char>(Upper(b[i]));
    if (diff != 0) return diff;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameText(std::string_view a, std::string_view b) {
  // Field and key lookups call this in their inner loops: equality alone,
  // without the ordering CompareText works out.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

int CompareStr(std::string_view a, std::string_view b) {
  // The result is reduced to -1, 0 or 1; string_view compares chars as unsigned char.
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool StartsText(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view text) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view text, std::string_view part) {
  return FindText(text, part, 0, true) != std::string_view::npos;
}

std::string TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
  return std::string(text.substr(0, n));
}

std::string Trim(std::string_view text) {
  std::size_t i = 0, n = text.size();
  while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
  return std::string(text.substr(i, n - i));
}

int Pos(std::string_view sub, std::string_view text) { return PosEx(sub, text, 1); }

int PosEx(std::string_view sub, std::string_view text, int offset) {
  // Positions are 1-based and 0 means not found. For example, PosEx("b", "abcb", 3) searches from
  // index 2 and returns 4.
  if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > text.size()) return 0;
  const std::size_t at = text.find(sub, static_cast<std::size_t>(offset - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

std::string Copy(std::string_view text, int index, int count) {
  if (index < 1) index = 1;
  // index is clamped to 1 and substr clamps count. For example, Copy("hello", 0, 2) is "he", and
  // Copy("hi", 3, 1) is empty.
  if (count <= 0 || static_cast<std::size_t>(index) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

int LastDelimiter(std::string_view delimiters, std::string_view text) {
  const std::size_t at = text.find_last_of(delimiters);
  // The result is 1-based. For example, delimiters "/\\" in "a/b\\c" give 4, and 0 means there is
  // none.
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

std::string QuotedStr(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    // Inner apostrophes are doubled, so it's becomes 'it''s'.
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string StringReplace(std::string_view text, std::string_view old_pattern, std::string_view new_pattern,
                          unsigned flags) {
  // An empty pattern would match at every position, so the text comes back unchanged.
  if (old_pattern.empty()) return std::string(text);
  const bool ignore_case = flags & rfIgnoreCase;
  std::string out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = FindText(text, old_pattern, from, ignore_case);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(new_pattern);
    // The search resumes after the match, so replaced text is never searched again. For example,
    // replacing every "aa" in "aaa" with "b" gives "ba".
    from = at + old_pattern.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace sys
