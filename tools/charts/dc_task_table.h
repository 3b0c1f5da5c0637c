#pragma once
// What the double-code chart's layout steps read of a project, taken in one
// walk over the task order: per task a compact record (its dates, duration,
// plan type), and its predecessor and successor links as (node, link type)
// pairs, so the steps that follow (rows, numbering, events and arrows, the
// dummies' routes) read a few flat arrays rather than task and link objects
// of several cache lines each, again and again.
//
// Task k of the task order is node k. A link end outside the task order (the
// model's link rules allow none, but a link into a foreign project has one)
// is left out of the per-task lists and is node -1 among the link ends.
//
// The table is a snapshot: tasks and links must not change while it is used.
// The rows and event numbers the steps compute still go into the tasks'
// chart fields, which the drawing, hit tests and dragging read (with
// kKeepChartFields all at once, when the steps are done).

#include <cstdint>
#include <vector>

#include "tools/model/model.h"

namespace KWPrjStruct {

struct TDCTaskRecord {
  TDateTime FFStartDate = 0, FFEndDate = 0;  // the free-float window
  TDateTime ASAP_StartDate = 0, ASAP_EndDate = 0;
  TDateTime ALAP_StartDate = 0, ALAP_EndDate = 0;
  double CostDays = 0;
  std::uint8_t PlanType = 0;  // TPlanType, as stored (may lie outside 1-8)
  bool MileStone = false;
  // Whether the task has any predecessor or successor link (counting those
  // whose other end lies outside the task order).
  bool HasFrontLinks = false, HasLateLinks = false;
};
static_assert(sizeof(TDCTaskRecord) == 64, "one cache line a task");

// A task's dates, duration and plan type, as its record holds them (the
// milestone mark and link flags left unset).
inline TDCTaskRecord DCTaskDates(const TVXPrjObject& t) {
  TDCTaskRecord r;
  r.FFStartDate = t.FFStartDate;
  r.FFEndDate = t.FFEndDate;
  r.ASAP_StartDate = t.ASAP_StartDate;
  r.ASAP_EndDate = t.ASAP_EndDate;
  r.ALAP_StartDate = t.ALAP_StartDate;
  r.ALAP_EndDate = t.ALAP_EndDate;
  r.CostDays = t.CostDays;
  r.PlanType = static_cast<std::uint8_t>(t.PlanType);
  return r;
}

// What the layout steps compute for a task and the chart's drawing, hit
// tests and dragging read from it: its row and placed mark, its link-end
// counts, its event numbers and whether it shares them.
struct TDCChartFields {
  std::int32_t Row = 0;
  std::int32_t StartLinkEnds = 0, EndLinkEnds = 0, FSSuccessorCount = 0;
  std::int32_t StartEventNo = 0, EndEventNo = 0;
  bool Placed = false;
  bool StartEventShared = false, EndEventShared = false;
  friend bool operator==(const TDCChartFields&, const TDCChartFields&) = default;
};

// The chart fields as the task holds them.
inline TDCChartFields DCChartFieldsOf(const TVXPrjObject& t) {
  return {t.DcRow, t.StartLinkEnds, t.EndLinkEnds, t.FSSuccessorCount, t.StartEventNo, t.EndEventNo,
          t.DcPlaced, t.StartEventShared, t.EndEventShared};
}

// A link by its place in the project's link order.
struct TDCLinkEnds {
  std::int32_t pred;  // node of FrontTask, or -1
  std::int32_t succ;  // node of Task, or -1
  std::int32_t type;  // TFrontType, as stored
};

class TDCTaskTable {
 public:
  struct Edge {
    std::int32_t node;
    std::int32_t type;  // TFrontType
  };
  struct Edges {
    const Edge* first;
    const Edge* last;
    const Edge* begin() const { return first; }
    const Edge* end() const { return last; }
    int Count() const { return static_cast<int>(last - first); }
    const Edge& operator[](int i) const { return first[i]; }
  };

  // What the walk does besides reading.
  enum Extra : unsigned {
    kNothing = 0,
    // Each task's free-float window is brought up to date first (the
    // model's SumFFDate, called while the walk is at the task, so its
    // links and neighbours are read once for both).
    kSumFreeFloat = 1,
    // The link ends of every link in the project's link order (LinkEnds).
    kLinkOrder = 2,
    // The chart fields the steps compute stay in the table (Fields) from
    // the row placement on, and reach the tasks only with WriteChartFields:
    // the steps that follow read them from one array rather than from a
    // line of every task, and the tasks' lines are written once, not once
    // a step.
    kKeepChartFields = 4,
  };

  // Told of each task while the walk is at it (after its free-float sum),
  // and with kLinkOrder of each link in the link order, so that a caller
  // taking something else of every task and link (a fingerprint) needs no
  // walk of its own.
  class TWalkObserver {
   public:
    virtual void Task(const TVXTask& task) = 0;
    virtual void Link(const TVXTaskLink& link) = 0;

   protected:
    ~TWalkObserver() = default;
  };

  explicit TDCTaskTable(TVXProject& project, unsigned extra = kNothing, TWalkObserver* observer = nullptr);

  int Size() const { return static_cast<int>(tasks_.size()); }
  TVXTask* Task(int v) const { return tasks_[static_cast<size_t>(v)]; }
  const TDCTaskRecord& Record(int v) const { return records_[static_cast<size_t>(v)]; }
  // The task's links in its own link order (FrontLinks, LateLinks).
  Edges Preds(int v) const { return Range(preds_, predBegin_, v); }
  Edges Succs(int v) const { return Range(succs_, succBegin_, v); }
  // Links as many as the model's link order has when taken with kLinkOrder; else none.
  const std::vector<TDCLinkEnds>& LinkEnds() const { return linkEnds_; }

  // Taken with kKeepChartFields, the row placement makes room for the
  // chart fields (TakeChartFields); from then on the steps read and write
  // them here (HasChartFields), and WriteChartFields puts them into the
  // tasks. Without it they go straight into the tasks. The steps are given
  // the table as const: the fields are their scratch, not the snapshot.
  bool KeepsChartFields() const { return keepChartFields_; }
  void TakeChartFields() const { chart_.assign(tasks_.size(), TDCChartFields{}); }
  bool HasChartFields() const { return !chart_.empty(); }
  TDCChartFields& Fields(int v) const { return chart_[static_cast<size_t>(v)]; }
  // A task's chart fields wherever they are: kept here, or in the task.
  TDCChartFields ChartFields(int v) const { return HasChartFields() ? Fields(v) : DCChartFieldsOf(*Task(v)); }
  // The chart fields of every task as the steps computed them, once both
  // the row placement and the numbering ran over the table; nothing without them.
  void WriteChartFields() const;

 private:
  static Edges Range(const std::vector<Edge>& edges, const std::vector<int>& begin, int v) {
    const Edge* base = edges.data();
    return {base + begin[static_cast<size_t>(v)], base + begin[static_cast<size_t>(v) + 1]};
  }

  std::vector<TVXTask*> tasks_;
  std::vector<TDCTaskRecord> records_;
  std::vector<Edge> preds_, succs_;
  std::vector<int> predBegin_, succBegin_;
  std::vector<TDCLinkEnds> linkEnds_;
  bool keepChartFields_ = false;
  mutable std::vector<TDCChartFields> chart_;
};

}  // namespace KWPrjStruct
