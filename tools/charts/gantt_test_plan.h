#pragma once
// A small plan for the Gantt tests: three tasks in a row from Monday
// 8 January 2024 (a week scale starting Sunday the 7th puts day d at
// x = 20 * (d - 7)), a folded summary and links between them.

#include "platform/base/date_time.h"
#include "tools/model/model.h"

namespace KWPrjStruct::testing {

struct TGanttPlan {
  TVXProject project;
  TVXPrjObject *a, *b, *m, *s, *hidden;
  TVXTaskLink *ab, *bm, *hiddenLink;

  static TDateTime Day(int d) { return sys::EncodeDate(2024, 1, d); }

  TGanttPlan() {
    a = Add(&project, ttTask, "A", 8, 10);     // row 0: x 20..80
    b = Add(&project, ttTask, "B", 9, 12);     // row 1: x 40..120
    m = Add(&project, ttTask, "M", 12, 12);    // row 2: a milestone
    s = Add(&project, ttAbstractTask, "S", 8, 9);  // row 3, folded
    hidden = Add(s, ttTask, "H", 8, 9);
    m->SetMileStone(true);
    m->SetCostDays(0);
    ab = b->AddFrontTaskImpl("A");
    bm = m->AddFrontTaskImpl("B");
    hiddenLink = hidden->AddFrontTaskImpl("A");
  }

  static TVXPrjObject* Add(TVXPrjObject* parent, TTaskType kind, const std::string& id, int from, int to) {
    TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), kind);
    n->SetTaskID(id);
    n->SetName(id);
    n->SetStartDate(Day(from));
    n->SetEndDate(Day(to));
    n->SetCostDays(to - from + 1);
    return n;
  }
};

}  // namespace KWPrjStruct::testing
