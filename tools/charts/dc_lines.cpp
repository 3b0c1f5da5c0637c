/*
 * Draws the double-code chart's line primitives onto a gdi::Dc: numbered event circles, task
 * arrows with a zigzag stretch, dummy arrows and hops. LineCircleLinkPoint finds where a line into
 * an event centre meets the circle's rim, and ArrowPoints builds a closed four-point head on that
 * tip, which FilledHead paints or the two-point dummy overload strokes open. PenOfStyle turns a
 * Style byte into a pen, and TTaskLine draws its zigzag through a recoloured copy of its
 * TWaveLine. TEventDraw::Init sizes Radius from the DC's selected font, so it comes before Draw.
 */
#include "tools/charts/dc_lines.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/exception.h"

namespace KWPrjStruct {

namespace {

// Style 0 gives a 3-pixel solid pen and 2 a 1-pixel dotted one; any other value, 1 included, falls
// back to a 1-pixel solid pen.
gdi::HPEN PenOfStyle(std::uint8_t style, TColor color) {
  const gdi::COLORREF c = gdi::ColorToRGB(color);
  switch (style) {
    case 0: return gdi::CreatePen(gdi::PS_SOLID, 3, c);
    case 2: return gdi::CreatePen(gdi::PS_DOT, 1, c);
    default: return gdi::CreatePen(gdi::PS_SOLID, 1, c);
  }
}

void FilledHead(gdi::Dc& dc, const TPoint* head, TColor color) {
  const gdi::COLORREF c = gdi::ColorToRGB(color);
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, c));
  gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(c));
  dc.Polygon(head, 4);
}

}  // namespace

TPoint LineCircleLinkPoint(const TPoint& from, const TPoint& centre, int radius) {
  // Within 2 pixels of horizontal or vertical the slope maths is skipped: the rim point lies
  // straight left or right of, or above or below, the centre, on the side facing from.
  if (std::abs(from.y - centre.y) <= 2) return {from.x < centre.x ? centre.x - radius : centre.x + radius, centre.y};
  if (std::abs(from.x - centre.x) <= 2) return {centre.x, from.y < centre.y ? centre.y - radius : centre.y + radius};
  const double k = static_cast<double>(from.y - centre.y) / (from.x - centre.x);
  const double b = from.y - k * from.x;
  float r = static_cast<float>(radius);
  const float l = static_cast<float>(std::sqrt(k * k + 1));
  const int n = static_cast<int>(std::fabs(k));
  // t is the least horizontal gap before the 1.1 factor: 1 for slopes over 10, 1.3 falling to 1.0
  // for slopes 7 to 10, else 2. A radius that would come nearer is enlarged so dx becomes t*1.1;
  // slope 20 with radius 0 gives dx 1.1.
  const double t = n > 10 ? 1.0 : n >= 7 ? 1 + (10 - n) * 0.1 : 2.0;
  if (r / l < t) r = static_cast<float>(t * l * 1.1);
  const double dx = r / std::sqrt(k * k + 1);
  // x is truncated, then y recomputed from the line y = kx + b: (0,0) towards (100,100) with
  // radius 8 gives dx 5.66 and the point (94,94).
  const int x = from.x < centre.x ? static_cast<int>(centre.x - dx) : static_cast<int>(centre.x + dx);
  return {x, static_cast<int>(x * k + b)};
}

void ArrowPoints(const TPoint& from, const TPoint& to, int radius, TPoint* out) {
  const TPoint tip = LineCircleLinkPoint(from, to, radius);
  out[0] = out[3] = tip;
  if (std::abs(from.y - to.y) <= 2) {
    const int bx = from.x < to.x ? tip.x - 10 : tip.x + 10;
    out[1] = {bx, tip.y - 4};
    out[2] = {bx, tip.y + 4};
  } else if (std::abs(from.x - to.x) > 2) {
    // Along the line, in floating point: 10 pixels back from the tip, 4 to each side.
    const double dx = from.x - to.x, dy = from.y - to.y, len = std::hypot(dx, dy);
    const double ux = dx / len, uy = dy / len;
    const double bx = tip.x + 10 * ux, by = tip.y + 10 * uy;
    double px = -uy, py = ux;  // the perpendicular, pointing right
    // With a non-negative x in the perpendicular, out[1] is always the wing on the smaller-x side,
    // whichever way the line runs; uy is non-zero here, as near-horizontal lines took the first
    // branch.
    if (px < 0) px = -px, py = -py;
    out[1] = {static_cast<int>(std::lround(bx - 4 * px)), static_cast<int>(std::lround(by - 4 * py))};
    out[2] = {static_cast<int>(std::lround(bx + 4 * px)), static_cast<int>(std::lround(by + 4 * py))};
  } else {
    const int by = from.y < to.y ? tip.y - 10 : tip.y + 10;
    out[1] = {tip.x - 4, by};
    out[2] = {tip.x + 4, by};
  }
}

