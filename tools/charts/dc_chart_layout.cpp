#include "tools/charts/dc_chart_layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>

#include "platform/base/exception.h"
#include "tools/charts/net_chart_flat_map.h"

namespace KWPrjStruct {
namespace {

using Obj = TVXPrjObject;

int PredCount(Obj* t) { return t->GetFrontTaskCount(); }
int SuccCount(Obj* t) { return t->GetLateTaskCount(); }
TVXTaskLink* PredLink(Obj* t, int i) { return t->GetFrontTask(i); }
TVXTaskLink* SuccLink(Obj* t, int i) { return t->GetLateTask(i); }
Obj* Pred(Obj* t, int i) { return PredLink(t, i)->FrontTask; }
Obj* Succ(Obj* t, int i) { return SuccLink(t, i)->Task; }
bool IsMilestoneDuration(const Obj* t) { return t->CostDays <= 0; }

// Whole-day date arithmetic as the chart reads it: truncated toward zero.
long long DayDiff(TDateTime a, TDateTime b) { return static_cast<long long>(static_cast<double>(a - b)); }

std::vector<Obj*> TasksOf(TVXProject& project) {
  std::vector<Obj*> tasks;
  tasks.reserve(project.TaskIterator.Count());
  for (int i = 0; i < project.TaskIterator.Count(); ++i) tasks.push_back(project.TaskIterator[i]);
  return tasks;
}

// The rows of placed tasks, grouped by row, in row order. Placement only
// ever moves placed tasks by shifting every row above a line, which keeps
// their order and never merges two rows, so a task stays in its group for
// the whole run and a shift moves groups, not tasks. Groups sit in blocks of
// about a hundred with a pending offset each, so a shift costs one partial
// block and an add per later block.
class TPlacedRows {
 public:
  struct Group;
  struct Block {
    int offset = 0;                 // added to every row of the block
    std::vector<Group*> groups;     // by row
  };
  struct Group {
    int row = 0;                    // without the block's offset
    Block* block = nullptr;
    // Spans of the non-milestone members by left x; while they do not
    // overlap one another, one neighbour answers an overlap test.
    std::multiset<std::pair<int, int>> spans;
    bool disjoint = true;
    int Row() const { return row + block->offset; }
  };

  // Puts a task's span into the group of the row, making the group.
  Group* Insert(int row, bool milestone, int left, int right) {
    Group* g = Find(row, true);
    if (!milestone) {
      auto it = g->spans.insert({left, right});
      if (it != g->spans.begin() && std::prev(it)->second > left) g->disjoint = false;
      if (auto next = std::next(it); next != g->spans.end() && next->first < right) g->disjoint = false;
    }
    return g;
  }

  // A placed span in the row that overlaps [left, right).
  bool Overlaps(int row, int left, int right) {
    Group* g = Find(row, false);
    if (!g || g->spans.empty()) return false;
    auto it = g->spans.lower_bound({right, INT_MIN});
    if (g->disjoint) return it != g->spans.begin() && std::prev(it)->second > left;
    for (auto s = g->spans.begin(); s != it; ++s)
      if (s->second > left) return true;
    return false;
  }

  // Rows from `from` up (from = a + 1 for "above a") move by d.
  void ShiftFrom(int from, int d) {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      Block& block = *blocks_[b];
      if (block.groups.empty() || block.groups.back()->Row() < from) continue;
      for (Group* g : block.groups)
        if (g->Row() >= from) g->row += d;
      for (size_t later = b + 1; later < blocks_.size(); ++later) blocks_[later]->offset += d;
      return;
    }
  }

  int MaxRow() const {
    for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b)
      if (!(*b)->groups.empty()) return (*b)->groups.back()->Row();
    return -1;
  }

 private:
  static constexpr size_t kBlock = 128;

