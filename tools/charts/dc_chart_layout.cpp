#include "tools/charts/dc_chart_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <memory_resource>
#include <new>
#include <set>
#include <type_traits>

#include "platform/base/exception.h"
#include "tools/charts/dc_sort.h"

namespace KWPrjStruct {
namespace {

using Obj = TVXPrjObject;


// Whole-day date arithmetic as the chart reads it: truncated toward zero.
long long DayDiff(TDateTime a, TDateTime b) { return static_cast<long long>(static_cast<double>(a - b)); }

std::vector<Obj*> TasksOf(TVXProject& project) {
  std::vector<Obj*> tasks;
  tasks.reserve(project.TaskIterator.Count());
  for (int i = 0; i < project.TaskIterator.Count(); ++i) tasks.push_back(project.TaskIterator[i]);
  return tasks;
}

// The rows of placed tasks, grouped by row, in row order. Placement only ever
// moves placed tasks by shifting every row above a line, which keeps their
// order and never merges two rows, so a task stays in its group for the whole
// run and a shift moves groups, not tasks. The groups form one list in row
// order, so a new row goes in without moving any other, and placement, which
// asks about rows next to a placed task's (its successors take that row or
// fresh rows just below it), walks there from that task's group past no more
// groups than the rows between them. Groups sit in blocks of 32 to 64 with a
// pending offset each, and runs of up to 16 blocks have an offset too, so a
// shift costs the fewer side of one block, an add per later block of its run
// and one per later run. Each run has room for 16 blocks in one array, so a
// block split moves and renumbers the later blocks of its run only, and a full
// run gives half its blocks to a new run with its offset, no row changing.
// (With the blocks in one array without room, a split renumbered every later
// block: blocks of 32 to 64 then took 17% more instructions than blocks of 64
// to 128 on flat plans of 100,000 tasks, and 60% more on hubs. Now they take
// 5.4% fewer on flat plans of 10,000 tasks and 5% fewer on flat plans of
// 100,000. Runs of up to 32 blocks took 2% more on flat plans of 10,000; of up
// to 8, 4% more on flat plans of 100,000.) The blocks' first rows lie in one
// array, so a search without a nearby group reads no block. (Each block's rows
// in one array in the order the groups came, a shift one branch-free pass of
// adds over it, took 14% more on flat plans of 10,000 and 3% more on hubs: the
// pass covers the whole block, the walk only the side that changes; kept in row
// order, a new row would move the slots of the groups after it instead.)
class TPlacedRows {
 public:
  // Row groups and their spans are kept in the memory given.
  explicit TPlacedRows(std::pmr::memory_resource* memory) : memory_(memory) {}

  struct Group;
  struct Block {
    int offset = 0;           // added to every row of the block
    size_t pos = 0;           // its slot in blocks_
    const int* run = nullptr; // its run's offset in runOffsets_
    Group* first = nullptr;   // its groups: first to last in the list
    Group* last = nullptr;
    size_t count = 0;
  };
  // Spans (left, right) in order. A row mostly fills from left to right, as
  // a chain of successors does: its spans stay in an array while each comes
  // after the last, and move into a tree once one does not. The first two
  // spans lie in the row's own record, where the array's address goes once
  // there are more (most rows hold one to a handful: on flat plans of
  // 10,000 tasks three in five rows hold one and one in four two); the
  // array and the tree lie in the memory given, let go as a whole.
  class TSpans {
   public:
    bool empty() const { return size_ == 0 && !tree_; }
    // Puts the span after the spans equal to it; whether it overlaps the
    // span before it or the one after it.
    bool Insert(std::pair<int, int> span, std::pmr::memory_resource* memory) {
      if (!tree_ && (size_ == 0 || !(span < Data()[size_ - 1]))) {
        const bool overlaps = size_ != 0 && Data()[size_ - 1].second > span.first;
        if (size_ == capacity_) Grow(memory);
        Data()[size_++] = span;
        return overlaps;
      }
      return InsertInTree(span, memory);
    }
    // Whether a span overlaps [left, right); while none overlaps another,
    // the last one beginning left of right answers. Inlined: placement asks
    // this of nearly every successor, and a call costs more than the look.
    [[gnu::always_inline]] bool Overlaps(int left, int right, bool disjoint) const {
      if (tree_) return Overlaps(tree_->begin(), tree_->lower_bound({right, INT_MIN}), left, disjoint);
      const std::pair<int, int>* first = Data();
      return Overlaps(first, first + BeginningBefore(right), left, disjoint);
    }

   private:
    using TTree = std::pmr::multiset<std::pair<int, int>>;
    // How many spans of the array begin left of x. Placement asks mostly
    // about a row's latest spans, as a chain fills it from left to right:
    // the search goes back from the last span in doubling steps and then
    // halves the last step, a few looks where a search over the whole array
    // of a long row took a dozen.
    std::uint32_t BeginningBefore(int x) const {
      const std::pair<int, int>* spans = Data();
      std::uint32_t end = size_;  // the spans from end on begin at x or right of it
      for (std::uint32_t step = 1; end > 0 && spans[end - 1].first >= x; step *= 2) {
        const std::uint32_t at = end > step ? end - step : 0;
        if (spans[at].first < x) {  // the first span at x or right of it lies in (at, end - 1]
          const std::uint32_t from = at + 1;
          return from + static_cast<std::uint32_t>(DCPartitionPoint(
                            end - 1 - from, [&](std::size_t i) { return spans[from + i].first < x; }));
        }
        end = at;
      }
      return end;
    }
    // Out of line, so that the common append saves and restores only what it uses.
    [[gnu::noinline]] bool InsertInTree(std::pair<int, int> span, std::pmr::memory_resource* memory) {
      if (!tree_) {
        tree_ = ::new (memory->allocate(sizeof(TTree), alignof(TTree))) TTree(memory);
        for (const auto* s = Data(); s != Data() + size_; ++s) tree_->insert(tree_->end(), *s);
        size_ = 0;
      }
      auto it = tree_->insert(span);
      if (it != tree_->begin() && std::prev(it)->second > span.first) return true;
      auto next = std::next(it);
      return next != tree_->end() && next->first < span.second;
    }
    template <class It>
    static bool Overlaps(It first, It last, int left, bool disjoint) {
      if (disjoint) return last != first && std::prev(last)->second > left;
      for (; first != last; ++first)
        if (first->second > left) return true;
      return false;
    }
    std::pair<int, int>* Data() { return capacity_ == kInRecord ? inRecord_ : more_; }
    const std::pair<int, int>* Data() const { return capacity_ == kInRecord ? inRecord_ : more_; }
    [[gnu::noinline]] void Grow(std::pmr::memory_resource* memory) {
      // Four times larger each time: the row of a long chain holds thousands
      // of spans, and every array left behind stays written in the run's
      // memory, so fewer moves write fewer lines (the unused room is never touched).
      const std::uint32_t capacity = 4 * capacity_;
      auto* more = static_cast<std::pair<int, int>*>(
          memory->allocate(capacity * sizeof(std::pair<int, int>), alignof(std::pair<int, int>)));
      std::copy(Data(), Data() + size_, more);
      more_ = more;
      capacity_ = capacity;
    }
    static constexpr std::uint32_t kInRecord = 2;
    union {
      std::pair<int, int> inRecord_[kInRecord]{};  // while capacity_ is kInRecord
      std::pair<int, int>* more_;                  // after
    };
    std::uint32_t size_ = 0, capacity_ = kInRecord;
    TTree* tree_ = nullptr;  // never destroyed: it holds nothing but the memory given
  };

  // One cache line a group, as walks and placement go from group to group.
  struct alignas(64) Group {
    int row = 0;                    // without the block's offset
    // Spans of the non-milestone members by left x; while they do not
    // overlap one another, one neighbour answers an overlap test.
    bool disjoint = true;
    Block* block = nullptr;
    Group* prev = nullptr;          // the list by row, across blocks
    Group* next = nullptr;
    TSpans spans;
  };
  static_assert(sizeof(Group) == 64);
  static_assert(std::is_trivially_destructible_v<Block>, "blocks are let go with their memory");
  static_assert(std::is_trivially_destructible_v<Group>, "groups are let go with their memory");

  int Row(const Group* g) const { return g->row + Offset(*g->block); }

  // Puts a task's span into the group of the row, making the group. Near is
  // a placed group whose row is close to it (the predecessor's, for a
  // successor), where the search starts.
  Group* Insert(int row, bool milestone, int left, int right, Group* near = nullptr) {
    return InsertIn(near ? Near(row, near) : Find(row, true, nullptr), milestone, left, right);
  }
  // The same, into a group the caller knows to be the row's: a successor
  // that goes to its predecessor's row, found without working that row out again.
  Group* InsertIn(Group* g, bool milestone, int left, int right) {
    if (!milestone && g->spans.Insert({left, right}, memory_)) g->disjoint = false;
    return g;
  }

