/*
 * Holds a plain schedule oracle. RefPlan stores tasks and links in flat vectors, and each task
 * lists the links into it (front) and out of it (late). RefScheduler places a task by recursing
 * into the tasks its links reach, and the calculated flag memoises that task within one pass.
 * CalculateImpl rejects cycles, then runs three rounds: a forward pre-pass, a backward pre-pass
 * and a final pass, mirrored for backward plans. ResetCalc must run between rounds. Calculate may
 * widen the project dates and rerun, then derives total and free float from the asap and alap
 * dates.
 */
#include "tools/model/testing/reference_scheduler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kwtest {

namespace {

constexpr double kFarDate = 401769;  // 1 January 3000

// Dates are day numbers with a time fraction, and every calendar test compares whole days only.
double Day(double d) { return std::floor(d); }

}  // namespace

int RefPlan::AddTask(const std::string& name, double costDays, int planType) {
  RefTask t;
  t.name = name;
  t.index = static_cast<int>(tasks.size());
  t.costDays = costDays;
  t.planType = planType;
  tasks.push_back(t);
  return t.index;
}

void RefPlan::AddLink(int pred, int succ, int type, double lag) {
  links.push_back({pred, succ, type, lag});
  const int id = static_cast<int>(links.size()) - 1;
  tasks[succ].front.push_back(id);
  tasks[pred].late.push_back(id);
}

RefScheduler::RefScheduler(RefPlan& plan, RefOptions options) : p_(plan), o_(options) {}

bool RefScheduler::IsWorkDay(double d) const {
  const long long day = static_cast<long long>(Day(d));
  // Maps day 0 to week index 6, Saturday in the Sunday-first week, and day 1 to index 0. The added
  // 7 keeps negative days in range: day -1 gives (-1 + 13) % 7 = 5, Friday.
  const int weekday = static_cast<int>(((day % 7) + 7 + 6) % 7);  // day 0 is a Saturday
  if (p_.week[weekday] != 1) return false;
  for (double h : p_.holidays)
    if (Day(h) == Day(d)) return false;
  return true;
}

double RefScheduler::WorkDayOffset(double d, int n) const {
  // An offset counts the start day itself as the first day, so -1, 0 and 1 all return d. For
  // example, d on a Friday with n = 3 in a Monday-to-Friday week steps over Saturday and Sunday
  // and returns Tuesday.
  if (n >= -1 && n <= 1) return d;
  // Without a single work day in the week, the loop below could never count a work day and would
  // not stop.
  if (std::find(p_.week.begin(), p_.week.end(), 1) == p_.week.end()) throw std::runtime_error("no work day");
  const int step = n > 0 ? 1 : -1;
  int met = 0;
  double x = d;
  while (met < std::abs(n) - 1) {
    x += step;
    if (IsWorkDay(x)) ++met;
  }
  return x;
}

// Drops the fraction, so 2.7 cost days give a duration of 2 and anything under 1 gives 0.
int RefScheduler::Dur(const RefTask& t) const { return static_cast<int>(std::trunc(t.costDays)); }

double RefScheduler::LimitedDate(const RefTask& t) const {
  double d = 0;
  switch (t.planType) {
    case 3:
    case 5:
    case 7:
      d = t.limitedStart;
      break;
    case 4:
    case 6:
    case 8:
      d = t.limitedEnd;
      break;
    default:
      return p_.today;
  }
  // A constraint date whose whole part is 0 or less counts as unset and reads as the plan's today.
  return std::trunc(d) > 0 ? d : p_.today;
}

void RefScheduler::ApplyConstraint(const RefTask& t, double& s, double& e) const {
  const int dur = Dur(t);
  auto mustStart = [&] {
    s = LimitedDate(t);
    e = WorkDayOffset(s, dur);
  };
  auto mustFinish = [&] {
    e = LimitedDate(t);
    s = WorkDayOffset(e, -dur);
  };
  // Types 3 and 4 pin the start or the finish to the date. Types 5 and 6 pull a later start or
  // finish back to it. Types 7 and 8 push an earlier one forward to it. Every other type is left
  // unconstrained.
  switch (t.planType) {
    case 3:
      mustStart();
      break;
    case 4:
      mustFinish();
      break;
    case 5:
      if (s > LimitedDate(t)) mustStart();
      break;
    case 6:
      if (e > LimitedDate(t)) mustFinish();
      break;
    case 7:
      if (s < LimitedDate(t)) mustStart();
      break;
    case 8:
      if (e < LimitedDate(t)) mustFinish();
      break;
    default:
      break;
  }
}

