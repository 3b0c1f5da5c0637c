#pragma once
// The network chart control: a window scrolling in pixels both ways that
// shows one project as a precedence network through its TNCProject layout.
// It keeps the metrics and the zoom, forwards the mouse in chart
// coordinates, pops up menus, reports selection and double clicks, and
// hands printers and overviews the whole picture through Draw,
// GetTotalWidth and GetTotalHeight.
//
// Metrics are kept unzoomed (as set) and the zoomed ones derived from them,
// so zooming in and out again gives back the same sizes. The task height
// comes from the font: it is measured before any geometry needs it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/scroll_window.h"
#include "tools/charts/net_chart_project.h"

namespace KWPrjStruct {

class TVXNetChartPrint;

using TNCTaskEvent = std::function<void(TVXProject* AProject, TVXPrjObject* ATask)>;

class TVXNetChart : public vcl::TScrollWindow, private TNCHost {
 public:
  explicit TVXNetChart(vcl::TComponent* AOwner);
  ~TVXNetChart() override;

  TVXProject* GetProject() const { return layout_->Project; }
  // Shows the project (the caller keeps it; null shows an empty one).
  // Nothing is laid out: call AutoAlign.
  void SetProject(TVXProject* project) { layout_->SetProject(project); }
  void AutoAlign() { layout_->AutoAlign(); }
  // Routes again at the current metrics; the grid positions stay.
  void AlignLines();
  // The picture in chart coordinates: the nodes and links meeting the
  // rectangle. selectionMarks false leaves out the selected node's inverted
  // box (printing, overview pictures).
  void Draw(gdi::Dc& dc, const gdi::TRect& rect, bool selectionMarks = true);
  int GetTotalWidth();
  int GetTotalHeight();
  // The height of a box of four text lines in the chart's font at the zoom.
  int CalcTaskHeight(gdi::Dc& dc);

  // Metrics: set and answered unzoomed. A task width below 40 and a
  // negative distance are ignored.
  void SetTaskWidth(int w);
  void SetColDistance(int v);
  void SetRowDistance(int v);
  int GetTaskWidth() const { return baseTaskWidth_; }
  int GetTaskHeight();
  int GetColDistance() const { return baseColDistance_; }
  int GetRowDistance() const { return baseRowDistance_; }
  // The zoomed metrics the layout uses (the task height as stored, -1
  // before it is measured).
  int TaskWidth() const { return baseTaskWidth_ * showZoom_ / 8; }
  int TaskHeight() const { return taskHeight_; }
  int ColDistance() const { return baseColDistance_ * showZoom_ / 8; }
  int RowDistance() const { return baseRowDistance_ * showZoom_ / 8; }

  // Zoom in eighths, 1 to 127 (8: actual size); other values are ignored.
  // Routes again in the new scale; does not repaint by itself.
  void SetShowZoom(int z);
  int ShowZoom() const { return showZoom_; }

  // Scroll ranges from the grid's extent; without force they only grow.
  void AdjustScrollBar(bool force) override;
  void AdjustSize() { AdjustScrollBar(false); }
  // A measuring DC with the screen's metrics and the scroll origin.
  std::unique_ptr<gdi::Dc> GetDrawDc();
  // The chart's page printer, made on the first call; the chart keeps it and
  // destroys it with itself.
  TVXNetChartPrint* GetPrintHandle();

