// The critical-path scheduler of a project: cycle test, early, late and final
// placement of every task on the project's work calendar, critical flags,
// total and free float, and the project's own span.
//
// The passes run over a flat copy of the link network in the topological
// order that the cycle test computes, and work-day arithmetic is constant
// time through a work-day index, so a calculation is linear in tasks plus
// links. Results are written back in one sweep, and the summary tasks are
// rolled up once, bottom-up, instead of once per changed child.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/date_time.h"
#include "tools/model/bulk_allocator.h"

namespace KWPrjStruct {

using sys::TDateTime;

class TVXProject;
class TVXTask;
class TPrjCale;

// Work-day arithmetic over a week pattern and a list of holidays, on whole
// days. The index covers a window of days that grows on demand.
class TWorkDayIndex {
 public:
  // week: Sunday first, 1 = work day. Raises when no weekday is a work day.
  TWorkDayIndex(const std::uint8_t (&week)[7], const std::vector<TDateTime>& holidays);

  bool IsWorkDay(std::int64_t day) const;
  // Whether the index was made from this week pattern and holiday list.
  bool Describes(const std::uint8_t (&week)[7], const std::vector<TDateTime>& holidays) const;
  // n in -1..1: the day itself. n >= 2: the (n-1)-th work day after the day;
  // n <= -2: the (|n|-1)-th work day before it.
  std::int64_t Offset(std::int64_t day, std::int64_t n) {
    if (n >= -1 && n <= 1) return day;
    if (day >= lo_ && day < hi_) {
      const std::int64_t k = n > 0 ? Before(day + 1) + n - 2 : Before(day) + n + 1;
      if (k >= 0 && k < static_cast<std::int64_t>(work_.size())) return work_[k];
    }
    return SlowOffset(day, n);
  }
  // The work days around a work day by their ordinal: with w = Ordinals(day,
  // lo, hi), w[k] for k in [lo, hi] is the work day k work days after the day
  // (k < 0: before it; w[0] is the day). Valid until the index next grows.
  const std::int64_t* Ordinals(std::int64_t day, std::int64_t lo, std::int64_t hi);

 private:
  std::int64_t SlowOffset(std::int64_t day, std::int64_t n);
  void Cover(std::int64_t lo, std::int64_t hi);  // make [lo, hi) part of the window
  void Rebuild(std::int64_t lo, std::int64_t hi);
  // Calendar days that surely hold n work days (either way).
  std::int64_t Reach(std::int64_t n) const;
  // Work days in the window that lie before the day (day inside [lo_, hi_]).
  std::int64_t Before(std::int64_t day) const { return before_[day - lo_]; }

  std::uint8_t week_[7];
  int perWeek_ = 0;
  std::vector<TDateTime> source_;       // the holiday list as given
  std::vector<std::int64_t> holidays_;  // whole days, ascending
  std::int64_t lo_ = 0, hi_ = 0;        // the window [lo_, hi_)
  TBulkVector<std::int32_t> before_;    // work days in [lo_, lo_ + i), size hi_ - lo_ + 1
  TBulkVector<std::int64_t> work_;      // the work days of the window, ascending
};

// The network the passes work on: the schedulable nodes in iterator order
// with their links in both directions (compressed rows), and what the passes
// compute for each node. Dates are whole day numbers, kept in 32 bits (the
// calendar's own need 22) so that the passes' scattered reads stay in cache.
struct TCalcNetwork {
  using Day = std::int32_t;

  struct Link {
    std::int32_t other;     // predecessor (in pred) or successor (in succ)
    std::int32_t lag : 24;  // truncated toward zero; never beyond a million days
    std::uint32_t type : 8;
  };
  static_assert(sizeof(Link) == 8);

  std::int32_t Count() const { return static_cast<std::int32_t>(dur.size()); }

  // Inputs.
  TBulkVector<std::int32_t> dur;   // truncated toward zero
  TBulkVector<std::uint8_t> plan;  // plan type
  // Constraint day of each node with plan type 3..8 (0 for the others);
  // empty while no node has a constraint.
  TBulkVector<Day> limited;
  TBulkVector<std::int32_t> predBegin;  // Count() + 1 offsets into pred
  TBulkVector<Link> pred;               // in each node's predecessor order
  // The lags of pred as stored, for the free float; empty while every lag
  // is a whole number of days (pred holds them then).
  TBulkVector<double> predLag;
  TBulkVector<std::int32_t> succBegin;
  TBulkVector<Link> succ;  // the same links by predecessor; filled by Mirror()

  // Fills succ from pred: each node's successor links in the order of the
  // successors, and for one successor in its predecessor order.
  void Mirror();

  // Topological order (every link type counts); filled by Sort().
  TBulkVector<std::int32_t> order;
  // Sorts; false when a cycle remains. Then `cyclic` lists the nodes that lie
  // on a cycle (strongly connected with another node, or linked to
  // themselves), in node order.
  bool Sort();
  std::vector<std::int32_t> cyclic;

