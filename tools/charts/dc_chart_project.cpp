/*
 * Lays out a project's tasks as arrows, numbered events and routed dummy links, keeps that layout
 * cached, hit-tests and drags tasks between rows, and draws whatever lies near the visible window.
 * SetProject compares a structure-and-data fingerprint with the one stored at the last layout and
 * chooses a plain repaint, a rebuild of positions only, or a full rebuild with fresh rows.
 * BuildLayout fills layout_, the row index, dummies_ and maxRow_, and Current() must hold before
 * any hit test or drawing uses them. draggedRows_ keeps rows chosen by dragging: they are
 * reapplied on each full rebuild and removed before their task is deleted.
 */
#include "tools/charts/dc_chart_project.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "platform/gdi/metafile.h"
#include "tools/controls/flat_controls.h"

namespace KWPrjStruct {

namespace {

// Climbs Parent() links from node; true when root is node itself or any of its ancestors, and
// false for a null node.
bool IsInSubtree(const TVXPrjObject* node, const TVXPrjObject* root) {
  for (; node; node = node->Parent())
    if (node == root) return true;
  return false;
}

// Any value outside the four cases gives an empty string, so DrawLinkLabel then draws an empty
// type text.
const char* LinkTypeText(TFrontType t) {
  switch (t) {
    case ftFinishStart: return "FS";
    case ftStartStart: return "SS";
    case ftFinishFinish: return "FF";
    case ftStartFinish: return "SF";
  }
  return "";
}

}  // namespace

// Lets the chart drop a drag or dragged rows that point into the subtree before the node goes
// away.
void TDCPrjDataChangeLink::BeforeTaskDelete(TVXPrjObject* node) { Layout->BeforeTaskDelete(node); }

TDCProject::TDCProject(TDCChartHost* host) : host_(host) {
  Project = new TVXProject();
  Link = std::make_unique<TDCPrjDataChangeLink>(Project, this);
  Calendar.Init();
  LabelFont.SetSize(9);
}

// The link goes first, so it no longer refers to the project when an owned one is deleted.
TDCProject::~TDCProject() {
  Link.reset();
  if (OwnsProject) delete Project;
}

// Without a host context a metafile context is used, so fonts can still be measured with no window
// to draw on.
std::unique_ptr<gdi::Dc> TDCProject::DrawDc() {
  if (std::unique_ptr<gdi::Dc> dc = host_->GetDrawDc()) return dc;
  return std::make_unique<gdi::MetafileDc>();
}

// Before any layout, or after ClearLists, a shared empty vector is returned so callers can hold a
// reference either way.
const std::vector<int>& TDCProject::ArrowsByRow() const {
  static const std::vector<int> none;
  return index_ ? index_->ArrowOrder() : none;
}

const std::vector<int>& TDCProject::EventsByRow() const {
  static const std::vector<int> none;
  return index_ ? index_->EventOrder() : none;
}

void TDCProject::ClearLists() {
  // With laidOut_ false, Current() stays false until BuildLayout runs again.
  layout_ = {};
  dummies_.clear();
  index_.reset();
  maxRow_ = 0;
  laidOut_ = false;
}

bool TDCProject::Current() const {
  // Stale as soon as a task or link is added or removed: one arrow per task and one dummy slot per
  // link are required.
  return laidOut_ && laidOutProject_ == Project &&
         layout_.Arrows.size() == static_cast<size_t>(Project->TaskIterator.Count()) &&
         dummies_.size() == static_cast<size_t>(Project->TaskLinkIterator.Count());
}

TDCProject::TFingerprint TDCProject::Fingerprint() const {
  // Every SetProject of the project shown reads all of it again (only to
  // repaint when nothing changed), long after the layout's walk: the tasks
  // and links lie anywhere in memory and are out of the cache by then. Each
  // is fetched some ahead (a task's values fill two lines, a link's its first).
  const std::vector<TVXPrjObject*>& tasks = Project->TaskIterator.Nodes();
  const TTaskLinkIterator& links = Project->TaskLinkIterator;
  const size_t n = tasks.size();
  const int m = links.Count();
  // Task i+16 is requested while task i is added; the last 16 of each list are added with no
  // prefetch.
  constexpr int kAhead = 16;
  TDCFingerprint f;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      const TVXPrjObject* next = tasks[i + kAhead];
      __builtin_prefetch(&next->StartDate);
      __builtin_prefetch(&next->CostDays);
    }
    f.AddTask(*tasks[i]);
  }
  for (int i = 0; i < m; ++i) {
    if (i + kAhead < m) __builtin_prefetch(links[i + kAhead]);
    f.AddLink(*links[i]);
  }
  // Structure and data are kept apart so SetProject can tell a full rebuild (structure moved) from
  // a position rebuild (values only).
  return {f.Structure(), f.Data()};
}

