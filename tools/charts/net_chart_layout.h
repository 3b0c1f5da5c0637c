#pragma once
// The network chart's grid, without a window: every node of the project's
// outline gets a column (one right of its parent and of each visible
// predecessor) and a row (the first free row of its column among its
// siblings, below earlier sibling groups); the geometry functions turn
// cells into pixel boxes and back.
//
// Placement works with explicit stacks and marks a node "in progress" while
// its predecessors are placed, so a chain listed in reverse outline order
// costs no recursion depth and a link cycle ends with every member placed
// (links into a node in progress are left out, like back edges).

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>

#include "tools/model/model.h"

namespace KWPrjStruct {

// Grid metrics in pixels, already multiplied by the zoom: task width W,
// task height H, column distance C, row distance R.
struct TNCMetrics {
  int TaskWidth = 300;
  int TaskHeight = 60;
  int ColDistance = 60;
  int RowDistance = 30;

  int CellWidth() const { return TaskWidth + ColDistance; }
  int CellHeight() const { return TaskHeight + RowDistance; }
};

struct TNCCell {
  int Col = 0;
  int Row = 0;
  friend bool operator==(const TNCCell&, const TNCCell&) = default;
};

// Markers kept in ChartLeft / ChartTop while placing.
inline constexpr int kNCUnplaced = -3;
inline constexpr int kNCInProgress = -2;

// What placement works in, kept by the chart between layouts so that
// placing a large plan again reuses its memory instead of faulting in
// fresh pages.
class TNCPlaceBuffers {
 public:
  TNCPlaceBuffers();
  ~TNCPlaceBuffers();
  TNCPlaceBuffers(const TNCPlaceBuffers&) = delete;
  TNCPlaceBuffers& operator=(const TNCPlaceBuffers&) = delete;

  struct TParts;
  std::unique_ptr<TParts> Parts;
};

// What the last layout with these buffers found of the outline's nodes:
// the cell it gave each, by outline position, and of their link lists
// (GetFrontTaskCount, GetLateTaskCount) the longest and the late links'
// sum. Routing that follows the layout at once reads them here instead of
// visiting every node again (at 100k nodes each visit waits on memory).
// Valid until a node moves, the outline changes or a link is made or
// dropped.
struct TNCPlacedOutline {
  std::span<const TNCCell> Cells;
  int MostLinks = 0;          // of one node, either list
  std::int64_t LateLinks = 0;
};
TNCPlacedOutline NCPlacedOutline(const TNCPlaceBuffers& buffers);

// Gives every node of the outline its ChartLeft and ChartTop; hidden nodes
// end at kNCUnplaced, the project itself at column -1, row 0. Without
// buffers the pass makes its own. Answers the largest column and row of
// the outline's nodes, at least 0 (NCMaxLeft, NCMaxTop), so that a caller
// sizing its scroll range need not walk the nodes again.
TNCCell NCAlignTaskPosition(TVXProject& project, TNCPlaceBuffers* buffers = nullptr);

// The node's row when it is folded; with the rows its expanded subtree
// shows otherwise.
int NCGetChildMaxTop(TVXPrjObject* node);

// Largest column / row of the outline's nodes, at least 0.
int NCMaxLeft(TVXProject& project);
int NCMaxTop(TVXProject& project);

// The eighteen node styles of the chart, in the order the chart keeps them.
enum class TNCStyle : std::uint8_t {
  NotStart, CriticalNotStart, Started, CriticalStarted, Overed, CriticalOvered, Abstract, Marker, Warning,
  ForeignNotStart, CriticalForeignNotStart, ForeignStarted, CriticalForeignStarted, ForeignOvered,
  CriticalForeignOvered, ForeignAbstract, ForeignMarker, ForeignProject,
};

// The style of a node by type, milestone, status and criticality, the
// foreign styles inside a foreign project. A stopped task looks started.
// A node the table has no style for gets Warning, and *problem the reason
// ("任务类型错误", "任务状态错误" or "任务类型未定义") for the caller to
// report once; painting never fails on it.
TNCStyle NCObjectStyle(const TVXPrjObject& node, const char** problem = nullptr);

// Geometry (integer divisions truncate toward zero).
TRect NCTaskClientRect(const TNCMetrics& m, int col, int row);
inline TRect NCTaskClientRect(const TNCMetrics& m, const TVXPrjObject* n) {
  return NCTaskClientRect(m, n->ChartLeft, n->ChartTop);
}
inline int NCPointLeft(const TNCMetrics& m, int col) { return col * m.CellWidth(); }
inline int NCPointTop(const TNCMetrics& m, int row) { return row * m.CellHeight(); }
inline int NCPointYMiddle(const TNCMetrics& m, int row) { return row * m.CellHeight() + m.CellHeight() / 2; }
// Start of a link at its predecessor's right side, end 8 pixels left of
// its successor's box (room for the arrowhead); (0, 0) without that end.
tagPOINT NCTaskLinkFirstPoint(const TNCMetrics& m, const TVXTaskLink* link);
tagPOINT NCTaskLinkLastPoint(const TNCMetrics& m, const TVXTaskLink* link);
// The same for a predecessor / successor at that cell (inline: the router
// asks twice for every link it routes).
inline tagPOINT NCLinkStartAt(const TNCMetrics& m, int col, int row) {
  const double pc = col, pr = row;
  return {static_cast<std::int32_t>(std::trunc((pc + 0.5) * m.ColDistance + (pc + 1) * m.TaskWidth)),
          static_cast<std::int32_t>(std::trunc((pr + 0.5) * m.CellHeight()))};
}
inline tagPOINT NCLinkEndAt(const TNCMetrics& m, int col, int row) {
  const double sc = col, sr = row;
  return {static_cast<std::int32_t>(std::trunc((sc + 0.5) * m.ColDistance + sc * m.TaskWidth - 8)),
          static_cast<std::int32_t>(std::trunc((sr + 0.5) * m.CellHeight()))};
}
// The node box of the cell containing (x, y), and that cell.
TRect NCPointAtRect(const TNCMetrics& m, int x, int y);
TNCCell NCPointAtTaskPosition(const TNCMetrics& m, int x, int y);

// First node of the outline at that cell / whose box holds the point.
TVXPrjObject* NCHaveTaskAtPosition(TVXProject& project, int col, int row);
TVXPrjObject* NCHaveTaskAtPoint(TVXProject& project, const TNCMetrics& m, int x, int y);

}  // namespace KWPrjStruct
