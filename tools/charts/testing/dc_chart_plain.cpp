/*
 * Step-by-step versions of network-chart row placement and event numbering, plus linear queries
 * over a TDCLayout's events and arrows. TRowAssigner first counts each task's link ends into
 * StartLinkEnds, EndLinkEnds and FSSuccessorCount. It then places tasks breadth first from each
 * root without predecessors, writing DcRow and DcPlaced. TPlainNumberer reads those rows and link
 * counts to assign StartEventNo and EndEventNo, sharing one number wherever tasks meet in a single
 * event. PlainDCAssignRows must therefore run before PlainDCNumberEvents. The Plain* layout
 * helpers scan every event or arrow on each call.
 */
#include "tools/charts/testing/dc_chart_plain.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <set>

namespace KWPrjStruct::testing {
namespace {

using Obj = TVXPrjObject;

int PredCount(Obj* t) { return t->GetFrontTaskCount(); }
int SuccCount(Obj* t) { return t->GetLateTaskCount(); }
TVXTaskLink* PredLink(Obj* t, int i) { return t->GetFrontTask(i); }
TVXTaskLink* SuccLink(Obj* t, int i) { return t->GetLateTask(i); }
Obj* Succ(Obj* t, int i) { return SuccLink(t, i)->Task; }
Obj* Pred(Obj* t, int i) { return PredLink(t, i)->FrontTask; }
// Tasks of zero or negative duration, whose end event may be the same as their start event.
bool IsMilestoneDuration(const Obj* t) { return t->CostDays <= 0; }
// Truncates the difference in days toward zero: 2.9 gives 2 and -1.9 gives -1.
long long DayDiff(TDateTime a, TDateTime b) { return static_cast<long long>(static_cast<double>(a - b)); }

std::vector<Obj*> TasksOf(TVXProject& project) {
  std::vector<Obj*> tasks;
  for (int i = 0; i < project.TaskIterator.Count(); ++i) tasks.push_back(project.TaskIterator[i]);
  return tasks;
}

// The placement rules step by step: every overlap test scans all tasks,
// every row shift walks all tasks.
class TRowAssigner {
 public:
  TRowAssigner(TVXProject& project, const TCalendarDraw& calendar)
      : calendar_(calendar), tasks_(TasksOf(project)) {
    for (Obj* t : tasks_) {
      // The counts are rebuilt from zero on every run because the loop below only increments them.
      t->StartLinkEnds = t->EndLinkEnds = t->FSSuccessorCount = 0;
    }
    for (int i = 0; i < project.TaskLinkIterator.Count(); ++i) {
      TVXTaskLink* l = project.TaskLinkIterator[i];
      Obj* p = l->FrontTask;
      Obj* s = l->Task;
      // Each link adds an end on the side it attaches to on each task. FS touches the
      // predecessor's end and the successor's start, SS both starts, FF both ends, and SF the
      // predecessor's start and the successor's end. Only FS links count in FSSuccessorCount.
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
    for (Obj* t : tasks_) {
      // A row of -1 marks a task with no row yet; Run uses it to find tasks still to place.
      t->DcRow = -1;
      t->DcPlaced = false;
    }
  }

  void Run() {
    for (Obj* t : tasks_)
      if (t->DcRow == -1 && PredCount(t) == 0) PlaceFrom(t);
    // Only tasks inside a cycle of links are left: each starts a tree of its own.
    for (Obj* t : tasks_)
      if (t->DcRow == -1) PlaceFrom(t);
  }

 private:
  int Left(const Obj* t) const { return calendar_.GetDayLeft(t->FFStartDate); }
  int Right(const Obj* t) const { return calendar_.GetDayRight(t->FFEndDate); }
  bool Overlap(const Obj* a, const Obj* b) const {
    // A milestone never collides with anything, so it can share a row with a bar.
    if (a->MileStone || b->MileStone) return false;
    // The comparisons are strict, so bars that merely touch, with one's right edge equal to the
    // other's left edge, do not overlap.
    return Left(a) < Right(b) && Left(b) < Right(a);
  }
  bool OverlapsPlacedInRow(const Obj* t, int row) const {
    for (const Obj* o : tasks_)
      if (o != t && o->DcPlaced && o->DcRow == row && Overlap(t, o)) return true;
    return false;
  }
  // True when s has another FS predecessor besides q, and either that predecessor has exactly one
  // FS successor or q reaches s through a non-FS link. In that case q gives s no row.
  static bool Deferred(Obj* q, TVXTaskLink* qLink, Obj* s) {
    bool qIsFS = qLink->Type == ftFinishStart;
    for (int i = PredCount(s) - 1; i >= 0; --i) {
      TVXTaskLink* l = PredLink(s, i);
      if (l->FrontTask == q || l->Type != ftFinishStart) continue;
      if (l->FrontTask->FSSuccessorCount == 1 || !qIsFS) return true;
    }
    return false;
  }

  void PlaceFrom(Obj* root) {
    int top = -1;
    // A new tree starts on the lowest row used so far, one row further down if the root has
    // successors or collides there. The very first root has top -1 and ends on row 0.
    for (const Obj* t : tasks_) top = std::max(top, t->DcRow);
    root->DcRow = top;
    if (SuccCount(root) > 0 || OverlapsPlacedInRow(root, top)) ++root->DcRow;
    if (root->DcRow < 0) root->DcRow = 0;
    root->DcPlaced = true;
    std::deque<Obj*> queue;
    Obj* q = root;
    for (;;) {
      const int a = q->DcRow;
      const int n = SuccCount(q);
      int m = 0;
      // A single unplaced successor continues on q's row. With several, each successor that is not
      // placed and not deferred gets q's row if q has any FS successor, otherwise the row below.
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
        // When no successor was taken, move straight to the next queued task, skipping separation
        // and settling.
        if (m == 0 && !queue.empty()) {
          q = queue.front();
          queue.pop_front();
          continue;
        }
        SeparatePairs(q);
      }
      SettleSuccessors(q, a);
      // Queues the m candidates in descending row order. Each pass takes the unplaced successor
      // with the highest row below limit, so a successor whose row equals one already taken is not
      // queued in that pass.
      int limit = INT_MAX;
      for (int k = 0; k < m; ++k) {
        Obj* best = nullptr;
        for (int i = 0; i < n; ++i) {
          Obj* s = Succ(q, i);
          if (!s->DcPlaced && s->DcRow > -1 && s->DcRow < limit && (!best || s->DcRow > best->DcRow))
            best = s;
        }
        if (!best) break;
        limit = best->DcRow;
        best->DcPlaced = true;
        queue.push_back(best);
      }
      // The tree is finished when no queued task remains.
      if (queue.empty()) return;
      q = queue.front();
      queue.pop_front();
    }
  }

