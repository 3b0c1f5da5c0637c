/*
 * Lays out and paints the neighbourhood of one current task, and turns scroll and mouse input into
 * a new current task or a new selection. TLGProject places boxes in the nodes' ChartRect only when
 * a task becomes current; drawing and hit tests read those rects back through ForEachNeighbour.
 * The change link forwards model events to it and does not repaint while Busy is set. TVXLogical
 * adds vertPos_ to mouse y, and subtracts it through the viewport origin when painting. It keeps
 * taskHeight_ at -1 until a DC has measured it, and layout and drawing both measure first when it
 * is still -1.
 */
#include "tools/charts/logical_chart.h"

#include <algorithm>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "tools/charts/print_charts.h"
#include "tools/charts/task_columns.h"
#include "tools/controls/flat_controls.h"

namespace KWPrjStruct {

namespace {

// Sets a flag for a scope, whichever way the scope ends.
class BusyScope {
 public:
  // Leaving sets false rather than the earlier value, so scopes on one flag must not nest.
  explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& flag_;
};

gdi::TRect ToRect(const TRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

// True when root is node itself or one of its ancestors; a null node gives false.
bool Inside(const TVXPrjObject* node, const TVXPrjObject* root) {
  for (const TVXPrjObject* n = node; n; n = n->Parent())
    if (n == root) return true;
  return false;
}

// Tasks and foreign-project nodes, not inside a foreign project, can be current.
bool CanBeCurrent(TVXPrjObject* node) {
  const TTaskType kind = node->GetType();
  return (kind == ttTask || kind == ttForeignProject) && !node->IsForeign();
}

}  // namespace

// ---------------------------------------------------------------- change link

void TLGPrjDataChangeLink::Repaint() {
  // Busy covers drawing and press handling, so events raised during those steps do not queue
  // another paint.
  if (!Chart->Busy) Chart->Owner->Invalidate();
}

void TLGPrjDataChangeLink::BeforeTaskDelete(TVXPrjObject* node) {
  // The subtree goes with the node, unannounced: the current task must not
  // outlive it.
  if (Chart->CurrTask && Inside(Chart->CurrTask, node)) Chart->CurrTask = nullptr;
}

// With no project or no tasks, the current task is left alone. Otherwise a selection that can be
// current is looked up again by its TaskID, and any other selection falls back to the first task
// in the list.
void TLGPrjDataChangeLink::EndUpdate() {
  TVXProject* p = Chart->Project;
  if (!p || p->TaskIterator.Count() == 0) return;
  TVXPrjObject* selected = p->Selected;
  if (selected && CanBeCurrent(selected))
    Chart->SetACurrTask(p->TaskByID(selected->TaskID));
  else
    Chart->SetACurrTask(p->TaskIterator[0]);
}

// A node already on screen (the current task, a predecessor or a successor) only needs the focus
// frame moved, so it is repainted without a new layout. With no current task every selection
// counts as shown, so this never picks a first current task. An off-screen node that cannot be
// current changes nothing and is not repainted.
void TLGPrjDataChangeLink::SetSelect(TVXPrjObject* newNode, TVXPrjObject*) {
  TVXPrjObject* curr = Chart->CurrTask;
  if (!newNode) {
    Chart->SetACurrTask(nullptr);
    Repaint();  // the picture of the former current task goes too
    return;
  }
  bool shown = !curr || newNode == curr;
  for (int i = 0; curr && !shown && i < curr->GetFrontTaskCount(); ++i)
    shown = curr->GetFrontTask(i)->FrontTask == newNode;
  for (int i = 0; curr && !shown && i < curr->GetLateTaskCount(); ++i)
    shown = curr->GetLateTask(i)->Task == newNode;
  if (shown) {
    Repaint();
    return;
  }
  if (CanBeCurrent(newNode)) Chart->SetACurrTask(newNode);
}

// ---------------------------------------------------------------- layout

TLGProject::TLGProject(TVXLogical* owner) : Owner(owner), ownProject_(std::make_unique<TVXProject>()) {
  Project = ownProject_.get();
  ChangeLink = std::make_unique<TLGPrjDataChangeLink>(Project, this);
}

TLGProject::~TLGProject() {
  ChangeLink.reset();
  ownProject_.reset();
}

// old takes the default project, if any, and frees it on return, after the change link has moved
// on. A caller's project leaves ownProject_ empty, so OwnsProject turns false; null builds a new
// default and turns it true.
void TLGProject::SetProject(TVXProject* project) {
  if (project == Project) return;
  std::unique_ptr<TVXProject> old = std::move(ownProject_);
  if (!project) {
    ownProject_ = std::make_unique<TVXProject>();
    project = ownProject_.get();
  }
  OwnsProject = ownProject_ != nullptr;
  Project = project;
  ChangeLink->SetProject(project);
  // A current task of the default project goes with it.
  if (old && CurrTask && CurrTask->Project() == old.get()) CurrTask = nullptr;
}

// Visits the far end of each predecessor link, then of each successor link, skipping null links
// and ends. A node linked twice, or the current task through a self link, is visited more than
// once.
template <class Fn>
void TLGProject::ForEachNeighbour(Fn fn) const {
  if (!CurrTask) return;
  for (int i = 0; i < CurrTask->GetFrontTaskCount(); ++i)
    if (TVXTaskLink* l = CurrTask->GetFrontTask(i); l && l->FrontTask) fn(static_cast<TVXPrjObject*>(l->FrontTask));
  for (int i = 0; i < CurrTask->GetLateTaskCount(); ++i)
    if (TVXTaskLink* l = CurrTask->GetLateTask(i); l && l->Task) fn(static_cast<TVXPrjObject*>(l->Task));
}

// Measuring comes before the Index check, so even a rejected node leaves taskHeight_ set. h is the
// larger of the taller column and the client height. Each column is centred in h, and the current
// box in the client width. Example: client 600 by 400, box 140 by 44, distances 40, three
// predecessors and one successor: h = max(252, 400) = 400, current box at (230, 178), predecessors
// at left 50 with tops 94, 178, 262, the successor at left 410, top 178.
void TLGProject::SetACurrTask(TVXPrjObject* t) {
  if (!t) {
    CurrTask = nullptr;
    return;
  }
  TVXLogical& c = *Owner;
  if (c.taskHeight_ == -1) c.MeasureTaskHeight();
  if (t->Index < 0) return;
  CurrTask = t;
  const int th = c.taskHeight_, tw = c.taskWidth_, rd = c.rowDistance_, cd = c.colDistance_;
  const int p = t->GetFrontTaskCount(), s = t->GetLateTaskCount();
  const int n = std::max({1, p, s});
  const int h = std::max(n * (th + rd), c.ClientHeight());
  TRect& box = t->ChartRect;
  box.Top = (h - th) / 2;
  box.Bottom = box.Top + th;
  box.Left = (c.ClientWidth() - tw) / 2;
  box.Right = box.Left + tw;
  // A null from neighbour leaves its slot empty, but the next box still moves down one slot.
  auto stack = [&](int count, int left, auto neighbour) {
    int top = (h - count * th - (count - 1) * rd) / 2;
    for (int i = 0; i < count; ++i, top += th + rd) {
      if (TVXPrjObject* node = neighbour(i)) node->ChartRect = {left, top, left + tw, top + th};
    }
  };
  const TRect current = box;  // a node linked to itself keeps its own box
  if (p > 0)
    stack(p, current.Left - tw - cd, [&](int i) -> TVXPrjObject* {
      TVXTaskLink* l = t->GetFrontTask(i);
      return l && l->FrontTask != t ? l->FrontTask : nullptr;
    });
  if (s > 0)
    stack(s, current.Right + cd, [&](int i) -> TVXPrjObject* {
      TVXTaskLink* l = t->GetLateTask(i);
      return l && l->Task != t ? l->Task : nullptr;
    });
  c.AdjustScrollBar();
  c.Invalidate();
}

void TLGProject::SetCurrTask(const std::string& taskId) { SetACurrTask(Project ? Project->TaskByID(taskId) : nullptr); }

// Leaves out the client height; AdjustScrollBar subtracts that itself.
int TLGProject::MaxHeight() const {
  if (!CurrTask) return 0;
  const int n = std::max(CurrTask->GetFrontTaskCount(), CurrTask->GetLateTaskCount());
  return n * (Owner->taskHeight_ + Owner->rowDistance_);
}

gdi::TRect TLGProject::Task_ClientRect(const TVXPrjObject* task) const { return ToRect(task->ChartRect); }

// Arrows start at the middle of the predecessor box's right edge and end at the middle of the
// successor box's left edge; a missing end gives (0, 0).
gdi::TPoint TLGProject::TaskLink_FirstPoint(const TVXTaskLink* link) const {
  if (!link->FrontTask) return {0, 0};
  const TRect& b = link->FrontTask->ChartRect;
  return {b.Right, (b.Top + b.Bottom) / 2};
}

gdi::TPoint TLGProject::TaskLink_LastPoint(const TVXTaskLink* link) const {
  if (!link->Task) return {0, 0};
  const TRect& b = link->Task->ChartRect;
  return {b.Left, (b.Top + b.Bottom) / 2};
}

// Grows from the client rect by each shown box plus the 6-pixel margin Task_Draw fills around it.
gdi::TRect TLGProject::PictureBounds() const {
  gdi::TRect b{0, 0, Owner->ClientWidth(), Owner->ClientHeight()};
  auto add = [&](const TVXPrjObject* node) {
    const TRect& r = node->ChartRect;
    b.Left = std::min(b.Left, r.Left - 6);
    b.Top = std::min(b.Top, r.Top - 6);
    b.Right = std::max(b.Right, r.Right + 6);
    b.Bottom = std::max(b.Bottom, r.Bottom + 6);
  };
  if (CurrTask) {
    add(CurrTask);
    ForEachNeighbour(add);
  }
  return b;
}

// Kind 0 fills the halves inset one pixel at the sides, draws the middle line only for a positive
// width, then outlines the box as a polyline. Kind 1 lies 4 pixels outside the left and top and 5
// outside the right and bottom; kind 2 lies 2 pixels out.
void TLGProject::DrawFrame(gdi::Dc& dc, gdi::TRect box, int kind) {
  const TVXLogical& c = *Owner;
  const int x1 = box.Left, y1 = box.Top, x2 = box.Right, y2 = box.Bottom;
  switch (kind) {
    case 0: {
      const int m = (y1 + y2) / 2;
      dc.FillRect({x1 + 1, y1, x2 - 1, m}, gdi::CreateSolidBrush(gdi::ColorToRGB(c.SubRowColor1)));
      dc.FillRect({x1 + 1, m, x2 - 1, y2 - 1}, gdi::CreateSolidBrush(gdi::ColorToRGB(c.SubRowColor2)));
      if (c.crossLineWidth_ > 0) {
        gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, c.crossLineWidth_, gdi::ColorToRGB(c.crossLineColor_)));
        dc.MoveToEx(x1, m);
        dc.LineTo(x2, m);
      }
      gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, c.borderWidth_, gdi::ColorToRGB(c.borderColor_)));
      gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(gdi::ColorToRGB(c.backColor_)));
      const gdi::TPoint outline[] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
      dc.Polyline(outline, 5);
      break;
    }
    case 1: {
      gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, c.focusBorderWidth_, gdi::ColorToRGB(c.focusColor_)));
      const gdi::TPoint frame[] = {{x1 - 4, y1 - 4}, {x2 + 5, y1 - 4}, {x2 + 5, y2 + 5}, {x1 - 4, y2 + 5}, {x1 - 4, y1 - 4}};
      dc.Polyline(frame, 5);
      break;
    }
    case 2: {
      gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 3, gdi::RGB(0, 128, 0)));
      const gdi::TPoint frame[] = {{x1 - 2, y1 - 2}, {x2 + 2, y1 - 2}, {x2 + 2, y2 + 2}, {x1 - 2, y2 + 2}, {x1 - 2, y1 - 2}};
      dc.Polyline(frame, 5);
      break;
    }
    default: throw sys::Exception("任务框架类型未定义");
  }
}

