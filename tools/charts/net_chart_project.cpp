/*
 * Lays out, paints and handles mouse input for a network chart of a project's nodes and links.
 * TNCPrjDataChangeLink receives the project's before and after change hooks: it drops the layout's
 * cached extent and box index, asks the host to repaint, and realigns when the outermost update
 * scope ends. TNCProject places nodes and then routes links, keeps a box index so a paint draws
 * only what meets its rectangle, and runs a mouse action from down through move to up. The Busy
 * flag, set through BusyScope during alignment, paint and mouse handling, stops the change hooks
 * from repainting or realigning in response to the layout's own edits.
 */
#include "tools/charts/net_chart_project.h"

#include <algorithm>

#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "tools/charts/net_routing.h"
#include "tools/controls/flat_controls.h"

namespace KWPrjStruct {

namespace {

// Copies the edges in Left, Top, Right, Bottom order into the drawing layer's rectangle.
gdi::TRect ToGdi(const TRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

// Room around a route for the arrow head and the hops' bulges.
constexpr int kRouteMargin = 16;

// The route's bounding box, grown by the margin.
gdi::TRect RouteBounds(const TVXTaskLink* link) {
  // Starts from the first point, so the route needs at least one; only links that pass Drawable,
  // with two or more points, are indexed. Points (10,20) and (50,5) give 10,5,50,20, which is
  // returned grown to -6,-11,66,36.
  gdi::TRect b{link->Points[0].x, link->Points[0].y, link->Points[0].x, link->Points[0].y};
  for (int i = 1; i < link->PointCount; ++i) {
    b.Left = std::min(b.Left, link->Points[i].x);
    b.Top = std::min(b.Top, link->Points[i].y);
    b.Right = std::max(b.Right, link->Points[i].x);
    b.Bottom = std::max(b.Bottom, link->Points[i].y);
  }
  return {b.Left - kRouteMargin, b.Top - kRouteMargin, b.Right + kRouteMargin, b.Bottom + kRouteMargin};
}

// The box a node is painted for: its own, with the sign's 15 pixels above
// and the same below.
gdi::TRect NodeBounds(const TNCMetrics& m, const TVXPrjObject* node) {
  // A client rect with Top 100 and Bottom 140 is indexed from 85 to 155, so a paint rectangle that
  // touches only the sign still finds the node.
  const TRect b = NCTaskClientRect(m, node);
  return {b.Left, b.Top - 15, b.Right, b.Bottom + 15};
}

// A link the paint draws: both ends shown, a route of two points or more.
bool Drawable(const TVXTaskLink* link) {
  // A negative VisibleIndex on either end task keeps the link out of both the index and the paint.
  return link && link->FrontTask && link->Task && link->FrontTask->VisibleIndex >= 0 &&
         link->Task->VisibleIndex >= 0 && link->PointCount >= 2;
}

}  // namespace

// Busy for a scope, whichever way the scope ends.
struct TNCProject::BusyScope {
  // Keeps the previous flag, so a nested scope, such as AutoAlign inside MouseDown's scope,
  // restores true rather than clearing Busy early.
  explicit BusyScope(TNCProject& p) : p_(p), was_(p.Busy) { p.Busy = true; }
  ~BusyScope() { p_.Busy = was_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  TNCProject& p_;
  bool was_;
};

// ---------------------------------------------------------------- change link

void TNCPrjDataChangeLink::RepaintWhenTracking() {
  // Repaints only when the layout is not busy and the project has NeedEditStatus set.
  if (!Layout->Busy && Project && Project->NeedEditStatus) Layout->Host()->ChartChanged();
}

// Before hooks only drop the cached extent and index, because the counts and positions these hold
// may go stale during the change.
void TNCPrjDataChangeLink::BeforeProjectChange() { Layout->LayoutChanged(); }
void TNCPrjDataChangeLink::BeforeTaskChange(TVXPrjObject*) { Layout->LayoutChanged(); }
void TNCPrjDataChangeLink::BeforeTaskDelete(TVXPrjObject*) { Layout->LayoutChanged(); }
void TNCPrjDataChangeLink::BeforeTaskLinkChange(TVXTaskLink*) { Layout->LayoutChanged(); }
void TNCPrjDataChangeLink::BeforeTaskLinkDelete(TVXTaskLink*) { Layout->LayoutChanged(); }

void TNCPrjDataChangeLink::AfterProjectChange() {
  Layout->LayoutChanged();
  RepaintWhenTracking();
}

void TNCPrjDataChangeLink::AfterTaskChange(TVXPrjObject*) {
  Layout->LayoutChanged();
  RepaintWhenTracking();
}

void TNCPrjDataChangeLink::AfterTaskAdd(TVXPrjObject*) {
  Layout->LayoutChanged();
  RepaintWhenTracking();
}

void TNCPrjDataChangeLink::AfterTaskLinkChange(TVXTaskLink*) {
  Layout->LayoutChanged();
  RepaintWhenTracking();
}

void TNCPrjDataChangeLink::AfterTaskLinkAdd(TVXTaskLink*) {
  Layout->LayoutChanged();
  RepaintWhenTracking();
}

// Unlike the other after hooks, a deletion does not check NeedEditStatus and repaints whenever the
// layout is not busy.
void TNCPrjDataChangeLink::AfterTaskDelete() {
  Layout->LayoutChanged();
  if (!Layout->Busy) Layout->Host()->ChartChanged();
}

void TNCPrjDataChangeLink::BeginUpdate() {
  Layout->LayoutChanged();
  // Each BeginUpdate is matched by an EndUpdate, which lowers Depth.
  ++Depth;
}

void TNCPrjDataChangeLink::EndUpdate() {
  Layout->LayoutChanged();
  // Nested scopes align once, at the end of the outermost.
  if (Depth > 0) --Depth;
  // After two BeginUpdate calls, the first EndUpdate leaves Depth at 1 and returns, and the second
  // reaches 0 and aligns. Extra EndUpdate calls leave Depth at 0. While the host is hidden,
  // AlignPending records that an alignment is still owed.
  if (Depth > 0 || Layout->Busy) return;
  if (Layout->Host()->IsVisible())
    Layout->AutoAlign();
  else
    Layout->AlignPending = true;
}

void TNCPrjDataChangeLink::SetSelect(TVXPrjObject*, TVXPrjObject*) {
  // Reports the project's current selection rather than the hook's arguments.
  Layout->Host()->TaskSelected(Project, Project ? Project->Selected : nullptr);
  if (!Layout->Busy) Layout->Host()->ChartChanged();
}

// ---------------------------------------------------------------- layout

TNCProject::TNCProject(TNCHost* host) : host_(host) {
  // The chart starts with an empty project of its own.
  Project = new TVXProject();
  ChangeLink = std::make_unique<TNCPrjDataChangeLink>(Project, this);
}

TNCProject::~TNCProject() {
  // The change link is released before the project it refers to is deleted.
  ChangeLink.reset();
  if (OwnsProject) delete Project;
}

void TNCProject::SetProject(TVXProject* project) {
  // Passing the current project does nothing. Passing null always replaces the project with a
  // fresh empty one.
  if (project && project == Project) return;
  // Detaches the old link before its project can be deleted.
  ChangeLink->SetProject(nullptr);
  if (OwnsProject) delete Project;
  // No project shows an empty one of the chart's own.
  OwnsProject = project == nullptr;
  Project = project ? project : new TVXProject();
  // Binds a new link to the new project. Any alignment still owed to the old project is dropped.
  ChangeLink = std::make_unique<TNCPrjDataChangeLink>(Project, this);
  AlignPending = false;
  LayoutChanged();
}

void TNCProject::AutoAlign() {
  // Hooks fired during placement see Busy and do not recurse into repaint or realignment. Clearing
  // reported_ lets each alignment log one warning again.
  const BusyScope busy(*this);
  AlignPending = false;
  reported_ = false;
  AlignTaskPosition();
  // Scroll bars are set between node placement and link routing, and routing uses the outline that
  // placement recorded in placing_.
  host_->AdjustScrollBar(true);
  AlignTaskLinkPosition(NCPlacedOutline(placing_));
}

void TNCProject::AlignTaskPosition() {
  const TNCCell extent = NCAlignTaskPosition(*Project, &placing_);
  // LayoutChanged invalidates extent_, so the placement's extent is stored only after it.
  LayoutChanged();
  // Known from the placement: the scroll bars that follow need no walk
  // over the nodes.
  extent_ = {true, Project->ExpandFoldIterator.Count(), extent.Col, extent.Row};
}

// Routes without a placed outline. Used after a drag moves one node.
void TNCProject::AlignTaskLinkPosition() { AlignTaskLinkPosition(TNCPlacedOutline{}); }

void TNCProject::AlignTaskLinkPosition(const TNCPlacedOutline& placed) {
  NCAlignTaskLinkPosition(*Project, host_->Metrics(), placed, &routing_);
  LayoutChanged();
}

void TNCProject::LayoutChanged() {
  extent_.valid = false;
  index_.valid = false;
  index_.nodes.Clear();
  index_.links.Clear();
}

const TNCProject::TExtent& TNCProject::Extent() const {
  const int count = Project->ExpandFoldIterator.Count();
  // Rebuilds from NCMaxLeft and NCMaxTop when the cache is invalid or when the number of outline
  // entries has changed since it was cached.
  if (!extent_.valid || extent_.outlineCount != count)
    extent_ = {true, count, NCMaxLeft(*Project), NCMaxTop(*Project)};
  return extent_;
}

void TNCProject::EnsureDrawIndex(const TNCMetrics& m) {
  TExpandFoldIterator& outline = Project->ExpandFoldIterator;
  const TTaskLinkIterator& links = Project->TaskLinkIterator;
  const int nodeCount = outline.Count(), linkCount = links.Count();
  const TNCMetrics& was = index_.metrics;
  // The index is kept only while both counts and the four metrics match, so a zoom that changes
  // task size or spacing forces a rebuild.
  if (index_.valid && index_.outlineCount == nodeCount && index_.linkCount == linkCount &&
      was.TaskWidth == m.TaskWidth && was.TaskHeight == m.TaskHeight && was.ColDistance == m.ColDistance &&
      was.RowDistance == m.RowDistance)
    return;
  std::vector<TNCBoxIndex::TItem> items;
  items.reserve(static_cast<std::size_t>(nodeCount));
  // Items hold outline positions rather than pointers, so Draw looks each node up in the live
  // list.
  for (int i = 0; i < nodeCount; ++i) items.push_back({NodeBounds(m, outline[i]), i});
  index_.nodes.Build(std::move(items));
  items.clear();
  for (int i = 0; i < linkCount; ++i)
    if (TVXTaskLink* link = links[i]; Drawable(link)) items.push_back({RouteBounds(link), i});
  index_.links.Build(std::move(items));
  index_.metrics = m;
  index_.outlineCount = nodeCount;
  index_.linkCount = linkCount;
  index_.valid = true;
}

void TNCProject::ReportOnce(const char* problem) {
  // Logs at most once between alignments, since AutoAlign clears reported_.
  if (reported_) return;
  reported_ = true;
  sys::OutputDebugString(std::string("Network chart: a node drawn in the warning style: ") + problem);
}

TFrameDraw& TNCProject::ObjectFrameDraw(const TVXPrjObject* node) {
  const char* problem = nullptr;
  // A node that reports a problem is still drawn, using the style that was returned.
  const TNCStyle s = NCObjectStyle(*node, &problem);
  if (problem) ReportOnce(problem);
  return Style(s);
}

void TNCProject::Task_Draw(TVXPrjObject* node, gdi::Dc& dc, bool selectionMarks) {
  const TNCMetrics m = host_->Metrics();
  const TRect box = NCTaskClientRect(m, node);
  const TFrameDraw& style = ObjectFrameDraw(node);
  // Nodes with children, and foreign-project nodes, show an expanded or folded sign. All other
  // nodes show none.
  const int sign = node->ChildCount() > 0 || node->GetTaskType() == ttForeignProject
                       ? (node->Expanded ? TFrameDraw::efExpanded : TFrameDraw::efFolded)
                       : TFrameDraw::efNone;
  const int zoom = host_->Zoom();
  // With TaskHeight 50 and zoom 6: 400/6 is 66, 66*6 is 396, 396/8 is 49, half of that is 24, plus
  // 2 gives a cut of 26.
  const int cut = (m.TaskHeight * 8 / zoom * zoom / 8) / 2 + 2;
  style.Draw(dc, box.Left, box.Top, box.Right, box.Bottom, cut, node, selectionMarks && node == Project->Selected,
             sign);
}

void TNCProject::TaskLink_Draw(TVXTaskLink* link, gdi::Dc& dc) {
  const TNCLinkDraw& drawer = link->GetCritical() ? CriticalLinkDraw : LinkDraw;
  gdi::TPoint points[6];
  // Only six route points fit the local array. Extra points are dropped, and a negative count
  // draws none.
  const int count = std::clamp(link->PointCount, 0, 6);
  for (int i = 0; i < count; ++i) points[i] = {link->Points[i].x, link->Points[i].y};
  std::vector<gdi::TPoint> bridges;
  if (link->Bridges) {
    // A negative BridgeCount reserves nothing, and the loop does not run.
    bridges.reserve(static_cast<std::size_t>(std::max(0, link->BridgeCount)));
    for (int i = 0; i < link->BridgeCount; ++i) bridges.push_back({link->Bridges[i].x, link->Bridges[i].y});
  }
  // The last argument is an eighth of ColDistance, so 40 gives 5.
  drawer.DrawWidthBridge(dc, points, count, link->BridgeSegment, static_cast<int>(bridges.size()), bridges,
                         host_->Metrics().ColDistance / 8);
}

void TNCProject::Draw(gdi::Dc& dc, const gdi::TRect& rect, bool selectionMarks) {
  vcl::TFont font = host_->ChartFont();
  // Zoom is in eighths: at zoom 8 a height of 16 stays 16, and at zoom 4 it becomes 8.
  font.SetHeight(font.Height() * host_->Zoom() / 8);
  const gdi::SelectGuard fontScope(dc, CreateFontByTFont(&font));
  // Busy while painting, so changes made during drawing do not request another repaint.
  const BusyScope busy(*this);
  const TNCMetrics m = host_->Metrics();
  EnsureDrawIndex(m);
  // Nodes in outline order (a later one drawn over an earlier in a shared
  // cell), then the links in link order, critical ones first.
  TExpandFoldIterator& outline = Project->ExpandFoldIterator;
  hits_.clear();
  index_.nodes.Query(rect, hits_);
  // Sorting restores outline order, whatever order Query returns.
  std::sort(hits_.begin(), hits_.end());
  for (const int i : hits_) {
    try {
      Task_Draw(outline[i], dc, selectionMarks);
    } catch (const std::exception& e) {
      ReportOnce(e.what());  // one odd node never stops the paint
    }
  }
  // Member vectors are reused across paints, so their capacity carries over.
  critical_.clear();
  plain_.clear();
  const TTaskLinkIterator& links = Project->TaskLinkIterator;
  hits_.clear();
  index_.links.Query(rect, hits_);
  std::sort(hits_.begin(), hits_.end());
  for (const int i : hits_) {
    // Positions index the live lists, so a link changed behind the
    // layout's back is at worst culled wrongly, never a stale pointer.
    TVXTaskLink* link = links[i];
    if (Drawable(link)) (link->GetCritical() ? critical_ : plain_).push_back(link);
  }
  for (auto* list : {&critical_, &plain_})
    for (TVXTaskLink* link : *list) {
      try {
        TaskLink_Draw(link, dc);
      } catch (const std::exception& e) {
        ReportOnce(e.what());
      }
    }
}

void TNCProject::DrawFrame(gdi::Dc& dc, const gdi::TRect& r, int kind) {
  // A kind above 2 throws. Kinds up to 2 other than 2 draw nothing. Kind 2 draws a 3-pixel green
  // frame 2 pixels outside r.
  if (kind > 2) throw sys::Exception("任务框架类型未定义");
  if (kind != 2) return;
  const gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 3, gdi::RGB(0, 128, 0)));
  const int l = r.Left - 2, t = r.Top - 2, rt = r.Right + 2, b = r.Bottom + 2;
  dc.MoveToEx(l, t);
  dc.LineTo(rt, t);
  dc.LineTo(rt, b);
  dc.LineTo(l, b);
  dc.LineTo(l, t);
}

// ---------------------------------------------------------------- mouse

void TNCProject::MouseDown(int, int x, int y) {
  // The previous selection is remembered, so a repaint is requested only when the click changed
  // it.
  TVXPrjObject* before = Project->Selected;
  {
    const BusyScope busy(*this);
    // A hit on a node's sign takes priority over starting a drag.
    if (!StartExpandFold(x, y)) StartDragTask(x, y);
  }
  if (Project->Selected != before) host_->ChartChanged();
}

bool TNCProject::StartExpandFold(int x, int y) {
  const TNCMetrics m = host_->Metrics();
  TExpandFoldIterator& outline = Project->ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) {
    TVXPrjObject* node = outline[i];
    const TRect b = NCTaskClientRect(m, node);
    // The sign area runs from Left to Left+10 and from 13 pixels above Top up to, but not
    // including, Top. For a box at 100,200 that is x 100..110 and y 187..199.
    if (!(b.Left <= x && x <= b.Left + 10 && b.Top - 13 <= y && y < b.Top)) continue;
    // A node that cannot expand or fold is passed over, and the scan continues with later nodes.
    if (!outline.CanExpandFold(i)) continue;
    if (node->Expanded)
      outline.Fold(i);
    else
      outline.Expand(i);
    Project->SetSelected(node);
    MouseAction = maExpandFold;
    AutoAlign();
    host_->ChartChanged();
    host_->ShowNavigation();
    return true;
  }
  return false;
}

