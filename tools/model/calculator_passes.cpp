// The pure part of the scheduler: work-day index, topological sort with the
// cycle members, and the early, late and final placement passes.
#include <algorithm>
#include <cmath>

#include "platform/base/exception.h"
#include "tools/model/calculator.h"

namespace KWPrjStruct {

namespace {

// Index of a day in the Sunday-first week pattern. The remainder of a negative day is negative, so
// 7 is added before the shift of 6. Any multiple of 7 maps to index 6, and day -1 maps to (-1 +
// 13) % 7 = 5.
int WeekDay(std::int64_t day) { return static_cast<int>(((day % 7) + 7 + 6) % 7); }

}  // namespace

// ---- TWorkDayIndex ----------------------------------------------------------

TWorkDayIndex::TWorkDayIndex(const std::uint8_t (&week)[7], const std::vector<TDateTime>& holidays) {
  // Only the value 1 marks a work day; any other value, 2 included, counts as a day off.
  for (int i = 0; i < 7; ++i) {
    week_[i] = week[i];
    if (week[i] == 1) ++perWeek_;
  }
  // Without a work day, Reach would divide by zero and the offset loops would never find a day, so
  // such a week is refused with a sys::Exception.
  if (perWeek_ == 0) throw sys::Exception("项目日历中没有工作日，无法计算计划");
  // The list is kept as given so that Describes can compare a later list against it without
  // converting it again.
  source_ = holidays;
  // Each holiday counts by its whole day, so a time of day is dropped. The list is then sorted and
  // freed of duplicates for the binary search in IsWorkDay and the forward merge in Rebuild.
  for (TDateTime h : holidays) holidays_.push_back(static_cast<std::int64_t>(std::floor(h)));
  std::sort(holidays_.begin(), holidays_.end());
  holidays_.erase(std::unique(holidays_.begin(), holidays_.end()), holidays_.end());
}

// Compares against the list as given, so the same days in another order, or with another time of
// day, count as a different list.
bool TWorkDayIndex::Describes(const std::uint8_t (&week)[7], const std::vector<TDateTime>& holidays) const {
  return std::equal(week, week + 7, week_) && holidays == source_;
}

bool TWorkDayIndex::IsWorkDay(std::int64_t day) const {
  // Needs no window, so it answers for any day without growing the index.
  return week_[WeekDay(day)] == 1 && !std::binary_search(holidays_.begin(), holidays_.end(), day);
}

// Recomputes the whole window from scratch. before_[i] counts the work days in [lo, lo + i), so
// work_[before_[d - lo]] is the first work day on or after d. Example: lo is a Monday, the week is
// Monday to Friday and there are no holidays; before_ starts 0, 1, 2, 3, 4, 5, 5, 5, 5 and work_
// starts lo .. lo + 4.
void TWorkDayIndex::Rebuild(std::int64_t lo, std::int64_t hi) {
  lo_ = lo;
  hi_ = hi;
  before_.resize(static_cast<size_t>(hi - lo + 1));
  work_.clear();
  work_.reserve(static_cast<size_t>(hi - lo));  // one block, not a series of growing ones
  auto h = std::lower_bound(holidays_.begin(), holidays_.end(), lo);
  std::int32_t count = 0;
  for (std::int64_t d = lo; d < hi; ++d) {
    // The days ascend, so the holiday iterator only moves forward and the merge is linear in the
    // window.
    before_[d - lo] = count;
    while (h != holidays_.end() && *h < d) ++h;
    if (week_[WeekDay(d)] == 1 && !(h != holidays_.end() && *h == d)) {
      work_.push_back(d);
      ++count;
    }
  }
  // The extra entry for hi_ lets Offset and SlowOffset read Before(day + 1) for the window's last
  // day.
  before_[hi - lo] = count;
}

// Grows only the side that falls short, by at least the current width plus 64 days. A run of
// growing requests therefore doubles the width, and the total rebuild work stays proportional to
// the final width. Example: for width 1000 and a request below lo_, newLo = min(lo, lo_ - 1000) -
// 64 while newHi stays hi_.
void TWorkDayIndex::Cover(std::int64_t lo, std::int64_t hi) {
  // Both are empty only before the first Rebuild, which leaves 64 days behind the request and 1024
  // ahead of it.
  if (work_.empty() && before_.empty()) {
    Rebuild(lo - 64, hi + 1024);
    return;
  }
  // A range already covered rebuilds nothing, which keeps pointers returned by Ordinals valid.
  if (lo >= lo_ && hi <= hi_) return;
  const std::int64_t width = hi_ - lo_;
  std::int64_t newLo = lo_, newHi = hi_;
  if (lo < lo_) newLo = std::min(lo, lo_ - width) - 64;
  if (hi > hi_) newHi = std::max(hi, hi_ + width) + 64;
  Rebuild(newLo, newHi);
}

// Example: with five work days a week, n = 10 and three holidays, the reach is 70 / 5 + 14 + 3 =
// 31 days.
std::int64_t TWorkDayIndex::Reach(std::int64_t n) const {
  // Whole weeks for the work days, a spare fortnight, and one day per holiday.
  return (std::abs(n) * 7) / perWeek_ + 14 + static_cast<std::int64_t>(holidays_.size());
}

const std::int64_t* TWorkDayIndex::Ordinals(std::int64_t day, std::int64_t lo, std::int64_t hi) {
  // Covers the reach on both sides of the day. The pointer returned is work_ at the day's own
  // position, which holds the day itself when it is a work day. Negative k then reads earlier work
  // days of the same array.
  Cover(day - Reach(std::min<std::int64_t>(lo, 0)), day + Reach(std::max<std::int64_t>(hi, 0)) + 1);
  // The reach is a bound, so this loop ends after the first round.
  while (Before(day) + lo < 0 || Before(day) + hi >= static_cast<std::int64_t>(work_.size()))
    Cover(lo_ - Reach(lo), hi_ + Reach(hi));
  return work_.data() + Before(day);
}

// Grows the window in the direction of n until the target index lands inside it.
std::int64_t TWorkDayIndex::SlowOffset(std::int64_t day, std::int64_t n) {
  if (n >= -1 && n <= 1) return day;
  // Puts the day itself inside the window so that Before(day) and Before(day + 1) are defined.
  if (day < lo_ || day >= hi_ || before_.empty()) Cover(day, day + 1);
  // Work days needed beyond the day, with room for holidays and weekends.
  const std::int64_t span = Reach(n);
  if (n >= 2) {
    for (;;) {
      // Before(day + 1) counts the work days up to and including the day, so it indexes the first
      // work day after it, whether or not the day is a work day. n = 2 gives that day and n = 5
      // the fourth.
      const std::int64_t k = Before(day + 1) + n - 2;  // index into work_
      if (k < static_cast<std::int64_t>(work_.size())) return work_[k];
      // The low edge stays put, so the day remains inside the window. k is recomputed because a
      // rebuild shifts the indices.
      Cover(day, std::max(hi_, day) + span);
    }
  }
  for (;;) {
    const std::int64_t k = Before(day) + n + 1;
    // Before(day) - 1 is the last work day before the day, the one n = -2 gives. Growing the low
    // edge raises Before(day) until k is no longer negative.
    if (k >= 0) return work_[k];
    Cover(std::min(lo_, day) - span, day + 1);
  }
}

// ---- TCalcNetwork -----------------------------------------------------------

void TCalcNetwork::Mirror() {
  // Builds succ as a counting sort of pred by predecessor: it counts, turns the counts into
  // offsets, then scatters. Walking successors i in ascending order leaves each predecessor's list
  // in successor order. Example: node 0 has predecessors 2 and 1, and node 1 has predecessor 2.
  // succBegin becomes 0, 0, 1, 3, and node 2's successors are 0, 1.
  const std::int32_t n = Count();
  succBegin.assign(n + 1, 0);
  for (const Link& l : pred) ++succBegin[l.other + 1];
  for (std::int32_t i = 0; i < n; ++i) succBegin[i + 1] += succBegin[i];
  succ.resize(pred.size());
  // asapS holds each predecessor's next free slot; the passes overwrite it later.
  asapS.assign(succBegin.begin(), succBegin.end() - 1);
  std::int32_t* fill = asapS.data();
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t l = predBegin[i]; l < predBegin[i + 1]; ++l) {
      const Link& p = pred[l];
      succ[fill[p.other]++] = {i, p.lag, p.type};
    }
}