// The margin fill wipes earlier drawing, and a critical task gets a key-path rectangle just
// outside its border. The text lines follow CalcTaskHeight: with text 16 high and gap 4 the box is
// 44 high, code and name sit at 4..20, and the two dates share 24..40, one left-aligned and one
// right-aligned.
void TLGProject::Task_Draw(TVXPrjObject* t, gdi::Dc& dc, bool selectionMarks) {
  const TVXLogical& c = *Owner;
  const gdi::TRect b = Task_ClientRect(t);
  dc.FillRect({b.Left - 6, b.Top - 6, b.Right + 6, b.Bottom + 6}, gdi::CreateSolidBrush(gdi::ColorToRGB(c.Color())));
  if (t->Critical) {
    gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(c.keyPathColor_)));
    const int w = c.borderWidth_;
    dc.Rectangle(b.Left - 1 - w, b.Top - 1 - w, b.Right + w + 2, b.Bottom + w + 2);
  }
  DrawFrame(dc, b, 0);
  {
    gdi::SelectGuard font(dc, CreateFontByTFont(c.Font()));
    const gdi::COLORREF oldText = dc.SetTextColor(gdi::ColorToRGB(c.Font()->Color()));
    gdi::TRect measure{0, 0, 1000, 1000};
    dc.DrawText("AText", measure, gdi::DT_CALCRECT);
    const int h = measure.Bottom - measure.Top, gap = c.taskRowDistance_;
    constexpr unsigned kLine = gdi::DT_SINGLELINE | gdi::DT_VCENTER;
    gdi::TRect line{b.Left + 3, b.Top + gap, b.Right - 3, b.Top + gap + h};
    dc.DrawText(t->Code + ":" + t->Name, line, kLine | gdi::DT_LEFT);
    line.Top = line.Bottom + gap;
    line.Bottom = line.Top + h;
    gdi::TRect right = line;
    dc.DrawText(PrjFormatDate(t->StartDate), line, kLine | gdi::DT_LEFT);
    dc.DrawText(PrjFormatDate(t->EndDate), right, kLine | gdi::DT_RIGHT);
    dc.SetTextColor(oldText);
  }
  if (selectionMarks && Project && Project->Selected == t) DrawFrame(dc, b, 1);
}