  // A new group of the row right after before, for a row just made room in
  // below before's, which holds no group yet.
  Group* NewGroupAfter(Group* before, int row) { return MakeAfter(before, row); }

  // A placed span in the row that overlaps [left, right); near as for Insert.
  bool Overlaps(int row, int left, int right, Group* near = nullptr) {
    Group* g = near && Row(near) == row ? near : Find(row, false, near);
    return g && OverlapsIn(*g, left, right);
  }
  // The same, in a group the caller knows to be the row's.
  [[gnu::always_inline]] static bool OverlapsIn(const Group& g, int left, int right) {
    return !g.spans.empty() && g.spans.Overlaps(left, right, g.disjoint);
  }

  // Rows from `from` up (from = a + 1 for "above a") move by d; near as for Insert.
  void ShiftFrom(int from, int d, Group* near = nullptr) {
    // The first group at from or above; its block's groups from it on move, and every later block.
    Group* at = AtOrBefore(from - 1, near);
    at = at ? at->next : head_;
    if (!at) return;
    Block& block = *at->block;
    // The fewer groups change: those that move, or those that stay while the
    // block moves. A block's rows are distinct, so the rows on each side
    // bound its groups there; rows lie mostly one after another, so the
    // bounds pick the smaller side without a walk to count it.
    const long long movingRows = static_cast<long long>(Row(block.last)) - from + 1;
    const long long stayingRows = static_cast<long long>(from) - Row(block.first);
    if (movingRows <= stayingRows) {
      for (Group* g = at; g != block.last->next; g = g->next) g->row += d;
    } else {
      block.offset += d;
      for (Group* g = block.first; g != at; g = g->next) g->row -= d;
    }
    Note(block);
    const size_t run = block.pos / kSlots;
    for (size_t later = block.pos + 1; later < EndOf(run); ++later) {
      blocks_[later]->offset += d;
      firstRows_[later] += d;
    }
    for (size_t later = run + 1; later < runOffsets_.size(); ++later) runOffsets_[later] += d;
  }

  int MaxRow() const { return tail_ ? Row(tail_) : -1; }

 private:
  static constexpr size_t kBlock = 32;
  static constexpr size_t kRun = 8;
  static constexpr size_t kSlots = 2 * kRun;  // a run's room in blocks_
  // A walk from a nearby group passes at most this many groups before it gives way to a search.
  static constexpr int kNear = 32;

  int Offset(const Block& b) const { return b.offset + *b.run; }
  // Block i's first row, from the flat array beside the blocks.
  int FirstOf(size_t i) const { return firstRows_[i] + runOffsets_[i / kSlots]; }
  // The slot after run r's last block.
  size_t EndOf(size_t r) const { return r * kSlots + runSizes_[r]; }
  // The block's first row without its run's offset, after its rows or offset changed.
  void Note(const Block& b) { firstRows_[b.pos] = b.first->row + b.offset; }

  // The last group at row or below; none when every group lies above row.
  Group* AtOrBefore(int row, Group* near) {
    if (!head_) return nullptr;
    if (Group* g = near) {
      // A walk from the nearby group, unless it would pass many groups.
      if (Row(g) > row) {
        g = Back(g, row, kNear);
        if (!g || Row(g) <= row) return g;
      } else {
        g = Forth(g, row, kNear);
        if (!g->next || Row(g->next) > row) return g;
      }
    }
    // The last block whose first row is at most row, and a walk through it;
    // placement mostly asks about rows near the last one, so that block is
    // tried first.
    size_t bi = lastBlock_;
    if (!LastAtOrBefore(bi, row)) {
      // The run, by its first block's row, then the block in it.
      const size_t runs = runOffsets_.size();
      size_t r = DCPartitionPoint(runs, [&](size_t i) { return FirstOf(i * kSlots) <= row; });
      if (r == 0) return nullptr;
      --r;
      bi = r * kSlots + DCPartitionPoint(runSizes_[r], [&](size_t i) { return FirstOf(r * kSlots + i) <= row; }) - 1;
    }
    lastBlock_ = bi;
    return Forth(blocks_[bi]->first, row, INT_MAX);
  }

  // Walks of at most `steps` groups: g's, until the next one lies above
  // row; from g, until one lies at row or below (none past the first
  // group). A walk mostly stays in one block, whose offset it takes once.
  Group* Forth(Group* g, int row, int steps) {
    const Block* block = nullptr;
    int below = 0;  // row, without the block's offset
    for (Group* next; (next = g->next) && steps-- > 0; g = next) {
      if (next->block != block) block = next->block, below = row - Offset(*block);
      if (next->row > below) break;
    }
    return g;
  }
  Group* Back(Group* g, int row, int steps) {
    const Block* block = nullptr;
    int below = 0;
    for (; g && steps-- >= 0; g = g->prev) {
      if (g->block != block) block = g->block, below = row - Offset(*block);
      if (g->row <= below) break;
    }
    return g;
  }

  // The group of the row, made where none is, near as for Insert. A
  // successor mostly goes to its predecessor's row or to a row just made
  // room in below it, which lies between that row and the next group's: no
  // search finds those.
  Group* Near(int row, Group* near) {
    const int nearRow = Row(near);
    if (nearRow == row) return near;
    if (nearRow < row && (!near->next || Row(near->next) > row)) return MakeAfter(near, row);
    return Find(row, true, near);
  }

  // Out of line, as is MakeAfter: the placement inlines the near cases of
  // its many inserts and looks, and the rest stays small enough for that.
  [[gnu::noinline]] Group* Find(int row, bool create, Group* near) {
    Group* before = AtOrBefore(row, near);
    if (before && Row(before) == row) return before;
    if (!create) return nullptr;
    return MakeAfter(before, row);
  }

  // Made in the run's memory too, and never destroyed.
  Block* NewBlock() { return ::new (memory_->allocate(sizeof(Block), alignof(Block))) Block(); }

  // A new group of the row right after before (none: at the front).
  [[gnu::noinline]] Group* MakeAfter(Group* before, int row) {
    // Made in the run's memory, a batch at a time, and never destroyed: its
    // spans hold nothing but that memory, let go as a whole with the run.
    if (spare_ == 0) {
      fresh_ = static_cast<Group*>(memory_->allocate(kGroupBatch * sizeof(Group), alignof(Group)));
      spare_ = kGroupBatch;
    }
    --spare_;
    Group* g = ::new (fresh_++) Group();
    if (blocks_.empty()) {
      blocks_.resize(kSlots);
      blocks_.front() = NewBlock();
      runOffsets_.assign(1, 0);
      runSizes_.assign(1, 1);
      firstRows_.assign(kSlots, 0);
      blocks_.front()->run = runOffsets_.data();
    }
    // Into the block of the group before it, or the first block at the front.
    Block& block = before ? *before->block : *blocks_.front();
    g->block = &block;
    g->row = row - Offset(block);
    g->prev = before;
    g->next = before ? before->next : head_;
    (g->prev ? g->prev->next : head_) = g;
    (g->next ? g->next->prev : tail_) = g;
    if (!block.first || block.first == g->next) block.first = g;
    if (!block.last || block.last == before) block.last = g;
    ++block.count;
    if (block.first == g) Note(block);
    if (block.count > 2 * kBlock) Split(block);
    return g;
  }

  // Whether slot i holds the last block whose first row is at most row.
  bool LastAtOrBefore(size_t i, int row) const {
    if (!blocks_[i] || FirstOf(i) > row) return false;
    const size_t r = i / kSlots;
    const size_t next = i + 1 < EndOf(r) ? i + 1 : (r + 1) * kSlots;  // a next run's first slot is never empty
    return next >= blocks_.size() || FirstOf(next) > row;
  }

  // The half after the full block's first kBlock groups becomes a block of
  // its own, in the next slot of the run, with the full block's offset. A
  // run moves only its own later blocks a slot on, so a split renumbers at
  // most a run's blocks, not every later one; a full run first gives its
  // upper half to a new run after it, with its offset.
  void Split(Block& full) {
    if (runSizes_[full.pos / kSlots] == kSlots) SplitRun(full.pos / kSlots);
    Block* const half = NewBlock();
    half->offset = full.offset;
    half->run = full.run;
    Group* g = full.first;
    for (size_t i = 0; i < kBlock; ++i) g = g->next;
    half->first = g;
    half->last = full.last;
    half->count = full.count - kBlock;
    full.last = g->prev;
    full.count = kBlock;
    for (; g != half->last->next; g = g->next) g->block = half;
    const size_t r = full.pos / kSlots, at = full.pos + 1, end = EndOf(r);
    for (size_t i = end; i > at; --i) {
      blocks_[i] = blocks_[i - 1];
      blocks_[i]->pos = i;
      firstRows_[i] = firstRows_[i - 1];
    }
    half->pos = at;
    blocks_[at] = half;
    ++runSizes_[r];
    Note(*blocks_[at]);
  }