// Kahn's peel. Nodes without predecessors enter order first, and a node follows once all its
// predecessors are peeled; order doubles as the queue, read from head. A self-link keeps its
// node's in-degree above zero, so that node is never peeled.
bool TCalcNetwork::Sort() {
  const std::int32_t n = Count();
  order.clear();
  order.reserve(n);
  cyclic.clear();
  asapS.resize(n);
  // After the peel, an entry here is zero exactly for the peeled nodes, which the cycle search
  // below relies on.
  std::int32_t* inDegree = asapS.data();
  for (std::int32_t i = 0; i < n; ++i) {
    inDegree[i] = predBegin[i + 1] - predBegin[i];
    if (inDegree[i] == 0) order.push_back(i);
  }
  for (size_t head = 0; head < order.size(); ++head) {
    const std::int32_t u = order[head];
    for (std::int32_t l = succBegin[u]; l < succBegin[u + 1]; ++l)
      if (--inDegree[succ[l].other] == 0) order.push_back(succ[l].other);
  }
  if (static_cast<std::int32_t>(order.size()) == n) return true;

  // What is left are the cycles and everything downstream of them. Keep only
  // the members of strongly connected components (iterative Tarjan).
  std::vector<std::int32_t> index(n, -1), low(n, 0), stack, call;
  // Next successor slot of each node, so the iterative search resumes a node's links where it
  // descended.
  std::vector<std::int32_t> edge(n, 0);
  std::vector<std::uint8_t> onStack(n, 0), member(n, 0);
  std::int32_t counter = 0;
  for (std::int32_t root = 0; root < n; ++root) {
    // Only unpeeled nodes are searched, since a peeled node cannot lie on a cycle.
    if (inDegree[root] == 0 || index[root] >= 0) continue;  // peeled, or seen
    call.push_back(root);
    while (!call.empty()) {
      const std::int32_t v = call.back();
      if (index[v] < 0) {
        index[v] = low[v] = counter++;
        edge[v] = succBegin[v];
        stack.push_back(v);
        onStack[v] = 1;
      }
      bool descended = false;
      while (edge[v] < succBegin[v + 1]) {
        const std::int32_t w = succ[edge[v]++].other;
        // A self-link makes a one-node component a cycle member.
        if (w == v) member[v] = 1;  // linked to itself
        if (inDegree[w] == 0) continue;
        // An unseen node is visited first; v finishes only once all its links are done.
        if (index[w] < 0) {
          call.push_back(w);
          descended = true;
          break;
        }
        // A link back into the open part of the stack lowers v's low link.
        if (onStack[w]) low[v] = std::min(low[v], index[w]);
      }
      if (descended) continue;
      call.pop_back();
      // A finished node passes its low link up to the node that descended into it.
      if (!call.empty()) low[call.back()] = std::min(low[call.back()], low[v]);
      // v is the root of its component, which is the stack from v upward.
      if (low[v] == index[v]) {
        std::int32_t size = 0;
        auto it = stack.end();
        do {
          --it;
          ++size;
        } while (*it != v);
        for (auto j = it; j != stack.end(); ++j) {
          onStack[*j] = 0;
          // Only components of two or more nodes count here; a single node counts only through a
          // self-link. In the test, node 3 downstream of the cycle forms its own one-node
          // component and stays out.
          if (size > 1) member[*j] = 1;
        }
        stack.erase(it, stack.end());
      }
    }
  }
  for (std::int32_t i = 0; i < n; ++i)
    if (member[i]) cyclic.push_back(i);
  return false;
}

