#include "tools/charts/net_routing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/exception.h"
#include "tools/charts/net_radix_sort.h"

namespace KWPrjStruct {
namespace {

// A cell as one number in the cells' order: by row, then column, each
// signed (the sign bits flipped), so one row's cells lie together from left
// to right.
std::uint64_t CellKey(int col, int row) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(row) ^ 0x80000000u) << 32 |
         (static_cast<std::uint32_t>(col) ^ 0x80000000u);
}
int ColOf(std::uint64_t key) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(key) ^ 0x80000000u); }
int RowOf(std::uint64_t key) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32) ^ 0x80000000u); }
bool CellBefore(const TNCRouterBuffers::TCellNode& cell, std::uint64_t key) { return cell.key < key; }
bool KeyBefore(std::uint64_t key, const TNCRouterBuffers::TCellNode& cell) { return key < cell.key; }

bool Visible(const TVXPrjObject* n) { return n && n->VisibleIndex >= 0; }

// A link not routed in this pass.
void ResetRoute(TVXTaskLink* link) {
  link->PointCount = 0;
  link->BridgeSegment = -1;
}

// Whether the link holds bridge points (on the line its route ends on, so
// asked where the route is written anyway).
bool HoldsBridges(const TVXTaskLink* link) { return link->Bridges || link->BridgeCount != 0; }

// Links of one predecessor, topmost successor first, ties in link order;
// most nodes have a few successors, sorted in place without a merge buffer.
void SortTopmostFirst(std::vector<TNCRouterBuffers::TOutLink>::iterator begin,
                      std::vector<TNCRouterBuffers::TOutLink>::iterator end) {
  const auto above = [](const auto& a, const auto& b) { return a.row < b.row; };
  if (end - begin > 32) {
    std::stable_sort(begin, end, above);
  } else {
    for (auto i = begin; i < end; ++i)
      for (auto j = i; j > begin && above(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
  }
}

// Where the ends of the list's links lie in the outline (their
// VisibleIndex), asked link by link in the list's order. The list holds
// the links in the order they were made, mostly between nodes made one
// after another, so an end mostly lies in the outline just after the last
// link's like end: it is looked for there first, in the outline's array,
// read in order, and its own record, far from the last one read at 100k,
// is left alone. The outline numbers its rows whenever it changes them, so
// a node it holds at j has VisibleIndex j.
class TEndPlaces {
 public:
  TEndPlaces(TVXPrjObject* const* shown, std::size_t count) : Shown(shown), Count(count) {}
  int From(const TVXPrjObject* p) { return Place(p, LastFrom, FromWasFound); }
  int To(const TVXPrjObject* s) { return Place(s, LastTo, ToWasFound); }
  // Whether the last predecessor, or successor, asked was found so (the
  // outline then holds it at its place, and its record was not read).
  bool FromFound() const { return FromWasFound; }
  bool ToFound() const { return ToWasFound; }

 private:
  int Place(const TVXPrjObject* n, int& last, bool& found) {
    const int next = last + 1;
    found = static_cast<std::size_t>(next) < Count && Shown[next] == n;
    return last = found ? next : n ? n->VisibleIndex : -1;
  }
  TVXPrjObject* const* Shown;
  std::size_t Count;
  int LastFrom = -2, LastTo = -2;
  bool FromWasFound = false, ToWasFound = false;
};

// A successor in a row this high is left unrouted.
constexpr int kTaken = 0x0FFFFFFF;
}  // namespace

TNCRouter::TNCRouter(TVXProject& project, const TNCMetrics& metrics, TNCRouterBuffers* buffers)
    : TNCRouter(project, metrics, TNCPlacedOutline{}, buffers) {}

TNCRouter::TNCRouter(TVXProject& project, const TNCMetrics& metrics, const TNCPlacedOutline& placed,
                     TNCRouterBuffers* buffers)
    : Project(project),
      Metrics(metrics),
      OwnBuffers(buffers ? nullptr : std::make_unique<TNCRouterBuffers>()),
      B(buffers ? *buffers : *OwnBuffers) {
  const std::size_t count = project.ExpandFoldIterator.Nodes().size();
  if (placed.Cells.size() != count) {
    ReadOutline();
  } else {
    B.cellNodes.resize(count);
    TNCRouterBuffers::TCellNode* const cells = B.cellNodes.data();
    for (std::size_t i = 0; i < count; ++i)
      cells[i] = {CellKey(placed.Cells[i].Col, placed.Cells[i].Row), static_cast<int>(i)};
    OutlineLateLinks = placed.LateLinks;
    MostLinksOfANode = placed.MostLinks;
    PlacedCells = placed.Cells.data();
  }
  SortCells();
}

void TNCRouter::ReadOutline() {
  const std::vector<TVXPrjObject*>& outline = Project.ExpandFoldIterator.Nodes();
  B.cellNodes.clear();
  B.cellNodes.reserve(outline.size());
  // The nodes lie far apart in memory: each one's head and place are
  // fetched some nodes ahead, and once its head (and so its type) is in, a
  // task's list of late links.
  const std::size_t count = outline.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kNodesAhead < count) {
      const TVXPrjObject* ahead = outline[i + kNodesAhead];
      __builtin_prefetch(ahead);
      __builtin_prefetch(&ahead->ChartLeft);
    }
    if (i + kListsAhead < count) {
      const TVXPrjObject* ahead = outline[i + kListsAhead];
      const TTaskType type = ahead->GetType();
      if (type == ttTask || type == ttForeignProject)
        __builtin_prefetch(&static_cast<const TVXTask*>(ahead)->LateLinks);
    }
    const TVXPrjObject* n = outline[i];
    B.cellNodes.push_back({CellKey(n->ChartLeft, n->ChartTop), static_cast<int>(i)});
    const int late = n->GetLateTaskCount();
    OutlineLateLinks += late;
    MostLinksOfANode = std::max({MostLinksOfANode, late, n->GetFrontTaskCount()});
  }
}