  Group* Find(int row, bool create) {
    // The last block whose first row is at most row.
    auto bit = std::upper_bound(blocks_.begin(), blocks_.end(), row, [](int r, const std::unique_ptr<Block>& b) {
      return r < b->groups.front()->Row();
    });
    if (bit != blocks_.begin()) --bit;
    if (bit == blocks_.end()) {
      if (!create) return nullptr;
      blocks_.push_back(std::make_unique<Block>());
      bit = blocks_.end() - 1;
    }
    Block& block = **bit;
    auto git = std::lower_bound(block.groups.begin(), block.groups.end(), row,
                                [](const Group* g, int r) { return g->Row() < r; });
    if (git != block.groups.end() && (*git)->Row() == row) return *git;
    if (!create) return nullptr;
    groups_.push_back(std::make_unique<Group>());
    Group* g = groups_.back().get();
    g->row = row - block.offset;
    g->block = &block;
    block.groups.insert(git, g);
    if (block.groups.size() > 2 * kBlock) Split(bit);
    return g;
  }

  void Split(std::vector<std::unique_ptr<Block>>::iterator bit) {
    Block& full = **bit;
    auto half = std::make_unique<Block>();
    half->offset = full.offset;
    half->groups.assign(full.groups.begin() + kBlock, full.groups.end());
    full.groups.resize(kBlock);
    for (Group* g : half->groups) g->block = half.get();
    blocks_.insert(bit + 1, std::move(half));
  }

  std::vector<std::unique_ptr<Block>> blocks_;  // by row; none empty once made
  std::vector<std::unique_ptr<Group>> groups_;
};

// The row placement of one layout run. Tasks not yet placed keep their row
// in DcRow (and, while they have one, in an ordered set); placed tasks keep
// it in their row group, written back at the end.
class TRowAssigner {
 public:
  TRowAssigner(TVXProject& project, const TCalendarDraw& calendar) : tasks_(TasksOf(project)) {
    const size_t n = tasks_.size();
    left_.resize(n);
    right_.resize(n);
    group_.assign(n, nullptr);
    inHandMark_.assign(n, false);
    index_.Reserve(n);
    for (size_t i = 0; i < n; ++i) {
      Obj* t = tasks_[i];
      t->StartLinkEnds = t->EndLinkEnds = t->FSSuccessorCount = 0;
      t->DcRow = -1;
      t->DcPlaced = false;
      index_.Emplace(t, static_cast<int>(i));
      left_[i] = calendar.GetDayLeft(t->FFStartDate);
      right_[i] = calendar.GetDayRight(t->FFEndDate);
    }
    for (int i = 0; i < project.TaskLinkIterator.Count(); ++i) {
      TVXTaskLink* l = project.TaskLinkIterator[i];
      Obj* p = l->FrontTask;
      Obj* s = l->Task;
      switch (l->Type) {
        case ftFinishStart:
          ++p->EndLinkEnds;
          ++p->FSSuccessorCount;
          ++s->StartLinkEnds;
          break;
        case ftStartStart:
          ++p->StartLinkEnds;
          ++s->StartLinkEnds;
          break;
        case ftFinishFinish:
          ++p->EndLinkEnds;
          ++s->EndLinkEnds;
          break;
        case ftStartFinish:
          ++p->StartLinkEnds;
          ++s->EndLinkEnds;
          break;
      }
    }
  }

  void Run() {
    for (Obj* t : tasks_)
      if (t->DcRow == -1 && !t->DcPlaced && PredCount(t) == 0) PlaceFrom(t);
    // Only tasks inside a cycle of links are left: each starts a tree of its own.
    for (Obj* t : tasks_)
      if (RowOf(t) == -1) PlaceFrom(t);
    for (size_t i = 0; i < tasks_.size(); ++i)
      if (group_[i]) tasks_[i]->DcRow = group_[i]->Row();
  }