// ---- TCalcPasses ------------------------------------------------------------

template <bool Ordinal>
bool TCalcPasses::Constrain(std::int32_t t, std::int64_t& s, std::int64_t& e) {
  // Types 3 and 4 pin the start or end to the constraint day. Types 5 and 6 move the task back to
  // it only when the start or end lies after it; types 7 and 8 move it forward only when before
  // it. The duration is kept, so the other end follows. The result tells the final passes whether
  // to overwrite the early or late dates. In the ordinal build every plan type is at most 2, so it
  // returns at once.
  const std::uint8_t plan = net_.plan[t];
  if (plan < 3 || plan > 8) return false;  // no constraint (and no entry in limited)
  const std::int64_t dur = net_.dur[t];
  const std::int64_t lim = net_.limited[t];
  const std::int64_t s0 = s, e0 = e;
  auto mustStart = [&] {
    s = lim;
    // Wdo counts the duration inclusively: duration 3 from ordinal 10 ends on 12, and duration 0
    // or 1 ends on the start day.
    e = Wdo<Ordinal>(s, dur);
  };
  auto mustFinish = [&] {
    e = lim;
    s = Wdo<Ordinal>(e, -dur);
  };
  switch (plan) {
    case 3:
      mustStart();
      break;
    case 4:
      mustFinish();
      break;
    case 5:
      if (s > lim) mustStart();
      break;
    case 6:
      if (e > lim) mustFinish();
      break;
    case 7:
      if (s < lim) mustStart();
      break;
    case 8:
      if (e < lim) mustFinish();
      break;
    default:
      break;
  }
  return s != s0 || e != e0;
}

