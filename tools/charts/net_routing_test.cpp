// Link routes of the network chart: the route of each case, nudging off
// earlier routes, bridge points, and routes of shared cells and hidden ends.
#include "tools/charts/net_routing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/charts/testing/net_chart_plain.h"
#include "tools/model/testing/project_generator.h"

namespace KWPrjStruct {
namespace {

// Cells of 140 x 80: F = (140 pc + 120, 80 pr + 40), E = (140 sc + 12, 80 sr + 40),
// gap lines x = 140 c, y = 80 r.
constexpr TNCMetrics kGrid{100, 40, 40, 40};

struct TNode {
  int col, row;
};

class Plan {
 public:
  TVXPrjObject* Node(int col, int row) {
    TVXPrjObject* n = project.InsertChild(project.ChildCount(), ttTask);
    n->SetTaskID("N" + std::to_string(project.ChildCount()));
    n->ChartLeft = col;
    n->ChartTop = row;
    return n;
  }
  TVXTaskLink* Link(TVXPrjObject* from, TVXPrjObject* to) { return to->AddFrontTaskImpl(from->TaskID); }
  TVXProject project;
};

std::vector<std::pair<int, int>> PointsOf(const TVXTaskLink* l) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < l->PointCount; ++i) v.push_back({l->Points[i].x, l->Points[i].y});
  return v;
}

// A link's route and bridges, to compare two routings.
struct TRoute {
  std::vector<std::pair<int, int>> points, bridges;
  int bridgeSegment;
  bool operator==(const TRoute&) const = default;
};
TRoute RouteOf(const TVXTaskLink* l) {
  TRoute r{PointsOf(l), {}, l->BridgeSegment};
  for (int i = 0; i < l->BridgeCount; ++i) r.bridges.push_back({l->Bridges[i].x, l->Bridges[i].y});
  return r;
}

struct TRouteCase {
  const char* name;
  TNode from, to;
  std::vector<TNode> blockers;
  std::vector<std::pair<int, int>> points;
  int bridgeSegment;
};

class NetworkRouting : public ::testing::TestWithParam<TRouteCase> {};

