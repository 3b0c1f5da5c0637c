/*
 * Draws chart bars with optional head and tail markers and answers questions about the geometry
 * around them. BandOf fixes each bar shape's rows, link contact edges and mid line relative to a
 * baseline y, and TBarDraw's Draw, Top, Bottom and Mid all read it, so a shape's extent is defined
 * in one place. Bars are filled from a fixed table of 14 eight-by-eight patterns, turned into
 * bitmaps once on first use. T2BarDraw draws its actual bar before its plan bar, so the plan bar
 * is painted over it.
 */
#include "tools/charts/bar_draw.h"

#include <array>
#include <vector>

#include "platform/base/exception.h"

namespace KWPrjStruct {

namespace {

constexpr std::array<gdi::Pattern8, 14> kPatterns = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55},
    {0x22, 0x22, 0x88, 0x88, 0x22, 0x22, 0x88, 0x88},
    {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE},
    {0xDD, 0xDD, 0xEE, 0xEE, 0x77, 0x77, 0xBB, 0xBB},
    {0xBB, 0xBB, 0x77, 0x77, 0xEE, 0xEE, 0xDD, 0xDD},
    {0xBB, 0xBB, 0x55, 0x55, 0xEE, 0xEE, 0x55, 0x55},
    {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22},
    {0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD},
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xFE, 0xFE, 0x7F, 0x7F, 0xBF, 0xBF, 0xDF, 0xDF},
    {0xFD, 0xFD, 0xFB, 0xFB, 0xF7, 0xF7, 0xEF, 0xEF},
}};

struct Band {
  int top, bottom, contactTop, contactBottom, mid;
};

// Rectangle rows (bottom exclusive), link contact edges and mid line of each shape.
Band BandOf(std::uint8_t shape, int y) {
  switch (shape) {
    case 0: return {y, y, y, y, y};
    case 1: return {y - 7, y + 8, y - 8, y + 9, y};
    case 2: return {y - 7, y, y - 8, y + 1, y - 4};
    case 3: return {y - 3, y + 4, y - 4, y + 4, y};
    case 4: return {y, y + 7, y, y + 9, y + 5};
    case 5: return {y - 7, y - 4, y - 8, y - 1, y - 3};
    case 6: return {y - 2, y + 3, y - 2, y + 5, y};
    case 7: return {y + 5, y + 8, y + 4, y + 9, y + 4};
    default: throw sys::Exception("条形图形状未定义");
  }
}

}  // namespace

gdi::Pattern8 TPattern::Rows(int index) {
  // An index outside 0 to Count() - 1 gives a value-initialized pattern instead of reading past
  // the table.
  return index >= 0 && index < Count() ? kPatterns[static_cast<std::size_t>(index)] : gdi::Pattern8{};
}

gdi::HBITMAP TPattern::Pattern(int index) {
  // Created on the first call and kept for the life of the process, so every later call returns
  // the same handles; an out-of-range index gets nullptr.
  static const std::array<gdi::HBITMAP, 14> bitmaps = [] {
    std::array<gdi::HBITMAP, 14> out;
    for (int i = 0; i < 14; ++i) {
      // Rows padded to 16-bit words, as bitmap bits are laid out.
      std::uint8_t bits[16] = {};
      for (int r = 0; r < 8; ++r) bits[2 * r] = kPatterns[static_cast<std::size_t>(i)][static_cast<std::size_t>(r)];
      out[static_cast<std::size_t>(i)] = gdi::CreateBitmap(8, 8, 1, 1, bits);
    }
    return out;
  }();
  return index >= 0 && index < Count() ? bitmaps[static_cast<std::size_t>(index)] : nullptr;
}

