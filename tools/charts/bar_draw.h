#pragma once
// Fill patterns and task bar styles: the fourteen shared 8x8 patterns, the
// end markers of a bar, one bar style (band of the row, fill, outline,
// markers and where links meet it) and the plan-plus-actual bar pair.

#include <cstdint>

#include "platform/gdi/dc.h"

namespace KWPrjStruct {

using gdi::TColor;

// The shared monochrome patterns. In a fill a clear bit shows the DC's text
// colour (the fill's foreground), a set bit its background colour.
class TPattern {
 public:
  static int Count() { return 14; }
  // The pattern's bitmap, or null outside 0..13.
  static gdi::HBITMAP Pattern(int index);
  // Its eight rows, top first, bit 7 the leftmost pixel.
  static gdi::Pattern8 Rows(int index);
};

// End marker of a bar.
class THeadTailDraw {
 public:
  std::uint8_t Shape = 0;  // 0 none, 1 pentagon up, 2 pentagon down, 3 diamond, 4 diamond in a circle, 5 triangle
  std::uint8_t Fill = 2;   // 0 dotted outline, 1 white inside, 2 solid in Color
  TColor Color = 0x000000;

  // The marker centred on (x, y).
  void Draw(gdi::Dc& dc, int x, int y) const;
};

class TBarDraw {
 public:
  std::uint8_t Shape = 1;  // band of the row, 0..7; 0 draws no bar
  int Pattern = 0;
  TColor Color = 0x000000;
  TColor BorderColor = 0x000000;
  THeadTailDraw Head;
  THeadTailDraw Tail;

  // Bar and markers with an outline pen of BorderColor.
  void Draw(gdi::Dc& dc, int left, int right, int y) const;
  // The rectangle alone; nothing when left equals right. An undefined shape
  // raises "条形图形状未定义".
  void DrawImpl(gdi::Dc& dc, int left, int right, int y) const;
  // Where links meet the bar.
  int Left(int left, int right, int y) const;
  int Right(int left, int right, int y) const;
  int Top(int left, int right, int y, int x) const;
  int Bottom(int left, int right, int y, int x) const;
  int Mid(int y) const;

 private:
  bool NearMarker(int left, int right, int x) const;
};

class T1BarDraw : public TBarDraw {};

// A plan bar (the inherited part) with an actual bar drawn beneath it.
class T2BarDraw : public TBarDraw {
 public:
  TBarDraw ActualBar;
  bool TwoBars = true;

  using TBarDraw::Draw;
  void Draw(gdi::Dc& dc, int planLeft, int planRight, int actualLeft, int actualRight, int y) const;
};

}  // namespace KWPrjStruct