void TNCRouter::SortCells() {
  std::vector<TNCRouterBuffers::TCellNode>& cells = B.cellNodes;
  const auto byCell = [](const TNCRouterBuffers::TCellNode& cell) { return cell.key; };
  B.rowStart.clear();
  B.vertical.Clear();
  B.horizontal.Clear();
  Spread = {};
  if (cells.empty()) return;
  int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
  int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
  for (const auto& cell : cells) {
    const int row = RowOf(cell.key), col = ColOf(cell.key);
    top = std::min(top, row);
    bottom = std::max(bottom, row);
    left = std::min(left, col);
    right = std::max(right, col);
  }
  FirstRow = top;
  Spread = {left, right, top, bottom};
  // Where each row's cells start is kept when the rows are not spread much
  // wider than the nodes are many (else a row's cells are searched for).
  const std::int64_t rows = std::int64_t{bottom} - top + 1;
  if (rows > 4 * static_cast<std::int64_t>(cells.size()) + 1024) {
    NCRadixSort(cells, B.cellScratch, byCell);
    return;
  }
  if (rows == 1) {
    // One row (a chain) is sorted by column alone, and may come listed
    // from its end, which the radix sort turns round in one pass.
    NCRadixSort(cells, B.cellScratch, byCell);
    B.rowStart = {0, static_cast<int>(cells.size())};
    return;
  }
  // Then the table of row starts is the table of a counting sort by row,
  // one pass where a sort by the whole key takes two; a row holds few
  // cells, mostly near their order by column already, so an insertion sort
  // by the whole key finishes, moving each cell only within its row (past
  // a few moves a cell, the radix sort: a stable sort by the key gives
  // from there what it gives from the start).
  std::vector<int>& start = B.rowStart;
  start.assign(static_cast<std::size_t>(rows) + 2, 0);
  const auto rowIndex = [top](const TNCRouterBuffers::TCellNode& cell) {
    return static_cast<std::size_t>(std::int64_t{RowOf(cell.key)} - top);
  };
  for (const auto& cell : cells) ++start[rowIndex(cell) + 2];
  for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::vector<TNCRouterBuffers::TCellNode>& sorted = B.cellScratch;
  sorted.resize(cells.size());
  for (const auto& cell : cells) sorted[static_cast<std::size_t>(start[rowIndex(cell) + 1]++)] = cell;
  cells.swap(sorted);
  start.pop_back();  // row r's cells: [start[r], start[r + 1]), the last entry all of them
  std::size_t moves = 0;
  const std::size_t budget = 2 * cells.size() + 64;
  for (std::size_t i = 1; i < cells.size(); ++i) {
    if (!(cells[i].key < cells[i - 1].key)) continue;
    const TNCRouterBuffers::TCellNode cell = cells[i];
    std::size_t j = i;
    for (; j > 0 && cell.key < cells[j - 1].key; --j) cells[j] = cells[j - 1];
    cells[j] = cell;
    moves += i - j;
    if (moves > budget) {
      NCRadixSort(cells, B.cellScratch, byCell);
      break;
    }
  }
}

std::pair<std::size_t, std::size_t> TNCRouter::RowCells(int row) const {
  if (!B.rowStart.empty()) {
    const std::int64_t r = std::int64_t{row} - FirstRow;
    if (r < 0 || r + 1 >= static_cast<std::int64_t>(B.rowStart.size())) return {0, 0};
    return {static_cast<std::size_t>(B.rowStart[static_cast<std::size_t>(r)]),
            static_cast<std::size_t>(B.rowStart[static_cast<std::size_t>(r) + 1])};
  }
  const auto cells = B.cellNodes.begin(), end = B.cellNodes.end();
  const auto first = std::lower_bound(cells, end, CellKey(std::numeric_limits<int>::min(), row), CellBefore);
  const auto last = std::upper_bound(first, end, CellKey(std::numeric_limits<int>::max(), row), KeyBefore);
  return {static_cast<std::size_t>(first - cells), static_cast<std::size_t>(last - cells)};
}