TEST_P(NetworkRouting, RouteOfEachCase) {
  const TRouteCase& c = GetParam();
  Plan plan;
  TVXPrjObject* from = plan.Node(c.from.col, c.from.row);
  TVXPrjObject* to = plan.Node(c.to.col, c.to.row);
  for (const TNode& b : c.blockers) plan.Node(b.col, b.row);
  TVXTaskLink* link = plan.Link(from, to);
  TNCRouter router(plan.project, kGrid);
  router.AlignALink(link);
  EXPECT_EQ(PointsOf(link), c.points);
  EXPECT_EQ(link->BridgeSegment, c.bridgeSegment);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetworkRouting,
    ::testing::Values(
        TRouteCase{"NextColumnSameRow", {0, 0}, {1, 0}, {}, {{120, 40}, {152, 40}}, -1},
        TRouteCase{"NextColumnOtherRow", {0, 0}, {1, 2}, {}, {{120, 40}, {140, 40}, {140, 200}, {152, 200}}, 1},
        TRouteCase{"SameRowFreeBetween", {0, 0}, {3, 0}, {}, {{120, 40}, {432, 40}}, -1},
        TRouteCase{"SameRowNodeBetween", {0, 0}, {3, 0}, {{1, 0}},
                   {{120, 40}, {140, 40}, {140, 0}, {420, 0}, {420, 40}, {432, 40}}, -1},
        TRouteCase{"SameRowBackward", {2, 0}, {0, 0}, {},
                   {{400, 40}, {420, 40}, {420, 0}, {0, 0}, {0, 40}, {12, 40}}, -1},
        TRouteCase{"BackwardDown", {2, 0}, {0, 1}, {},
                   {{400, 40}, {420, 40}, {420, 80}, {0, 80}, {0, 120}, {12, 120}}, 3},
        TRouteCase{"BackwardUp", {2, 1}, {0, 0}, {},
                   {{400, 120}, {420, 120}, {420, 80}, {0, 80}, {0, 40}, {12, 40}}, 3},
        TRouteCase{"PredecessorRowFree", {0, 0}, {3, 1}, {}, {{120, 40}, {420, 40}, {420, 120}, {432, 120}}, 1},
        TRouteCase{"SuccessorRowFree", {0, 0}, {3, 1}, {{1, 0}},
                   {{120, 40}, {140, 40}, {140, 120}, {432, 120}}, 1},
        TRouteCase{"BothRowsBlockedApart", {0, 0}, {3, 1}, {{2, 0}, {2, 1}},
                   {{120, 40}, {140, 40}, {140, 80}, {420, 80}, {420, 120}, {432, 120}}, 3},
        // Free up to column 1 above, from column 2 below: the gap line left of column 2.
        TRouteCase{"BothRowsBlockedMeeting", {0, 0}, {3, 1}, {{2, 0}, {1, 1}},
                   {{120, 40}, {280, 40}, {280, 120}, {432, 120}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Two links down the same gap: the later one's vertical steps 3 pixels left,
// unless the column distance leaves less than 4 pixels to move in.
TEST(NetworkNudgeAndBridges, VerticalSegmentStepsOffAnEarlierOne) {
  for (int colDistance : {40, 15}) {
    Plan plan;
    TVXPrjObject* p1 = plan.Node(0, 0);
    TVXPrjObject* s1 = plan.Node(1, 2);
    TVXPrjObject* p2 = plan.Node(0, 1);
    TVXPrjObject* s2 = plan.Node(1, 3);
    TVXTaskLink* first = plan.Link(p1, s1);
    TVXTaskLink* second = plan.Link(p2, s2);
    TNCMetrics m = kGrid;
    m.ColDistance = colDistance;
    NCAlignTaskLinkPosition(plan.project, m);
    const int gap = NCPointLeft(m, 1);
    EXPECT_EQ(first->Points[1].x, gap);
    EXPECT_EQ(second->Points[1].x, colDistance / 4 >= 4 ? gap - 3 : gap) << colDistance;
    EXPECT_EQ(second->Points[2].x, second->Points[1].x);
  }
}

TEST(NetworkNudgeAndBridges, CloseBridgePointsMerge) {
  // A vertical bridge segment at x 140 from y 0 to 300, crossed by the
  // horizontal segments of other links at the given heights.
  for (const auto& [ys, kept] : std::vector<std::pair<std::vector<int>, std::vector<int>>>{
           {{100, 102}, {100}}, {{100, 103}, {100, 103}}, {{150, 100, 101, 104}, {100, 104, 150}}}) {
    Plan plan;
    TVXPrjObject* a = plan.Node(0, 0);
    TVXPrjObject* b = plan.Node(1, 0);
    TVXTaskLink* carrier = plan.Link(a, b);
    carrier->PointCount = 4;
    carrier->BridgeSegment = 1;
    carrier->Points[0] = {0, 0}, carrier->Points[1] = {140, 0};
    carrier->Points[2] = {140, 300}, carrier->Points[3] = {150, 300};
    for (int y : ys) {
      TVXTaskLink* other = plan.Link(plan.Node(0, 0), plan.Node(1, 0));
      other->PointCount = 2;
      other->Points[0] = {100, y}, other->Points[1] = {200, y};
    }
    TNCRouter router(plan.project, kGrid);
    router.BuildTaskLinkBridge(carrier);
    std::vector<int> got;
    for (int i = 0; i < carrier->BridgeCount; ++i) {
      EXPECT_EQ(carrier->Bridges[i].x, 140);
      got.push_back(carrier->Bridges[i].y);
    }
    EXPECT_EQ(got, kept);
  }
}

// A horizontal segment crosses a bridge segment only strictly between its
// ends: one ending or starting on the bridge's line, or beside it, does not,
// and one that crossed the first bridge line is gone by the second, however
// long, or ends on it.
TEST(NetworkNudgeAndBridges, OnlySegmentsStrictlyAcrossTheLineCross) {
  Plan plan;
  auto carrierAt = [&plan](int x) {
    TVXTaskLink* carrier = plan.Link(plan.Node(0, 0), plan.Node(1, 0));
    carrier->PointCount = 4, carrier->BridgeSegment = 1;
    carrier->Points[0] = {0, 0}, carrier->Points[1] = {x, 0}, carrier->Points[2] = {x, 300};
    carrier->Points[3] = {x + 10, 300};
    return carrier;
  };
  TVXTaskLink* first = carrierAt(140);
  TVXTaskLink* second = carrierAt(300);
  TVXTaskLink* far = carrierAt(1000000000);
  const int segments[][3] = {  // from x, to x, y
      {140, 200, 50}, {100, 140, 100}, {139, 141, 150}, {141, 200, 200}, {200, 139, 250}, {60, 138, 270},
      {250, 350, 120}, {-100000000, 100000000, 60}, {-100000000, 200, 280}, {-100000000, 200000000, 70},
      {999999000, 1000000010, 90}, {100, 300, 130}};
  for (const auto& [from, to, y] : segments) {
    TVXTaskLink* other = plan.Link(plan.Node(0, 0), plan.Node(1, 0));
    other->PointCount = 2;
    other->Points[0] = {from, y}, other->Points[1] = {to, y};
  }
  TNCRouter router(plan.project, kGrid);
  router.BuildTaskLinkBridges({first, second, far});
  auto bridges = [](const TVXTaskLink* l) {
    std::vector<int> ys;
    for (int i = 0; i < l->BridgeCount; ++i) ys.push_back(l->Bridges[i].y);
    return ys;
  };
  EXPECT_EQ(bridges(first), (std::vector<int>{60, 70, 130, 150, 250, 280}));
  EXPECT_EQ(bridges(second), (std::vector<int>{60, 70, 120}));
  EXPECT_EQ(bridges(far), (std::vector<int>{90}));
}

TEST(NetworkNudgeAndBridges, SixPointRouteCrossesABridgeUpToThreeTimes) {
  Plan plan;
  TVXPrjObject* a = plan.Node(0, 0);
  TVXTaskLink* carrier = plan.Link(a, plan.Node(1, 0));
  carrier->PointCount = 4, carrier->BridgeSegment = 1;
  carrier->Points[0] = {0, 0}, carrier->Points[1] = {140, 0}, carrier->Points[2] = {140, 300};
  carrier->Points[3] = {150, 300};
  TVXTaskLink* zigzag = plan.Link(plan.Node(0, 0), plan.Node(1, 0));
  zigzag->PointCount = 6;
  const tagPOINT z[6] = {{100, 50}, {200, 50}, {200, 100}, {100, 100}, {100, 150}, {200, 150}};
  std::copy(std::begin(z), std::end(z), zigzag->Points);
  TNCRouter router(plan.project, kGrid);
  router.BuildTaskLinkBridge(carrier);
  ASSERT_EQ(carrier->BridgeCount, 2);  // no more points than the project has links
  EXPECT_EQ(carrier->Bridges[0].y, 50);
  EXPECT_EQ(carrier->Bridges[1].y, 100);
}

// Routes made by hand, every link carrying a bridge segment or not, with
// their lines spread wide, bunched on gap lines and rows a few pixels
// apart, crowded into a few pixels next to one far away (in x and in y),
// and zigzags crossing one line more often than the project has links:
// the same bridges as the plain rules.
TEST(NetworkRoutingDifferential, BridgesOfHandMadeRoutesAsThePlainRules) {
  using TPick = std::function<int(std::mt19937&)>;
  auto uniform = [](int lo, int hi) {
    return [=](std::mt19937& rng) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  };
  // A gap line or row of a grid, a few pixels off it.
  auto grid = [](int cell, int cells, int off) {
    return [=](std::mt19937& rng) {
      return cell * std::uniform_int_distribution<int>(0, cells)(rng) -
             std::uniform_int_distribution<int>(0, off)(rng);
    };
  };
  // Mostly within a few pixels, one in 50 at far.
  auto crowded = [](int width, int far) {
    return [=](std::mt19937& rng) {
      return rng() % 50 == 0 ? far : std::uniform_int_distribution<int>(0, width)(rng);
    };
  };
  struct TCase {
    const char* name;
    int links;
    TPick x, y;
  };
  const TCase cases[] = {
      {"spread", 400, uniform(0, 5000), uniform(0, 300000)},
      {"gap lines and rows", 600, grid(360, 12, 15), grid(90, 30, 7)},
      {"gap lines and many rows", 600, grid(360, 12, 15), grid(90, 3000, 7)},
      {"crowded ys, one far", 300, uniform(0, 2000), crowded(60, 100000000)},
      {"crowded xs, one far", 300, crowded(200, 1000000000), uniform(0, 2000)},
      {"crowded both, far below", 300, crowded(40, -1000000000), crowded(40, -1000000000)},
      {"zigzags, more crossings than links", 8, nullptr, nullptr},
  };
  for (const TCase& c : cases)
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      std::mt19937 rng(seed);
      Plan plan;
      TVXPrjObject* from = plan.Node(0, 0);
      TVXPrjObject* to = plan.Node(1, 0);
      std::vector<TVXTaskLink*> links;
      for (int i = 0; i < c.links; ++i) {
        TVXTaskLink* l = plan.Link(from, to);
        if (!c.x) {
          // Right, down the bridge line, left, down, and right across
          // every other zigzag's bridge line.
          const auto pick = uniform(0, 20);
          const int l0 = pick(rng), r0 = 80 + pick(rng), l1 = pick(rng);
          const int ya = uniform(0, 100)(rng), yb = uniform(900, 1000)(rng), yc = uniform(100, 900)(rng);
          const tagPOINT z[6] = {{l0, ya}, {r0, ya}, {r0, yb}, {l1, yb}, {l1, yc}, {200, yc}};
          std::copy(std::begin(z), std::end(z), l->Points);
          l->PointCount = 6, l->BridgeSegment = 1;
          links.push_back(l);
          continue;
        }
        // Alternately horizontal and vertical segments, 2, 4 or 6 points.
        l->PointCount = 2 + 2 * static_cast<int>(rng() % 3);
        tagPOINT p{c.x(rng), c.y(rng)};
        for (int k = 0; k < l->PointCount; ++k) {
          l->Points[k] = p;
          if (k % 2 == 0)
            p.x = c.x(rng);
          else
            p.y = c.y(rng);
        }
        l->BridgeSegment = l->PointCount == 2 ? -1 : l->PointCount == 4 || rng() % 2 ? 1 : 3;
        if (rng() % 8 == 0) l->BridgeSegment = -1;
        links.push_back(l);
      }
      TNCRouter router(plan.project, kGrid);
      router.BuildTaskLinkBridges(links);
      std::vector<TRoute> indexed;
      std::size_t points = 0;
      for (const TVXTaskLink* l : links) {
        indexed.push_back(RouteOf(l));
        points += indexed.back().bridges.size();
      }
      EXPECT_GT(points, 0u) << c.name << ", seed " << seed;
      testing::PlainBuildTaskLinkBridges(plan.project);
      for (std::size_t i = 0; i < links.size(); ++i)
        ASSERT_TRUE(indexed[i] == RouteOf(links[i])) << c.name << ", seed " << seed << ", link " << i;
    }
}

TEST(NetworkRoutingSound, SharedCellsRouteEveryNodesLinks) {
  Plan plan;
  TVXPrjObject* a = plan.Node(0, 0);
  TVXPrjObject* dropped = plan.Node(0, 0);  // dragged onto A's cell
  TVXPrjObject* b = plan.Node(1, 1);
  TVXTaskLink* ab = plan.Link(a, b);
  TVXTaskLink* db = plan.Link(dropped, b);
  // A stale route of an earlier pass must not feed the bridges.
  db->BridgeSegment = 3;
  db->PointCount = 0;
  NCAlignTaskLinkPosition(plan.project, kGrid);
  EXPECT_EQ(ab->PointCount, 4);
  EXPECT_EQ(db->PointCount, 4);
  EXPECT_EQ(db->BridgeSegment, 1);
}

TEST(NetworkRoutingSound, LinksIntoAHiddenNodeStayUnroutedAndSteerNothing) {
  TVXProject project;
  auto add = [](TVXPrjObject* parent, TTaskType kind, const std::string& id) {
    TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), kind);
    n->SetTaskID(id);
    return n;
  };
  TVXPrjObject* a = add(&project, ttTask, "A");
  TVXPrjObject* s = add(&project, ttAbstractTask, "S");
  add(s, ttTask, "H");
  TVXPrjObject* b = add(&project, ttTask, "B");
  TVXTaskLink* toHidden = project.ObjByID("H")->AddFrontTaskImpl("A");
  TVXTaskLink* fromHidden = b->AddFrontTaskImpl("H");
  TVXTaskLink* ab = b->AddFrontTaskImpl("A");
  NCAlignTaskPosition(project);
  NCAlignTaskLinkPosition(project, kGrid);
  EXPECT_EQ(toHidden->PointCount, 0);
  EXPECT_EQ(fromHidden->PointCount, 0);
  EXPECT_GE(ab->PointCount, 2);
  EXPECT_EQ(a->ChartTop, 0);
}

// Random laid-out plans, dense enough for crowded gaps: the router gives
// every link the same route and bridges as the plain rules.
TEST(NetworkRoutingDifferential, SameRoutesAsThePlainRules) {
  TNCRouterBuffers buffers;  // one set through every plan, as a chart keeps it
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    testing::TGeneratorOptions o;
    o.Nodes = 80 + static_cast<int>(seed % 4) * 40;
    o.Shape = seed % 3 == 0 ? testing::TPlanShape::Flat : testing::TPlanShape::Balanced;
    o.FanOut = 3 + static_cast<int>(seed % 5);
    o.LinksPerTask = 1 + static_cast<int>(seed % 4);
    o.Seed = seed;
    auto project = testing::GenerateProject(o);
    std::mt19937_64 rng(seed * 7);
    TExpandFoldIterator& outline = project->ExpandFoldIterator;
    for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
    for (int row = outline.Count() - 1; row >= 0; --row)
      if (outline.CanExpandFold(row) && rng() % 5 == 0) outline.Fold(row);
    NCAlignTaskPosition(*project);
    // Routed once before the drags, so the second pass meets bridges of
    // the old routes (some links then cross more, fewer or none).
    NCAlignTaskLinkPosition(*project, kGrid, &buffers);
    // Some drags, shared cells included.
    for (int k = 0; k < 5 && outline.Count() > 0; ++k) {
      TVXPrjObject* n = outline[static_cast<int>(rng() % outline.Count())];
      n->ChartLeft = static_cast<int>(rng() % 4);
      n->ChartTop = static_cast<int>(rng() % 6);
    }
    TNCMetrics m = kGrid;
    m.ColDistance = 20 + static_cast<int>(seed % 3) * 30;
    m.RowDistance = 16 + static_cast<int>(seed % 4) * 10;

    NCAlignTaskLinkPosition(*project, m, &buffers);
    TTaskLinkIterator& links = project->TaskLinkIterator;
    std::vector<TRoute> indexed;
    for (int i = 0; i < links.Count(); ++i) indexed.push_back(RouteOf(links[i]));
    testing::PlainAlignTaskLinkPosition(*project, m);
    for (int i = 0; i < links.Count(); ++i) ASSERT_TRUE(indexed[i] == RouteOf(links[i])) << "seed " << seed << " link " << i;
  }
}

