#pragma once
// TNavigationImage: a small overview of a large chart. It shows the chart's
// whole picture scaled down to fit, with a yellow frame over the part the
// chart's window shows. Dragging the frame or double-clicking the picture
// scrolls the chart; scrolling the chart moves the frame.
//
// What a chart does with it (the network and the double-code chart alike):
// - ShowNavigationPicture(chart) after its picture changed (a layout, a fold,
//   a zoom, or when the module asks); the chart offers GetTotalWidth(),
//   GetTotalHeight() and Draw(gdi::Dc&, gdi::TRect, bool selectionMarks),
//   which is called with selectionMarks false, so the picture carries no
//   focus mark and the model's selection is never touched;
// - SetFrameRect(its client rectangle, horizontal and vertical scroll
//   position) after every scroll and resize;
// - OnFrameMove := a handler that scrolls the chart to the position given
//   (the chart clears it while it renders and sets it again afterwards);
// - talks to the image only while GetShowing() is true.
// Chart and image tell each other when they are destroyed (free
// notifications): the image forgets the chart and its handler, and the chart
// should forget the image.
//
// The picture is recorded once per ShowNavigationPicture, in memory, and
// played once into a cached image per size; ordinary repaints copy that
// image and draw the frame over it.

#include <QImage>

#include <functional>

#include "platform/gdi/metafile.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/extctrls.h"

namespace KWPrjStruct {

using TFrameMoveEvent = std::function<void(int x, int y)>;

class TNavigationImage : public vcl::TCustomControl {
 public:
  // The owner must be a windowed control: it becomes the parent.
  explicit TNavigationImage(vcl::TComponent* AOwner);
  ~TNavigationImage() override;

  bool Dragging = false;
  gdi::TPoint DragPoint{};       // screen point of the press or of the double click
  gdi::TPoint LastPoint{};       // screen point of the last drag step
  gdi::TRect FrameRect{};        // the frame, in window pixels
  gdi::TRect DrawnFrameRect{};   // the frame as last painted
  TFrameMoveEvent OnFrameMove;   // the chart scroll position the frame now stands for
  gdi::TRect ImageRect{};        // (0, 0, Width, Height)
  gdi::TRect PictureRect{};      // where the picture is shown, scaled to fit
  gdi::TRect MetaRect{};         // (0, 0, whole chart width, height) of the last rendering
  gdi::TRect ChartClientRect{};  // the chart's view size
  gdi::TPoint ChartPos{};        // the chart scroll position of the frame
  gdi::HENHMETAFILE MetaFile;    // the chart's picture
  double ZoomX = 1.0, ZoomY = 1.0;  // chart pixels per window pixel
  vcl::TTimer* ResizeTimer;      // tag 1 while a resize is pending

  bool GetShowing() const { return showing_; }
  // Showing and Visible together.
  void SetShowing(bool value);
  // The chart last rendered, or null once it is destroyed.
  vcl::TWinControl* Chart() const { return chart_; }

  template <class T>
  void ShowNavigationPicture(T* chart) {
    Render(chart, chart->GetTotalWidth(), chart->GetTotalHeight(),
           [chart](gdi::Dc& dc, const gdi::TRect& r) { chart->Draw(dc, r, false); });
  }
  void SetFrameRect(const gdi::TRect& view, int x, int y);
  void SetFrameRect(int x, int y);
  void SetZoomParameter();
  bool PointInFrameRect(int x, int y) const;
  // Turns the frame's position into a chart position and reports it.
  void CalFrameMove();

 protected:
  void Paint() override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void DblClick() override;
  void Resize() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  using TDrawChart = std::function<void(gdi::Dc&, const gdi::TRect&)>;
  void Render(vcl::TWinControl* chart, long long width, long long height, const TDrawChart& draw);
  void SetChart(vcl::TWinControl* chart);
  void FrameChanged();
  void ResizeOnTimer();
  const QImage& Picture();

  vcl::TWinControl* chart_ = nullptr;
  bool showing_ = false;
  QImage picture_;  // MetaFile played into PictureRect's size
};

}  // namespace KWPrjStruct