  // Of two successors competing for a row, the one that fits it worse moves down.
  void SeparatePairs(Obj* q) {
    const int n = SuccCount(q);
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        Obj* c = Succ(q, i);
        Obj* d = Succ(q, j);
        if (c->DcPlaced || d->DcPlaced || c->DcRow < 0 || d->DcRow < 0) continue;
        // Scores favour moving down: 1000 for a non-FS link, 100 for starting before q ends, 10
        // for the later start (only when the starts differ), and 1 for the longer duration.
        // Example: c by FS starting after q ends, d by SS on the same date, with c longer: sc = 1,
        // sd = 1000, so d moves.
        int sc = 0, sd = 0;
        if (SuccLink(q, i)->Type != ftFinishStart) sc += 1000;
        if (SuccLink(q, j)->Type != ftFinishStart) sd += 1000;
        if (c->FFStartDate != d->FFStartDate) {
          if (c->FFStartDate < q->FFEndDate) sc += 100;
          if (d->FFStartDate < q->FFEndDate) sd += 100;
          (c->FFStartDate > d->FFStartDate ? sc : sd) += 10;
        }
        (c->CostDays > d->CostDays ? sc : sd) += 1;
        // Equal scores move d, the later successor in q's list.
        ++(sc > sd ? c : d)->DcRow;
      }
    }
  }

