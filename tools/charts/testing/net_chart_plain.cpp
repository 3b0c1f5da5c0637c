/*
 * Places outline nodes on the network chart's grid and routes the links between them, by recursion
 * and full scans. PlainAlignTaskPosition gives every outline node its column first, then its row
 * and group alignment in outline order. PlainAlignTaskLinkPosition reads those cells and routes
 * each node's outgoing links in grid order, nudging inner segments away from links routed earlier.
 * It then rebuilds every link's bridges.
 */
#include "tools/charts/testing/net_chart_plain.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tools/charts/net_chart_layout.h"

namespace KWPrjStruct::testing {
namespace {

// The column is one past the largest of the parent's column (at least -1) and each visible
// predecessor's column; a parent at 2 with predecessors at 3 and 5 gives 6. Unplaced parents and
// predecessors are placed first by recursion.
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

// Nodes under different parents may share a cell; only a same-parent node holding n's column and
// row r counts.
bool PositionIsOverlap(TVXProject& project, TVXPrjObject* n, int r) {
  TExpandFoldIterator& outline = project.ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) {
    TVXPrjObject* s = outline[i];
    if (s != n && s->ChartLeft == n->ChartLeft && s->Parent() == n->Parent() && s->ChartTop == r) return true;
  }
  return false;
}

// Placed nodes keep their rows. Starting from the parent's row, each predecessor in turn raises
// the candidate to its own row, and the first free candidate wins; parent row 1 with predecessors
// at rows 0 and 3 gives row 1 if free, else 3 if free, else the first free row below 3.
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

// Moves n below siblings with a smaller VisibleIndex: below a non-task sibling's deepest expanded
// row, and below a task sibling only when n is not a task or the two share a column. The row only
// grows.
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
  // All columns are set before any row, since the row overlap test compares columns.
  for (int i = 0; i < outline.Count(); ++i) SumFrontTastLeft(outline[i]);
  for (int i = 0; i < outline.Count(); ++i) {
    SumFrontTastTop(project, outline[i]);
    // Aligning each row at once lets later overlap tests see it in its final place.
    AlignAAbstract(outline[i]);
  }
}

}  // namespace KWPrjStruct::testing

namespace KWPrjStruct::testing {
namespace {

struct TPlainRouter {
  TVXProject& project;
  TNCMetrics m;

  bool Visible(const TVXPrjObject* n) const { return n && n->VisibleIndex >= 0; }

  // Moves both ends of an inner segment off parallel inner segments of routed links lying within
  // t, a quarter of the grid spacing; vertical ones count only to the left, and t under 4 disables
  // the nudge. Vertical: x steps 3 left of each hit at or left of it, so a.x 100, t 10 and hits 98
  // and 95 give 92. Horizontal: the smaller of the up and down shifts, up on ties. More than 20
  // hits, or a shift beyond t, leaves the segment in place.
  void AlingALine(tagPOINT& a, tagPOINT& b) {
    TTaskLinkIterator& links = project.TaskLinkIterator;
    const bool vertical = a.x == b.x;
    const int t = vertical ? m.ColDistance / 4 : m.RowDistance / 4;
    if (t < 4) return;
    std::vector<int> found;
    for (int i = 0; i < links.Count(); ++i) {
      TVXTaskLink* l = links[i];
      if (l->PointCount <= 0) continue;
      for (int e = 1; e < l->PointCount - 2; ++e) {
        const tagPOINT p = l->Points[e], q = l->Points[e + 1];
        bool hit;
        if (vertical)
          hit = p.x == q.x && a.x - t <= p.x && p.x <= a.x &&
                ((a.y < p.y && p.y < b.y) || (a.y < q.y && q.y < b.y) || (p.y < a.y && a.y < q.y) ||
                 (p.y < b.y && b.y < q.y));
        else
          hit = p.y == q.y && std::abs(p.y - a.y) <= t &&
                ((a.x < p.x && p.x < b.x) || (a.x < q.x && q.x < b.x) || (p.x < a.x && a.x < q.x) ||
                 (p.x < b.x && b.x < q.x));
        if (!hit) continue;
        if (found.size() == 20) return;
        found.push_back(vertical ? p.x : p.y);
      }
    }
    if (vertical) {
      int x = a.x;
      for (int v : found)
        if (v <= x) x = v - 3;
      if (x >= a.x - t) a.x = b.x = x;
      return;
    }
    int up = a.y, down = a.y;
    for (int v : found) {
      if (v <= up) up = v - 3;
      if (v >= down) down = v + 3;
    }
    if (down - a.y < a.y - up) {
      if (a.y + t >= down) a.y = b.y = down;
    } else if (a.y - t <= up) {
      a.y = b.y = up;
    }
  }