  // Run r's upper half of blocks moves to a new run right after it, whose
  // offset is r's, so no row changes; the later runs move a run on.
  [[gnu::noinline]] void SplitRun(size_t r) {
    const int* const runs = runOffsets_.data();
    const auto from = static_cast<std::ptrdiff_t>((r + 1) * kSlots);
    blocks_.resize(blocks_.size() + kSlots);
    std::move_backward(blocks_.begin() + from, blocks_.end() - kSlots, blocks_.end());
    std::fill_n(blocks_.begin() + from, kSlots, nullptr);
    firstRows_.insert(firstRows_.begin() + from, kSlots, 0);
    runOffsets_.insert(runOffsets_.begin() + static_cast<std::ptrdiff_t>(r + 1), runOffsets_[r]);
    runSizes_.insert(runSizes_.begin() + static_cast<std::ptrdiff_t>(r + 1), kSlots - kRun);
    runSizes_[r] = kRun;
    for (size_t i = 0; i < kSlots - kRun; ++i) {
      const size_t to = (r + 1) * kSlots + i, at = r * kSlots + kRun + i;
      blocks_[to] = blocks_[at];
      blocks_[at] = nullptr;
      firstRows_[to] = firstRows_[at];
    }
    // The blocks of the new run and after it know their slots and runs
    // again; all of them point into the runs again when those moved in memory.
    for (size_t q = runOffsets_.data() != runs ? 0 : r + 1; q < runOffsets_.size(); ++q)
      for (size_t i = q * kSlots; i < EndOf(q); ++i) {
        blocks_[i]->pos = i;
        blocks_[i]->run = &runOffsets_[q];
      }
  }

  std::pmr::memory_resource* memory_;
  // Blocks by row, in runs of kSlots slots: run r's runSizes_[r] blocks
  // fill its first slots. None empty once made.
  std::vector<Block*> blocks_;
  std::vector<int> runOffsets_;                 // added to the rows of each run's blocks
  std::vector<size_t> runSizes_;                // blocks in each run
  std::vector<int> firstRows_;                  // each block's first row without its run's offset (unread where no block is)
  size_t lastBlock_ = 0;                        // where the last search without a nearby group ended
  Group* head_ = nullptr;                       // the list's first and last groups
  Group* tail_ = nullptr;
  static constexpr size_t kGroupBatch = 256;
  Group* fresh_ = nullptr;                      // room for spare_ more groups
  size_t spare_ = 0;
};

// The row placement of one layout run, over the graph's nodes. Nodes not yet
// placed keep their row in their record (and, while they have one, in an
// ordered set); placed nodes keep it in their row group. Rows, the placed
// marks and the link-end counts go back into the tasks at the end.
class TRowAssigner {
 public:
  TRowAssigner(const TDCGraph& graph, const TCalendarDraw& calendar) : graph_(graph) {
    const int n = graph_.Size();
    // Each node is written whole, once: no pass zeroes some megabytes of
    // nodes only for this one to write them again.
    nodes_.reserve(static_cast<size_t>(n));
    linkEnds_.reserve(static_cast<size_t>(n));
    TDCDayX dayX(calendar);
    for (int v = 0; v < n; ++v) {
      const TDCTaskRecord& t = graph_.Record(v);
      TNode& x = nodes_.emplace_back();
      x.left = dayX.Left(t.FFStartDate);
      x.right = dayX.Right(t.FFEndDate);
      x.milestone = t.MileStone;
      linkEnds_.push_back(CountLinkEnds(v, x));
    }
  }

  void Run() {
    const int n = graph_.Size();
    // The link lists answer for most tasks, so that only the roots' records are read.
    for (int v = 0; v < n; ++v)
      if (graph_.Preds(v).Count() == 0 && N(v).row == -1 && !N(v).placed) PlaceFrom(v);
    // Only tasks inside a cycle of links are left: each starts a tree of its own.
    if (placedCount_ < nodes_.size())
      for (int v = 0; v < n; ++v)
        if (!N(v).placed && N(v).row == -1) PlaceFrom(v);  // placed rows are never -1
    auto put = [&](int v, auto& row, auto& placed, auto& startLinkEnds, auto& endLinkEnds, auto& fsSuccessors) {
      const TNode& x = N(v);
      row = RowOf(v);
      placed = x.placed;
      startLinkEnds = linkEnds_[static_cast<size_t>(v)].start;
      endLinkEnds = linkEnds_[static_cast<size_t>(v)].end;
      fsSuccessors = x.fsSuccessors;
    };
    if (graph_.KeepsChartFields()) {
      graph_.TakeChartFields();
      for (int v = 0; v < n; ++v) {
        TDCChartFields f;
        put(v, f.Row, f.Placed, f.StartLinkEnds, f.EndLinkEnds, f.FSSuccessorCount);
        graph_.PutChartFields(f);
      }
      return;
    }
    for (int v = 0; v < n; ++v) {
      Obj* t = graph_.Task(v);
      put(v, t->DcRow, t->DcPlaced, t->StartLinkEnds, t->EndLinkEnds, t->FSSuccessorCount);
    }
  }

 private:
  using Edge = TDCGraph::Edge;
  // Half a cache line a node, never across two: placement reaches most
  // nodes from a neighbour, far from the last one read, and the nodes of a
  // large plan outgrow the caches, so each line fetched should hold what
  // placement reads. The dates and duration, which only the ranking of a
  // task's several successors reads, stay in the table's records; the
  // link-end counts, which only the last pass reads, in linkEnds_.
  struct alignas(32) TNode {
    std::int32_t row = -1;  // while not placed
    std::int32_t left = 0, right = 0;  // span
    std::int32_t fsSuccessors = 0;
    TPlacedRows::Group* group = nullptr;  // once placed
    bool placed = false;
    bool milestone = false;
    bool inHand = false;  // in inHand_
    // One predecessor only: whether a successor waits for another one then
    // needs no look at its list, the one link being the link it is reached by.
    bool onePredecessor = false;
    // The successor when there is one only, else kNoSuccessor or
    // kSuccessors. A chain is placed task by task, each the only successor
    // of the last, and on a large plan each step was a chain of misses (the
    // task's place in the link lists, its list, then the successor's node):
    // known here, the successor's node is the one miss a step.
    std::int32_t onlySuccessor = kNoSuccessor;
  };
  static constexpr std::int32_t kNoSuccessor = -1, kSuccessors = -2;
  static_assert(sizeof(TNode) == 32);
  struct TLinkEndCounts {
    std::int32_t start = 0, end = 0;
  };