// Nodes dragged far below the chart (rows spread much wider than the nodes
// are many, so a row's cells are searched for) and left of or above it
// (cells of negative column or row), in rows with nodes between the ends
// of a link: the same routes and bridges as the plain rules.
TEST(NetworkRoutingDifferential, RowsFarApartAndCellsOutsideTheChart) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    testing::TGeneratorOptions o;
    o.Nodes = 50 + static_cast<int>(seed % 3) * 20;
    o.Shape = testing::TPlanShape::Flat;
    o.LinksPerTask = 2;
    o.Seed = seed;
    auto project = testing::GenerateProject(o);
    TExpandFoldIterator& outline = project->ExpandFoldIterator;
    for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
    NCAlignTaskPosition(*project);
    std::mt19937_64 rng(seed * 13);
    const bool farApart = seed % 2 == 0;
    for (int k = 0; k < 12 && outline.Count() > 0; ++k) {
      TVXPrjObject* n = outline[static_cast<int>(rng() % outline.Count())];
      n->ChartLeft = static_cast<int>(rng() % 7) - 2;
      n->ChartTop = farApart && k % 3 == 0 ? 2000 + static_cast<int>(rng() % 3) : static_cast<int>(rng() % 6) - 1;
    }
    NCAlignTaskLinkPosition(*project, kGrid);
    TTaskLinkIterator& links = project->TaskLinkIterator;
    std::vector<TRoute> indexed;
    for (int i = 0; i < links.Count(); ++i) indexed.push_back(RouteOf(links[i]));
    testing::PlainAlignTaskLinkPosition(*project, kGrid);
    for (int i = 0; i < links.Count(); ++i) ASSERT_TRUE(indexed[i] == RouteOf(links[i])) << "seed " << seed << " link " << i;
  }
}