int TNCRouter::FirstTakenRightOf(int col, int row) const {
  const auto [begin, end] = RowCells(row);
  const auto first = B.cellNodes.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = B.cellNodes.begin() + static_cast<std::ptrdiff_t>(end);
  const auto right = std::upper_bound(first, last, CellKey(col, row), KeyBefore);
  return right == last ? std::numeric_limits<int>::max() : ColOf(right->key);
}

int TNCRouter::LastTakenLeftOf(int col, int row) const {
  const auto [begin, end] = RowCells(row);
  const auto first = B.cellNodes.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = B.cellNodes.begin() + static_cast<std::ptrdiff_t>(end);
  const auto left = std::lower_bound(first, last, CellKey(col, row), CellBefore);
  return left == first ? std::numeric_limits<int>::min() : ColOf((left - 1)->key);
}

int TNCRouter::OrderOf(const TVXTaskLink* link) const {
  // The list is by ascending serial.
  TTaskLinkIterator& links = Project.TaskLinkIterator;
  int lo = 0, hi = links.Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (links[mid]->Serial() < link->Serial())
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < links.Count() && links[lo] == link ? lo : links.Count();
}

void TNCRouter::AlignTaskLinkPosition() {
  DrawnLinks(true);
  const std::vector<TVXTaskLink*>& links = B.links;
  B.vertical.Clear();
  B.horizontal.Clear();

  // The cells of the grid sweep, row by row, left to right (the nodes are
  // sorted so already).
  GatherOutLinks();
  // Routes share an end in crowds of more than a nudge looks at mostly
  // where one node has that many links: only then are the ends counted
  // for an early answer to the nudges' searches. And only while their
  // table (two entries a segment) stays in the processor's cache: past
  // that, each count and each lookup waits on memory, and a hubs plan of
  // 100k routed some 40% slower with the counts than without.
  constexpr std::size_t kMostLinksCounted = 32768;
  const bool fans = MostLinksOfANode > kMaxNeighbours && B.outLinks.size() <= kMostLinksCounted;
  B.vertical.CountEnds(fans, B.outLinks.size());
  B.horizontal.CountEnds(fans, B.outLinks.size());
  // Every route with an inner segment has a vertical one; horizontal ones
  // come from the few routes of six points.
  B.vertical.Reserve(B.outLinks.size());
  TNCRouteEnds ends(Metrics);
  ends.Bound(Spread.colLo, Spread.colHi, Spread.rowLo, Spread.rowHi);
  const TNCRouterBuffers::TOutLink* const routed = B.outLinks.data();
  const int routedCount = static_cast<int>(B.outLinks.size());
  // What the bridge sweep takes of a route is taken as the route is made,
  // while it is at hand: at 100k the sweep reading every route again, in
  // the list's order, waited on memory for most of them.
  const bool record = RoutesRecorded;
  TSweepRecorder recorder(B, record ? B.outLinks.size() : 0);
  for (std::size_t c = 0; c < B.cellNodes.size(); ++c) {
    const int first = B.firstOut[c], last = B.firstOut[c + 1];
    if (first == last) continue;
    const std::uint64_t key = B.cellNodes[c].key;
    const int col = ColOf(key), row = RowOf(key);
    if (col < 0 || row < 0) {
      // Left unrouted: reset here (see DrawnLinks).
      for (int k = first; k < last; ++k) record ? ResetUnrouted(routed[k].link) : ResetRoute(routed[k].link);
      continue;
    }
    const tagPOINT f = ends.Start(col, row);
    for (int k = first; k < last; ++k) {
      // A large plan's links lie in memory in the order they were made,
      // far from the cells' order: each one's route is fetched a few links
      // ahead, where a miss would otherwise stall every link.
      if (k + kFetchAhead < routedCount) {
        const char* ahead = reinterpret_cast<const char*>(routed[k + kFetchAhead].link->Points);
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + sizeof(tagPOINT[6]), 1);
      }
      const TNCRouterBuffers::TOutLink& out = routed[k];
      RouteLink(out.link, col, row, out.col, out.row, f, ends.End(out.col, out.row));
      if (!record) continue;
      const TVXTaskLink& link = *out.link;
      recorder.Look(link, out.order, out.carrier);
      recorder.Flats(link, out.order);
      if (HoldsBridges(out.link)) B.holders.push_back({out.link, out.carrier});
    }
  }

  // Every drawn link carries its bridges and lends its segments; every
  // other link, and a drawn one that crosses nothing, is left without.
  if (record) {
    Recorded = recorder.Recorded();
    SweepBridges(B.drawn.size());
    HandOverRecordedBridges();
    return;
  }
  // The points are handed over here, in the one visit to each link.
  BuildBridges(B.drawn, B.drawnOrders, false);
  std::size_t d = 0;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const bool drawn = d < B.drawn.size() && B.drawnOrders[d] == static_cast<int>(i);
    const bool crosses = drawn && B.bridgeRuns[d].first != B.bridgeRuns[d].second;
    if (i + kLinksAhead < links.size()) __builtin_prefetch(&links[i + kLinksAhead]->Bridges, 1);
    TVXTaskLink* link = links[i];
    if (crosses) {
      GiveBridges(link, B.bridgeRuns[d]);
    } else {
      delete[] link->Bridges;
      link->Bridges = nullptr;
      link->BridgeCount = 0;
    }
    d += drawn;
  }
}