void TDCProject::SetProject(TVXProject* p) {
  // Taken before anything changes, so an owned project is deleted only after the link has moved on
  // to the new one.
  TVXProject* previous = Project;
  const bool previousOwned = OwnsProject;
  if (!p) {
    // No project shows an empty one of the chart's own.
    if (!OwnsProject) {
      Project = new TVXProject();
      OwnsProject = true;
      Link->SetProject(Project);
    }
    ClearLists();
    draggedRows_.clear();
    CancelDrag();
    lastRebuild_ = TDCRebuild::Everything;
    host_->AdjustScrollBar();
    Repaint();
    return;
  }
  // A different project: the link follows it, an owned predecessor is freed, and a drag is
  // cancelled since its task belongs to the old project.
  if (p != Project) {
    Project = p;
    OwnsProject = false;
    Link->SetProject(p);
    if (previousOwned) delete previous;
    CancelDrag();
  }
  // A TaskID different from the one recorded at the last layout counts as another project.
  const bool sameProject = laidOut_ && laidOutProject_ == p && OldProjectTaskID == p->TaskID;
  // Another project is laid out from scratch whatever its fingerprint.
  const TFingerprint now = sameProject ? Fingerprint() : TFingerprint{};
  const bool sameStructure = sameProject && now.structure == print_.structure;
  // Nothing moved and the zoom is the same; an empty project still goes on, so its lists get
  // cleared.
  if (sameStructure && now.data == print_.data && Calendar.ScaleType == ScaleTypeUsed &&
      p->TaskIterator.Count() > 0) {
    lastRebuild_ = TDCRebuild::Repaint;
    Repaint();
    return;
  }
  ScaleTypeUsed = Calendar.ScaleType;
  // One walk brings every task's free-float window up to date and takes
  // what the layout steps read, and the fingerprint of the project as laid
  // out (the layout changes nothing the fingerprint covers).
  TDCFingerprint laidOutPrint;
  const TDCTaskTable table(*p, TDCTaskTable::kSumFreeFloat | TDCTaskTable::kLinkOrder | TDCTaskTable::kKeepChartFields,
                           &laidOutPrint);
  // Dragged rows survive only while the same project is laid out again.
  if (!sameProject || laidOutProject_ != p) draggedRows_.clear();
  ClearLists();
  laidOutProject_ = p;
  // Same structure, changed values: rows are not assigned again, only positions are built from the
  // table.
  if (sameStructure) {
    lastRebuild_ = TDCRebuild::Positions;
    AlignTimeScale();
    Calendar.Init();
    if (p->TaskIterator.Count() > 0) BuildLayout(&table);
  } else {
    lastRebuild_ = TDCRebuild::Everything;
    if (p->TaskIterator.Count() > 0) {
      const std::uint8_t chosen = Calendar.ScaleType;
      // Rows never depend on the zoom the user chose.
      Calendar.ScaleType = 2;
      AlignTimeScale();
      MeasureEvents();
      DCAssignRows(Calendar, table);
      // A dragged row, keyed by task pointer, wins over the row just assigned.
      if (!draggedRows_.empty())
        for (int v = 0; v < table.Size(); ++v)
          if (auto it = draggedRows_.find(table.Task(v)); it != draggedRows_.end()) table.Fields(v).Row = it->second;
      // The chosen zoom comes back before events are numbered and positions are built.
      Calendar.ScaleType = chosen;
      AlignTimeScale();
      DCNumberEvents(table);
      // Into the tasks before routing, which reads the rows of the tasks at
      // a link into a foreign project from them.
      table.WriteChartFields();
      BuildLayout(&table);
    }
    Calendar.Init();
  }
  laidOut_ = true;
  // The print comes from the table walk, not from now, so a project laid out for the first time
  // still has one to compare with next time.
  print_ = {laidOutPrint.Structure(), laidOutPrint.Data()};
  OldProjectTaskID = p->TaskID;
  host_->AdjustScrollBar();
  Repaint();
}

