// TCalculator: reads the project into a flat network, runs the passes of
// calculator_passes.cpp and writes the results back into the model.
#include "tools/model/calculator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "tools/model/model.h"

namespace KWPrjStruct {

namespace {

constexpr TDateTime kFarDate = 401769;    // 1 January 3000
constexpr double kLongestSpan = 1000000;  // work days; beyond it a figure is garbage
constexpr size_t kMaxListedCycleNodes = 50;

const char* const kCycleHead = "系统在下列任务序列中检测到循环连接：\n";
const char* const kCycleTail = "\n项目中不允许出现任务循环连接。请删除这些错误的连接关系";
const char* const kNoTask = "错误：没有找到任务！";
const char* const kBadLinkType = "前置任务类型未定义";
const char* const kNoStart = "项目开始日期未设置，无法计算计划";
const char* const kNoEnd = "项目完成日期未设置，无法计算计划";
const char* const kBadFigure = "任务工期或搭接时间无效：";
const char* const kBadDate = "任务的限制日期无效：";

// Dates the calendar can count: years 1 to 9999.
constexpr TDateTime kFirstDay = -693593, kLastDay = 2958465;
bool InCalendar(TDateTime d) { return d >= kFirstDay && d < kLastDay + 1; }  // false for NaN
bool IsSet(TDateTime d) { return std::trunc(d) > kUnsetDateLimit && InCalendar(d); }
std::int64_t Day(TDateTime d) { return static_cast<std::int64_t>(std::floor(d)); }
TDateTime Date(std::int64_t day) { return static_cast<TDateTime>(day); }
TDateTime Gap(std::int64_t later, std::int64_t earlier) { return Date(later - earlier); }

std::string NodeText(const TVXPrjObject* node) { return std::to_string(node->Index) + ":" + node->Name; }

bool ValidType(int type) { return type >= 1 && type <= 4; }

// Work days as a whole number; durations and lags count only their whole part.
// A figure that is no number of days (NaN, infinite, absurdly large) gives
// false, and the calculation refuses the task before placing anything.
inline bool WholeDays(double value, std::int32_t& days) {
  if (!(std::fabs(value) <= kLongestSpan)) {  // also NaN
    days = 0;
    return false;
  }
  days = static_cast<std::int32_t>(value);  // truncates toward zero
  return true;
}

constexpr std::int32_t kAhead = 6;

// The parts of a node that reading the plan touches: the second line of its
// scheduling block and its link list.
void Prefetch(const TVXTask* t) {
  __builtin_prefetch(&t->CostDays);
  __builtin_prefetch(&t->FrontLinks);
}

// The scheduling block of a node (two lines), which writing the results reads
// and, where a value changed, writes; the edit mark is touched only on a change.
void PrefetchResults(const TVXTask* t) {
  __builtin_prefetch(&t->StartDate, 1);
  __builtin_prefetch(&t->CostDays, 1);
}

void PrefetchLinkList(const TVXTask* t) {
  if (t->FrontLinks.Count() > 0) __builtin_prefetch(t->FrontLinks.begin());
}

void PrefetchLinks(const TVXTask* t) {
  for (const TVXTaskLink* link : t->FrontLinks) __builtin_prefetch(&link->FrontTask);
}

}  // namespace

struct TCalculator::Run {
  TBulkVector<TVXTask*> nodes;  // TaskIterator order; node->CalcSlot is the position
  TCalcNetwork net;
  TBulkVector<double> free;  // free floats, where a lag has a fraction of a day
  std::unique_ptr<TWorkDayIndex> days;
  int planType = 0;
  bool rootTouched = false;     // a top-level task changed
  std::int32_t badDate = -1;    // first node whose constraint date is no date
  std::int32_t badFigure = -1;  // first node with a duration or lag that is no number of days
  // Whether net.order (net.succ) still fits the links as they were read.
  bool sorted = false, mirrored = false;
  // The project's own dates as the calculation leaves them.
  TDateTime start = 0, end = 0;
  // The start (backward: the end) the last placement began from, moved to a
  // work day; the project's early (late) span keeps it when its own start
  // (end) is restored.
  TDateTime placedFrom = 0;
};

TCalculator::TCalculator(TVXProject* project) : Project(project) {}
TCalculator::~TCalculator() = default;

// ---- Reading the project ----------------------------------------------------

void TCalculator::BuildNetwork(Run& run) {
  TTaskIterator& tasks = Project->TaskIterator;
  const std::int32_t n = tasks.Count();
  run.nodes.resize(n);
  run.badDate = -1;
  run.badFigure = -1;
  for (std::int32_t i = 0; i < n; ++i) run.nodes[i] = tasks[i];
  // A predecessor's slot is trusted only when the list agrees: that holds
  // whether or not this sweep has reached the predecessor yet. A node outside
  // this plan fails; one that kept a slot from an earlier calculation is
  // looked at again once every slot is set.
  std::vector<std::pair<std::int32_t, const TVXTask*>> unresolved;  // entry of pred, its predecessor
  auto position = [&](const TVXTask* node) -> std::int32_t {
    if (!node) throw sys::Exception(kNoTask);
    const std::int32_t at = node->CalcSlot;
    if (at < 0 || at >= n || run.nodes[at] != node) return -1;
    return at;
  };

  // The links are written over those of the last calculation, noting
  // whether anything differs: an unchanged network keeps its order.
  TCalcNetwork& net = run.net;
  bool sameOrder = run.sorted && static_cast<std::int32_t>(net.predBegin.size()) == n + 1;
  bool sameLinks = run.mirrored;
  run.sorted = run.mirrored = false;  // until the network is whole again
  net.dur.resize(n);
  net.plan.resize(n);
  net.limited.clear();
  net.predBegin.resize(n + 1);
  // The links in one block: grown by doubling, the first calculation of a
  // large plan would fill a series of fresh blocks on its way.
  net.pred.reserve(Project->TaskLinkIterator.Count());
  net.predLag.clear();
  std::int32_t at = 0;  // next entry of pred
  for (std::int32_t i = 0; i < n; ++i) {
    // Nodes and links are large and scattered: fetch them in stages ahead
    // of their turn (node, its link list, the links, their table slots).
    if (i + 4 * kAhead < n) Prefetch(run.nodes[i + 4 * kAhead]);
    if (i + 3 * kAhead < n) PrefetchLinkList(run.nodes[i + 3 * kAhead]);
    if (i + 2 * kAhead < n) PrefetchLinks(run.nodes[i + 2 * kAhead]);
    if (i + kAhead < n) {
      const TVXTask* next = run.nodes[i + kAhead];
      for (const TVXTaskLink* link : next->FrontLinks)
        if (link->FrontTask) __builtin_prefetch(&link->FrontTask->CalcSlot);
    }
    TVXTask* t = run.nodes[i];
    if (t->CalcSlot != i) t->CalcSlot = i;  // unchanged plans leave the node clean
    bool sound = WholeDays(t->CostDays, net.dur[i]) && net.dur[i] >= 0;
    net.plan[i] = t->PlanType;
    if (t->PlanType >= ptMSO && t->PlanType <= ptFNET) {
      if (net.limited.empty()) net.limited.resize(n);
      const TDateTime limited = t->GetptyLimitedDate();
      if (InCalendar(limited))
        net.limited[i] = static_cast<TCalcNetwork::Day>(Day(limited));  // in the calendar: it fits
      else if (run.badDate < 0)
        run.badDate = i;  // refused before placing, not by the cycle test
    }
    if (net.predBegin[i] != at) {
      net.predBegin[i] = at;
      sameOrder = false;
    }
    for (int k = 0, c = t->FrontLinks.Count(); k < c; ++k, ++at) {
      const TVXTaskLink* link = t->FrontLinks[k];
      std::int32_t lag;
      sound &= WholeDays(link->FreeTime, lag);
      const TCalcNetwork::Link l{position(link->FrontTask), lag, link->Type};
      if (l.other < 0) unresolved.emplace_back(at, link->FrontTask);
      if (!net.predLag.empty() || link->FreeTime != l.lag) {
        if (net.predLag.empty()) {  // the first lag with a fraction: the whole ones before it
          net.predLag.reserve(Project->TaskLinkIterator.Count());
          for (std::int32_t k = 0; k < at; ++k) net.predLag.push_back(net.pred[k].lag);
        }
        net.predLag.push_back(link->FreeTime);
      }
      if (at == static_cast<std::int32_t>(net.pred.size())) {
        net.pred.push_back(l);
        sameOrder = false;
        continue;
      }
      TCalcNetwork::Link& old = net.pred[at];
      if (old.other != l.other) sameOrder = false;
      if (old.lag != l.lag || old.type != l.type) sameLinks = false;
      old = l;
    }
    if (!sound && run.badFigure < 0) run.badFigure = i;
  }
  if (at != static_cast<std::int32_t>(net.pred.size())) sameOrder = false;
  net.pred.resize(at);
  net.predBegin[n] = at;
  // (An unresolved entry was read as -1, which no kept entry holds: the
  // order is taken as changed already.)
  for (const auto& [l, front] : unresolved)
    if ((net.pred[l].other = position(front)) < 0) throw sys::Exception(kNoTask);
  if (!sameOrder || !sameLinks) net.Mirror();
  run.mirrored = true;
  run.sorted = sameOrder;
}

void TCalculator::CheckCycles(Run& run) {
  errorNodes_.clear();
  // On success the nodes are marked Visited when the results are written.
  if (run.sorted) return;  // the order of the last calculation still holds
  if (run.net.Sort()) {
    run.sorted = true;
    return;
  }
  for (TVXTask* t : run.nodes) t->Visited = false;
  for (std::int32_t i : run.net.order) run.nodes[i]->Visited = true;
  for (std::int32_t i : run.net.cyclic) errorNodes_.push_back(run.nodes[i]);
  throw sys::Exception(kCycleHead + GetErrorLinks() + kCycleTail);
}

// ---- Placing ------------------------------------------------------------------

// Both directions: everything up to the project's own dates, as the passes
// leave them (run.start, run.end); the model is not touched.
void TCalculator::PlaceAll(Run& run) {
  try {
    Place(run);
  } catch (const TCalcPasses::EBeyondDayRange& e) {
    throw sys::Exception(std::string(kBadFigure) + NodeText(run.nodes[e.node]));
  }
}

void TCalculator::Place(Run& run) {
  TCalcPasses passes(run.net, *run.days, run.planType);
  if (run.planType == ptASAP) {
    while (!run.days->IsWorkDay(Day(run.start)))
      run.start = Date(run.days->Offset(Day(run.start), 2)) + (run.start - std::floor(run.start));
    StartDate = Date(Day(run.start));
    run.placedFrom = run.start;
    const std::int64_t end = passes.Forward(Day(run.start));
    EndDate = Date(*std::max_element(run.net.asapE.begin(), run.net.asapE.end()));
    run.end = Date(end);
  } else {
    while (!run.days->IsWorkDay(Day(run.end)))
      run.end = Date(run.days->Offset(Day(run.end), -2)) + (run.end - std::floor(run.end));
    EndDate = Date(Day(run.end));
    run.placedFrom = run.end;
    const std::int64_t start = passes.Backward(Day(run.end));
    StartDate = Date(*std::min_element(run.net.alapS.begin(), run.net.alapS.end()));
    run.start = Date(start);
  }
}

// ---- Writing back -------------------------------------------------------------

namespace {

// Stores a value directly and tells whether it changed; the marks and the
// roll-ups that a setter would run are done once, by the caller.
bool Put(double& field, double value) {
  if (field == value) return false;
  field = value;
  return true;
}

// Free floats, in calendar days: for each node the least slack over its
// successor links, never below 0, or its total float when it has no
// successor.

// The slack of link type `type` with lag f between predecessor t and
// successor c.
double Slack(const TCalcNetwork& net, std::uint32_t type, std::int32_t t, std::int32_t c, double f) {
  switch (type) {
    // The day after the predecessor's end is where a tight successor
    // starts: it is not slack.
    case 1:
      return Gap(net.asapS[c], net.asapE[t]) - f - 1;
    case 2:
      return Gap(net.asapS[c], net.asapS[t]) - f;
    case 3:
      return Gap(net.asapE[c], net.asapE[t]) - f;
    default:
      return Gap(net.asapE[c], net.asapS[t]) - f;
  }
}

double TotalFloat(const TCalcNetwork& net, std::int32_t t) { return Date(net.alapS[t]) - Date(net.asapS[t]); }

// Of one node, over its successor links, whose lags are the stored ones while
// predLag is empty. They come in the order in which the free-float table
// below meets them.
double FreeFloat(const TCalcNetwork& net, std::int32_t t) {
  if (net.succBegin[t] == net.succBegin[t + 1]) return TotalFloat(net, t);
  double free = std::numeric_limits<double>::infinity();
  for (std::int32_t l = net.succBegin[t]; l < net.succBegin[t + 1]; ++l)
    free = std::min(free, Slack(net, net.succ[l].type, t, net.succ[l].other, net.succ[l].lag));
  return std::max(free, 0.0);
}

// Of every node, walked by predecessor, where the stored lags are.
void FreeFloats(const TCalcNetwork& net, TBulkVector<double>& free) {
  const std::int32_t n = net.Count();
  free.assign(n, std::numeric_limits<double>::infinity());
  for (std::int32_t c = 0; c < n; ++c)
    for (std::int32_t l = net.predBegin[c]; l < net.predBegin[c + 1]; ++l) {
      const std::int32_t t = net.pred[l].other;
      const double f = net.predLag.empty() ? net.pred[l].lag : net.predLag[l];
      free[t] = std::min(free[t], Slack(net, net.pred[l].type, t, c, f));
    }
  for (std::int32_t t = 0; t < n; ++t)
    free[t] = net.succBegin[t] == net.succBegin[t + 1] ? TotalFloat(net, t) : std::max(free[t], 0.0);
}

}  // namespace

void TCalculator::WriteBack(Run& run, bool floats) {
  const bool reading = TTaskData::ReadingData;
  const TCalcNetwork& net = run.net;
  // Lags with a fraction of a day are stored by predecessor: their floats
  // are worked out in one table first; whole ones node by node below.
  const bool floatTable = floats && !net.predLag.empty();
  if (floatTable) FreeFloats(net, run.free);
  const TBulkVector<TCalcNetwork::Day>& start = net.FinalStart();
  const TBulkVector<TCalcNetwork::Day>& end = net.FinalEnd();
  std::vector<TVXPrjObject*> queued;  // summaries above a changed task
  bool rootTouched = false;
  // Queues the summaries above a changed node, up to the first one already
  // queued; tells whether the walk reached the project.
  auto queueAncestors = [&queued](TVXPrjObject* node) {
    for (TVXPrjObject* parent = node->Parent(); parent; parent = parent->Parent()) {
      if (parent->GetType() == ttProject) return true;
      if (parent->Calculated) return false;
      parent->Calculated = true;  // scratch mark: queued for its roll-up
      queued.push_back(parent);
    }
    return false;
  };
  for (std::int32_t i = 0; i < net.Count(); ++i) {
    if (i + 2 * kAhead < net.Count()) PrefetchResults(run.nodes[i + 2 * kAhead]);
    TVXTask* t = run.nodes[i];
    bool changed = false;
    changed |= Put(t->ASAP_StartDate, Date(net.asapS[i]));
    changed |= Put(t->ASAP_EndDate, Date(net.asapE[i]));
    changed |= Put(t->ALAP_StartDate, Date(net.alapS[i]));
    changed |= Put(t->ALAP_EndDate, Date(net.alapE[i]));
    changed |= Put(t->StartDate, Date(start[i]));
    changed |= Put(t->EndDate, Date(end[i]));
    // Only what differs is stored, so that an unchanged plan leaves the
    // nodes' memory clean.
    Put(t->CalcStartDate, t->StartDate);
    Put(t->CalcEndDate, t->EndDate);
    if (!t->Calculated) t->Calculated = true;
    if (!t->Visited) t->Visited = true;
    // Flags and floats roll nothing up: stored directly, with the same mark.
    const bool critical = net.critical[i] != 0;
    bool marked = false;
    if (t->Critical != critical) {
      t->Critical = critical;
      marked = true;
    }
    if (floats) {
      marked |= Put(t->TotalDiff, TotalFloat(net, i));
      marked |= Put(t->FreeDays, floatTable ? run.free[i] : FreeFloat(net, i));
    }
    if (marked && !reading) t->SetIsModified(true);
    if (changed && !reading) {
      t->SetIsModified(true);
      rootTouched |= queueAncestors(t);
    }
  }
  if (!reading && !queued.empty()) {
    // Every summary above a changed task is rolled up once, children first
    // (reverse preorder), from the final values of its children; so one plan
    // has one answer whatever the history of its summaries.
    const std::vector<TVXPrjObject*>& order = Project->PreorderNodes();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      TVXPrjObject* node = *it;
      if (node->GetType() != ttAbstractTask || !node->Calculated) continue;
      node->Calculated = false;
      node->RollUpPlannedSpan();
    }
  }
  // Of the project's own roll-ups only those survive that the calculation
  // does not overwrite with the span right after: the late dates of a
  // forward plan, the early dates of a backward one (its cost days follow the
  // final span in WriteProjectDates).
  if (!reading && rootTouched) {
    if (run.planType == ptASAP) {
      Project->SumALAP_StartDate();
      Project->SumALAP_EndDate();
    } else {
      Project->SumASAP_StartDate();
      Project->SumASAP_EndDate();
    }
  }
  for (TVXPrjObject* p : queued) p->Calculated = false;
  run.rootTouched = rootTouched;
}

