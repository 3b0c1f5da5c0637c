#include "tools/charts/nav_image.h"

#include <climits>
#include <cmath>

#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"

namespace KWPrjStruct {

namespace {

constexpr gdi::COLORREF kYellow = gdi::RGB(255, 255, 0);
constexpr gdi::COLORREF kWhite = gdi::RGB(255, 255, 255);

gdi::TRect Moved(const gdi::TRect& r, int dx, int dy) {
  return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

}  // namespace

TNavigationImage::TNavigationImage(vcl::TComponent* AOwner) : vcl::TCustomControl(AOwner) {
  ResizeTimer = new vcl::TTimer(this);
  ResizeTimer->SetEnabled(false);
  ResizeTimer->SetInterval(37);
  ResizeTimer->Tag = 0;
  ResizeTimer->SetOnTimer([this](vcl::TObject*) { ResizeOnTimer(); });
  // The picture covers the window: the system never erases it first.
  ControlStyle |= vcl::csOpaque;
  SetColor(0xFFFFFF);
  SetVisible(false);
  if (auto* parent = dynamic_cast<vcl::TWinControl*>(AOwner)) SetParent(parent);
}

TNavigationImage::~TNavigationImage() {
  BeginDestroy();
  OnFrameMove = nullptr;
}

void TNavigationImage::SetShowing(bool value) {
  showing_ = value;
  SetVisible(value);
}

void TNavigationImage::SetChart(vcl::TWinControl* chart) {
  // Free notifications go both ways and are not counted, so none is removed
  // here: the chart may still hold this image. Stale ones are harmless.
  chart_ = chart;
  if (chart_) FreeNotification(chart_);
}

void TNavigationImage::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TCustomControl::Notification(AComponent, Operation);
  if (Operation == vcl::opRemove && AComponent == chart_) {
    // The chart is going: nothing may call it any more.
    chart_ = nullptr;
    OnFrameMove = nullptr;
    Dragging = false;
  }
}

void TNavigationImage::Render(vcl::TWinControl* chart, long long width, long long height, const TDrawChart& draw) {
  SetChart(chart);
  MetaFile.reset();
  picture_ = QImage();
  if (width <= 0 || height <= 0) {
    // An empty picture: a white window without a frame.
    MetaRect = {};
    Invalidate();
    return;
  }
  const int w = static_cast<int>(std::min<long long>(width, 1 << 30));
  const int h = static_cast<int>(std::min<long long>(height, 1 << 30));
  // The frame is the chart's whole picture. A recording takes it in 0.01 mm
  // of the screen, worked out in 64 bits; where that does not come back as
  // the same pixels, the recording is given its frame in pixels.
  const gdi::DeviceInfo screen = gdi::ScreenInfo();
  const double mmW = screen.widthMm ? screen.widthMm : screen.widthPx * 25.4 / screen.dpiX;
  const double mmH = screen.heightMm ? screen.heightMm : screen.heightPx * 25.4 / screen.dpiY;
  const long long fw = static_cast<long long>(w) * std::lround(mmW) * 100 / screen.widthPx;
  const long long fh = static_cast<long long>(h) * std::lround(mmH) * 100 / screen.heightPx;
  const bool fits = fw < INT_MAX && fh < INT_MAX;
  gdi::MetafileDc dc(screen, fits ? gdi::TRect{0, 0, static_cast<int>(fw), static_cast<int>(fh)} : gdi::TRect{});
  draw(dc, {0, 0, w, h});
  MetaFile = dc.Close();
  if (!(MetaFile->Frame() == gdi::TRect{0, 0, w, h}))
    MetaFile = std::make_shared<const gdi::Metafile>(MetaFile->Reference(), gdi::TRect{0, 0, w, h}, MetaFile->Records());
  MetaRect = {0, 0, w, h};
  SetZoomParameter();
  Invalidate();
}

void TNavigationImage::SetZoomParameter() {
  if (chart_) ChartClientRect = chart_->ClientRect();
  ImageRect = {0, 0, Width(), Height()};
  PictureRect = ImageRect;
  if (ImageRect.Right <= 0 || ImageRect.Bottom <= 0 || MetaRect.Right <= 0 || MetaRect.Bottom <= 0) {
    // A window or a picture without area: no zoom, nothing shown, nothing moved.
    ZoomX = ZoomY = 1.0;
    PictureRect = {};
    picture_ = QImage();
    return;
  }
  ZoomX = static_cast<double>(MetaRect.Right) / PictureRect.Right;
  ZoomY = static_cast<double>(MetaRect.Bottom) / PictureRect.Bottom;
  ZoomX = ZoomY = std::max(ZoomX, ZoomY);
  PictureRect.Right = static_cast<int>(std::trunc(MetaRect.Right / ZoomX)) + PictureRect.Left;
  PictureRect.Bottom = static_cast<int>(std::trunc(MetaRect.Bottom / ZoomX)) + PictureRect.Top;
  if (picture_.width() != PictureRect.Width() || picture_.height() != PictureRect.Height()) picture_ = QImage();
}

void TNavigationImage::SetFrameRect(const gdi::TRect& view, int x, int y) {
  ChartClientRect = view;
  SetFrameRect(x, y);
}

void TNavigationImage::SetFrameRect(int x, int y) {
  ChartPos = {x, y};
  FrameRect.Left = static_cast<int>(std::trunc(x / ZoomX));
  FrameRect.Top = static_cast<int>(std::trunc(y / ZoomX));
  FrameRect.Right = static_cast<int>(std::trunc(ChartClientRect.Width() / ZoomX + FrameRect.Left));
  FrameRect.Bottom = static_cast<int>(std::trunc(ChartClientRect.Height() / ZoomX + FrameRect.Top));
  if (FrameRect.Width() > PictureRect.Right) FrameRect.Right = FrameRect.Left + PictureRect.Right;
  if (FrameRect.Height() > PictureRect.Bottom) FrameRect.Bottom = FrameRect.Top + PictureRect.Bottom;
  FrameChanged();
}

void TNavigationImage::FrameChanged() {
  if (!(FrameRect == DrawnFrameRect)) Invalidate();
}

bool TNavigationImage::PointInFrameRect(int x, int y) const {
  return FrameRect.Left <= x && x <= FrameRect.Right && FrameRect.Top <= y && y <= FrameRect.Bottom;
}

void TNavigationImage::CalFrameMove() {
  ChartPos = {static_cast<int>(std::trunc(FrameRect.Left * ZoomX)), static_cast<int>(std::trunc(FrameRect.Top * ZoomX))};
  if (OnFrameMove && MetaFile && !PictureRect.IsEmpty()) OnFrameMove(ChartPos.x, ChartPos.y);
}

const QImage& TNavigationImage::Picture() {
  if (picture_.isNull() && MetaFile && !PictureRect.IsEmpty()) {
    picture_ = QImage(PictureRect.Width(), PictureRect.Height(), QImage::Format_RGB32);
    picture_.fill(Qt::white);
    gdi::ImageDc dc(picture_);
    gdi::PlayEnhMetaFile(dc, MetaFile, {0, 0, PictureRect.Width(), PictureRect.Height()});
  }
  return picture_;
}

void TNavigationImage::Paint() {
  gdi::Dc* dc = Canvas()->Handle();
  if (!dc) return;
  dc->FillRect(ImageRect, gdi::CreateSolidBrush(kWhite));
  // The picture waits until a resize has settled. (A window system that
  // keeps the old pixels would show those; a back buffer holds none, so the
  // window is white meanwhile.)
  if (ResizeTimer->Tag == 1 || !MetaFile || PictureRect.IsEmpty()) {
    DrawnFrameRect = {};
    return;
  }
  const QImage& picture = Picture();
  dc->StretchImage(PictureRect.Left, PictureRect.Top, picture.width(), picture.height(), picture, 0, 0,
                   picture.width(), picture.height());
  // Two pixels wide: the frame and a copy one pixel up and left.
  const gdi::HBRUSH yellow = gdi::CreateSolidBrush(kYellow);
  dc->FrameRect(FrameRect, yellow);
  dc->FrameRect(Moved(FrameRect, -1, -1), yellow);
  DrawnFrameRect = FrameRect;
}

void TNavigationImage::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomControl::MouseDown(Button, Shift, X, Y);
  if (!MetaFile || PictureRect.IsEmpty() || !PointInFrameRect(X, Y)) return;
  Dragging = true;
  const vcl::TPoint p = ClientToScreen({X, Y});
  DragPoint = LastPoint = {p.x, p.y};
}