void TDCProject::MeasureEvents() {
  std::unique_ptr<gdi::Dc> dc = DrawDc();
  gdi::SelectGuard font(*dc, CreateFontByTFont(EventDraw.Font.get()));
  // EventSpan, one circle's width, decides in DrawTaskLabels whether labels fit between an arrow's
  // end circles.
  EventDraw.Init(*dc, 2 * Project->TaskIterator.Count());
  EventSpan = 2 * EventDraw.Radius;
}

void TDCProject::AlignTimeScale() {
  const int w = Calendar.GetColWidth();
  // Two column widths are passed for each margin, e.g. 40-pixel columns give 80.
  Calendar.AutoAlignStartEnd(Project->ASAP_StartDate, Project->ALAP_EndDate, 2 * w, 2 * w);
}

void TDCProject::AutoAlign() {
  AlignTimeScale();
  Calendar.Init();
  // Positions follow the scale: rebuilt when its origin, type or column width moved.
  if (Current() && Project->TaskIterator.Count() > 0 &&
      (Calendar.StartDay != builtStart_ || Calendar.ScaleType != builtScale_ || Calendar.ColWidth != builtColWidth_))
    BuildLayout();
  host_->AdjustScrollBar();
  Repaint();
}

void TDCProject::BuildLayout(const TDCTaskTable* table) {
  ClearLists();
  laidOutProject_ = Project;
  const TDCGeometry g = Geometry();
  // Without a table, layout and routing read the project itself, as after a drag or a zoom change.
  layout_ = table ? DCBuildLayout(*table, Calendar, g) : DCBuildLayout(*Project, Calendar, g);
  index_ = std::make_unique<TDCIndex>(layout_, g.EventRadius);
  if (table)
    DCRouteLinks(*Project, *table, layout_, *index_, Calendar, g, BridgeGap, dummies_);
  else
    DCRouteLinks(*Project, *index_, Calendar, g, BridgeGap, dummies_);
  // The lowest arrow's row line, with no task read again.
  maxRow_ = 0;
  // With CalendarHeight 40, RowHeight 30 and the lowest arrow at Y 160, maxRow_ is (160 - 40) / 30
  // - 1 = 3.
  if (const std::vector<int>& byRow = ArrowsByRow(); !byRow.empty())
    maxRow_ = std::max(0, (layout_.Arrows[static_cast<size_t>(byRow.back())].Y - g.CalendarHeight) / g.RowHeight - 1);
  // Recorded for AutoAlign, which rebuilds when any of the three differs.
  builtStart_ = Calendar.StartDay;
  builtScale_ = Calendar.ScaleType;
  builtColWidth_ = Calendar.ColWidth;
  laidOut_ = true;
}

// ---------------------------------------------------------------- hit tests and dragging

TVXPrjObject* TDCProject::TaskAt(int x, int y) {
  // Null while the layout is stale.
  return Current() ? DCTaskAt(*Project, layout_, Geometry(), x, y, true) : nullptr;
}

std::optional<tagPOINT> TDCProject::FindTaskByName(const std::string& name) {
  return Current() ? DCFindTaskByName(*Project, layout_, name) : std::nullopt;
}

