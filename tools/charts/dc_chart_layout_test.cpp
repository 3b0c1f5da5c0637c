// Rows, event numbers and positions of the double-code chart, without a window.
#include "tools/charts/dc_chart_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/exception.h"
#include "tools/charts/dc_chart_test_plan.h"
#include "tools/charts/dc_sort.h"
#include "tools/charts/testing/dc_chart_plain.h"
#include "tools/model/testing/project_generator.h"

namespace KWPrjStruct {
namespace {

constexpr double kDay0 = 45000;

// A plan as lines "ID start duration [predecessor...]", days from kDay0, all
// links finish-to-start and every date its early, late and free-float date.
void Build(TVXProject& project, const std::vector<std::string>& plan) {
  std::vector<std::pair<TVXPrjObject*, std::string>> links;
  for (const std::string& line : plan) {
    std::vector<std::string> w;
    for (size_t i = 0, j; i < line.size(); i = j + 1) {
      j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      w.push_back(line.substr(i, j - i));
    }
    TVXPrjObject* t = project.InsertChild(project.ChildCount(), ttTask);
    t->SetTaskID(w[0]);
    t->SetName(w[0]);
    const double start = kDay0 + std::stoi(w[1]);
    const int days = std::stoi(w[2]);
    const double end = days > 0 ? start + days - 1 : start;
    t->CostDays = days;
    t->MileStone = days == 0;
    t->ASAP_StartDate = t->ALAP_StartDate = t->FFStartDate = start;
    t->ASAP_EndDate = t->ALAP_EndDate = t->FFEndDate = end;
    for (size_t k = 3; k < w.size(); ++k) links.push_back({t, w[k]});
  }
  for (auto& [t, pred] : links) ASSERT_NE(t->AddFrontTaskImpl(pred), nullptr) << pred;
}

TCalendarDraw Weeks() {
  TCalendarDraw c;
  c.ScaleType = 2;
  c.ColWidth = 20;
  c.StartDay = kDay0;
  return c;
}

// Row, start and end numbers, and the shared flags as "s" / "e" / "se" / "".
struct TTaskExpect {
  std::string id;
  int row, start, end;
  std::string shared;
};

struct TLayoutCase {
  const char* name;
  std::vector<std::string> plan;
  std::vector<TTaskExpect> expected;
};

class DoubleCodeLayout : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(DoubleCodeLayout, RowsAndEventNumbers) {
  TVXProject project;
  Build(project, GetParam().plan);
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  for (const TTaskExpect& e : GetParam().expected) {
    TVXPrjObject* t = project.ObjByID(e.id);
    ASSERT_NE(t, nullptr) << e.id;
    std::string shared = std::string(t->StartEventShared ? "s" : "") + (t->EndEventShared ? "e" : "");
    EXPECT_EQ(t->DcRow, e.row) << e.id;
    EXPECT_EQ(t->StartEventNo, e.start) << e.id;
    EXPECT_EQ(t->EndEventNo, e.end) << e.id;
    EXPECT_EQ(shared, e.shared) << e.id;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, DoubleCodeLayout,
    ::testing::Values(
        TLayoutCase{"Chain",
                    {"A 0 3", "B 3 2 A", "C 5 4 B"},
                    {{"A", 0, 1, 2, ""}, {"B", 0, 2, 3, "s"}, {"C", 0, 3, 4, "s"}}},
        // Equal successors: the later one in link order moves down and shares A's end.
        TLayoutCase{"Fork",
                    {"A 0 3", "B 3 2 A", "C 3 2 A"},
                    {{"A", 0, 1, 2, ""}, {"B", 0, 2, 3, "s"}, {"C", 1, 2, 4, "s"}}},
        // D is reached first from C (the lower row is queued first) and meets it.
        TLayoutCase{"ForkAndJoin",
                    {"A 0 3", "B 3 2 A", "C 3 2 A", "D 5 2 B C"},
                    {{"A", 0, 1, 2, ""}, {"B", 0, 2, 3, "s"}, {"C", 1, 2, 4, "se"}, {"D", 1, 4, 5, ""}}},
        TLayoutCase{"Milestone", {"M 0 0", "A 0 2 M"}, {{"M", 0, 1, 1, ""}, {"A", 0, 1, 2, "s"}}},
        // No task without predecessors: the cycle's first task starts a tree of its own.
        // A's end is numbered while A is still open: it owns the number B's start shares.
        TLayoutCase{"PureCycle", {"A 0 2 B", "B 2 2 A"}, {{"A", 0, 2, 1, "s"}, {"B", 0, 1, 2, "s"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DoubleCodeLayoutCycle, EveryTaskOfACycleBehindARootGetsARowAndNumbers) {
  TVXProject project;
  Build(project, {"R 0 2", "A 2 2 R C", "B 4 2 A", "C 6 2 B", "Z 0 1"});
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  for (int i = 0; i < project.TaskIterator.Count(); ++i) {
    TVXPrjObject* t = project.TaskIterator[i];
    EXPECT_GE(t->DcRow, 0) << t->TaskID;
    EXPECT_GE(t->StartEventNo, 1) << t->TaskID;
    EXPECT_GE(t->EndEventNo, 1) << t->TaskID;
  }
  EXPECT_EQ(project.ObjByID("R")->StartEventNo, 1);
}

// Taking the links for a step leaves the event numbers as they were.
TEST(DoubleCodeLayoutCycle, PlacingRowsAgainKeepsTheEventNumbers) {
  TVXProject project;
  Build(project, {"R 0 2", "A 2 2 R C", "B 4 2 A", "C 6 2 B", "Z 0 1"});
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  std::vector<std::pair<int, int>> numbers;
  for (int i = 0; i < project.TaskIterator.Count(); ++i)
    numbers.push_back({project.TaskIterator[i]->StartEventNo, project.TaskIterator[i]->EndEventNo});
  DCAssignRows(project, calendar);
  for (int i = 0; i < project.TaskIterator.Count(); ++i)
    EXPECT_EQ(std::pair(project.TaskIterator[i]->StartEventNo, project.TaskIterator[i]->EndEventNo), numbers[i]) << i;
}

TEST(DoubleCodeLayoutDepth, LongChainListedBackwards) {
  // Each task is listed before its predecessor: numbering walks the whole
  // chain from the last task listed, on its own stack.
  const int n = 3000;
  std::vector<std::string> plan;
  for (int i = n - 1; i >= 0; --i)
    plan.push_back("T" + std::to_string(i) + " " + std::to_string(2 * i) + " 2" +
                   (i ? " T" + std::to_string(i - 1) : ""));
  TVXProject project;
  Build(project, plan);
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  for (int i = 0; i < n; ++i) {
    TVXPrjObject* t = project.ObjByID("T" + std::to_string(i));
    ASSERT_EQ(t->DcRow, 0) << i;
    ASSERT_EQ(t->StartEventNo, i + 1) << i;
    ASSERT_EQ(t->EndEventNo, i + 2) << i;
  }
}

TEST(DoubleCodeLayoutLinks, LinkEndsCountedByLinkType) {
  TVXProject project;
  Build(project, {"P1 0 2", "P2 0 2", "P3 0 2", "P4 0 2", "T 2 3 P1 P2 P3 P4"});
  TVXPrjObject* t = project.ObjByID("T");
  const TFrontType types[] = {ftFinishStart, ftStartStart, ftFinishFinish, ftStartFinish};
  for (int i = 0; i < 4; ++i) t->GetFrontTask(i)->SetType(types[i]);
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  EXPECT_EQ(t->StartLinkEnds, 2);  // finish-to-start and start-to-start end at its start
  EXPECT_EQ(t->EndLinkEnds, 2);    // finish-to-finish and start-to-finish at its end
  const std::vector<std::tuple<std::string, int, int, int>> ends = {
      {"P1", 0, 1, 1}, {"P2", 1, 0, 0}, {"P3", 0, 1, 0}, {"P4", 1, 0, 0}};
  for (const auto& [id, start, end, fs] : ends) {
    TVXPrjObject* p = project.ObjByID(id);
    EXPECT_EQ(p->StartLinkEnds, start) << id;
    EXPECT_EQ(p->EndLinkEnds, end) << id;
    EXPECT_EQ(p->FSSuccessorCount, fs) << id;
  }
  for (int i = 0; i < project.TaskIterator.Count(); ++i) {
    TVXPrjObject* n = project.TaskIterator[i];
    EXPECT_GE(n->DcRow, 0) << n->TaskID;
    EXPECT_GE(n->StartEventNo, 1) << n->TaskID;
    EXPECT_GE(n->EndEventNo, 1) << n->TaskID;
  }
}

TEST(DoubleCodeLayoutBuild, ChainEventsAndArrowsOverTheTimeScale) {
  TVXProject project;
  Build(project, {"A 0 3", "B 3 2 A", "C 5 4 B"});
  project.ObjByID("C")->FFEndDate += 2;  // two days of free float after C
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  TDCGeometry g;  // rows 48 apart below a 32-pixel header, radius 8
  TDCLayout l = DCBuildLayout(project, calendar, g);
  const int y = 80;
  EXPECT_EQ(l.Events, (std::vector<TDCEvent>{{0, y, 1}, {60, y, 2}, {100, y, 3}, {220, y, 4}}));
  ASSERT_EQ(l.Arrows.size(), 3u);
  EXPECT_EQ(l.Arrows[0], (TDCArrow{0, 60, 60, 60, y, 0, 60, 1}));
  EXPECT_EQ(l.Arrows[2], (TDCArrow{100, 180, 180, 220, y, 100, 220, 1}));
}

TEST(DoubleCodeLayoutBuild, MilestoneArrowsAndLatePlans) {
  TVXProject project;
  Build(project, {"M 2 0", "A 2 2 M", "L 4 3 A", "E 8 0 L"});
  TVXPrjObject* late = project.ObjByID("L");
  late->PlanType = ptALAP;
  late->ALAP_StartDate += 1;  // one day of float before it
  late->ALAP_EndDate += 1;
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  TDCGeometry g;
  TDCLayout l = DCBuildLayout(project, calendar, g);
  ASSERT_EQ(l.Arrows.size(), 4u);
  // Without predecessors: x - 3 es .. x - es, x the left edge of the day.
  EXPECT_EQ(l.Arrows[0].LeftX, 40 - 24);
  EXPECT_EQ(l.Arrows[0].RightX, 40 - 8);
  EXPECT_EQ(l.Arrows[2].SolidStartX, 100);
  EXPECT_EQ(l.Arrows[2].FloatFromX, 80);
  EXPECT_EQ(l.Arrows[2].FloatToX, 100);
  EXPECT_EQ(l.Arrows[2].LeftX, 80);
  EXPECT_EQ(l.Arrows[2].RightX, 160);
  // Without successors: x + es .. x + 3 es.
  EXPECT_EQ(l.Arrows[3].LeftX, 160 + 8);
  EXPECT_EQ(l.Arrows[3].RightX, 160 + 24);
}

// A task's own events lie at its free-float window's ends, on both plan
// types, whether or not the window begins and ends with the dates the
// arrow's solid part is drawn over.
TEST(DoubleCodeLayoutBuild, OwnEventsAtTheFreeFloatWindowsEnds) {
  struct TCase {
    TPlanType plan;
    int windowStart, windowEnd;  // days from the early dates
  };
  const std::vector<TCase> cases = {{ptASAP, 0, 0}, {ptASAP, 0, 2}, {ptASAP, 1, 0}, {ptASAP, 1, 3},
                                    {ptALAP, 0, 0}, {ptALAP, 2, 2}, {ptALAP, 1, 4}, {ptALAP, 3, 3}};
  TVXProject project;
  for (size_t i = 0; i < cases.size(); ++i) {
    TVXPrjObject* t = project.InsertChild(project.ChildCount(), ttTask);
    t->SetTaskID("T" + std::to_string(i));
    const double start = kDay0 + 7 * static_cast<double>(i);
    t->CostDays = 3;
    t->PlanType = cases[i].plan;
    t->ASAP_StartDate = start;
    t->ASAP_EndDate = start + 2;
    t->ALAP_StartDate = start + 2;  // two days of float
    t->ALAP_EndDate = start + 4;
    t->FFStartDate = start + cases[i].windowStart;
    t->FFEndDate = start + 2 + cases[i].windowEnd;
  }
  const TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  const TDCTaskTable table(project);
  const TDCGeometry g;
  for (bool fromTable : {false, true}) {
    const TDCLayout l = fromTable ? DCBuildLayout(table, calendar, g) : DCBuildLayout(project, calendar, g);
    ASSERT_EQ(l.Events.size(), 2 * cases.size());  // no links: every task owns both its events
    for (size_t i = 0; i < cases.size(); ++i) {
      const TVXPrjObject* t = project.TaskIterator[static_cast<int>(i)];
      const std::string at = "task " + std::to_string(i) + (fromTable ? ", from the table" : "");
      EXPECT_EQ(l.Events[2 * i].X, calendar.GetDayLeft(t->FFStartDate)) << at;
      EXPECT_EQ(l.Events[2 * i + 1].X, calendar.GetDayRight(t->FFEndDate)) << at;
    }
  }
}

TEST(DoubleCodeLayoutBuild, UnsupportedPlanMethodIsReported) {
  TVXProject project;
  Build(project, {"A 0 2"});
  project.ObjByID("A")->PlanType = static_cast<TPlanType>(9);
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  const TDCTaskTable table(project);
  for (bool fromTable : {false, true}) {
    try {
      if (fromTable)
        DCBuildLayout(table, calendar, TDCGeometry{});
      else
        DCBuildLayout(project, calendar, TDCGeometry{});
      FAIL() << "no error " << fromTable;
    } catch (const sys::Exception& e) {
      EXPECT_STREQ(e.what(), "不支持此计划方法");
    }
  }
}

TEST(DoubleCodeLayoutBuild, EmptyProjectHasNothing) {
  TVXProject project;
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  TDCLayout l = DCBuildLayout(project, calendar, TDCGeometry{});
  EXPECT_TRUE(l.Events.empty());
  EXPECT_TRUE(l.Arrows.empty());
}

TEST(DoubleCodeLayoutHits, TasksUnderThePointerAndByName) {
  TVXProject project;
  Build(project, {"A 0 3", "B 3 2 A", "C 3 2 A"});
  TCalendarDraw calendar = Weeks();
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  TDCGeometry g;
  TDCLayout l = DCBuildLayout(project, calendar, g);  // A 0..60 and B 60..100 at y 80, C 60..100 at y 128
  TVXPrjObject* a = project.ObjByID("A");
  TVXPrjObject* b = project.ObjByID("B");
  TVXPrjObject* c = project.ObjByID("C");
  EXPECT_EQ(DCTaskAt(project, l, g, 60, 80, true), b);
  EXPECT_EQ(DCTaskAt(project, l, g, 60, 80, false), a);
  EXPECT_EQ(DCTaskAt(project, l, g, 108, 89, true), b);
  EXPECT_EQ(DCTaskAt(project, l, g, 80, 137, true), c);
  EXPECT_EQ(DCTaskAt(project, l, g, 80, 140, true), nullptr);  // row 1, 12 px off its line
  EXPECT_EQ(DCTaskAt(project, l, g, 109, 80, true), nullptr);

  std::optional<tagPOINT> p = DCFindTaskByName(project, l, "C");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->x, 80);
  EXPECT_EQ(p->y, 128);
  EXPECT_EQ(project.Selected, c);
  EXPECT_FALSE(DCFindTaskByName(project, l, "X").has_value());

  TDCLayout stale = l;  // a task was added since the layout was built
  stale.Arrows.pop_back();
  EXPECT_EQ(DCTaskAt(project, stale, g, 60, 80, true), nullptr);
  EXPECT_FALSE(DCFindTaskByName(project, stale, "A").has_value());
}

// A seeded plan of n tasks: random dates and durations (some milestones),
// up to three predecessors among the earlier tasks with every link type,
// FS most often. With a fan-in over three, every eighth task gathers 16 up
// to fanIn predecessors; with cycles, a tenth as many links again join
// random tasks either way.
void RandomPlan(TVXProject& project, int n, unsigned seed, int fanIn = 3, bool cycles = false) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<TVXPrjObject*> tasks;
  for (int i = 0; i < n; ++i) {
    TVXPrjObject* t = project.InsertChild(project.ChildCount(), ttTask);
    t->SetTaskID("T" + std::to_string(i));
    const double start = kDay0 + pick(0, 40);
    const int days = pick(0, 9) == 0 ? 0 : pick(1, 8);
    t->CostDays = days;
    t->MileStone = days == 0;
    t->ASAP_StartDate = t->ALAP_StartDate = t->FFStartDate = start;
    t->ASAP_EndDate = t->ALAP_EndDate = start + std::max(0, days - 1);
    t->FFEndDate = t->ASAP_EndDate + pick(0, 2);
    const int preds = i == 0 ? 0 : fanIn > 3 && i % 8 == 0 ? pick(16, fanIn) : pick(0, 3);
    for (int k = 0; k < preds; ++k) {
      TVXPrjObject* p = tasks[static_cast<size_t>(pick(0, i - 1))];
      TVXTaskLink* l = t->AddFrontTaskImpl(p->TaskID);
      if (l) l->Type = static_cast<TFrontType>(pick(0, 5) < 3 ? ftFinishStart : pick(1, 4));
    }
    tasks.push_back(t);
  }
  for (int k = 0; cycles && k < n / 10; ++k) {
    TVXPrjObject* s = tasks[static_cast<size_t>(pick(0, n - 1))];
    TVXPrjObject* p = tasks[static_cast<size_t>(pick(0, n - 1))];
    if (TVXTaskLink* l = s->AddFrontTaskImpl(p->TaskID)) l->Type = static_cast<TFrontType>(pick(1, 4));
  }
}

// Seeded plans of 5 to 394 tasks, and two of 17: (seed 1866) one where a
// task's only successor had been left waiting in a row by another
// predecessor: placed, it leaves the waiting rows; (seed 184301, wide
// fan-ins) one where a shift from a row below the rows just made room in
// moves placed tasks into them, which must then be looked up for overlaps.
TEST(DoubleCodeLayoutPlain, RowsAreThoseOfThePlainRulesOnSeededPlans) {
  std::vector<std::tuple<unsigned, int, int>> plans;  // seed, tasks, fan-in
  for (unsigned seed = 1; seed <= 120; ++seed) plans.push_back({seed, 5 + static_cast<int>(seed * 7 % 390), 3});
  plans.push_back({1866, 17, 3});
  plans.push_back({184301, 17, 20});
  for (const auto& [seed, n, fanIn] : plans) {
    TVXProject indexed, plain;
    RandomPlan(indexed, n, seed, fanIn);
    RandomPlan(plain, n, seed, fanIn);
    const TCalendarDraw calendar = Weeks();
    DCAssignRows(indexed, calendar);
    testing::PlainDCAssignRows(plain, calendar);
    for (int i = 0; i < n; ++i) {
      const TVXPrjObject *x = indexed.TaskIterator[i], *y = plain.TaskIterator[i];
      ASSERT_EQ(x->DcRow, y->DcRow) << "seed " << seed << " task " << i;
      // The link-end counts too, against the plain count over the link order.
      ASSERT_EQ(std::tuple(x->StartLinkEnds, x->EndLinkEnds, x->FSSuccessorCount),
                std::tuple(y->StartLinkEnds, y->EndLinkEnds, y->FSSuccessorCount))
          << "seed " << seed << " task " << i;
    }
  }
}

// Scheduled plans of thousands of rows, so placement shifts rows across
// many row groups and runs of them and splits them as they fill.
TEST(DoubleCodeLayoutPlain, RowsAreThoseOfThePlainRulesOnPlansOfManyRows) {
  for (const auto shape : {testing::TPlanShape::Flat, testing::TPlanShape::Balanced}) {
    for (int links = 1; links <= 2; ++links) {
      testing::TGeneratorOptions o;
      o.Nodes = shape == testing::TPlanShape::Flat && links == 1 ? 8000 : 3000;  // the first: several runs of blocks
      o.Shape = shape;
      o.LinksPerTask = links;
      o.Seed = static_cast<std::uint64_t>(links);
      const std::unique_ptr<TVXProject> indexed = testing::GenerateProject(o), plain = testing::GenerateProject(o);
      int rows = 0;
      for (TVXProject* p : {indexed.get(), plain.get()}) {
        p->Calculate();
        for (int i = 0; i < p->TaskIterator.Count(); ++i) p->TaskIterator[i]->SumFFDate();
      }
      const TCalendarDraw calendar = Weeks();
      DCAssignRows(*indexed, calendar);
      testing::PlainDCAssignRows(*plain, calendar);
      for (int i = 0; i < indexed->TaskIterator.Count(); ++i) {
        ASSERT_EQ(indexed->TaskIterator[i]->DcRow, plain->TaskIterator[i]->DcRow) << links << " links, task " << i;
        rows = std::max(rows, indexed->TaskIterator[i]->DcRow + 1);
      }
      EXPECT_GT(rows, 500) << links << " links";
    }
  }
}

// Hubs of a thousand successors (sorted by their rows in one go) and
// layered plans, scheduled: the rows of the plain rules.
TEST(DoubleCodeLayoutPlain, RowsAreThoseOfThePlainRulesOnHubsAndLayers) {
  for (const bool hubs : {true, false}) {
    const testing::TGeneratedPlan plan = hubs ? testing::GenerateHubs(3200) : testing::GenerateLayeredDag(3000);
    TVXProject indexed, plain;
    for (TVXProject* p : {&indexed, &plain}) {
      const bool saved = TTaskData::ReadingData;
      TTaskData::ReadingData = true;
      testing::BuildProject(*p, plan);
      TTaskData::ReadingData = saved;
      p->Calculate();
      for (int i = 0; i < p->TaskIterator.Count(); ++i) p->TaskIterator[i]->SumFFDate();
    }
    const TCalendarDraw calendar = Weeks();
    DCAssignRows(indexed, calendar);
    testing::PlainDCAssignRows(plain, calendar);
    for (int i = 0; i < indexed.TaskIterator.Count(); ++i)
      ASSERT_EQ(indexed.TaskIterator[i]->DcRow, plain.TaskIterator[i]->DcRow) << (hubs ? "hubs" : "layers") << ", task " << i;
  }
}

// A hub of 150 successors of every link type, starting before and after it
// ends, some of them milestones, and their successors: ranked as whole days
// (even seeds) or with half days among them (odd seeds), the rows of the
// plain rules.
TEST(DoubleCodeLayoutPlain, RowsAroundAWideHubAreThoseOfThePlainRules) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TVXProject indexed, plain;
    std::vector<int> starts, days, types, next;
    for (int i = 0; i < 150; ++i) {
      starts.push_back(pick(0, 10));
      days.push_back(pick(0, 6));
      types.push_back(pick(0, 2) ? ftFinishStart : pick(1, 4));
      next.push_back(pick(0, 3) == 0 ? pick(0, i) : -1);
    }
    for (TVXProject* p : {&indexed, &plain}) {
      auto add = [&](const std::string& id, double start, int length) {
        TVXPrjObject* t = p->InsertChild(p->ChildCount(), ttTask);
        t->SetTaskID(id);
        t->CostDays = length;
        t->MileStone = length == 0;
        t->ASAP_StartDate = t->ALAP_StartDate = t->FFStartDate = kDay0 + start;
        t->ASAP_EndDate = t->ALAP_EndDate = t->FFEndDate = kDay0 + start + std::max(0, length - 1);
        return t;
      };
      add("H", 0, 5);
      for (int i = 0; i < 150; ++i) {
        const double half = seed % 2 && i % 7 == 0 ? 0.5 : 0;
        TVXTaskLink* l = add("S" + std::to_string(i), starts[i] + half, days[i])->AddFrontTaskImpl("H");
        ASSERT_NE(l, nullptr);
        l->Type = static_cast<TFrontType>(types[i]);
      }
      for (int i = 0; i < 150; ++i)
        if (next[i] >= 0) add("N" + std::to_string(i), starts[i] + 3, 2)->AddFrontTaskImpl("S" + std::to_string(next[i]));
    }
    const TCalendarDraw calendar = Weeks();
    DCAssignRows(indexed, calendar);
    testing::PlainDCAssignRows(plain, calendar);
    for (int i = 0; i < indexed.TaskIterator.Count(); ++i)
      ASSERT_EQ(indexed.TaskIterator[i]->DcRow, plain.TaskIterator[i]->DcRow) << "seed " << seed << " task " << i;
  }
}

// Wide fan-ins (whose scans resume where the last one stopped), every link
// type, milestones and cycles: the same numbers and sharing as the rules
// calling themselves.
TEST(DoubleCodeLayoutPlain, EventNumbersAreThoseOfThePlainRulesOnSeededPlans) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    TVXProject indexed, plain;
    const int n = 20 + static_cast<int>(seed * 7 % 150);
    const int fanIn = seed % 3 == 0 ? 3 : 30;
    RandomPlan(indexed, n, seed, fanIn, seed % 2 == 0);
    RandomPlan(plain, n, seed, fanIn, seed % 2 == 0);
    const TCalendarDraw calendar = Weeks();
    DCAssignRows(indexed, calendar);
    DCAssignRows(plain, calendar);
    DCNumberEvents(indexed);
    testing::PlainDCNumberEvents(plain);
    for (int i = 0; i < n; ++i) {
      const TVXPrjObject* a = indexed.TaskIterator[i];
      const TVXPrjObject* b = plain.TaskIterator[i];
      ASSERT_EQ(std::tuple(a->StartEventNo, a->EndEventNo, a->StartEventShared, a->EndEventShared),
                std::tuple(b->StartEventNo, b->EndEventNo, b->StartEventShared, b->EndEventShared))
          << "seed " << seed << " task " << i;
    }
  }
}

// A seeded plan with every plan type, lags and leads, and a foreign project
// whose tasks link among themselves and to the plan (ends outside the task order).
void VariedPlan(TVXProject& project, int n, unsigned seed) {
  RandomPlan(project, n, seed, seed % 2 ? 30 : 3, seed % 3 == 0);
  std::mt19937 rng(seed * 7919);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < project.TaskIterator.Count(); ++i) {
    TVXPrjObject* t = project.TaskIterator[i];
    t->StartDate = t->ASAP_StartDate + pick(0, 2);
    t->EndDate = t->ASAP_EndDate + pick(0, 2);
    t->ALAP_StartDate = t->ASAP_StartDate + pick(0, 3);
    t->ALAP_EndDate = t->ASAP_EndDate + pick(0, 3);
    t->PlanType = static_cast<TPlanType>(pick(1, 8));
  }
  testing::AddLinkedForeignProject(project);
  const TTaskLinkIterator& links = project.TaskLinkIterator;
  for (int i = 0; i < links.Count(); ++i) links[i]->FreeTime = pick(-3, 3);
}

