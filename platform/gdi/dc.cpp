/*
 * Implements the device context's state machine and the default text layout. A Dc holds pens,
 * colours, mapping, clip and a stack of saved states; each mapping change rebuilds xform_ through
 * UpdateXform, and each drawing call maps its logical coordinates to device pixels and hands them,
 * with ResolvedAttrs, to the Device. Text reaches the device as TextRuns: Device::TextOut places
 * one run by the text alignment, while DrawText goes through LayoutText, which splits lines, wraps
 * words, expands tabs, strips "&" prefixes and adds ellipses. Simple single lines take the shorter
 * LayoutSingleLine path. ScreenInfo answers from the innermost ScreenInfoOverride, else from the
 * primary Qt screen.
 */
#include "platform/gdi/dc.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace gdi {

namespace {

// Byte length of a UTF-8 sequence from its lead byte, e.g. 0xE4 >> 4 == 0xE gives 3; continuation
// and invalid bytes count as 1 so every scan still advances.
std::size_t Utf8Len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Splits a line into pieces that word breaking may put on separate lines: a
// word with the blanks after it, or one wide (non-ASCII) character, as CJK
// text breaks between any two characters.
std::vector<std::string> BreakPieces(const std::string& line) {
  std::vector<std::string> pieces;
  std::string cur;
  for (std::size_t i = 0; i < line.size();) {
    // Clamped so that a sequence cut short at the end of the line is never read past its last
    // byte.
    const std::size_t n = std::min(Utf8Len(static_cast<unsigned char>(line[i])), line.size() - i);
    const std::string ch = line.substr(i, n);
    // Any multi-byte character ends the pending word and becomes a piece of its own, so "ab"
    // followed by two CJK characters yields "ab", then one piece per character.
    if (n > 1) {
      if (!cur.empty()) pieces.push_back(std::move(cur)), cur.clear();
      pieces.push_back(ch);
    } else if (ch == " ") {
      cur += ch;
      // the blank ends the word; following blanks stay with it
      if (i + 1 >= line.size() || line[i + 1] != ' ') pieces.push_back(std::move(cur)), cur.clear();
    } else {
      cur += ch;
    }
    i += n;
  }
  if (!cur.empty()) pieces.push_back(std::move(cur));
  return pieces;
}

// Only spaces are trimmed; tabs and other blanks stay.
std::string TrimRightBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Tab stops every eight characters.
std::string ExpandTabs(const std::string& line) {
  // column counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) do not advance it.
  // Example: "ab\tc" puts the tab at column 2, adds six spaces to reach column 8, giving "ab" plus
  // six spaces plus "c"; a tab already at column 8 adds a full eight, as the do-while always
  // writes at least one space.
  std::string out;
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\t') {
      do {
        out += ' ';
        ++column;
      } while (column % 8 != 0);
      continue;
    }
    out += line[i];
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  }
  return out;
}

}  // namespace

// When several single "&" marks occur, the last one sets the underline; a lone "&" at the very end
// is dropped without underlining anything. Examples: "&File" gives ("File", 0), "Save &As" gives
// ("Save As", 5), "A&&B" gives ("A&B", -1).
std::pair<std::string, int> StripPrefix(std::string_view text) {
  std::string out;
  int underline = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < text.size()) {
        underline = static_cast<int>(out.size());
      }
      continue;
    }
    out += text[i];
  }
  return {out, underline};
}

namespace {
// Points at the info_ of the innermost live override; each override keeps the one before it, so
// overrides must end in the reverse order of their creation.
const DeviceInfo* g_screenOverride = nullptr;
}  // namespace

ScreenInfoOverride::ScreenInfoOverride(const DeviceInfo& info) : info_(info), previous_(g_screenOverride) {
  g_screenOverride = &info_;
}

ScreenInfoOverride::~ScreenInfoOverride() { g_screenOverride = previous_; }

// Without a QGuiApplication or a primary screen the DeviceInfo defaults come back (96 dpi,
// 1024x768). The dpi is kept at 1 or more because GetDeviceCaps divides by it.
DeviceInfo ScreenInfo() {
  if (g_screenOverride) return *g_screenOverride;
  DeviceInfo info;
  info.technology = DT_RASDISPLAY;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      info.dpiX = std::max(1, static_cast<int>(std::lround(s->logicalDotsPerInchX())));
      info.dpiY = std::max(1, static_cast<int>(std::lround(s->logicalDotsPerInchY())));
      info.widthPx = s->geometry().width();
      info.heightPx = s->geometry().height();
    }
  }
  return info;
}