  TNode& N(int v) { return nodes_[static_cast<size_t>(v)]; }
  const TNode& N(int v) const { return nodes_[static_cast<size_t>(v)]; }
  // The link ends at v's start and end, by the links' types, from v's own
  // two lists in the table: every link lies in both its ends' lists (or,
  // with an end outside the task order, in neither), so the counts are
  // those made by going over every link once, with no write to a node far
  // from v. Its finish-to-start successors are counted into x on the way.
  TLinkEndCounts CountLinkEnds(int v, TNode& x) const {
    TLinkEndCounts c;
    const auto preds = graph_.Preds(v);
    x.onePredecessor = preds.Count() == 1;
    for (const Edge& l : preds)  // v is the successor
      switch (l.type) {
        case ftFinishStart:
        case ftStartStart:
          ++c.start;
          break;
        case ftFinishFinish:
        case ftStartFinish:
          ++c.end;
          break;
      }
    const auto succs = graph_.Succs(v);
    for (const Edge& l : succs)  // v is the predecessor
      switch (l.type) {
        case ftFinishStart:
          ++c.end;
          ++x.fsSuccessors;
          break;
        case ftStartStart:
        case ftStartFinish:
          ++c.start;
          break;
        case ftFinishFinish:
          ++c.end;
          break;
      }
    if (succs.Count() == 1)
      x.onlySuccessor = succs[0].node;
    else if (succs.Count() > 1)
      x.onlySuccessor = kSuccessors;
    return c;
  }
  int RowOf(int v) const { return N(v).group ? placed_.Row(N(v).group) : N(v).row; }
  bool Overlap(int a, int b) const {
    const TNode &x = N(a), &y = N(b);
    if (x.milestone || y.milestone) return false;
    return x.left < y.right && y.left < x.right;
  }
  // near: a placed node whose row is likely the one asked about.
  bool OverlapsPlacedInRow(int v, int row, int near = -1) {
    const TNode& x = N(v);
    if (x.milestone || row < 0) return false;
    return placed_.Overlaps(row, x.left, x.right, near != -1 ? N(near).group : nullptr);
  }
  // Placed nodes move with their row group from now on.
  void Place(int v, int near = -1) {
    TNode& x = N(v);
    placedCount_ += x.placed ? 0 : 1;
    x.placed = true;
    x.group = placed_.Insert(x.row, x.milestone, x.left, x.right, near != -1 ? N(near).group : nullptr);
  }
  // Into the group of v's row.
  void PlaceIn(int v, TPlacedRows::Group* group) {
    TNode& x = N(v);
    placedCount_ += x.placed ? 0 : 1;
    x.placed = true;
    x.group = placed_.InsertIn(group, x.milestone, x.left, x.right);
  }
  int MaxRow() const {
    int top = placed_.MaxRow();
    if (!waiting_.empty()) top = std::max(top, waiting_.rbegin()->first);
    return top;
  }
  bool Deferred(int q, const Edge& qLink, int s) const {
    if (N(s).onePredecessor) return false;
    const bool qIsFS = qLink.type == ftFinishStart;
    const auto preds = graph_.Preds(s);
    for (int i = preds.Count() - 1; i >= 0; --i) {
      const Edge& l = preds[i];
      if (l.node == q || l.type != ftFinishStart) continue;
      if (N(l.node).fsSuccessors == 1 || !qIsFS) return true;
    }
    return false;
  }

  // The successors of the task being handled, not yet placed, leave the
  // ordered set while it handles them: their rows change often then, and
  // directly in their records.
  void TakeInHand(int v) {
    TNode& s = N(v);
    if (s.inHand) return;
    s.inHand = true;
    inHand_.push_back(v);
    if (s.row >= 0) waiting_.erase({s.row, v});
  }
  void GiveBack() {
    for (int v : inHand_) {
      TNode& s = N(v);
      s.inHand = false;
      if (!s.placed && s.row >= 0) waiting_.insert({s.row, v});
    }
    inHand_.clear();
  }

  void PlaceFrom(int root) {
    // A root has no row yet: no task has it as a successor.
    const int top = MaxRow();
    N(root).row = top;
    if (N(root).onlySuccessor != kNoSuccessor || OverlapsPlacedInRow(root, top)) ++N(root).row;
    if (N(root).row < 0) N(root).row = 0;
    Place(root);
    // The successors placed, in the order they are handled.
    // Each task is placed, and queued, once in a run: the queue has room for all.
    // Left unfilled: only entries queued since are read.
    if (!queue_) queue_ = std::make_unique_for_overwrite<int[]>(nodes_.size());
    const int* const queue = queue_.get();
    queued_ = 0;
    size_t next = 0;
    int q = root;
    for (;;) {
      if (const int only = N(q).onlySuccessor; only != kSuccessors) {
        // Most tasks have one successor or none: the steps below, for one.
        if (only != kNoSuccessor) PlaceOnlySuccessor(q, only);
        if (next == queued_) return;
        q = queue[next++];
        continue;
      }
      const auto succs = graph_.Succs(q);
      const int a = RowOf(q);
      // Each successor is taken in hand before its row changes; rows change
      // only in the successor's own record, so one pass does both.
      int m = 0;
      for (const Edge& e : succs) {
        TNode& s = N(e.node);
        if (s.placed) continue;
        TakeInHand(e.node);
        if (Deferred(q, e, e.node)) continue;
        s.row = N(q).fsSuccessors > 0 ? a : a + 1;
        ++m;
      }
      if (m == 0 && next < queued_) {
        GiveBack();
        q = queue[next++];
        continue;
      }
      SeparatePairs(q);
      const auto [emptyFrom, emptyTo] = SettleSuccessors(q, a);
      // Up to m successors, the largest row first, each in a row smaller than
      // the last one taken (the first in link order among equals).
      StableSortByRowDown(order_, succs);
      int limit = INT_MAX, taken = 0;
      for (int i : order_) {
        if (taken == m) break;
        const int s = succs[i].node;
        if (N(s).placed || N(s).row >= limit) continue;
        limit = N(s).row;
        // Rows made room in below q's take the successors from the largest
        // row down, so each goes right after q's group, without a look.
        if (limit >= emptyFrom && limit <= emptyTo)
          PlaceIn(s, placed_.NewGroupAfter(N(q).group, limit));
        else
          Place(s, q);
        queue_[queued_++] = s;
        ++taken;
      }
      GiveBack();
      if (next == queued_) return;
      q = queue[next++];
    }
  }

  // What the general steps do with q's only successor s, in the same order:
  // s, not placed, goes to q's row, one row down if it overlaps q, the rows
  // below q making room; then it takes a row of its own if its row has a
  // placed overlapping task; then it is placed and queued.
  void PlaceOnlySuccessor(int q, int s) {
    TNode& x = N(s);
    if (x.placed) return;
    const int a = RowOf(q);
    if (x.row >= 0) waiting_.erase({x.row, s});  // taken in hand, and placed before it is given back
    x.row = Overlap(s, q) ? a + 1 : a;
    if (x.row > a) {
      // A row just made room in holds no placed task to overlap.
      placed_.ShiftFrom(a + 1, x.row - a, N(q).group);
      PlaceIn(s, placed_.NewGroupAfter(N(q).group, x.row));
    } else if (!x.milestone && TPlacedRows::OverlapsIn(*N(q).group, x.left, x.right)) {
      placed_.ShiftFrom(x.row, 1, N(q).group);
      MoveWaitingFrom(x.row);
      Place(s, q);
    } else {
      PlaceIn(s, N(q).group);
    }
    queue_[queued_++] = s;
  }

  // Waiting rows from row up move one down, from the top down, so each
  // stays where it is in the order (its node is kept, not made again).
  // Out of line: few tasks wait while a row is made room in.
  [[gnu::noinline]] void MoveWaitingFrom(int row) {
    const auto lowest = waiting_.lower_bound({row, INT_MIN});
    if (lowest == waiting_.end()) return;
    for (auto above = waiting_.end();;) {
      const auto at = std::prev(above);
      const bool last = at == lowest;
      auto entry = waiting_.extract(at);
      ++entry.value().first;
      ++N(entry.value().second).row;
      above = waiting_.insert(above, std::move(entry));
      if (last) break;
    }
  }

  // Successor links by their rows, the largest first, link order kept among
  // equals; most tasks have a few successors, sorted in place.
  void StableSortByRowDown(std::vector<int>& links, const TDCGraph::Edges& succs) {
    auto later = [&](int x, int y) { return N(succs[x].node).row > N(succs[y].node).row; };
    if (links.size() > 16) {
      if (TakeRankedOrder(links, succs)) return;
      // A hub's many successors: one integer a link, its row downward above
      // its place in the list, so that an unstable sort of integers keeps
      // equals in list order.
      rowKeys_.clear();
      for (size_t p = 0; p < links.size(); ++p) {
        const std::uint32_t up = static_cast<std::uint32_t>(N(succs[links[p]].node).row) ^ 0x80000000u;
        rowKeys_.push_back(static_cast<std::uint64_t>(~up) << 32 | p);
      }
      std::sort(rowKeys_.begin(), rowKeys_.end());
      unsorted_.assign(links.begin(), links.end());
      for (size_t p = 0; p < links.size(); ++p) links[p] = unsorted_[static_cast<std::uint32_t>(rowKeys_[p])];
      return;
    }
    for (size_t i = 1; i < links.size(); ++i) {
      const int x = links[i];
      size_t j = i;
      for (; j > 0 && later(x, links[j - 1]); --j) links[j] = links[j - 1];
      links[j] = x;
    }
  }

  // A hub's successors ranked by RankByPackedKeys took rows that mostly
  // still go up with their ranks after settling (a shift moves every row
  // above a line): then the ranks from the last down are the links by row,
  // the largest first, with no equals to keep in order, and no second sort
  // is needed. Else false, nothing done. The ranks are let go of either way.
  // Out of line: the placement inlines the steps for the few successors
  // most tasks have.
  [[gnu::noinline]] bool TakeRankedOrder(std::vector<int>& links, const TDCGraph::Edges& succs) {
    bool byRank = rankKeys_.size() == links.size();
    auto rowOf = [&](std::uint64_t link) { return N(succs[static_cast<int>(link)].node).row; };
    for (size_t r = 1; r < rankKeys_.size() && byRank; ++r)
      byRank = rowOf(rankKeys_[r]) > rowOf(rankKeys_[r - 1]);
    if (byRank)
      for (size_t p = 0; p < links.size(); ++p) links[p] = static_cast<int>(rankKeys_[links.size() - 1 - p]);
    rankKeys_.clear();
    return byRank;
  }