// The copy builds its own TFont from the source's, so the two objects do not share a font.
TEventDraw::TEventDraw(const TEventDraw& o)
    : Radius(o.Radius), LineColor(o.LineColor), TextColor(o.TextColor), FillColor(o.FillColor),
      Font(std::make_unique<vcl::TFont>(*o.Font)) {}

TEventDraw& TEventDraw::operator=(const TEventDraw& o) {
  if (this != &o) {
    Radius = o.Radius;
    LineColor = o.LineColor;
    TextColor = o.TextColor;
    FillColor = o.FillColor;
    Font->Assign(*o.Font);
  }
  return *this;
}

void TEventDraw::Init(gdi::Dc& dc, int sample) {
  gdi::TSize size;
  if (!dc.GetTextExtentPoint32(std::to_string(sample), &size)) {
    Radius = 8;
    return;
  }
  // Extents are rounded up to even sizes: 15×17 gives 16 and 18, so Radius = 18/2 + 2 = 11; it is
  // never below 3.
  const int w = (size.cx + 1) / 2 * 2, h = (size.cy + 1) / 2 * 2;
  Radius = std::max(3, std::max(w, h) / 2 + 2);
}

void TEventDraw::Draw(gdi::Dc& dc, const TPoint& centre, int number, bool selected) const {
  const int r = Radius, cx = centre.x, cy = centre.y;
  const gdi::COLORREF bk = dc.SetBkColor(gdi::ColorToRGB(FillColor));
  const gdi::COLORREF text = dc.SetTextColor(gdi::ColorToRGB(TextColor));
  {
    gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(gdi::ColorToRGB(FillColor)));
    gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(LineColor)));
    dc.SetBkMode(gdi::TRANSPARENT);
    dc.Ellipse(cx - r, cy - r, cx + r + 1, cy + r + 1);
    gdi::TRect box{cx - r, cy - r, cx + r, cy + r};
    dc.DrawText(std::to_string(number), box, gdi::DT_SINGLELINE | gdi::DT_CENTER | gdi::DT_VCENTER);
  }
  // The selection mark, drawn once the pen and brush scope has closed, inverts a box 1 pixel
  // beyond the circle at left and top and 3 at right and bottom.
  if (selected) dc.InvertEllipse(cx - r - 1, cy - r - 1, cx + r + 3, cy + r + 3);
  dc.SetBkColor(bk);
  dc.SetTextColor(text);
}

void TWaveLine::Draw(gdi::Dc& dc, int x1, int y1, int x2, int y2) const {
  const bool vertical = x1 == x2;
  if (!vertical && y1 != y2) throw sys::Exception("波浪线方向错误");
  const int lo = vertical ? std::min(y1, y2) : std::min(x1, x2);
  const int hi = vertical ? std::max(y1, y2) : std::max(x1, x2);
  if (hi - lo < 3) return;
  const int across = vertical ? x1 : y1;
  const int count = (hi - lo - 1 + 1) / 2 + 1;  // ceil((hi - lo - 1) / 2) + 1
  std::vector<TPoint> pts;
  pts.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    // On the line first, then one step to +1, then every 2 pixels alternating -1 and +1: 0 to 10
    // on y=50 gives (0,50),(1,51),(3,49),(5,51),(7,49),(9,51). The last point is at
    // lo+2(count-1)-1, never past hi.
    const int along = k == 0 ? lo : k == 1 ? lo + 1 : lo + 2 * k - 1;
    const int side = k == 0 ? across : k == 1 ? across + 1 : (k % 2 == 0 ? across - 1 : across + 1);
    pts.push_back(vertical ? TPoint{side, along} : TPoint{along, side});
  }
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(Color)));
  dc.Polyline(pts.data(), count);
}