// Rounds half up: 2.5 maps to 3 and -2.5 to -2.
int Xform::X(double x) const { return static_cast<int>(std::floor(x * sx + dx + 0.5)); }
int Xform::Y(double y) const { return static_cast<int>(std::floor(y * sy + dy + 0.5)); }

// ---------------------------------------------------------------- text layout

void Device::TextOut(const Attrs& a, TPoint p, std::string_view text) {
  // TA_CENTER (6) contains the TA_RIGHT bit and TA_BASELINE (24) contains TA_BOTTOM, so the wider
  // masks are tested in full first. run.y is the top of the cell, hence the shift up by the ascent
  // or full height.
  const TextMetric tm = Metrics(a.font);
  const TSize ext = Extent(a.font, text);
  TextRun run;
  run.text = std::string(text);
  run.x = p.x;
  if ((a.textAlign & TA_CENTER) == TA_CENTER)
    run.x = p.x - ext.cx / 2;
  else if (a.textAlign & TA_RIGHT)
    run.x = p.x - ext.cx;
  run.y = p.y;
  if ((a.textAlign & TA_BASELINE) == TA_BASELINE)
    run.y = p.y - tm.tmAscent;
  else if (a.textAlign & TA_BOTTOM)
    run.y = p.y - tm.tmHeight;
  run.opaque = a.bkMode == OPAQUE;
  Text(a, run);
}

// LayoutText writes to its rectangle only under DT_CALCRECT, which this call does not get; the
// copy lets a const rectangle be passed.
int Device::DrawText(const Attrs& a, const TRect& r, std::string_view text, unsigned format) {
  TRect copy = r;
  return LayoutText(*this, a, copy, text, format, true);
}

namespace {

// LayoutText for one line that needs no measuring to be laid out: no tabs to
// expand, no ellipsis, no rectangle to calculate. Every cell of a grid comes
// this way, so it keeps to one run and measures the text only to align it.
int LayoutSingleLine(Device& dev, const Attrs& a, const TRect& r, std::string_view text, unsigned format, int lineH,
                     bool draw) {
  // With DT_VCENTER or DT_BOTTOM the result is the offset from r.Top to the bottom of the text.
  // Example: Top 0, Bottom 100, lineH 20 and DT_VCENTER give y 40 and result 60; otherwise the
  // result is lineH.
  int y = r.Top;
  if (format & DT_VCENTER)
    y = (r.Top + r.Bottom - lineH) / 2;
  else if (format & DT_BOTTOM)
    y = r.Bottom - lineH;
  const int result = (format & (DT_VCENTER | DT_BOTTOM)) ? y + lineH - r.Top : lineH;
  // The result is settled before drawing, so a measuring pass (draw false) answers what the
  // drawing pass answers.
  if (!draw) return result;
  TextRun run;
  // Line breaks are dropped rather than turned into spaces; text without any is copied whole.
  if (text.find_first_of("\r\n") == std::string_view::npos) {
    run.text.assign(text);
  } else {
    for (char c : text)
      if (c != '\r' && c != '\n') run.text += c;
  }
  if (!(format & DT_NOPREFIX)) std::tie(run.text, run.underline) = StripPrefix(run.text);
  // Text that is empty after prefix stripping emits no run, so even OPAQUE mode fills no
  // background.
  if (run.text.empty()) return result;
  if (format & (DT_CENTER | DT_RIGHT)) {
    const int w = dev.Extent(a.font, run.text).cx;
    run.x = (format & DT_CENTER) ? (r.Left + r.Right - w) / 2 : r.Right - w;
  } else {
    run.x = r.Left;
  }
  run.y = y;
  if (!(format & DT_NOCLIP)) run.clip = r;
  run.opaque = a.bkMode == OPAQUE;
  dev.Text(a, run);
  return result;
}

}  // namespace