// The table holds what the tasks and links hold, and its free-float sum is
// the model's, bit for bit, with every plan type, link type, lag and lead.
TEST(DoubleCodeTaskTable, WhatTheWalkTakesIsWhatTheTasksAndLinksHold) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    TVXProject summed, walked;
    const int n = 5 + static_cast<int>(seed * 13 % 200);
    VariedPlan(summed, n, seed);
    VariedPlan(walked, n, seed);
    for (int i = 0; i < summed.TaskIterator.Count(); ++i) summed.TaskIterator[i]->SumFFDate();
    const TDCTaskTable table(walked, TDCTaskTable::kSumFreeFloat | TDCTaskTable::kLinkOrder);
    const TTaskIterator& tasks = walked.TaskIterator;
    ASSERT_EQ(table.Size(), tasks.Count());
    auto nodeOf = [&](const TVXPrjObject* t) { return tasks.TaskIndexOf(t); };
    for (int v = 0; v < table.Size(); ++v) {
      const TVXTask* t = tasks[v];
      const TDCTaskRecord& r = table.Record(v);
      const TDCTaskPlanDates& d = table.PlanDates(v);
      const std::string at = "seed " + std::to_string(seed) + " task " + std::to_string(v);
      ASSERT_EQ(table.Task(v), t) << at;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(t->FFStartDate),
                std::bit_cast<std::uint64_t>(summed.TaskIterator[v]->FFStartDate)) << at;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(t->FFEndDate),
                std::bit_cast<std::uint64_t>(summed.TaskIterator[v]->FFEndDate)) << at;
      EXPECT_EQ(std::tuple(r.FFStartDate, r.FFEndDate, d.ASAP_StartDate, d.ASAP_EndDate, d.ALAP_StartDate,
                           d.ALAP_EndDate, r.CostDays, r.PlanType, r.MileStone, r.HasFrontLinks, r.HasLateLinks),
                std::tuple(t->FFStartDate, t->FFEndDate, t->ASAP_StartDate, t->ASAP_EndDate, t->ALAP_StartDate,
                           t->ALAP_EndDate, t->CostDays, static_cast<std::uint8_t>(t->PlanType), t->MileStone,
                           t->FrontLinks.Count() > 0, t->LateLinks.Count() > 0))
          << at;
      // The task's links in its own order, ends outside the task order left out.
      std::vector<std::pair<int, int>> preds, succs, tablePreds, tableSuccs;
      for (const TVXTaskLink* l : t->FrontLinks)
        if (nodeOf(l->FrontTask) >= 0) preds.push_back({nodeOf(l->FrontTask), l->Type});
      for (const TVXTaskLink* l : t->LateLinks)
        if (nodeOf(l->Task) >= 0) succs.push_back({nodeOf(l->Task), l->Type});
      for (const auto& e : table.Preds(v)) tablePreds.push_back({e.node, e.type});
      for (const auto& e : table.Succs(v)) tableSuccs.push_back({e.node, e.type});
      EXPECT_EQ(tablePreds, preds) << at;
      EXPECT_EQ(tableSuccs, succs) << at;
    }
    const TTaskLinkIterator& links = walked.TaskLinkIterator;
    ASSERT_EQ(table.LinkEnds().size(), static_cast<size_t>(links.Count()));
    int outside = 0;
    for (int i = 0; i < links.Count(); ++i) {
      const TDCLinkEnds& e = table.LinkEnds()[static_cast<size_t>(i)];
      EXPECT_EQ(std::tuple(e.pred, e.succ, e.type),
                std::tuple(nodeOf(links[i]->FrontTask), nodeOf(links[i]->Task), static_cast<int>(links[i]->Type)))
          << "seed " << seed << " link " << i;
      outside += e.pred < 0 || e.succ < 0 ? 1 : 0;
    }
    EXPECT_GT(outside, 0) << seed;  // the foreign tasks' links
  }
}