bool TNCProject::StartDragTask(int x, int y) {
  const TNCMetrics m = host_->Metrics();
  TExpandFoldIterator& outline = Project->ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) {
    TVXPrjObject* node = outline[i];
    const TRect b = NCTaskClientRect(m, node);
    // The first node in outline order whose box contains the point wins, with the edges inclusive.
    if (!(b.Left <= x && x <= b.Right && b.Top <= y && y <= b.Bottom)) continue;
    Project->SetSelected(node);
    // Records the cell under the pointer. The frame stays hidden until the pointer enters another
    // cell.
    DragRect = ToGdi(NCPointAtRect(m, x, y));
    DragFrameShown = false;
    MouseAction = maDragTask;
    return true;
  }
  return false;
}

void TNCProject::MouseMove(int x, int y) {
  switch (MouseAction) {
    case maDragTask: DragingTask(x, y); break;
    case maNone:
    case maExpandFold: break;
    default: throw sys::Exception("网络图动作错误");
  }
}

void TNCProject::DragingTask(int x, int y) {
  const gdi::TRect r = ToGdi(NCPointAtRect(host_->Metrics(), x, y));
  // Only Left and Top are compared, so a repaint happens only when the pointer crosses into
  // another cell.
  if (r.Left == DragRect.Left && r.Top == DragRect.Top) return;
  // The paint draws the frame last, over the chart, while the drag lasts.
  DragRect = r;
  DragFrameShown = true;
  host_->ChartChanged();
}