// Pen and brush share one colour, so the head is filled. The line stops 8 short of the box and the
// 4-wide head covers those 8 pixels up to its edge.
void TLGProject::TaskLink_Draw(TVXTaskLink* link, gdi::Dc& dc) {
  const TVXLogical& c = *Owner;
  const gdi::COLORREF color = gdi::ColorToRGB(link->GetCritical() ? c.keyPathColor_ : c.lineColor_);
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, c.lineWidth_, color));
  gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(color));
  const gdi::TPoint s = TaskLink_FirstPoint(link);
  gdi::TPoint e = TaskLink_LastPoint(link);
  e.x -= 8;
  dc.MoveToEx(s.x, s.y);
  dc.LineTo(e.x, e.y);
  const gdi::TPoint head[] = {{e.x, e.y - 2}, {e.x, e.y + 2}, {e.x + 8, e.y}, {e.x, e.y - 2}};
  dc.Polygon(head, 4);
}

// Links are drawn after every box because Task_Draw's margin fill reaches the arrow tips at the
// box edges and would paint over them.
void TLGProject::Draw(gdi::Dc& dc, bool selectionMarks) {
  BusyScope busy(Busy);
  if (!CurrTask) return;
  Task_Draw(CurrTask, dc, selectionMarks);
  ForEachNeighbour([&](TVXPrjObject* n) {
    if (n != CurrTask) Task_Draw(n, dc, selectionMarks);
  });
  for (int i = 0; i < CurrTask->GetFrontTaskCount(); ++i) TaskLink_Draw(CurrTask->GetFrontTask(i), dc);
  for (int i = 0; i < CurrTask->GetLateTaskCount(); ++i) TaskLink_Draw(CurrTask->GetLateTask(i), dc);
}