TEST(DoubleCodeTaskTable, WithoutExtrasTheWalkChangesNothingAndTakesNoLinkOrder) {
  TVXProject project;
  VariedPlan(project, 30, 5);
  for (int i = 0; i < project.TaskIterator.Count(); ++i) project.TaskIterator[i]->FFEndDate = -1;
  const TDCTaskTable table(project);
  EXPECT_TRUE(table.LinkEnds().empty());
  for (int v = 0; v < table.Size(); ++v) {
    EXPECT_EQ(project.TaskIterator[v]->FFEndDate, -1);
    EXPECT_EQ(table.Record(v).FFEndDate, -1);
  }
}

// Events and arrows from a table are those from the tasks: every plan type
// and milestone, rows and numbers as the steps left them.
TEST(DoubleCodeLayoutBuild, FromATableAsFromTheTasks) {
  const TDCGeometry g{32, 48, 8};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    TVXProject project;
    VariedPlan(project, 5 + static_cast<int>(seed * 11 % 150), seed);
    const TDCTaskTable table(project, TDCTaskTable::kSumFreeFloat);
    const TCalendarDraw calendar = Weeks();
    DCAssignRows(calendar, table);
    DCNumberEvents(table);
    const TDCLayout fromTasks = DCBuildLayout(project, calendar, g);
    const TDCLayout fromTable = DCBuildLayout(table, calendar, g);
    EXPECT_EQ(fromTable.Events, fromTasks.Events) << seed;
    EXPECT_EQ(fromTable.Arrows, fromTasks.Arrows) << seed;
  }
}

