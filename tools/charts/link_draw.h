#pragma once
// Node frames and link lines: the Gantt link router (four link types between
// two bar styles), the network chart's node box style and link line with
// cut corners and hops, and the plus/minus box of a foldable node.

#include <array>
#include <cstdint>
#include <span>

#include "tools/charts/bar_draw.h"
#include "tools/model/prj_object.h"

namespace KWPrjStruct {

// One Gantt link between two bars, routed by the link type.
class TGTLinkDraw {
 public:
  TColor Color = 0x000000;

  // Routes and draws the link. Type 0 draws nothing; a type above 4 raises
  // "前置任务类行未定义". Contact points come from the bar styles.
  void Draw(gdi::Dc& dc, const TBarDraw& front, const TBarDraw* frontActual, int frontPlanLeft, int frontPlanRight,
            int frontFactLeft, int frontFactRight, int frontY, int frontRowTop, int frontRowBottom,
            const TBarDraw& task, const TBarDraw* taskActual, int taskPlanLeft, int taskPlanRight, int taskFactLeft,
            int taskFactRight, int taskY, int linkType) const;
  // (x1, y1) -> (x2, y1) -> (x2, y2), arrow head down or up at (x2, y2).
  static void FillLinePoint(gdi::TPoint* line, int& count, gdi::TPoint* arrow, int x1, int y1, int x2, int y2);
  // Out 5 pixels, along yd, to 8 pixels before (x2, y2), into it sideways.
  static void FillLinePoint(gdi::TPoint* line, int& count, gdi::TPoint* arrow, int x1, int y1, int x2, int y2,
                            int yd);
};

// One node-box style of the network chart.
class TFrameDraw {
 public:
  enum TExpandFoldType { efNone = 0, efFolded = 1, efExpanded = 2 };

  std::array<int, 10> Cols = {1, -1, 3, -1, 4, 5, 6, 7, 8, 9};  // column ids, two per text row; -1 none
  std::uint8_t Shape = 0;  // 0 rectangle, 1 slanted right, 2 slanted left, 3 hexagon
  int LineHeight = 16;
  TColor FrameColor = 0x000000;
  TColor FillColor = 0xFFFFFF;
  int Pattern = 0;
  int Reserved = 0;
  int CrossLines = 0;  // 0 none, 1 one diagonal, 2 both

  // LineHeight from the height of "测试" in the DC's font, plus 4.
  void Init(gdi::Dc& dc);
  // One box; node may be null (captions alone). No text rows while
  // LineHeight is not positive. An expand/fold value above 2 raises
  // "TFrameDraw::Draw ExpandFold未定义" after the box is drawn.
  void Draw(gdi::Dc& dc, int left, int top, int right, int bottom, int cut, TVXPrjObject* node, bool selected,
            int expandFold) const;
};

// A network-chart link along an orthogonal route, corners cut by corner
// pixels, with an arrow head entering the last point from the left.
class TNCLinkDraw {
 public:
  TColor Color = 0;
  int Width;

  explicit TNCLinkDraw(int width = 1) : Width(width) {}

  void Draw(gdi::Dc& dc, const gdi::TPoint* points, int count, int corner) const;
  // The same with hops on route segment bridgeSegment (vertical) at the
  // bridge points; hops only when the segment exists, the span holds the
  // count and corner >= 4.
  void DrawWidthBridge(gdi::Dc& dc, const gdi::TPoint* points, int count, int bridgeSegment, int bridgeCount,
                       std::span<const gdi::TPoint> bridges, int corner) const;
  // One vertical segment with a left-bulging hop at each bridge point (top to
  // bottom), in the pen already selected. A segment that is not vertical, or
  // a first bridge point off it, raises "TNCLinkDraw::DrawBridgeLine 逻辑错误！".
  static void DrawBridgeLine(gdi::Dc& dc, gdi::TPoint from, gdi::TPoint to, std::span<const gdi::TPoint> bridges);
};

// The plus (folded) or minus box centred on (x, y).
void DrawExpandFoldSign(gdi::Dc& dc, int x, int y, bool folded);

}  // namespace KWPrjStruct