int LayoutText(Device& dev, const Attrs& a, TRect& r, std::string_view text, unsigned format, bool draw) {
  const TextMetric tm = dev.Metrics(a.font);
  // DT_EXTERNALLEADING adds the font's external leading to the step between lines.
  const int lineH = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  // The short path needs a single line with no ellipsis, no DT_CALCRECT and no tab it would have
  // to expand.
  if ((format & DT_SINGLELINE) && !(format & (DT_END_ELLIPSIS | DT_CALCRECT)) &&
      !((format & DT_EXPANDTABS) && text.find('\t') != std::string_view::npos))
    return LayoutSingleLine(dev, a, r, text, format, lineH, draw);
  std::vector<std::string> lines;
  if (format & DT_SINGLELINE) {
    std::string s;
    for (char c : text)
      if (c != '\r' && c != '\n') s += c;
    lines.push_back(std::move(s));
  } else {
    std::string cur;
    // CRLF, a lone CR and a lone LF each end a line. A trailing break leaves an empty last line
    // that still counts toward the height: "a\r\nb\n" gives "a", "b" and "".
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.push_back(std::move(cur)), cur.clear();
      } else if (text[i] == '\n') {
        lines.push_back(std::move(cur)), cur.clear();
      } else {
        cur += text[i];
      }
    }
    lines.push_back(std::move(cur));
  }
  // Lines are measured as they will be shown, without their "&" marks.
  auto visible = [&](const std::string& raw) {
    return (format & DT_NOPREFIX) ? std::make_pair(raw, -1) : StripPrefix(raw);
  };
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
    const int width = r.Width();
    std::vector<std::string> wrapped;
    for (const std::string& line : lines) {
      std::string cur;
      // A piece joins the current line unless the line already holds text and the joined text
      // would be wider than r; so a single word wider than r is never split and overflows on a
      // line of its own. Trailing blanks are trimmed before measuring, so the spaces at a break
      // never cost width.
      for (const std::string& piece : BreakPieces(line)) {
        const std::string next = cur + piece;
        if (!cur.empty() && dev.Extent(a.font, visible(TrimRightBlanks(next)).first).cx > width) {
          wrapped.push_back(TrimRightBlanks(cur));
          cur = piece;
        } else {
          cur = next;
        }
      }
      wrapped.push_back(TrimRightBlanks(cur));
    }
    lines = std::move(wrapped);
  }
  int maxW = 0;
  std::vector<std::pair<std::string, int>> shown;
  std::vector<int> widths;
  for (std::string line : lines) {
    // Tabs are expanded per line after wrapping, then the prefix is stripped and the line
    // measured.
    if (format & DT_EXPANDTABS) line = ExpandTabs(line);
    shown.push_back(visible(line));
    int w = dev.Extent(a.font, shown.back().first).cx;
    if ((format & DT_END_ELLIPSIS) && w > r.Width()) {
      // Cut whole characters from the end until the text and "..." fit.
      std::string& t = shown.back().first;
      while (!t.empty()) {
        std::size_t cut = t.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
        t.resize(cut);
        if (dev.Extent(a.font, t + "...").cx <= r.Width()) break;
      }
      // The underline is dropped once its character has been cut away.
      if (shown.back().second >= static_cast<int>(t.size())) shown.back().second = -1;
      t += "...";
      w = dev.Extent(a.font, t).cx;
    }
    widths.push_back(w);
    maxW = std::max(maxW, w);
  }
  // total counts every line, empty ones included. DT_CALCRECT keeps Left and Top, sets the width
  // of the widest line and this height, and returns without drawing.
  const int total = lineH * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    r.Right = r.Left + maxW;
    r.Bottom = r.Top + total;
    return total;
  }
  int y = r.Top;
  // Vertical alignment applies only with DT_SINGLELINE; multi-line text always starts at r.Top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = (r.Top + r.Bottom - lineH) / 2;
    else if (format & DT_BOTTOM)
      y = r.Bottom - lineH;
  }
  // Same convention as LayoutSingleLine: with vertical alignment the result measures from r.Top to
  // the bottom of the text.
  const int result = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y + total - r.Top : total;
  if (!draw) return result;
  // y advances for empty lines too, which emit no run.
  for (std::size_t i = 0; i < shown.size(); ++i, y += lineH) {
    TextRun run;
    run.text = shown[i].first;
    run.underline = shown[i].second;
    if (format & DT_CENTER)
      run.x = (r.Left + r.Right - widths[i]) / 2;
    else if (format & DT_RIGHT)
      run.x = r.Right - widths[i];
    else
      run.x = r.Left;
    run.y = y;
    if (!(format & DT_NOCLIP)) run.clip = r;
    run.opaque = a.bkMode == OPAQUE;
    if (!run.text.empty()) dev.Text(a, run);
  }
  return result;
}