// Plans of a few thousand links, where gaps hold more than the neighbour
// cap, long vertical segments cross many others and columns share many
// segments on one gap line: the same routes and bridges as the plain rules.
TEST(NetworkRoutingDifferential, SameRoutesAsThePlainRulesOnCrowdedPlans) {
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<TVXProject>()> make;
    TNCMetrics metrics;
    std::function<void(TVXProject&)> drag = {};  // nodes moved by hand after placement
  };
  auto layered = [](int n) {
    return [n] {
      auto p = std::make_unique<TVXProject>();
      testing::BuildProject(*p, testing::GenerateLayeredDag(n));
      return p;
    };
  };
  auto generated = [](testing::TPlanShape shape, int n, int links) {
    return [=] {
      testing::TGeneratorOptions o;
      o.Nodes = n;
      o.Shape = shape;
      o.LinksPerTask = links;
      o.Seed = static_cast<std::uint64_t>(n);
      return testing::GenerateProject(o);
    };
  };
  auto hubs = [](int n) {
    return [n] {
      auto p = std::make_unique<TVXProject>();
      testing::BuildProject(*p, testing::GenerateHubs(n));
      return p;
    };
  };
  // A hub's 1,000 predecessors link into it from above and from below.
  auto hubsMidway = [](TVXProject& p) {
    TExpandFoldIterator& outline = p.ExpandFoldIterator;
    for (int i = 0; i < outline.Count(); ++i)
      if (outline[i]->GetFrontTaskCount() > 1) outline[i]->ChartTop = 400 + i % 200;
  };
  // A chain's middle node a row below the rest: one row's cells listed
  // against their order by column.
  auto oneNodeBelow = [](TVXProject& p) {
    TExpandFoldIterator& outline = p.ExpandFoldIterator;
    outline[outline.Count() / 2]->ChartTop += 1;
  };
  const TCase cases[] = {
      {"hubs", hubs(2600), TNCMetrics{}},
      {"hubs, tight gaps", hubs(2100), TNCMetrics{100, 40, 16, 16}},
      {"hubs, linked into from both sides", hubs(2600), TNCMetrics{}, hubsMidway},
      {"layered", layered(1500), TNCMetrics{}},
      {"layered, tight gaps", layered(1200), TNCMetrics{100, 40, 16, 16}},
      {"flat", generated(testing::TPlanShape::Flat, 1500, 2), TNCMetrics{}},
      {"flat, wide gaps", generated(testing::TPlanShape::Flat, 1000, 3), TNCMetrics{200, 40, 300, 120}},
      {"balanced", generated(testing::TPlanShape::Balanced, 1500, 2), TNCMetrics{}},
      {"reversed chain", generated(testing::TPlanShape::ReversedChain, 800, 1), TNCMetrics{}},
      {"reversed chain, a node a row below", generated(testing::TPlanShape::ReversedChain, 800, 1), TNCMetrics{},
       oneNodeBelow},
  };
  for (const TCase& c : cases) {
    auto project = c.make();
    TExpandFoldIterator& outline = project->ExpandFoldIterator;
    for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
    NCAlignTaskPosition(*project);
    if (c.drag) c.drag(*project);
    NCAlignTaskLinkPosition(*project, c.metrics);
    TTaskLinkIterator& links = project->TaskLinkIterator;
    std::vector<TRoute> indexed;
    for (int i = 0; i < links.Count(); ++i) indexed.push_back(RouteOf(links[i]));
    testing::PlainAlignTaskLinkPosition(*project, c.metrics);
    for (int i = 0; i < links.Count(); ++i) ASSERT_TRUE(indexed[i] == RouteOf(links[i])) << c.name << ", link " << i;
  }
}

