#pragma once
// The Gantt chart control: a window with its own scroll bars that shows one
// project through its TGTProject layout: a fixed time-scale header over one
// row per visible outline node. Presses select nodes; the right button pops
// up menus; the project grid binds to it and scrolls in step.

#include <functional>
#include <memory>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/scroll_window.h"
#include "tools/charts/gantt_layout.h"

namespace KWPrjStruct {

class TPrjGrid;
class TVXGanttPrint;

using TGanttTaskEvent = std::function<void(TVXProject* AProject, TVXPrjObject* ATask)>;
using TTopTaskChangedEvent = std::function<void(TVXProject* AProject, TVXPrjObject* NewTop, TVXPrjObject* OldTop)>;

class TVXGantt : public vcl::TScrollWindow, private TGanttHost {
 public:
  explicit TVXGantt(vcl::TComponent* AOwner);
  ~TVXGantt() override;

  TVXProject* GetProject() const { return layout_->Project; }
  // Shows the project (the caller keeps it); null shows an empty one.
  void SetProject(TVXProject* project) { layout_->SetProject(project); }
  void AutoAlign() { layout_->AutoAlign(); }
  void Refresh();
  // The whole picture for printing, header over rows; lineLength < 0 runs
  // the scale's lines down to the rectangle's bottom.
  void Draw(gdi::Dc& dc, gdi::TRect r, int lineLength);
  // The same picture where it meets `visible` only: the header across the
  // visible columns, and the rows (with their links) that reach into it. A
  // printed page draws its own part of a large chart this way.
  void Draw(gdi::Dc& dc, gdi::TRect r, int lineLength, const gdi::TRect& visible);
  void DrawCalendar(gdi::Dc& dc, int x, int width, int lineLength);
  int GetTotalWidth() const;
  int GetTotalHeight() const;
  TVXPrjObject* GetTopTask() const { return layout_->GetTopTask(); }
  void SetTopTask(TVXPrjObject* node);
  TDateTime GetLeftDay() const { return layout_->GetLeftDay(); }
  void SetLeftDay(TDateTime date);
  void AdjustScrollBar() override;
  void AdjustSize() { AdjustScrollBar(); }
  TPrjGrid* GetBindGrid() const { return BindGrid; }
  // The chart's page printer, made on the first call; the chart keeps it and
  // destroys it with itself.
  TVXGanttPrint* GetPrintHandle();
  TCalendarDraw* GetCalendar() { return &layout_->Calendar; }
  TGTProject* Layout() { return layout_.get(); }

  T2BarDraw* GetNotStartDraw() { return &layout_->NotStartDraw; }
  T2BarDraw* GetCriticalNotStartDraw() { return &layout_->CriticalNotStartDraw; }
  T2BarDraw* GetStartedDraw() { return &layout_->StartedDraw; }
  T2BarDraw* GetCriticalStartedDraw() { return &layout_->CriticalStartedDraw; }
  T2BarDraw* GetOveredDraw() { return &layout_->OveredDraw; }
  T2BarDraw* GetCriticalOveredDraw() { return &layout_->CriticalOveredDraw; }
  T2BarDraw* GetAbstractDraw() { return &layout_->AbstractDraw; }
  T2BarDraw* GetMarkerDraw() { return &layout_->MarkerDraw; }
  T2BarDraw* GetForeignNotStartDraw() { return &layout_->ForeignNotStartDraw; }
  T2BarDraw* GetCriticalForeignNotStartDraw() { return &layout_->CriticalForeignNotStartDraw; }
  T2BarDraw* GetForeignStartedDraw() { return &layout_->ForeignStartedDraw; }
  T2BarDraw* GetCriticalForeignStartedDraw() { return &layout_->CriticalForeignStartedDraw; }
  T2BarDraw* GetForeignOveredDraw() { return &layout_->ForeignOveredDraw; }
  T2BarDraw* GetCriticalForeignOveredDraw() { return &layout_->CriticalForeignOveredDraw; }
  T2BarDraw* GetForeignAbstractDraw() { return &layout_->ForeignAbstractDraw; }
  T2BarDraw* GetForeignMarkerDraw() { return &layout_->ForeignMarkerDraw; }
  T2BarDraw* GetForeignProjectDraw() { return &layout_->ForeignProjectDraw; }
  TGTLinkDraw* GetCriticalLinkDraw() { return &layout_->CriticalLinkDraw; }
  TGTLinkDraw* GetNormalLinkDraw() { return &layout_->NormalLinkDraw; }
  TTaskShowString* GetFrontShowString() { return &layout_->FrontShowString; }
  TTaskShowString* GetLateShowString() { return &layout_->LateShowString; }