// The predecessor loop of the early placement, written as the rules read,
// starting from S = E = 0.
void RefScheduler::PassOneLinks(int ti, bool final, double& S, double& E) {
  const int dur = Dur(p_.tasks[ti]);
  S = 0;
  E = 0;
  for (int li : p_.tasks[ti].front) {
    const RefLink& L = p_.links[li];
    double pS, pE;
    if (final)
      CalcTask(L.pred, pS, pE, 1);
    else
      PreCalcTask(L.pred, pS, pE, 1);
    const RefTask& P = p_.tasks[L.pred];
    const bool milestone = o_.milestoneInWorkDays ? Dur(P) == 0 : P.costDays == 0;
    // A predecessor of duration 0 is treated as ending the day before its start, either on the
    // previous work day or on the previous calendar day, depending on the option.
    if (milestone) pE = o_.milestoneInWorkDays ? WorkDayOffset(pS, -2) : pS - 1;
    const int n = static_cast<int>(std::trunc(L.lag));
    auto startRule = [&](double c) {
      // Start-type links never place a task before the plan start, and they grow E so the finish
      // still covers the duration.
      S = std::max(c, PS_);
      E = std::max(E, WorkDayOffset(S, dur));
    };
    auto finishRule = [&](double c) {
      E = c;
      const double t = WorkDayOffset(E, -dur);
      // A finish-driven start that would fall before the plan start is clamped to it, and the
      // finish is then pushed out to fit the duration.
      if (t < PS_) {
        S = PS_;
        E = std::max(E, WorkDayOffset(S, dur));
      } else {
        S = std::max(S, t);
      }
    };
    double c;
    switch (L.type) {
      case 1:
        // With lag 0, the offset is 2, so the successor starts on the next work day after the
        // predecessor's end. For example, a Friday end gives a Monday start. A tie with S still
        // reapplies the rule so that E can grow.
        c = n >= -1 ? WorkDayOffset(pE, n + 2) : WorkDayOffset(pE, n);
        if (c >= S) startRule(c);
        break;
      case 2:
        c = n >= 0 ? WorkDayOffset(pS, n + 1) : WorkDayOffset(pS, n - 1);
        if (c > S) startRule(c);
        break;
      case 3:
        c = n >= 0 ? WorkDayOffset(pE, n + 1) : WorkDayOffset(pE, n - 1);
        if (c > E) finishRule(c);
        break;
      case 4:
        c = n >= 1 ? WorkDayOffset(pS, n) : WorkDayOffset(pS, n - 2);
        if (c > E) finishRule(c);
        break;
      default:
        break;
    }
  }
}

// The successor loop of the late placement, from S = E = the far date.
void RefScheduler::PassTwoLinks(int ti, bool final, double& S, double& E) {
  const RefTask& T = p_.tasks[ti];
  const int dur = Dur(T);
  const bool milestone = o_.milestoneInWorkDays ? dur == 0 : T.costDays == 0;
  // The far date is the neutral value for the minimum-taking rules below. A task with no usable
  // successor link keeps it.
  S = kFarDate;
  E = kFarDate;
  for (int li : T.late) {
    const RefLink& L = p_.links[li];
    double cS, cE;
    if (final)
      CalcTask(L.succ, cS, cE, 2);
    else
      PreCalcTask(L.succ, cS, cE, 2);
    const int n = static_cast<int>(std::trunc(L.lag));
    auto finishRule = [&](double c) {
      E = std::min(c, PE_);
      S = std::min(S, WorkDayOffset(E, -dur));
    };
    auto startRule = [&](double c) {
      S = c;
      const double t = WorkDayOffset(S, dur);
      if (t > PE_) {
        E = PE_;
        S = std::min(S, WorkDayOffset(E, -dur));
      } else {
        E = std::min(E, t);
      }
    };
    int m;
    double c;
    switch (L.type) {
      case 1:
        // The offset depends on whether this task is a milestone and how milestones are counted,
        // mirroring the end adjustment made in the forward loop.
        if (!milestone)
          m = n >= -1 ? -(n + 2) : -n;
        else if (o_.milestoneInWorkDays)
          m = n >= 0 ? -(n + 1) : 1 - n;
        else
          m = n >= -1 ? -(n + 1) : -n;
        c = WorkDayOffset(cS, m);
        if (c <= E) finishRule(c);
        break;
      case 2:
        c = n >= 0 ? WorkDayOffset(cS, -(n + 1)) : WorkDayOffset(cS, 1 - n);
        if (c < S) startRule(c);
        break;
      case 3:
        if (!milestone)
          m = n >= 0 ? -(n + 1) : 1 - n;
        else if (o_.milestoneInWorkDays)
          m = n >= 1 ? -n : 2 - n;
        else
          m = n >= 0 ? -(n + 2) : -n;
        c = WorkDayOffset(cE, m);
        if (c < E) finishRule(c);
        break;
      case 4:
        c = n >= 1 ? WorkDayOffset(cE, -n) : WorkDayOffset(cE, 2 - n);
        if (c < S) startRule(c);
        break;
      default:
        break;
    }
  }
}

