#pragma once
// The logical chart: one task's neighbourhood. The current task sits in a box
// in the middle of the control, its predecessors stacked in a column on the
// left, its successors on the right, with a straight arrow along each link.
// The horizontal scroll bar walks the project's task list (each position
// makes that task current); the vertical one scrolls the picture in pixels.
//
// TLGProject (no window) holds the project, the current task, the layout
// (kept in the nodes' ChartRect, in chart pixels) and the drawing;
// TLGPrjDataChangeLink keeps it in step with the model; TVXLogical is the
// control. Boxes are placed only by SetACurrTask; property setters repaint.

#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/scroll_window.h"
#include "tools/charts/calendar_draw.h"
#include "tools/model/model.h"

namespace KWPrjStruct {

class TVXLogical;
class TLGProject;
class TVXLogicalPrint;

// Repaints the chart after changes, follows the selection and re-picks the
// current task at the end of an update; lets go of a task being deleted.
class TLGPrjDataChangeLink : public TVXPrjDataChangeLink {
 public:
  TLGPrjDataChangeLink(TVXProject* project, TLGProject* chart) : TVXPrjDataChangeLink(project), Chart(chart) {}

  void AfterProjectChange() override { Repaint(); }
  void AfterTaskChange(TVXPrjObject*) override { Repaint(); }
  // The model announces only the root of a deleted subtree.
  void BeforeTaskDelete(TVXPrjObject* node) override;
  void AfterTaskDelete() override { Repaint(); }
  void AfterTaskAdd(TVXPrjObject*) override { Repaint(); }
  void AfterTaskLinkChange(TVXTaskLink*) override { Repaint(); }
  void AfterTaskLinkAdd(TVXTaskLink*) override { Repaint(); }
  void EndUpdate() override;
  void SetSelect(TVXPrjObject* newNode, TVXPrjObject* oldNode) override;

  TLGProject* Chart;  // not owned

 private:
  void Repaint();
};

class TLGProject {
 public:
  explicit TLGProject(TVXLogical* owner);
  ~TLGProject();
  TLGProject(const TLGProject&) = delete;
  TLGProject& operator=(const TLGProject&) = delete;

  // Shows the project (the caller keeps it); null shows an empty one of the
  // chart's own. The current task stays: callers pick one afterwards.
  void SetProject(TVXProject* project);
  // Makes the node current and places the boxes; null empties the chart.
  // A node without a place in the task list (Index < 0) changes nothing.
  void SetACurrTask(TVXPrjObject* task);
  void SetCurrTask(const std::string& taskId);

  // The current task, its neighbours and the arrows. selectionMarks false
  // (printing, pictures) leaves out the focus frame.
  void Draw(gdi::Dc& dc, bool selectionMarks = true);
  void Task_Draw(TVXPrjObject* task, gdi::Dc& dc, bool selectionMarks = true);
  gdi::TRect Task_ClientRect(const TVXPrjObject* task) const;
  void TaskLink_Draw(TVXTaskLink* link, gdi::Dc& dc);
  gdi::TPoint TaskLink_FirstPoint(const TVXTaskLink* link) const;
  gdi::TPoint TaskLink_LastPoint(const TVXTaskLink* link) const;
  // kind 0 the box, 1 the focus frame, 2 the drag frame; any other kind
  // raises "任务框架类型未定义".
  void DrawFrame(gdi::Dc& dc, gdi::TRect box, int kind);
  int MaxHeight() const;
  // The picture's extent in chart pixels: every box with its 6-px background
  // and the arrowheads, and at least the client area.
  gdi::TRect PictureBounds() const;
  // (x, y) in chart pixels: the first box hit becomes the project's selection.
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  void MouseMove(vcl::TShiftState, int, int) {}
  void MouseUp(vcl::TMouseButton, vcl::TShiftState, int, int) {}

  TVXProject* Project = nullptr;
  bool OwnsProject = true;
  bool Busy = false;  // drawing or handling a press: the change link does not repaint
  std::unique_ptr<TLGPrjDataChangeLink> ChangeLink;
  TVXLogical* Owner;  // not owned
  TVXPrjObject* CurrTask = nullptr;

 private:
  template <class Fn>
  void ForEachNeighbour(Fn fn) const;
  std::unique_ptr<TVXProject> ownProject_;
};

using TLogicalTaskEvent = std::function<void(TVXProject* AProject, TVXPrjObject* ATask)>;

class TVXLogical : public vcl::TScrollWindow {
 public:
  explicit TVXLogical(vcl::TComponent* AOwner);
  ~TVXLogical() override;