// Routing right after placement from what placement left of the outline,
// one set of buffers each through every plan as a chart keeps them: the
// same routes and bridges as the plain rules. Placed cells of an outline
// folded since (fewer than its nodes) are passed over for the nodes'.
TEST(NetworkRoutingDifferential, FromThePlacedOutlineAsThePlainRules) {
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<TVXProject>()> make;
    bool foldAfterPlacing = false;
  };
  auto generated = [](testing::TPlanShape shape, int n, int links, std::uint64_t seed) {
    return [=] {
      testing::TGeneratorOptions o;
      o.Nodes = n;
      o.Shape = shape;
      o.LinksPerTask = links;
      o.FanOut = 4;
      o.Seed = seed;
      return testing::GenerateProject(o);
    };
  };
  auto built = [](testing::TGeneratedPlan (*generate)(int), int n) {
    return [=] {
      auto p = std::make_unique<TVXProject>();
      testing::BuildProject(*p, generate(n));
      return p;
    };
  };
  const TCase cases[] = {
      {"flat", generated(testing::TPlanShape::Flat, 600, 2, 3)},
      {"balanced", generated(testing::TPlanShape::Balanced, 600, 3, 4)},
      {"balanced, folded after placing", generated(testing::TPlanShape::Balanced, 600, 3, 5), true},
      {"reversed chain", generated(testing::TPlanShape::ReversedChain, 500, 1, 6)},
      {"layered", built(testing::GenerateLayeredDag, 900)},
      {"hubs", built(testing::GenerateHubs, 2600)},
  };
  TNCPlaceBuffers placing;
  TNCRouterBuffers routing;
  for (const TCase& c : cases) {
    auto project = c.make();
    TExpandFoldIterator& outline = project->ExpandFoldIterator;
    for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
    // Some summaries folded before placing, so hidden nodes hold links.
    for (int row = outline.Count() - 1; row >= 0; --row)
      if (outline.CanExpandFold(row) && row % 3 == 0) outline.Fold(row);
    NCAlignTaskPosition(*project, &placing);
    if (c.foldAfterPlacing)
      for (int row = 0; row < outline.Count(); ++row)
        if (outline.CanExpandFold(row) && outline[row]->Expanded) {
          outline.Fold(row);
          break;
        }
    NCAlignTaskLinkPosition(*project, kGrid, NCPlacedOutline(placing), &routing);
    TTaskLinkIterator& links = project->TaskLinkIterator;
    std::vector<TRoute> placed;
    for (int i = 0; i < links.Count(); ++i) placed.push_back(RouteOf(links[i]));
    testing::PlainAlignTaskLinkPosition(*project, kGrid);
    for (int i = 0; i < links.Count(); ++i) ASSERT_TRUE(placed[i] == RouteOf(links[i])) << c.name << ", link " << i;
  }
}

// The router files each node's links from the project's link list; a link
// the list does not hold (made without telling the project) must still be
// routed from its predecessor, in its place among that node's links: the
// same routes and bridges as the plain rules, with and without such links.
// (With more of them the two part ways already: the plain rules nudge off
// listed links only.)
TEST(NetworkRoutingDifferential, LinksOutsideTheListRouteAsThePlainRules) {
  for (const int unlisted : {0, 1, 2}) {
    testing::TGeneratorOptions o;
    o.Nodes = 400;
    o.Shape = testing::TPlanShape::Flat;
    o.LinksPerTask = 2;
    o.Seed = 11;
    auto project = testing::GenerateProject(o);
    TObjectIterator& all = project->ObjectIterator;
    std::vector<TVXTask*> tasks;
    for (int i = 0; i < all.Count(); ++i)
      if (all[i]->GetType() == ttTask) tasks.push_back(static_cast<TVXTask*>(all[i]));
    std::mt19937 rng(3);
    for (int k = 0; k < unlisted; ++k) {
      TVXTask* to = tasks[rng() % tasks.size()];
      TVXTask* from = tasks[rng() % tasks.size()];
      to->FrontLinks.Add(new TVXTaskLink(to, from));  // owned by its successor
      // A listed link made after it comes later in its predecessor's links.
      if (k % 2 == 0) tasks[rng() % tasks.size()]->AddFrontTaskImpl(from->TaskID);
    }
    TExpandFoldIterator& outline = project->ExpandFoldIterator;
    for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
    NCAlignTaskPosition(*project);
    NCAlignTaskLinkPosition(*project, kGrid);
    std::vector<TVXTaskLink*> links;
    for (TVXTask* t : tasks)
      for (int i = 0; i < t->GetFrontTaskCount(); ++i) links.push_back(t->GetFrontTask(i));
    std::vector<TRoute> indexed;
    for (TVXTaskLink* l : links) {
      indexed.push_back(RouteOf(l));
      l->PointCount = 0;  // the plain rules reset only the listed ones
    }
    testing::PlainAlignTaskLinkPosition(*project, kGrid);
    for (std::size_t i = 0; i < links.size(); ++i)
      ASSERT_TRUE(indexed[i] == RouteOf(links[i])) << unlisted << " unlisted, link " << i;
  }
}