void RefScheduler::PreCalcTask(int ti, double& s, double& e, int pass) {
  RefTask& T = p_.tasks[ti];
  // A task already placed in this round returns its pre-pass dates without recursing again. This
  // is also what stops the recursion from repeating shared predecessors.
  if (T.calculated) {
    s = T.calcStart;
    e = T.calcEnd;
    return;
  }
  const int dur = Dur(T);
  if (pass == 1) {
    s = PS_;
    e = WorkDayOffset(s, dur);
    if (!T.front.empty()) {
      double S, E;
      PassOneLinks(ti, false, S, E);
      // If starting at the latest start-driven date still finishes within E, the start governs.
      // Otherwise the finish governs and the start is derived backwards from it.
      if (WorkDayOffset(S, dur) <= E) {
        s = S;
        e = WorkDayOffset(S, dur);
      } else {
        e = E;
        s = WorkDayOffset(E, -dur);
      }
    }
    // In a backward plan, the forward pre-pass may not run past the fixed plan end.
    if (p_.planType == 2 && e > PE_) {
      e = PE_;
      s = WorkDayOffset(e, -dur);
    }
  } else {
    e = PE_;
    s = WorkDayOffset(e, -dur);
    if (!T.late.empty()) {
      double S, E;
      PassTwoLinks(ti, false, S, E);
      if (WorkDayOffset(S, dur) <= E) {
        e = E;
        s = WorkDayOffset(E, -dur);
      } else {
        s = S;
        e = WorkDayOffset(S, dur);
      }
    }
    // In a forward plan, the backward pre-pass may not start before the plan start.
    if (p_.planType == 1 && s < PS_) {
      s = PS_;
      e = WorkDayOffset(s, dur);
    }
  }
  ApplyConstraint(T, s, e);
  T.calcStart = s;
  T.calcEnd = e;
  T.calculated = true;
}

void RefScheduler::CalcTask(int ti, double& s, double& e, int pass) {
  RefTask& T = p_.tasks[ti];
  // This reads start and end, not the calc dates, so the pre-pass flags must be cleared by
  // ResetCalc first. Otherwise pre-pass results would be returned as final ones.
  if (T.calculated) {
    s = T.start;
    e = T.end;
    return;
  }
  const int dur = Dur(T);
  // A task with no links in the pass direction keeps the dates its pre-pass stored. For type 3,
  // the dates come from the fixed start instead, and the end is derived unless the task is
  // foreign.
  auto proper = [&] {
    switch (T.planType) {
      case 2:
        s = T.alapStart;
        e = T.alapEnd;
        break;
      case 3:
        s = T.limitedStart;
        e = T.foreign ? T.limitedEnd : WorkDayOffset(T.limitedStart, dur);
        break;
      default:
        s = T.asapStart;
        e = T.asapEnd;
        break;
    }
  };
  if (pass == 1) {
    s = PS_;
    e = WorkDayOffset(s, dur);
    if (T.front.empty()) {
      proper();
    } else {
      double S, E;
      PassOneLinks(ti, true, S, E);
      // An as-late-as-possible task keeps its late end even when predecessors exist. An
      // as-soon-as-possible task records its linked start as its new early dates.
      if (T.planType == 2) {
        e = T.alapEnd;
        s = WorkDayOffset(e, -dur);
      } else {
        s = S;
        e = WorkDayOffset(S, dur);
        if (T.planType == 1) {
          T.asapStart = s;
          T.asapEnd = e;
        }
      }
    }
  } else {
    e = PE_;
    s = WorkDayOffset(e, -dur);
    if (T.late.empty()) {
      proper();
    } else {
      double S, E;
      PassTwoLinks(ti, true, S, E);
      if (T.planType == 1) {
        s = T.asapStart;
        e = WorkDayOffset(s, dur);
      } else {
        // Late placement from the successors; plan type 2 also keeps it as
        // its late dates.
        if (WorkDayOffset(S, dur) <= E) {
          e = E;
          s = WorkDayOffset(E, -dur);
        } else {
          s = S;
          e = WorkDayOffset(S, dur);
        }
        if (T.planType == 2) {
          e = E;
          s = WorkDayOffset(E, -dur);
          T.alapStart = s;
          T.alapEnd = e;
        }
      }
    }
  }
  const double s0 = s, e0 = e;
  ApplyConstraint(T, s, e);
  // When the constraint moved the task, the moved dates replace the early dates in pass 1 or the
  // late dates in pass 2.
  if (s != s0 || e != e0) {
    if (pass == 1) {
      T.asapStart = s;
      T.asapEnd = e;
    } else {
      T.alapStart = s;
      T.alapEnd = e;
    }
  }
  T.start = s;
  T.end = e;
  T.calcStart = s;
  T.calcEnd = e;
  T.calculated = true;
}