// ---------------------------------------------------------------- Dc

Dc::Dc(Device& device) : dev_(&device) {
  // ResolvedAttrs reads pen_, brush_ and font_, so the Dc starts with stock objects selected;
  // SelectObject refuses null, so a selection only ever replaces them.
  pen_ = GetStockObject(BLACK_PEN);
  brush_ = GetStockObject(WHITE_BRUSH);
  font_ = GetStockObject(SYSTEM_FONT);
  // For MM_TEXT with zero origins this yields the identity transform.
  UpdateXform();
}

// The delegating constructor binds dev_ to the device before the pointer moves into owned_; moving
// a unique_ptr leaves the pointee in place, so dev_ stays valid.
Dc::Dc(std::unique_ptr<Device> device) : Dc(*device) { owned_ = std::move(device); }

Dc::~Dc() = default;

// A bitmap is refused and returns null without changing anything; for the other kinds the previous
// object comes back, which SelectGuard selects again at its end.
HGDIOBJ Dc::SelectObject(const HGDIOBJ& object) {
  if (!object) return nullptr;
  HGDIOBJ previous;
  switch (object->Kind()) {
    case ObjectKind::Pen: previous = std::exchange(pen_, object); break;
    case ObjectKind::Brush: previous = std::exchange(brush_, object); break;
    case ObjectKind::Font: previous = std::exchange(font_, object); break;
    case ObjectKind::Bitmap: return nullptr;  // memory DCs are images here (ImageDc)
  }
  return previous;
}

// Colours are stored with the top byte cleared, and the previous value is returned.
COLORREF Dc::SetTextColor(COLORREF c) { return std::exchange(textColor_, c & 0xFFFFFF); }
COLORREF Dc::SetBkColor(COLORREF c) { return std::exchange(bkColor_, c & 0xFFFFFF); }
int Dc::SetBkMode(int mode) {
  // Other modes return 0 and leave the state unchanged.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return std::exchange(bkMode_, mode);
}
unsigned Dc::SetTextAlign(unsigned align) { return std::exchange(textAlign_, align); }
int Dc::SetStretchBltMode(int mode) { return std::exchange(stretchMode_, mode); }
bool Dc::SetBrushOrgEx(int x, int y, TPoint* prev) {
  const TPoint old = std::exchange(brushOrg_, TPoint{x, y});
  if (prev) *prev = old;
  return true;
}
int Dc::SetROP2(int mode) {
  if (mode != R2_COPYPEN && mode != R2_XORPEN) return 0;
  return std::exchange(rop2_, mode);
}

// Any value is stored; modes other than isotropic and anisotropic map with scale 1, though the
// origins still apply.
int Dc::SetMapMode(int mode) {
  const int prev = mapMode_;
  mapMode_ = mode;
  UpdateXform();
  return prev;
}

bool Dc::SetWindowOrgEx(int x, int y, TPoint* prev) {
  if (prev) *prev = winOrg_;
  winOrg_ = {x, y};
  UpdateXform();
  return true;
}

bool Dc::SetWindowExtEx(int x, int y, TSize* prev) {
  if (prev) *prev = winExt_;
  // prev is filled even when the extent is ignored. A zero extent is refused because UpdateXform
  // divides by winExt_ and a zero vpExt_ would collapse the scale.
  if (mapMode_ != MM_ANISOTROPIC && mapMode_ != MM_ISOTROPIC) return true;  // ignored, as GDI does
  if (x == 0 || y == 0) return false;
  winExt_ = {x, y};
  UpdateXform();
  return true;
}

bool Dc::SetViewportOrgEx(int x, int y, TPoint* prev) {
  if (prev) *prev = vpOrg_;
  vpOrg_ = {x, y};
  UpdateXform();
  return true;
}

bool Dc::SetViewportExtEx(int x, int y, TSize* prev) {
  if (prev) *prev = vpExt_;
  if (mapMode_ != MM_ANISOTROPIC && mapMode_ != MM_ISOTROPIC) return true;
  if (x == 0 || y == 0) return false;
  vpExt_ = {x, y};
  UpdateXform();
  return true;
}

bool Dc::OffsetViewportOrgEx(int dx, int dy, TPoint* prev) {
  if (prev) *prev = vpOrg_;
  vpOrg_.x += dx;
  vpOrg_.y += dy;
  UpdateXform();
  return true;
}