void THeadTailDraw::Draw(gdi::Dc& dc, int x, int y) const {
  std::vector<gdi::TPoint> pts;
  // Shapes 1 to 5 are outlines centred on (x, y); any other shape draws nothing. Shape 4 draws its
  // circle here with its own solid pen, which is released at the end of that case, before the fill
  // below.
  switch (Shape) {
    case 1: pts = {{x, y - 4}, {x + 5, y + 1}, {x + 5, y + 7}, {x - 5, y + 7}, {x - 5, y + 1}}; break;
    case 2: pts = {{x - 5, y - 7}, {x + 5, y - 7}, {x + 5, y - 1}, {x, y + 4}, {x - 5, y - 1}}; break;
    case 3: pts = {{x, y - 5}, {x + 5, y}, {x, y + 5}, {x - 5, y}}; break;
    case 4: {
      gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(Color)));
      dc.Ellipse(x - 5, y - 5, x + 6, y + 6);
      pts = {{x, y - 3}, {x + 3, y}, {x, y + 3}, {x - 3, y}};
      break;
    }
    case 5: pts = {{x, y - 7}, {x + 7, y + 7}, {x - 7, y + 7}}; break;
    default: return;
  }
  // Repeats the first point so that Polyline closes the dotted outline of fill 0; Polygon closes
  // the shape on its own.
  pts.push_back(pts.front());
  const int n = static_cast<int>(pts.size());
  const gdi::COLORREF c = gdi::ColorToRGB(Color);
  // Fill 0 is a dotted outline only, 1 a solid outline over white, and 2 a fill in Color drawn
  // with whatever pen is selected, which is the border pen when called from TBarDraw::Draw. Any
  // other value draws nothing.
  switch (Fill) {
    case 0: {
      gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_DOT, 1, c));
      dc.Polyline(pts.data(), n);
      break;
    }
    case 1: {
      gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, c));
      gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(0xFFFFFF));
      dc.Polygon(pts.data(), n);
      break;
    }
    case 2: {
      gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(c));
      dc.Polygon(pts.data(), n);
      break;
    }
    default: break;
  }
}

void TBarDraw::Draw(gdi::Dc& dc, int left, int right, int y) const {
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(BorderColor)));
  DrawImpl(dc, left, right, y);
  Head.Draw(dc, left, y);
  Tail.Draw(dc, right, y);
}

void TBarDraw::DrawImpl(gdi::Dc& dc, int left, int right, int y) const {
  if (left == right) return;
  const Band band = BandOf(Shape, y);
  // BandOf runs before this check, so an undefined shape still throws rather than drawing nothing.
  if (Shape == 0) return;
  // Without a pattern the brush already selected fills the bar.
  const gdi::HBITMAP bitmap = TPattern::Pattern(Pattern);
  // A monochrome pattern brush takes its colours from the DC's text and background colours, so the
  // text colour is set to Color for the fill and restored afterwards.
  const gdi::COLORREF previousText = dc.SetTextColor(gdi::ColorToRGB(Color));
  {
    gdi::SelectGuard brush(dc, bitmap ? gdi::CreatePatternBrush(bitmap) : dc.CurrentBrush());
    dc.Rectangle(left, band.top, right, band.bottom);
  }
  dc.SetTextColor(previousText);
}

// Widens the extent by 6 for a marker: with a head, left 40 reports 34.
int TBarDraw::Left(int left, int, int) const { return Head.Shape != 0 ? left - 6 : left; }
int TBarDraw::Right(int, int right, int) const { return Tail.Shape != 0 ? right + 6 : right; }

// True within 8 pixels of an end that has a marker. There, Top and Bottom use y - 8 and y + 9
// instead of the bar shape's contact edges. Example: with a head at 40 and y = 100, x = 47 is near
// it, so Top gives 92.
bool TBarDraw::NearMarker(int left, int right, int x) const {
  return (Head.Shape != 0 && x >= left - 8 && x <= left + 8) || (Tail.Shape != 0 && x >= right - 8 && x <= right + 8);
}

int TBarDraw::Top(int left, int right, int y, int x) const {
  return NearMarker(left, right, x) ? y - 8 : BandOf(Shape, y).contactTop;
}

int TBarDraw::Bottom(int left, int right, int y, int x) const {
  return NearMarker(left, right, x) ? y + 9 : BandOf(Shape, y).contactBottom;
}

int TBarDraw::Mid(int y) const { return BandOf(Shape, y).mid; }

void T2BarDraw::Draw(gdi::Dc& dc, int planLeft, int planRight, int actualLeft, int actualRight, int y) const {
  if (TwoBars) ActualBar.Draw(dc, actualLeft, actualRight, y);
  TBarDraw::Draw(dc, planLeft, planRight, y);
}

}  // namespace KWPrjStruct