// Early placement from the predecessors. The loop starts from the project
// start, so a task is never placed before it. A 0-day predecessor finishes on
// the work day before its start, which keeps the late pass an exact mirror.
template <bool Ordinal>
void TCalcPasses::EarlyLinks(std::int32_t t, const Days& ps, const Days& pe, std::int64_t& S,
                             std::int64_t& E) {
  // Starts at the project start with the full duration. Each predecessor may then push the start
  // later (types 1 and 2) or the end later (types 3 and 4). In ordinals the candidates are pE + n
  // + 1, pS + n, pE + n and pS + n - 1 for any lag n. The split branches only reach these through
  // Wdo, which shifts by nothing for -1..1.
  const std::int64_t dur = net_.dur[t];
  S = PS_;
  E = Wdo<Ordinal>(PS_, dur);
  auto startRule = [&](std::int64_t c) {
    S = std::max(c, PS_);
    E = std::max(E, Wdo<Ordinal>(S, dur));
  };
  auto finishRule = [&](std::int64_t c) {
    E = c;
    // The start the end candidate leaves room for. Where it falls before the project start, the
    // start is clamped and the end stretched to the full duration instead.
    const std::int64_t lead = Wdo<Ordinal>(E, -dur);
    if (lead < PS_) {
      S = PS_;
      E = std::max(E, Wdo<Ordinal>(S, dur));
    } else {
      S = std::max(S, lead);
    }
  };
  for (std::int32_t l = net_.predBegin[t]; l < net_.predBegin[t + 1]; ++l) {
    const TCalcNetwork::Link& L = net_.pred[l];
    const std::int64_t pS = ps[L.other];
    // Example: pS = 8 with duration 0 gives pE = 7 in ordinals.
    const std::int64_t pE = net_.dur[L.other] == 0 ? Wdo<Ordinal>(pS, -2) : pe[L.other];
    const std::int64_t n = L.lag;
    std::int64_t c;
    switch (L.type) {
      case 1:
        // Example in ordinals: pE = 10 gives 11 for n = 0, 10 for n = -1, and Wdo(10, -3) = 8 for
        // n = -3.
        c = n >= -1 ? Wdo<Ordinal>(pE, n + 2) : Wdo<Ordinal>(pE, n);
        if (c >= S) startRule(c);
        break;
      case 2:
        c = n >= 0 ? Wdo<Ordinal>(pS, n + 1) : Wdo<Ordinal>(pS, n - 1);
        if (c > S) startRule(c);
        break;
      case 3:
        c = n >= 0 ? Wdo<Ordinal>(pE, n + 1) : Wdo<Ordinal>(pE, n - 1);
        if (c > E) finishRule(c);
        break;
      default:  // 4; the network holds no other type
        c = n >= 1 ? Wdo<Ordinal>(pS, n) : Wdo<Ordinal>(pS, n - 2);
        if (c > E) finishRule(c);
        break;
    }
  }
}