// A second pass over routes and bridges of the first, after drags out of
// the chart (left of it, above it), and with summaries folded or with a
// link the list does not hold: a link the second pass leaves unrouted keeps
// nothing of its first route or bridges, as under the plain rules.
TEST(NetworkRoutingDifferential, SecondPassLeavesNothingOfTheFirstOnUnroutedLinks) {
  for (const bool unlisted : {false, true}) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      testing::TGeneratorOptions o;
      o.Nodes = 120;
      o.Shape = seed % 2 ? testing::TPlanShape::Flat : testing::TPlanShape::Balanced;
      o.LinksPerTask = 3;
      o.Seed = seed;
      auto project = testing::GenerateProject(o);
      TObjectIterator& all = project->ObjectIterator;
      std::vector<TVXTask*> tasks;
      for (int i = 0; i < all.Count(); ++i)
        if (all[i]->GetType() == ttTask) tasks.push_back(static_cast<TVXTask*>(all[i]));
      std::mt19937 rng(static_cast<unsigned>(seed));
      TExpandFoldIterator& outline = project->ExpandFoldIterator;
      for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
      NCAlignTaskPosition(*project);
      TNCRouterBuffers buffers;
      NCAlignTaskLinkPosition(*project, kGrid, &buffers);
      for (int k = 0; k < 10; ++k) {
        TVXPrjObject* n = outline[static_cast<int>(rng() % outline.Count())];
        if (k % 2)
          n->ChartTop = -1;
        else
          n->ChartLeft = -1 - static_cast<int>(rng() % 2);
      }
      if (!unlisted) {
        for (int row = outline.Count() - 1; row >= 0; --row)
          if (outline.CanExpandFold(row) && rng() % 3 == 0) outline.Fold(row);
      } else {
        // Left of the chart, so neither routes it and the two agree (see
        // LinksOutsideTheListRouteAsThePlainRules); the router then reads
        // each node's own links.
        TVXTask* from = nullptr;
        for (std::size_t k = rng() % tasks.size(), left = tasks.size(); !from && left > 0; --left, k = (k + 1) % tasks.size())
          if (tasks[k]->VisibleIndex >= 0) from = tasks[k];
        ASSERT_NE(from, nullptr);
        from->ChartLeft = -1;
        TVXTask* to = tasks[rng() % tasks.size()];
        to->FrontLinks.Add(new TVXTaskLink(to, from));  // owned by its successor
      }
      NCAlignTaskLinkPosition(*project, kGrid, &buffers);
      std::vector<TVXTaskLink*> links;
      for (TVXTask* t : tasks)
        for (int i = 0; i < t->GetFrontTaskCount(); ++i) links.push_back(t->GetFrontTask(i));
      std::vector<TRoute> indexed;
      for (TVXTaskLink* l : links) indexed.push_back(RouteOf(l));
      testing::PlainAlignTaskLinkPosition(*project, kGrid);
      for (std::size_t i = 0; i < links.size(); ++i)
        ASSERT_TRUE(indexed[i] == RouteOf(links[i])) << unlisted << " unlisted, seed " << seed << ", link " << i;
    }
  }
}

// Segments short and long, on lines close together and far apart, some
// with reversed ends: a search meets each segment whose line and extent
// meet its own exactly once (only the ascending ones when asked), and stops
// when told to.
TEST(NetworkSegmentIndex, FindsEachMeetingSegmentOnce) {
  std::mt19937 rng(5);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  TNCSegmentIndex index;
  std::vector<TNCSegmentIndex::TSegment> all;
  // The last round files no long segment, after rounds that did.
  for (int round = 0; round < 3; ++round) {
    index.Clear();
    all.clear();
    for (int i = 0; i < 3000; ++i) {
      const int from = pick(-3000, 60000);
      const int length = i % 7 == 0 && round < 2 ? pick(2000, 40000) : pick(0, 1500);
      const int to = i % 2 ? from + length : from - length;
      all.push_back({static_cast<std::uint64_t>(i), i % 5, from, to, pick(-40, 400) * 3});
      index.Add(all.back());
    }
    for (int q = 0; q < 400; ++q) {
      const int lineLo = pick(-60, 1210), lineHi = lineLo + pick(0, 80);
      const int lo = pick(-4000, 61000), hi = lo + (q % 3 == 0 ? pick(0, 30000) : pick(0, 800));
      const bool ascendingOnly = q % 2;
      std::vector<std::uint64_t> expected, met;
      for (const auto& s : all)
        if (s.line >= lineLo && s.line <= lineHi && std::min(s.from, s.to) <= hi && std::max(s.from, s.to) >= lo &&
            (!ascendingOnly || s.from < s.to))
          expected.push_back(s.order);
      index.ForEach(lineLo, lineHi, lo, hi, ascendingOnly, [&met](const TNCSegmentIndex::TSegment& s) {
        met.push_back(s.order);
        return true;
      });
      std::sort(met.begin(), met.end());
      ASSERT_EQ(met, expected) << "search " << q;
      if (expected.size() < 2) continue;
      int calls = 0;
      index.ForEach(lineLo, lineHi, lo, hi, ascendingOnly,
                    [&calls](const TNCSegmentIndex::TSegment&) { return ++calls < 2; });
      EXPECT_EQ(calls, 2);
    }
  }
}

// The nudge search: segments on lines near and far, short, long and over
// band edges, stored either way round or of no length; searches that
// ascend, descend or have no length, wide and narrow. Each takes every
// segment on its lines whose extent strictly overlaps its own exactly once,
// and past the cap tells only that there are more.
TEST(NetworkSegmentIndex, CollectsEveryStrictlyOverlappingSegmentOnce) {
  std::mt19937 rng(9);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto overlaps = [](int a, int b, int from, int to) {
    return (a < from && from < b) || (a < to && to < b) || (from < a && a < to) || (from < b && b < to);
  };
  TNCSegmentIndex index;  // one through both rounds, as the router keeps it
  std::vector<TNCSegmentIndex::TSegment> all;
  // The last round files no long segment, after rounds that did.
  for (int round = 0; round < 3; ++round) {
    index.Clear();
    all.clear();
    for (int i = 0; i < 2500; ++i) {
      const int from = i % 11 == 0 ? pick(-2, 2) * 4096 + pick(-3, 3) : pick(-5000, 50000);
      const int length = i % 13 == 0 ? 0 : i % 7 == 0 && round < 2 ? pick(2000, 30000) : pick(1, 1200);
      const int to = i % 2 ? from + length : from - length;
      all.push_back({static_cast<std::uint64_t>(i + round * 7), i % 6, from, to, pick(-30, 150) * 3});
      index.Add(all.back());
    }
    std::array<TNCSegmentIndex::THit, 2500 + TNCSegmentIndex::kBlock> hits;
    for (int q = 0; q < 600; ++q) {
      const int lineLo = pick(-100, 460), lineHi = lineLo + pick(0, 40);
      const int a = q % 17 == 0 ? pick(-2, 2) * 4096 : pick(-6000, 51000);
      const int length = q % 3 == 0 ? pick(0, 30000) : pick(0, 900);
      const int b = q % 2 ? a + length : a - length;
      std::vector<std::pair<std::uint64_t, int>> expected, met;
      for (const auto& s : all)
        if (s.line >= lineLo && s.line <= lineHi && overlaps(a, b, s.from, s.to))
          expected.emplace_back(s.order << 3 | static_cast<unsigned>(s.segment), s.line);
      std::sort(expected.begin(), expected.end());
      TNCSegmentIndex::THit earliest{};
      const std::size_t n = index.Collect(lineLo, lineHi, a, b, hits.data(), all.size(), &earliest);
      for (std::size_t i = 0; i < n; ++i) met.emplace_back(hits[i].place, hits[i].line);
      std::sort(met.begin(), met.end());
      ASSERT_EQ(met, expected) << "round " << round << ", search " << q;
      // The least place comes with its line (a nudge's first stop).
      if (!expected.empty()) {
        EXPECT_EQ(std::make_pair(earliest.place, earliest.line), expected.front()) << "search " << q;
      }
      const std::size_t capped = index.Collect(lineLo, lineHi, a, b, hits.data(), 20);
      if (expected.size() > 20)
        EXPECT_GT(capped, 20u) << "search " << q;
      else
        EXPECT_EQ(capped, expected.size()) << "search " << q;
    }
  }
}