 private:
  int Index(const Obj* t) const { return *index_.Find(t); }
  int RowOf(const Obj* t) const {
    const TPlacedRows::Group* g = group_[static_cast<size_t>(Index(t))];
    return g ? g->Row() : t->DcRow;
  }
  bool Overlap(const Obj* a, const Obj* b) const {
    if (a->MileStone || b->MileStone) return false;
    const size_t i = static_cast<size_t>(Index(a)), j = static_cast<size_t>(Index(b));
    return left_[i] < right_[j] && left_[j] < right_[i];
  }
  bool OverlapsPlacedInRow(const Obj* t, int row) {
    if (t->MileStone || row < 0) return false;
    const size_t i = static_cast<size_t>(Index(t));
    return placed_.Overlaps(row, left_[i], right_[i]);
  }
  // Placed tasks move with their row group from now on.
  void Place(Obj* t) {
    const size_t i = static_cast<size_t>(Index(t));
    t->DcPlaced = true;
    group_[i] = placed_.Insert(t->DcRow, t->MileStone, left_[i], right_[i]);
  }
  int MaxRow() const {
    int top = placed_.MaxRow();
    if (!waiting_.empty()) top = std::max(top, waiting_.rbegin()->first);
    return top;
  }
  static bool Deferred(Obj* q, TVXTaskLink* qLink, Obj* s) {
    bool qIsFS = qLink->Type == ftFinishStart;
    for (int i = PredCount(s) - 1; i >= 0; --i) {
      TVXTaskLink* l = PredLink(s, i);
      if (l->FrontTask == q || l->Type != ftFinishStart) continue;
      if (l->FrontTask->FSSuccessorCount == 1 || !qIsFS) return true;
    }
    return false;
  }

  // q's successors not yet placed leave the ordered set while q handles them:
  // their rows change often then, and directly in DcRow.
  void TakeInHand(Obj* q) {
    for (int i = 0; i < SuccCount(q); ++i) {
      Obj* s = Succ(q, i);
      if (s->DcPlaced) continue;
      const int id = Index(s);
      if (inHandMark_[static_cast<size_t>(id)]) continue;
      inHandMark_[static_cast<size_t>(id)] = true;
      inHand_.push_back(s);
      if (s->DcRow >= 0) waiting_.erase({s->DcRow, id});
    }
  }
  void GiveBack() {
    for (Obj* s : inHand_) {
      const int id = Index(s);
      inHandMark_[static_cast<size_t>(id)] = false;
      if (!s->DcPlaced && s->DcRow >= 0) waiting_.insert({s->DcRow, id});
    }
    inHand_.clear();
  }

  void PlaceFrom(Obj* root) {
    // A root has no row yet: no task has it as a successor.
    const int top = MaxRow();
    root->DcRow = top;
    if (SuccCount(root) > 0 || OverlapsPlacedInRow(root, top)) ++root->DcRow;
    if (root->DcRow < 0) root->DcRow = 0;
    Place(root);
    std::deque<Obj*> queue;
    Obj* q = root;
    for (;;) {
      const int a = RowOf(q);
      const int n = SuccCount(q);
      int m = 0;
      TakeInHand(q);
      if (n == 1) {
        Obj* s = Succ(q, 0);
        if (!s->DcPlaced) {
          s->DcRow = a;
          m = 1;
        }
      } else {
        for (int i = 0; i < n; ++i) {
          Obj* s = Succ(q, i);
          if (s->DcPlaced || Deferred(q, SuccLink(q, i), s)) continue;
          s->DcRow = q->FSSuccessorCount > 0 ? a : a + 1;
          ++m;
        }
        if (m == 0 && !queue.empty()) {
          GiveBack();
          q = queue.front();
          queue.pop_front();
          continue;
        }
        SeparatePairs(q);
      }
      SettleSuccessors(q, a);
      // Up to m successors, the largest row first, each in a row smaller than
      // the last one taken (the first in link order among equals).
      order_.clear();
      for (int i = 0; i < n; ++i)
        if (Obj* s = Succ(q, i); !s->DcPlaced && s->DcRow > -1) order_.push_back(i);
      std::stable_sort(order_.begin(), order_.end(),
                       [&](int x, int y) { return Succ(q, x)->DcRow > Succ(q, y)->DcRow; });
      int limit = INT_MAX, taken = 0;
      for (int i : order_) {
        if (taken == m) break;
        Obj* s = Succ(q, i);
        if (s->DcPlaced || s->DcRow >= limit) continue;
        limit = s->DcRow;
        Place(s);
        queue.push_back(s);
        ++taken;
      }
      GiveBack();
      if (queue.empty()) return;
      q = queue.front();
      queue.pop_front();
    }
  }