  // Of two successors competing for a row, the one that fits it worse moves
  // down: scores of 1000 (not finish-to-start), 100 (starts before q ends,
  // when the starts differ), 10 (the later start) and 1 (the longer, or the
  // later in link order on equal durations) rank every pair the way a
  // lexicographic order does, the later in link order losing a full tie. So
  // each successor moves down once per competitor ranked before it: its rank.
  // The competitors' links go into order_, in link order, for the steps after.
  void SeparatePairs(int q) {
    const auto succs = graph_.Succs(q);
    std::vector<TCompetitor>& entries = competitors_;
    entries.clear();
    order_.clear();
    for (int i = 0; i < succs.Count(); ++i) {
      const TNode& s = N(succs[i].node);
      if (!s.placed && s.row >= 0) order_.push_back(i);
    }
    // A lone competitor keeps its row: no dates are read, neither its nor
    // q's (on a large plan the records are far from the nodes, a miss each).
    if (order_.size() < 2) return;
    const TDateTime qEnd = graph_.Record(q).FFEndDate;
    for (const int i : order_) {
      const TDCTaskRecord& r = graph_.Record(succs[i].node);
      entries.push_back({succs[i].type != ftFinishStart, r.FFStartDate < qEnd, r.FFStartDate, r.CostDays, i,
                         succs[i].node});
    }
    if (RankByPackedKeys(entries, succs)) return;
    auto before = [](const TCompetitor& a, const TCompetitor& b) {
      if (a.notFS != b.notFS) return b.notFS;
      if (a.start != b.start) {
        if (a.early != b.early) return b.early;
        return a.start < b.start;
      }
      if (a.cost != b.cost) return a.cost < b.cost;
      return a.link < b.link;
    };
    if (entries.size() <= kFewCompetitors) {
      // A few are ranked by comparing each pair once, none moved: the link
      // order breaks every tie, so a rank is the number ranked before it.
      for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = i + 1; j < entries.size(); ++j)
          ++N(before(entries[i], entries[j]) ? entries[j].node : entries[i].node).row;
      return;
    }
    std::sort(entries.begin(), entries.end(), before);
    for (size_t r = 0; r < entries.size(); ++r) N(entries[r].node).row += static_cast<int>(r);
  }
  static constexpr size_t kFewCompetitors = 8;

  // A hub's many competitors with whole-day starts and durations (as a
  // scheduled plan has them) over spans that fit one integer key beside the
  // marks and the link: ranked by a sort of integers, which compares in one
  // step what the rule compares in up to five. The starts lead the
  // durations, so "starts before q ends" may lead the starts: it differs
  // only between different starts. Else false, nothing done.
  struct TCompetitor;
  // The links stay in rankKeys_ by rank, and it is empty when false, for
  // the sort of the links by row that follows (TakeRankedOrder).
  bool RankByPackedKeys(const std::vector<TCompetitor>& entries, const TDCGraph::Edges& succs) {
    rankKeys_.clear();
    if (entries.size() < 64) return false;
    double s0 = entries[0].start, s1 = s0, c0 = entries[0].cost, c1 = c0;
    int lastLink = 0;
    for (const TCompetitor& e : entries) {
      if (!Whole(e.start) || !Whole(e.cost)) return false;
      s0 = std::min(s0, e.start), s1 = std::max(s1, e.start);
      c0 = std::min(c0, e.cost), c1 = std::max(c1, e.cost);
      lastLink = std::max(lastLink, e.link);
    }
    constexpr double kSpan = 1 << 24;
    if (!(s1 - s0 < kSpan) || !(c1 - c0 < kSpan)) return false;  // an infinite one too
    const int startBits = std::bit_width(static_cast<std::uint64_t>(s1 - s0));
    const int costBits = std::bit_width(static_cast<std::uint64_t>(c1 - c0));
    const int linkBits = std::bit_width(static_cast<std::uint32_t>(lastLink));
    if (2 + startBits + costBits + linkBits > 64) return false;
    for (const TCompetitor& e : entries) {
      std::uint64_t key = static_cast<std::uint64_t>(e.notFS) << 1 | static_cast<std::uint64_t>(e.early);
      key = key << startBits | static_cast<std::uint64_t>(e.start - s0);
      key = key << costBits | static_cast<std::uint64_t>(e.cost - c0);
      rankKeys_.push_back(key << linkBits | static_cast<std::uint32_t>(e.link));
    }
    std::sort(rankKeys_.begin(), rankKeys_.end());
    const std::uint64_t linkMask = (std::uint64_t{1} << linkBits) - 1;
    for (size_t r = 0; r < rankKeys_.size(); ++r) {
      rankKeys_[r] &= linkMask;  // the link alone, for TakeRankedOrder
      N(succs[static_cast<int>(rankKeys_[r])].node).row += static_cast<int>(r);
    }
    return true;
  }

  // Whether x is a whole number of days within an integer's range (not
  // NaN, not infinite): a round trip through an integer, cheaper than a
  // rounding. Far larger than any date, the bound keeps the trip defined.
  static bool Whole(double x) {
    return std::fabs(x) < 0x1p52 && x == static_cast<double>(static_cast<std::int64_t>(x));
  }

  // Over the successors SeparatePairs listed (in order_): settling moves
  // rows only from a row up, so the list stays that of the successors not
  // placed that have a row. The rows made room in below q's that still
  // hold no group, from and to (from > to: none).
  std::pair<int, int> SettleSuccessors(int q, int a) {
    const auto succs = graph_.Succs(q);
    // The largest row of those (-1 without any), and the first one in q's row.
    int c = -1, inRow = -1;
    for (int i : order_) {
      const TNode& s = N(succs[i].node);
      c = std::max(c, s.row);
      if (inRow == -1 && s.row == a) inRow = succs[i].node;
    }
    // Overlapping q, it moves down with every other one (a successor linked
    // twice, twice).
    if (inRow != -1 && Overlap(inRow, q)) {
      c = -1;
      for (int i : order_) c = std::max(c, ++N(succs[i].node).row);
    }
    // The rows made room in (emptyFrom to emptyTo) hold no placed task, so
    // a successor there overlaps none without a look, until a shift from a
    // row before them (rare: successors rank into distinct rows) moves tasks
    // into them.
    int emptyFrom = 1, emptyTo = 0;
    if (c > a) {
      placed_.ShiftFrom(a + 1, c - a, N(q).group);
      emptyFrom = a + 1, emptyTo = c;
    }
    for (int i : order_) {
      const int v = succs[i].node;
      const TNode& s = N(v);
      if ((s.row >= emptyFrom && s.row <= emptyTo) || !OverlapsPlacedInRow(v, s.row, q)) continue;
      // Every other task from this row down moves one row down.
      const int row = s.row;
      placed_.ShiftFrom(row, 1, N(q).group);
      if (row < emptyFrom) emptyFrom = 1, emptyTo = 0;
      for (int o : inHand_)
        if (o != v && !N(o).placed && N(o).row >= row) ++N(o).row;
      MoveWaitingFrom(row);
    }
    return {emptyFrom, emptyTo};
  }

  const TDCGraph& graph_;
  std::vector<TNode> nodes_;
  std::vector<TLinkEndCounts> linkEnds_;  // by task
  // The sets' entries, about one per task and link, are let go together at
  // the end of the run.
  std::pmr::monotonic_buffer_resource memory_;
  TPlacedRows placed_{&memory_};
  std::pmr::set<std::pair<int, int>> waiting_{&memory_};  // (row, node) of nodes not placed, with a row
  struct TCompetitor {  // a successor in SeparatePairs
    bool notFS, early;
    TDateTime start;
    double cost;
    int link;
    int node;
  };
  std::vector<TCompetitor> competitors_;        // SeparatePairs' buffer
  std::vector<std::uint64_t> rankKeys_;         // RankByPackedKeys' keys, then links by rank
  std::vector<int> inHand_;                     // the successors being handled
  std::vector<int> order_;                      // successor links by row, when queueing
  std::vector<std::uint64_t> rowKeys_;          // StableSortByRowDown's keys
  std::vector<int> unsorted_;                   // and its copy of the list
  std::unique_ptr<int[]> queue_;                // PlaceFrom's successors to handle
  size_t queued_ = 0;                           // and how many it holds
  size_t placedCount_ = 0;                      // nodes placed
};

// The event numbering of one layout run, over the graph's nodes; the
// numbers go back into the tasks at the end.
class TEventNumberer {
 public:
  explicit TEventNumberer(const TDCGraph& graph) : graph_(graph) {
    nodes_.reserve(static_cast<size_t>(graph_.Size()));  // each written whole by Take
    // A task is on the stack at most once: room for all up front spares the
    // copies of a stack grown step by step down a deep walk (pages are
    // touched only as deep as the walk goes).
    stack_.reserve(static_cast<size_t>(graph_.Size()));
    // Rows and link-end counts come from the tasks (or the table that
    // keeps them): a row the user dragged a task to may have replaced the
    // one placement gave. Where they lie is asked once; kept in the table,
    // they are read in place.
    if (graph_.HasChartFields())
      Take([&](int v) -> const TDCChartFields& { return graph_.Fields(v); });
    else
      Take([&](int v) { return DCChartFieldsOf(*graph_.Task(v)); });
  }

