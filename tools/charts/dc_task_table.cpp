#include "tools/charts/dc_task_table.h"

#include <algorithm>
#include <utility>

namespace KWPrjStruct {
namespace {

// What the walk reads of a task lies at the end of a chain of pointers no
// hardware prefetch follows: the task's lines, the arrays of its two link
// lists, the links, and the tasks at their other ends. The walk fetches
// each link of the chain some tasks ahead, nearer as the chain goes on, each
// stage reading only what an earlier one brought in. The stages are inlined
// without fail: the optimiser takes a function that only fetches for one
// without effect and drops its calls.

// The task's own lines (not its head: the walk calls nothing virtual): the
// model keeps the plan dates with the preorder position and milestone mark on
// one, the duration, plan type and free-float window on another, and the
// heads of the two link lists on one each.
[[gnu::always_inline]] inline void FetchTask(const TVXTask* t) {
  __builtin_prefetch(&t->StartDate);
  __builtin_prefetch(&t->CostDays);
  __builtin_prefetch(&t->FrontLinks);
  __builtin_prefetch(&t->LateLinks);
}

[[gnu::always_inline]] inline void FetchLists(const TVXTask* t) {
  __builtin_prefetch(t->FrontLinks.begin());
  __builtin_prefetch(t->LateLinks.begin());
}

// A list's first links (its array's first line). What the walk reads of a
// link, its ends, type and serial, shares its first line (links, like tasks,
// start on a line of their own).
constexpr int kFetchedLinks = 4;
[[gnu::always_inline]] inline void FetchLinks(const PointerArray<TVXTaskLink>& list) {
  TVXTaskLink* const* links = list.begin();
  for (int i = 0, count = std::min(list.Count(), kFetchedLinks); i < count; ++i) __builtin_prefetch(&links[i]->Task);
}

[[gnu::always_inline]] inline void FetchLinks(const TVXTask* t) {
  FetchLinks(t->FrontLinks);
  FetchLinks(t->LateLinks);
}

// What the walk reads of a link's other end: its preorder position and its
// plan dates, on one line.
[[gnu::always_inline]] inline void FetchEnd(const TVXTask* t) {
  if (t) __builtin_prefetch(&t->StartDate);
}

// A task's preorder position alone.
[[gnu::always_inline]] inline void FetchPosition(const TVXTask* t) { __builtin_prefetch(&t->StartDate); }

[[gnu::always_inline]] inline void FetchEnds(const TVXTask* t) {
  TVXTaskLink* const* front = t->FrontLinks.begin();
  for (int i = 0, count = std::min(t->FrontLinks.Count(), kFetchedLinks); i < count; ++i) FetchEnd(front[i]->FrontTask);
  TVXTaskLink* const* late = t->LateLinks.begin();
  for (int i = 0, count = std::min(t->LateLinks.Count(), kFetchedLinks); i < count; ++i) FetchEnd(late[i]->Task);
}

[[gnu::always_inline]] inline void FetchChartFields(TVXTask* t) { __builtin_prefetch(&t->DcRow, 1); }

// Every task's node by its preorder position (-1 none).
[[gnu::noinline, gnu::cold]] void TakePositions(const std::vector<TVXTask*>& tasks, std::vector<std::int32_t>& nodeAt) {
  const int n = static_cast<int>(tasks.size());
  constexpr int kPositionsAhead = 16;
  for (int v = 0; v < n && v < kPositionsAhead; ++v) FetchPosition(tasks[static_cast<size_t>(v)]);
  for (int v = 0; v < n; ++v) {
    if (v + kPositionsAhead < n) FetchPosition(tasks[static_cast<size_t>(v + kPositionsAhead)]);
    if (const std::int32_t pos = tasks[static_cast<size_t>(v)]->PreorderPos(); pos >= 0) {
      if (static_cast<size_t>(pos) >= nodeAt.size()) nodeAt.resize(static_cast<size_t>(pos) + 1 + nodeAt.size() / 2, -1);
      nodeAt[static_cast<size_t>(pos)] = v;
    }
  }
}

}  // namespace

struct TDCTaskTable::TArrays {
  std::vector<TVXTask*> tasks;
  TDCRoom<TDCTaskRecord> records;
  TDCRoom<TDCTaskPlanDates> planDates;
  std::vector<Edge> edges;
  TDCRoom<Begin> begin;
  std::vector<TDCLinkEnds> linkEnds;
  std::vector<TDCChartFields> chart;
  // The walk's own.
  std::vector<std::int32_t> nodeAt;