// Edges count as inside, and the first hit wins, current task first. Busy ends before the single
// Invalidate, so that repaint goes through.
void TLGProject::MouseDown(vcl::TMouseButton, vcl::TShiftState, int x, int y) {
  {
    BusyScope busy(Busy);
    TVXPrjObject* hit = nullptr;
    auto test = [&](TVXPrjObject* n) {
      const TRect& r = n->ChartRect;
      if (!hit && x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) hit = n;
    };
    if (CurrTask) {
      test(CurrTask);
      ForEachNeighbour(test);
    }
    if (hit && Project) Project->SetSelected(hit);
  }
  Owner->Invalidate();
}

// ---------------------------------------------------------------- control

TVXLogical::TVXLogical(vcl::TComponent* AOwner) : vcl::TScrollWindow(AOwner) {
  layout_ = std::make_unique<TLGProject>(this);
  DoubleBuffered = false;
  SetColor(0xFFFFFF);
  SetBounds(Left(), Top(), 200, 180);
  AdjustScrollBar();
}

TVXLogical::~TVXLogical() = default;

TVXLogicalPrint* TVXLogical::GetPrintHandle() {
  if (!printHandle_) printHandle_ = std::make_unique<TVXLogicalPrint>(this);
  return printHandle_.get();
}

// Example: text 16 high and taskRowDistance_ 4 give 2*16 + 3*4 = 44.
int TVXLogical::CalcTaskHeight(gdi::Dc& dc) {
  gdi::SelectGuard font(dc, CreateFontByTFont(Font()));
  gdi::TRect r{0, 0, 1000, 1000};
  dc.DrawText("AText", r, gdi::DT_CALCRECT);
  return 2 * (r.Bottom - r.Top) + 3 * taskRowDistance_;
}