void TNCRouter::DrawnLinks(bool gather) {
  TTaskLinkIterator& list = Project.TaskLinkIterator;
  std::vector<TVXTaskLink*>& links = B.links;
  const int count = list.Count();
  const auto size = static_cast<std::size_t>(std::max(count, 0));
  // The lists are written through pointers into room made for every link
  // ahead (a push for each cost a check and a store of the end every
  // time), then cut to what was written: the room of the last pass is
  // taken as it stands, only what the list grew by is cleared.
  links.resize(size);
  B.drawn.resize(size);
  B.drawnOrders.resize(size);
  B.listedOut.resize(gather ? size : 0);
  B.listedFrom.resize(gather ? size : 0);
  TVXTaskLink** const drawn = B.drawn.data();
  int* const orders = B.drawnOrders.data();
  TNCRouterBuffers::TOutLink* const listedOut = B.listedOut.data();
  int* const listedFrom = B.listedFrom.data();
  std::size_t drawnCount = 0, listedCount = 0;
  std::int64_t fromOutline = 0;
  bool placesKnown = true;
  const std::vector<TVXPrjObject*>& outline = Project.ExpandFoldIterator.Nodes();
  TVXTaskLink** const all = links.data();
  for (int i = 0; i < count; ++i) all[i] = list[i];
  // The links lie in memory in the order they were made and their ends
  // anywhere among the nodes, so at 100k each first read of either misses
  // the cache. Each link is fetched some links ahead, then, once it is in,
  // the lines of its ends that are read here.
  // With the placed cells a successor's cell is read there, by its place
  // in the outline, and its own line of column and row is left alone.
  const TNCCell* const placed = gather ? PlacedCells : nullptr;
  TVXPrjObject* const* const shown = outline.data();
  const std::size_t shownCount = outline.size();
  if (gather) B.holders.clear();
  TEndPlaces ends(shown, shownCount);
  // An end's record is fetched ahead only where the last link's like end
  // was not found after the one before; a successor's also where its cell
  // is read there, with no placed cells.
  const bool readsCells = gather && !placed;
  for (int i = 0; i < count; ++i) {
    if (i + kLinksAhead < count) __builtin_prefetch(&all[i + kLinksAhead]->Task);
    const bool fetchFrom = !ends.FromFound(), fetchTo = !ends.ToFound() || readsCells;
    if (i + kEndsAhead < count && (fetchFrom || fetchTo)) {
      const TVXTaskLink* ahead = all[i + kEndsAhead];
      const TVXPrjObject* p = ahead->FrontTask;
      if (p && fetchFrom) __builtin_prefetch(&p->VisibleIndex);
      if (const TVXPrjObject* s = ahead->Task) {
        if (fetchTo) __builtin_prefetch(&s->VisibleIndex);
        if (readsCells) __builtin_prefetch(&s->ChartTop);
      }
    }
    TVXTaskLink* link = all[i];
    // A pass starts here, and every route is reset: here those the pass
    // leaves alone, the rest where they are routed (see GatherOutLinks),
    // so a routed link's route is written once, not reset and written
    // again a moment later from far away in memory.
    const TVXPrjObject* p = link->FrontTask;
    const int from = ends.From(p);
    if (from < 0) {
      if (gather) ResetUnrouted(link);
      continue;
    }
    if (gather) {
      ++fromOutline;
      const bool listed =
          ends.FromFound() || (static_cast<std::size_t>(from) < shownCount && shown[from] == p);
      placesKnown = placesKnown && listed;
    }
    const TVXPrjObject* s = link->Task;
    const int to = ends.To(s);
    if (to < 0) {
      if (gather) ResetUnrouted(link);
      continue;
    }
    drawn[drawnCount] = link;
    orders[drawnCount++] = i;
    // Both ends are met here anyway: what routing needs of them is taken
    // now, where walking each node's links later meets them at random.
    if (gather) {
      const auto at = static_cast<std::size_t>(to);
      const bool listed = ends.ToFound() || (at < shownCount && shown[at] == s);
      const TNCCell cell = placed && listed ? placed[at] : TNCCell{s->ChartLeft, s->ChartTop};
      if (cell.Row < kTaken) {
        listedOut[listedCount] = {link, cell.Col, cell.Row, i, static_cast<int>(drawnCount) - 1};
        listedFrom[listedCount++] = from;
      } else {
        ResetUnrouted(link);
      }
    }
  }
  B.drawn.resize(drawnCount);
  B.drawnOrders.resize(drawnCount);
  B.listedOut.resize(listedCount);
  B.listedFrom.resize(listedCount);
  ListedFromOutline = fromOutline;
  ListedPlacesKnown = placesKnown;
}

