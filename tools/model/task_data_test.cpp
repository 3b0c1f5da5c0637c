/*
 * Tests for the task record's roll-ups, status rules, setter bookkeeping, derived values, field
 * layout, free-float windows and calendar, each on a fresh project tree. The Fixture builds
 * summaries and tasks through InsertChild and the setters, so every duration and date set on a
 * task has already rolled into its parents when the expectations read them. Tests that need a
 * field without marks or roll-ups either write it directly or set the process-wide ReadingData
 * flag, and they clear that flag again before checking. Layout tests measure each field's offset
 * from the record's address in 64-byte lines.
 */
#include "tools/model/task_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "tools/model/project.h"

namespace KWPrjStruct {
namespace {

// March 2025: Saturday 1st is day 45717, Monday 3rd is 45719.
constexpr double Mar(int day) { return 45716 + day; }

// A fresh Fixture per test, or per case in the table-driven tests, so no node, flag or roll-up
// carries over between runs.
struct Fixture {
  TVXProject p;
  // Appends an abstract task as the last child of the given parent, or of the project when none is
  // given.
  TVXPrjObject* Summary(TVXPrjObject* parent = nullptr) {
    TVXPrjObject* at = parent ? parent : &p;
    return at->InsertChild(at->ChildCount(), ttAbstractTask);
  }
  // Sets the duration before the dates, so the date roll-ups that follow already see whether the
  // task has whole days or counts as a milestone.
  TVXPrjObject* Task(TVXPrjObject* parent, double start, double end, double days) {
    TVXPrjObject* t = parent->InsertChild(parent->ChildCount(), ttTask);
    t->SetCostDays(days);
    t->SetStartDate(start);
    t->SetEndDate(end);
    return t;
  }
};

// The summary spans the earliest start and the latest end. Its CostDays counts the union of its
// children's work days: weekdays Mar 3–7 (5) plus Mar 10–12 (3) is 8, not 5 + 6 = 11.
TEST(RollUps, SummarySpanAndWorkDays) {
  Fixture f;
  TVXPrjObject* s = f.Summary();
  f.Task(s, Mar(3), Mar(7), 5);
  f.Task(s, Mar(5), Mar(12), 6);
  EXPECT_EQ(s->StartDate, Mar(3));
  EXPECT_EQ(s->EndDate, Mar(12));
  EXPECT_EQ(s->CostDays, 8);  // weekdays 3..7 and 10..12
}

// A 0-day child is a milestone, so its end (Mar 4, before its start) is not used; the summary ends
// on the milestone's start, Mar 5.
TEST(RollUps, MilestoneOnlySummaryEndsOnItsStart) {
  Fixture f;
  TVXPrjObject* s = f.Summary();
  TVXPrjObject* m = f.Task(s, Mar(5), Mar(4), 0);
  EXPECT_EQ(s->EndDate, Mar(5));
  // The late finish starts from the first child's late start, as the early one does.
  m->SetALAP_StartDate(Mar(5));
  m->SetALAP_EndDate(Mar(4));
  EXPECT_EQ(s->ALAP_EndDate, Mar(5));
}

// A child with date 0 lies below kUnsetDateLimit and is skipped, so the summary's start is Mar 10
// rather than 0.
TEST(RollUps, UnsetChildDatesAreSkipped) {
  Fixture f;
  TVXPrjObject* s = f.Summary();
  f.Task(s, Mar(10), Mar(12), 3);
  f.Task(s, 0, 0, 3);
  f.Task(s, Mar(20), Mar(21), 2);
  EXPECT_EQ(s->StartDate, Mar(10));
  EXPECT_EQ(s->EndDate, Mar(21));
  // A summary date becomes 0 only when no child has one.
  Fixture g;
  TVXPrjObject* empty = g.Summary();
  g.Task(empty, 0, 0, 1);
  g.Task(empty, 0, 0, 1);
  EXPECT_EQ(empty->StartDate, 0);
}

// Each child's actual workload counts by its share of proportion: 40% of 50 plus 60% of 100 gives
// 20 + 60 = 80.
TEST(RollUps, WorkLoadIsWeightedByProportion) {
  Fixture f;
  TVXPrjObject* s = f.Summary();
  TVXPrjObject* a = f.Task(s, Mar(3), Mar(7), 5);
  TVXPrjObject* b = f.Task(s, Mar(3), Mar(7), 5);
  a->SetProportion(40);
  b->SetProportion(60);
  a->SetFactWorkLoad(50);
  b->SetFactWorkLoad(100);
  EXPECT_DOUBLE_EQ(s->FactWorkLoad, 80);
}

// Two children both ran from Mar 3 to progress date Mar 5. Mar 3, 4 and 5 count once, so the
// result is 3 and not 6.
TEST(RollUps, OverlappingActualDaysCountOnce) {
  Fixture f;
  TVXPrjObject* s = f.Summary();
  for (int i = 0; i < 2; ++i) {
    TVXPrjObject* t = f.Task(s, Mar(3), Mar(7), 5);
    t->SetFactStartDate(Mar(3));
    t->SetProcessDate(Mar(5));
  }
  // Called directly, so the expectation reads a roll-up computed from both children as they now
  // stand.
  s->SumFactCostDays();
  EXPECT_EQ(s->FactCostDays, 3);
  EXPECT_EQ(s->ProcessDate, Mar(5));
  EXPECT_EQ(s->FactStartDate, Mar(3));
}

// In a backward project the end is a fixed deadline. Mar 28 is kept even though the only task ends
// on Mar 10.
TEST(RollUps, BackwardProjectKeepsItsDeadline) {
  Fixture f;
  f.p.SetPlanType(ptALAP);
  f.p.SetEndDate(Mar(28));
  f.p.SetStartDate(Mar(3));
  f.Task(&f.p, Mar(3), Mar(10), 6);
  EXPECT_EQ(f.p.EndDate, Mar(28));
  EXPECT_EQ(f.p.StartDate, Mar(3));  // the start follows the tasks in a backward project
}

// The summary's actual end stays 0 while any child lacks one. When the last child finishes, it
// takes the latest end (Mar 10) and the summary becomes finished.
TEST(RollUps, ActualEndWaitsForEveryChildThenFinishes) {
  Fixture f;
  TVXPrjObject* s = f.Summary();
  TVXPrjObject* a = f.Task(s, Mar(3), Mar(7), 5);
  TVXPrjObject* b = f.Task(s, Mar(3), Mar(7), 5);
  a->SetFactEndDate(Mar(7));
  EXPECT_EQ(s->FactEndDate, 0);
  EXPECT_NE(s->TaskStatus, tsFinished);
  b->SetFactEndDate(Mar(10));
  EXPECT_EQ(s->FactEndDate, Mar(10));
  EXPECT_EQ(s->TaskStatus, tsFinished);
}

struct StatusCase {
  const char* name;
  TTaskStatus before;
  double factWorkLoad;
  TTaskStatus after;
};

// With a plan of 100, an actual workload of 95 keeps the task started, while 95.5 finishes it.
// Stopped and finished tasks keep their status, and 0 leaves the task not started.
TEST(StatusRules, ActualWorkLoadAgainstPlanWithTolerance) {
  const StatusCase cases[] = {
      {"within tolerance", tsNotStarted, 95, tsStarted},
      {"past tolerance", tsNotStarted, 95.5, tsFinished},
      {"stopped stays", tsStopped, 99, tsStopped},
      {"finished stays", tsFinished, 10, tsFinished},
      {"nothing done", tsNotStarted, 0, tsNotStarted},
  };
  for (const auto& c : cases) {
    Fixture f;
    TVXPrjObject* t = f.Task(&f.p, Mar(3), Mar(7), 5);
    // Written directly, bypassing the setters, so setting up the case triggers no roll-up or
    // status rule before the setter under test runs.
    t->PlanWorkLoad = 100;
    t->TaskStatus = c.before;
    t->SetFactWorkLoad(c.factWorkLoad == 0 ? 0.0 : c.factWorkLoad);
    EXPECT_EQ(t->TaskStatus, c.after) << c.name;
  }
}

// A summary counts as started while any child is finished, and as finished once all are. Its
// parent, the project, then shows started.
TEST(StatusRules, LastFinishFinishesTheSummaryAndStartsTheRoot) {
  Fixture f;
  TVXPrjObject* s = f.Summary();
  TVXPrjObject* a = f.Task(s, Mar(3), Mar(7), 5);
  TVXPrjObject* b = f.Task(s, Mar(3), Mar(7), 5);
  a->SetTaskStatus(tsFinished);
  EXPECT_EQ(s->TaskStatus, tsStarted);
  b->SetTaskStatus(tsFinished);
  EXPECT_EQ(s->TaskStatus, tsFinished);
  EXPECT_EQ(f.p.TaskStatus, tsStarted);
}

// A milestone set to started keeps that status while its predecessor A has begun. When A returns
// to not started, the milestone falls back to not started.
TEST(StatusRules, AMilestoneFallsBackWhenNoPredecessorHasBegun) {
  Fixture f;
  TVXPrjObject* a = f.Task(&f.p, Mar(3), Mar(7), 5);
  a->SetTaskID("A");
  TVXPrjObject* m = f.Task(&f.p, Mar(10), Mar(9), 0);
  m->SetMileStone(true);
  m->AddFrontTaskImpl("A");
  m->SetTaskStatus(tsStarted);
  a->SetTaskStatus(tsStarted);
  EXPECT_EQ(m->TaskStatus, tsStarted);
  a->SetTaskStatus(tsNotStarted);
  EXPECT_EQ(m->TaskStatus, tsNotStarted);
}

// After UpdateEditStatus the test expects the mark to be clear, so any mark seen later would come
// from the same-value calls.
TEST(Setters, SameValueMarksNothingAndRollsNothingUp) {
  Fixture f;
  TVXPrjObject* s = f.Summary();
  TVXPrjObject* t = f.Task(s, Mar(3), Mar(7), 5);
  t->SetFactWorkLoad(20);
  f.p.UpdateEditStatus();
  s->FactWorkLoad = 999;  // a roll-up would overwrite it
  t->SetFactWorkLoad(20);
  t->SetName(t->Name);
  EXPECT_FALSE(t->GetIsModified());
  EXPECT_EQ(s->FactWorkLoad, 999);
  // SetIndex writes the field without the compare-and-mark path, so it never marks the node.
  t->SetIndex(t->Index);
  EXPECT_FALSE(t->GetIsModified());
}

// While ReadingData is set, values are stored but the parent keeps its own figures: FactWorkLoad 0
// and the end Mar 7 of its only child.
TEST(Setters, ReadingDataStoresWithoutMarksOrRollUps) {
  Fixture f;
  TVXPrjObject* s = f.Summary();
  TVXPrjObject* t = f.Task(s, Mar(3), Mar(7), 5);
  f.p.UpdateEditStatus();
  TTaskData::ReadingData = true;
  t->SetFactWorkLoad(30);
  t->SetEndDate(Mar(20));
  // Reset before the checks, since the flag is static and would otherwise leak into later tests.
  TTaskData::ReadingData = false;
  EXPECT_EQ(t->FactWorkLoad, 30);
  EXPECT_FALSE(t->GetIsModified());
  EXPECT_EQ(s->FactWorkLoad, 0);
  EXPECT_EQ(s->EndDate, Mar(7));
}

// Every stored change counts, loading included; storing the same value
// does not.
TEST(Setters, EditCountMovesWithEachStoredChange) {
  // Each edit must move EditCount, including a store made while loading and InitData. Storing
  // values equal to the current ones must leave it unchanged.
  Fixture f;
  TVXPrjObject* t = f.Task(f.Summary(), Mar(3), Mar(7), 5);
  const std::function<void()> edits[] = {
      [&] { t->SetName("renamed"); },
      [&] { t->SetCostDays(9); },
      [&] { t->SetDesc("described"); },
      [&] {
        TTaskData::ReadingData = true;
        t->SetCode("C-1");
        TTaskData::ReadingData = false;
      },
      [&] { t->InitData(); },
  };
  for (const auto& edit : edits) {
    const std::uint32_t before = t->EditCount;
    edit();
    EXPECT_NE(t->EditCount, before);
  }
  const std::uint32_t before = t->EditCount;
  t->SetName(t->Name);
  t->SetCostDays(t->CostDays);
  EXPECT_EQ(t->EditCount, before);
}

// A check mark spreads up to every ancestor. Clearing b clears its descendants but leaves a, its
// parent, checked.
TEST(Setters, CheckMarksSpreadUpAndClearsSpreadDown) {
  Fixture f;
  TVXPrjObject* a = f.Summary();
  TVXPrjObject* b = f.Summary(a);
  TVXPrjObject* t = f.Task(b, Mar(3), Mar(7), 5);
  t->SetCheckItem(true);
  EXPECT_TRUE(b->CheckItem);
  EXPECT_TRUE(a->CheckItem);
  b->SetCheckItem(false);
  EXPECT_FALSE(t->CheckItem);
  EXPECT_TRUE(a->CheckItem);
}

// The sort code joins the Code of every node from the top summary down. The group ID is the
// parent's TaskID, empty for a direct child of the project.
TEST(Record, DerivedValues) {
  Fixture f;
  TVXPrjObject* a = f.Summary();
  TVXPrjObject* b = f.Summary(a);
  TVXPrjObject* t = f.Task(b, Mar(3), Mar(7), 5);
  a->SetCode("AAAAAA");
  b->SetCode("BBBBBB");
  t->SetCode("TTTTTT");
  EXPECT_EQ(t->GetSortCode(), "AAAAAABBBBBBTTTTTT");
  EXPECT_EQ(a->GetSortCode(), "AAAAAA");
  b->SetTaskID("B");
  EXPECT_EQ(t->GetGroupID(), "B");
  EXPECT_EQ(a->GetGroupID(), "");
  EXPECT_EQ(t->SmartCode, std::string(30, '0'));

  // Fixes today's date at Mar 14, noon. Dates are compared as whole days because today's value
  // carries the half day.
  sys::ScopedClock clock(Mar(14) + 0.5);
  t->SetPlanType(ptASAP);
  EXPECT_EQ(static_cast<long long>(t->GetptyLimitedDate()), static_cast<long long>(Mar(14)));
  // SNLT reads LimitedStartDate, which is still 0 here, so today's date is returned until Mar 20
  // is set.
  t->SetPlanType(ptSNLT);
  EXPECT_EQ(static_cast<long long>(t->GetptyLimitedDate()), static_cast<long long>(Mar(14)));
  t->LimitedStartDate = Mar(20);
  EXPECT_EQ(t->GetptyLimitedDate(), Mar(20));
  // For MFO the setter writes LimitedEndDate, the constraint date of plan types 4, 6 and 8.
  t->SetPlanType(ptMFO);
  t->SetptyLimitedDate(Mar(21));
  EXPECT_EQ(t->LimitedEndDate, Mar(21));
}

TEST(Record, PlanTypeNames) {
  const std::pair<int, const char*> cases[] = {
      {1, "越早越好"}, {2, "越晚越好"}, {3, "必须开始于"}, {4, "必须完成于"},
      {5, "不得晚于...开始"}, {6, "不得晚于...完成"}, {7, "不得早于...开始"},
      {8, "不得早于...完成"}, {0, "未定义"}, {9, "未定义"}, {-1, "未定义"}};
  for (const auto& [type, name] : cases)
    EXPECT_EQ(PlanTypeName(type), name) << type;
}

// The alias members are references bound to the real fields, so writing through an alias changes
// the field.
TEST(Record, AliasesNameTheSameFields) {
  TVXProject p;
  TVXPrjObject* t = p.InsertChild(0, ttTask);
  t->DutyUnit = "unit";
  t->StopResume = 2;
  t->StaffOrganize = "staff";
  EXPECT_EQ(t->ResponsibleUnit, "unit");
  EXPECT_EQ(t->StopResumeState, 2);
  EXPECT_EQ(t->StaffOrganization, "staff");
}

// Walks over many nodes read these groups together; each group lies on one
// cache line of the node, so a walk pays one line for it.
TEST(Record, FieldsReadTogetherShareALine) {
  TVXProject p;
  auto* t = static_cast<TVXTask*>(p.InsertChild(0, ttTask));
  const auto* base = reinterpret_cast<const char*>(t);
  // Line number of a field: its byte offset from the node's start, divided by 64.
  auto lineOf = [&](const void* field) { return (static_cast<const char*>(field) - base) / 64; };
  // Count() and begin() read the list's first words (its head, slots, count).
  const char* frontList = reinterpret_cast<const char*>(&t->FrontLinks);
  // Last byte of the list's first three pointer-sized words; it must share a line with the list's
  // start so that reading the head never crosses into another line.
  const char* frontListRead = frontList + 3 * sizeof(void*) - 1;
  const std::pair<const char*, std::vector<const void*>> groups[] = {
      {"progress and actual dates", {&t->ProcessDate, &t->FactStartDate, &t->FactEndDate}},
      {"plan dates", {&t->Index, &t->Critical, &t->MileStone, &t->EditCount, &t->StartDate, &t->EndDate,
                      &t->ASAP_StartDate, &t->ASAP_EndDate, &t->ALAP_StartDate, &t->ALAP_EndDate}},
      {"duration, floats, scheduler marks",
       {&t->CostDays, &t->PlanType, &t->FFStartDate, &t->FFEndDate, &t->CalcStartDate, &t->CalcEndDate,
        &t->FreeDays, &t->TotalDiff, &t->Calculated, &t->Visited}},
      {"double-code chart",
       {&t->StartEventNo, &t->EndEventNo, &t->DcRow, &t->StartLinkEnds, &t->EndLinkEnds, &t->FSSuccessorCount,
        &t->DcPlaced, &t->StartEventShared, &t->EndEventShared}},
      {"outline, network chart, predecessors",
       {&t->VisibleIndex, &t->ChartLeft, &t->ChartTop, frontList, frontListRead}},
  };
  for (const auto& [who, fields] : groups)
    for (const void* field : fields) EXPECT_EQ(lineOf(field), lineOf(fields.front())) << who;
}

// The walks over the links in the project's order read the ends, the type and
// the serial together; the network chart reads the route beside its count.
TEST(Record, LinkFieldsReadTogetherShareALine) {
  TVXProject p;
  auto* a = static_cast<TVXTask*>(p.InsertChild(0, ttTask));
  a->SetTaskID("A");
  auto* b = static_cast<TVXTask*>(p.InsertChild(1, ttTask));
  TVXTaskLink* link = b->AddFrontTaskImpl("A");
  ASSERT_NE(link, nullptr);
  const auto* base = reinterpret_cast<const char*>(link);
  auto lineOf = [&](const void* field) { return (static_cast<const char*>(field) - base) / 64; };
  // The link record itself starts on a line boundary, so line numbers taken from its offsets match
  // real cache lines.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % 64, 0u);
  // The serial is private: found as the one word of the record that holds it.
  const std::uint64_t serial = link->Serial();
  std::vector<const char*> serialFields;
  // Scans every aligned word for the serial's bytes. Exactly one match is required; otherwise the
  // field's position would be ambiguous.
  for (std::size_t at = 0; at + sizeof serial <= sizeof(TVXTaskLink); at += sizeof serial)
    if (std::memcmp(base + at, &serial, sizeof serial) == 0) serialFields.push_back(base + at);
  ASSERT_EQ(serialFields.size(), 1u);
  const char* serialField = serialFields.front();
  const std::pair<const char*, std::vector<const void*>> groups[] = {
      {"ends, type, serial", {&link->FrontTask, &link->Task, &link->Type, &link->FreeTime, serialField}},
      {"route's end and count", {&link->Points[5], &link->PointCount, &link->Bridges, &link->BridgeCount}},
  };
  for (const auto& [who, fields] : groups)
    for (const void* field : fields) EXPECT_EQ(lineOf(field), lineOf(fields.front())) << who;
}

// Task Mar 3–14 with 10 days. Progress on Mar 6 covers Mar 3–6, four work days, giving 40%. A
// progress date past the end is capped at 100.
TEST(Record, PlannedProgressAndCumulateDays) {
  Fixture f;
  f.p.SetStartDate(Mar(3));
  TVXPrjObject* t = f.Task(&f.p, Mar(3), Mar(14), 10);
  t->SetProcessDate(Mar(6));
  EXPECT_DOUBLE_EQ(t->GetWorkLoad(), 40);
  t->SetProcessDate(Mar(18));
  EXPECT_DOUBLE_EQ(t->GetWorkLoad(), 100);
  TVXPrjObject* one = f.Task(&f.p, Mar(3), Mar(3), 1);
  TVXPrjObject* zero = f.Task(&f.p, Mar(3), Mar(3), 0);
  EXPECT_EQ(one->GetCumulateDays(), 1);
  EXPECT_EQ(zero->GetCumulateDays(), 0);
}

struct FreeFloatCase {
  const char* name;
  TFrontType type;
  double lag;
  double windowEnd;
};

// The window starts at the early start, Mar 3. Its end narrows by the link: FS gives Mar 9
// whatever the lag of 2, FS with lag −2 gives Mar 11, FF gives the successor's end Mar 12, and SS
// leaves the late finish, Mar 14.
TEST(FreeFloatWindow, ForwardTaskNarrowsByItsSuccessors) {
  // Task Mon 3 - Wed 5, late finish Fri 14; the successor starts Mon 10.
  const FreeFloatCase cases[] = {
      {"FS lag 2 ignores the lag", ftFinishStart, 2, Mar(9)},
      {"FS lag -2", ftFinishStart, -2, Mar(11)},
      {"SS contributes nothing", ftStartStart, 0, Mar(14)},
      {"FF", ftFinishFinish, 0, Mar(12)},
  };
  for (const auto& c : cases) {
    Fixture f;
    TVXPrjObject* t = f.Task(&f.p, Mar(3), Mar(5), 3);
    t->SetTaskID("T");
    t->ASAP_StartDate = Mar(3);
    t->ALAP_EndDate = Mar(14);
    TVXPrjObject* next = f.Task(&f.p, Mar(10), Mar(12), 3);
    TVXTaskLink* link = next->AddFrontTaskImpl("T");
    ASSERT_NE(link, nullptr);
    link->SetType(c.type);
    link->SetFreeTime(c.lag);
    t->SumFFDate();
    EXPECT_EQ(t->FFStartDate, Mar(3)) << c.name;
    EXPECT_EQ(t->FFEndDate, c.windowEnd) << c.name;
  }
}

TEST(FreeFloatWindow, UndefinedLinkTypeRaises) {
  Fixture f;
  TVXPrjObject* t = f.Task(&f.p, Mar(3), Mar(5), 3);
  t->SetTaskID("T");
  TVXPrjObject* next = f.Task(&f.p, Mar(10), Mar(12), 3);
  // Type 5 lies outside the four link types, so SumFFDate must throw sys::Exception. If it does
  // not, FAIL() ends the test.
  next->AddFrontTaskImpl("T")->Type = static_cast<TFrontType>(5);
  try {
    t->SumFFDate();
    FAIL();
  } catch (const sys::Exception& e) {
    EXPECT_EQ(e.message(), "前置任务类型未定义");
  }
}

// Day 0 of the date scale is a Saturday and day −1 a Friday. The default week runs Monday to
// Friday.
TEST(Calendar, WeekPatternHolidaysAndCounts) {
  TPrjCale cal;  // Monday to Friday until set
  EXPECT_EQ(WeekDayOf(0), wdSaturday);
  EXPECT_EQ(WeekDayOf(-1), wdFriday);
  EXPECT_FALSE(cal.IsWorkDay(Mar(1)));
  EXPECT_TRUE(cal.IsWorkDay(Mar(3)));
  cal.SetPrjCalendar(wdMonday, 2);
  EXPECT_FALSE(cal.IsWorkDay(Mar(3)));
  cal.SetCalendar(0, 1, 1, 1, 1, 1, 0);
  cal.AddHoliday(Mar(12));
  // Adding a holiday twice stores it once, and IsHoliday compares whole days, ignoring the time of
  // day.
  cal.AddHoliday(Mar(12));
  EXPECT_EQ(cal.Holidays().size(), 1u);
  EXPECT_TRUE(cal.IsHoliday(Mar(12) + 0.75));  // whole days compare
  EXPECT_FALSE(cal.IsWorkingDay(Mar(12)));
  // The count includes both ends: weekdays Mar 3–7 and Mar 10–14 make 10, minus the holiday on Mar
  // 12 leaves 9.
  EXPECT_EQ(cal.CountWorkDays(Mar(3), Mar(14)), 9);
  cal.AddHoliday(Mar(13));
  cal.AddHoliday(Mar(14));
  cal.DelHoliday(Mar(13));
  ASSERT_EQ(cal.Holidays().size(), 2u);
  EXPECT_EQ(cal.Holidays()[1], Mar(14));
  // Deleting a date that is not a holiday leaves the list as it was. Holidays stay in date order,
  // with Mar 14 after Mar 12.
  cal.DelHoliday(Mar(20));
  EXPECT_EQ(cal.Holidays().size(), 2u);
  cal.ClearHoliday();
  EXPECT_FALSE(cal.IsHoliday(Mar(12)));
}

// Only days strictly between the two dates count, in either order: Mar 3–5 leaves Mar 4. Fri Mar 7
// to Mon Mar 10 leaves only the weekend, and equal dates leave nothing.
TEST(Calendar, WorkDaysStrictlyBetweenLinkedDates) {
  TVXProject p;
  auto* a = static_cast<TVXTask*>(p.InsertChild(0, ttTask));
  auto* b = static_cast<TVXTask*>(p.InsertChild(1, ttTask));
  a->SetTaskID("A");
  TVXTaskLink* link = b->AddFrontTaskImpl("A");
  EXPECT_EQ(link->WorkDayCount(Mar(3), Mar(5)), 1);
  EXPECT_EQ(link->WorkDayCount(Mar(5), Mar(3)), 1);
  EXPECT_EQ(link->WorkDayCount(Mar(7), Mar(10)), 0);
  EXPECT_EQ(link->WorkDayCount(Mar(7), Mar(7)), 0);
}

} // namespace
} // namespace KWPrjStruct