std::pair<int, int> TDCProject::Span(const TVXPrjObject* t) const {
  // Pixel extent from free-float start to free-float end, used for both the drag band and the
  // selection mark.
  return {Calendar.GetDayLeft(t->FFStartDate), Calendar.GetDayRight(t->FFEndDate)};
}

void TDCProject::BeginDrag(int x, int y) {
  if (!Current()) return;
  TVXPrjObject* t = DCTaskAt(*Project, layout_, Geometry(), x, y, false);
  if (!t) return;
  Project->SetSelected(t);
  DragTask = t;
  Dragging = true;
  DragStartY = y;
  // -1 means no band has been drawn yet.
  DragLastY = -1;
  dragMoved_ = false;
}

void TDCProject::DragMove(int y) {
  if (!Dragging) return;
  // Until the pointer first passes 10 pixels from the press it is ignored: pressing at 100, a move
  // to 108 does nothing, a move to 111 starts the drag.
  if (!dragMoved_ && std::abs(y - DragStartY) <= 10) return;
  dragMoved_ = true;
  DragLastY = y;
  Repaint();
}

void TDCProject::EndDrag(int y) {
  if (!Dragging) return;
  Dragging = false;
  // A release more than 10 pixels away counts even when no move arrived in between.
  const bool moved = dragMoved_ || std::abs(y - DragStartY) > 10;
  if (DragTask && moved && Current()) {
    const int row = RowAt(y);
    // Only a new row rebuilds; it is also kept in draggedRows_ so a later full rebuild in
    // SetProject does not lose it.
    if (row != DragTask->DcRow) {
      DragTask->DcRow = row;
      draggedRows_[DragTask] = row;
      BuildLayout();
      host_->AdjustScrollBar();
    }
  }
  DragTask = nullptr;
  DragLastY = -1;
  dragMoved_ = false;
  Repaint();
}

void TDCProject::BeforeTaskDelete(TVXPrjObject* node) {
  if (DragTask && IsInSubtree(DragTask, node)) CancelDrag();
  // The node pool hands a deleted task's memory to the next node made, which
  // would find the row the deleted one was dragged to under its address.
  std::vector<TVXPrjObject*> doomed{node};
  // Erases node and each descendant; it stops early once the map is empty.
  while (!doomed.empty() && !draggedRows_.empty()) {
    TVXPrjObject* n = doomed.back();
    doomed.pop_back();
    draggedRows_.erase(n);
    for (int i = 0; i < n->ChildCount(); ++i) doomed.push_back(n->GetChild(i));
  }
}

void TDCProject::CancelDrag() {
  // Only a band already drawn needs a repaint to vanish.
  const bool shown = DragLastY >= 0;
  Dragging = false;
  DragTask = nullptr;
  DragLastY = -1;
  dragMoved_ = false;
  if (shown) Repaint();
}

void TDCProject::DrawDragBand(gdi::Dc& dc) const {
  if (!Dragging || !DragTask || DragLastY < 0) return;
  const auto [l, r] = Span(DragTask);
  // A band 10 pixels high, centred on the pointer.
  dc.InvertRect({l, DragLastY - 5, r, DragLastY + 5});
}

// ---------------------------------------------------------------- drawing

int TDCProject::GetTotalWidth() const { return Calendar.GetDayRight(Project->EndDate + 6); }

int TDCProject::GetTotalHeight() const {
  // Calendar plus rows up to maxRow_ plus two, in long long and capped at 2^30; e.g. 40 + 30 * (3
  // + 2) = 190.
  const long long h = CalendarHeight + static_cast<long long>(RowHeight) * (std::max(0, maxRow_) + 2);
  return static_cast<int>(std::min<long long>(h, 1 << 30));
}

void TDCProject::DrawCalendar(gdi::Dc& dc, int x, int width) {
  gdi::SelectGuard font(dc, CreateFontByTFont(&Font));
  Calendar.Draw(dc, {x, 0, x + width, CalendarHeight}, std::max(GetTotalHeight(), ViewHeight));
}

