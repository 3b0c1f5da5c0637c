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

#include <atomic>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "tools/model/model.h"

namespace KWPrjStruct {

// Room for values every one of which is written before it is read: taken as
// it is, not cleared (a large plan's tables and routes fill megabytes, and
// clearing them first would write every line twice), and kept for the next
// table or layout.
template <class T>
class TDCRoom {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  // Room for n; what it held before is not kept.
  T* Take(std::size_t n) {
    if (room_ < n) {
      data_.reset(static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)})));
      room_ = n;
    }
    return data_.get();
  }
  T* data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(T* p) const { ::operator delete(p, std::align_val_t{alignof(T)}); }
  };
  std::unique_ptr<T, Free> data_;
  std::size_t room_ = 0;
};

// What every step reads of a task: the rows, the numbering and the routes
// read nothing else of it, and with the plan dates apart they read half a
// line a task (the routes, which go from task to task, one line a link end).
struct alignas(32) TDCTaskRecord {
  TDateTime FFStartDate = 0, FFEndDate = 0;  // the free-float window
  double CostDays = 0;
  std::uint8_t PlanType = 0;  // TPlanType, as stored (may lie outside 1-8)
  bool MileStone = false;
  // Whether the task has any predecessor or successor link (counting those
  // whose other end lies outside the task order).
  bool HasFrontLinks = false, HasLateLinks = false;
};
static_assert(sizeof(TDCTaskRecord) == 32, "half a cache line a task");

// The plan dates, which only the events and arrows read.
struct alignas(32) TDCTaskPlanDates {
  TDateTime ASAP_StartDate = 0, ASAP_EndDate = 0;
  TDateTime ALAP_StartDate = 0, ALAP_EndDate = 0;
};
static_assert(sizeof(TDCTaskPlanDates) == 32, "half a cache line a task");

// A task's free-float window, duration and plan type, as its record holds
// them (the milestone mark and link flags left unset).
inline TDCTaskRecord DCTaskDates(const TVXPrjObject& t) {
  TDCTaskRecord r;
  r.FFStartDate = t.FFStartDate;
  r.FFEndDate = t.FFEndDate;
  r.CostDays = t.CostDays;
  r.PlanType = static_cast<std::uint8_t>(t.PlanType);
  return r;
}