bool Dc::GetViewportOrgEx(TPoint* p) const {
  if (p) *p = vpOrg_;
  return true;
}

bool Dc::GetWindowOrgEx(TPoint* p) const {
  if (p) *p = winOrg_;
  return true;
}

TPoint Dc::LPtoDP(TPoint p) const { return Map(p); }

// device = vpOrg + (logical - winOrg) * scale. Example: anisotropic, winExt 100, vpExt 200, winOrg
// 10, vpOrg 0 give sx 2 and dx -20, so logical 15 maps to 10. Isotropic uses the smaller magnitude
// on both axes and keeps each sign: sx 2, sy -3 become 2 and -2.
void Dc::UpdateXform() {
  double sx = 1, sy = 1;
  if (mapMode_ == MM_ANISOTROPIC || mapMode_ == MM_ISOTROPIC) {
    sx = double(vpExt_.cx) / winExt_.cx;
    sy = double(vpExt_.cy) / winExt_.cy;
    if (mapMode_ == MM_ISOTROPIC) {
      const double m = std::min(std::abs(sx), std::abs(sy));
      sx = sx < 0 ? -m : m;
      sy = sy < 0 ? -m : m;
    }
  }
  xform_ = {sx, sy, vpOrg_.x - winOrg_.x * sx, vpOrg_.y - winOrg_.y * sy};
}

// xform_ is not stored; Load rebuilds it from the mapping fields.
Dc::State Dc::Save() const {
  return {pen_, brush_,   font_,  textColor_, bkColor_, bkMode_, textAlign_, stretchMode_, brushOrg_,
          rop2_, pos_, mapMode_, winOrg_, vpOrg_, winExt_, vpExt_, clipped_, clip_};
}

void Dc::Load(const State& s) {
  pen_ = s.pen;
  brush_ = s.brush;
  font_ = s.font;
  textColor_ = s.textColor;
  bkColor_ = s.bkColor;
  bkMode_ = s.bkMode;
  textAlign_ = s.textAlign;
  stretchMode_ = s.stretchMode;
  brushOrg_ = s.brushOrg;
  rop2_ = s.rop2;
  pos_ = s.pos;
  mapMode_ = s.mapMode;
  winOrg_ = s.winOrg;
  vpOrg_ = s.vpOrg;
  winExt_ = s.winExt;
  vpExt_ = s.vpExt;
  clipped_ = s.clipped;
  clip_ = s.clip;
  UpdateXform();
}

// The rectangle is mapped to device pixels and intersected with any existing clip; a rectangle
// inverted by the intersection collapses to an empty one at its left or top edge, and that answers
// NULLREGION.
int Dc::IntersectClipRect(int l, int t, int r, int b) {
  TRect d = MapRect(l, t, r, b);
  if (clipped_) {
    d = {std::max(d.Left, clip_.Left), std::max(d.Top, clip_.Top), std::min(d.Right, clip_.Right),
         std::min(d.Bottom, clip_.Bottom)};
  }
  if (d.Right < d.Left) d.Right = d.Left;
  if (d.Bottom < d.Top) d.Bottom = d.Top;
  clipped_ = true;
  clip_ = d;
  return d.IsEmpty() ? NULLREGION : SIMPLEREGION;
}

int Dc::SelectClipRgn(std::nullptr_t) {
  clipped_ = false;
  clip_ = {};
  return SIMPLEREGION;
}

bool Dc::GetClipBox(TRect* r) const {
  if (!r) return false;
  if (!clipped_) {
    const DeviceInfo i = dev_->Info();
    *r = {0, 0, i.widthPx, i.heightPx};
  } else {
    *r = clip_;
  }
  // Back to logical coordinates.
  auto back = [&](int v, double s, double d) { return static_cast<int>(std::lround((v - d) / s)); };
  *r = {back(r->Left, xform_.sx, xform_.dx), back(r->Top, xform_.sy, xform_.dy), back(r->Right, xform_.sx, xform_.dx),
        back(r->Bottom, xform_.sy, xform_.dy)};
  return true;
}

// Returns the new depth, which is the 1-based level that RestoreDC accepts.
int Dc::SaveDC() {
  saved_.push_back(Save());
  return static_cast<int>(saved_.size());
}