  // Routes straight, with four points around one vertical, or with six points along a row top,
  // depending on which cells between the predecessor (pc, pr) and the successor (sc, sr) are
  // taken. BridgeSegment names the vertical that gets bridges, or -1 for none.
  void AlignALink(TVXTaskLink* link) {
    const int pc = link->FrontTask->ChartLeft, pr = link->FrontTask->ChartTop;
    const int sc = link->Task->ChartLeft, sr = link->Task->ChartTop;
    const tagPOINT f = NCTaskLinkFirstPoint(m, link), e = NCTaskLinkLastPoint(m, link);
    tagPOINT* p = link->Points;
    int count, bridge;
    auto nodeAt = [&](int j, int r) { return NCHaveTaskAtPosition(project, j, r) != nullptr; };
    auto anyBetween = [&](int r) {
      for (int j = pc + 1; j < sc; ++j)
        if (nodeAt(j, r)) return true;
      return false;
    };
    auto six = [&](int y) {
      p[0] = f, p[1] = {NCPointLeft(m, pc + 1), f.y}, p[2] = {p[1].x, y};
      p[3] = {NCPointLeft(m, sc), y}, p[4] = {p[3].x, e.y}, p[5] = e;
      count = 6;
    };
    auto four = [&](int x) {
      p[0] = f, p[1] = {x, f.y}, p[2] = {x, e.y}, p[3] = e;
      count = 4, bridge = 1;
    };
    const int backY = pr < sr ? NCPointTop(m, pr + 1) : NCPointTop(m, pr);
    if (sc == pc + 1 && sr == pr) {
      p[0] = f, p[1] = e, count = 2, bridge = -1;
    } else if (sc == pc + 1) {
      four(NCPointLeft(m, pc + 1));
    } else if (sr == pr && pc < sc && !anyBetween(pr)) {
      p[0] = f, p[1] = e, count = 2, bridge = -1;
    } else if (sr == pr) {
      six(NCPointTop(m, pr)), bridge = -1;
    } else if (sc <= pc) {
      six(backY), bridge = 3;
    } else if (!anyBetween(pr)) {
      four(NCPointLeft(m, sc));
    } else if (!anyBetween(sr)) {
      four(NCPointLeft(m, pc + 1));
    } else {
      // a and b are the furthest free columns reachable along pr from pc and along sr from sc.
      // With pc 2 and sc 6, column 4 taken on pr and column 3 taken on sr give a 3 and b 4, so a
      // vertical at column 4's left links them.
      int a = pc + 1 < sc && !nodeAt(pc + 1, pr) ? pc + 1 : pc;
      while (a > pc && a + 1 < sc && !nodeAt(a + 1, pr)) ++a;
      int b = sc - 1 > pc && !nodeAt(sc - 1, sr) ? sc - 1 : sc;
      while (b < sc && b - 1 > pc && !nodeAt(b - 1, sr)) --b;
      if (a + 1 >= b)
        four((NCPointLeft(m, a + 1) + NCPointLeft(m, b)) / 2);
      else
        six(backY), bridge = 3;
    }
    link->BridgeSegment = bridge;
    for (int i = 1; i < count - 2; ++i) AlingALine(p[i], p[i + 1]);
    // Set last: the caller reset the count to 0, so AlingALine's scans skip this link's own
    // half-built route.
    link->PointCount = count;
  }