void TNCRouter::ResetUnrouted(TVXTaskLink* link) {
  ResetRoute(link);
  // The route's line is written anyway: whether the link held bridge
  // points is told at no cost.
  if (HoldsBridges(link)) B.holders.push_back({link, -1});
}

void TNCRouter::AppendOutLinks(TVXPrjObject* node, std::vector<TNCRouterBuffers::TOutLink>& out) const {
  const std::size_t first = out.size();
  for (int i = 0, count = node->GetLateTaskCount(); i < count; ++i) {
    TVXTaskLink* link = node->GetLateTask(i);
    const TVXPrjObject* s = link->Task;
    if (s && s->ChartTop < kTaken && link->PointCount <= 0 && Visible(s)) out.push_back({link, s->ChartLeft, s->ChartTop});
  }
  SortTopmostFirst(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

void TNCRouter::GatherOutLinks() {
  const std::vector<TVXPrjObject*>& outline = Project.ExpandFoldIterator.Nodes();
  const std::size_t nodes = outline.size();
  // A link enters its predecessor's late links when it is made, so they
  // keep the list's order (by serial). When the list's links from outline
  // nodes are as many as those nodes' late links, they are the same links
  // (none was made outside the project's list), and filing them by
  // predecessor, stably, gives each node's own in its order without
  // visiting every node's links. They were all reset for this pass, so
  // none is routed yet.
  const bool listed = ListedPlacesKnown && ListedFromOutline == OutlineLateLinks && nodes == B.cellNodes.size();
  RoutesRecorded = listed;
  B.outLinks.clear();
  std::vector<int>& start = B.firstOut;
  if (!listed) {
    // Node by node, a link counts as routed by its route: the links
    // DrawnLinks left to be reset where routed are reset now.
    for (const auto& out : B.listedOut) ResetRoute(out.link);
    start.assign(1, 0);
    for (const auto& cell : B.cellNodes) {
      const auto node = static_cast<std::size_t>(cell.node);
      if (node < nodes) AppendOutLinks(outline[node], B.outLinks);
      start.push_back(static_cast<int>(B.outLinks.size()));
    }
    return;
  }
  // Filed by their predecessors' places among the cells.
  std::vector<int>& rank = B.cellRank;
  rank.resize(nodes);
  for (std::size_t c = 0; c < nodes; ++c) rank[static_cast<std::size_t>(B.cellNodes[c].node)] = static_cast<int>(c);
  // Cell c's links counted at c + 2 and summed, so that c's run starts at
  // c + 1, where filing them moves it to their end, the start of c + 1's
  // run; each link's cell is kept in place of its predecessor, read once.
  start.assign(nodes + 2, 0);
  for (int& from : B.listedFrom) {
    from = rank[static_cast<std::size_t>(from)];
    ++start[static_cast<std::size_t>(from) + 2];
  }
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  B.outLinks.resize(B.listedOut.size());
  for (std::size_t k = 0; k < B.listedOut.size(); ++k)
    B.outLinks[static_cast<std::size_t>(start[static_cast<std::size_t>(B.listedFrom[k]) + 1]++)] = B.listedOut[k];
  for (std::size_t i = 0; i < nodes; ++i)
    if (start[i + 1] - start[i] > 1)
      SortTopmostFirst(B.outLinks.begin() + start[i], B.outLinks.begin() + start[i + 1]);
}

void TNCRouter::AlignTaskTaskLinkPosition(TVXPrjObject* node) {
  std::vector<TNCRouterBuffers::TOutLink>& out = B.nodeOutLinks;
  out.clear();
  AppendOutLinks(node, out);
  for (const auto& o : out)
    if (o.link->PointCount <= 0) AlignALink(o.link);
}

void TNCRouter::AlignALink(TVXTaskLink* link) {
  const TVXPrjObject* p = link->FrontTask;
  const TVXPrjObject* s = link->Task;
  const int pc = p ? p->ChartLeft : 0, pr = p ? p->ChartTop : 0;
  const int sc = s ? s->ChartLeft : 0, sr = s ? s->ChartTop : 0;
  RouteLink(link, pc, pr, sc, sr, NCTaskLinkFirstPoint(Metrics, link), NCTaskLinkLastPoint(Metrics, link));
}

void TNCRouter::IndexRoute(const TVXTaskLink* link) {
  if (link->PointCount < 4) return;  // no inner segment
  const std::uint64_t order = link->Serial();
  const tagPOINT* pt = link->Points;
  for (int e = 1; e < link->PointCount - 2; ++e) {
    const tagPOINT &p = pt[e], &q = pt[e + 1];
    if (p.x == q.x) B.vertical.Add({order, e, p.y, q.y, p.x});
    if (p.y == q.y) B.horizontal.Add({order, e, p.x, q.x, p.y});
  }
}

void TNCRouter::RouteLink(TVXTaskLink* link, int pc, int pr, int sc, int sr, tagPOINT f, tagPOINT e) {
  tagPOINT* pt = link->Points;
  // No node in the row strictly between the two columns.
  auto freeBetween = [this, pc, sc](int row) { return FirstTakenRightOf(pc, row) >= sc; };
  auto twoPoints = [&] {
    pt[0] = f, pt[1] = e;
    return std::pair{2, -1};
  };
  auto fourPoints = [&](int x) {
    pt[0] = f;
    pt[1] = {x, f.y};
    pt[2] = {x, e.y};
    pt[3] = e;
    return std::pair{4, 1};
  };
  auto sixPoints = [&](int y, int bridge) {
    pt[0] = f;
    pt[1] = {NCPointLeft(Metrics, pc + 1), f.y};
    pt[2] = {pt[1].x, y};
    pt[3] = {NCPointLeft(Metrics, sc), y};
    pt[4] = {pt[3].x, e.y};
    pt[5] = e;
    return std::pair{6, bridge};
  };
  auto backward = [&] {
    return sixPoints(pr < sr ? NCPointTop(Metrics, pr + 1) : NCPointTop(Metrics, pr), 3);
  };

  std::pair<int, int> route;  // point count, bridge segment
  if (sc == pc + 1) {
    route = sr == pr ? twoPoints() : fourPoints(NCPointLeft(Metrics, pc + 1));
  } else if (sr == pr) {
    route = pc < sc && freeBetween(pr) ? twoPoints() : sixPoints(NCPointTop(Metrics, pr), -1);
  } else if (sc <= pc) {
    route = backward();
  } else if (freeBetween(pr)) {
    route = fourPoints(NCPointLeft(Metrics, sc));
  } else if (freeBetween(sr)) {
    route = fourPoints(NCPointLeft(Metrics, pc + 1));
  } else {
    // The last free column of a run right of the predecessor in its row,
    // and the first of a run left of the successor in its.
    const int a = std::max(pc, std::min(FirstTakenRightOf(pc, pr), sc) - 1);
    const int b = std::min(sc, std::max(LastTakenLeftOf(sc, sr), pc) + 1);
    route = a + 1 >= b ? fourPoints((NCPointLeft(Metrics, a + 1) + NCPointLeft(Metrics, b)) / 2) : backward();
  }
  link->BridgeSegment = route.second;
  AlignTaskLinkLines(pt, route.first);
  link->PointCount = route.first;
  IndexRoute(link);
}

void TNCRouter::AlingALine(tagPOINT& a, tagPOINT& b) {
  // The neighbours are the routed segments near the line whose extent
  // strictly overlaps this one's, as the points are stored (see
  // TNCSegmentIndex::Collect): so a segment that does not ascend overlaps
  // only ascending ones, and its search leaves out the rest (a hub's links
  // into it, all ending at one point from below, would otherwise each read
  // all the earlier ones). At most kMaxNeighbours of them, in the order the
  // index hands them over; more than the cap leave the segment where it is
  // (the count over, not which ones, decides): a crowd of routes sharing
  // an end with this one (see TNCSegmentIndex::SurelyOverlapping) tells so
  // before any search.
  std::array<TNCSegmentIndex::THit, kMaxNeighbours + TNCSegmentIndex::kBlock> found;
  std::size_t count = 0;
  // The line goes past each candidate within its reach in list order, 3
  // pixels beyond it. It only moves on, away from where it started, so the
  // candidates within its reach lie within every earlier reach, and none
  // comes before the last one it went past, which lies out of it: each
  // stop is the earliest candidate of all within the reach the line has, a
  // scan per move finds them without sorting the candidates. Once the line
  // is past limit (a quarter of the gap) the segment stays where it is
  // whatever comes after: the walk ends there.
  // reaches(value, at): whether a candidate at value stops a line at at.
  // Which candidate is earliest changes from one to the next at random, so
  // the scan carries the earliest place and its value along together, with
  // no branch on either.
  auto walk = [&](int at, int step, int limit, auto reaches) {
    constexpr std::uint64_t kNone = ~std::uint64_t{0};
    for (;;) {
      std::uint64_t next = kNone;
      int value = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const TNCSegmentIndex::THit& c = found[i];
        const bool earlier = reaches(c.line, at) & (c.place < next);
        next = earlier ? c.place : next;
        value = earlier ? c.line : value;
      }
      if (next == kNone) return at;
      at = value + step;
      if (step < 0 ? at < limit : at > limit) return at;
    }
  };
  constexpr auto cap = static_cast<std::size_t>(kMaxNeighbours);
  if (a.x == b.x) {
    const int t = Metrics.ColDistance / 4;
    if (t < 4) return;
    if (B.vertical.SurelyOverlapping(a.x, a.y, b.y) > cap) return;
    TNCSegmentIndex::THit earliest;
    count = B.vertical.Collect(a.x - t, a.x, a.y, b.y, found.data(), cap, &earliest);
    if (count == 0 || count > cap) return;
    // Every candidate lies at or left of the line, so the walk's first stop
    // is the earliest of them all, which the search told.
    const int first = earliest.line - 3;
    if (first < a.x - t) return;
    const int x = walk(first, -3, a.x - t, [](int value, int at) { return value <= at; });
    if (x >= a.x - t) a.x = b.x = x;
  } else if (a.y == b.y) {
    const int t = Metrics.RowDistance / 4;
    if (t < 4) return;
    if (B.horizontal.SurelyOverlapping(a.y, a.x, b.x) > cap) return;
    count = B.horizontal.Collect(a.y - t, a.y + t, a.x, b.x, found.data(), cap);
    if (count > cap) return;
    const int up = walk(a.y, -3, a.y - t, [](int value, int at) { return value <= at; });
    const int down = walk(a.y, 3, a.y + t, [](int value, int at) { return value >= at; });
    if (down - a.y < a.y - up) {
      if (a.y + t >= down) a.y = b.y = down;
    } else if (a.y - t <= up) {
      a.y = b.y = up;
    }
  } else {
    throw sys::Exception("TNCProject::AlingALine 直线类型错误");
  }
}

template <TNCSegmentIndex::TTaken kind>
unsigned TNCSegmentIndex::Taken(const TBlock& block, int lineLo, int lineHi, int bandLow, int a, int b) {
  // Taken: on a line in range, not met in an earlier band, and
  // overlapping. An ascending segment (from < to) overlaps an ascending
  // search when each starts below the other's end, unless both have the
  // same ends; a search that does not ascend, when it lies across a or b;
  // and the rest (to <= from) meet only ascending searches, where an end
  // of theirs lies strictly inside. So each kind of chain tests only what
  // its segments can meet.
  unsigned bits = 0;
#if defined(__SSE2__)
  const __m128i lineBelow = _mm_set1_epi32(lineLo), lineAbove = _mm_set1_epi32(lineHi);
  const __m128i low = _mm_set1_epi32(bandLow), va = _mm_set1_epi32(a), vb = _mm_set1_epi32(b);
  // A chain's newest block is mostly not full, and often holds no more
  // than its first half.
  for (std::size_t half = 0; half < kBlock; half += 4) {
    if (half >= block.count) break;
    const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.from + half));
    const __m128i to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.to + half));
    const __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.line + half));
    const __m128i lowEnd = kind == kOnRest ? to : from;
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(lineBelow, line), _mm_cmpgt_epi32(line, lineAbove)),
                                     _mm_cmpgt_epi32(low, lowEnd));
    __m128i overlap;
    if constexpr (kind == kAscendingOnAscending) {
      const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(from, va), _mm_cmpeq_epi32(to, vb));
      overlap = _mm_andnot_si128(same, _mm_and_si128(_mm_cmpgt_epi32(vb, from), _mm_cmpgt_epi32(to, va)));
    } else if constexpr (kind == kAcrossOnAscending) {
      overlap = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(va, from), _mm_cmpgt_epi32(to, va)),
                             _mm_and_si128(_mm_cmpgt_epi32(vb, from), _mm_cmpgt_epi32(to, vb)));
    } else {
      overlap = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(from, va), _mm_cmpgt_epi32(vb, from)),
                             _mm_and_si128(_mm_cmpgt_epi32(to, va), _mm_cmpgt_epi32(vb, to)));
    }
    bits |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(out, overlap)))) << half;
  }