// The project's own dates, last, through their setters.
void TCalculator::WriteProjectDates(Run& run) {
  const TDateTime start = Project->StartDate, end = Project->EndDate;
  if (run.planType == ptASAP) {
    Project->SetStartDate(run.start);
    Project->SetEndDate(run.end);
    Project->SetASAP_StartDate(run.placedFrom);
    Project->SetASAP_EndDate(run.end);
  } else {
    Project->SetEndDate(run.end);
    Project->SetStartDate(run.start);
    Project->SetALAP_StartDate(run.start);
    Project->SetALAP_EndDate(run.placedFrom);
  }
  if (!TTaskData::ReadingData && (run.rootTouched || Project->StartDate != start || Project->EndDate != end))
    Project->SumCostDays();
}

// Floats of a project that was not placed (a plan type other than 1 and 2),
// from the dates the tasks already hold.
void TCalculator::WriteFloatsFromModel() {
  TTaskIterator& tasks = Project->TaskIterator;
  for (int i = 0, n = tasks.Count(); i < n; ++i) {
    TVXTask* t = tasks[i];
    const double total = t->ALAP_StartDate - t->ASAP_StartDate;
    t->SetTotalDiff(total);
    const int count = t->LateLinks.Count();
    if (count == 0) {
      t->SetFreeDays(total);
      continue;
    }
    double g = std::numeric_limits<double>::infinity();
    for (int k = 0; k < count; ++k) {
      const TVXTaskLink* link = t->LateLinks[k];
      const TVXTask* c = link->Task;
      const double f = link->FreeTime;
      double x;
      switch (link->Type) {
        case ftFinishStart:
          x = c->ASAP_StartDate - t->ASAP_EndDate - f - 1;
          break;
        case ftStartStart:
          x = c->ASAP_StartDate - t->ASAP_StartDate - f;
          break;
        case ftFinishFinish:
          x = c->ASAP_EndDate - t->ASAP_EndDate - f;
          break;
        case ftStartFinish:
          x = c->ASAP_EndDate - t->ASAP_StartDate - f;
          break;
        default:
          throw sys::Exception(kBadLinkType);
      }
      g = std::min(g, x);
    }
    t->SetFreeDays(g > 0 ? g : 0);
  }
}