  void SettleSuccessors(Obj* q, int a) {
    const int n = SuccCount(q);
    for (int i = 0; i < n; ++i) {
      Obj* s = Succ(q, i);
      // Only the first unplaced successor still on q's row is tested. If it overlaps q's bar,
      // every unplaced successor with a row moves down one.
      if (s->DcPlaced || s->DcRow != a) continue;
      if (Overlap(s, q))
        for (int k = 0; k < n; ++k)
          if (Obj* o = Succ(q, k); !o->DcPlaced && o->DcRow >= 0) ++o->DcRow;
      break;
    }
    // Opens room below row a. For example, with a = 2 and successors on rows 2 and 3, c is 3, so
    // placed tasks on rows 3 and up shift down by one.
    int c = -1;
    for (int i = 0; i < n; ++i)
      if (Obj* s = Succ(q, i); !s->DcPlaced) c = std::max(c, s->DcRow);
    if (c > a)
      for (Obj* t : tasks_)
        if (t->DcPlaced && t->DcRow > a) t->DcRow += c - a;
    // A successor that still collides in its row pushes every other task on that row or below down
    // one, which moves the colliding placed tasks out of its way.
    for (int i = 0; i < n; ++i) {
      Obj* s = Succ(q, i);
      if (s->DcPlaced || s->DcRow < 0 || !OverlapsPlacedInRow(s, s->DcRow)) continue;
      const int row = s->DcRow;
      for (Obj* t : tasks_)
        if (t != s && t->DcRow >= row) ++t->DcRow;
    }
  }

  const TCalendarDraw& calendar_;
  std::vector<Obj*> tasks_;
};

// Event numbers the way the rules read: NumberTask calls itself for the
// numbers a task's depend on, scanning every predecessor list whole each
// time (recursion as deep as the longest chain: small plans only).
class TPlainNumberer {
 public:
  explicit TPlainNumberer(TVXProject& project) : tasks_(TasksOf(project)) {
    for (Obj* t : tasks_) {
      // -1 marks an event number not given yet; Done and every branch below test for it.
      t->StartEventNo = t->EndEventNo = -1;
      t->StartEventShared = t->EndEventShared = false;
    }
  }

  void Run() {
    // Starts from tasks without predecessors, then sweeps up any task still missing a number, such
    // as tasks reached only through a cycle of links.
    for (Obj* t : tasks_)
      if (PredCount(t) == 0 && t->StartEventNo == -1) NumberTask(t);
    for (Obj* t : tasks_)
      if (t->StartEventNo == -1 || t->EndEventNo == -1) NumberTask(t);
  }

 private:
  // Numbers start at 1 and rise by one per new event, so the order of the calls decides the
  // numbering.
  int NewNumber() { return counter_++; }
  // A neighbour's number to share; one still being numbered (in a cycle of
  // links) takes a new number first, so the event keeps an owner that draws it.
  int Share(std::int32_t& owned) {
    if (owned == -1) owned = NewNumber();
    return owned;
  }
  static bool Done(const Obj* t) { return t->StartEventNo != -1 && t->EndEventNo != -1; }

