#pragma once
// Routes of the network chart's links: orthogonal polylines of 2, 4 or 6
// points from the right edge of the predecessor's box to 8 pixels left of
// the successor's, through the gaps between columns and rows; inner
// segments nudged a few pixels off earlier routes; and the points where
// other links' horizontal segments cross a route's vertical segment, where
// the link drawer puts a hop. Routes live in the links' route cache.
//
// The router is made for one pass over a laid-out grid: it indexes the
// occupied cells and, as links are routed, their inner segments by x and y,
// so each candidate search looks only at nearby segments and still takes
// them in the order of the project's link list. Bridges come from one sweep
// left to right over the horizontal segments of all routes, keeping those
// over the sweep line ordered by y, so each bridge segment meets only the
// segments it crosses.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "tools/charts/net_chart_flat_map.h"
#include "tools/charts/net_chart_layout.h"
#include "tools/model/model.h"

namespace KWPrjStruct {

class TNCRouter {
 public:
  TNCRouter(TVXProject& project, const TNCMetrics& metrics);

  // Routes the links leaving the visible nodes of every cell (all nodes of
  // a shared cell, in outline order), topmost successor first, then
  // rebuilds every bridge. Links to a hidden node keep PointCount 0.
  void AlignTaskLinkPosition();
  // Routes the node's outgoing links not routed yet in this pass.
  void AlignTaskTaskLinkPosition(TVXPrjObject* node);
  // Routes one link and nudges its inner segments off the routed links.
  void AlignALink(TVXTaskLink* link);
  void AlignTaskLinkLines(tagPOINT* points, int count);
  // Moves a vertical segment left, a horizontal one up or down, by at most a
  // quarter of the gap; raises for a slanted segment.
  void AlingALine(tagPOINT& a, tagPOINT& b);
  // Records where other links' horizontal segments cross the link's
  // bridge segment; nearer than 3 pixels to the last kept point: dropped.
  void BuildTaskLinkBridge(TVXTaskLink* link);
  // The same for several links at once, in one sweep across the chart.
  void BuildTaskLinkBridges(const std::vector<TVXTaskLink*>& links);

  // Up to this many neighbours a segment is nudged off; with more it stays.
  static constexpr int kMaxNeighbours = 20;

 private:
  struct TSegmentRef {
    std::uint64_t order;  // the link's serial: the project's link list is by serial
    int segment;  // index of its first point
    int from, to; // extent along the segment (y of a vertical one, x of a horizontal one), as stored
  };
  bool Occupied(int col, int row) const;
  // The links with both ends visible, and their places in the link list.
  void DrawnLinks(std::vector<TVXTaskLink*>& drawn, std::vector<int>& orders) const;
  // BuildTaskLinkBridges with the carriers' places in the link list, over
  // the segments of the drawn links (orders parallel to each list).
  void BuildBridges(const std::vector<TVXTaskLink*>& carriers, const std::vector<int>& carrierOrders,
                    const std::vector<TVXTaskLink*>& drawn, const std::vector<int>& orders);
  // Enters the inner segments of a link just routed into the nudge index.
  void IndexRoute(const TVXTaskLink* link);
  // The link's place in the project's link list (its count when not in it).
  int OrderOf(const TVXTaskLink* link) const;

  TVXProject& Project;
  TNCMetrics Metrics;
  // Outline nodes sorted by cell (outline order within one), and the
  // occupied cells.
  std::vector<std::pair<std::uint64_t, TVXPrjObject*>> CellNodes;
  TNCFlatMap<std::uint64_t, bool, TNCU64Hash> Cells;
  std::vector<std::pair<int, TVXTaskLink*>> Successors;  // of one node, reused
  std::map<int, std::vector<TSegmentRef>> VerticalByX;    // inner segments of routed links
  std::map<int, std::vector<TSegmentRef>> HorizontalByY;
};

// Whether P lies within 5 pixels of the segment P1 P2.
bool NCPointOnLine(tagPOINT p1, tagPOINT p2, tagPOINT p);

// Routes every link of a laid-out project (TNCRouter for one pass).
void NCAlignTaskLinkPosition(TVXProject& project, const TNCMetrics& metrics);

}  // namespace KWPrjStruct