// ---- Entry points -------------------------------------------------------------

namespace {

// Everything that can refuse a calculation, checked before anything is written.
void Prepare(TVXProject* project, TBulkVector<TVXTask*>& nodes, TCalcNetwork& net,
             std::unique_ptr<TWorkDayIndex>& days, int planType, std::int32_t badDate,
             std::int32_t badFigure) {
  if (badFigure >= 0) throw sys::Exception(std::string(kBadFigure) + NodeText(nodes[badFigure]));
  if (badDate >= 0) throw sys::Exception(std::string(kBadDate) + NodeText(nodes[badDate]));
  for (const TCalcNetwork::Link& l : net.pred)
    if (!ValidType(l.type)) throw sys::Exception(kBadLinkType);
  TDateStatus week[7];
  for (int d = 0; d < 7; ++d) week[d] = project->Calendar.GetPrjCalendar(static_cast<TWeekDay>(d));
  // The index of the last calculation serves again while the calendar is the same.
  if (!days || !days->Describes(week, project->Calendar.Holidays()))
    days = std::make_unique<TWorkDayIndex>(week, project->Calendar.Holidays());
  if (planType == ptASAP && !IsSet(project->StartDate)) throw sys::Exception(kNoStart);
  if (planType == ptALAP && !IsSet(project->EndDate)) throw sys::Exception(kNoEnd);
}

}  // namespace