#else
  // Every segment tested the four ways, whatever its kind.
  for (std::size_t i = 0; i < kBlock; ++i) {
    const int from = block.from[i], to = block.to[i], line = block.line[i];
    const bool in = (line >= lineLo) & (line <= lineHi) & (std::min(from, to) >= bandLow);
    const bool overlap = ((a < from) & (from < b)) | ((a < to) & (to < b)) | ((from < a) & (a < to)) |
                         ((from < b) & (b < to));
    bits |= static_cast<unsigned>(in & overlap) << i;
  }
#endif
  return bits & ((1u << block.count) - 1);
}

std::size_t TNCSegmentIndex::Collect(int lineLo, int lineHi, int a, int b, THit* hits, std::size_t cap,
                                     THit* earliest) const {
  std::size_t n = 0;
  THit least{~std::uint64_t{0}, 0};
  const bool ascends = a < b;  // only then are the chains of the rest read
  const auto chain = [&](const THeads* heads, bool inBucket, int bandLow) __attribute__((always_inline)) {
    return Visit(heads, inBucket, !ascends, [&](const TBlock& block, bool ascending) __attribute__((always_inline)) {
      const int low = inBucket ? block.low : bandLow;
      const unsigned taken = !ascending ? Taken<kOnRest>(block, lineLo, lineHi, low, a, b)
                             : ascends  ? Taken<kAscendingOnAscending>(block, lineLo, lineHi, low, a, b)
                                        : Taken<kAcrossOnAscending>(block, lineLo, lineHi, low, a, b);
      for (unsigned bits = taken; bits != 0; bits &= bits - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(bits));
        const THit hit{block.place[i], block.line[i]};
        hits[n++] = hit;
        // A new least is rare past the first few hits (they come in no
        // order), so a branch that mostly goes one way keeps it.
        if (hit.place < least.place) least = hit;
      }
      return n <= cap;
    });
  };
  Chains(lineLo, lineHi, std::min(a, b), std::max(a, b), chain);
  if (earliest) *earliest = least;
  return n;
}