  static bool Meets(const Obj* t, const Obj* o, TDateTime tDate, TDateTime oDate) {
    // Same row, and dates no more than one whole day apart after truncation: 1.9 days apart meets
    // (DayDiff gives 1), 2.0 does not.
    return o->DcRow == t->DcRow && std::llabs(DayDiff(tDate, oDate)) <= 1;
  }
  static Obj* MeetingPredecessor(Obj* t) {
    // Scans from the end of the list, so the last meeting predecessor wins; MeetingSuccessor does
    // the same.
    for (int i = PredCount(t) - 1; i >= 0; --i)
      if (Obj* p = Pred(t, i); Meets(t, p, t->FFStartDate, p->FFEndDate)) return p;
    return nullptr;
  }
  static Obj* MeetingSuccessor(Obj* t) {
    for (int i = SuccCount(t) - 1; i >= 0; --i)
      if (Obj* s = Succ(t, i); Meets(t, s, s->FFStartDate, t->FFEndDate)) return s;
    return nullptr;
  }

  // Order of choices: no predecessors opens a new event (reused as the end for zero-length tasks);
  // meeting a predecessor shares its end; more than one link end at the start opens a new event.
  // Otherwise the task shares the end of an FS predecessor, preferring the last in the list on its
  // row, or else the first FS one.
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
    // Zero or several FS successors give the task its own end event; only a single FS successor
    // can share it.
    if (t->FSSuccessorCount != 1) {
      t->EndEventNo = NewNumber();
      return;
    }
    Obj* r = nullptr;
    for (int i = 0; i < SuccCount(t) && !r; ++i)
      if (SuccLink(t, i)->Type == ftFinishStart) r = Succ(t, i);
    // r's start is reached only through this link, so t's end and r's start are one event, drawn
    // now if r has none yet.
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
    // r's start is a merge point. e, a predecessor meeting r on its row, is set aside to share r's
    // start. The others get their own numbers first where they need a separate event, so only the
    // remaining unnumbered FS ones join r's start below.
    Obj* e = MeetingPredecessor(r);
    for (int i = PredCount(r) - 1; i >= 0; --i) {
      TVXTaskLink* l = PredLink(r, i);
      Obj* p = l->FrontTask;
      if (p == e) continue;
      switch (l->Type) {
        case ftFinishStart:
          // An FS predecessor needs its own end only when its start was shared or its end carries
          // several links.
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
    // t may already have received r's start in the loop above; otherwise it opens its own end
    // event.
    if (t->EndEventNo == -1) t->EndEventNo = NewNumber();
  }

  void NumberTask(Obj* t) {
    // Returns at once for finished tasks and for ones already on the call chain, which stops
    // recursion around cycles.
    if (Done(t) || !active_.insert(t).second) return;
    // The predecessor's event on the linked side (its end for FS and FF, its start for SS and SF)
    // is numbered first, because NumberStart may share it.
    for (int i = 0; i < PredCount(t); ++i) {
      TVXTaskLink* l = PredLink(t, i);
      const bool endSide = l->Type == ftFinishStart || l->Type == ftFinishFinish;
      if ((endSide ? l->FrontTask->EndEventNo : l->FrontTask->StartEventNo) == -1) NumberTask(l->FrontTask);
    }
    if (t->StartEventNo == -1) NumberStart(t);
    // If t's end meets a successor that has no start yet, that successor's FS and SS predecessors
    // without starts are numbered before t's end is chosen.
    Obj* meets = t->EndEventNo == -1 ? MeetingSuccessor(t) : nullptr;
    if (meets && meets->StartEventNo == -1)
      for (int i = 0; i < PredCount(meets); ++i) {
        TVXTaskLink* l = PredLink(meets, i);
        if ((l->Type == ftFinishStart || l->Type == ftStartStart) && l->FrontTask->StartEventNo == -1)
          NumberTask(l->FrontTask);
      }
    // Several link ends at the finish need a separate end event, unless the task has no duration
    // and its end is its start.
    if (t->EndEventNo == -1 && t->EndLinkEnds > 1) {
      if (IsMilestoneDuration(t)) {
        t->EndEventNo = t->StartEventNo;
        t->EndEventShared = true;
      } else {
        t->EndEventNo = NewNumber();
      }
    }
    // The other predecessors of successors several tasks end in; a number
    // given to t meanwhile ends the search.
    for (int i = 0; i < SuccCount(t) && t->EndEventNo == -1; ++i) {
      TVXTaskLink* l = SuccLink(t, i);
      Obj* r = l->Task;
      if ((l->Type != ftFinishStart && l->Type != ftFinishFinish) || r->StartEventNo != -1 || PredCount(r) < 2)
        continue;
      for (int j = 0; j < PredCount(r) && t->EndEventNo == -1; ++j)
        if (Obj* p = Pred(r, j); p->StartEventNo == -1) NumberTask(p);
    }
    if (t->EndEventNo == -1) NumberEnd(t);
    // Numbering then spreads forward to successors still missing a number.
    for (int i = 0; i < SuccCount(t); ++i)
      if (Obj* s = Succ(t, i); s->StartEventNo == -1 || s->EndEventNo == -1) NumberTask(s);
    // Erased only on the way out, so a later call can revisit t if it is still incomplete.
    active_.erase(t);
  }

  std::vector<Obj*> tasks_;
  std::set<Obj*> active_;  // tasks being numbered
  int counter_ = 1;
};

}  // namespace