  // Of two successors competing for a row, the one that fits it worse moves
  // down: scores of 1000 (not finish-to-start), 100 (starts before q ends,
  // when the starts differ), 10 (the later start) and 1 (the longer, or the
  // later in link order on equal durations) rank every pair the way a
  // lexicographic order does, the later in link order losing a full tie. So
  // each successor moves down once per competitor ranked before it: its rank.
  void SeparatePairs(Obj* q) {
    const int n = SuccCount(q);
    std::vector<TCompetitor>& entries = competitors_;
    entries.clear();
    for (int i = 0; i < n; ++i) {
      Obj* s = Succ(q, i);
      if (s->DcPlaced || s->DcRow < 0) continue;
      entries.push_back({SuccLink(q, i)->Type != ftFinishStart, s->FFStartDate < q->FFEndDate, s->FFStartDate,
                         s->CostDays, i, s});
    }
    std::sort(entries.begin(), entries.end(), [](const TCompetitor& a, const TCompetitor& b) {
      if (a.notFS != b.notFS) return b.notFS;
      if (a.start != b.start) {
        if (a.early != b.early) return b.early;
        return a.start < b.start;
      }
      if (a.cost != b.cost) return a.cost < b.cost;
      return a.link < b.link;
    });
    for (size_t r = 0; r < entries.size(); ++r) entries[r].task->DcRow += static_cast<int>(r);
  }

  void SettleSuccessors(Obj* q, int a) {
    const int n = SuccCount(q);
    for (int i = 0; i < n; ++i) {
      Obj* s = Succ(q, i);
      if (s->DcPlaced || s->DcRow != a) continue;
      if (Overlap(s, q))
        for (int k = 0; k < n; ++k)
          if (Obj* o = Succ(q, k); !o->DcPlaced && o->DcRow >= 0) ++o->DcRow;
      break;
    }
    int c = -1;
    for (int i = 0; i < n; ++i)
      if (Obj* s = Succ(q, i); !s->DcPlaced) c = std::max(c, s->DcRow);
    if (c > a) placed_.ShiftFrom(a + 1, c - a);
    for (int i = 0; i < n; ++i) {
      Obj* s = Succ(q, i);
      if (s->DcPlaced || s->DcRow < 0 || !OverlapsPlacedInRow(s, s->DcRow)) continue;
      // Every other task from this row down moves one row down.
      const int row = s->DcRow;
      placed_.ShiftFrom(row, 1);
      for (Obj* o : inHand_)
        if (o != s && !o->DcPlaced && o->DcRow >= row) ++o->DcRow;
      std::vector<std::pair<int, int>> moved(waiting_.lower_bound({row, INT_MIN}), waiting_.end());
      waiting_.erase(waiting_.lower_bound({row, INT_MIN}), waiting_.end());
      for (auto [r, id] : moved) {
        waiting_.insert({r + 1, id});
        ++tasks_[static_cast<size_t>(id)]->DcRow;
      }
    }
  }

  std::vector<Obj*> tasks_;
  TNCFlatMap<const Obj*, int, TNCPointerHash> index_;
  std::vector<int> left_, right_;               // spans
  std::vector<TPlacedRows::Group*> group_;      // of placed tasks
  TPlacedRows placed_;
  std::set<std::pair<int, int>> waiting_;       // (row, task) of tasks not placed, with a row
  struct TCompetitor {  // a successor in SeparatePairs
    bool notFS, early;
    TDateTime start;
    double cost;
    int link;
    Obj* task;
  };
  std::vector<TCompetitor> competitors_;        // SeparatePairs' buffer
  std::vector<Obj*> inHand_;                    // the successors being handled
  std::vector<bool> inHandMark_;                // by task index: in inHand_
  std::vector<int> order_;                      // successor links by row, when queueing
};

// The event numbering of one layout run.
class TEventNumberer {
 public:
  explicit TEventNumberer(TVXProject& project) : tasks_(TasksOf(project)) {
    active_.Reserve(tasks_.size());
    for (Obj* t : tasks_) {
      t->StartEventNo = t->EndEventNo = -1;
      t->StartEventShared = t->EndEventShared = false;
    }
  }

  void Run() {
    for (Obj* t : tasks_)
      if (PredCount(t) == 0 && t->StartEventNo == -1) NumberTask(t);
    // Members of link cycles are left; they take numbers after the rest, in task order.
    for (Obj* t : tasks_)
      if (t->StartEventNo == -1 || t->EndEventNo == -1) NumberTask(t);
  }