void TNCSegmentIndex::AddEnds(const TSegment& s) {
  if (s.from < s.to) {
    ++Ends.Emplace(Key(s.line, s.from)).from;
    ++Ends.Emplace(Key(s.line, s.to)).to;
  }
}

void TNCXSteps::Build(const std::vector<int>& xs) {
  Values.clear();
  Below.clear();
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (i == 0 || xs[i] != xs[i - 1]) {
      Values.push_back(xs[i]);
      Below.push_back(static_cast<int>(i));
    }
  Below.push_back(static_cast<int>(xs.size()));
  Distinct = Values.size();
  Steps.clear();
  Shift = 0;
  if (Distinct != 0) {
    const std::int64_t front = Values.front(), range = std::int64_t{Values.back()} - front;
    while ((range >> Shift) > static_cast<std::int64_t>(Distinct)) ++Shift;
    // Two values share a step while they agree above it, so the widest
    // steps that part every value from the kScan-th after it are as wide as
    // the lowest of those pairs' highest differing bits, but kFinerBits
    // narrower at most.
    std::uint64_t nearest = ~std::uint64_t{0};
    for (std::size_t i = 0; i + kScan < Distinct; ++i)
      nearest = std::min(nearest, static_cast<std::uint64_t>((Values[i] - front) ^ (Values[i + kScan] - front)));
    const int parting = static_cast<int>(std::bit_width(nearest)) - 1;
    Shift = std::max({0, Shift - kFinerBits, std::min(Shift, parting)});
    const std::size_t count = static_cast<std::size_t>(range >> Shift) + 2;
    Steps.resize(count);
    // A step's first value at or right of its left end is the first whose
    // own step is not left of it.
    std::size_t k = 0;
    for (std::size_t v = 0; v < Distinct; ++v) {
      const auto own = static_cast<std::size_t>((Values[v] - front) >> Shift);
      if (own >= k) {
        std::fill(Steps.begin() + static_cast<std::ptrdiff_t>(k), Steps.begin() + static_cast<std::ptrdiff_t>(own) + 1,
                  static_cast<int>(v));
        k = own + 1;
      }
    }
    std::fill(Steps.begin() + static_cast<std::ptrdiff_t>(k), Steps.end(), static_cast<int>(Distinct));
  }
  // Above every value a question below the largest asks about.
  Values.insert(Values.end(), kScan, std::numeric_limits<int>::max());
}