int TCalculator::CalculateImpl() {
  if (!last_) last_ = std::make_unique<Run>();
  Run& run = *last_;
  run.planType = Project->PlanType;
  if (run.planType != ptASAP && run.planType != ptALAP) return 1;
  BuildNetwork(run);
  CheckCycles(run);
  if (run.nodes.empty()) return 1;  // nothing to place: the project keeps its dates
  Prepare(Project, run.nodes, run.net, run.days, run.planType, run.badDate, run.badFigure);
  run.start = Project->StartDate;
  run.end = Project->EndDate;
  PlaceAll(run);
  WriteBack(run, false);
  WriteProjectDates(run);
  return 1;
}

int TCalculator::Calculate() {
  if (!last_) last_ = std::make_unique<Run>();
  Run& run = *last_;
  run.planType = Project->PlanType;
  if (run.planType != ptASAP && run.planType != ptALAP) {
    WriteFloatsFromModel();
    return 1;
  }
  BuildNetwork(run);
  CheckCycles(run);
  if (run.nodes.empty()) return 1;
  Prepare(Project, run.nodes, run.net, run.days, run.planType, run.badDate, run.badFigure);

  const TDateTime S0 = Project->StartDate, E0 = Project->EndDate;
  run.start = S0;
  run.end = E0;
  PlaceAll(run);

  // A task placed outside the project's span (by a constraint date) widens
  // the span, and the plan is placed once more within it.
  const TCalcNetwork& net = run.net;
  // On whole day numbers: a start counts where it is a set date (IsSet).
  constexpr TCalcNetwork::Day kFirstSet = static_cast<TCalcNetwork::Day>(kUnsetDateLimit) + 1;
  constexpr TCalcNetwork::Day kLast = static_cast<TCalcNetwork::Day>(kLastDay);
  auto earliest = [&](TDateTime from) {
    TCalcNetwork::Day first = kLast + 1;
    for (const TCalcNetwork::Day s : net.FinalStart()) first = s >= kFirstSet && s < first ? s : first;
    return first <= kLast && Date(first) < from ? Date(first) : from;
  };
  auto latest = [&](TDateTime from) {
    const TBulkVector<TCalcNetwork::Day>& end = net.FinalEnd();
    return std::max(from, Date(*std::max_element(end.begin(), end.end())));
  };
  const TDateTime lo = earliest(run.start);
  const TDateTime hi = latest(run.end);
  if (run.planType == ptASAP) {
    if (lo < run.start) {
      run.start = lo;
      PlaceAll(run);
      run.start = earliest(run.start);
    }
    if (S0 < run.start) run.start = S0;
    if (run.end > hi) run.end = hi;
  } else {
    TDateTime top = hi;
    if (hi > run.end) {
      run.end = hi;
      PlaceAll(run);
      top = latest(hi);
      run.end = top;
    }
    if (E0 > top) run.end = E0;
    if (run.start < lo) run.start = lo;
  }

  WriteBack(run, true);
  WriteProjectDates(run);
  return 1;
}

