/*
 * The chart control's behaviour: it hands a project to its TDCProject layout, paints the
 * time-scale header twice around the scrolled network, keeps its own scroll positions and bars in
 * step with the layout's extent, and turns mouse presses into the layout's drag and selection
 * calls. horzPos_ and vertPos_ are shared by painting, hit tests, the recording Dc and the
 * navigation frame, all of which offset by them. After each scroll or resize FrameFollows moves
 * the navigation image's frame. ShowNavigation renders with DrawingNavigation set, which Draw
 * reads to leave out the header.
 */
#include "tools/charts/dc_chart.h"

#include <algorithm>

#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "tools/charts/nav_image.h"

namespace KWPrjStruct {

namespace {

// The hourglass for a scope, restored however the scope ends.
class TBusyCursor {
 public:
  // The cursor is saved before it is replaced, and the destructor puts it back even when the scope
  // ends by an exception; copying is deleted so the saved cursor is restored exactly once.
  TBusyCursor() : previous_(vcl::Screen->Cursor) { vcl::Screen->Cursor = vcl::crHourGlass; }
  ~TBusyCursor() { vcl::Screen->Cursor = previous_; }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

 private:
  vcl::TCursor previous_;
};

// A font taking another's face, style and colour, keeping its own size;
// with sanitise a size outside 1..1000 points becomes 9.
void TakeFace(vcl::TFont& font, const vcl::TFont& from, bool sanitise) {
  // The size is read before Assign and set back after it, so only the face, style and colour come
  // from the other font.
  int size = font.Size();
  if (sanitise && (size < 1 || size > 1000)) size = 9;
  font.Assign(from);
  font.SetSize(size);
}

}  // namespace

TVXDblCode::TVXDblCode(vcl::TComponent* AOwner)
    : vcl::TScrollWindow(AOwner), layout_(std::make_unique<TDCProject>(static_cast<TDCChartHost*>(this))) {
  DoubleBuffered = true;
  Font()->SetName("宋体");
  Font()->SetSize(9);
  Font()->SetCharset(134);
  SetBounds(Left(), Top(), 300, 200);
  SetColor(0xFFFFFF);
  // Taken after SetBounds, so the view height starts at 200.
  layout_->ViewHeight = Height();
  SetDefault();
  // The ranges come after SetDefault, since they use its row height of 60.
  AdjustScrollBar();
}

TVXDblCode::~TVXDblCode() {
  // Clearing the navigation image drops its OnFrameMove callback, which captures this control,
  // when that image still holds this chart.
  BeginDestroy();
  SetNavigationImage(nullptr);
}

void TVXDblCode::SetDefault() {
  TDCProject& p = *layout_;
  p.TopShowString.SetDefineString("[名称]");
  p.BottomShowString.SetDefineString("[工期]天");
  p.VirtualDraw.Color = 0x000000;
  p.VirtualDraw.Style = 2;
  p.CriticalVirtualDraw.Color = 0x0000FF;
  p.CriticalVirtualDraw.Style = 2;
  p.CriticalDraw.Color = 0x0000FF;
  p.CriticalDraw.Style = 0;
  p.TaskDraw.Color = 0x008000;
  p.TaskDraw.Style = 0;
  p.Calendar.BkColor = 0xB8D9E8;
  p.Calendar.FontColor = 0x000000;
  p.RowHeight = 60;
  p.LabelFont.Assign(*Font());
  p.LabelFont.SetSize(9);
  p.EventDraw.Font->Assign(*Font());
  p.EventDraw.Font->SetSize(9);
  ShowDayNumber = false;
  Language = 0;
}

void TVXDblCode::SetProject(TVXProject* project) {
  TBusyCursor busy;
  FontsFromControl(false);
  layout_->SetProject(project);
  // The picture is rendered again only while the image is showing.
  if (navigationImage_ && navigationImage_->GetShowing()) ShowNavigation();
}

void TVXDblCode::SetRowHeight(int v) {
  // For example, SetRowHeight(3) keeps the previous height.
  if (v < 4) return;
  layout_->RowHeight = v;
}

void TVXDblCode::CopyScaleSettings() {
  layout_->Calendar.ShowDayNumber = ShowDayNumber;
  layout_->Calendar.Language = Language;
}

void TVXDblCode::FontsFromControl(bool sanitise) {
  TakeFace(layout_->LabelFont, *Font(), sanitise);
  TakeFace(*layout_->EventDraw.Font, *Font(), sanitise);
  layout_->Font.Assign(*Font());
}

void TVXDblCode::DrawCalendar(gdi::Dc& dc, int x, int width) {
  CopyScaleSettings();
  layout_->DrawCalendar(dc, x, width);
}

void TVXDblCode::Draw(gdi::Dc& dc, gdi::TRect r, bool selectionMarks) {
  TDCProject& p = *layout_;
  // Sanitising here means a label font of size 0 draws at 9 points in printed pages and in the
  // navigation picture.
  FontsFromControl(true);
  // The header drawn first carries the scale's grid lines down the network; the network then
  // covers them, and the second header is drawn without them.
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = true;
  CopyScaleSettings();
  if (!DrawingNavigation) DrawCalendar(dc, r.Left, r.Right - r.Left);
  p.Draw(dc, r.Left, r.Top + p.CalendarHeight, r.Right, r.Bottom, selectionMarks);
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = false;
  // The navigation picture has no header.
  if (!DrawingNavigation) DrawCalendar(dc, r.Left, r.Right - r.Left);
}

void TVXDblCode::PaintWindow(gdi::Dc& dc) {
  TDCProject& p = *layout_;
  const int h = horzPos_, v = vertPos_;
  FontsFromControl(false);
  dc.SetBkMode(gdi::TRANSPARENT);
  // The header with the scale's lines down the window, the network scrolled
  // both ways, the header again on top; the drag band last.
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = true;
  // The header is offset only horizontally, so it stays at the top while the network scrolls both
  // ways.
  dc.SetViewportOrgEx(-h, 0);
  DrawCalendar(dc, h, Width());
  dc.SetViewportOrgEx(-h, -v);
  p.Draw(dc, h, v + p.CalendarHeight, ClientWidth() + h, ClientHeight() + v);
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = false;
  dc.SetViewportOrgEx(-h, 0);
  DrawCalendar(dc, h, Width());
  dc.SetViewportOrgEx(-h, -v);
  p.DrawDragBand(dc);
  dc.SetViewportOrgEx(0, 0);
}

void TVXDblCode::WMPaint(vcl::TCanvas& Canvas) {
  if (gdi::Dc* dc = Canvas.Handle()) PaintWindow(*dc);
}

void TVXDblCode::AdjustScrollBar() {
  const TDCProject& p = *layout_;
  // Computed in long long, because the day span minus the client width can leave the int range
  // before it is clamped to 0..2^30.
  const long long width = static_cast<long long>(p.Calendar.GetDayRight(p.Calendar.EndDay)) -
                          p.Calendar.GetDayLeft(p.Calendar.StartDay) - ClientWidth();
  const int hMax = static_cast<int>(std::clamp<long long>(width, 0, 1 << 30));
  horzPos_ = std::clamp(horzPos_, 0, hMax);
  SetScrollInfo(vcl::SB_HORZ, {vcl::SIF_ALL, 0, hMax, 0, horzPos_, 0});
  // Whole rows: the last row can be scrolled to the top, no further.
  const long long rh = std::max(1, p.RowHeight);
  // For example, with RowHeight 60, MaxRow 10, CalendarHeight 40 and ClientHeight 300:
  // 60*12+40-300 = 460, which the next line rounds up to 480; an exact multiple such as 480 still
  // gains a whole row, becoming 540.
  long long m = rh * (std::max(0, p.MaxRow()) + 2) + p.CalendarHeight - ClientHeight();
  m = m + rh - m % rh;
  const int vMax = static_cast<int>(std::clamp<long long>(m, 0, 1 << 30));
  vertPos_ = std::clamp(vertPos_, 0, vMax);
  SetScrollInfo(vcl::SB_VERT, {vcl::SIF_ALL, 0, vMax, 0, vertPos_, 0});
}

int TVXDblCode::Scroll(int bar, int code, int pos, int page) {
  // Lines move 20 pixels and pages move by the page size passed in; thumb codes take pos, while
  // SB_TOP and SB_BOTTOM take the bar's ends.
  vcl::TScrollInfo si{vcl::SIF_ALL};
  GetScrollInfo(bar, si);
  int p = bar == vcl::SB_HORZ ? horzPos_ : vertPos_;
  switch (code) {
    case vcl::SB_LINEUP: p -= 20; break;
    case vcl::SB_LINEDOWN: p += 20; break;
    case vcl::SB_PAGEUP: p -= page; break;
    case vcl::SB_PAGEDOWN: p += page; break;
    case vcl::SB_THUMBPOSITION:
    case vcl::SB_THUMBTRACK: p = pos; break;
    case vcl::SB_TOP: p = si.nMin; break;
    case vcl::SB_BOTTOM: p = si.nMax; break;
    default: break;
  }
  // The max keeps the clamp valid when nMax is below nMin; p then becomes nMin.
  p = std::clamp(p, si.nMin, std::max(si.nMin, si.nMax));
  // Only the position is written, so the range set by AdjustScrollBar stays.
  SetScrollInfo(bar, {vcl::SIF_POS, 0, 0, 0, p, 0});
  return p;
}

void TVXDblCode::WMHScroll(int code, int pos) {
  horzPos_ = Scroll(vcl::SB_HORZ, code, pos, ClientWidth());
  Invalidate();
  FrameFollows();
}

void TVXDblCode::WMVScroll(int code, int pos) {
  vertPos_ = Scroll(vcl::SB_VERT, code, pos, ClientHeight());
  Invalidate();
  FrameFollows();
}

void TVXDblCode::FrameFollows() {
  if (navigationImage_ && navigationImage_->GetShowing())
    navigationImage_->SetFrameRect(ClientRect(), horzPos_, vertPos_);
}

void TVXDblCode::AdjustOnFrameMove(int x, int y) {
  // Both bars are moved as thumb positions, so the page size of 0 is never read.
  horzPos_ = Scroll(vcl::SB_HORZ, vcl::SB_THUMBPOSITION, x, 0);
  vertPos_ = Scroll(vcl::SB_VERT, vcl::SB_THUMBPOSITION, y, 0);
  Invalidate();
}

void TVXDblCode::FindTaskByName(const std::string& name) {
  const std::optional<tagPOINT> at = layout_->FindTaskByName(name);
  if (!at) return;
  // The task's point is put in the middle of the window: a task at (900, 500) in a 300x200 window
  // asks for (750, 400), which Scroll then clamps.
  AdjustOnFrameMove(at->x - Width() / 2, at->y - Height() / 2);
  FrameFollows();
}

void TVXDblCode::ShowNavigation() {
  TNavigationImage* image = navigationImage_;
  if (!image || !image->GetShowing()) return;
  // With the callback cleared, no frame move reaches the chart while the picture is drawn and the
  // frame is placed; the callback is set again afterwards.
  image->OnFrameMove = nullptr;
  struct TRendering {
    bool& flag;
    explicit TRendering(bool& f) : flag(f) { flag = true; }
    ~TRendering() { flag = false; }
  };
  {
    // DrawingNavigation is true only inside this block, and is cleared however the block ends.
    TRendering rendering(DrawingNavigation);
    image->ShowNavigationPicture(this);
  }
  image->SetFrameRect(ClientRect(), horzPos_, vertPos_);
  image->OnFrameMove = [this](int x, int y) { AdjustOnFrameMove(x, y); };
}

void TVXDblCode::SetNavigationImage(TNavigationImage* image) {
  if (navigationImage_ == image) return;
  // The free notification stays: it goes both ways, and the image may still
  // hold this chart.
  if (navigationImage_ && navigationImage_->Chart() == this) navigationImage_->OnFrameMove = nullptr;
  navigationImage_ = image;
  if (image) FreeNotification(image);
}

void TVXDblCode::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TScrollWindow::Notification(AComponent, Operation);
  // The pointer is forgotten when the image is removed, so it never points at a destroyed image.
  if (Operation == vcl::opRemove && AComponent == navigationImage_) navigationImage_ = nullptr;
}