  TColor GetOnScheduleColor() const { return layout_->OnScheduleColor; }
  void SetOnScheduleColor(TColor c) { layout_->OnScheduleColor = c; }
  TColor GetForeignOnScheduleColor() const { return layout_->ForeignOnScheduleColor; }
  void SetForeignOnScheduleColor(TColor c) { layout_->ForeignOnScheduleColor = c; }
  TColor GetAheadScheduleColor() const { return layout_->AheadScheduleColor; }
  void SetAheadScheduleColor(TColor c) { layout_->AheadScheduleColor = c; }
  TColor GetForeignAheadScheduleColor() const { return layout_->ForeignAheadScheduleColor; }
  void SetForeignAheadScheduleColor(TColor c) { layout_->ForeignAheadScheduleColor = c; }
  TColor GetBehindScheduleColor() const { return layout_->BehindScheduleColor; }
  void SetBehindScheduleColor(TColor c) { layout_->BehindScheduleColor = c; }
  TColor GetForeignBehindScheduleColor() const { return layout_->ForeignBehindScheduleColor; }
  void SetForeignBehindScheduleColor(TColor c) { layout_->ForeignBehindScheduleColor = c; }

  int RowHeight() const { return layout_->View.RowHeight; }
  // Ignored below 5; keeps the top node at the top.
  void SetRowHeight(int v);
  int CalendarHeight() const { return layout_->View.CalendarHeight; }
  void SetCalendarHeight(int v);
  TColor GetCalendarBkColor() const { return layout_->Calendar.BkColor; }
  void SetCalendarBkColor(TColor c);
  TColor GetCalendarFontColor() const { return layout_->Calendar.FontColor; }
  void SetCalendarFontColor(TColor c);
  bool ShowLine() const { return layout_->View.ShowLine; }
  void SetShowLine(bool v);
  bool ShowHLine() const { return showHLine_; }
  void SetShowHLine(bool v);
  bool ShowVLine() const { return showVLine_; }
  void SetShowVLine(bool v);
  bool ShowProgressLine() const { return layout_->View.ShowProgressLine; }
  void SetShowProgressLine(bool v);
  bool ShowPgViewLine() const { return layout_->View.ShowPgViewLine; }
  void SetShowPgViewLine(bool v);
  TColor ProgressLineColor() const { return layout_->View.ProgressLineColor; }
  void SetProgressLineColor(TColor c);
  TColor PgViewLineColor() const { return layout_->View.PgViewLineColor; }
  void SetPgViewLineColor(TColor c);
  std::uint8_t StateDateType() const { return layout_->View.StateDateType; }
  void SetStateDateType(std::uint8_t v);
  TDateTime ManualStateDate() const { return layout_->View.ManualStateDate; }
  void SetManualStateDate(TDateTime d);
  bool ShowWarning() const { return showWarning_; }
  void SetShowWarning(bool v) { showWarning_ = v; }
  void SetDefault();
  vcl::TFont* ChartFont() { return &layout_->View.Font; }

  TPrjGrid* BindGrid = nullptr;  // set and cleared by the grid
  // Where the chart tells its bound grid that row or header heights changed,
  // and that the chart is going (the grid drops it then).
  std::function<void()> OnGridInit;
  std::function<void()> OnGridUnbind;
  vcl::TPopupMenu* TaskPopMenu = nullptr;
  vcl::TPopupMenu* TaskLinkPopMenu = nullptr;  // kept for module code; the chart does not use it
  vcl::TPopupMenu* NoneTaskPopMenu = nullptr;
  TGanttTaskEvent OnTaskClick;  // kept for module code; the chart does not fire it
  TGanttTaskEvent OnTaskDblClick;
  TGanttTaskEvent OnTaskSelect;
  TTopTaskChangedEvent OnTopTaskChanged;
  bool IgnoreNextMouseDown = false;
  bool ShowDayNumber = false;
  std::int32_t Language = 0;

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void WMPaint(vcl::TCanvas& Canvas) override;
  void WMHScroll(int ScrollCode, int Pos) override;
  void WMVScroll(int ScrollCode, int Pos) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void DblClick() override;
  void Resize() override;
  // The wheel does nothing on this chart.
  void MouseWheel(vcl::TShiftState, int, int, int) override {}

 private:
  void PaintWindow(gdi::Dc& dc);
  void CopyScaleSettings();
  void Changed() { Invalidate(); }
  // TGanttHost
  void ChartChanged() override { Invalidate(); }
  bool IsVisible() const override { return Visible(); }
  void TaskSelected(TVXProject* project, TVXPrjObject* node) override {
    if (OnTaskSelect) OnTaskSelect(project, node);
  }

  std::unique_ptr<TGTProject> layout_;
  std::unique_ptr<TVXGanttPrint> printHandle_;
  bool showHLine_ = false;
  bool showVLine_ = true;
  bool showWarning_ = false;
};

}  // namespace KWPrjStruct