std::unique_ptr<gdi::Dc> TVXLogical::GetDrawDc() const {
  auto dc = std::make_unique<gdi::MetafileDc>(gdi::ScreenInfo());
  dc->SetViewportOrgEx(0, -vertPos_);
  return dc;
}

void TVXLogical::MeasureTaskHeight() {
  const std::unique_ptr<gdi::Dc> dc = GetDrawDc();
  taskHeight_ = CalcTaskHeight(*dc);
}

void TVXLogical::Draw(gdi::Dc& dc, bool selectionMarks) {
  if (taskHeight_ == -1) MeasureTaskHeight();
  layout_->Draw(dc, selectionMarks);
}

void TVXLogical::SetTaskWidth(int v) {
  if (v >= 40) Store(taskWidth_, v);
}

// -1 makes the next layout or draw measure again; boxes already placed keep their height until a
// task is made current.
void TVXLogical::SetTaskRowDistance(int v) {
  taskRowDistance_ = v;
  taskHeight_ = -1;
  Invalidate();
}

// Horizontal: one position per task, page 1, at the current index, or 0 when there is no current
// task or it is not found. Vertical: MaxHeight plus half a row distance, less the client height,
// floor 0; e.g. 252 + 20 - 200 = 72. vertPos_ is clamped first so a smaller picture does not leave
// the view past its end.
void TVXLogical::AdjustScrollBar() {
  TVXProject* p = layout_->Project;
  const int count = p ? p->TaskIterator.Count() : 0;
  const int at = layout_->CurrTask && p ? std::max(0, p->TaskIterator.TaskIndexOf(layout_->CurrTask)) : 0;
  SetScrollInfo(vcl::SB_HORZ, {vcl::SIF_ALL | vcl::SIF_DISABLENOSCROLL, 0, std::max(0, count - 1), 1, at, 0});
  const int vMax = std::max(0, layout_->MaxHeight() + rowDistance_ / 2 - ClientHeight());
  vertPos_ = std::clamp(vertPos_, 0, vMax);
  SetScrollInfo(vcl::SB_VERT, {vcl::SIF_ALL | vcl::SIF_DISABLENOSCROLL, 0, vMax, 20, vertPos_, 0});
}

void TVXLogical::AdjustSize() {
  TVXProject* p = layout_->Project;
  // Placing the current task again re-centres the boxes for the new client size.
  if (p && p->TaskIterator.Count() > 0 && layout_->CurrTask) layout_->SetACurrTask(layout_->CurrTask);
  AdjustScrollBar();
}

void TVXLogical::Resize() {
  vcl::TScrollWindow::Resize();
  AdjustSize();
}

void TVXLogical::PaintWindow(gdi::Dc& dc) {
  // The origin shift puts chart y at window y minus vertPos_, and is reset afterwards.
  if (taskHeight_ == -1) taskHeight_ = CalcTaskHeight(dc);
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetViewportOrgEx(0, -vertPos_);
  if (layout_->CurrTask) layout_->Draw(dc);
  dc.SetViewportOrgEx(0, 0);
}