void TNavigationImage::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomControl::MouseMove(Shift, X, Y);
  if (!Dragging) return;
  const vcl::TPoint p = ClientToScreen({X, Y});
  if (p.x == LastPoint.x && p.y == LastPoint.y) return;
  FrameRect = Moved(FrameRect, p.x - LastPoint.x, p.y - LastPoint.y);
  LastPoint = {p.x, p.y};
  FrameChanged();
}

void TNavigationImage::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Dragging && OnFrameMove) {
    // Back into the picture before the chart scrolls.
    int dx = 0, dy = 0;
    if (FrameRect.Left < 0)
      dx = -FrameRect.Left;
    else if (FrameRect.Right > PictureRect.Right)
      dx = PictureRect.Right - FrameRect.Right;
    if (FrameRect.Top < 0)
      dy = -FrameRect.Top;
    else if (FrameRect.Bottom > PictureRect.Bottom)
      dy = PictureRect.Bottom - FrameRect.Bottom;
    FrameRect = Moved(FrameRect, dx, dy);
    FrameChanged();
    CalFrameMove();
  }
  Dragging = false;
}

void TNavigationImage::DblClick() {
  vcl::TCustomControl::DblClick();
  if (!MetaFile || PictureRect.IsEmpty()) return;
  const vcl::TPoint cursor = vcl::Mouse->CursorPos();
  DragPoint = {cursor.x, cursor.y};
  const vcl::TPoint c = ScreenToClient(cursor);
  const int hw = FrameRect.Width() / 2, hh = FrameRect.Height() / 2;
  const gdi::TPoint t{c.x - hw, c.y - hh};
  if (FrameRect.Left == t.x && FrameRect.Top == t.y) return;
  LastPoint = {DragPoint.x - hw, DragPoint.y - hh};
  // Centred on the cursor, not clamped: the chart clamps its scroll position.
  FrameRect = Moved(FrameRect, t.x - FrameRect.Left, t.y - FrameRect.Top);
  FrameChanged();
  CalFrameMove();
}

void TNavigationImage::Resize() {
  vcl::TCustomControl::Resize();
  SetZoomParameter();
  SetFrameRect(ChartPos.x, ChartPos.y);
  ResizeTimer->SetEnabled(false);
  ResizeTimer->Tag = 1;
  ResizeTimer->SetEnabled(true);
}

void TNavigationImage::ResizeOnTimer() {
  ResizeTimer->SetEnabled(false);
  ResizeTimer->Tag = 0;
  Invalidate();
}

}  // namespace KWPrjStruct