void TDCProject::Draw(gdi::Dc& dc, int l, int t, int r, int b, bool selectionMarks) {
  if (!Current()) return;
  const TTaskIterator& tasks = Project->TaskIterator;
  {
    gdi::SelectGuard font(dc, CreateFontByTFont(EventDraw.Font.get()));
    // Measured again on this context, which may differ from the one MeasureEvents used.
    EventDraw.Init(dc, 2 * tasks.Count());
    EventSpan = 2 * EventDraw.Radius;
  }
  const int es = EventDraw.Radius;
  const gdi::COLORREF oldText = dc.SetTextColor(gdi::ColorToRGB(LabelFont.Color()));
  {
    gdi::SelectGuard font(dc, CreateFontByTFont(&LabelFont));
    // One wide CJK character's width, the unit DrawFitted wraps and fits by.
    const int cx = dc.TextExtent("长").cx;

    // Task arrows near the window, in task order.
    const int wl = l - 150, wr = r + 150, wt = t - 30, wb = b + 30;
    std::vector<int> shown;
    const std::vector<int>& arrowsByRow = ArrowsByRow();
    // lower_bound requires the row order to be sorted by Y; it finds the first arrow at or below
    // wt.
    auto first = std::lower_bound(arrowsByRow.begin(), arrowsByRow.end(), wt,
                                  [&](int i, int y) { return layout_.Arrows[i].Y < y; });
    for (auto it = first; it != arrowsByRow.end() && layout_.Arrows[*it].Y <= wb; ++it) {
      const TDCArrow& a = layout_.Arrows[*it];
      if (a.LeftX <= wr && a.RightX >= wl) shown.push_back(*it);
    }
    // Back into task order, so drawing order does not depend on how the window is scrolled.
    std::sort(shown.begin(), shown.end());
    // Ends are clamped to the margins, so a very long arrow is drawn only across the window.
    auto clamp = [&](int x) { return std::clamp(x, wl, wr); };
    for (int i : shown) {
      const TVXPrjObject* task = tasks[i];
      const TDCArrow& a = layout_.Arrows[i];
      if (task->CostDays > 0) {
        // A plan type outside 1-8 was refused when the layout was built.
        if (task->PlanType < 1 || task->PlanType > 8) continue;
        const TTaskLine& line = task->Critical ? CriticalDraw : TaskDraw;
        line.Draw(dc, clamp(a.SolidStartX), clamp(a.SolidEndX), clamp(a.FloatFromX), clamp(a.FloatToX), a.Y, es,
                  a.EndEvent != 0);
      }
      // Labels are drawn even for tasks with no cost, which draw no line.
      DrawTaskLabels(dc, task, a.LeftX, a.RightX, a.Y, cx);
    }

    // Dummies whose route meets the window.
    const int g = static_cast<int>(1.5 * es);
    const gdi::TRect dw{l - g, t - g, r + g, b + g};
    const TTaskLinkIterator& links = Project->TaskLinkIterator;
    // A long dummy is cut at every arrow it crosses: only its pieces and hops
    // near the window are drawn, the head only with the last piece.
    auto meets = [&](int x1, int y1, int x2, int y2) {
      return std::max(x1, x2) >= dw.Left && std::min(x1, x2) <= dw.Right && std::max(y1, y2) >= dw.Top &&
             std::min(y1, y2) <= dw.Bottom;
    };
    std::vector<TDCSegment> pieces;
    for (size_t i = 0; i < dummies_.size(); ++i) {
      // Slots without a dummy are null.
      if (!dummies_[i]) continue;
      const TDCDummy& d = *dummies_[i];
      // The dummy's bounding box rejects it before any segment is tested.
      if (d.Bounds.Right < dw.Left || d.Bounds.Left > dw.Right || d.Bounds.Bottom < dw.Top || d.Bounds.Top > dw.Bottom)
        continue;
      const TVXTaskLink* link = links[static_cast<int>(i)];
      const TVirtualLine& line = link->GetCritical() ? CriticalVirtualDraw : VirtualDraw;
      if (!d.Crossings.empty()) {
        gdi::SelectGuard pen(dc, gdi::CreatePen(d.Thin ? gdi::PS_SOLID : gdi::PS_DOT, 1, gdi::ColorToRGB(line.Color)));
        for (auto c = d.Crossings.rbegin(); c != d.Crossings.rend(); ++c) {
          if (!meets(c->x - BridgeGap, c->y - BridgeGap, c->x + BridgeGap, c->y + BridgeGap)) continue;
          TBridgeLine hop;
          // The hop's direction depends on whether an event lies one pixel past the crossing's
          // right gap.
          hop.Direction = index_->EventAt(c->x + BridgeGap + 1, c->y) ? 0 : 1;
          hop.Draw(dc, c->x, c->y, BridgeGap);
        }
      }
      pieces.clear();
      for (const TDCSegment& s : d.Segments)
        if (meets(s.x1, s.y1, s.x2, s.y2)) pieces.push_back(s);
      const TDCSegment* last = d.Segments.empty() ? nullptr : &d.Segments.back();
      const bool lastShown = last && meets(last->x1, last->y1, last->x2, last->y2);
      // Drawn whole when every piece is near the window; otherwise only the near pieces, with the
      // head only if the last segment is among them.
      if (pieces.size() == d.Segments.size())
        line.Draw(dc, d.Segments, es, d.Arrow, d.Thin);
      else
        line.Draw(dc, pieces, es, d.Arrow && lastShown, d.Thin);
      const int lx = std::min(d.LabelFrom.x, d.LabelTo.x), rx = std::max(d.LabelFrom.x, d.LabelTo.x);
      const int ty = std::min(d.LabelFrom.y, d.LabelTo.y), by = std::max(d.LabelFrom.y, d.LabelTo.y);
      // The 50-pixel margin matches the label boxes in DrawLinkLabel.
      if (meets(lx - 50, ty - 50, rx + 50, by + 50)) DrawLinkLabel(dc, link, d);
    }

    // Events, from the last to the first.
    gdi::SelectGuard eventFont(dc, CreateFontByTFont(EventDraw.Font.get()));
    std::vector<int> events;
    const std::vector<int>& eventsByRow = EventsByRow();
    auto e0 = std::lower_bound(eventsByRow.begin(), eventsByRow.end(), dw.Top,
                               [&](int i, int y) { return layout_.Events[i].Y < y; });
    for (auto it = e0; it != eventsByRow.end() && layout_.Events[*it].Y <= dw.Bottom; ++it) {
      const TDCEvent& e = layout_.Events[*it];
      if (e.X >= dw.Left && e.X <= dw.Right) events.push_back(*it);
    }
    // Descending indexes, so lower-numbered events are painted last and lie on top.
    std::sort(events.rbegin(), events.rend());
    for (int i : events) {
      const TDCEvent& e = layout_.Events[i];
      EventDraw.Draw(dc, {e.X, e.Y}, e.Number, false);
    }
  }
  dc.SetTextColor(oldText);

  // Marked only when the selected node is one of this project's tasks.
  if (selectionMarks && Project->Selected && tasks.TaskIndexOf(Project->Selected) >= 0) {
    const TVXPrjObject* s = Project->Selected;
    const auto [sl, sr] = Span(s);
    const int y = RowY(s->DcRow);
    dc.InvertRect({sl, y - 5, sr, y + 5});
  }
}