  // Results. Mirror() and Sort() use asapS as their working space: the
  // passes overwrite all of it. start and end hold the final dates where
  // those are not the early ones; they are left empty when every node is
  // placed as soon as possible without a constraint (FinalStart() and
  // FinalEnd() are then asapS and asapE), so that a large plan's first
  // calculation touches less fresh memory.
  TBulkVector<Day> asapS, asapE, alapS, alapE, start, end;
  TBulkVector<std::uint8_t> critical;
  const TBulkVector<Day>& FinalStart() const { return start.empty() ? asapS : start; }
  const TBulkVector<Day>& FinalEnd() const { return end.empty() ? asapE : end; }
};

// The placement passes over a network: pure computation, no model access.
class TCalcPasses {
 public:
  // Raised when a date the figures lead to lies beyond what a day number
  // holds (millions of years away); node is the task placed there.
  struct EBeyondDayRange {
    std::int32_t node;
  };

  TCalcPasses(TCalcNetwork& net, TWorkDayIndex& days, int projectPlanType)
      : net_(net), days_(days), planType_(projectPlanType) {}

  // Forward: the project start ps must be a work day. Returns the project end.
  std::int64_t Forward(std::int64_t ps);
  // Backward: the project end pe must be a work day. Returns the project start.
  std::int64_t Backward(std::int64_t pe);

 private:
  using Days = TBulkVector<TCalcNetwork::Day>;
  // The passes come in two builds: on work-day ordinals (Ordinal, see Wdo)
  // and on day numbers through the work-day index.
  template <bool Ordinal>
  void Early(std::int64_t& s, std::int64_t& e, std::int32_t t, const Days& ps, const Days& pe);
  template <bool Ordinal>
  void Late(std::int64_t& s, std::int64_t& e, std::int32_t t, const Days& cs, const Days& ce);
  template <bool Ordinal>
  void EarlyLinks(std::int32_t t, const Days& ps, const Days& pe, std::int64_t& S, std::int64_t& E);
  template <bool Ordinal>
  void LateLinks(std::int32_t t, const Days& cs, const Days& ce, std::int64_t& S, std::int64_t& E);
  // Stores a day of node t; raises EBeyondDayRange where it does not fit.
  static void Put(Days& v, std::int32_t t, std::int64_t day) {
    if (day != static_cast<TCalcNetwork::Day>(day)) throw EBeyondDayRange{t};
    v[t] = static_cast<TCalcNetwork::Day>(day);
  }
  template <bool Ordinal>
  bool Constrain(std::int32_t t, std::int64_t& s, std::int64_t& e);
  template <bool Ordinal>
  void EarlyPass();
  template <bool Ordinal>
  void LatePass();
  template <bool Ordinal>
  void FinalForward();
  template <bool Ordinal>
  void FinalBackward();
  // Work-day offset. Without date constraints every date the passes compute
  // is a work day, and they run on work-day ordinals (0 = the project's start
  // or end), where an offset is plain arithmetic; ToDates turns them back.
  template <bool Ordinal>
  std::int64_t Wdo(std::int64_t d, std::int64_t n) {
    if constexpr (Ordinal)
      return n >= 2 ? d + n - 1 : n <= -2 ? d + n + 1 : d;
    else
      return days_.Offset(d, n);
  }
  bool Unconstrained() const;
  // Every node as soon as possible without a constraint: the final
  // placement would repeat the early one exactly.
  bool FinalIsEarly() const;
  void Size(bool finalIsEarly);
  void ToDates(std::int64_t anchor, bool finalIsEarly);

  TCalcNetwork& net_;
  TWorkDayIndex& days_;
  int planType_;
  std::int64_t PS_ = 0, PE_ = 0;
};

class TCalculator {
 public:
  explicit TCalculator(TVXProject* project);
  ~TCalculator();
  TCalculator(const TCalculator&) = delete;
  TCalculator& operator=(const TCalculator&) = delete;

  // The whole calculation: passes, project span, floats. Returns 1 or raises.
  int Calculate();
  // Cycle test and the three passes. Returns 1 or raises.
  int CalculateImpl();
  // Whether the links among the schedulable nodes form a cycle. Marks the
  // nodes that the topological peel reaches as Visited.
  bool IsCyclic();
  // The nodes that lie on a cycle, as "\n" + "Index:Name, ..." + "\n"; at
  // most 50 of them, then "…". Empty lines when there is no cycle.
  std::string GetErrorLinks();
  // Predecessor links of the task whose predecessor is not Visited.
  int GetInDegree(TVXTask* task) const;
  TDateTime WorkDayOffset(TDateTime d, int n);
  void ResetCalcFlags();
  void ResetVisitFlags();
  // Latest CalcEndDate (0 without nodes) and earliest CalcStartDate (the far
  // date without nodes) over the schedulable nodes.
  TDateTime GetMaxDate() const;
  TDateTime GetMinDate() const;
  // The dates a task without links keeps in the final pass.
  TDateTime GetProperStartDate(TVXTask* task);
  TDateTime GetProperEndDate(TVXTask* task);

  TDateTime StartDate = 0;  // start bound of the last calculation
  TDateTime EndDate = 0;    // end bound of the last calculation
  TVXProject* Project = nullptr;

 private:
  struct Run;
  void BuildNetwork(Run& run);
  void CheckCycles(Run& run);
  void PlaceAll(Run& run);
  void Place(Run& run);
  void WriteBack(Run& run, bool floats);
  void WriteProjectDates(Run& run);
  void WriteFloatsFromModel();

  std::vector<TVXTask*> errorNodes_;  // nodes on cycles, from the last test
  // The buffers of the last calculation, kept so that the next one reuses them.
  std::unique_ptr<Run> last_;
};

}  // namespace KWPrjStruct