inline TDCTaskPlanDates DCTaskPlanDates(const TVXPrjObject& t) {
  return {t.ASAP_StartDate, t.ASAP_EndDate, t.ALAP_StartDate, t.ALAP_EndDate};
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

// Two 64-bit hashes of what a double-code layout depends on: the structure
// (the tasks in task order, each link's ends and type) and the data (the
// tasks' dates, durations, plan types and milestone marks, the links' lags).
// Tasks count in task order; links count each on its own, known by its
// serial (their order follows from the serials), so the walk over the tasks
// takes a link where it meets it, with no pass over the link order.
class TDCFingerprint {
 public:
  void AddTask(const TVXPrjObject& t) {
    ++tasks_;
    // The task's values are weighed by odd numbers (each a different one, so
    // a change of any value changes the sum) and summed: the products do not
    // wait on one another, and the running hashes take one step a task.
    static constexpr std::uint64_t kWeights[] = {
        0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
        0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull, 0x94D049BB133111EBull, 0xBF58476D1CE4E5B9ull,
        0x2545F4914F6CDD1Dull};
    const double values[] = {t.StartDate, t.EndDate, t.ASAP_StartDate, t.ASAP_EndDate, t.ALAP_StartDate,
                             t.ALAP_EndDate, t.FFStartDate, t.FFEndDate, t.CostDays};
    std::uint64_t sum = static_cast<std::uint64_t>(t.PlanType) << 1 | (t.MileStone ? 1 : 0);
    for (size_t i = 0; i < std::size(values); ++i) sum += std::bit_cast<std::uint64_t>(values[i]) * kWeights[i];
    tasksS_ = tasksS_ * kStep + reinterpret_cast<std::uintptr_t>(&t);
    tasksD_ = tasksD_ * kStep + sum;
  }
  // A link's share is summed, whatever the order links come in.
  void AddLink(const TVXTaskLink& l) {
    ++links_;
    const std::uint64_t serial = l.Serial() * 0xD1B54A32D192ED03ull;
    linksS_ += Mix(serial + reinterpret_cast<std::uintptr_t>(l.FrontTask) * 0x9E3779B97F4A7C15ull +
                   reinterpret_cast<std::uintptr_t>(l.Task) * 0xC2B2AE3D27D4EB4Full + static_cast<std::uint64_t>(l.Type));
    linksD_ += Mix(serial ^ std::bit_cast<std::uint64_t>(l.FreeTime));
  }
  // Forgets the links taken so far.
  void ClearLinks() { links_ = linksS_ = linksD_ = 0; }
  std::uint64_t Structure() const { return Final({tasksS_, linksS_, tasks_, links_}); }
  std::uint64_t Data() const { return Final({tasksD_, linksD_}); }

 private:
  static constexpr std::uint64_t kStep = 0x100000001B3ull * 0x9E3779B97F4A7C15ull | 1;
  static std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  }
  static std::uint64_t Final(std::initializer_list<std::uint64_t> parts) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::uint64_t v : parts) h = Mix(h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)));
    return h;
  }
  std::uint64_t tasks_ = 0, links_ = 0;
  std::uint64_t tasksS_ = 0, tasksD_ = 0, linksS_ = 0, linksD_ = 0;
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
    // Links come in the order of their serials: where those run without a
    // gap and every link's successor is in the task order, the walk puts
    // each link in its place as it meets it in its successor's list, and no
    // pass over the link order reads every link and both its ends again.
    kLinkOrder = 2,
    // The chart fields the steps compute stay in the table (Fields) from
    // the row placement on, and reach the tasks only with WriteChartFields:
    // the steps that follow read them from one array rather than from a
    // line of every task, and the tasks' lines are written once, not once
    // a step.
    kKeepChartFields = 4,
  };

  // With a fingerprint, every task and link goes into it as the walk reads
  // them (a task after its free-float sum).
  explicit TDCTaskTable(TVXProject& project, unsigned extra = kNothing, TDCFingerprint* print = nullptr);
  // The arrays go back for the next table to take (see TArrays).
  ~TDCTaskTable();
  TDCTaskTable(const TDCTaskTable&) = delete;
  TDCTaskTable& operator=(const TDCTaskTable&) = delete;

  int Size() const { return static_cast<int>(tasks_.size()); }
  TVXTask* Task(int v) const { return tasks_[static_cast<size_t>(v)]; }
  const TDCTaskRecord& Record(int v) const { return records_.data()[v]; }
  const TDCTaskPlanDates& PlanDates(int v) const { return planDates_.data()[v]; }
  // The task's links in its own link order (FrontLinks, LateLinks).
  Edges Preds(int v) const {
    const Edge* base = edges_.data();
    const Begin* begin = begin_.data();
    return {base + begin[v].preds, base + begin[v].succs};
  }
  Edges Succs(int v) const {
    const Edge* base = edges_.data();
    const Begin* begin = begin_.data();
    return {base + begin[v].succs, base + begin[v + 1].preds};
  }
  // Links as many as the model's link order has when taken with kLinkOrder; else none.
  const std::vector<TDCLinkEnds>& LinkEnds() const { return linkEnds_; }

  // Taken with kKeepChartFields, the row placement makes room for the
  // chart fields (TakeChartFields) and puts every task's in, whole and in
  // task order (PutChartFields): some megabytes no pass zeroes only for the
  // next to write them again. From then on the steps read and write them
  // here (HasChartFields), and WriteChartFields puts them into the tasks.
  // Without it they go straight into the tasks. The steps are given the
  // table as const: the fields are their scratch, not the snapshot.
  bool KeepsChartFields() const { return keepChartFields_; }
  void TakeChartFields() const {
    chart_.clear();
    chart_.reserve(tasks_.size());
  }
  void PutChartFields(const TDCChartFields& f) const { chart_.push_back(f); }
  bool HasChartFields() const { return !chart_.empty(); }
  TDCChartFields& Fields(int v) const { return chart_[static_cast<size_t>(v)]; }
  // A task's chart fields wherever they are: kept here, or in the task.
  TDCChartFields ChartFields(int v) const { return HasChartFields() ? Fields(v) : DCChartFieldsOf(*Task(v)); }
  // The chart fields of every task as the steps computed them, once both
  // the row placement and the numbering ran over the table; nothing without them.
  void WriteChartFields() const;

 private:
  // The arrays and the walk's scratch outlive the table, for the process's
  // next one: a chart is new for every module that shows a plan, and the
  // arrays of 100,000 tasks are some 4,000 pages to fault in. Freed with a
  // chart's layout they also took the free memory at the heap's top past
  // the allocator's trim threshold, and the next chart faulted in all of
  // its memory again.
  struct TArrays;
  std::unique_ptr<TArrays> spare_;
  // One set waits for the next table; tables taken at once on several
  // threads find it gone and make their own, and one set goes back. It
  // stays to the process's end, as large as the largest table taken.
  static std::atomic<TArrays*> spareArrays_;
  // Trades the table's arrays for those of the set (the table's own are empty, or it is going).
  void SwapArrays(TArrays& a);
  std::vector<TVXTask*> tasks_;
  // A record and plan dates a task, written as the walk goes, in room kept
  // from the table before: the walk calls into the model at every task,
  // and a vector's appends then read its ends back from memory each time.
  TDCRoom<TDCTaskRecord> records_;
  TDCRoom<TDCTaskPlanDates> planDates_;
  // Each task's predecessors, then its successors, task after task: the row
  // placement and the numbering go from a task to its successors and ask
  // each for its predecessors and then its own successors, and find both
  // lists, and where they start, on the same line or the next.
  struct Begin {
    std::int32_t preds, succs;
  };
  std::vector<Edge> edges_;
  TDCRoom<Begin> begin_;  // one more than tasks: the last marks the end
  std::vector<TDCLinkEnds> linkEnds_;
  bool keepChartFields_ = false;
  mutable std::vector<TDCChartFields> chart_;
};

}  // namespace KWPrjStruct