// A laid-out plan for the build step by seed: many short rows, or one
// crowded row (a chain listed forward or backward, with tasks meeting and
// not); for some seeds a task dragged far below the rest.
void BuildStepPlan(TVXProject& project, const TCalendarDraw& calendar, unsigned seed) {
  if (seed % 3 == 0) {
    std::vector<std::string> chain;
    for (int i = 0; i < 60; ++i)
      chain.push_back("C" + std::to_string(i) + " " + std::to_string(3 * i + (i % 4 == 0 ? 1 : 0)) + " " +
                      std::to_string(i % 5 == 0 ? 0 : 2) + (i ? " C" + std::to_string(i - 1) : ""));
    if (seed % 2) std::reverse(chain.begin(), chain.end());
    Build(project, chain);
  } else {
    RandomPlan(project, 20 + static_cast<int>(seed * 13 % 200), seed);
  }
  DCAssignRows(project, calendar);
  DCNumberEvents(project);
  if (seed % 4 == 1) project.TaskIterator[0]->DcRow = 1000000;
}

// The end-event mark is the plain rule's: some event on the arrow's row line
// less than the radius from its right end; with events of no radius (none
// is that near), and with rows of no height (every row on one line).
TEST(DoubleCodeLayoutBuild, EndEventMarksAsByLookingAtEveryEvent) {
  for (const TDCGeometry g : {TDCGeometry{32, 48, 8}, TDCGeometry{32, 48, 0}, TDCGeometry{32, 0, 8}})
    for (unsigned seed = 1; seed <= 24; ++seed) {
      TVXProject project;
      const TCalendarDraw calendar = Weeks();
      BuildStepPlan(project, calendar, seed);
      const TDCLayout layout = DCBuildLayout(project, calendar, g);
      for (size_t i = 0; i < layout.Arrows.size(); ++i) {
        const TDCArrow& a = layout.Arrows[i];
        if (project.TaskIterator[static_cast<int>(i)]->CostDays <= 0)
          continue;  // a milestone's arrow has no end event
        const bool plain = std::any_of(layout.Events.begin(), layout.Events.end(), [&](const TDCEvent& e) {
          return e.Y == a.Y && e.X > a.RightX - g.EventRadius && e.X < a.RightX + g.EventRadius;
        });
        ASSERT_EQ(a.EndEvent != 0, plain) << "seed " << seed << " task " << i << ", radius " << g.EventRadius
                                          << ", rows " << g.RowHeight << " high";
      }
    }
}