void RefScheduler::ResetCalc() {
  for (RefTask& t : p_.tasks) t.calculated = false;
}

double RefScheduler::MaxCalcEnd() const {
  // Only whole days are compared, and the first task is always taken. A later task replaces it
  // only on a strictly later day, so ties keep the earlier task.
  double best = 0;
  bool any = false;
  for (const RefTask& t : p_.tasks)
    if (!any || Day(t.calcEnd) > Day(best)) {
      best = t.calcEnd;
      any = true;
    }
  return best;
}

double RefScheduler::MinCalcStart() const {
  double best = kFarDate;
  bool any = false;
  for (const RefTask& t : p_.tasks)
    if (!any || Day(t.calcStart) < Day(best)) {
      best = t.calcStart;
      any = true;
    }
  return best;
}

// Repeatedly marks each task whose predecessors are all marked. Tasks still unmarked when a sweep
// changes nothing lie on a cycle or after one. ErrorLinks reads these marks, so it must run after
// this.
bool RefScheduler::IsCyclic() {
  for (RefTask& t : p_.tasks) t.visited = false;
  bool changed = true;
  while (changed) {
    changed = false;
    for (RefTask& t : p_.tasks) {
      if (t.visited) continue;
      int inDegree = 0;
      for (int li : t.front)
        if (!p_.tasks[p_.links[li].pred].visited) ++inDegree;
      if (inDegree == 0) {
        t.visited = true;
        changed = true;
      }
    }
  }
  for (const RefTask& t : p_.tasks)
    if (!t.visited) return true;
  return false;
}

std::string RefScheduler::ErrorLinks() const {
  std::string text = "\n";
  bool first = true;
  for (const RefTask& t : p_.tasks) {
    if (t.visited) continue;
    if (!first) text += ", ";
    text += std::to_string(t.index) + ":" + t.name;
    first = false;
  }
  return text + "\n";
}

int RefScheduler::CalculateImpl() {
  if (IsCyclic())
    throw std::runtime_error("系统在下列任务序列中检测到循环连接：\n" + ErrorLinks() +
                             "\n项目中不允许出现任务循环连接。请删除这些错误的连接关系");
  // An empty plan returns before the min and max helpers could fall back to their initial values.
  if (p_.tasks.empty()) return 1;
  double s, e;
  if (p_.planType == 1) {
    while (!IsWorkDay(p_.start)) p_.start = WorkDayOffset(p_.start, 2);
    ResetCalc();
    PS_ = p_.start;
    for (size_t i = 0; i < p_.tasks.size(); ++i) {
      PreCalcTask(static_cast<int>(i), s, e, 1);
      p_.tasks[i].asapStart = p_.tasks[i].calcStart;
      p_.tasks[i].asapEnd = p_.tasks[i].calcEnd;
    }
    ResetCalc();
    // The backward pre-pass of a forward plan is anchored at the latest early finish, so the tasks
    // that set it get equal early and late dates.
    PE_ = MaxCalcEnd();
    for (size_t i = 0; i < p_.tasks.size(); ++i) {
      PreCalcTask(static_cast<int>(i), s, e, 2);
      p_.tasks[i].alapStart = p_.tasks[i].calcStart;
      p_.tasks[i].alapEnd = p_.tasks[i].calcEnd;
    }
    ResetCalc();
    for (size_t i = 0; i < p_.tasks.size(); ++i) {
      RefTask& t = p_.tasks[i];
      CalcTask(static_cast<int>(i), s, e, 1);
      // A task is critical when its early and late dates agree. In a forward plan, every
      // as-late-as-possible task is also marked critical.
      t.critical = (t.asapStart == t.alapStart && t.asapEnd == t.alapEnd) || t.planType == 2;
    }
    p_.end = MaxCalcEnd();
    p_.asapStart = p_.start;
    p_.asapEnd = p_.end;
  } else if (p_.planType == 2) {
    while (!IsWorkDay(p_.end)) p_.end = WorkDayOffset(p_.end, -2);
    ResetCalc();
    PE_ = p_.end;
    for (size_t i = 0; i < p_.tasks.size(); ++i) {
      PreCalcTask(static_cast<int>(i), s, e, 2);
      p_.tasks[i].alapStart = p_.tasks[i].calcStart;
      p_.tasks[i].alapEnd = p_.tasks[i].calcEnd;
    }
    ResetCalc();
    // The backward plan mirrors the forward branch: the late pre-pass runs from the fixed end, and
    // the early pre-pass runs from the earliest late start.
    PS_ = MinCalcStart();
    for (size_t i = 0; i < p_.tasks.size(); ++i) {
      PreCalcTask(static_cast<int>(i), s, e, 1);
      p_.tasks[i].asapStart = p_.tasks[i].calcStart;
      p_.tasks[i].asapEnd = p_.tasks[i].calcEnd;
    }
    ResetCalc();
    for (size_t i = 0; i < p_.tasks.size(); ++i) {
      RefTask& t = p_.tasks[i];
      CalcTask(static_cast<int>(i), s, e, 2);
      t.critical = (t.asapStart == t.alapStart && t.asapEnd == t.alapEnd) || t.planType == 1;
    }
    p_.start = MinCalcStart();
    p_.alapStart = p_.start;
    p_.alapEnd = p_.end;
  }
  return 1;
}