  // Bridge points are where the BridgeSegment vertical strictly crosses the horizontals of other
  // links with both ends visible. They are sorted top down and thinned to at least 3 pixels apart,
  // so crossings at y 10, 12 and 20 keep 10 and 20.
  void BuildTaskLinkBridge(TVXTaskLink* link) {
    const int s = link->BridgeSegment;
    if (s <= 0 || s + 1 >= link->PointCount) return;
    const tagPOINT u = link->Points[s], v = link->Points[s + 1];
    const int y1 = std::min(u.y, v.y), y2 = std::max(u.y, v.y);
    TTaskLinkIterator& links = project.TaskLinkIterator;
    std::vector<tagPOINT> buf;
    for (int i = 0; i < links.Count(); ++i) {
      TVXTaskLink* o = links[i];
      if (o == link || !Visible(o->Task) || !Visible(o->FrontTask)) continue;
      for (int k = 0; k < o->PointCount - 1; ++k) {
        const tagPOINT p = o->Points[k], q = o->Points[k + 1];
        if (p.y == q.y && y1 < p.y && p.y < y2 && ((p.x < u.x && u.x < q.x) || (q.x < u.x && u.x < p.x)) &&
            static_cast<int>(buf.size()) < links.Count())
          buf.push_back({u.x, p.y});
      }
    }
    if (buf.empty()) return;
    for (size_t i = 0; i < buf.size(); ++i)
      for (size_t j = i; j < buf.size(); ++j)
        if (buf[j].y < buf[i].y) std::swap(buf[i], buf[j]);
    std::vector<tagPOINT> kept;
    for (const tagPOINT& p : buf)
      if (kept.empty() || p.y - kept.back().y >= 3) kept.push_back(p);
    link->Bridges = new tagPOINT[kept.size()];
    std::copy(kept.begin(), kept.end(), link->Bridges);
    link->BridgeCount = static_cast<int>(kept.size());
  }
};

}  // namespace

// Nudges depend on links already routed, so this sweep order (rows, then columns, then outline
// order) fixes the routes.
void PlainAlignTaskLinkPosition(TVXProject& project, const TNCMetrics& metrics) {
  TPlainRouter r{project, metrics};
  TTaskLinkIterator& links = project.TaskLinkIterator;
  for (int i = 0; i < links.Count(); ++i) links[i]->PointCount = 0, links[i]->BridgeSegment = -1;
  TExpandFoldIterator& outline = project.ExpandFoldIterator;
  const int maxTop = NCMaxTop(project), maxLeft = NCMaxLeft(project);
  for (int row = 0; row <= maxTop; ++row)
    for (int col = 0; col <= maxLeft; ++col)
      for (int i = 0; i < outline.Count(); ++i) {
        TVXPrjObject* n = outline[i];
        if (n->ChartLeft != col || n->ChartTop != row) continue;
        // Successors topmost first, the first on ties.
        std::vector<std::pair<int, TVXTaskLink*>> late;
        for (int k = 0; k < n->GetLateTaskCount(); ++k)
          late.push_back({n->GetLateTask(k)->Task->ChartTop, n->GetLateTask(k)});
        std::stable_sort(late.begin(), late.end(), [](auto& a, auto& b) { return a.first < b.first; });
        // Links already routed are skipped; links to hidden successors keep PointCount 0.
        for (auto& [top, link] : late)
          if (link->PointCount <= 0 && r.Visible(link->Task)) r.AlignALink(link);
      }
  PlainBuildTaskLinkBridges(project);
}

void PlainBuildTaskLinkBridges(TVXProject& project) {
  TPlainRouter r{project, TNCMetrics{}};
  TTaskLinkIterator& links = project.TaskLinkIterator;
  for (int i = 0; i < links.Count(); ++i) {
    // Old arrays are freed first, so links skipped below end with no bridges.
    delete[] links[i]->Bridges;
    links[i]->Bridges = nullptr;
    links[i]->BridgeCount = 0;
  }
  for (int i = 0; i < links.Count(); ++i)
    if (r.Visible(links[i]->Task) && r.Visible(links[i]->FrontTask)) r.BuildTaskLinkBridge(links[i]);
}

}  // namespace KWPrjStruct::testing
