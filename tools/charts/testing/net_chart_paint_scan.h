#pragma once
// The network chart's paint written as its rule reads, for tests and fuzzing
// of the culling index: every outline node whose box (with the sign's 15
// pixels above and below) meets the rectangle, in outline order, then every
// drawable link whose route box (16 pixels around) meets it, critical ones
// first, each list in link order.

#include <algorithm>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tools/charts/net_chart_project.h"
#include "tools/controls/flat_controls.h"

namespace KWPrjStruct::testing {

inline void DrawEveryMeetingOne(TNCProject& layout, TNCHost& host, gdi::Dc& dc, const gdi::TRect& rect) {
  vcl::TFont font = host.ChartFont();
  font.SetHeight(font.Height() * host.Zoom() / 8);
  const gdi::SelectGuard fontScope(dc, CreateFontByTFont(&font));
  const TNCMetrics m = host.Metrics();
  TExpandFoldIterator& outline = layout.Project->ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) {
    const TRect b = NCTaskClientRect(m, outline[i]);
    if (rect.Left <= b.Right && rect.Right >= b.Left && rect.Top - 15 <= b.Bottom && b.Top - 15 <= rect.Bottom)
      layout.Task_Draw(outline[i], dc, true);
  }
  std::vector<TVXTaskLink*> lists[2];
  const TTaskLinkIterator& links = layout.Project->TaskLinkIterator;
  for (int i = 0; i < links.Count(); ++i) {
    TVXTaskLink* l = links[i];
    if (!l->FrontTask || !l->Task || l->FrontTask->VisibleIndex < 0 || l->Task->VisibleIndex < 0) continue;
    if (l->PointCount < 2) continue;
    gdi::TRect box{l->Points[0].x, l->Points[0].y, l->Points[0].x, l->Points[0].y};
    for (int p = 1; p < l->PointCount; ++p) {
      box.Left = std::min(box.Left, l->Points[p].x);
      box.Top = std::min(box.Top, l->Points[p].y);
      box.Right = std::max(box.Right, l->Points[p].x);
      box.Bottom = std::max(box.Bottom, l->Points[p].y);
    }
    if (TNCBoxIndex::Meets({box.Left - 16, box.Top - 16, box.Right + 16, box.Bottom + 16}, rect))
      lists[l->GetCritical() ? 0 : 1].push_back(l);
  }
  for (auto& list : lists)
    for (TVXTaskLink* l : list) layout.TaskLink_Draw(l, dc);
}

// Whether two recordings hold the same calls: kinds, points, rectangles and texts.
inline bool SameCalls(const std::vector<gdi::Record>& a, const std::vector<gdi::Record>& b) {
  auto same = [](const gdi::Record& x, const gdi::Record& y) {
    return x.kind == y.kind && x.points == y.points && x.rect == y.rect && x.text == y.text;
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

}  // namespace KWPrjStruct::testing