// Late placement from the successors, the mirror of EarlyLinks from the
// project end.
template <bool Ordinal>
void TCalcPasses::LateLinks(std::int32_t t, const Days& cs, const Days& ce, std::int64_t& S,
                            std::int64_t& E) {
  // Starts at the project end; each successor may pull the end earlier (types 1 and 3) or the
  // start earlier (types 2 and 4). This inverts EarlyLinks: in ordinals, E = cS - n - 1, S = cS -
  // n, E = cE - n and S = cE - n + 1.
  const std::int64_t dur = net_.dur[t];
  const bool milestone = dur == 0;
  E = PE_;
  S = Wdo<Ordinal>(PE_, -dur);
  auto finishRule = [&](std::int64_t c) {
    E = std::min(c, PE_);
    S = std::min(S, Wdo<Ordinal>(E, -dur));
  };
  auto startRule = [&](std::int64_t c) {
    S = c;
    const std::int64_t tail = Wdo<Ordinal>(S, dur);
    if (tail > PE_) {
      E = PE_;
      S = std::min(S, Wdo<Ordinal>(E, -dur));
    } else {
      E = std::min(E, tail);
    }
  };
  for (std::int32_t l = net_.succBegin[t]; l < net_.succBegin[t + 1]; ++l) {
    const TCalcNetwork::Link& L = net_.succ[l];
    const std::int64_t cS = cs[L.other], cE = ce[L.other];
    const std::int64_t n = L.lag;
    std::int64_t c;
    switch (L.type) {
      case 1:
        // EarlyLinks treats a 0-day task as ending the work day before its start, so here its
        // bound falls one work day later. Example: cS = 20 and n = 0 give 19 for an ordinary task
        // but 20 for a 0-day one.
        if (!milestone)
          c = Wdo<Ordinal>(cS, n >= -1 ? -(n + 2) : -n);
        else
          c = Wdo<Ordinal>(cS, n >= 0 ? -(n + 1) : 1 - n);
        if (c <= E) finishRule(c);
        break;
      case 2:
        c = n >= 0 ? Wdo<Ordinal>(cS, -(n + 1)) : Wdo<Ordinal>(cS, 1 - n);
        if (c < S) startRule(c);
        break;
      case 3:
        if (!milestone)
          c = Wdo<Ordinal>(cE, n >= 0 ? -(n + 1) : 1 - n);
        else
          c = Wdo<Ordinal>(cE, n >= 1 ? -n : 2 - n);
        if (c < E) finishRule(c);
        break;
      default:  // 4
        c = n >= 1 ? Wdo<Ordinal>(cE, -n) : Wdo<Ordinal>(cE, 2 - n);
        if (c < S) startRule(c);
        break;
    }
  }
}