void TVXLogical::WMPaint(vcl::TCanvas& Canvas) {
  if (gdi::Dc* dc = Canvas.Handle()) PaintWindow(*dc);
}

void TVXLogical::WMHScroll(int code, int pos) {
  TVXProject* p = layout_->Project;
  const int count = p ? p->TaskIterator.Count() : 0;
  if (count == 0) return;
  vcl::TScrollInfo si{vcl::SIF_ALL};
  GetScrollInfo(vcl::SB_HORZ, si);
  int at = si.nPos;
  switch (code) {
    case vcl::SB_LINELEFT:
    case vcl::SB_PAGELEFT: --at; break;
    case vcl::SB_LINERIGHT:
    case vcl::SB_PAGERIGHT: ++at; break;
    case vcl::SB_THUMBPOSITION:
    case vcl::SB_THUMBTRACK: at = pos; break;
    case vcl::SB_LEFT: at = si.nMin; break;
    case vcl::SB_RIGHT: at = si.nMax; break;
    default: break;
  }
  // Clamped into the bar's range, then into the task list; e.g. five tasks at position 4 plus a
  // line right gives 5, clamped back to 4.
  at = std::clamp(std::clamp(at, si.nMin, std::max(si.nMin, si.nMax)), 0, count - 1);
  layout_->SetACurrTask(p->TaskIterator[at]);
  SetScrollInfo(vcl::SB_HORZ, {vcl::SIF_POS | vcl::SIF_DISABLENOSCROLL, 0, 0, 0, at, 0});
}

// Lines move 20 pixels and pages move one client height. Unknown codes return without repainting;
// the result is clamped into the bar's range with a floor of 0.
void TVXLogical::WMVScroll(int code, int pos) {
  vcl::TScrollInfo si{vcl::SIF_ALL};
  GetScrollInfo(vcl::SB_VERT, si);
  int y = vertPos_;
  switch (code) {
    case vcl::SB_LINEUP: y -= 20; break;
    case vcl::SB_LINEDOWN: y += 20; break;
    case vcl::SB_PAGEUP: y -= ClientHeight(); break;
    case vcl::SB_PAGEDOWN: y += ClientHeight(); break;
    case vcl::SB_THUMBPOSITION:
    case vcl::SB_THUMBTRACK: y = pos; break;
    case vcl::SB_TOP: y = si.nMin; break;
    case vcl::SB_BOTTOM: y = si.nMax; break;
    default: return;
  }
  vertPos_ = std::clamp(y, std::max(0, si.nMin), std::max(0, si.nMax));
  SetScrollInfo(vcl::SB_VERT, {vcl::SIF_POS | vcl::SIF_DISABLENOSCROLL, 0, 0, 0, vertPos_, 0});
  Invalidate();
}

void TVXLogical::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseDown(Button, Shift, X, Y);
  // Adding vertPos_ turns window coordinates into the chart pixels that ChartRect holds.
  layout_->MouseDown(Button, Shift, X, Y + vertPos_);
  SetFocus();
}

void TVXLogical::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseMove(Shift, X, Y);
  layout_->MouseMove(Shift, X, Y + vertPos_);
}

// GetProject() is never null here, as the layout always holds a project; the menu opens at the
// screen cursor.
void TVXLogical::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseUp(Button, Shift, X, Y);
  layout_->MouseUp(Button, Shift, X, Y + vertPos_);
  if (Button != vcl::mbRight) return;
  const vcl::TPoint at = vcl::Mouse->CursorPos();
  if (TaskPopMenu && GetProject()->Selected)
    TaskPopMenu->Popup(at.x, at.y);
  else if (NoneTaskPopMenu)
    NoneTaskPopMenu->Popup(at.x, at.y);
}

void TVXLogical::Click() {
  // The class library's click event does not fire on this chart.
  if (OnTaskClick && GetProject()->Selected) OnTaskClick(GetProject(), GetProject()->Selected);
}

void TVXLogical::DblClick() {
  vcl::TScrollWindow::DblClick();
  if (OnTaskDblClick && GetProject()->Selected) OnTaskDblClick(GetProject(), GetProject()->Selected);
}

}  // namespace KWPrjStruct