 private:
  // One pending NumberTask: the step it is in and its loop positions.
  struct Frame {
    Obj* t;
    int step = 0;
    int i = 0;
    int j = 0;
    Obj* other = nullptr;
  };

  int NewNumber() { return counter_++; }
  // A neighbour's number to share; one still being numbered (in a cycle of
  // links) takes a new number first, so the event keeps an owner that draws it.
  int Share(std::int32_t& owned) {
    if (owned == -1) owned = NewNumber();
    return owned;
  }
  static bool Done(const Obj* t) { return t->StartEventNo != -1 && t->EndEventNo != -1; }

  static bool Meets(const Obj* t, const Obj* o, TDateTime tDate, TDateTime oDate) {
    return o->DcRow == t->DcRow && std::llabs(DayDiff(tDate, oDate)) <= 1;
  }
  static Obj* MeetingPredecessor(Obj* t) {
    for (int i = PredCount(t) - 1; i >= 0; --i)
      if (Obj* p = Pred(t, i); Meets(t, p, t->FFStartDate, p->FFEndDate)) return p;
    return nullptr;
  }
  static Obj* MeetingSuccessor(Obj* t) {
    for (int i = SuccCount(t) - 1; i >= 0; --i)
      if (Obj* s = Succ(t, i); Meets(t, s, s->FFStartDate, t->FFEndDate)) return s;
    return nullptr;
  }

  void NumberStart(Obj* t) {
    if (PredCount(t) == 0) {
      t->StartEventNo = NewNumber();
      if (IsMilestoneDuration(t)) t->EndEventNo = t->StartEventNo;
      return;
    }
    if (Obj* p = MeetingPredecessor(t)) {
      t->StartEventNo = Share(p->EndEventNo);
      t->StartEventShared = true;
      return;
    }
    if (t->StartLinkEnds > 1) {
      t->StartEventNo = NewNumber();
      return;
    }
    Obj* found = nullptr;
    for (int i = PredCount(t) - 1; i >= 0; --i) {
      if (PredLink(t, i)->Type != ftFinishStart) continue;
      found = Pred(t, i);
      if (found->DcRow == t->DcRow) break;
    }
    if (!found) {
      t->StartEventNo = NewNumber();
      return;
    }
    t->StartEventNo = Share(found->EndEventNo);
    t->StartEventShared = true;
  }

  void NumberEnd(Obj* t) {
    if (SuccCount(t) == 0) {
      t->EndEventNo = IsMilestoneDuration(t) ? t->StartEventNo : NewNumber();
      return;
    }
    if (t->FSSuccessorCount != 1) {
      t->EndEventNo = NewNumber();
      return;
    }
    Obj* r = nullptr;
    for (int i = 0; i < SuccCount(t) && !r; ++i)
      if (SuccLink(t, i)->Type == ftFinishStart) r = Succ(t, i);
    if (r->StartLinkEnds == 1) {
      if (r->StartEventNo == -1) {
        t->EndEventNo = r->StartEventNo = NewNumber();
        r->StartEventShared = true;
      } else {
        t->EndEventNo = r->StartEventNo;
        t->EndEventShared = true;
      }
      return;
    }
    Obj* e = MeetingPredecessor(r);
    for (int i = PredCount(r) - 1; i >= 0; --i) {
      TVXTaskLink* l = PredLink(r, i);
      Obj* p = l->FrontTask;
      if (p == e) continue;
      switch (l->Type) {
        case ftFinishStart:
          if (p->EndEventNo == -1 && (p->StartEventShared || p->EndLinkEnds > 1)) p->EndEventNo = NewNumber();
          break;
        case ftStartStart:
        case ftStartFinish:
          if (p->StartEventNo == -1) p->StartEventNo = NewNumber();
          break;
        case ftFinishFinish:
          if (p->EndEventNo == -1) p->EndEventNo = NewNumber();
          break;
      }
    }
    if (r->StartEventNo == -1) r->StartEventNo = NewNumber();
    if (e && e->EndEventNo == -1) {
      e->EndEventNo = r->StartEventNo;
      e->EndEventShared = true;
    }
    for (int i = 0; i < PredCount(r); ++i) {
      Obj* p = Pred(r, i);
      if (PredLink(r, i)->Type == ftFinishStart && p->EndEventNo == -1) {
        p->EndEventNo = r->StartEventNo;
        p->EndEventShared = true;
      }
    }
    if (t->EndEventNo == -1) t->EndEventNo = NewNumber();
  }