  void Clear() {
    tasks.clear();
    edges.clear();
    linkEnds.clear();
    chart.clear();
    nodeAt.clear();
  }
};

std::atomic<TDCTaskTable::TArrays*> TDCTaskTable::spareArrays_{nullptr};

void TDCTaskTable::SwapArrays(TArrays& a) {
  tasks_.swap(a.tasks);
  std::swap(records_, a.records);
  std::swap(planDates_, a.planDates);
  edges_.swap(a.edges);
  std::swap(begin_, a.begin);
  linkEnds_.swap(a.linkEnds);
  chart_.swap(a.chart);
}

TDCTaskTable::~TDCTaskTable() {
  SwapArrays(*spare_);
  spare_->Clear();
  TArrays* none = nullptr;
  if (spareArrays_.compare_exchange_strong(none, spare_.get(), std::memory_order_acq_rel)) spare_.release();
}

TDCTaskTable::TDCTaskTable(TVXProject& project, unsigned extra, TDCFingerprint* print)
    : spare_(spareArrays_.exchange(nullptr, std::memory_order_acq_rel)),
      keepChartFields_((extra & kKeepChartFields) != 0) {
  if (spare_)
    SwapArrays(*spare_);
  else
    spare_ = std::make_unique<TArrays>();
  const std::vector<TVXPrjObject*>& order = project.TaskIterator.Nodes();
  const int n = static_cast<int>(order.size());
  tasks_.resize(order.size());
  std::transform(order.begin(), order.end(), tasks_.begin(), [](TVXPrjObject* t) { return static_cast<TVXTask*>(t); });
  // Filled as the walk goes: no pass that only zeroes them.
  TDCTaskRecord* const records = records_.Take(static_cast<size_t>(n));
  TDCTaskPlanDates* const planDates = planDates_.Take(static_cast<size_t>(n));
  Begin* const begins = begin_.Take(static_cast<size_t>(n) + 1);

  // Links by serial: the place of the link with serial s in the link order
  // is s - firstSerial when the serials run without a gap.
  const TTaskLinkIterator& links = project.TaskLinkIterator;
  const int m = links.Count();
  const bool linkOrder = (extra & kLinkOrder) != 0;
  const std::uint64_t firstSerial = m > 0 ? links[0]->Serial() : 0;
  bool linksInWalk = linkOrder && m > 0 && links[m - 1]->Serial() - firstSerial == static_cast<std::uint64_t>(m - 1);
  constexpr std::int32_t kUnplaced = -1;  // as a type: no link put there yet
  if (linksInWalk) linkEnds_.assign(static_cast<size_t>(m), TDCLinkEnds{-1, -1, kUnplaced});
  int placed = 0;

  // The node at a link's other end, from the end's preorder position (on
  // the line that holds its dates, which the free-float sum reads anyway).
  // While no summary or foreign project's task lies between tasks of the
  // order, a task's position runs on with its node: the node is the position
  // less the first task's, which the order confirms. The first guess the
  // order does not confirm takes every task's node by its position, once,
  // and the rest are looked up there: a position names a task of the order
  // only when that task is the end itself (a node outside the tree may keep
  // a stale position), and ends outside the task order (only links into a
  // foreign project have them) are left out of the lists.
  TVXTask* const* const tasks = tasks_.data();
  auto at = [&](int v) { return tasks[v]; };
  const std::int64_t firstPos = n > 0 ? at(0)->PreorderPos() : 0;
  std::vector<std::int32_t>& nodeAt = spare_->nodeAt;  // by preorder position, -1 none; empty until a guess misses
  const std::int32_t* nodeAtPos = nullptr;
  size_t positions = 0;
  bool guessing = true;
  auto nodeOf = [&](const TVXPrjObject* t) -> std::int32_t {
    if (!t) return -1;
    const std::int32_t pos = t->PreorderPos();
    if (guessing) {
      const std::uint64_t guess = static_cast<std::uint64_t>(pos - firstPos);
      if (guess < static_cast<std::uint64_t>(n) && tasks[guess] == t) return static_cast<std::int32_t>(guess);
      guessing = false;
      TakePositions(tasks_, nodeAt);
      nodeAtPos = nodeAt.data();
      positions = nodeAt.size();
    }
    if (static_cast<size_t>(pos) >= positions) return -1;  // a negative position too
    const std::int32_t v = nodeAtPos[pos];
    return v >= 0 && tasks[v] == t ? v : -1;
  };

  // Each task is visited once: its own fields, then its links.
  edges_.reserve(2 * static_cast<size_t>(m));
  // How many tasks ahead of the walk each stage of its prefetches runs.
  constexpr int kTasksAhead = 24, kListsAhead = 16, kLinksAhead = 10, kEndsAhead = 4;
  for (int v = 0; v < n && v < kTasksAhead; ++v) FetchTask(at(v));
  for (int v = 0; v < n && v < kListsAhead; ++v) FetchLists(at(v));
  for (int v = 0; v < n && v < kLinksAhead; ++v) FetchLinks(at(v));
  for (int v = 0; v < n && v < kEndsAhead; ++v) FetchEnds(at(v));
  for (int v = 0; v < n; ++v) {
    TVXTask* t = at(v);
    if (v + kTasksAhead < n) FetchTask(at(v + kTasksAhead));
    if (v + kListsAhead < n) FetchLists(at(v + kListsAhead));
    if (v + kLinksAhead < n) FetchLinks(at(v + kLinksAhead));
    if (v + kEndsAhead < n) FetchEnds(at(v + kEndsAhead));
    // The task order lists only nodes whose window SumFFDate sums: its
    // window without its test of the node's kind and ancestors.
    if (extra & kSumFreeFloat) t->SumFFWindow();
    TDCTaskRecord& r = records[v] = DCTaskDates(*t);
    planDates[v] = DCTaskPlanDates(*t);
    r.MileStone = t->MileStone;
    r.HasFrontLinks = t->FrontLinks.Count() > 0;
    r.HasLateLinks = t->LateLinks.Count() > 0;
    if (print) print->AddTask(*t);
    Begin& b = begins[v];
    b.preds = static_cast<std::int32_t>(edges_.size());
    for (const TVXTaskLink* l : t->FrontLinks) {
      const std::int32_t u = nodeOf(l->FrontTask);
      if (u >= 0) edges_.push_back({u, static_cast<std::int32_t>(l->Type)});
      if (!linksInWalk) continue;
      // Every link lies in its successor's list once: one found twice, in
      // another's list or off the serials' run sends the links to the pass
      // over the link order.
      const std::uint64_t slot = l->Serial() - firstSerial;
      if (l->Task != t || slot >= static_cast<std::uint64_t>(m) || linkEnds_[slot].type != kUnplaced) {
        linksInWalk = false;
        continue;
      }
      linkEnds_[slot] = {u, v, static_cast<std::int32_t>(l->Type)};
      ++placed;
      if (print) print->AddLink(*l);
    }
    b.succs = static_cast<std::int32_t>(edges_.size());
    for (const TVXTaskLink* l : t->LateLinks)
      if (const std::int32_t u = nodeOf(l->Task); u >= 0) edges_.push_back({u, static_cast<std::int32_t>(l->Type)});
  }
  begins[n] = {static_cast<std::int32_t>(edges_.size()), static_cast<std::int32_t>(edges_.size())};
  linksInWalk = linksInWalk && placed == m;

  if (linkOrder && !linksInWalk) {
    if (print) print->ClearLinks();
    linkEnds_.clear();
    linkEnds_.reserve(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
      const TVXTaskLink* l = links[i];
      if (print) print->AddLink(*l);
      linkEnds_.push_back({nodeOf(l->FrontTask), nodeOf(l->Task), static_cast<std::int32_t>(l->Type)});
    }
  } else if (print && !linkOrder) {
    for (int i = 0; i < m; ++i) print->AddLink(*links[i]);
  }
}

void TDCTaskTable::WriteChartFields() const {
  if (chart_.empty()) return;
  // The fields share a line of each task, fetched ahead as the walk fetches them.
  constexpr size_t kAhead = 8;
  const size_t n = tasks_.size();
  for (size_t v = 0; v < n && v < kAhead; ++v) FetchChartFields(tasks_[v]);
  for (size_t v = 0; v < n; ++v) {
    if (v + kAhead < n) FetchChartFields(tasks_[v + kAhead]);
    TVXTask& t = *tasks_[v];
    const TDCChartFields& f = chart_[v];
    t.DcRow = f.Row;
    t.DcPlaced = f.Placed;
    t.StartLinkEnds = f.StartLinkEnds;
    t.EndLinkEnds = f.EndLinkEnds;
    t.FSSuccessorCount = f.FSSuccessorCount;
    t.StartEventNo = f.StartEventNo;
    t.EndEventNo = f.EndEventNo;
    t.StartEventShared = f.StartEventShared;
    t.EndEventShared = f.EndEventShared;
  }
}

}  // namespace KWPrjStruct