std::unique_ptr<gdi::Dc> TVXDblCode::GetDrawDc() {
  auto dc = std::make_unique<gdi::MetafileDc>(gdi::ScreenInfo());
  // Uses the same scroll offset as PaintWindow, so drawing the layout records outside a paint
  // lands where the window shows it.
  dc->SetViewportOrgEx(-horzPos_, -vertPos_);
  return dc;
}

void TVXDblCode::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseDown(Button, Shift, X, Y);
  // The press is kept for the DblClick that may follow.
  pressX_ = X;
  pressY_ = Y;
  // The layout works in chart coordinates, which are window coordinates plus the scroll position.
  layout_->BeginDrag(X + horzPos_, Y + vertPos_);
  SetFocus();
}

void TVXDblCode::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseMove(Shift, X, Y);
  layout_->DragMove(Y + vertPos_);
}

void TVXDblCode::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseUp(Button, Shift, X, Y);
  layout_->EndDrag(Y + vertPos_);
}

void TVXDblCode::DblClick() {
  vcl::TScrollWindow::DblClick();
  // The drag begun by the double click's press is dropped before the selection changes.
  layout_->CancelDrag();
  TVXProject* project = GetProject();
  // The task under the earlier press is looked up, not the pointer's current place.
  project->SetSelected(layout_->TaskAt(pressX_ + horzPos_, pressY_ + vertPos_));
  Invalidate();
  // The event fires only when a task ends up selected.
  if (OnTaskDblClick && project->Selected) OnTaskDblClick(project, project->Selected);
}

void TVXDblCode::Resize() {
  vcl::TScrollWindow::Resize();
  // The bars take the new client size first, then the view height follows, then the navigation
  // frame.
  AdjustScrollBar();
  layout_->ViewHeight = Height();
  FrameFollows();
}

}  // namespace KWPrjStruct