  // How many of a task's first predecessors the scans of steps 1 and 2 may
  // pass over: a number once given stays, so a predecessor that needed no
  // call never needs one later, and a fan-in of k is scanned in O(k), not
  // once per task that meets it.
  struct TPredCursor {
    int meets = 0;  // step 1: not FS or SS, or its start numbered
    int ends = 0;   // step 2: its start numbered
  };
  // Narrower fan-ins are scanned whole: a cursor would cost more than it saves.
  static constexpr int kWideFanIn = 16;
  // Valid until the next Cursor: a scan holds one while it pushes nothing.
  TPredCursor& Cursor(const Obj* t) { return cursors_.Emplace(t); }

  // Pushes a NumberTask of t unless it is numbered or already on the stack.
  bool Call(Obj* t) {
    if (Done(t)) return false;
    bool& active = active_.Emplace(t, false);
    if (active) return false;
    active = true;
    stack_.push_back({t});
    return true;
  }

  void NumberTask(Obj* root) {
    Call(root);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      Obj* t = f.t;
      bool pushed = false;
      switch (f.step) {
        case 0:  // numbers on which t's depend
          while (!pushed && f.i < PredCount(t)) {
            TVXTaskLink* l = PredLink(t, f.i++);
            Obj* p = l->FrontTask;
            bool endSide = l->Type == ftFinishStart || l->Type == ftFinishFinish;
            if ((endSide ? p->EndEventNo : p->StartEventNo) == -1) pushed = Call(p);
          }
          if (pushed) break;
          if (t->StartEventNo == -1) NumberStart(t);
          f.step = 1;
          f.i = 0;
          f.other = t->EndEventNo == -1 ? MeetingSuccessor(t) : nullptr;
          if (f.other && f.other->StartEventNo != -1) f.other = nullptr;
          [[fallthrough]];
        case 1:  // the predecessors of the successor t meets
          if (f.other && f.i < PredCount(f.other)) {
            int unkept = 0;
            int& settled = PredCount(f.other) >= kWideFanIn ? Cursor(f.other).meets : unkept;
            for (f.i = std::max(f.i, settled); !pushed && f.i < PredCount(f.other);) {
              TVXTaskLink* l = PredLink(f.other, f.i++);
              if ((l->Type == ftFinishStart || l->Type == ftStartStart) && l->FrontTask->StartEventNo == -1)
                pushed = Call(l->FrontTask);
              else if (settled == f.i - 1)
                settled = f.i;
            }
          }
          if (pushed) break;
          if (t->EndEventNo == -1 && t->EndLinkEnds > 1) {
            if (IsMilestoneDuration(t)) {
              t->EndEventNo = t->StartEventNo;
              t->EndEventShared = true;
            } else {
              t->EndEventNo = NewNumber();
            }
          }
          f.step = 2;
          f.i = 0;
          f.j = 0;
          f.other = nullptr;
          [[fallthrough]];
        case 2:  // the other predecessors of successors that several tasks end in
          while (!pushed && t->EndEventNo == -1 && f.i < SuccCount(t)) {
            if (!f.other) {
              TVXTaskLink* l = SuccLink(t, f.i);
              Obj* r = l->Task;
              if ((l->Type == ftFinishStart || l->Type == ftFinishFinish) && r->StartEventNo == -1 &&
                  PredCount(r) >= 2) {
                f.other = r;
                f.j = 0;
              } else {
                ++f.i;
                continue;
              }
            }
            if (f.j < PredCount(f.other)) {
              int unkept = 0;
              int& settled = PredCount(f.other) >= kWideFanIn ? Cursor(f.other).ends : unkept;
              for (f.j = std::max(f.j, settled); !pushed && f.j < PredCount(f.other);) {
                Obj* p = Pred(f.other, f.j++);
                if (p->StartEventNo == -1)
                  pushed = Call(p);
                else if (settled == f.j - 1)
                  settled = f.j;
              }
            }
            if (!pushed) {
              f.other = nullptr;
              ++f.i;
            }
          }
          if (pushed) break;
          if (t->EndEventNo == -1) NumberEnd(t);
          f.step = 3;
          f.i = 0;
          [[fallthrough]];
        case 3:  // then the successors
          while (!pushed && f.i < SuccCount(t)) {
            Obj* s = Succ(t, f.i++);
            if (s->StartEventNo == -1 || s->EndEventNo == -1) pushed = Call(s);
          }
          if (pushed) break;
          *active_.Find(t) = false;
          stack_.pop_back();
          break;
      }
    }
  }

  std::vector<Obj*> tasks_;
  std::vector<Frame> stack_;
  TNCFlatMap<const Obj*, bool, TNCPointerHash> active_;  // true: on the stack
  TNCFlatMap<const Obj*, TPredCursor, TNCPointerHash> cursors_;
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
  TRowAssigner(project, calendar).Run();
}