  void Run() {
    const int n = graph_.Size();
    for (int v = 0; v < n; ++v)
      if (graph_.Preds(v).Count() == 0 && N(v).startNo == -1) NumberTask(v);
    // Members of link cycles are left; they take numbers after the rest, in
    // task order, in the pass that writes the numbers out: a number once
    // given never changes (every step sets only numbers still missing), so
    // the tasks before v, all numbered, are final.
    auto put = [&](int v, auto& startNo, auto& endNo, auto& startShared, auto& endShared) {
      if (N(v).startNo == -1 || N(v).endNo == -1) NumberTask(v);
      const TNode& x = N(v);
      startNo = x.startNo;
      endNo = x.endNo;
      startShared = x.startShared;
      endShared = x.endShared;
    };
    if (graph_.HasChartFields()) {
      for (int v = 0; v < n; ++v) {
        TDCChartFields& f = graph_.Fields(v);
        put(v, f.StartEventNo, f.EndEventNo, f.StartEventShared, f.EndEventShared);
      }
      return;
    }
    for (int v = 0; v < n; ++v) {
      Obj* t = graph_.Task(v);
      put(v, t->StartEventNo, t->EndEventNo, t->StartEventShared, t->EndEventShared);
    }
  }

 private:
  using Edge = TDCGraph::Edge;
  // Each node from the task's chart fields and record.
  template <class FieldsAt>
  void Take(FieldsAt fieldsAt) {
    // Counted once: for all the compiler knows, a node written could be the table's.
    const int n = graph_.Size();
    for (int v = 0; v < n; ++v) {
      const TDCChartFields& f = fieldsAt(v);
      const TDCTaskRecord& r = graph_.Record(v);
      TNode& x = nodes_.emplace_back();
      x.row = f.Row;
      x.marks = static_cast<std::uint8_t>(
          (f.StartLinkEnds > 1 ? kManyStarts : 0) | (f.StartLinkEnds == 1 ? kOneStart : 0) |
          (f.EndLinkEnds > 1 ? kManyEnds : 0) | (f.FSSuccessorCount == 1 ? kOneFS : 0) |
          (r.CostDays <= 0 ? kZero : 0));
      x.start = r.FFStartDate;
      x.end = r.FFEndDate;
    }
  }
  // How many of a task's first predecessors the scans of steps 1 and 2 may
  // pass over: a number once given stays, so a predecessor that needed no
  // call never needs one later, and a fan-in of k is scanned in O(k), not
  // once per task that meets it. By task in one array, made at the first
  // wide fan-in: a lookup by hash cost more than the scans it spared.
  struct TPredCursor {
    std::int32_t meets = 0;  // step 1: not FS or SS, or its start numbered
    std::int32_t ends = 0;   // step 2: its start numbered
  };
  // Half a cache line a node, never across two: the nodes of a chain or of
  // a hub's spokes are read one after another, far apart. The link-end
  // counts are only ever asked whether they are one, or more than one, and
  // only those answers are kept, in one byte with the milestone mark.
  enum TMark : std::uint8_t { kManyStarts = 1, kOneStart = 2, kManyEnds = 4, kOneFS = 8, kZero = 16 };
  struct alignas(32) TNode {
    std::int32_t startNo = -1, endNo = -1;
    std::int32_t row = 0;
    std::uint8_t marks = 0;  // TMark
    bool startShared = false, endShared = false;
    bool active = false;  // on the stack
    TDateTime start = 0, end = 0;  // FFStartDate, FFEndDate
    bool Is(TMark m) const { return (marks & m) != 0; }
  };
  static_assert(sizeof(TNode) == 32);
  // One pending NumberTask: the step it is in and its loop positions.
  // Step 0's pass over the predecessors also notes what numbering the start
  // asks of them (rows and dates do not change while numbering), so the
  // start needs no scan of its own.
  struct Frame {
    int t;
    int step = 0;
    int i = 0;
    int j = 0;
    int other = -1;
    int meeting = -1;  // the last predecessor that meets t
    int firstFS = -1;  // the first finish-to-start predecessor
    int rowFS = -1;    // the last finish-to-start one in t's row
    int endFS = -1;    // step 2: the first finish-to-start successor
  };

  TNode& N(int v) { return nodes_[static_cast<size_t>(v)]; }
  int NewNumber() { return counter_++; }
  // A neighbour's number to share; one still being numbered (in a cycle of
  // links) takes a new number first, so the event keeps an owner that draws it.
  int Share(std::int32_t& owned) {
    if (owned == -1) owned = NewNumber();
    return owned;
  }
  bool Done(int v) { return N(v).startNo != -1 && N(v).endNo != -1; }

  bool Meets(int t, int o, TDateTime tDate, TDateTime oDate) {
    return N(o).row == N(t).row && std::llabs(DayDiff(tDate, oDate)) <= 1;
  }
  int MeetingPredecessor(int t) {
    const auto preds = graph_.Preds(t);
    for (int i = preds.Count() - 1; i >= 0; --i)
      if (const int p = preds[i].node; Meets(t, p, N(t).start, N(p).end)) return p;
    return -1;
  }
  int MeetingSuccessor(int t) {
    const auto succs = graph_.Succs(t);
    for (int i = succs.Count() - 1; i >= 0; --i)
      if (const int s = succs[i].node; Meets(t, s, N(s).start, N(t).end)) return s;
    return -1;
  }

  // From f's notes of the predecessors: the last one that meets t shares
  // its end; else, unless several links start at t, the last
  // finish-to-start one in t's row does, or the first finish-to-start one.
  void NumberStart(const Frame& f) {
    TNode& t = N(f.t);
    if (graph_.Preds(f.t).Count() == 0) {
      t.startNo = NewNumber();
      if (t.Is(kZero)) t.endNo = t.startNo;
      return;
    }
    if (const int p = f.meeting; p != -1) {
      t.startNo = Share(N(p).endNo);
      t.startShared = true;
      return;
    }
    if (t.Is(kManyStarts)) {
      t.startNo = NewNumber();
      return;
    }
    const int found = f.rowFS != -1 ? f.rowFS : f.firstFS;
    if (found == -1) {
      t.startNo = NewNumber();
      return;
    }
    t.startNo = Share(N(found).endNo);
    t.startShared = true;
  }

  // rv: v's first finish-to-start successor, which step 2's pass over the
  // successors noted.
  void NumberEnd(int v, int rv) {
    TNode& t = N(v);
    if (graph_.Succs(v).Count() == 0) {
      t.endNo = t.Is(kZero) ? t.startNo : NewNumber();
      return;
    }
    if (!t.Is(kOneFS)) {
      t.endNo = NewNumber();
      return;
    }
    if (rv == -1) {  // the finish-to-start successor counted is not in the task order
      t.endNo = NewNumber();
      return;
    }
    TNode& r = N(rv);
    if (r.Is(kOneStart)) {
      if (r.startNo == -1) {
        t.endNo = r.startNo = NewNumber();
        r.startShared = true;
      } else {
        t.endNo = r.startNo;
        t.endShared = true;
      }
      return;
    }
    const int e = MeetingPredecessor(rv);
    const auto rPreds = graph_.Preds(rv);
    for (int i = rPreds.Count() - 1; i >= 0; --i) {
      const int pv = rPreds[i].node;
      if (pv == e) continue;
      TNode& p = N(pv);
      switch (rPreds[i].type) {
        case ftFinishStart:
          if (p.endNo == -1 && (p.startShared || p.Is(kManyEnds))) p.endNo = NewNumber();
          break;
        case ftStartStart:
        case ftStartFinish:
          if (p.startNo == -1) p.startNo = NewNumber();
          break;
        case ftFinishFinish:
          if (p.endNo == -1) p.endNo = NewNumber();
          break;
      }
    }
    if (r.startNo == -1) r.startNo = NewNumber();
    if (e != -1 && N(e).endNo == -1) {
      N(e).endNo = r.startNo;
      N(e).endShared = true;
    }
    for (const Edge& pe : rPreds) {
      TNode& p = N(pe.node);
      if (pe.type == ftFinishStart && p.endNo == -1) {
        p.endNo = r.startNo;
        p.endShared = true;
      }
    }
    if (t.endNo == -1) t.endNo = NewNumber();
  }