  TVXProject* GetProject() const { return layout_->Project; }
  void SetProject(TVXProject* project) { layout_->SetProject(project); }
  TVXPrjObject* GetCurrTask() const { return layout_->CurrTask; }
  void SetCurrTask(TVXPrjObject* task) { layout_->SetACurrTask(task); }
  void SetCurrTask(const std::string& taskId) { layout_->SetCurrTask(taskId); }
  // The picture in chart pixels, for the page printer (no focus frame).
  void Draw(gdi::Dc& dc, bool selectionMarks = true);
  gdi::TRect PictureBounds() const { return layout_->PictureBounds(); }
  // 2 x the height of "AText" in Font plus 3 x TaskRowDistance.
  int CalcTaskHeight(gdi::Dc& dc);
  // A DC with the screen's metrics for measuring.
  std::unique_ptr<gdi::Dc> GetDrawDc() const;
  void AdjustScrollBar();
  void AdjustSize();
  TVXLogicalPrint* GetPrintHandle();
  TLGProject* Layout() { return layout_.get(); }

  int TaskWidth() const { return taskWidth_; }
  void SetTaskWidth(int v);  // ignored below 40
  int TaskHeight() const { return taskHeight_; }
  int ColDistance() const { return colDistance_; }
  void SetColDistance(int v) { Store(colDistance_, v); }
  int RowDistance() const { return rowDistance_; }
  void SetRowDistance(int v) { Store(rowDistance_, v); }
  int TaskRowDistance() const { return taskRowDistance_; }
  void SetTaskRowDistance(int v);  // the height is measured again
  TColor BorderColor() const { return borderColor_; }
  void SetBorderColor(TColor v) { Store(borderColor_, v); }
  TColor FocusColor() const { return focusColor_; }
  void SetFocusColor(TColor v) { Store(focusColor_, v); }
  TColor LineColor() const { return lineColor_; }
  void SetLineColor(TColor v) { Store(lineColor_, v); }
  TColor FocusLineColor() const { return focusLineColor_; }  // kept; nothing draws with it
  void SetFocusLineColor(TColor v) { Store(focusLineColor_, v); }
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor v) { Store(backColor_, v); }
  TColor CrossLineColor() const { return crossLineColor_; }
  void SetCrossLineColor(TColor v) { Store(crossLineColor_, v); }
  TColor KeyPathColor() const { return keyPathColor_; }
  void SetKeyPathColor(TColor v) { Store(keyPathColor_, v); }
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int v) { Store(borderWidth_, v); }
  int FocusBorderWidth() const { return focusBorderWidth_; }
  void SetFocusBorderWidth(int v) { Store(focusBorderWidth_, v); }
  int LineWidth() const { return lineWidth_; }
  void SetLineWidth(int v) { Store(lineWidth_, v); }
  int FocusLineWidth() const { return focusLineWidth_; }  // kept; nothing draws with it
  void SetFocusLineWidth(int v) { Store(focusLineWidth_, v); }
  int CrossLineWidth() const { return crossLineWidth_; }
  void SetCrossLineWidth(int v) { Store(crossLineWidth_, v); }

  TColor SubRowColor1 = 0xD6FCCD;  // the upper half of a box
  TColor SubRowColor2 = 0xFDE7E3;  // the lower half
  vcl::TPopupMenu* TaskPopMenu = nullptr;
  vcl::TPopupMenu* TaskLinkPopMenu = nullptr;  // kept for module code; never shown
  vcl::TPopupMenu* NoneTaskPopMenu = nullptr;
  TLogicalTaskEvent OnTaskClick;
  TLogicalTaskEvent OnTaskDblClick;

  // The vertical scroll position in pixels.
  int VertPos() const { return vertPos_; }

 protected:
  void WMPaint(vcl::TCanvas& Canvas) override;
  void WMHScroll(int ScrollCode, int Pos) override;
  void WMVScroll(int ScrollCode, int Pos) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void Click() override;
  void DblClick() override;
  void Resize() override;
  void MouseWheel(vcl::TShiftState, int, int, int) override {}

 private:
  friend class TLGProject;
  template <class T>
  void Store(T& field, T v) {
    field = v;
    Invalidate();
  }
  void PaintWindow(gdi::Dc& dc);
  void MeasureTaskHeight();

  std::unique_ptr<TLGProject> layout_;
  std::unique_ptr<TVXLogicalPrint> printHandle_;
  int vertPos_ = 0;
  int taskWidth_ = 140;
  int taskHeight_ = -1;
  int colDistance_ = 40;
  int rowDistance_ = 40;
  int taskRowDistance_ = 4;
  int borderWidth_ = 1;
  int focusBorderWidth_ = 2;
  int lineWidth_ = 1;
  int focusLineWidth_ = 2;
  int crossLineWidth_ = 1;
  TColor backColor_ = 0xFFFFFF;
  TColor borderColor_ = 0x0080FF;
  TColor focusColor_ = 0x808040;
  TColor lineColor_ = 0x0080FF;
  TColor focusLineColor_ = 0x808040;
  TColor crossLineColor_ = 0x85EAF8;
  TColor keyPathColor_ = 0xFF0000;
};

}  // namespace KWPrjStruct