namespace {

// Draws the text word-wrapped in a box of the given width, lines measured
// with cx-wide characters; the font shrinks a point at a time (not below 1
// point) until the lines fit the height, and what still does not fit is clipped.
void DrawFitted(gdi::Dc& dc, const vcl::TFont& base, const std::string& text, int left, int right, int edge,
                bool above, int height, int cx) {
  if (text.empty() || height <= 0) return;
  // Rounded down to whole characters: width 100 with cx 12 gives 96.
  const int usable = (right - left) / cx * cx;
  if (usable <= 0) return;
  vcl::TFont font(base);
  int size = font.Size();
  gdi::SelectGuard guard(dc, CreateFontByTFont(&font));
  int lines = 0, th = 0;
  for (;;) {
    const gdi::TSize ext = dc.TextExtent(text);
    th = ext.cy;
    // Rounded up: a 250-pixel text in 96 usable pixels needs 3 lines.
    lines = (ext.cx + usable - 1) / usable;
    if (lines * th <= height || size <= 1) break;
    font.SetSize(--size);
    dc.SelectObject(CreateFontByTFont(&font));
  }
  // At size 1 the lines may still overrun, so the box is cut to the height.
  const int h = std::min(lines * th, height);
  gdi::TRect box = above ? gdi::TRect{left, edge - h, right, edge} : gdi::TRect{left, edge, right, edge + h};
  dc.DrawText(text, box, gdi::DT_WORDBREAK | gdi::DT_CENTER | (above ? gdi::DT_BOTTOM : gdi::DT_TOP));
}

}  // namespace

