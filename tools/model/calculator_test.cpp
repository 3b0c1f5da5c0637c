// TCalculator on projects of the model: the link table and its mirror, the
// textbook fixtures, the span rules, degenerate input and cycles.
#include "tools/model/calculator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "tools/model/model.h"

namespace KWPrjStruct {
namespace {

// March 2025: Saturday 1, Monday 3 ... Friday 28.
constexpr double kFeb28 = 45716;
// Mar(1) is kFeb28 + 1, the Saturday named above.
double Mar(int day) { return kFeb28 + day; }

// Wraps a project and maps task names to tasks, so tests can build plans by name and read the
// results back.
class Plan {
 public:
  // The sevenDays form sets all seven flags to 1. The default start is Monday 3.
  explicit Plan(bool sevenDays = false, double start = Mar(3)) {
    if (sevenDays)
      p.Calendar.SetCalendar(1, 1, 1, 1, 1, 1, 1);
    else
      p.Calendar.SetCalendar(0, 1, 1, 1, 1, 1, 0);
    p.SetPlanType(ptASAP);
    p.SetStartDate(start);
  }

  // Without a parent the task goes at the end of the project's top level. Both limit dates take
  // the same value.
  TVXTask* Task(const std::string& name, double days, TPlanType plan = ptASAP, double limited = 0,
               TVXPrjObject* parent = nullptr) {
    TVXPrjObject* at = parent ? parent : &p;
    auto* t = static_cast<TVXTask*>(at->InsertChild(at->ChildCount(), ttTask));
    t->SetTaskID(name);
    t->SetName(name);
    t->SetCostDays(days);
    t->SetPlanType(plan);
    t->LimitedStartDate = limited;
    t->LimitedEndDate = limited;
    // The map is keyed by name, so a repeated name replaces the earlier entry.
    tasks[name] = t;
    return t;
  }

  // tasks.at throws for an unknown successor, but the predecessor is named only by ID.
  TVXTaskLink* Link(const std::string& pred, const std::string& succ, int type = 1, double lag = 0) {
    TVXTaskLink* link = tasks.at(succ)->AddFrontTaskImpl(pred);
    link->SetType(static_cast<TFrontType>(type));
    link->SetFreeTime(lag);
    return link;
  }

  TVXPrjObject* Summary(TVXPrjObject* parent = nullptr) {
    TVXPrjObject* at = parent ? parent : &p;
    return at->InsertChild(at->ChildCount(), ttAbstractTask);
  }

  TVXTask& operator[](const std::string& name) { return *tasks.at(name); }

  // Switches the project to backward planning and sets the end that the late pass starts from.
  void Backward(double end) {
    p.SetPlanType(ptALAP);
    p.SetEndDate(end);
  }

  // Calls the calculator directly; the tests expect it to return 1 on success.
  int Calculate() { return p.Calculator->Calculate(); }