// Without predecessors the task starts at the project start. Otherwise the later of the
// start-driven and end-driven placements wins. Example in ordinals: S = 5, dur = 3, E = 9 gives
// Wdo(5, 3) = 7 <= 9, so the task runs 7..9.
template <bool Ordinal>
void TCalcPasses::Early(std::int64_t& s, std::int64_t& e, std::int32_t t, const Days& ps, const Days& pe) {
  const std::int64_t dur = net_.dur[t];
  if (net_.predBegin[t] == net_.predBegin[t + 1]) {
    s = PS_;
    e = Wdo<Ordinal>(s, dur);
  } else {
    std::int64_t S, E;
    EarlyLinks<Ordinal>(t, ps, pe, S, E);
    if (Wdo<Ordinal>(S, dur) <= E) {
      s = S;
      e = Wdo<Ordinal>(S, dur);
    } else {
      e = E;
      s = Wdo<Ordinal>(E, -dur);
    }
  }
  // In a backward plan, no early end passes the project end that Backward set before this pass.
  if (planType_ == 2 && e > PE_) {
    e = PE_;
    s = Wdo<Ordinal>(e, -dur);
  }
  Constrain<Ordinal>(t, s, e);
}

// From the successors, the earlier of the two placements wins. In a forward plan, no late start
// lies before the project start.
template <bool Ordinal>
void TCalcPasses::Late(std::int64_t& s, std::int64_t& e, std::int32_t t, const Days& cs, const Days& ce) {
  const std::int64_t dur = net_.dur[t];
  if (net_.succBegin[t] == net_.succBegin[t + 1]) {
    e = PE_;
    s = Wdo<Ordinal>(e, -dur);
  } else {
    std::int64_t S, E;
    LateLinks<Ordinal>(t, cs, ce, S, E);
    if (Wdo<Ordinal>(S, dur) <= E) {
      e = E;
      s = Wdo<Ordinal>(E, -dur);
    } else {
      s = S;
      e = Wdo<Ordinal>(S, dur);
    }
  }
  if (planType_ == 1 && s < PS_) {
    s = PS_;
    e = Wdo<Ordinal>(s, dur);
  }
  Constrain<Ordinal>(t, s, e);
}

// Topological order places each predecessor before any successor reads its dates. Put raises where
// a date leaves the 32-bit range.
template <bool Ordinal>
void TCalcPasses::EarlyPass() {
  for (std::int32_t t : net_.order) {
    std::int64_t s, e;
    Early<Ordinal>(s, e, t, net_.asapS, net_.asapE);
    Put(net_.asapS, t, s);
    Put(net_.asapE, t, e);
  }
}

// Reverse topological order, so every successor's late dates are already in place.
template <bool Ordinal>
void TCalcPasses::LatePass() {
  for (auto it = net_.order.rbegin(); it != net_.order.rend(); ++it) {
    std::int64_t s, e;
    Late<Ordinal>(s, e, *it, net_.alapS, net_.alapE);
    Put(net_.alapS, *it, s);
    Put(net_.alapE, *it, e);
  }
}

// Reads the predecessors' final dates from start and end. Plan type 2 takes its late end; the
// others start as early as those dates allow. For plan type 1, and wherever a constraint moves a
// task, the early dates are overwritten so the critical test compares what was placed.
template <bool Ordinal>
void TCalcPasses::FinalForward() {
  for (std::int32_t t : net_.order) {
    const std::int64_t dur = net_.dur[t];
    const std::uint8_t plan = net_.plan[t];
    std::int64_t s, e;
    if (net_.predBegin[t] == net_.predBegin[t + 1]) {
      // Without links a task keeps what the passes gave it.
      s = plan == 2 ? net_.alapS[t] : net_.asapS[t];
      e = plan == 2 ? net_.alapE[t] : net_.asapE[t];
    } else {
      std::int64_t S, E;
      EarlyLinks<Ordinal>(t, net_.start, net_.end, S, E);
      if (plan == 2) {
        e = net_.alapE[t];
        s = Wdo<Ordinal>(e, -dur);
      } else {
        s = S;
        e = Wdo<Ordinal>(S, dur);
        if (plan == 1) {
          Put(net_.asapS, t, s);
          Put(net_.asapE, t, e);
        }
      }
    }
    if (Constrain<Ordinal>(t, s, e)) {
      Put(net_.asapS, t, s);
      Put(net_.asapE, t, e);
    }
    Put(net_.start, t, s);
    Put(net_.end, t, e);
    net_.critical[t] = (net_.asapS[t] == net_.alapS[t] && net_.asapE[t] == net_.alapE[t]) || plan == 2;
  }
}