void TTaskLine::Draw(gdi::Dc& dc, int x1, int x2, int waveX1, int waveX2, int y, int arrowSize) const {
  // This overload drops the whole arrow when the solid part is under 3 pixels, wave or not; the
  // other overload also weighs the wave.
  if (std::abs(x1 - x2) < 3) return;
  Draw(dc, x1, x2, waveX1, waveX2, y, arrowSize, true);
}

void TTaskLine::Draw(gdi::Dc& dc, int x1, int x2, int waveX1, int waveX2, int y, int arrowSize, bool arrow) const {
  if (std::abs(x1 - x2) < 3 && std::abs(waveX1 - waveX2) < 3) return;
  {
    gdi::SelectGuard pen(dc, PenOfStyle(Style, Color));
    dc.MoveToEx(x1, y);
    dc.LineTo(x2, y);
  }
  // A copy takes the arrow's colour so the stored Wave keeps its own.
  TWaveLine wave = Wave;
  wave.Color = Color;
  wave.Draw(dc, waveX1, y, waveX2, y);
  if (!arrow) return;
  TPoint head[4];
  // The head aims at whichever of the solid end and the wave end lies further right, tip on the
  // rim of radius arrowSize: solid 0–100 with wave 100–140 and size 8 puts it at 132.
  ArrowPoints({x1, y}, {std::max(x2, waveX2), y}, arrowSize, head);
  FilledHead(dc, head, Color);
}

gdi::HPEN TVirtualLine::MakePen(bool thin) const {
  return thin ? gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(Color)) : PenOfStyle(Style, Color);
}

void TVirtualLine::Draw(gdi::Dc& dc, const TPoint& from, const TPoint& to, int arrowSize) const {
  if (std::abs(from.x - to.x) < 3 && std::abs(from.y - to.y) < 3) return;
  {
    gdi::SelectGuard pen(dc, MakePen(false));
    dc.MoveToEx(from.x, from.y);
    dc.LineTo(to.x, to.y);
  }
  // This overload's head is open: two 1-pixel solid strokes from the tip to each wing, unfilled.
  TPoint head[4];
  ArrowPoints(from, to, arrowSize, head);
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(Color)));
  dc.MoveToEx(head[0].x, head[0].y);
  dc.LineTo(head[1].x, head[1].y);
  dc.MoveToEx(head[0].x, head[0].y);
  dc.LineTo(head[2].x, head[2].y);
}

void TVirtualLine::Draw(gdi::Dc& dc, const TPoint* points, const int& count, int arrowSize) const {
  Draw(dc, points, count, arrowSize, true, false);
}

void TVirtualLine::Draw(gdi::Dc& dc, const TPoint* points, const int& count, int arrowSize, bool arrow,
                        bool thin) const {
  if (count < 2 || !points) return;
  const TPoint first = points[0], last = points[count - 1];
  // Only the first and last points are compared, so a long path ending within 3 pixels of its
  // start draws nothing.
  if (std::abs(first.x - last.x) < 3 && std::abs(first.y - last.y) < 3) return;
  {
    gdi::SelectGuard pen(dc, MakePen(thin));
    dc.Polyline(points, count);
  }
  if (!arrow) return;
  TPoint head[4];
  ArrowPoints(points[count - 2], last, arrowSize, head);
  FilledHead(dc, head, Color);
}

void TVirtualLine::Draw(gdi::Dc& dc, std::span<const TLineSegment> segments, int arrowSize, bool arrow,
                        bool thin) const {
  if (segments.empty()) return;
  {
    gdi::SelectGuard pen(dc, MakePen(thin));
    for (const TLineSegment& s : segments) {
      dc.MoveToEx(s.x1, s.y1);
      dc.LineTo(s.x2, s.y2);
    }
  }
  if (!arrow) return;
  const TLineSegment& s = segments.back();
  TPoint head[4];
  ArrowPoints({s.x1, s.y1}, {s.x2, s.y2}, arrowSize, head);
  FilledHead(dc, head, Color);
}

void TBridgeLine::Draw(gdi::Dc& dc, int x, int y, int r) const {
  switch (Direction) {
    case 0: dc.Arc(x - r, y - r, x + r, y + r, x, y - r, x, y + r); break;
    case 1:
      dc.Arc(x - r, y - r, x + r, y + r, x + r, y, x + 1, y - r);
      dc.Arc(x - r, y - r, x + r, y + r, x + 1, y + r, x + r, y);
      break;
    default: throw sys::Exception("桥线方向错误");
  }
}

}  // namespace KWPrjStruct