  // Narrower fan-ins are scanned whole: a cursor would cost more than it saves.
  static constexpr int kWideFanIn = 16;
  TPredCursor& Cursor(int v) {
    if (cursors_.empty()) cursors_.resize(nodes_.size());
    return cursors_[static_cast<size_t>(v)];
  }

  // Pushes a NumberTask of v unless it is numbered or already on the stack.
  bool Call(int v) {
    if (Done(v) || N(v).active) return false;
    Push(v);
    return true;
  }
  void Push(int v) {
    N(v).active = true;
    stack_.push_back({v});
  }

  void NumberTask(int root) {
    Call(root);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const int v = f.t;
      TNode& t = N(v);
      bool pushed = false;
      switch (f.step) {
        case 0: {  // numbers on which t's depend
          const auto preds = graph_.Preds(v);
          while (!pushed && f.i < preds.Count()) {
            const Edge& l = preds[f.i++];
            const TNode& p = N(l.node);
            if (l.type == ftFinishStart && f.firstFS == -1) f.firstFS = l.node;
            if (p.row == t.row) {
              if (std::llabs(DayDiff(t.start, p.end)) <= 1) f.meeting = l.node;
              if (l.type == ftFinishStart) f.rowFS = l.node;
            }
            const bool endSide = l.type == ftFinishStart || l.type == ftFinishFinish;
            if ((endSide ? p.endNo : p.startNo) == -1) pushed = Call(l.node);
          }
          if (pushed) break;
          if (t.startNo == -1) NumberStart(f);
          f.step = 1;
          f.i = 0;
          f.other = t.endNo == -1 ? MeetingSuccessor(v) : -1;
          if (f.other != -1 && N(f.other).startNo != -1) f.other = -1;
          [[fallthrough]];
        }
        case 1: {  // the predecessors of the successor t meets
          const auto otherPreds = f.other != -1 ? graph_.Preds(f.other) : TDCGraph::Edges{nullptr, nullptr};
          if (f.i < otherPreds.Count()) {
            int unkept = 0;
            int& settled = otherPreds.Count() >= kWideFanIn ? Cursor(f.other).meets : unkept;
            for (f.i = std::max(f.i, settled); !pushed && f.i < otherPreds.Count();) {
              const Edge& l = otherPreds[f.i++];
              if ((l.type == ftFinishStart || l.type == ftStartStart) && N(l.node).startNo == -1)
                pushed = Call(l.node);
              else if (settled == f.i - 1)
                settled = f.i;
            }
          }
          if (pushed) break;
          if (t.endNo == -1 && t.Is(kManyEnds)) {
            if (t.Is(kZero)) {
              t.endNo = t.startNo;
              t.endShared = true;
            } else {
              t.endNo = NewNumber();
            }
          }
          f.step = 2;
          f.i = 0;
          f.j = 0;
          f.other = -1;
          [[fallthrough]];
        }
        case 2: {  // the other predecessors of successors that several tasks end in
          const auto succs = graph_.Succs(v);
          while (!pushed && t.endNo == -1 && f.i < succs.Count()) {
            if (f.other == -1) {
              const Edge& l = succs[f.i];
              if (l.type == ftFinishStart && f.endFS == -1) f.endFS = l.node;
              if ((l.type == ftFinishStart || l.type == ftFinishFinish) && N(l.node).startNo == -1 &&
                  graph_.Preds(l.node).Count() >= 2) {
                f.other = l.node;
                f.j = 0;
              } else {
                ++f.i;
                continue;
              }
            }
            const auto otherPreds = graph_.Preds(f.other);
            if (f.j < otherPreds.Count()) {
              int unkept = 0;
              int& settled = otherPreds.Count() >= kWideFanIn ? Cursor(f.other).ends : unkept;
              for (f.j = std::max(f.j, settled); !pushed && f.j < otherPreds.Count();) {
                const int p = otherPreds[f.j++].node;
                if (N(p).startNo == -1)
                  pushed = Call(p);
                else if (settled == f.j - 1)
                  settled = f.j;
              }
            }
            if (!pushed) {
              f.other = -1;
              ++f.i;
            }
          }
          if (pushed) break;
          // With the end still missing, the pass above went over every successor.
          if (t.endNo == -1) NumberEnd(v, f.endFS);
          f.step = 3;
          f.i = 0;
          [[fallthrough]];
        }
        case 3: {  // then the successors
          const auto succs = graph_.Succs(v);
          while (!pushed && f.i < succs.Count()) {
            const int s = succs[f.i++].node;
            if (Done(s) || N(s).active) continue;
            pushed = true;
            if (f.i < succs.Count()) {
              Push(s);
              continue;
            }
            // The last successor takes this frame's place, as nothing is left
            // to do here: t is numbered, so no Call looks at its mark again,
            // and a chain keeps the stack one frame deep.
            t.active = false;
            N(s).active = true;
            f = Frame{s};
          }
          if (pushed) break;
          t.active = false;
          stack_.pop_back();
          break;
        }
      }
    }
  }

  const TDCGraph& graph_;
  std::vector<TNode> nodes_;
  std::vector<Frame> stack_;
  std::vector<TPredCursor> cursors_;  // by task, once a fan-in is wide
  int counter_ = 1;
};

}  // namespace

int TDCGeometry::RowAt(int y) const {
  const int d = y - CalendarHeight;
  if (d <= RowHeight) return 0;
  int row = d / RowHeight;
  if ((d % RowHeight) * 2 < RowHeight) --row;
  return row;
}

void DCAssignRows(TVXProject& project, const TCalendarDraw& calendar) {
  DCAssignRows(calendar, TDCGraph(project));
}

void DCAssignRows(const TCalendarDraw& calendar, const TDCGraph& graph) { TRowAssigner(graph, calendar).Run(); }

void DCNumberEvents(TVXProject& project) { DCNumberEvents(TDCGraph(project)); }

void DCNumberEvents(const TDCGraph& graph) { TEventNumberer(graph).Run(); }