// Plan type 1 keeps its early start. Plan type 2 takes the end its successors' final dates allow
// and overwrites its late dates. Other types choose as Late does.
template <bool Ordinal>
void TCalcPasses::FinalBackward() {
  for (auto it = net_.order.rbegin(); it != net_.order.rend(); ++it) {
    const std::int32_t t = *it;
    const std::int64_t dur = net_.dur[t];
    const std::uint8_t plan = net_.plan[t];
    std::int64_t s, e;
    if (net_.succBegin[t] == net_.succBegin[t + 1]) {
      s = plan == 2 ? net_.alapS[t] : net_.asapS[t];
      e = plan == 2 ? net_.alapE[t] : net_.asapE[t];
    } else {
      std::int64_t S, E;
      LateLinks<Ordinal>(t, net_.start, net_.end, S, E);
      if (plan == 1) {
        s = net_.asapS[t];
        e = Wdo<Ordinal>(s, dur);
      } else if (plan == 2) {
        e = E;
        s = Wdo<Ordinal>(E, -dur);
        Put(net_.alapS, t, s);
        Put(net_.alapE, t, e);
      } else if (Wdo<Ordinal>(S, dur) <= E) {
        e = E;
        s = Wdo<Ordinal>(E, -dur);
      } else {
        s = S;
        e = Wdo<Ordinal>(S, dur);
      }
    }
    if (Constrain<Ordinal>(t, s, e)) {
      Put(net_.alapS, t, s);
      Put(net_.alapE, t, e);
    }
    Put(net_.start, t, s);
    Put(net_.end, t, e);
    net_.critical[t] = (net_.asapS[t] == net_.alapS[t] && net_.asapE[t] == net_.alapE[t]) || plan == 1;
  }
}

// Every entry is written by the passes: no need to clear them.
void TCalcPasses::Size(bool finalIsEarly) {
  const size_t n = net_.dur.size();
  for (auto* v : {&net_.asapS, &net_.asapE, &net_.alapS, &net_.alapE}) v->resize(n);
  // When the final placement is the early one, start and end stay empty and FinalStart and
  // FinalEnd read the early dates.
  for (auto* v : {&net_.start, &net_.end})
    if (finalIsEarly)
      v->clear();  // the memory stays for a plan that needs it
    else
      v->resize(n);
  net_.critical.resize(n);
}

// Plan types up to 2 carry no constraint date, so every date stays a work day and the passes can
// run on ordinals.
bool TCalcPasses::Unconstrained() const {
  return std::all_of(net_.plan.begin(), net_.plan.end(), [](std::uint8_t p) { return p <= 2; });
}

bool TCalcPasses::FinalIsEarly() const {
  return std::all_of(net_.plan.begin(), net_.plan.end(), [](std::uint8_t p) { return p == 1; });
}