// With three saved states, -1 gives level 3: saved_[2] is loaded and the stack shrinks to 2; level
// 1 loads the first and empties it. Level 0 and levels past the depth fail. The sum is in long
// long so a saved of INT_MIN cannot overflow.
bool Dc::RestoreDC(int saved) {
  if (saved_.empty()) return false;
  // -1 is the state saved last, -2 the one before, and so on.
  const long long level = saved < 0 ? static_cast<long long>(saved_.size()) + 1 + saved : saved;
  if (level < 1 || level > static_cast<long long>(saved_.size())) return false;
  Load(saved_[static_cast<std::size_t>(level - 1)]);
  saved_.resize(static_cast<std::size_t>(level - 1));
  return true;
}

// A pen of width 0 stays 0; width 1 is scaled only when |sx| is not 1, wider pens always, each to
// at least 1: width 3 at sx 0.5 becomes lround(1.5) = 2. A nonzero font height scales by |sy| and
// keeps its sign: -12 at sy 2 becomes -24.
Attrs Dc::ResolvedAttrs() const {
  Attrs a;
  a.pen = pen_->Pen();
  if (a.pen.width > 1 || (a.pen.width == 1 && std::abs(xform_.sx) != 1.0)) {
    a.pen.width = std::max(1, static_cast<int>(std::lround(a.pen.width * std::abs(xform_.sx))));
  }
  a.brush = brush_->Brush();
  a.font = font_->Font();
  if (a.font.lfHeight != 0 && std::abs(xform_.sy) != 1.0) {
    const int h = std::max(1, static_cast<int>(std::lround(std::abs(a.font.lfHeight) * std::abs(xform_.sy))));
    a.font.lfHeight = a.font.lfHeight < 0 ? -h : h;
  }
  a.textColor = textColor_;
  a.bkColor = bkColor_;
  a.bkMode = bkMode_;
  a.textAlign = textAlign_;
  a.clipped = clipped_;
  a.clip = clip_;
  a.brushOrg = brushOrg_;
  a.rop2 = rop2_;
  return a;
}

// Corners are reordered so that a mirrored mapping still yields Left <= Right and Top <= Bottom.
TRect Dc::MapRect(int l, int t, int r, int b) const {
  TPoint p1 = Map({l, t}), p2 = Map({r, b});
  return {std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x), std::max(p1.y, p2.y)};
}

// A negative count yields no points.
std::vector<TPoint> Dc::MapPoints(const TPoint* pts, int count) const {
  std::vector<TPoint> out;
  out.reserve(static_cast<std::size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) out.push_back(Map(pts[i]));
  return out;
}

bool Dc::MoveToEx(int x, int y, TPoint* prev) {
  if (prev) *prev = pos_;
  pos_ = {x, y};
  return true;
}

// The current position moves even though the stroke itself may leave out the last point for a
// cosmetic pen; it is kept in logical units.
bool Dc::LineTo(int x, int y) {
  const TPoint pts[2] = {pos_, {x, y}};
  const auto dev = MapPoints(pts, 2);
  dev_->Stroke(ResolvedAttrs(), dev, false);
  pos_ = {x, y};
  return true;
}

bool Dc::Polyline(const TPoint* pts, int count) {
  if (count < 2) return false;
  dev_->Stroke(ResolvedAttrs(), MapPoints(pts, count), false);
  return true;
}

bool Dc::Polygon(const TPoint* pts, int count) {
  if (count < 2) return false;
  dev_->Polygon(ResolvedAttrs(), MapPoints(pts, count));
  return true;
}

bool Dc::Rectangle(int l, int t, int r, int b) {
  dev_->Rectangle(ResolvedAttrs(), MapRect(l, t, r, b));
  return true;
}