bool TCalculator::IsCyclic() {
  if (!last_) last_ = std::make_unique<Run>();
  Run& run = *last_;
  BuildNetwork(run);
  try {
    CheckCycles(run);
  } catch (const sys::Exception&) {
    return true;
  }
  for (TVXTask* t : run.nodes) t->Visited = true;
  return false;
}

std::string TCalculator::GetErrorLinks() {
  std::string text = "\n";
  for (size_t i = 0; i < errorNodes_.size(); ++i) {
    if (i) text += ", ";
    if (i == kMaxListedCycleNodes) {
      text += "…";
      break;
    }
    text += NodeText(errorNodes_[i]);
  }
  return text + "\n";
}

int TCalculator::GetInDegree(TVXTask* task) const {
  if (!task) throw sys::Exception(kNoTask);
  int count = 0;
  for (int k = 0, c = task->FrontLinks.Count(); k < c; ++k) {
    const TVXTask* p = task->FrontLinks[k]->FrontTask;
    if (!p || !p->Visited) ++count;
  }
  return count;
}

TDateTime TCalculator::WorkDayOffset(TDateTime d, int n) {
  TDateStatus week[7];
  for (int i = 0; i < 7; ++i) week[i] = Project->Calendar.GetPrjCalendar(static_cast<TWeekDay>(i));
  TWorkDayIndex days(week, Project->Calendar.Holidays());
  if ((n >= -1 && n <= 1) || !InCalendar(d)) return d;
  if (std::abs(n) > kLongestSpan) throw sys::Exception(std::string(kBadFigure) + std::to_string(n));
  return Date(days.Offset(Day(d), n)) + (d - std::floor(d));
}

