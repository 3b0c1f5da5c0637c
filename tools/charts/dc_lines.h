#pragma once
// Line primitives of the double-code (arrow-on-line) chart: numbered event
// circles, task arrows with a wavy free-float stretch, dummy arrows, hops
// where a dummy crosses a task arrow, and arrow heads whose tips stop on the
// rim of an event circle.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/gdi/dc.h"
#include "platform/vcl/graphics.h"

namespace KWPrjStruct {

using gdi::TColor;
using gdi::TPoint;

// Where the line from `from` towards `centre` meets a circle of the radius
// (at least a little to the side of the centre for steep lines).
TPoint LineCircleLinkPoint(const TPoint& from, const TPoint& centre, int radius);
// tip, wing, wing, tip of a 10-pixel head for the line from `from` to `to`,
// the tip on the circle of the radius around `to`.
void ArrowPoints(const TPoint& from, const TPoint& to, int radius, TPoint* out);

class TEventDraw {
 public:
  int Radius = 8;
  TColor LineColor = 0x000000;
  TColor TextColor = 0x000000;
  TColor FillColor = 0xC0C0C0;
  std::unique_ptr<vcl::TFont> Font = std::make_unique<vcl::TFont>();

  TEventDraw() = default;
  TEventDraw(const TEventDraw& o);
  TEventDraw& operator=(const TEventDraw& o);

  // Radius from the size of the sample number in the DC's font.
  void Init(gdi::Dc& dc, int sample);
  void Draw(gdi::Dc& dc, const TPoint& centre, int number, bool selected) const;
};

class TWaveLine {
 public:
  TColor Color = 0x000000;
  // A zigzag along a horizontal or vertical stretch; any other raises "波浪线方向错误".
  void Draw(gdi::Dc& dc, int x1, int y1, int x2, int y2) const;
};

class TTaskLine {
 public:
  TColor Color = 0x000000;
  std::uint8_t Style = 0;  // 0 solid 3 px, 1 solid 1 px, 2 dotted; others solid 1 px
  TWaveLine Wave;

  void Draw(gdi::Dc& dc, int x1, int x2, int waveX1, int waveX2, int y, int arrowSize) const;
  void Draw(gdi::Dc& dc, int x1, int x2, int waveX1, int waveX2, int y, int arrowSize, bool arrow) const;
};

struct TLineSegment {
  int x1, y1, x2, y2;
};

class TVirtualLine {
 public:
  TColor Color = 0x000000;
  std::uint8_t Style = 2;  // 0 solid 3 px, 2 dotted; others solid 1 px

  void Draw(gdi::Dc& dc, const TPoint& from, const TPoint& to, int arrowSize) const;
  void Draw(gdi::Dc& dc, const TPoint* points, const int& count, int arrowSize) const;
  void Draw(gdi::Dc& dc, const TPoint* points, const int& count, int arrowSize, bool arrow, bool thin) const;
  void Draw(gdi::Dc& dc, std::span<const TLineSegment> segments, int arrowSize, bool arrow, bool thin) const;

 private:
  gdi::HPEN MakePen(bool thin) const;
};

class TBridgeLine {
 public:
  int Y = 0;
  std::uint8_t Direction = 0;  // 0 bulges left, 1 right; others raise "桥线方向错误"

  void Draw(gdi::Dc& dc, int x) const { Draw(dc, x, Y, 8); }
  void Draw(gdi::Dc& dc, int x, int y, int radius) const;
};

}  // namespace KWPrjStruct
