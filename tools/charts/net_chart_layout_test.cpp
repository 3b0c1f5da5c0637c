// The network chart's grid placement and geometry, without a window.
#include "tools/charts/net_chart_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/charts/testing/net_chart_plain.h"
#include "tools/model/testing/project_generator.h"

namespace KWPrjStruct {
namespace {

TVXPrjObject* Add(TVXPrjObject* parent, TTaskType kind, const std::string& id) {
  TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), kind);
  n->SetTaskID(id);
  n->SetName(id);
  return n;
}

void Link(TVXPrjObject* successor, const std::string& predecessor) {
  ASSERT_NE(successor->AddFrontTaskImpl(predecessor), nullptr) << predecessor;
}

TNCCell CellOf(const TVXPrjObject* n) { return {n->ChartLeft, n->ChartTop}; }

// A plan written as lines "ID kind parent [pred...]" with kind t (task),
// s (expanded summary) or f (folded summary) and parent "-" for the top.
struct TPlacementCase {
  const char* name;
  std::vector<std::string> plan;
  std::vector<std::pair<std::string, TNCCell>> expected;  // cell (-3, -3): hidden
};

class NetworkPlacement : public ::testing::TestWithParam<TPlacementCase> {};

TEST_P(NetworkPlacement, CellsOfTheOutline) {
  TVXProject project;
  std::vector<std::pair<TVXPrjObject*, std::string>> links;
  std::vector<TVXPrjObject*> folded;
  for (const std::string& line : GetParam().plan) {
    std::vector<std::string> w;
    for (size_t i = 0, j; i < line.size(); i = j + 1) {
      j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      w.push_back(line.substr(i, j - i));
    }
    TVXPrjObject* parent = w[2] == "-" ? static_cast<TVXPrjObject*>(&project) : project.ObjByID(w[2]);
    ASSERT_NE(parent, nullptr) << line;
    TVXPrjObject* n = Add(parent, w[1] == "t" ? ttTask : ttAbstractTask, w[0]);
    if (w[1] == "f") folded.push_back(n);
    for (size_t k = 3; k < w.size(); ++k) links.push_back({n, w[k]});
  }
  for (auto& [n, pred] : links) Link(n, pred);
  // Expand every summary, then fold the folded ones.
  for (int row = 0; row < project.ExpandFoldIterator.Count(); ++row) project.ExpandFoldIterator.Expand(row);
  for (TVXPrjObject* n : folded) project.ExpandFoldIterator.Fold(n->VisibleIndex);

  NCAlignTaskPosition(project);
  for (const auto& [id, cell] : GetParam().expected) {
    TVXPrjObject* n = project.ObjByID(id);
    ASSERT_NE(n, nullptr) << id;
    EXPECT_EQ(CellOf(n), cell) << id << " at " << n->ChartLeft << "," << n->ChartTop;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetworkPlacement,
    ::testing::Values(
        TPlacementCase{"LinkedPairSameRow", {"A t -", "B t - A"}, {{"A", {0, 0}}, {"B", {1, 0}}}},
        TPlacementCase{"FirstChildBesideItsSummary",
                       {"S s -", "A t S", "B t S A"},
                       {{"S", {0, 0}}, {"A", {1, 0}}, {"B", {2, 0}}}},
        TPlacementCase{"UnlinkedSiblingsStack", {"A t -", "B t -", "C t -"},
                       {{"A", {0, 0}}, {"B", {0, 1}}, {"C", {0, 2}}}},
        TPlacementCase{"HiddenPredecessorPushesNothing",
                       {"S f -", "H t S", "T t - H"},
                       {{"S", {0, 0}}, {"H", {-3, -3}}, {"T", {0, 1}}}},
        TPlacementCase{"PredecessorTwoRowsBelowTheParent",
                       {"S s -", "X t S", "Y t S", "P t S", "T t S P"},
                       {{"X", {1, 0}}, {"Y", {1, 1}}, {"P", {1, 2}}, {"T", {2, 2}}}},
        TPlacementCase{"TaskBelowAnEarlierSummaryGroup",
                       {"S s -", "A t S", "B t S", "T t -"},
                       {{"S", {0, 0}}, {"A", {1, 0}}, {"B", {1, 1}}, {"T", {0, 2}}}},
        // The predecessor is placed while its successor is; at its own turn
        // it keeps row 0 instead of finding that row taken by itself.
        TPlacementCase{"SuccessorListedFirstKeepsRowZero", {"B t - A", "A t -"},
                       {{"A", {0, 0}}, {"B", {1, 0}}}},
        // A cycle ends with both placed: the link into the node in progress
        // is left out, and the later node is recomputed at its turn.
        TPlacementCase{"CycleEndsWithBothPlaced", {"A t - B", "B t - A"},
                       {{"A", {1, 0}}, {"B", {2, 0}}}},
        TPlacementCase{"SelfLinkIgnored", {"A t - A"}, {{"A", {0, 0}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkPlacementDepth, ReversedChainNeedsNoRecursion) {
  // Each task depends on the next one in the outline: placing the first
  // walks the whole chain.
  testing::TGeneratorOptions o;
  o.Nodes = 60000;
  o.Shape = testing::TPlanShape::ReversedChain;
  auto project = testing::GenerateProject(o);
  NCAlignTaskPosition(*project);
  TExpandFoldIterator& outline = project->ExpandFoldIterator;
  ASSERT_EQ(outline.Count(), o.Nodes);
  EXPECT_EQ(CellOf(outline[0]), (TNCCell{o.Nodes - 1, 0}));
  EXPECT_EQ(CellOf(outline[o.Nodes - 1]), (TNCCell{0, 0}));
  EXPECT_EQ(NCMaxLeft(*project), o.Nodes - 1);
}

TEST(NetworkPlacementEmpty, EmptyProjectHasZeroExtent) {
  TVXProject project;
  EXPECT_EQ(NCAlignTaskPosition(project), (TNCCell{0, 0}));
  EXPECT_EQ(NCMaxLeft(project), 0);
  EXPECT_EQ(NCMaxTop(project), 0);
  EXPECT_EQ(NCHaveTaskAtPosition(project, 0, 0), nullptr);
}

// Random plans with summaries, folds and links in both directions (cycles
// included), half of them with hubs whose successors stack up in one
// column: the indexed layout places every node exactly as the plain one.
TEST(NetworkPlacementDifferential, SameCellsAsThePlainRules) {
  TNCPlaceBuffers buffers;  // one set through every plan, as a chart keeps it
  for (std::uint64_t seed = 1; seed <= 120; ++seed) {
    testing::TGeneratorOptions o;
    o.Nodes = 120 + static_cast<int>(seed % 5) * 37;
    o.Shape = seed % 3 == 0 ? testing::TPlanShape::Flat : testing::TPlanShape::Balanced;
    o.FanOut = 3 + static_cast<int>(seed % 4);
    o.LinksPerTask = 1 + static_cast<int>(seed % 3);
    o.Seed = seed;
    auto project = testing::GenerateProject(o);
    std::mt19937_64 rng(seed);
    TObjectIterator& all = project->ObjectIterator;
    std::vector<TVXPrjObject*> tasks;
    for (int i = 0; i < all.Count(); ++i)
      if (all[i]->GetType() == ttTask) tasks.push_back(all[i]);
    for (int k = 0; k < static_cast<int>(tasks.size()) / 10; ++k) {  // back links, some cycles
      TVXPrjObject* s = tasks[rng() % tasks.size()];
      TVXPrjObject* p = tasks[rng() % tasks.size()];
      s->AddFrontTaskImpl(p->TaskID);
    }
    for (int hub = 0; seed % 2 == 0 && hub < 3; ++hub) {
      const TVXPrjObject* p = tasks[rng() % tasks.size()];
      for (int k = 0; k < static_cast<int>(tasks.size()) / 6; ++k)
        tasks[rng() % tasks.size()]->AddFrontTaskImpl(p->TaskID);
    }
    TExpandFoldIterator& outline = project->ExpandFoldIterator;
    for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
    for (int row = outline.Count() - 1; row >= 0; --row)
      if (outline.CanExpandFold(row) && rng() % 4 == 0) outline.Fold(row);

    const TNCCell extent = NCAlignTaskPosition(*project, &buffers);
    EXPECT_EQ(extent, (TNCCell{NCMaxLeft(*project), NCMaxTop(*project)})) << "seed " << seed;
    std::vector<TNCCell> indexed;
    for (int i = 0; i < all.Count(); ++i) indexed.push_back(CellOf(all[i]));
    testing::PlainAlignTaskPosition(*project);
    for (int i = 0; i < all.Count(); ++i)
      ASSERT_EQ(indexed[i], CellOf(all[i])) << "seed " << seed << " node " << all[i]->TaskID;
    for (int row = 0; row < outline.Count(); ++row) {
      EXPECT_GE(outline[row]->ChartLeft, 0);
      EXPECT_GE(outline[row]->ChartTop, 0);
    }
  }
}

// A node's outline position decides, its VisibleIndex only whether it is
// shown: with the shown nodes' indices rotated, every node keeps its cell.
TEST(NetworkPlacementDifferential, OutlinePositionNotVisibleIndexDecides) {
  TNCPlaceBuffers buffers;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    testing::TGeneratorOptions o;
    o.Nodes = 300;
    o.Shape = testing::TPlanShape::Balanced;
    o.FanOut = 4;
    o.Seed = seed;
    auto project = testing::GenerateProject(o);
    TExpandFoldIterator& outline = project->ExpandFoldIterator;
    for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
    for (int row = outline.Count() - 1; row >= 0; row -= 7)
      if (outline.CanExpandFold(row)) outline.Fold(row);
    TObjectIterator& all = project->ObjectIterator;
    NCAlignTaskPosition(*project, &buffers);
    std::vector<TNCCell> before;
    for (int i = 0; i < all.Count(); ++i) before.push_back(CellOf(all[i]));

    const int shown = outline.Count();
    for (int row = 0; row < shown; ++row) outline[row]->VisibleIndex = (row + 1 + static_cast<int>(seed)) % shown;
    NCAlignTaskPosition(*project, &buffers);
    for (int i = 0; i < all.Count(); ++i) ASSERT_EQ(before[i], CellOf(all[i])) << "seed " << seed << " node " << i;
    for (int row = 0; row < shown; ++row) outline[row]->VisibleIndex = row;
  }
}

// The benchmark's long shapes, where columns hold one row each (a chain)
// or rows stack in tiles of neighbouring columns (layers), laid out twice
// with one set of buffers after a plan of another size: the same cells as
// the plain rules each time.
TEST(NetworkPlacementDifferential, ChainsAndLayersAsThePlainRules) {
  struct TShape {
    const char* name;
    std::function<std::unique_ptr<TVXProject>()> make;
  };
  auto flat = [](const testing::TGeneratedPlan& plan) {
    auto project = std::make_unique<TVXProject>();
    testing::BuildProject(*project, plan);
    return project;
  };
  const std::vector<TShape> shapes = {
      {"reversed chain",
       [] {
         testing::TGeneratorOptions o;
         o.Nodes = 1500;
         o.Shape = testing::TPlanShape::ReversedChain;
         return testing::GenerateProject(o);
       }},
      // Cycles every so often: the chain's columns past each (in outline
      // order, before it) are no longer known from the outline's end on.
      {"reversed chain with cycles through it",
       [] {
         testing::TGeneratorOptions o;
         o.Nodes = 1500;
         o.Shape = testing::TPlanShape::ReversedChain;
         auto project = testing::GenerateProject(o);
         TObjectIterator& all = project->ObjectIterator;
         for (int i = 40; i < all.Count(); i += 97) all[i]->AddFrontTaskImpl(all[i - 3]->TaskID);
         all[all.Count() / 2]->AddFrontTaskImpl(all[all.Count() / 2]->TaskID);
         return project;
       }},
      {"layered", [&flat] { return flat(testing::GenerateLayeredDag(2000)); }},
      {"layered with a chain back through it",
       [&flat] {
         testing::TGeneratedPlan plan = testing::GenerateLayeredDag(1200);
         for (int i = 0; i + 37 < 1200; i += 37) plan.Links.push_back({i, i + 37, ftFinishStart, 0});
         return flat(plan);
       }},
      // Listed in link order down to node 900, which has a predecessor
      // further down; a cycle below it.
      {"layered, in link order down to the middle",
       [&flat] {
         testing::TGeneratedPlan plan = testing::GenerateLayeredDag(1500);
         plan.Links.push_back({900, 1200, ftFinishStart, 0});
         plan.Links.push_back({1000, 1001, ftFinishStart, 0});
         plan.Links.push_back({1001, 1000, ftFinishStart, 0});
         return flat(plan);
       }},
  };
  TNCPlaceBuffers buffers;
  for (const TShape& shape : shapes) {
    auto project = shape.make();
    TObjectIterator& all = project->ObjectIterator;
    for (int pass = 0; pass < 2; ++pass) {
      const TNCCell extent = NCAlignTaskPosition(*project, &buffers);
      EXPECT_EQ(extent, (TNCCell{NCMaxLeft(*project), NCMaxTop(*project)})) << shape.name;
      std::vector<TNCCell> indexed;
      for (int i = 0; i < all.Count(); ++i) indexed.push_back(CellOf(all[i]));
      testing::PlainAlignTaskPosition(*project);
      for (int i = 0; i < all.Count(); ++i)
        ASSERT_EQ(indexed[i], CellOf(all[i])) << shape.name << " pass " << pass << " node " << all[i]->TaskID;
    }
  }
}

// A plan of tasks, summaries and foreign projects at random places, linked
// at random (foreign projects on both ends, the tasks inside them too),
// short or long, partly folded.
std::unique_ptr<TVXProject> MixedPlan(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&rng](std::size_t n) { return static_cast<int>(rng() % n); };
  auto project = std::make_unique<TVXProject>();
  std::vector<TVXPrjObject*> parents{project.get()}, linkable;
  const int nodes = seed % 4 == 0 ? 12 : 60 + static_cast<int>(seed % 5) * 40;
  const TTaskType kinds[] = {ttTask, ttTask, ttTask, ttAbstractTask, ttForeignProject};
  for (int i = 0; i < nodes; ++i) {
    TVXPrjObject* parent = parents[static_cast<std::size_t>(pick(parents.size()))];
    TVXPrjObject* n = Add(parent, kinds[pick(5)], "N" + std::to_string(i));
    if (n->GetType() != ttTask) parents.push_back(n);
    if (n->GetType() != ttAbstractTask) linkable.push_back(n);
  }
  for (std::size_t k = 0; k < linkable.size() * 3 / 2; ++k) {
    TVXPrjObject* s = linkable[static_cast<std::size_t>(pick(linkable.size()))];
    const TVXPrjObject* p = linkable[static_cast<std::size_t>(pick(linkable.size()))];
    s->AddFrontTaskImpl(p->TaskID);  // a pair the model refuses stays unlinked
  }
  TExpandFoldIterator& outline = project->ExpandFoldIterator;
  for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
  for (int row = outline.Count() - 1; row >= 0; --row)
    if (outline.CanExpandFold(row) && pick(5) == 0) outline.Fold(row);
  return project;
}

// Mixed plans: a foreign project's predecessors count as a task's do, and
// every node gets the plain rules' cell.
TEST(NetworkPlacementDifferential, ForeignProjectsAsThePlainRules) {
  TNCPlaceBuffers buffers;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    auto plan = MixedPlan(seed);
    TVXProject& project = *plan;
    const TNCCell extent = NCAlignTaskPosition(project, &buffers);
    EXPECT_EQ(extent, (TNCCell{NCMaxLeft(project), NCMaxTop(project)})) << "seed " << seed;
    TObjectIterator& all = project.ObjectIterator;
    std::vector<TNCCell> indexed;
    for (int i = 0; i < all.Count(); ++i) indexed.push_back(CellOf(all[i]));
    testing::PlainAlignTaskPosition(project);
    for (int i = 0; i < all.Count(); ++i)
      ASSERT_EQ(indexed[i], CellOf(all[i])) << "seed " << seed << " node " << all[i]->TaskID;
  }
}

// What a layout hands on to routing is what the outline's nodes hold
// after it, through plans of other sizes and a fold in between.
TEST(NetworkPlacement, PlacedOutlineAsTheNodesStand) {
  TNCPlaceBuffers buffers;
  EXPECT_TRUE(NCPlacedOutline(buffers).Cells.empty());
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    auto plan = MixedPlan(seed);
    TExpandFoldIterator& outline = plan->ExpandFoldIterator;
    for (int pass = 0; pass < 2; ++pass) {
      NCAlignTaskPosition(*plan, &buffers);
      const TNCPlacedOutline placed = NCPlacedOutline(buffers);
      ASSERT_EQ(placed.Cells.size(), static_cast<std::size_t>(outline.Count())) << "seed " << seed;
      int most = 0;
      std::int64_t late = 0;
      for (int row = 0; row < outline.Count(); ++row) {
        const TVXPrjObject* n = outline[row];
        ASSERT_EQ(placed.Cells[static_cast<std::size_t>(row)], CellOf(n)) << "seed " << seed << " row " << row;
        most = std::max({most, n->GetFrontTaskCount(), n->GetLateTaskCount()});
        late += n->GetLateTaskCount();
      }
      EXPECT_EQ(placed.MostLinks, most) << "seed " << seed;
      EXPECT_EQ(placed.LateLinks, late) << "seed " << seed;
      for (int row = 0; row < outline.Count(); ++row)
        if (outline.CanExpandFold(row) && outline[row]->Expanded) {
          outline.Fold(row);
          break;
        }
    }
  }
}

// Laid out again, a node that holds its cell is left as it is, and one
// whose column or row changed in between gets its cell back: whether a
// node moved is judged by what it holds, not by the last layout. A link
// made in between then moves nodes as the plain rules do.
TEST(NetworkPlacement, LaidOutAgainEveryNodeHoldsItsCell) {
  TNCPlaceBuffers buffers;
  for (const testing::TPlanShape shape :
       {testing::TPlanShape::Flat, testing::TPlanShape::Balanced, testing::TPlanShape::ReversedChain}) {
    testing::TGeneratorOptions o;
    o.Nodes = 400;
    o.Shape = shape;
    o.FanOut = 4;
    auto project = testing::GenerateProject(o);
    TExpandFoldIterator& outline = project->ExpandFoldIterator;
    for (int row = 0; row < outline.Count(); ++row) outline.Expand(row);
    const auto name = static_cast<int>(shape);
    NCAlignTaskPosition(*project, &buffers);
    std::vector<TNCCell> before;
    for (int row = 0; row < outline.Count(); ++row) before.push_back(CellOf(outline[row]));

    for (int row = 0; row < outline.Count(); row += 7) ++outline[row]->ChartLeft;
    for (int row = 3; row < outline.Count(); row += 11) outline[row]->ChartTop = kNCUnplaced;
    for (int row = 5; row < outline.Count(); row += 13) {
      outline[row]->ChartLeft = outline[row - 1]->ChartLeft;
      outline[row]->ChartTop = outline[row - 1]->ChartTop;
    }
    NCAlignTaskPosition(*project, &buffers);
    for (int row = 0; row < outline.Count(); ++row) {
      const TNCCell cell = before[static_cast<std::size_t>(row)];
      ASSERT_EQ(CellOf(outline[row]), cell) << "shape " << name << " row " << row;
      ASSERT_EQ(NCPlacedOutline(buffers).Cells[static_cast<std::size_t>(row)], cell) << "shape " << name;
    }

    TVXPrjObject* last = outline[outline.Count() - 1];
    for (int row = 0; row < outline.Count(); ++row)
      if (outline[row]->GetType() == ttTask && outline[row] != last) {
        ASSERT_NE(outline[row]->AddFrontTaskImpl(last->TaskID), nullptr) << "shape " << name;
        break;
      }
    NCAlignTaskPosition(*project, &buffers);
    TObjectIterator& all = project->ObjectIterator;
    std::vector<TNCCell> indexed;
    for (int i = 0; i < all.Count(); ++i) indexed.push_back(CellOf(all[i]));
    testing::PlainAlignTaskPosition(*project);
    for (int i = 0; i < all.Count(); ++i)
      ASSERT_EQ(indexed[i], CellOf(all[i])) << "shape " << name << " node " << all[i]->TaskID;
  }
}

TEST(NetworkStyles, ByTypeMilestoneStatusAndCriticality) {
  TVXProject project;
  TVXPrjObject* t = Add(&project, ttTask, "T");
  TVXPrjObject* s = Add(&project, ttAbstractTask, "S");
  struct Row {
    TTaskStatus status;
    bool critical, milestone;
    TNCStyle style;
  };
  for (const Row& r : {Row{tsNotStarted, false, false, TNCStyle::NotStart},
                       Row{tsNotStarted, true, false, TNCStyle::CriticalNotStart},
                       Row{tsStarted, false, false, TNCStyle::Started},
                       Row{tsStarted, true, false, TNCStyle::CriticalStarted},
                       Row{tsStopped, true, false, TNCStyle::CriticalStarted},
                       Row{tsFinished, false, false, TNCStyle::Overed},
                       Row{tsFinished, true, false, TNCStyle::CriticalOvered},
                       Row{tsFinished, true, true, TNCStyle::Marker}}) {
    t->TaskStatus = r.status;
    t->Critical = r.critical;
    t->MileStone = r.milestone;
    const char* problem = nullptr;
    EXPECT_EQ(NCObjectStyle(*t, &problem), r.style) << int(r.status) << r.critical << r.milestone;
    EXPECT_EQ(problem, nullptr);
  }
  EXPECT_EQ(NCObjectStyle(*s), TNCStyle::Abstract);

  // Outside the table: the warning style and the reason, never a failure.
  const char* problem = nullptr;
  t->MileStone = false;
  t->TaskStatus = static_cast<TTaskStatus>(7);
  EXPECT_EQ(NCObjectStyle(*t, &problem), TNCStyle::Warning);
  EXPECT_STREQ(problem, "任务状态错误");
  EXPECT_EQ(NCObjectStyle(project, &problem), TNCStyle::Warning);
  EXPECT_STREQ(problem, "任务类型错误");
}

TEST(NetworkGeometry, BoxesLinkEndsAndCells) {
  TNCMetrics m;  // W 300, H 60, C 60, R 30: cells 360 x 90
  const TRect box = NCTaskClientRect(m, 2, 1);
  EXPECT_EQ(box.Left, 750);
  EXPECT_EQ(box.Top, 105);
  EXPECT_EQ(box.Right, 1050);
  EXPECT_EQ(box.Bottom, 165);
  EXPECT_EQ(NCPointLeft(m, 2), 720);
  EXPECT_EQ(NCPointTop(m, 1), 90);
  EXPECT_EQ(NCPointYMiddle(m, 1), 135);

  TVXProject project;
  TVXPrjObject* a = Add(&project, ttTask, "A");
  TVXPrjObject* b = Add(&project, ttTask, "B");
  TVXTaskLink* ab = b->AddFrontTaskImpl("A");
  a->ChartLeft = 0, a->ChartTop = 0, b->ChartLeft = 1, b->ChartTop = 2;
  const tagPOINT first = NCTaskLinkFirstPoint(m, ab), last = NCTaskLinkLastPoint(m, ab);
  EXPECT_EQ(first.x, 330);  // the box's right edge
  EXPECT_EQ(first.y, 45);
  EXPECT_EQ(last.x, 382);   // 8 left of the box at 390
  EXPECT_EQ(last.y, 225);

  const TRect cell = NCPointAtRect(m, 400, 100);
  EXPECT_EQ(cell.Left, 390);
  EXPECT_EQ(cell.Top, 105);
  EXPECT_EQ(NCPointAtTaskPosition(m, 400, 100), (TNCCell{1, 1}));
  EXPECT_EQ(NCHaveTaskAtPosition(project, 1, 2), b);
  EXPECT_EQ(NCHaveTaskAtPoint(project, m, 390, 195), b);   // box corner, edges included
  EXPECT_EQ(NCHaveTaskAtPoint(project, m, 389, 195), nullptr);
}

}  // namespace
}  // namespace KWPrjStruct
