#include "tools/charts/testing/dc_chart_plain.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>

namespace KWPrjStruct::testing {
namespace {

using Obj = TVXPrjObject;

int PredCount(Obj* t) { return t->GetFrontTaskCount(); }
int SuccCount(Obj* t) { return t->GetLateTaskCount(); }
TVXTaskLink* PredLink(Obj* t, int i) { return t->GetFrontTask(i); }
TVXTaskLink* SuccLink(Obj* t, int i) { return t->GetLateTask(i); }
Obj* Succ(Obj* t, int i) { return SuccLink(t, i)->Task; }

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
      t->StartLinkEnds = t->EndLinkEnds = t->FSSuccessorCount = 0;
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
    for (Obj* t : tasks_) {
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
    if (a->MileStone || b->MileStone) return false;
    return Left(a) < Right(b) && Left(b) < Right(a);
  }
  bool OverlapsPlacedInRow(const Obj* t, int row) const {
    for (const Obj* o : tasks_)
      if (o != t && o->DcPlaced && o->DcRow == row && Overlap(t, o)) return true;
    return false;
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

  void PlaceFrom(Obj* root) {
    int top = -1;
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
          q = queue.front();
          queue.pop_front();
          continue;
        }
        SeparatePairs(q);
      }
      SettleSuccessors(q, a);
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
        int sc = 0, sd = 0;
        if (SuccLink(q, i)->Type != ftFinishStart) sc += 1000;
        if (SuccLink(q, j)->Type != ftFinishStart) sd += 1000;
        if (c->FFStartDate != d->FFStartDate) {
          if (c->FFStartDate < q->FFEndDate) sc += 100;
          if (d->FFStartDate < q->FFEndDate) sd += 100;
          (c->FFStartDate > d->FFStartDate ? sc : sd) += 10;
        }
        (c->CostDays > d->CostDays ? sc : sd) += 1;
        ++(sc > sd ? c : d)->DcRow;
      }
    }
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
    if (c > a)
      for (Obj* t : tasks_)
        if (t->DcPlaced && t->DcRow > a) t->DcRow += c - a;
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

}  // namespace

void PlainDCAssignRows(TVXProject& project, const TCalendarDraw& calendar) {
  TRowAssigner(project, calendar).Run();
}

bool PlainEventAt(const TDCLayout& layout, int es, int x, int y) {
  for (const TDCEvent& e : layout.Events)
    if (e.Y == y && std::abs(e.X - x) < es) return true;
  return false;
}

bool PlainEventNear(const TDCLayout& layout, int x, int ylo, int yhi, int dist) {
  for (const TDCEvent& e : layout.Events)
    if (e.Y >= ylo && e.Y <= yhi && std::abs(e.X - x) <= dist) return true;
  return false;
}

bool PlainArrowTouches(const TDCLayout& layout, int y, int xa, int xb) {
  for (const TDCArrow& a : layout.Arrows)
    if (a.Y == y && a.LeftX <= std::max(xa, xb) && a.RightX >= std::min(xa, xb)) return true;
  return false;
}

std::vector<gdi::TPoint> PlainCrossings(const TDCLayout& layout, int x, int ya, int yb) {
  std::vector<gdi::TPoint> out;
  for (const TDCArrow& a : layout.Arrows)
    if (a.Y > std::min(ya, yb) && a.Y < std::max(ya, yb) && a.LeftX < x && x < a.RightX) out.push_back({x, a.Y});
  std::stable_sort(out.begin(), out.end(), [&](const gdi::TPoint& p, const gdi::TPoint& q) { return ya < yb ? p.y < q.y : p.y > q.y; });
  return out;
}

}  // namespace KWPrjStruct::testing