void TCalculator::ResetCalcFlags() {
  TTaskIterator& tasks = Project->TaskIterator;
  for (int i = 0, n = tasks.Count(); i < n; ++i) tasks[i]->Calculated = false;
}

void TCalculator::ResetVisitFlags() {
  TTaskIterator& tasks = Project->TaskIterator;
  for (int i = 0, n = tasks.Count(); i < n; ++i) tasks[i]->Visited = false;
}

TDateTime TCalculator::GetMaxDate() const {
  TTaskIterator& tasks = Project->TaskIterator;
  TDateTime best = 0;
  for (int i = 0, n = tasks.Count(); i < n; ++i) {
    const TDateTime d = tasks[i]->CalcEndDate;
    if (i == 0 || std::floor(d) > std::floor(best)) best = d;
  }
  return best;
}

TDateTime TCalculator::GetMinDate() const {
  TTaskIterator& tasks = Project->TaskIterator;
  TDateTime best = kFarDate;
  for (int i = 0, n = tasks.Count(); i < n; ++i) {
    const TDateTime d = tasks[i]->CalcStartDate;
    if (i == 0 || std::floor(d) < std::floor(best)) best = d;
  }
  return best;
}

TDateTime TCalculator::GetProperStartDate(TVXTask* task) {
  if (!task) throw sys::Exception(kNoTask);
  switch (task->PlanType) {
    case ptALAP:
      return task->ALAP_StartDate;
    case ptMSO:
      return task->LimitedStartDate;
    default:
      return task->ASAP_StartDate;
  }
}

TDateTime TCalculator::GetProperEndDate(TVXTask* task) {
  if (!task) throw sys::Exception(kNoTask);
  switch (task->PlanType) {
    case ptALAP:
      return task->ALAP_EndDate;
    case ptMSO:
      if (task->GetType() == ttForeignProject) return task->LimitedEndDate;
      std::int32_t dur;
      if (!WholeDays(task->CostDays, dur)) throw sys::Exception(std::string(kBadFigure) + NodeText(task));
      return WorkDayOffset(task->LimitedStartDate, dur);
    default:
      return task->ASAP_EndDate;
  }
}

}  // namespace KWPrjStruct