  TFrameDraw* NotStartDraw() { return Style(TNCStyle::NotStart); }
  TFrameDraw* CriticalNotStartDraw() { return Style(TNCStyle::CriticalNotStart); }
  TFrameDraw* StartedDraw() { return Style(TNCStyle::Started); }
  TFrameDraw* CriticalStartedDraw() { return Style(TNCStyle::CriticalStarted); }
  TFrameDraw* OveredDraw() { return Style(TNCStyle::Overed); }
  TFrameDraw* CriticalOveredDraw() { return Style(TNCStyle::CriticalOvered); }
  TFrameDraw* AbstractDraw() { return Style(TNCStyle::Abstract); }
  TFrameDraw* MarkerDraw() { return Style(TNCStyle::Marker); }
  TFrameDraw* WarningDraw() { return Style(TNCStyle::Warning); }
  TFrameDraw* ForeignNotStartDraw() { return Style(TNCStyle::ForeignNotStart); }
  TFrameDraw* CriticalForeignNotStartDraw() { return Style(TNCStyle::CriticalForeignNotStart); }
  TFrameDraw* ForeignStartedDraw() { return Style(TNCStyle::ForeignStarted); }
  TFrameDraw* CriticalForeignStartedDraw() { return Style(TNCStyle::CriticalForeignStarted); }
  TFrameDraw* ForeignOveredDraw() { return Style(TNCStyle::ForeignOvered); }
  TFrameDraw* CriticalForeignOveredDraw() { return Style(TNCStyle::CriticalForeignOvered); }
  TFrameDraw* ForeignAbstractDraw() { return Style(TNCStyle::ForeignAbstract); }
  TFrameDraw* ForeignMarkerDraw() { return Style(TNCStyle::ForeignMarker); }
  TFrameDraw* ForeignProjectDraw() { return Style(TNCStyle::ForeignProject); }
  TFrameDraw* Style(TNCStyle s) { return &layout_->Style(s); }
  TNCLinkDraw* CriticalLinkDraw() { return &layout_->CriticalLinkDraw; }
  TNCLinkDraw* LinkDraw() { return &layout_->LinkDraw; }

  // Metrics, styles and link drawers back to their defaults.
  void SetDefault();
  // Refreshes the navigation picture and its frame.
  void ShowNavigation() override;
  // Scrolls to (x, y), clamped to the ranges, and repaints.
  void AdjustOnFrameMove(int x, int y);
  // Selects the first visible node of that name and scrolls it to the middle
  // as far as the ranges allow; false (nothing moves) when none is found.
  bool FindTaskByName(const std::string& name);

  TNCProject* Layout() { return layout_.get(); }

  vcl::TPopupMenu* TaskPopMenu = nullptr;
  vcl::TPopupMenu* TaskLinkPopMenu = nullptr;  // kept for module code; the chart does not show it
  vcl::TPopupMenu* NoneTaskPopMenu = nullptr;
  TNCTaskEvent OnTaskSelect;
  TNCTaskEvent OnTaskClick;  // kept for module code; the chart does not fire it
  TNCTaskEvent OnTaskDblClick;

  void SetVisible(bool v) override;

 protected:
  void WMPaint(vcl::TCanvas& Canvas) override;
  void WMHScroll(int ScrollCode, int Pos) override;
  void WMVScroll(int ScrollCode, int Pos) override;
  void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void Click() override {}
  void DblClick() override;
  // The wheel does nothing on this chart.
  void MouseWheel(vcl::TShiftState, int, int, int) override {}

 private:
  void PaintWindow(gdi::Dc& dc);
  void MeasureTaskHeight();
  void Scroll(int bar, int code, int pos);
  void SetPos(int bar, int pos);
  // TNCHost
  TNCMetrics Metrics() override;
  int Zoom() const override { return showZoom_; }
  const vcl::TFont& ChartFont() const override { return *Font(); }
  void ChartChanged() override { Invalidate(); }
  bool IsVisible() const override { return Visible(); }
  void TaskSelected(TVXProject* project, TVXPrjObject* node) override {
    if (OnTaskSelect) OnTaskSelect(project, node);
  }

  std::unique_ptr<TNCProject> layout_;
  std::unique_ptr<TVXNetChartPrint> printHandle_;
  int baseTaskWidth_ = 300, baseColDistance_ = 80, baseRowDistance_ = 40;
  int taskHeight_ = -1;
  int showZoom_ = 8;
  int pos_[2] = {0, 0};
};

}  // namespace KWPrjStruct
