#pragma once
// The double-code (activity-on-arrow) chart control: a window with its own
// scroll bars that shows one project through its TDCProject layout, a fixed
// time-scale header over the network. A press on a task selects it and lets
// the user drag it to another row; a double click reports the task under the
// pointer. An optional navigation image shows the whole picture and steers
// the view.
//
// The chart follows its project only through SetProject: after editing the
// project the module calls SetProject again (or AutoAlign for the time range).

#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/scroll_window.h"
#include "tools/charts/dc_chart_project.h"

namespace KWPrjStruct {

class TNavigationImage;

using TDblCodeTaskEvent = std::function<void(TVXProject* AProject, TVXPrjObject* ATask)>;

class TVXDblCode : public vcl::TScrollWindow, private TDCChartHost {
 public:
  explicit TVXDblCode(vcl::TComponent* AOwner);
  ~TVXDblCode() override;

  // Shows the project (the caller keeps it); null shows an empty one.
  void SetProject(TVXProject* project);
  TVXProject* GetProject() const { return layout_->Project; }
  void AutoAlign() { layout_->AutoAlign(); }
  TDCProject* Layout() { return layout_.get(); }

  int GetCalendarHeight() const { return layout_->CalendarHeight; }
  // Stored for the next layout and paint.
  void SetCalendarHeight(int v) { layout_->CalendarHeight = v; }
  int GetRowHeight() const { return layout_->RowHeight; }
  // Stored for the next layout and paint; values below 4 are ignored.
  void SetRowHeight(int v);
  TEventDraw* GetEventDraw() { return &layout_->EventDraw; }
  TTaskLine* GetCriticalDraw() { return &layout_->CriticalDraw; }
  TTaskLine* GetTaskDraw() { return &layout_->TaskDraw; }
  TVirtualLine* GetCriticalVirtualDraw() { return &layout_->CriticalVirtualDraw; }
  TVirtualLine* GetVirtualDraw() { return &layout_->VirtualDraw; }
  TCalendarDraw* GetCalendarDraw() { return &layout_->Calendar; }
  TTaskShowString* GetTopShowString() { return &layout_->TopShowString; }
  TTaskShowString* GetBottomShowString() { return &layout_->BottomShowString; }
  vcl::TFont* LabelFont() { return &layout_->LabelFont; }
  void SetDefault();

  // The whole chart into any Dc (printed pages, the navigation picture);
  // without selectionMarks the selected task's band is left out.
  void Draw(gdi::Dc& dc, gdi::TRect r, bool selectionMarks = true);
  void DrawCalendar(gdi::Dc& dc, int x, int width);
  int GetTotalWidth() const { return layout_->GetTotalWidth(); }
  int GetTotalHeight() const { return layout_->GetTotalHeight(); }
  void AdjustScrollBar() override;
  // Scrolls to (x, y), clamped to the ranges.
  void AdjustOnFrameMove(int x, int y);
  // Selects the first task with the name and centres the view on it.
  void FindTaskByName(const std::string& name);
  // Renders the navigation picture when an image is set and showing.
  void ShowNavigation();
  // The next SetProject of a project whose TaskID differs lays it out from scratch.
  void SetOldProjectTaskID(const std::string& id) { layout_->OldProjectTaskID = id; }
  int HorzPos() const { return horzPos_; }
  int VertPos() const { return vertPos_; }

  TNavigationImage* GetNavigationImage() const { return navigationImage_; }
  // The overview kept in step with the chart (not owned; forgotten when destroyed).
  void SetNavigationImage(TNavigationImage* image);

  TDblCodeTaskEvent OnTaskClick;  // kept for module code; the chart does not fire it
  TDblCodeTaskEvent OnTaskDblClick;
  bool ShowDayNumber = false;
  std::int32_t Language = 0;
  bool DrawingNavigation = false;

 protected:
  void WMPaint(vcl::TCanvas& Canvas) override;
  void WMHScroll(int ScrollCode, int Pos) override;
  void WMVScroll(int ScrollCode, int Pos) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void DblClick() override;
  void Resize() override;
  void MouseWheel(vcl::TShiftState, int, int, int) override {}
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  void PaintWindow(gdi::Dc& dc);
  void CopyScaleSettings();
  void FontsFromControl(bool sanitise);
  int Scroll(int bar, int code, int pos, int page);
  void FrameFollows();
  // TDCChartHost
  void ChartChanged() override { Invalidate(); }
  std::unique_ptr<gdi::Dc> GetDrawDc() override;

  std::unique_ptr<TDCProject> layout_;
  TNavigationImage* navigationImage_ = nullptr;
  int horzPos_ = 0, vertPos_ = 0;
  int pressX_ = 0, pressY_ = 0;  // the last press, for the double click that follows it
};

}  // namespace KWPrjStruct
