#include "tools/charts/testing/net_chart_plain.h"

#include <algorithm>

#include "tools/charts/net_chart_layout.h"

namespace KWPrjStruct::testing {
namespace {

void SumFrontTastLeft(TVXPrjObject* n) {
  n->ChartLeft = kNCInProgress;
  TVXPrjObject* parent = n->Parent();
  if (parent->ChartLeft == kNCUnplaced) SumFrontTastLeft(parent);
  int m = std::max(parent->ChartLeft, -1);
  for (int i = 0; i < n->GetFrontTaskCount(); ++i) {
    TVXPrjObject* p = n->GetFrontTask(i)->FrontTask;
    if (!p || p->VisibleIndex < 0) continue;
    if (p->ChartLeft == kNCUnplaced) SumFrontTastLeft(p);
    m = std::max(m, p->ChartLeft);
  }
  n->ChartLeft = m + 1;
}

bool PositionIsOverlap(TVXProject& project, TVXPrjObject* n, int r) {
  TExpandFoldIterator& outline = project.ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) {
    TVXPrjObject* s = outline[i];
    if (s != n && s->ChartLeft == n->ChartLeft && s->Parent() == n->Parent() && s->ChartTop == r) return true;
  }
  return false;
}

void SumFrontTastTop(TVXProject& project, TVXPrjObject* n) {
  if (n->ChartTop >= 0) return;
  n->ChartTop = kNCInProgress;
  int r = n->Parent()->ChartTop;
  for (int i = 0; i < n->GetFrontTaskCount(); ++i) {
    TVXPrjObject* p = n->GetFrontTask(i)->FrontTask;
    if (!p) continue;
    if (p->ChartTop == kNCUnplaced && p->Parent() == n->Parent()) SumFrontTastTop(project, p);
    r = std::max(r, p->ChartTop);
    if (!PositionIsOverlap(project, n, r)) {
      n->ChartTop = r;
      return;
    }
  }
  while (PositionIsOverlap(project, n, r)) ++r;
  n->ChartTop = r;
}

int GetChildMaxTop(TVXPrjObject* n) {
  if (!n->Expanded) return n->ChartTop;
  int r = n->ChartTop;
  for (int i = 0; i < n->ChildCount(); ++i) r = std::max(r, GetChildMaxTop(n->GetChild(i)));
  return r;
}

void AlignAAbstract(TVXPrjObject* n) {
  TVXPrjObject* parent = n->Parent();
  int r = n->ChartTop;
  for (int i = 0; i < parent->ChildCount(); ++i) {
    TVXPrjObject* s = parent->GetChild(i);
    if (s == n || s->VisibleIndex >= n->VisibleIndex) continue;
    if (s->GetType() != ttTask)
      r = std::max(r, GetChildMaxTop(s) + 1);
    else if (n->GetType() != ttTask || s->ChartLeft == n->ChartLeft)
      r = std::max(r, s->ChartTop + 1);
  }
  n->ChartTop = r;
}

}  // namespace

void PlainAlignTaskPosition(TVXProject& project) {
  TObjectIterator& all = project.ObjectIterator;
  for (int i = 0; i < all.Count(); ++i) all[i]->ChartLeft = all[i]->ChartTop = kNCUnplaced;
  project.ChartLeft = -1;
  project.ChartTop = 0;
  TExpandFoldIterator& outline = project.ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) SumFrontTastLeft(outline[i]);
  for (int i = 0; i < outline.Count(); ++i) {
    SumFrontTastTop(project, outline[i]);
    AlignAAbstract(outline[i]);
  }
}

}  // namespace KWPrjStruct::testing
