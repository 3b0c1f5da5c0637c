// Date and duration roll-ups of the task-data record: summaries and the root
// follow their children; work days are counted on the node's calendar.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "tools/model/prj_object.h"
#include "tools/model/project.h"
#include "tools/model/task_data.h"
#include "tools/model/task_link.h"

namespace KWPrjStruct {

namespace {

// Truncates toward zero, so 5.9 fails and 6.0 passes; the roll-ups below treat a date that fails
// as unset.
bool WholeAbove5(TDateTime d) { return static_cast<long long>(d) > 5; }
bool Later5(TDateTime d) { return d > kUnsetDateLimit; }

// Work days met stepping from a by whole days while the day is not after b.
int SteppedWorkDays(const TPrjCale* calendar, TDateTime a, TDateTime b) {
  // A null calendar or an end before the start gives 0.
  if (!calendar || b < a)
    return 0;
  // Example: a = 10.75, b = 12.25 gives days 10 and 12. Because a's fraction 0.75 exceeds b's
  // 0.25, last drops to 11, matching the steps 10.75 and 11.75. With a = 10.25, b = 12.75 all
  // three steps fit and last stays 12.
  const double first = std::floor(a);
  double last = std::floor(b);
  if (a - first > b - last)
    last -= 1;  // the step from a carries a's time of day past b's
  if (last < first)
    return 0;
  // The calendar decides which whole days from first to last count as work days.
  return calendar->CountWorkDays(first, last);
}

[[noreturn]] void UndefinedLinkType() { throw sys::Exception("前置任务类型未定义"); }

constexpr int kFetchAhead = 16;

// The plan dates of a node and its duration (two cache lines).
void PrefetchPlannedDates(const TVXPrjObject* node) {
  // This is only a hint and no value is read, so results are the same without it.
  __builtin_prefetch(&node->StartDate);
  __builtin_prefetch(&node->CostDays);
}

} // namespace

// ---- Date setters ------------------------------------------------------------

void TTaskData::SetStartDate(TDateTime v) {
  // Stops when CompareSetValue returns false, so an unchanged date ends the climb up the tree.
  if (!CompareSetValue(StartDate, v))
    return;
  CalcStartDate = StartDate;
  if (TVXPrjObject* p = ParentNode()) {
    const TDateTime before = p->StartDate;
    // The parent recomputes its start through its own SetStartDate, which repeats this step one
    // level higher.
    p->SumStartDate();
    // The parent's work-day count depends on its span, so only a moved start recomputes it.
    if (p->StartDate != before)
      p->SumCostDays();
  }
}

// Mirrors SetStartDate. It syncs CalcEndDate and recomputes the parent's cost days only if the
// parent's end moved.
void TTaskData::SetEndDate(TDateTime v) {
  if (!CompareSetValue(EndDate, v))
    return;
  CalcEndDate = EndDate;
  if (TVXPrjObject* p = ParentNode()) {
    const TDateTime before = p->EndDate;
    p->SumEndDate();
    if (p->EndDate != before)
      p->SumCostDays();
  }
}

// These date setters share one pattern: on a change, the parent recomputes the same date from its
// children, and its setter carries the change further up.
void TTaskData::SetASAP_StartDate(TDateTime v) {
  if (CompareSetValue(ASAP_StartDate, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumASAP_StartDate();
}

void TTaskData::SetASAP_EndDate(TDateTime v) {
  if (CompareSetValue(ASAP_EndDate, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumASAP_EndDate();
}

void TTaskData::SetALAP_StartDate(TDateTime v) {
  if (CompareSetValue(ALAP_StartDate, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumALAP_StartDate();
}

void TTaskData::SetALAP_EndDate(TDateTime v) {
  if (CompareSetValue(ALAP_EndDate, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumALAP_EndDate();
}

void TTaskData::SetFactStartDate(TDateTime v) {
  if (CompareSetValue(FactStartDate, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumFactStartDate();
}

void TTaskData::SetFactEndDate(TDateTime v) {
  if (CompareSetValue(FactEndDate, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumFactEndDate();
}

void TTaskData::SetProcessDate(TDateTime v) {
  if (CompareSetValue(ProcessDate, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumProcessDate();
}

// ---- Work-day counts ---------------------------------------------------------

bool TTaskData::CostDaysOf(double& result) {
  TVXPrjObject* self = Node();
  const TTaskType kind = self->GetType();
  // Tasks, foreign projects and foreign nodes keep their own CostDays; returning false tells
  // callers not to overwrite it.
  if (kind == ttTask || kind == ttForeignProject || self->IsForeign())
    return false;
  const int n = self->ChildCount();
  bool anyDuration = false;
  // A summary counts 0 when no child has HasWholeDays or when it has no children. Otherwise it
  // counts its stepped work days from StartDate to EndDate on its own calendar.
  for (int i = 0; i < n && !anyDuration; ++i)
    anyDuration = self->GetChild(i)->HasWholeDays();
  result = anyDuration ? SteppedWorkDays(self->Calendar, StartDate, EndDate) : 0;
  return true;
}

void TTaskData::SumCostDays() {
  double days;
  if (CostDaysOf(days))
    SetCostDays(days);
}

// Each calendar day counts once however many children cover it.
void TTaskData::SumFactCostDays() {
  TVXPrjObject* self = Node();
  const int n = self->ChildCount();
  if (n == 0) {
    SetFactCostDays(0);
    return;
  }
  std::vector<std::pair<double, double>> spans;
  for (int i = 0; i < n; ++i) {
    TVXPrjObject* c = self->GetChild(i);
    // A child counts only if its ProcessDate is after kUnsetDateLimit and its FactStartDate has a
    // positive whole part. Its span runs from the actual start to the process date.
    if (!Later5(c->ProcessDate) || static_cast<long long>(c->FactStartDate) <= 0)
      continue;
    double first = std::floor(c->FactStartDate);
    double last = std::floor(c->ProcessDate);
    if (c->FactStartDate - first > c->ProcessDate - last)
      last -= 1;
    if (last >= first)
      spans.emplace_back(first, last);
  }
  std::sort(spans.begin(), spans.end());
  int days = 0;
  double runFirst = 0, runLast = -1;
  bool open = false;
  for (const auto& [first, last] : spans) {
    // Sorted spans that overlap or touch are merged: [10,12], [13,14], [20,21] become the runs
    // [10,14] and [20,21]. A day covered by several children therefore counts once.
    if (open && first <= runLast + 1) {
      runLast = std::max(runLast, last);
      continue;
    }
    if (open)
      days += self->Calendar ? self->Calendar->CountWorkDays(runFirst, runLast) : 0;
    runFirst = first;
    runLast = last;
    open = true;
  }
  if (open)
    days += self->Calendar ? self->Calendar->CountWorkDays(runFirst, runLast) : 0;
  SetFactCostDays(days);
}

double TTaskData::GetWorkLoad() const {
  const TVXPrjObject* self = Node();
  if (self->GetType() != ttTask)
    return 0;
  const int count = SteppedWorkDays(self->Calendar, StartDate, ProcessDate);
  // Percent of planned CostDays covered by work days from StartDate to ProcessDate, capped at 100:
  // CostDays 10 with 4 counted days gives 40, and with 12 days gives 100.
  if (CostDays > 0 && count > 0)
    return std::min(100.0, count * 100.0 / CostDays);
  return 0;
}

void TTaskData::SumProcessDate() {
  TVXPrjObject* self = Node();
  double latest = 0;
  const int n = self->ChildCount();
  for (int i = 0; i < n; ++i) {
    const TDateTime d = self->GetChild(i)->ProcessDate;
    if (Later5(d))
      latest = std::max(latest, d);
  }
  SetProcessDate(latest);
}

// ---- Planned-date roll-ups ---------------------------------------------------
//
// Unset child dates are left out of the minimum and the maximum; a summary
// date becomes 0 only when no child has one. A backward project keeps its end
// date (the deadline), as a forward one keeps its start.

bool TTaskData::PlannedDateOf(DateRoll which, double& result) {
  TVXPrjObject* self = Node();
  TVXProject* root = Root();
  const bool isRoot = IsRootNode();
  const int rootPlan = root ? root->PlanType : ptASAP;
  const bool startKind =
      which == DateRoll::Start || which == DateRoll::AsapStart || which == DateRoll::AlapStart;
  // Returning false leaves the root's fixed date alone: an ASAP root keeps Start and AsapStart, an
  // ALAP root keeps End and AlapEnd. Without a project, ptASAP applies.
  switch (which) {
    case DateRoll::Start:
    case DateRoll::AsapStart:
      if (isRoot && rootPlan == ptASAP)
        return false;
      break;
    case DateRoll::End:
    case DateRoll::AlapEnd:
      if (isRoot && rootPlan == ptALAP)
        return false;
      break;
    default: break;
  }
  auto startOf = [which](const TVXPrjObject* n) {
    switch (which) {
      case DateRoll::Start: case DateRoll::End: return n->StartDate;
      case DateRoll::AsapStart: case DateRoll::AsapEnd: return n->ASAP_StartDate;
      default: return n->ALAP_StartDate;
    }
  };
  auto endOf = [which](const TVXPrjObject* n) {
    switch (which) {
      case DateRoll::Start: case DateRoll::End: return n->EndDate;
      case DateRoll::AsapStart: case DateRoll::AsapEnd: return n->ASAP_EndDate;
      default: return n->ALAP_EndDate;
    }
  };

  result = 0;
  const PointerArray<TVXPrjObject>* children = self->ChildList();
  const int n = children ? children->Count() : 0;
  if (n == 0) {
    // A childless node takes the project's date in the selected family: the start for an ASAP
    // plan, the end otherwise.
    if (root)
      result = rootPlan == ptASAP ? startOf(root) : endOf(root);
  } else {
    bool have = false;
    // fold keeps the minimum (smaller true) or the maximum of values whose whole part is above 5.
    auto fold = [&](double value, bool smaller) {
      if (!WholeAbove5(value))
        return;
      if (!have || (smaller ? value < result : value > result))
        result = value;
      have = true;
    };
    TVXPrjObject* const* child = children->begin();
    fold(startOf(child[0]), true);  // the initial value
    for (int i = 0; i < n; ++i) {
      // A project's top level holds up to every task of the plan, scattered
      // in memory: their dates are fetched ahead of their turn.
      if (i + kFetchAhead < n)
        PrefetchPlannedDates(child[i + kFetchAhead]);
      TVXPrjObject* c = child[i];
      if (startKind) {
        fold(startOf(c), true);
      } else {
        const double end = endOf(c);
        // A child's end counts one day earlier when its HasWholeDays is false: an end of 100 folds
        // as 99.
        if (WholeAbove5(end))
          fold(c->HasWholeDays() ? end : end - 1, false);
      }
    }
    if (!have)
      result = 0;
  }
  if (!WholeAbove5(result))
    result = 0;
  return true;
}

// Any value other than the first five maps to ALAP_EndDate.
double& TTaskData::PlannedField(DateRoll which) {
  switch (which) {
    case DateRoll::Start: return StartDate;
    case DateRoll::End: return EndDate;
    case DateRoll::AsapStart: return ASAP_StartDate;
    case DateRoll::AsapEnd: return ASAP_EndDate;
    case DateRoll::AlapStart: return ALAP_StartDate;
    default: return ALAP_EndDate;
  }
}

void TTaskData::SumPlannedDate(DateRoll which) {
  double result;
  if (!PlannedDateOf(which, result))
    return;
  switch (which) {
    case DateRoll::Start: SetStartDate(result); break;
    case DateRoll::End: SetEndDate(result); break;
    case DateRoll::AsapStart: SetASAP_StartDate(result); break;
    case DateRoll::AsapEnd: SetASAP_EndDate(result); break;
    case DateRoll::AlapStart: SetALAP_StartDate(result); break;
    case DateRoll::AlapEnd: SetALAP_EndDate(result); break;
  }
}

void TTaskData::RollUpPlannedSpan() {
  // store writes without setters, so no parent roll-up fires. The node is flagged modified only on
  // a real change made outside data reading.
  const auto store = [this](double& field, double value) {
    if (field == value)
      return;
    field = value;
    if (!ReadingData)
      SetIsModified(true);
  };
  for (DateRoll which : {DateRoll::Start, DateRoll::End, DateRoll::AsapStart, DateRoll::AsapEnd,
                         DateRoll::AlapStart, DateRoll::AlapEnd}) {
    double value;
    if (PlannedDateOf(which, value))
      store(PlannedField(which), value);
  }
  // As the date setters do: the calculated dates follow the final ones.
  if (CalcStartDate != StartDate)
    CalcStartDate = StartDate;
  if (CalcEndDate != EndDate)
    CalcEndDate = EndDate;
  // Computed last because CostDaysOf reads the StartDate and EndDate just stored.
  double days;
  if (CostDaysOf(days))
    store(CostDays, days);
}

void TTaskData::SumStartDate() { SumPlannedDate(DateRoll::Start); }
void TTaskData::SumEndDate() { SumPlannedDate(DateRoll::End); }
void TTaskData::SumASAP_StartDate() { SumPlannedDate(DateRoll::AsapStart); }
void TTaskData::SumASAP_EndDate() { SumPlannedDate(DateRoll::AsapEnd); }
void TTaskData::SumALAP_StartDate() { SumPlannedDate(DateRoll::AlapStart); }
void TTaskData::SumALAP_EndDate() { SumPlannedDate(DateRoll::AlapEnd); }

// ---- Actual dates ------------------------------------------------------------

void TTaskData::SumFactStartDate() {
  TVXPrjObject* self = Node();
  const int n = self->ChildCount();
  if (n == 0)
    return;
  double earliest = 0;
  bool have = false;
  for (int i = 0; i < n; ++i) {
    const TDateTime d = self->GetChild(i)->FactStartDate;
    if (Later5(d) && (!have || d < earliest)) {
      earliest = d;
      have = true;
    }
  }
  SetFactStartDate(have ? earliest : 0);
}

void TTaskData::SumFactEndDate() {
  TVXPrjObject* self = Node();
  const int n = self->ChildCount();
  if (n == 0)
    return;
  double latest = self->GetChild(0)->FactEndDate;
  for (int i = 0; i < n; ++i) {
    const TDateTime d = self->GetChild(i)->FactEndDate;
    // One child without a valid actual end means the summary is unfinished, so its actual end
    // becomes 0.
    if (!Later5(d)) {
      SetFactEndDate(0);
      return;
    }
    latest = std::max(latest, d);
  }
  // Every child has ended: the latest end is kept, and any non-root node is marked finished.
  SetFactEndDate(latest);
  if (!IsRootNode())
    SetTaskStatus(tsFinished);
}

// ---- Recursive span of a summary ---------------------------------------------

void TTaskData::SumStartEndDate() {
  TVXPrjObject* self = Node();
  if (self->GetType() != ttAbstractTask)
    return;
  TVXProject* root = Root();
  const bool backward = root && root->PlanType == ptALAP;
  const int n = self->ChildCount();
  // A childless summary collapses to the project's end for a backward plan, its start otherwise,
  // or 0 without a project. It is flagged modified each time.
  if (n == 0) {
    const double d = root ? (backward ? root->EndDate : root->StartDate) : 0;
    StartDate = d;
    EndDate = d;
    SetIsModified(true);
    return;
  }
  double low = 0, high = 0;
  for (int i = 0; i < n; ++i) {
    TVXPrjObject* c = self->GetChild(i);
    // Summary children are recomputed first in a depth-first walk, so their spans are current when
    // read.
    if (c->GetType() == ttAbstractTask)
      c->SumStartEndDate();
    // A whole part of 0 marks 'none yet'; child dates with a whole part of 5 or less are skipped.
    if (WholeAbove5(c->StartDate) && (static_cast<long long>(low) == 0 || c->StartDate < low))
      low = c->StartDate;
    if (WholeAbove5(c->EndDate) && (static_cast<long long>(high) == 0 || high < c->EndDate))
      high = c->EndDate;
  }
  // Written directly, so no parent roll-up fires from here.
  if (StartDate != low) {
    StartDate = low;
    SetIsModified(true);
  }
  if (EndDate != high) {
    EndDate = high;
    SetIsModified(true);
  }
  // The modified flag may also stem from an earlier change. The follow-ups are skipped while data
  // is read.
  if (GetIsModified() && !ReadingData) {
    SumCostDays();
    // A backward plan recomputes the ASAP and ALAP starts, a forward plan the ASAP and ALAP ends.
    if (backward) {
      SumASAP_StartDate();
      SumALAP_StartDate();
    } else {
      SumASAP_EndDate();
      SumALAP_EndDate();
    }
  }
}

// ---- Free-float window -------------------------------------------------------

void TTaskData::SumFFDate() {
  TVXPrjObject* self = Node();
  const TTaskType kind = self->GetType();
  // Only non-foreign tasks and foreign projects get a window; the cast relies on such nodes being
  // TVXTask objects.
  if ((kind != ttTask && kind != ttForeignProject) || self->IsForeign())
    return;
  static_cast<TVXTask*>(self)->SumFFWindow();
}

void TVXTask::SumFFWindow() {
  // The window starts as ASAP start to ALAP end, and the plan type then narrows it.
  FFStartDate = ASAP_StartDate;
  FFEndDate = ALAP_EndDate;
  switch (PlanType) {
    case ptASAP: case ptSNLT: case ptFNLT: case ptSNET: case ptFNET: {
      for (const TVXTaskLink* link : LateLinks) {
        const TVXTask* next = link->Task;
        double candidate;
        // A finish-start successor caps the end at the day before it starts, and a finish-finish
        // successor caps it at its end. A negative FreeTime moves the cap later by its size:
        // successor start 50 with FreeTime -2 gives 51. A type above 4 throws, and other types are
        // skipped.
        if (link->Type == ftFinishStart)
          candidate = link->FreeTime < 0 ? next->StartDate - link->FreeTime - 1 : next->StartDate - 1;
        else if (link->Type == ftFinishFinish)
          candidate = link->FreeTime < 0 ? next->EndDate - link->FreeTime : next->EndDate;
        else if (link->Type > 4)
          UndefinedLinkType();
        else
          continue;
        if (candidate < FFEndDate)
          FFEndDate = candidate;
      }
      for (const TVXTaskLink* link : FrontLinks) {
        if (link->Type == ftStartFinish && link->FrontTask->EndDate < FFEndDate)
          FFEndDate = link->FrontTask->EndDate;
      }
      // The window end is never earlier than the task's own end.
      if (FFEndDate < EndDate)
        FFEndDate = EndDate;
      break;
    }
    case ptALAP: {
      // Backward plans raise the window start to the day after each finish-start predecessor ends,
      // or to each start-start predecessor's start. A type above 4 throws.
      for (const TVXTaskLink* link : FrontLinks) {
        const TVXTask* prev = link->FrontTask;
        if (link->Type == ftFinishStart) {
          if (prev->EndDate + 1 > FFStartDate)
            FFStartDate = prev->EndDate + 1;
        } else if (link->Type == ftStartStart) {
          if (prev->StartDate > FFStartDate)
            FFStartDate = prev->StartDate;
        } else if (link->Type > 4) {
          UndefinedLinkType();
        }
      }
      if (FFStartDate > StartDate)
        FFStartDate = StartDate;
      break;
    }
    case ptMSO: case ptMFO:
      FFStartDate = StartDate;
      FFEndDate = EndDate;
      break;
    default: break;
  }
}

} // namespace KWPrjStruct