// The orders handed to the index are those of a sort by (y, x) of the
// events and by (y, left x) of the arrows, list position breaking ties, with
// row lines close together, one crowded, one far off, and none apart (rows
// of no height).
TEST(DoubleCodeLayoutBuild, OrdersAsASortByRowLineAndX) {
  std::vector<std::uint64_t> keys, scratch;
  for (const TDCGeometry g : {TDCGeometry{32, 48, 8}, TDCGeometry{32, 0, 8}})
    for (unsigned seed = 1; seed <= 12; ++seed) {
      TVXProject project;
      const TCalendarDraw calendar = Weeks();
      BuildStepPlan(project, calendar, seed);
      const TDCLayout l = DCBuildLayout(project, calendar, g);
      std::vector<int> events, arrows;
      DCOrderBy(
          l.Events.size(), [&](size_t i) { return l.Events[i].Y; }, [&](size_t i) { return l.Events[i].X; }, events,
          keys, scratch);
      DCOrderBy(
          l.Arrows.size(), [&](size_t i) { return l.Arrows[i].Y; }, [&](size_t i) { return l.Arrows[i].LeftX; },
          arrows, keys, scratch);
      EXPECT_EQ(l.EventOrder, events) << "seed " << seed << ", rows " << g.RowHeight << " high";
      EXPECT_EQ(l.ArrowOrder, arrows) << "seed " << seed << ", rows " << g.RowHeight << " high";
    }
}

TEST(DoubleCodeLayoutGeometry, RowAtTheNearestRowLine) {
  TDCGeometry g;  // lines at 80, 128, 176
  for (auto [y, row] :
       std::vector<std::pair<int, int>>{{0, 0}, {80, 0}, {103, 0}, {104, 1}, {128, 1}, {151, 1}, {152, 2}})
    EXPECT_EQ(g.RowAt(y), row) << y;
  EXPECT_EQ(g.RowY(2), 176);
}

}  // namespace
}  // namespace KWPrjStruct