// An index copied (as a chart's buffers may be) and outliving its
// original files and finds its segments in its own table, also under the
// key the original filed its last segment under.
TEST(NetworkSegmentIndex, ACopyOutlivesItsOriginal) {
  auto original = std::make_unique<TNCSegmentIndex>();
  original->Add({1, 1, 0, 100, 60});
  TNCSegmentIndex copy = *original;
  original.reset();
  copy.Add({2, 1, 10, 90, 60});
  std::array<TNCSegmentIndex::THit, 8 + TNCSegmentIndex::kBlock> hits;
  const std::size_t n = copy.Collect(50, 70, 20, 80, hits.data(), 8);
  ASSERT_EQ(n, 2u);
  std::vector<std::uint64_t> met{hits[0].place, hits[1].place};
  std::sort(met.begin(), met.end());
  EXPECT_EQ(met, (std::vector<std::uint64_t>{1u << 3 | 1u, 2u << 3 | 1u}));
}

// Routes fanning out of one point and into one, on one line and its
// neighbours, either way round, some of the same extent, among scattered
// ones: the early answer to a nudge search never counts more segments than
// strictly overlap it on its own line, and for a search out of or into a
// crowded point it sees the crowd; an index that does not count ends has
// no early answer.
TEST(NetworkSegmentIndex, SharedAndEqualEndsOverlapAsTheRuleSays) {
  // Routes of one gap share ends: the search's and the segments' ends
  // coincide, nest or touch, each way up, where the rule's four ways part.
  auto overlaps = [](int a, int b, int from, int to) {
    return (a < from && from < b) || (a < to && to < b) || (from < a && a < to) || (from < b && b < to);
  };
  const int ends[] = {100, 200, 300, 400};
  TNCSegmentIndex index;
  std::vector<TNCSegmentIndex::TSegment> all;
  for (const int from : ends)
    for (const int to : ends) {
      all.push_back({all.size(), 1, from, to, 60});
      index.Add(all.back());
    }
  std::array<TNCSegmentIndex::THit, 64> hits;
  for (const int a : ends)
    for (const int b : ends) {
      std::vector<std::uint64_t> expected, met;
      for (const auto& seg : all)
        if (overlaps(a, b, seg.from, seg.to)) expected.push_back(seg.order << 3 | 1u);
      const std::size_t n = index.Collect(50, 70, a, b, hits.data(), 40);
      for (std::size_t i = 0; i < n; ++i) met.push_back(hits[i].place);
      std::sort(met.begin(), met.end());
      EXPECT_EQ(met, expected) << "search from " << a << " to " << b;
    }
}

TEST(NetworkSegmentIndex, SurelyOverlappingIsALowerBoundThatSeesFans) {
  std::mt19937 rng(13);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto overlaps = [](int a, int b, int from, int to) {
    return (a < from && from < b) || (a < to && to < b) || (from < a && a < to) || (from < b && b < to);
  };
  const int lines[] = {297, 300, 657};
  const int points[] = {45, 135, 900, 4100};  // rows' centres, one over a band edge
  TNCSegmentIndex index;
  std::vector<TNCSegmentIndex::TSegment> all;
  for (const bool counted : {true, false}) {
    index.Clear();
    index.CountEnds(counted, 3000);
    all.clear();
    for (int i = 0; i < 3000; ++i) {
      const int line = lines[pick(0, 2)], at = points[pick(0, 3)];
      const int other = points[pick(0, 3)] + 90 * pick(-30, 30) * (i % 4 != 0);
      int from = at, to = other;
      if (i % 3 == 0) std::swap(from, to);  // into the point
      if (i % 10 == 0) from = pick(-500, 8000), to = from + pick(-3000, 3000);  // anywhere
      all.push_back({static_cast<std::uint64_t>(i), i % 4, from, to, line});
      index.Add(all.back());
    }
    int seen = 0;
    for (int q = 0; q < 500; ++q) {
      const int line = lines[pick(0, 2)];
      int a = points[pick(0, 3)], b = points[pick(0, 3)] + 90 * pick(-30, 30);
      if (q % 2) std::swap(a, b);
      if (q % 7 == 0) b = a + pick(-200, 200);
      int strictly = 0;
      for (const auto& s : all) strictly += s.line == line && overlaps(a, b, s.from, s.to);
      const std::size_t sure = index.SurelyOverlapping(line, a, b);
      ASSERT_LE(sure, static_cast<std::size_t>(strictly)) << "search " << q;
      if (!counted) {
        EXPECT_EQ(sure, 0u);
      }
      seen += sure > static_cast<std::size_t>(TNCRouter::kMaxNeighbours);
    }
    if (counted) {
      EXPECT_GT(seen, 100);
    }
  }
  // Thirty routes of one extent overlap none of their own kind, but every
  // search sharing only one end with them.
  index.Clear();
  index.CountEnds(true, 30);
  for (int i = 0; i < 30; ++i) index.Add({static_cast<std::uint64_t>(i), 1, 45, 945, 300});
  EXPECT_EQ(index.SurelyOverlapping(300, 45, 945), 0u);
  EXPECT_EQ(index.SurelyOverlapping(300, 45, 1035), 30u);
  EXPECT_EQ(index.SurelyOverlapping(300, -45, 945), 30u);
  EXPECT_EQ(index.SurelyOverlapping(300, 945, 45), 0u);  // descending: only what it lies inside
}