// Corners are reordered first and each radius is clamped to half the outline box; below one pixel
// the shape is a plain Rectangle. Example: 0,0,21,11 with w = h = 10 gives right 20, bottom 10 and
// radii 5, so the top-right arc is centred on (15,5) and starts at (15,0).
bool Dc::RoundRect(int l, int t, int r, int b, int w, int h) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  // The outline runs over the last included pixel, as the pen of a Rectangle.
  const int right = r - 1, bottom = b - 1;
  const double rx = std::clamp(std::abs(w) / 2.0, 0.0, (right - l) / 2.0);
  const double ry = std::clamp(std::abs(h) / 2.0, 0.0, (bottom - t) / 2.0);
  if (rx < 1 || ry < 1) return Rectangle(l, t, r, b);
  constexpr int kSteps = 6;  // points per quarter arc
  constexpr double kPi = 3.14159265358979323846;
  const struct { double cx, cy, from; } corners[4] = {
      {right - rx, t + ry, -kPi / 2}, {right - rx, bottom - ry, 0}, {l + rx, bottom - ry, kPi / 2},
      {l + rx, t + ry, kPi}};
  std::vector<TPoint> pts;
  pts.reserve(4 * (kSteps + 1));
  for (const auto& c : corners)
    for (int i = 0; i <= kSteps; ++i) {
      // Each corner sweeps a quarter turn from its start angle in kSteps steps, so the polygon has
      // 4 x 7 = 28 points, clockwise on screen from the top edge.
      const double a = c.from + (kPi / 2) * i / kSteps;
      pts.push_back({static_cast<int>(std::lround(c.cx + rx * std::cos(a))),
                     static_cast<int>(std::lround(c.cy + ry * std::sin(a)))});
    }
  return Polygon(pts.data(), static_cast<int>(pts.size()));
}

bool Dc::Ellipse(int l, int t, int r, int b) {
  dev_->Ellipse(ResolvedAttrs(), MapRect(l, t, r, b));
  return true;
}

bool Dc::Arc(int l, int t, int r, int b, int xStart, int yStart, int xEnd, int yEnd) {
  Attrs a = ResolvedAttrs();
  TPoint s = Map({xStart, yStart}), e = Map({xEnd, yEnd});
  // A mirrored mapping turns the direction round; swapping the radials keeps
  // the arc on the same side.
  if ((xform_.sx < 0) != (xform_.sy < 0)) std::swap(s, e);
  dev_->Arc(a, MapRect(l, t, r, b), s, e);
  return true;
}

// The brush argument replaces the selected brush for this call only; anything that is not a brush
// answers 0.
int Dc::FillRect(const TRect& r, const HBRUSH& brush) {
  if (!brush || brush->Kind() != ObjectKind::Brush) return 0;
  Attrs a = ResolvedAttrs();
  a.brush = brush->Brush();
  dev_->FillRect(a, MapRect(r.Left, r.Top, r.Right, r.Bottom));
  return 1;
}

int Dc::FrameRect(const TRect& r, const HBRUSH& brush) {
  if (!brush || brush->Kind() != ObjectKind::Brush) return 0;
  Attrs a = ResolvedAttrs();
  a.brush = brush->Brush();
  dev_->FrameRect(a, MapRect(r.Left, r.Top, r.Right, r.Bottom));
  return 1;
}

bool Dc::InvertRect(const TRect& r) {
  dev_->Invert(ResolvedAttrs(), InvertShape::Rect, MapRect(r.Left, r.Top, r.Right, r.Bottom), {});
  return true;
}

// The bounds include the maximum coordinates of the mapped points.
bool Dc::InvertPolygon(const TPoint* pts, int count) {
  if (count < 3) return false;
  const auto dev = MapPoints(pts, count);
  TRect bounds{dev[0].x, dev[0].y, dev[0].x, dev[0].y};
  for (const TPoint& p : dev) {
    bounds.Left = std::min(bounds.Left, p.x);
    bounds.Top = std::min(bounds.Top, p.y);
    bounds.Right = std::max(bounds.Right, p.x);
    bounds.Bottom = std::max(bounds.Bottom, p.y);
  }
  dev_->Invert(ResolvedAttrs(), InvertShape::Polygon, bounds, dev);
  return true;
}

bool Dc::InvertEllipse(int l, int t, int r, int b) {
  dev_->Invert(ResolvedAttrs(), InvertShape::Ellipse, MapRect(l, t, r, b), {});
  return true;
}

// Only the reference point is mapped; the device aligns the text in device pixels.
bool Dc::TextOut(int x, int y, std::string_view text) {
  dev_->TextOut(ResolvedAttrs(), Map({x, y}), text);
  return true;
}

// Layout runs in device pixels, and the results are divided by |scale| to return to logical units:
// a layout height of 40 at sy 2 returns 20. DT_CALCRECT keeps r.Left and r.Top and sets only Right
// and Bottom.
int Dc::DrawText(std::string_view text, TRect& r, unsigned format) {
  const Attrs a = ResolvedAttrs();
  TRect dr = MapRect(r.Left, r.Top, r.Right, r.Bottom);
  int height = 0;
  if (format & DT_CALCRECT) {
    height = LayoutText(*dev_, a, dr, text, format, false);
    // Back to logical units.
    r.Right = r.Left + static_cast<int>(std::lround(dr.Width() / std::abs(xform_.sx)));
    r.Bottom = r.Top + static_cast<int>(std::lround(dr.Height() / std::abs(xform_.sy)));
  } else {
    height = dev_->DrawText(a, dr, text, format);
  }
  return static_cast<int>(std::lround(height / std::abs(xform_.sy)));
}