namespace {

// Events and arrows of n tasks: rows and event numbers from fieldsAt(v),
// free-float windows, durations and plan types from recordAt(v), plan dates
// from planDatesAt(v) and, for a milestone's arrow, whether it has
// predecessor and successor links from linksAt(v), each read in one pass.
template <class FieldsAt, class RecordAt, class PlanDatesAt, class LinksAt>
TDCLayout BuildLayout(int n, FieldsAt fieldsAt, RecordAt recordAt, PlanDatesAt planDatesAt, LinksAt linksAt,
                      const TCalendarDraw& calendar, const TDCGeometry& g) {
  TDCLayout layout;
  TDCDayX dayX(calendar);
  const size_t count = static_cast<size_t>(n);
  // Each task's row line, and each event's: events and arrows are ordered
  // line by line, and an arrow's end event is looked for on its own line.
  std::vector<int> lines, eventLines;
  // The tasks whose arrows have a duration and end off their own end
  // events, and so look for an event at their ends once every event is known.
  std::vector<int> searched;
  searched.reserve(count);  // the room never reached is never touched
  layout.Events.reserve(2 * count);
  layout.Arrows.reserve(count);
  lines.reserve(count);
  eventLines.reserve(2 * count);
  const int es = g.EventRadius;
  int lo = INT_MAX, hi = INT_MIN;
  // Events and arrows in one pass over the tasks, each record read once;
  // only the end-event marks of arrows off their own end event wait for every event.
  for (int v = 0; v < n; ++v) {
    const TDCChartFields& f = fieldsAt(v);
    const auto& t = recordAt(v);
    lines.push_back(f.Row);
    lo = std::min(lo, f.Row), hi = std::max(hi, f.Row);
    const int y = g.RowY(f.Row);
    const bool zero = t.CostDays <= 0;
    if (t.PlanType < 1 || t.PlanType > 8) throw sys::Exception("不支持此计划方法");
    TDCArrow& a = layout.Arrows.emplace_back();
    a.Y = y;
    const bool alap = t.PlanType == ptALAP;
    const auto& d = planDatesAt(v);
    // The x of the free-float window's start and end, where the arrow's
    // float or solid part already found them: the events lie there too.
    int windowLeftX = 0, windowRightX = 0;
    bool windowLeftKnown = false, windowRightKnown = false;
    if (!zero) {  // not a milestone's duration
      if (alap) {
        a.SolidStartX = dayX.Left(d.ALAP_StartDate);
        a.SolidEndX = dayX.Right(d.ALAP_EndDate);
        a.FloatToX = a.SolidStartX;
        a.FloatFromX = t.FFStartDate != d.ALAP_StartDate ? dayX.Left(t.FFStartDate) : a.SolidStartX;
        windowLeftX = a.FloatFromX, windowLeftKnown = true;
      } else {
        a.SolidStartX = dayX.Left(d.ASAP_StartDate);
        a.SolidEndX = dayX.Right(d.ASAP_EndDate);
        a.FloatFromX = a.SolidEndX;
        a.FloatToX = t.FFEndDate != d.ASAP_EndDate ? dayX.Right(t.FFEndDate) : a.SolidEndX;
        windowRightX = a.FloatToX, windowRightKnown = true;
        // A scheduled task's window begins with its early start.
        if (t.FFStartDate == d.ASAP_StartDate) windowLeftX = a.SolidStartX, windowLeftKnown = true;
      }
      a.LeftX = std::min(a.SolidStartX, a.FloatFromX);
      a.RightX = std::max(a.SolidEndX, a.FloatToX);
    }
    if (!f.StartEventShared || zero) {
      layout.Events.push_back({windowLeftKnown ? windowLeftX : dayX.Left(t.FFStartDate), y, f.StartEventNo});
      eventLines.push_back(f.Row);
    }
    if (!zero) {
      // An arrow mostly ends on its own end event, which settles its
      // end-event test as it is made.
      bool onOwnEnd = false;
      if (!f.EndEventShared) {
        const int ownEndX = windowRightKnown ? windowRightX : dayX.Right(t.FFEndDate);
        layout.Events.push_back({ownEndX, y, f.EndEventNo});
        eventLines.push_back(f.Row);
        onOwnEnd = es > 0 && ownEndX == a.RightX;
      }
      if (onOwnEnd)
        a.EndEvent = 1;
      else
        searched.push_back(v);
    } else {
      const int x = dayX.Left(alap ? d.ALAP_EndDate : d.ASAP_StartDate) - es;
      const auto [front, late] = linksAt(v);
      if (!front)
        a.LeftX = x - g.EventSpan();
      else if (!late)
        a.LeftX = x + g.EventSpan();
      else
        a.LeftX = x;
      a.RightX = a.LeftX + g.EventSpan();
    }
  }
  // Rows (in lines and eventLines so far) become lines. Lines are rows from the least up while rows lie close enough for a
  // table of them and row lines go down the rows; else the distinct row
  // lines in order (a task dragged far below the rest).
  size_t lineCount = 0;
  const auto y64 = [&g](std::int64_t row) { return (row + 1) * g.RowHeight + g.CalendarHeight; };
  if (n > 0 && g.RowHeight > 0 && std::int64_t{hi} - lo < 4 * std::int64_t{n} + 1024 && y64(lo) >= INT_MIN &&
      y64(hi) <= INT_MAX) {
    lineCount = static_cast<size_t>(hi - lo) + 1;
    // Placement's rows begin at 0: then they are the lines already.
    if (lo != 0) {
      for (int& line : lines) line -= lo;
      for (int& line : eventLines) line -= lo;
    }
  } else {
    std::vector<int> distinct(count);
    for (size_t v = 0; v < count; ++v) distinct[v] = layout.Arrows[v].Y;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    lineCount = distinct.size();
    auto lineOf = [&](int row) {
      return static_cast<int>(std::lower_bound(distinct.begin(), distinct.end(), g.RowY(row)) - distinct.begin());
    };
    for (int& line : lines) line = lineOf(line);
    for (int& line : eventLines) line = lineOf(line);
  }
  // Events by (y, x), for the end-event test of the arrows (and the index),
  // with where each line's events begin.
  const std::vector<TDCEvent>& events = layout.Events;
  TDCKeyBuffer keys;
  std::vector<std::uint64_t> scratch;
  std::vector<int> lineBegin;
  TDCValueBuffer xs;  // the events' x in that order
  DCOrderByLines(
      events.size(), lineCount, [&](size_t i) { return eventLines[i]; }, [&](size_t i) { return events[i].X; },
      layout.EventOrder, lineBegin, keys, scratch, &xs);
  // An event on the line less than the radius from x: the first on it right
  // of x - es, looked for among a line's few events one by one.
  auto eventAt = [&](int x, int line) {
    auto first = xs.begin() + lineBegin[static_cast<size_t>(line)];
    const auto last = xs.begin() + lineBegin[static_cast<size_t>(line) + 1];
    if (last - first > 8) first = std::upper_bound(first, last, x - es);
    for (; first != last; ++first)
      if (*first > x - es) return *first < x + es;
    return false;
  };
  for (const int v : searched) {
    TDCArrow& a = layout.Arrows[static_cast<size_t>(v)];
    a.EndEvent = eventAt(a.RightX, lines[static_cast<size_t>(v)]) ? 1 : 0;
  }
  const std::vector<TDCArrow>& arrows = layout.Arrows;
  DCOrderByLines(
      arrows.size(), lineCount, [&](size_t i) { return lines[i]; }, [&](size_t i) { return arrows[i].LeftX; },
      layout.ArrowOrder, lineBegin, keys, scratch);
  return layout;
}

}  // namespace

TDCLayout DCBuildLayout(TVXProject& project, const TCalendarDraw& calendar, const TDCGeometry& g) {
  const std::vector<Obj*> tasks = TasksOf(project);
  return BuildLayout(
      static_cast<int>(tasks.size()), [&](int v) { return DCChartFieldsOf(*tasks[static_cast<size_t>(v)]); },
      [&](int v) { return DCTaskDates(*tasks[static_cast<size_t>(v)]); },
      [&](int v) { return DCTaskPlanDates(*tasks[static_cast<size_t>(v)]); },
      [&](int v) {
        Obj* t = tasks[static_cast<size_t>(v)];
        return std::pair{t->GetFrontTaskCount() > 0, t->GetLateTaskCount() > 0};
      },
      calendar, g);
}

TDCLayout DCBuildLayout(const TDCTaskTable& table, const TCalendarDraw& calendar, const TDCGeometry& g) {
  auto recordAt = [&](int v) -> const TDCTaskRecord& { return table.Record(v); };
  auto planDatesAt = [&](int v) -> const TDCTaskPlanDates& { return table.PlanDates(v); };
  auto linksAt = [&](int v) { return std::pair{table.Record(v).HasFrontLinks, table.Record(v).HasLateLinks}; };
  // Where the chart fields lie is asked once; kept in the table, they are read in place.
  if (table.HasChartFields())
    return BuildLayout(
        table.Size(), [&](int v) -> const TDCChartFields& { return table.Fields(v); }, recordAt, planDatesAt, linksAt,
        calendar, g);
  return BuildLayout(table.Size(), [&](int v) { return table.ChartFields(v); }, recordAt, planDatesAt, linksAt, calendar,
                     g);
}

namespace {
bool Matches(TVXProject& project, const TDCLayout& layout) {
  return layout.Arrows.size() == static_cast<size_t>(project.TaskIterator.Count());
}
}  // namespace

TVXPrjObject* DCTaskAt(TVXProject& project, const TDCLayout& layout, const TDCGeometry& g, int x, int y,
                       bool lastInTaskOrder) {
  if (!Matches(project, layout)) return nullptr;
  const int row = g.RowAt(y);
  const int es = g.EventRadius;
  TVXPrjObject* found = nullptr;
  for (int i = 0; i < project.TaskIterator.Count(); ++i) {
    TVXPrjObject* t = project.TaskIterator[i];
    const TDCArrow& a = layout.Arrows[i];
    if (t->DcRow != row || std::abs(a.Y - y) >= 10 || x < a.LeftX - es || x > a.RightX + es) continue;
    found = t;
    if (!lastInTaskOrder) break;
  }
  return found;
}

std::optional<tagPOINT> DCFindTaskByName(TVXProject& project, const TDCLayout& layout,
                                         const std::string& name) {
  if (!Matches(project, layout)) return std::nullopt;
  for (int i = 0; i < project.TaskIterator.Count(); ++i) {
    TVXPrjObject* t = project.TaskIterator[i];
    if (t->Name != name) continue;
    project.SetSelected(t);
    const TDCArrow& a = layout.Arrows[i];
    return tagPOINT{(a.LeftX + a.RightX) / 2, a.Y};
  }
  return std::nullopt;
}

}  // namespace KWPrjStruct