// Bridge lines bunched at column gaps, repeated, spread wide, with a far
// outlier, none or one: every count is the one a search of the sorted
// lines gives, at, beside and between them and far off either end.
TEST(NetworkXSteps, CountsAsASearchOfTheLinesWould) {
  std::mt19937 rng(11);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::vector<std::vector<int>> fixed = {{}, {5}, {-7, -7, -7}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2000000000}};
  std::vector<std::vector<int>> cases = fixed;
  for (int k = 0; k < 6; ++k) {
    std::vector<int> xs;
    const int gaps = pick(1, 300);
    for (int i = 0, n = pick(1, 3000); i < n; ++i) xs.push_back(pick(0, gaps) * 360 - pick(0, k % 2 ? 15 : 0) * 3);
    if (k == 5) xs.push_back(-1000000000);
    std::sort(xs.begin(), xs.end());
    cases.push_back(xs);
  }
  TNCXSteps steps;  // one through every case, as the router keeps it
  for (const auto& xs : cases) {
    steps.Build(xs);
    std::vector<std::int64_t> probes = {std::int64_t{INT32_MIN} - 1, INT32_MIN, 0, INT32_MAX, std::int64_t{INT32_MAX} + 1};
    for (int x : xs)
      for (int d = -1; d <= 1; ++d) probes.push_back(std::int64_t{x} + d);
    for (int q = 0; q < 500; ++q) probes.push_back(pick(-20000, 120000));
    for (std::int64_t v : probes) {
      const auto expected = static_cast<std::size_t>(
          std::upper_bound(xs.begin(), xs.end(), v, [](std::int64_t a, int b) { return a < b; }) - xs.begin());
      ASSERT_EQ(steps.CountAtOrBelow(v), expected) << "lines " << xs.size() << ", at " << v;
    }
  }
}

// A map cleared between passes, growing in some and not in others, keys
// of earlier passes coming back and not: each pass finds exactly what it
// put in, with the values it put in.
TEST(NetworkFlatMap, EachPassFindsOnlyItsOwnEntries) {
  TNCFlatMap<std::uint64_t, int, TNCU64Hash> map;
  std::mt19937 rng(3);
  for (int pass = 0; pass < 12; ++pass) {
    map.Clear();
    if (pass % 4 == 0) map.Reserve(50);
    const int count = pass % 3 == 0 ? 2000 : 30;  // a large pass grows the table; a small one leaves it sparse
    std::vector<std::uint64_t> keys;
    for (int i = 0; i < count; ++i) keys.push_back(rng() % 5000);
    for (std::uint64_t k : keys) map.Emplace(k, pass) += 1;
    std::vector<int> expected(5000, 0);
    for (std::uint64_t k : keys) ++expected[k];
    std::size_t distinct = 0;
    for (std::uint64_t k = 0; k < 5000; ++k) {
      const int* v = map.Find(k);
      if (expected[k] == 0) {
        ASSERT_EQ(v, nullptr) << "pass " << pass << ", key " << k;
        continue;
      }
      ++distinct;
      ASSERT_NE(v, nullptr) << "pass " << pass << ", key " << k;
      EXPECT_EQ(*v, pass + expected[k]);
    }
    EXPECT_EQ(map.Size(), distinct);
  }
}

// The router's link ends in whole numbers: the points of NCLinkStartAt and
// NCLinkEndAt for odd and even gaps and heights, cells left of and above
// the chart, at the edge of the exact range and past it.
TEST(NetworkRoutingGeometry, LinkEndsInWholeNumbersAsTheLayoutGivesThem) {
  const TNCMetrics metrics[] = {TNCMetrics{}, TNCMetrics{100, 40, 16, 16}, TNCMetrics{301, 41, 61, 16},
                                TNCMetrics{7, 3, 1, 0}, TNCMetrics{0, 0, 0, 0}, TNCMetrics{300, 45, -61, -8}};
  const int big = (1 << 20) - 1;
  const int cells[] = {0, 1, 2, 3, 17, -1, -2, -3, -16, 1000, -1000, big, -big, big + 1, -big - 1, 1 << 21};
  for (const TNCMetrics& m : metrics)
    for (const int col : cells)
      for (const int row : cells) {
        const auto differs = [](tagPOINT a, tagPOINT b) { return a.x != b.x || a.y != b.y; };
        // Past the range of int the layout's own points are not defined.
        const auto magnitude = [](int v) { return std::abs(static_cast<double>(v)); };
        const double reach = (magnitude(col) + 1) * (magnitude(m.ColDistance) + magnitude(m.TaskWidth)) +
                             (magnitude(row) + 1) * magnitude(m.CellHeight());
        if (reach > 2e9) continue;
        EXPECT_FALSE(differs(NCRouteStartAt(m, col, row), NCLinkStartAt(m, col, row)))
            << "start, col " << col << ", row " << row << ", gap " << m.ColDistance;
        EXPECT_FALSE(differs(NCRouteEndAt(m, col, row), NCLinkEndAt(m, col, row)))
            << "end, col " << col << ", row " << row << ", gap " << m.ColDistance;
        // A pass's ends, also bounded to the outline's columns and rows
        // (a cell may lie outside them), those reaching past 2^20 too.
        const std::array<int, 4> spreads[] = {
            {0, -1, 0, -1}, {-3, 17, -16, 1000}, {-big, big, -big, big}, {0, 1 << 21, -1, 3}};
        for (const auto& [colLo, colHi, rowLo, rowHi] : spreads) {
          TNCRouteEnds ends(m);
          if (colLo <= colHi) ends.Bound(colLo, colHi, rowLo, rowHi);
          EXPECT_FALSE(differs(ends.Start(col, row), NCLinkStartAt(m, col, row)))
              << "start of a pass, col " << col << ", row " << row << ", gap " << m.ColDistance << ", cols from "
              << colLo;
          EXPECT_FALSE(differs(ends.End(col, row), NCLinkEndAt(m, col, row)))
              << "end of a pass, col " << col << ", row " << row << ", gap " << m.ColDistance << ", cols from "
              << colLo;
        }
      }
}

TEST(NetworkRoutingGeometry, PointOnLine) {
  EXPECT_FALSE(NCPointOnLine({0, 0}, {0, 0}, {0, 0}));
  EXPECT_TRUE(NCPointOnLine({0, 0}, {100, 0}, {50, 5}));
  EXPECT_FALSE(NCPointOnLine({0, 0}, {100, 0}, {50, 6}));
  EXPECT_FALSE(NCPointOnLine({0, 0}, {100, 0}, {106, 0}));
  EXPECT_TRUE(NCPointOnLine({0, 0}, {0, 100}, {-5, 100}));
}

}  // namespace
}  // namespace KWPrjStruct