  TVXProject p;
  std::map<std::string, TVXTask*> tasks;
};

// Only sys::Exception is caught and other exceptions pass through. A call that throws nothing
// returns fixed text, so EXPECT_EQ shows the difference.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const sys::Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// ---- The link table ---------------------------------------------------------

struct LinkRow {
  const char* what;
  int type;
  double lag;
  double predDays;
  TPlanType predPlan;
  double predLimited;
  double succStart;  // 0: not checked
  double succEnd;    // 0: not checked
};

class CalcLinkTable : public ::testing::TestWithParam<LinkRow> {};

// A 5-day predecessor Monday 3 to Friday 7, then one successor of 3 days.
TEST_P(CalcLinkTable, Forward) {
  const LinkRow r = GetParam();
  Plan plan;
  plan.Task("A", r.predDays, r.predPlan, r.predLimited);
  plan.Task("B", 3);
  plan.Link("A", "B", r.type, r.lag);
  plan.Calculate();
  // A zero in the row skips that date, and rows set only the date their type decides.
  if (r.succStart) {
    EXPECT_EQ(plan["B"].StartDate, r.succStart);
  }
  if (r.succEnd) {
    EXPECT_EQ(plan["B"].EndDate, r.succEnd);
  }
  EXPECT_TRUE(plan.p.Calendar.IsWorkingDay(plan["B"].StartDate));
}

// FS 2 leaves Mon 10 and Tue 11 free, so B starts Wed 12, and 2.9 truncates to the same. FS -1
// overlaps onto Fri 7. SS 1 gives Tue 4. FF 1 moves B's end to Mon 10.
INSTANTIATE_TEST_SUITE_P(Rows, CalcLinkTable,
                         ::testing::Values(LinkRow{"FS 0", 1, 0, 5, ptASAP, 0, Mar(10), Mar(12)},
                                           LinkRow{"FS 2", 1, 2, 5, ptASAP, 0, Mar(12), 0},
                                           LinkRow{"FS 2.9 counts 2", 1, 2.9, 5, ptASAP, 0, Mar(12), 0},
                                           LinkRow{"FS -1", 1, -1, 5, ptASAP, 0, Mar(7), 0},
                                           LinkRow{"FS -2", 1, -2, 5, ptASAP, 0, Mar(6), 0},
                                           LinkRow{"SS 0", 2, 0, 5, ptASAP, 0, Mar(3), 0},
                                           LinkRow{"SS 1", 2, 1, 5, ptASAP, 0, Mar(4), 0},
                                           LinkRow{"FF 0", 3, 0, 5, ptASAP, 0, 0, Mar(7)},
                                           LinkRow{"FF 1", 3, 1, 5, ptASAP, 0, 0, Mar(10)},
                                           // The predecessor starts on Wednesday 12: the successor ends the
                                           // work day before.
                                           LinkRow{"SF 0", 4, 0, 5, ptMSO, Mar(12), 0, Mar(11)},
                                           // A milestone on Wednesday 5 "finishes" on Tuesday 4.
                                           LinkRow{"milestone FS 0", 1, 0, 0, ptMSO, Mar(5), Mar(5), 0},
                                           LinkRow{"milestone FS -1", 1, -1, 0, ptMSO, Mar(5), Mar(4), 0},
                                           LinkRow{"half-day milestone FS 0", 1, 0, 0.5, ptMSO, Mar(5),
                                                   Mar(5), 0},
                                           LinkRow{"milestone FF 0", 3, 0, 0, ptMSO, Mar(12), 0, Mar(11)}),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(info.param.what))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The late pass from a successor pinned to Monday 10 - Friday 14 (a
// must-finish-on constraint) in a plan due Friday 28: the predecessor's late
// dates mirror the forward rules.
struct MirrorRow {
  const char* what;
  int type;
  double lag;
  double predDays;
  double lateStart;
  double lateEnd;
};

class CalcLinkTableMirror : public ::testing::TestWithParam<MirrorRow> {};

TEST_P(CalcLinkTableMirror, Backward) {
  const MirrorRow r = GetParam();
  Plan plan;
  plan.Backward(Mar(28));
  plan.Task("A", r.predDays);
  plan.Task("B", 5, ptMFO, Mar(14));
  plan.Link("A", "B", r.type, r.lag);
  plan.Calculate();
  // B keeps Mon 10 to Fri 14 whatever the link, so each row shows only A's late dates.
  EXPECT_EQ(plan["B"].ALAP_StartDate, Mar(10));
  EXPECT_EQ(plan["A"].ALAP_StartDate, r.lateStart);
  EXPECT_EQ(plan["A"].ALAP_EndDate, r.lateEnd);
}

// FS 2 makes A end by Wed 5; five work days back from there is Thu 27 February, kFeb28 - 1. SF 0
// lets A start as late as Mon 17, the work day after B's end, so A ends Fri 21.
INSTANTIATE_TEST_SUITE_P(Rows, CalcLinkTableMirror,
                         ::testing::Values(MirrorRow{"FS 0", 1, 0, 5, Mar(3), Mar(7)},
                                           MirrorRow{"FS 2", 1, 2, 5, kFeb28 - 1, Mar(5)},
                                           MirrorRow{"FS -1", 1, -1, 5, Mar(4), Mar(10)},
                                           MirrorRow{"FS -2", 1, -2, 5, Mar(5), Mar(11)},
                                           MirrorRow{"SS 0", 2, 0, 5, Mar(10), Mar(14)},
                                           MirrorRow{"SS 1", 2, 1, 5, Mar(7), Mar(13)},
                                           MirrorRow{"FF 0", 3, 0, 5, Mar(10), Mar(14)},
                                           MirrorRow{"SF 0", 4, 0, 5, Mar(17), Mar(21)},
                                           MirrorRow{"milestone FS 0", 1, 0, 0, Mar(10), Mar(10)},
                                           MirrorRow{"milestone FS -1", 1, -1, 0, Mar(11), Mar(11)},
                                           MirrorRow{"milestone FF 0", 3, 0, 0, Mar(17), Mar(17)}),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(info.param.what))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A runs Mon 3 to Fri 7, and FS 3 alone would start B on Thu 13. The constraint keeps B on Mon 10
// to Fri 14 instead.
TEST(CalcConstraints, MustFinishOnWinsOverLinks) {
  Plan plan;
  plan.Task("A", 5);
  plan.Task("B", 5, ptMFO, Mar(14));
  plan.Link("A", "B", 1, 3);
  plan.Calculate();
  EXPECT_EQ(plan["B"].StartDate, Mar(10));
  EXPECT_EQ(plan["B"].EndDate, Mar(14));
}

TEST(CalcConstraints, UnsetDateReadsTodayFromTheClock) {
  // The clock is fixed, so a constraint with date 0 takes the day part of Wed 19 and drops the
  // time.
  sys::ScopedClock clock(Mar(19) + 0.4);  // Wednesday 19, mid-morning
  Plan plan;
  plan.Task("A", 2, ptMSO);
  plan.Calculate();
  EXPECT_EQ(plan["A"].StartDate, Mar(19));
  EXPECT_EQ(plan["A"].EndDate, Mar(20));
}

// A 1-day task ends the day it starts and a 0-day task has start equal to end. The project ends
// with the longest task.
TEST(CalcPlain, TasksWithoutLinksStartOnTheProjectStart) {
  Plan plan;
  plan.Task("five", 5);
  plan.Task("one", 1);
  plan.Task("none", 0);
  plan.Calculate();
  EXPECT_EQ(plan["five"].StartDate, Mar(3));
  EXPECT_EQ(plan["five"].EndDate, Mar(7));
  EXPECT_EQ(plan["one"].EndDate, Mar(3));
  EXPECT_EQ(plan["none"].StartDate, Mar(3));
  EXPECT_EQ(plan["none"].EndDate, Mar(3));
  EXPECT_EQ(plan.p.EndDate, Mar(7));
}

// ---- Textbook fixtures ----------------------------------------------------------

struct Expect {
  const char* task;
  // Day numbers in March, converted through Mar inside Check.
  double es, ef, ls, lf;
  bool critical;
  double total, free;
};

// Two chains from A, A→B→D and A→C→E, join at F. Every link is FS 0.
void Build(Plan& plan) {
  plan.Task("A", 3);
  plan.Task("B", 4);
  plan.Task("C", 2);
  plan.Task("D", 5);
  plan.Task("E", 3);
  plan.Task("F", 2);
  plan.Link("A", "B");
  plan.Link("A", "C");
  plan.Link("B", "D");
  plan.Link("C", "E");
  plan.Link("D", "F");
  plan.Link("E", "F");
}

void Check(Plan& plan, const std::vector<Expect>& rows) {
  for (const Expect& x : rows) {
    SCOPED_TRACE(x.task);
    TVXTask& t = plan[x.task];
    EXPECT_EQ(t.ASAP_StartDate, Mar(x.es));
    EXPECT_EQ(t.ASAP_EndDate, Mar(x.ef));
    EXPECT_EQ(t.ALAP_StartDate, Mar(x.ls));
    EXPECT_EQ(t.ALAP_EndDate, Mar(x.lf));
    EXPECT_EQ(t.Critical, x.critical);
    EXPECT_EQ(t.TotalDiff, x.total);
    EXPECT_EQ(t.FreeDays, x.free);
  }
}

// The path A, B, D, F takes 3+4+5+2 = 14 days from Mon 3 to Sun 16. E must end by 14, so C can
// start on 10 rather than 6, a float of 4.
TEST(CalcFixtures, SixTasksOnASevenDayCalendar) {
  Plan plan(true);
  Build(plan);
  EXPECT_EQ(plan.Calculate(), 1);
  Check(plan, {{"A", 3, 5, 3, 5, true, 0, 0},
               {"B", 6, 9, 6, 9, true, 0, 0},
               {"C", 6, 7, 10, 11, false, 4, 0},
               {"D", 10, 14, 10, 14, true, 0, 0},
               {"E", 8, 10, 12, 14, false, 4, 4},
               {"F", 15, 16, 15, 16, true, 0, 0}});
  EXPECT_EQ(plan["C"].StartDate, Mar(6));  // final dates are the early ones
  EXPECT_EQ(plan.p.StartDate, Mar(3));
  EXPECT_EQ(plan.p.EndDate, Mar(16));  // a Sunday
  // The project's own late dates and cost days follow its tasks.
  EXPECT_EQ(plan.p.ALAP_StartDate, Mar(3));
  EXPECT_EQ(plan.p.ALAP_EndDate, Mar(16));
  EXPECT_EQ(plan.p.ASAP_EndDate, Mar(16));
  EXPECT_EQ(plan.p.CostDays, 14);
}

// Monday to Friday with Wednesday 12 a holiday. Floats are calendar days:
// B -> D is tight but spans the holiday, so B shows the holiday as free float.
TEST(CalcFixtures, WorkWeekWithAHoliday) {
  Plan plan;
  plan.p.Calendar.AddHoliday(Mar(12));
  Build(plan);
  plan.Calculate();
  // B's four days run Thu 6, Fri 7, Mon 10 and Tue 11. D cannot start until Thu 13, so B's free
  // float counts Wed 12.
  Check(plan, {{"A", 3, 5, 3, 5, true, 0, 0},
               {"B", 6, 11, 6, 11, true, 0, 1},
               {"C", 6, 7, 13, 14, false, 7, 2},
               {"D", 13, 19, 13, 19, true, 0, 0},
               {"E", 10, 13, 17, 19, false, 7, 6},
               {"F", 20, 21, 20, 21, true, 0, 0}});
  EXPECT_EQ(plan.p.EndDate, Mar(21));
}

TEST(CalcFixtures, BackwardFromFriday28) {
  Plan plan;
  plan.p.Calendar.AddHoliday(Mar(12));
  plan.Backward(Mar(28));
  Build(plan);
  plan.Calculate();
  // C and E have slack, but a backward plan flags every as-soon-as-possible
  // task critical.
  Check(plan, {{"A", 10, 13, 10, 13, true, 0, 0},
               {"B", 14, 19, 14, 19, true, 0, 0},
               {"C", 14, 17, 20, 21, true, 6, 0},
               {"D", 20, 26, 20, 26, true, 0, 0},
               {"E", 18, 20, 24, 26, true, 6, 6},
               {"F", 27, 28, 27, 28, true, 0, 0}});
  EXPECT_EQ(plan["A"].StartDate, Mar(10));
  EXPECT_EQ(plan.p.StartDate, Mar(10));
  EXPECT_EQ(plan.p.EndDate, Mar(28));
  EXPECT_EQ(plan.p.ALAP_StartDate, Mar(10));
  EXPECT_EQ(plan.p.ASAP_StartDate, Mar(10));
  EXPECT_EQ(plan.p.ASAP_EndDate, Mar(28));
  EXPECT_EQ(plan.p.CostDays, 14);  // Monday 10 to Friday 28 less the holiday
}

TEST(CalcEntry, CalculateImplPlacesWithoutFloatsOrSpanRules) {
  Plan plan(true);
  Build(plan);
  plan["C"].SetTotalDiff(123);
  // Returns 1 but leaves the floats alone, so 123 survives. It also leaves the visit marks and
  // in-degrees where the pass ended.
  EXPECT_EQ(plan.p.Calculator->CalculateImpl(), 1);
  EXPECT_EQ(plan["F"].EndDate, Mar(16));
  EXPECT_EQ(plan.p.EndDate, Mar(16));
  EXPECT_EQ(plan["C"].TotalDiff, 123);  // floats belong to Calculate
  EXPECT_EQ(plan.p.Calculator->GetMaxDate(), Mar(16));
  EXPECT_EQ(plan.p.Calculator->GetMinDate(), Mar(3));
  EXPECT_FALSE(plan.p.Calculator->IsCyclic());
  EXPECT_TRUE(plan["F"].Visited);
  // F's in-degree is counted down to 0 by the pass. Resetting restores its two incoming links.
  EXPECT_EQ(plan.p.Calculator->GetInDegree(&plan["F"]), 0);
  plan.p.Calculator->ResetVisitFlags();
  EXPECT_EQ(plan.p.Calculator->GetInDegree(&plan["F"]), 2);
}

// Only the two plan types used elsewhere place tasks, so A's start stays 0 while the call still
// returns 1.
TEST(CalcEntry, OtherProjectPlanTypePlacesNothing) {
  Plan plan;
  plan.Task("A", 3);
  plan.p.SetPlanType(ptMSO);
  EXPECT_EQ(plan.Calculate(), 1);
  EXPECT_EQ(plan["A"].StartDate, 0);
}

TEST(CalcFloats, NoSentinelAndNoSuccessorRule) {
  Plan plan;
  plan.Task("A", 2);
  plan.Task("B", 5);
  plan.Task("C", 1);
  plan.Link("A", "C", 2, 0);  // SS: C may start with A
  // B's five days set the end at Fri 7, so C, a 1-day task starting Mon 3 with no successor, could
  // also start Fri 7. With no end node, its free float equals its total.
  plan.Calculate();
  EXPECT_EQ(plan["A"].FreeDays, 0);
  EXPECT_EQ(plan["C"].TotalDiff, 4);  // could start on Friday 7 as well
  EXPECT_EQ(plan["C"].FreeDays, plan["C"].TotalDiff);
  EXPECT_FALSE(plan["C"].Critical);
  EXPECT_TRUE(plan["B"].Critical);
}

// ---- Span rules ----------------------------------------------------------------

TEST(CalcSpan, SaturdayStartIsRestoredAfterTheCalculation) {
  // The task moves to Monday 3. The project's field returns to Saturday 1 while the calculator
  // keeps Monday 3.
  Plan plan(false, Mar(1));
  plan.Task("A", 5);
  plan.Calculate();
  EXPECT_EQ(plan["A"].StartDate, Mar(3));
  EXPECT_EQ(plan.p.StartDate, Mar(1));
  EXPECT_EQ(plan.p.Calculator->StartDate, Mar(3));
}

TEST(CalcSpan, ConstraintBeforeTheStartPullsTheProjectStart) {
  Plan plan;
  // The constraint date lies before the project start, so the start is pulled back to it and the
  // unconstrained task moves back with it.
  plan.Task("early", 2, ptMSO, kFeb28 - 2);  // Wednesday 26 February
  plan.Task("free", 3);
  plan.Calculate();
  EXPECT_EQ(plan["early"].StartDate, kFeb28 - 2);
  EXPECT_EQ(plan.p.StartDate, kFeb28 - 2);
  EXPECT_EQ(plan["free"].StartDate, kFeb28 - 2);  // the whole plan moves with it
}

TEST(CalcSpan, StartNeverLaterThanBeforeAndEndFromFinalDates) {
  Plan plan;
  plan.Task("A", 5);
  // The constraint holds the end at Monday 31. Once it is removed, the end falls back to A's
  // Friday 7.
  plan.Task("late", 2, ptFNET, Mar(31));
  plan.Calculate();
  EXPECT_LE(plan.p.StartDate, Mar(3));
  EXPECT_EQ(plan.p.EndDate, Mar(31));
  plan["late"].SetPlanType(ptASAP);
  plan.Calculate();
  EXPECT_EQ(plan.p.EndDate, Mar(7));
}

// After A shrinks to 2 days the deadline stays Fri 28. B fills Wed 26 to Fri 28, so A's late start
// is Mon 24.
TEST(CalcSpan, BackwardDeadlineSurvivesEdits) {
  Plan plan;
  plan.Backward(Mar(28));
  plan.Task("A", 5);
  plan.Task("B", 3);
  plan.Link("A", "B");
  plan.Calculate();
  EXPECT_EQ(plan["B"].ALAP_EndDate, Mar(28));
  plan["A"].SetCostDays(2);
  plan.Calculate();
  EXPECT_EQ(plan.p.EndDate, Mar(28));
  EXPECT_EQ(plan["A"].ALAP_StartDate, Mar(24));
}

TEST(CalcSpan, SummaryTasksRollUp) {
  Plan plan;
  // b follows a: a runs Mon 3 to Wed 5 and b Thu 6 to Fri 7, so the group spans five work days.
  auto* group = plan.p.InsertChild(0, ttAbstractTask);
  auto* a = static_cast<TVXTask*>(group->InsertChild(0, ttTask));
  a->SetTaskID("a");
  a->SetCostDays(3);
  auto* b = static_cast<TVXTask*>(group->InsertChild(1, ttTask));
  b->SetTaskID("b");
  b->SetCostDays(2);
  b->AddFrontTaskImpl("a");
  plan.p.UpdateEditStatus();
  plan.Calculate();
  EXPECT_EQ(group->StartDate, Mar(3));
  EXPECT_EQ(group->EndDate, Mar(7));
  EXPECT_EQ(group->ASAP_EndDate, Mar(7));
  EXPECT_EQ(group->CostDays, 5);
  EXPECT_TRUE(group->GetIsModified());
  EXPECT_TRUE(b->GetIsModified());
  EXPECT_EQ(b->CalcStartDate, Mar(6));

  // A second run changes nothing and marks nothing.
  plan.p.UpdateEditStatus();
  plan.Calculate();
  EXPECT_FALSE(b->GetIsModified());
  EXPECT_FALSE(group->GetIsModified());
}

// A task whose whole days are 0 is a milestone in the roll-ups as in the
// placement: a half-day milestone gives the summary the 0-day span.
TEST(CalcSpan, SummaryOverAMilestoneOfAnyFractionOfADay) {
  // Both 0 and 0.5 days must give the same roll-up: Monday 3 to Sunday 9, which holds five work
  // days.
  for (const double days : {0.0, 0.5}) {
    SCOPED_TRACE(days);
    Plan plan;
    TVXPrjObject* group = plan.Summary();
    plan.Task("A", 3, ptASAP, 0, group);
    plan.Task("M", days, ptMSO, Mar(10), group);
    plan.Calculate();
    EXPECT_EQ(group->StartDate, Mar(3));
    EXPECT_EQ(group->EndDate, Mar(9));
    EXPECT_EQ(group->CostDays, 5);
  }
}

// After a calculation every summary is the roll-up of its children, however
// deep, whatever the plan's history.
TEST(CalcSpan, NestedSummariesHaveOneAnswer) {
  Plan plan;
  TVXPrjObject* outer = plan.Summary();
  TVXPrjObject* inner = plan.Summary(outer);
  plan.Task("A", 3, ptASAP, 0, inner);
  const auto expectSpan = [&](const char* when) {
    SCOPED_TRACE(when);
    for (TVXPrjObject* s : {outer, inner}) {
      EXPECT_EQ(s->StartDate, Mar(3));
      EXPECT_EQ(s->EndDate, Mar(5));
      EXPECT_EQ(s->CostDays, 3);
      EXPECT_EQ(s->ASAP_StartDate, Mar(3));
      EXPECT_EQ(s->ASAP_EndDate, Mar(5));
    }
  };
  plan.Calculate();
  expectSpan("first calculation");
  // Moving the start a week and back must leave no stale roll-up in either summary level.
  plan.p.SetStartDate(Mar(10));
  plan.Calculate();
  plan.p.SetStartDate(Mar(3));
  plan.Calculate();
  expectSpan("moved a week and back");
}

// The project's early and late span take the moved start (or end), as the
// calculation found it; only StartDate (EndDate backward) is restored.
TEST(CalcSpan, ProjectSpanFieldsTakeTheMovedStartOrEnd) {
  // Saturday 5 April; two days later is Monday 7, where A starts.
  constexpr double kSatApr5 = kFeb28 + 36;
  Plan forward(false, kSatApr5);
  forward.Task("A", 5);
  forward.Calculate();
  EXPECT_EQ(forward.p.StartDate, kSatApr5);
  EXPECT_EQ(forward.p.ASAP_StartDate, kSatApr5 + 2);
  EXPECT_EQ(forward.p.ALAP_StartDate, kSatApr5 + 2);

  // Sunday 30 March; the late span ends two days earlier, on Friday 28.
  constexpr double kSunMar30 = kFeb28 + 30;
  Plan backward;
  backward.Backward(kSunMar30);
  backward.Task("A", 5);
  backward.Calculate();
  EXPECT_EQ(backward.p.EndDate, kSunMar30);
  EXPECT_EQ(backward.p.ALAP_EndDate, kSunMar30 - 2);
  EXPECT_EQ(backward.p.ASAP_EndDate, kSunMar30 - 2);
}

// The node is placed like a task after A (Mon 3 to Tue 4). The 9-day task inside it stays
// unplaced.
TEST(CalcSpan, ForeignProjectNodeIsPlacedItsTasksAreNot) {
  Plan plan;
  plan.Task("A", 2);
  auto* foreign = static_cast<TVXTask*>(plan.p.InsertChild(1, ttForeignProject));
  foreign->SetTaskID("F");
  foreign->SetCostDays(3);
  auto* inner = foreign->InsertChild(0, ttTask);
  inner->SetCostDays(9);
  foreign->AddFrontTaskImpl("A");
  plan.Calculate();
  EXPECT_EQ(foreign->StartDate, Mar(5));
  EXPECT_EQ(foreign->EndDate, Mar(7));
  EXPECT_TRUE(foreign->Critical);
  EXPECT_EQ(inner->StartDate, 0);  // the other project schedules its own tasks
  EXPECT_EQ(plan.p.EndDate, Mar(7));
}

// ---- Degenerate input ----------------------------------------------------------------

TEST(CalcDegenerate, EmptyProjectKeepsItsDatesBothWays) {
  // With no tasks, both the start and the end stay as they were set in each direction.
  Plan forward;
  forward.p.SetEndDate(Mar(20));
  EXPECT_EQ(forward.Calculate(), 1);
  EXPECT_EQ(forward.p.StartDate, Mar(3));
  EXPECT_EQ(forward.p.EndDate, Mar(20));
  Plan backward;
  backward.Backward(Mar(28));
  EXPECT_EQ(backward.Calculate(), 1);
  EXPECT_EQ(backward.p.StartDate, Mar(3));
  EXPECT_EQ(backward.p.EndDate, Mar(28));
}

TEST(CalcDegenerate, UndefinedLinkTypeIsRefusedBeforeAnythingIsWritten) {
  // Each value lies outside the four types the link table uses.
  for (int type : {0, 5, 7}) {
    Plan plan;
    plan.Task("A", 2);
    plan.Task("B", 2);
    plan.Link("A", "B")->Type = static_cast<TFrontType>(type);  // bypasses any setter check
    EXPECT_EQ(MessageOf([&] { plan.Calculate(); }), "前置任务类型未定义") << type;
    // B's start of 0 shows the refusal came before any date was written.
    EXPECT_EQ(plan["B"].StartDate, 0) << type;
  }
}

TEST(CalcDegenerate, CalendarWithoutWorkDayRaises) {
  Plan plan;
  // With these flags the test expects the calendar to have no work day at all.
  plan.p.Calendar.SetCalendar(0, 0, 0, 0, 0, 0, 2);
  plan.Task("A", 2);
  EXPECT_EQ(MessageOf([&] { plan.Calculate(); }), "项目日历中没有工作日，无法计算计划");
}

TEST(CalcDegenerate, UnsetProjectDatesRaise) {
  // A start of 5.5 and a backward end of 0 are both reported as unset.
  Plan forward(false, 5.5);
  forward.Task("A", 2);
  EXPECT_EQ(MessageOf([&] { forward.Calculate(); }), "项目开始日期未设置，无法计算计划");
  Plan backward;
  backward.Backward(0);
  backward.Task("A", 2);
  EXPECT_EQ(MessageOf([&] { backward.Calculate(); }), "项目完成日期未设置，无法计算计划");
}

TEST(CalcDegenerate, NegativeOrNonsenseDurationsRaise) {
  for (double days : {-1.0, 1e12}) {
    Plan plan;
    plan.Task("A", days);
    // The message carries index:ID of the failing task.
    EXPECT_EQ(MessageOf([&] { plan.Calculate(); }), "任务工期或搭接时间无效：0:A") << days;
    EXPECT_FALSE(plan.p.Calculator->IsCyclic());  // the cycle test is not concerned
  }
  Plan plan;
  plan.Task("A", 1);
  plan.Task("B", 1);
  // A NaN lag on the link into B is reported against B, index 1.
  plan.Link("A", "B", 1, std::nan(""));
  EXPECT_EQ(MessageOf([&] { plan.Calculate(); }), "任务工期或搭接时间无效：1:B");
}

TEST(CalcDegenerate, AChainReachingBeyondAnyDayNumberRaises) {
  // Each duration is allowed, but 2,148 of them in a row end some two
  // thousand million work days on: the task that gets there is named.
  Plan plan;
  // 2,147 tasks of 999,999 days sum to 2,146,997,853, below 2,147,483,647, the largest 32-bit int.
  // The 2,148th task, T2147, passes that limit.
  for (int i = 0; i < 2200; ++i) {
    plan.Task("T" + std::to_string(i), 999999);
    if (i > 0) plan.Link("T" + std::to_string(i - 1), "T" + std::to_string(i));
  }
  EXPECT_EQ(MessageOf([&] { plan.Calculate(); }), "任务工期或搭接时间无效：2147:T2147");
  EXPECT_EQ(plan["T0"].StartDate, 0);  // nothing was written
}

TEST(CalcDegenerate, DatesOutsideTheCalendarRaise) {
  Plan plan;
  // 1e12 is reported as an invalid limit date. A start of 1e300 gets the same message as an unset
  // start.
  plan.Task("A", 2, ptMSO, 1e12);  // far beyond the year 9999
  EXPECT_EQ(MessageOf([&] { plan.Calculate(); }), "任务的限制日期无效：0:A");
  Plan far(false, 1e300);
  far.Task("A", 2);
  EXPECT_EQ(MessageOf([&] { far.Calculate(); }), "项目开始日期未设置，无法计算计划");
}

TEST(CalcDegenerate, HolidayWithATimeOfDayStillCounts) {
  Plan plan;
  // The noon time does not stop Tue 4 from being a holiday, so A's two days are Mon 3 and Wed 5.
  plan.p.Calendar.AddHoliday(Mar(4) + 0.5);  // Tuesday 4, noon
  plan.Task("A", 2);
  plan.Calculate();
  EXPECT_EQ(plan["A"].EndDate, Mar(5));
}

TEST(CalcDegenerate, ProjectStartWithATimeOfDay) {
  // Tasks drop the time of day. The project start may be moved, but never to later than it was
  // set.
  Plan plan(false, Mar(3) + 0.375);
  plan.Task("A", 2);
  plan.Calculate();
  EXPECT_EQ(plan["A"].StartDate, Mar(3));
  EXPECT_EQ(plan["A"].EndDate, Mar(4));
  EXPECT_LE(plan.p.StartDate, Mar(3) + 0.375);
}

// ---- Cycles ------------------------------------------------------------------------------

const std::string kCycleHead = "系统在下列任务序列中检测到循环连接：\n";
// Each listed member is written as index:ID, separated by ", " and placed between the head and
// tail.
const std::string kCycleTail = "\n项目中不允许出现任务循环连接。请删除这些错误的连接关系";

TEST(CalcCycles, TwoTasksLinkedBothWays) {
  Plan plan;
  plan.Task("A", 1);
  plan.Task("B", 1);
  plan.Link("A", "B");
  plan.Link("B", "A");
  EXPECT_TRUE(plan.p.Calculator->IsCyclic());
  // The list is built from tree indexes and IDs, and A keeps its start of 0 because nothing was
  // placed.
  EXPECT_EQ(MessageOf([&] { plan.Calculate(); }), kCycleHead + "\n0:A, 1:B\n" + kCycleTail);
  EXPECT_EQ(plan["A"].StartDate, 0);
}

TEST(CalcCycles, OnlyMembersAreListed) {
  Plan plan;
  plan.Task("A", 1);
  plan.Task("B", 1);
  plan.Task("C", 1);
  plan.Task("D", 1);
  plan.Task("S", 1);
  plan.Task("free", 1);
  plan.Link("A", "B");
  plan.Link("B", "C");
  plan.Link("C", "A");
  plan.Link("C", "D");  // downstream of the cycle, not on it
  plan.Link("S", "S");  // linked to itself
  // D hangs off the cycle without being on it, so it is left out. S, which links to itself, is
  // listed with its tree index 4.
  EXPECT_EQ(MessageOf([&] { plan.Calculate(); }), kCycleHead + "\n0:A, 1:B, 2:C, 4:S\n" + kCycleTail);
  // free has no cycle upstream and is placed; D, which waits on the cycle, is never reached.
  EXPECT_TRUE(plan["free"].Visited);
  EXPECT_FALSE(plan["D"].Visited);
}

TEST(CalcCycles, LongCycleListsFiftyThenEllipsis) {
  Plan plan;
  for (int i = 0; i < 120; ++i) plan.Task("T" + std::to_string(i), 1);
  for (int i = 0; i < 120; ++i) plan.Link("T" + std::to_string(i), "T" + std::to_string((i + 1) % 120));
  const std::string text = MessageOf([&] { plan.Calculate(); });
  std::string list = "\n";
  // The first 50 members are each followed by ", ", and then the ellipsis ends the list.
  for (int i = 0; i < 50; ++i) list += std::to_string(i) + ":T" + std::to_string(i) + ", ";
  EXPECT_EQ(text, kCycleHead + list + "…\n" + kCycleTail);
}

// Every task depends on the one after it: the longest chain runs against
// tree order, which a recursive placement or a repeated peel handles badly.
TEST(CalcCycles, ReversedChainOfTenThousandTasks) {
  Plan plan;
  const int n = 10000;
  TTaskData::ReadingData = true;  // read in as a module loads a plan: no WBS codes
  for (int i = 0; i < n; ++i) plan.Task("T" + std::to_string(i), 1);
  // T(i+1) precedes Ti, so T9999 starts the chain and T0 ends it.
  for (int i = 0; i + 1 < n; ++i) plan.Link("T" + std::to_string(i + 1), "T" + std::to_string(i));
  TTaskData::ReadingData = false;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(plan.p.Calculator->IsCyclic());
  plan.Calculate();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // Records the run time only; no limit on it is asserted.
  RecordProperty("calculate_ms", std::to_string(ms));
  EXPECT_EQ(plan["T" + std::to_string(n - 1)].StartDate, Mar(3));
  // T0 starts n work days after Monday 3, counted by the calculator's own offset.
  EXPECT_EQ(plan["T0"].StartDate, plan.p.Calculator->WorkDayOffset(Mar(3), n));
  // Closing the chain into a cycle lists all of it, cut at 50.
  plan.Link("T0", "T" + std::to_string(n - 1));
  EXPECT_NE(MessageOf([&] { plan.Calculate(); }).find("…"), std::string::npos);
}

}  // namespace
}  // namespace KWPrjStruct