void TNCProject::MouseUp(int, int x, int y) {
  const BusyScope busy(*this);
  switch (MouseAction) {
    case maNone: break;
    case maDragTask: EndDragTask(x, y); break;
    case maExpandFold: MouseAction = maNone; break;
    default: throw sys::Exception("网络图动作错误");
  }
}

void TNCProject::EndDragTask(int x, int y) {
  MouseAction = maNone;
  // Clears the flag and keeps its old value, so a drop back on the starting cell still repaints to
  // remove the frame.
  const bool framed = std::exchange(DragFrameShown, false);
  TVXPrjObject* node = Project->Selected;
  // With no selection, the drag ends without moving anything.
  if (!node) return;
  const TNCMetrics m = host_->Metrics();
  TNCCell cell = NCPointAtTaskPosition(m, x, y);
  // A drop outside the grid lands on its nearest cell, one past the last at most.
  cell.Col = std::clamp(cell.Col, 0, MaxLeft() + 1);
  cell.Row = std::clamp(cell.Row, 0, MaxTop() + 1);
  if (node->ChartLeft == cell.Col && node->ChartTop == cell.Row) {
    if (framed) host_->ChartChanged();
    return;
  }
  node->ChartLeft = cell.Col;
  node->ChartTop = cell.Row;
  // Only links are rerouted, and nodes are not placed again, so the dropped node keeps its new
  // cell.
  AlignTaskLinkPosition();
  host_->AdjustScrollBar(false);
  host_->ChartChanged();
}

std::optional<gdi::TPoint> TNCProject::FindTaskByName(const std::string& name) {
  TExpandFoldIterator& outline = Project->ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) {
    TVXPrjObject* node = outline[i];
    // Only nodes in the outline are searched. The first match in outline order is selected.
    if (node->Name != name) continue;
    Project->SetSelected(node);
    const TRect b = NCTaskClientRect(host_->Metrics(), node);
    // Returns the centre of the node's box, so a box of 100,200,180,240 gives 140,220.
    return gdi::TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
  }
  return std::nullopt;
}

}  // namespace KWPrjStruct