void TDCProject::DrawTaskLabels(gdi::Dc& dc, const TVXPrjObject* task, int left, int right, int y, int cx) {
  // Nothing when the arrow is narrower than one character.
  if (cx <= 0 || right - left < cx) return;
  const int es = EventDraw.Radius;
  int h = RowHeight - 3;
  TVXPrjObject& node = const_cast<TVXPrjObject&>(*task);
  // Wide enough for both end circles plus a character: text sits between the circles, 3 pixels off
  // the line; otherwise it spans the whole arrow a radius away and loses a radius of height.
  const bool narrowed = right - left >= EventSpan + cx;
  int bl = left, br = right;
  if (narrowed) {
    bl += es;
    br -= es;
  } else {
    h -= es;
  }
  if (task->MileStone) {
    // 0x0000FF is red in COLORREF's 0x00BBGGRR order; milestones show only their name.
    const gdi::COLORREF old = dc.SetTextColor(0x0000FF);
    DrawFitted(dc, LabelFont, task->Name, bl, br, narrowed ? y - 3 : y - es, true, h, cx);
    dc.SetTextColor(old);
    return;
  }
  DrawFitted(dc, LabelFont, TopShowString.GetShowString(node), bl, br, narrowed ? y - 3 : y - es, true, h, cx);
  // In the wide-text case the bottom text loses one more radius.
  if (!narrowed) h -= es;
  DrawFitted(dc, LabelFont, BottomShowString.GetShowString(node), bl, br, narrowed ? y + 3 : y + es, false, h, cx);
}

void TDCProject::DrawLinkLabel(gdi::Dc& dc, const TVXTaskLink* link, const TDCDummy& d) {
  const TPoint a = d.LabelFrom, b = d.LabelTo;
  // A zero-length label line gets no text.
  if (a.x == b.x && a.y == b.y) return;
  const std::string type = LinkTypeText(link->Type);
  // The lag is truncated toward zero: 2.7 gives "2", -1.5 gives "-1".
  const std::string lag = std::to_string(static_cast<long long>(std::trunc(link->FreeTime)));
  constexpr unsigned kOne = gdi::DT_SINGLELINE;
  // Vertical: type to the left, lag to the right; horizontal: type above, lag below; a slanted
  // line gets no label.
  if (a.x == b.x) {
    const int lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    gdi::TRect left{a.x - 50, lo, a.x - 2, hi}, right{a.x + 2, lo, a.x + 50, hi};
    dc.DrawText(type, left, kOne | gdi::DT_RIGHT | gdi::DT_VCENTER);
    dc.DrawText(lag, right, kOne | gdi::DT_LEFT | gdi::DT_VCENTER);
  } else if (a.y == b.y) {
    const int lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
    gdi::TRect above{lo, a.y - 50, hi, a.y - 2}, below{lo, a.y + 2, hi, a.y + 50};
    dc.DrawText(type, above, kOne | gdi::DT_CENTER | gdi::DT_BOTTOM);
    dc.DrawText(lag, below, kOne | gdi::DT_CENTER | gdi::DT_TOP);
  }
}

}  // namespace KWPrjStruct