bool NCPointOnLine(tagPOINT p1, tagPOINT p2, tagPOINT p) {
  if (p1.x == p2.x && p1.y == p2.y) return false;
  auto near = [](double a1, double b1, double a2, double b2, double pa, double pb) {
    if ((pa < a1 - 5 && pa < a2 - 5) || (pa > a1 + 5 && pa > a2 + 5)) return false;
    const double b = (pa - a2) * (b2 - b1) / (a2 - a1) + b2;
    return std::abs(b - pb) <= 5;
  };
  if (std::abs(p2.y - p1.y) < std::abs(p2.x - p1.x)) return near(p1.x, p1.y, p2.x, p2.y, p.x, p.y);
  return near(p1.y, p1.x, p2.y, p2.x, p.y, p.x);
}

void NCAlignTaskLinkPosition(TVXProject& project, const TNCMetrics& metrics, TNCRouterBuffers* buffers) {
  NCAlignTaskLinkPosition(project, metrics, TNCPlacedOutline{}, buffers);
}

void NCAlignTaskLinkPosition(TVXProject& project, const TNCMetrics& metrics, const TNCPlacedOutline& placed,
                             TNCRouterBuffers* buffers) {
  TNCRouter router(project, metrics, placed, buffers);
  router.AlignTaskLinkPosition();
}

}  // namespace KWPrjStruct