bool Dc::GetTextExtentPoint32(std::string_view text, TSize* size) const {
  if (size) *size = TextExtent(text);
  return true;
}

// Measures with the scaled font, then divides back, so the size is in logical units, rounded.
TSize Dc::TextExtent(std::string_view text) const {
  const Attrs a = ResolvedAttrs();
  const TSize s = dev_->Extent(a.font, text);
  return {static_cast<int>(std::lround(s.cx / std::abs(xform_.sx))),
          static_cast<int>(std::lround(s.cy / std::abs(xform_.sy)))};
}

bool Dc::GetTextMetrics(TextMetric* tm) const {
  if (tm) *tm = dev_->Metrics(ResolvedAttrs().font);
  return true;
}

// Returns the requested colour with its top byte cleared, not a colour read back from the device.
COLORREF Dc::SetPixel(int x, int y, COLORREF c) {
  const TPoint p = Map({x, y});
  dev_->SetPixel(ResolvedAttrs(), p.x, p.y, c & 0xFFFFFF);
  return c & 0xFFFFFF;
}

COLORREF Dc::GetPixel(int x, int y) const {
  const TPoint p = Map({x, y});
  return dev_->GetPixel(p.x, p.y);
}

bool Dc::BitBlt(int x, int y, int w, int h, Dc& src, int sx, int sy, std::uint32_t rop) {
  return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

// The source rectangle maps through the source Dc's own transform. DSTINVERT, BLACKNESS and
// WHITENESS need no source, so an empty QImage stands in when the source has none; any other rop
// fails without an image.
bool Dc::StretchBlt(int x, int y, int w, int h, Dc& src, int sx, int sy, int sw, int sh, std::uint32_t rop) {
  const QImage* image = src.dev_->Image();
  const bool needsSource = rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS;
  if (needsSource && !image) return false;
  const TPoint s1 = src.Map({sx, sy}), s2 = src.Map({sx + sw, sy + sh});
  const TPoint d1 = Map({x, y}), d2 = Map({x + w, y + h});
  dev_->Blt(ResolvedAttrs(), {d1.x, d1.y, d2.x, d2.y}, image ? *image : QImage(), {s1.x, s1.y, s2.x, s2.y}, rop);
  return true;
}

// The source rectangle is in image pixels and is not mapped.
bool Dc::StretchImage(int x, int y, int w, int h, const QImage& src, int sx, int sy, int sw, int sh,
                      std::uint32_t rop) {
  const TPoint d1 = Map({x, y}), d2 = Map({x + w, y + h});
  dev_->Blt(ResolvedAttrs(), {d1.x, d1.y, d2.x, d2.y}, src, {sx, sy, sx + sw, sy + sh}, rop);
  return true;
}

// Unknown indexes answer 0. HORZSIZE without a stored size is derived: 1024 px at 96 dpi gives
// 1024 * 25.4 / 96 = 270.9, so 271 mm.
int Dc::GetDeviceCaps(int index) const {
  const DeviceInfo i = dev_->Info();
  switch (index) {
    case TECHNOLOGY: return i.technology;
    case HORZSIZE: return i.widthMm ? i.widthMm : static_cast<int>(std::lround(i.widthPx * 25.4 / i.dpiX));
    case VERTSIZE: return i.heightMm ? i.heightMm : static_cast<int>(std::lround(i.heightPx * 25.4 / i.dpiY));
    case HORZRES: return i.widthPx;
    case VERTRES: return i.heightPx;
    case BITSPIXEL: return i.bitsPixel;
    case LOGPIXELSX: return i.dpiX;
    case LOGPIXELSY: return i.dpiY;
    case PHYSICALWIDTH: return i.physWidth ? i.physWidth : i.widthPx;
    case PHYSICALHEIGHT: return i.physHeight ? i.physHeight : i.heightPx;
    case PHYSICALOFFSETX: return i.offsetX;
    case PHYSICALOFFSETY: return i.offsetY;
    default: return 0;
  }
}

}  // namespace gdi