void DCNumberEvents(TVXProject& project) { TEventNumberer(project).Run(); }

TDCLayout DCBuildLayout(TVXProject& project, const TCalendarDraw& calendar, const TDCGeometry& g) {
  TDCLayout layout;
  const std::vector<Obj*> tasks = TasksOf(project);
  for (Obj* t : tasks) {
    const int y = g.RowY(t->DcRow);
    const bool zero = IsMilestoneDuration(t);
    if (!t->StartEventShared || zero)
      layout.Events.push_back({calendar.GetDayLeft(t->FFStartDate), y, t->StartEventNo});
    if (!zero && !t->EndEventShared)
      layout.Events.push_back({calendar.GetDayRight(t->FFEndDate), y, t->EndEventNo});
  }
  // Events by (y, x), for the end-event test of the arrows.
  std::vector<std::pair<int, int>> at;
  at.reserve(layout.Events.size());
  for (const TDCEvent& e : layout.Events) at.push_back({e.Y, e.X});
  std::sort(at.begin(), at.end());
  const int es = g.EventRadius;
  auto eventAt = [&](int x, int y) {
    auto it = std::upper_bound(at.begin(), at.end(), std::pair{y, x - es});
    return it != at.end() && it->first == y && it->second < x + es;
  };

  layout.Arrows.reserve(tasks.size());
  for (Obj* t : tasks) {
    if (t->PlanType < 1 || t->PlanType > 8) throw sys::Exception("不支持此计划方法");
    TDCArrow a;
    a.Y = g.RowY(t->DcRow);
    const bool alap = t->PlanType == ptALAP;
    if (!IsMilestoneDuration(t)) {
      if (alap) {
        a.SolidStartX = calendar.GetDayLeft(t->ALAP_StartDate);
        a.SolidEndX = calendar.GetDayRight(t->ALAP_EndDate);
        a.FloatToX = a.SolidStartX;
        a.FloatFromX =
            t->FFStartDate != t->ALAP_StartDate ? calendar.GetDayLeft(t->FFStartDate) : a.SolidStartX;
      } else {
        a.SolidStartX = calendar.GetDayLeft(t->ASAP_StartDate);
        a.SolidEndX = calendar.GetDayRight(t->ASAP_EndDate);
        a.FloatFromX = a.SolidEndX;
        a.FloatToX = t->FFEndDate != t->ASAP_EndDate ? calendar.GetDayRight(t->FFEndDate) : a.SolidEndX;
      }
      a.LeftX = std::min(a.SolidStartX, a.FloatFromX);
      a.RightX = std::max(a.SolidEndX, a.FloatToX);
      a.EndEvent = eventAt(a.RightX, a.Y) ? 1 : 0;
    } else {
      const int x = calendar.GetDayLeft(alap ? t->ALAP_EndDate : t->ASAP_StartDate) - es;
      if (PredCount(t) == 0)
        a.LeftX = x - g.EventSpan();
      else if (SuccCount(t) == 0)
        a.LeftX = x + g.EventSpan();
      else
        a.LeftX = x;
      a.RightX = a.LeftX + g.EventSpan();
    }
    layout.Arrows.push_back(a);
  }
  return layout;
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