void PlainDCAssignRows(TVXProject& project, const TCalendarDraw& calendar) {
  TRowAssigner(project, calendar).Run();
}

// Strict horizontal test: an event exactly es away from x does not count.
bool PlainEventAt(const TDCLayout& layout, int es, int x, int y) {
  for (const TDCEvent& e : layout.Events)
    if (e.Y == y && std::abs(e.X - x) < es) return true;
  return false;
}

// Both the y range and the distance are inclusive.
bool PlainEventNear(const TDCLayout& layout, int x, int ylo, int yhi, int dist) {
  for (const TDCEvent& e : layout.Events)
    if (e.Y >= ylo && e.Y <= yhi && std::abs(e.X - x) <= dist) return true;
  return false;
}

// The arrow's span must overlap the interval between xa and xb, ends included, so xa and xb may
// come in either order.
bool PlainArrowTouches(const TDCLayout& layout, int y, int xa, int xb) {
  for (const TDCArrow& a : layout.Arrows)
    if (a.Y == y && a.LeftX <= std::max(xa, xb) && a.RightX >= std::min(xa, xb)) return true;
  return false;
}

std::vector<gdi::TPoint> PlainCrossings(const TDCLayout& layout, int x, int ya, int yb) {
  std::vector<gdi::TPoint> out;
  for (const TDCArrow& a : layout.Arrows)
    if (a.Y > std::min(ya, yb) && a.Y < std::max(ya, yb) && a.LeftX < x && x < a.RightX) out.push_back({x, a.Y});
  // Orders the crossings from ya toward yb; for example ya = 10 and yb = 50 sorts them by rising
  // y.
  std::stable_sort(out.begin(), out.end(), [&](const gdi::TPoint& p, const gdi::TPoint& q) { return ya < yb ? p.y < q.y : p.y > q.y; });
  return out;
}

std::optional<int> PlainFirstFreeLine(const TDCLayout& layout, int es, int y0, int toward, int step, int xa,
                                      int xb) {
  // Steps from y0 toward toward, never coming within step of it. With y0 = 0, toward = 30 and step
  // = 10, it tries 10 and 20 only, returning the first with no arrow across xa..xb and no event at
  // either x. toward equal to y0 gives nullopt.
  const int dir = toward > y0 ? 1 : -1;
  for (int prev = y0; std::abs(toward - prev) > step; prev += dir * step) {
    const int y = prev + dir * step;
    if (!PlainArrowTouches(layout, y, xa, xb) && !PlainEventAt(layout, es, xa, y) && !PlainEventAt(layout, es, xb, y))
      return y;
  }
  return std::nullopt;
}

void PlainDCNumberEvents(TVXProject& project) { TPlainNumberer(project).Run(); }

}  // namespace KWPrjStruct::testing