int RefScheduler::Calculate() {
  const double S0 = p_.start, E0 = p_.end;
  int r = CalculateImpl();
  auto minStart = [&](double from) {
    for (const RefTask& t : p_.tasks)
      if (std::trunc(t.start) > 5 && t.start < from) from = t.start;
    return from;
  };
  auto maxEnd = [&](double from) {
    for (const RefTask& t : p_.tasks) from = std::max(from, t.end);
    return from;
  };
  const double mn = minStart(p_.start);
  const double mx = maxEnd(p_.end);
  if (p_.planType == 1) {
    // If a task was placed before the project start, the whole calculation reruns from that
    // earlier start. Afterwards, the earlier of the original and new starts is kept, and the end
    // is cut back to the latest task end.
    if (mn < p_.start) {
      p_.start = mn;
      r = CalculateImpl();
      p_.start = minStart(p_.start);
    }
    if (S0 < p_.start) p_.start = S0;
    if (p_.end > mx) p_.end = mx;
  } else if (p_.planType == 2) {
    double top = mx;
    // In the mirror case, a task ending after the project end moves the end out and reruns the
    // calculation. The original end is kept if it was later.
    if (mx > p_.end) {
      p_.end = mx;
      r = CalculateImpl();
      top = maxEnd(mx);
      p_.end = top;
    }
    if (E0 > top) p_.end = E0;
    if (p_.start < mn) p_.start = mn;
  }
  for (RefTask& t : p_.tasks) {
    t.totalDiff = t.alapStart - t.asapStart;
    if (t.late.empty()) {
      // A task with no successor has free float equal to its total float.
      t.freeDays = t.alapStart - t.asapStart;
      continue;
    }
    double g = 99999;
    for (int li : t.late) {
      const RefLink& L = p_.links[li];
      const RefTask& C = p_.tasks[L.succ];
      double x;
      switch (L.type) {
        case 1:
          // The tight-link option subtracts 1 because a lag-0 finish-to-start successor starts the
          // day after the predecessor ends. For example, an end on day 10 and a start on day 11
          // give 11 - 10 - 0 - 1 = 0.
          x = C.asapStart - t.asapEnd - L.lag - (o_.tightLinkFloatZero ? 1 : 0);
          break;
        case 2:
          x = C.asapStart - t.asapStart - L.lag;
          break;
        case 3:
          x = C.asapEnd - t.asapEnd - L.lag;
          break;
        case 4:
          x = C.asapEnd - t.asapStart - L.lag;
          break;
        case 0:
          continue;
        default:
          throw std::runtime_error("前置任务类型未定义");
      }
      g = std::min(g, x);
    }
    // The float is the smallest gap over all successor links, and a negative gap counts as 0.
    t.freeDays = g > 0 ? g : 0;
  }
  return r;
}

}  // namespace kwtest