// Ordinals are relative to anchor: 0 is the anchor, k > 0 the k-th work day after it, and k < 0
// the |k|-th before. Example: k = 3 becomes Offset(anchor, 4), the third work day after.
void TCalcPasses::ToDates(std::int64_t anchor, bool finalIsEarly) {
  // As a rule every ordinal lies between the project's own two, and those
  // are looked up in one table; any other goes through the index.
  const std::int64_t lo = std::min<std::int64_t>(PS_, 0), hi = std::max<std::int64_t>(PE_, 0);
  // The table needs the anchor to be a work day, so that w[0] is the anchor; otherwise each value
  // goes through Offset.
  const bool table = days_.IsWorkDay(anchor);
  const std::int64_t* dayOf = table ? days_.Ordinals(anchor, lo, hi) : nullptr;
  auto convert = [&](Days& v) {
    for (std::int32_t t = 0, n = static_cast<std::int32_t>(v.size()); t < n; ++t) {
      const std::int64_t k = v[t];
      if (table && k >= lo && k <= hi) {
        Put(v, t, dayOf[k]);
        continue;
      }
      Put(v, t, k == 0 ? anchor : days_.Offset(anchor, k > 0 ? k + 1 : k - 1));
      // Offset may have rebuilt the window, which replaces what the earlier pointer read.
      if (table) dayOf = days_.Ordinals(anchor, lo, hi);  // the index may have grown
    }
  };
  convert(net_.asapS);
  convert(net_.asapE);
  convert(net_.alapS);
  convert(net_.alapE);
  if (!finalIsEarly) {
    convert(net_.start);
    convert(net_.end);
  }
}

// Runs the early pass from ps, takes the project end as the latest early end, and runs the late
// pass back from it before the final placement. In the ordinal build ps is ordinal 0 and dates are
// restored at the end.
std::int64_t TCalcPasses::Forward(std::int64_t ps) {
  // With every task as soon as possible and no date constraint, every date
  // is a work day and the final placement repeats the early one exactly.
  const bool finalIsEarly = FinalIsEarly();
  Size(finalIsEarly);
  const bool ordinal = Unconstrained();
  PS_ = ordinal ? 0 : ps;
  ordinal ? EarlyPass<true>() : EarlyPass<false>();
  PE_ = *std::max_element(net_.asapE.begin(), net_.asapE.end());
  ordinal ? LatePass<true>() : LatePass<false>();
  if (finalIsEarly) {
    // Critical tasks are those whose early and late dates coincide; no final pass is needed.
    for (std::int32_t t = 0; t < net_.Count(); ++t)
      net_.critical[t] = net_.asapS[t] == net_.alapS[t] && net_.asapE[t] == net_.alapE[t];
  } else {
    ordinal ? FinalForward<true>() : FinalForward<false>();
  }
  if (ordinal) ToDates(ps, finalIsEarly);
  const TBulkVector<TCalcNetwork::Day>& end = net_.FinalEnd();
  return *std::max_element(end.begin(), end.end());
}

// Runs the late pass from pe, takes the project start as the earliest late start, then the early
// pass and the final placement.
std::int64_t TCalcPasses::Backward(std::int64_t pe) {
  // Every task as soon as possible: each keeps its early dates and, in a
  // backward plan, counts as critical.
  const bool finalIsEarly = FinalIsEarly();
  Size(finalIsEarly);
  const bool ordinal = Unconstrained();
  PE_ = ordinal ? 0 : pe;
  ordinal ? LatePass<true>() : LatePass<false>();
  PS_ = *std::min_element(net_.alapS.begin(), net_.alapS.end());
  ordinal ? EarlyPass<true>() : EarlyPass<false>();
  // Every task counts as critical, matching FinalBackward, which flags every plan type 1 task.
  if (finalIsEarly)
    std::fill(net_.critical.begin(), net_.critical.end(), 1);
  else
    ordinal ? FinalBackward<true>() : FinalBackward<false>();
  if (ordinal) ToDates(pe, finalIsEarly);
  const TBulkVector<TCalcNetwork::Day>& start = net_.FinalStart();
  return *std::min_element(start.begin(), start.end());
}

}  // namespace KWPrjStruct
