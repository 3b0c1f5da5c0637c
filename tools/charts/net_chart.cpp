/*
 * The chart control that scrolls a project network in pixels, with all node and link work done by
 * the TNCProject held in layout_. Sizes are kept unzoomed and scaled by showZoom_/8 when used. The
 * task height is measured lazily from the font and reset to -1 whenever the zoom changes. pos_
 * mirrors the two scroll positions, and mouse input is shifted by it into chart coordinates before
 * reaching the layout. Paint, Draw and the total sizes all measure first, so geometry never uses
 * an unmeasured height.
 */
#include "tools/charts/net_chart.h"

#include <algorithm>
#include <climits>

#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "tools/charts/print_charts.h"
#include "tools/controls/flat_controls.h"

namespace KWPrjStruct {

namespace {

constexpr TColor kBlue = 0xFF0000, kRed = 0x0000FF, kBlack = 0, kFill = 0xFDE7E3;

// Unlike std::clamp, this allows hi below lo: lo then wins, so Clamp(5, 0, -3) gives 0.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, std::max(lo, hi))); }

}  // namespace

TVXNetChart::TVXNetChart(vcl::TComponent* AOwner)
    : vcl::TScrollWindow(AOwner), layout_(std::make_unique<TNCProject>(static_cast<TNCHost*>(this))) {
  DoubleBuffered = true;
  SetBounds(Left(), Top(), 200, 180);
  SetColor(0xFFFFFF);
  // Each bar starts at range 0 to the window's size with position 0, and stays shown even when
  // nothing can scroll.
  SetScrollInfo(vcl::SB_HORZ, {vcl::SIF_ALL | vcl::SIF_DISABLENOSCROLL, 0, Width(), 0, 0, 0});
  SetScrollInfo(vcl::SB_VERT, {vcl::SIF_ALL | vcl::SIF_DISABLENOSCROLL, 0, Height(), 0, 0, 0});
  // The member initialisers already hold the base sizes; SetDefault also fills every style and
  // both link drawers.
  SetDefault();
}

TVXNetChart::~TVXNetChart() = default;

void TVXNetChart::SetDefault() {
  // -1 is the marker for an unmeasured height, so the next Metrics, Draw or paint measures again.
  taskHeight_ = -1;
  baseTaskWidth_ = 300;
  baseColDistance_ = 80;
  baseRowDistance_ = 40;
  struct Row {
    TNCStyle style;
    TColor frame;
    std::uint8_t shape;
    int crossLines;
  };
  // One row per node style: frame colour, shape and number of cross lines. Fill, pattern and
  // reserved are the same for all rows.
  static constexpr Row kStyles[] = {
      {TNCStyle::NotStart, kBlue, 1, 0},
      {TNCStyle::CriticalNotStart, kRed, 1, 0},
      {TNCStyle::Started, kBlue, 0, 1},
      {TNCStyle::CriticalStarted, kRed, 0, 1},
      {TNCStyle::Overed, kBlue, 3, 2},
      {TNCStyle::CriticalOvered, kRed, 3, 2},
      {TNCStyle::Abstract, kBlue, 3, 0},
      {TNCStyle::Marker, kBlue, 3, 0},
      {TNCStyle::Warning, kBlue, 3, 0},
      {TNCStyle::ForeignNotStart, kBlue, 3, 0},
      {TNCStyle::CriticalForeignNotStart, kBlue, 3, 0},
      {TNCStyle::ForeignStarted, kBlue, 3, 1},
      {TNCStyle::CriticalForeignStarted, kBlue, 3, 1},
      {TNCStyle::ForeignOvered, kBlue, 3, 2},
      {TNCStyle::CriticalForeignOvered, kBlue, 3, 2},
      {TNCStyle::ForeignAbstract, kBlue, 3, 0},
      {TNCStyle::ForeignMarker, kBlue, 3, 0},
      {TNCStyle::ForeignProject, kBlue, 3, 0},
  };
  for (const Row& r : kStyles) {
    TFrameDraw& s = *Style(r.style);
    s.FrameColor = r.frame;
    s.Shape = r.shape;
    s.CrossLines = r.crossLines;
    s.FillColor = kFill;
    s.Pattern = 1;
    s.Reserved = 0;
  }
  layout_->CriticalLinkDraw.Color = kRed;
  layout_->CriticalLinkDraw.Width = 2;
  layout_->LinkDraw.Color = kBlack;
  layout_->LinkDraw.Width = 1;
}

// ---------------------------------------------------------------- metrics

int TVXNetChart::CalcTaskHeight(gdi::Dc& dc) {
  vcl::TFont font = *Font();
  // The font height scales in eighths and truncates, e.g. -12 at zoom 4 gives -6.
  font.SetHeight(font.Height() * showZoom_ / 8);
  {
    // The zoomed font is selected only inside these braces, while each style measures its line
    // height with it.
    const gdi::SelectGuard scope(dc, CreateFontByTFont(&font));
    for (TFrameDraw& s : layout_->Styles) s.Init(dc);
  }
  // Four lines of the critical not-started style plus 2, e.g. a line height of 15 gives 62.
  return 4 * CriticalNotStartDraw()->LineHeight + 2;
}

void TVXNetChart::MeasureTaskHeight() {
  // A metafile DC measures without needing the window to be shown.
  gdi::MetafileDc dc;
  taskHeight_ = CalcTaskHeight(dc);
}

TNCMetrics TVXNetChart::Metrics() {
  // Any height of 1 or less, the -1 marker included, counts as unmeasured.
  if (taskHeight_ <= 1) MeasureTaskHeight();
  return {TaskWidth(), taskHeight_, ColDistance(), RowDistance()};
}

// Turns the stored zoomed height back into unzoomed units, e.g. 31 at zoom 4 gives 62.
int TVXNetChart::GetTaskHeight() { return taskHeight_ * 8 / showZoom_; }

void TVXNetChart::SetTaskWidth(int w) {
  if (w < 40) return;
  baseTaskWidth_ = w;
}

void TVXNetChart::SetColDistance(int v) {
  if (v >= 0) baseColDistance_ = v;
}

void TVXNetChart::SetRowDistance(int v) {
  if (v >= 0) baseRowDistance_ = v;
}

void TVXNetChart::SetShowZoom(int z) {
  // The height is reset before the scroll ranges are recomputed, so the new ranges are measured at
  // the new zoom. Ranges only grow here (force false), and the layout then re-routes in the new
  // scale.
  if (z < 1 || z > 127) return;
  showZoom_ = z;
  taskHeight_ = -1;
  AdjustScrollBar(false);
  layout_->AlignTaskLinkPosition();
  ShowNavigation();
}

int TVXNetChart::GetTotalWidth() {
  const TNCMetrics m = Metrics();
  // Extent of the grid plus two cells, computed in 64 bits and capped at INT_MAX, e.g. MaxLeft 3
  // with 380-pixel cells gives 5 * 380 = 1900.
  return static_cast<int>(std::min<long long>(INT_MAX, (layout_->MaxLeft() + 2LL) * m.CellWidth()));
}

int TVXNetChart::GetTotalHeight() {
  const TNCMetrics m = Metrics();  // measured first, as the paint measures it
  return static_cast<int>(std::min<long long>(INT_MAX, (layout_->MaxTop() + 2LL) * m.CellHeight()));
}

void TVXNetChart::AlignLines() {
  if (taskHeight_ <= 1) MeasureTaskHeight();
  layout_->AlignTaskLinkPosition();
}

void TVXNetChart::Draw(gdi::Dc& dc, const gdi::TRect& rect, bool selectionMarks) {
  if (taskHeight_ == -1) MeasureTaskHeight();
  layout_->Draw(dc, rect, selectionMarks);
}

TVXNetChartPrint* TVXNetChart::GetPrintHandle() {
  // Created on the first request; printHandle_ owns it, so it dies with the chart.
  if (!printHandle_) printHandle_ = std::make_unique<TVXNetChartPrint>(this);
  return printHandle_.get();
}

std::unique_ptr<gdi::Dc> TVXNetChart::GetDrawDc() {
  auto dc = std::make_unique<gdi::MetafileDc>();
  // Moving the origin back by the scroll position makes chart coordinates land where they show in
  // the window.
  dc->SetViewportOrgEx(-pos_[vcl::SB_HORZ], -pos_[vcl::SB_VERT]);
  return dc;
}

// ---------------------------------------------------------------- scrolling

void TVXNetChart::AdjustScrollBar(bool force) {
  const TNCMetrics m = Metrics();
  // Indexed by the bar constant, just as pos_ and client are.
  const long long extent[2] = {(layout_->MaxLeft() + 2LL) * m.CellWidth(), (layout_->MaxTop() + 2LL) * m.CellHeight()};
  const int client[2] = {ClientWidth(), ClientHeight()};
  for (int bar : {vcl::SB_HORZ, vcl::SB_VERT}) {
    // The scroll maximum is the extent minus the window size, kept between 0 and INT_MAX, e.g.
    // 1900 - 200 = 1700.
    const int max = static_cast<int>(std::clamp<long long>(extent[bar] - client[bar], 0, INT_MAX));
    vcl::TScrollInfo now{vcl::SIF_RANGE};
    GetScrollInfo(bar, now);
    // Without force, a range that is already at least this large is kept, so ranges only grow.
    if (!force && now.nMax >= max) continue;
    // The kept position is pulled into the new range before the bar is set.
    pos_[bar] = Clamp(pos_[bar], 0, max);
    SetScrollInfo(bar, {vcl::SIF_ALL | vcl::SIF_DISABLENOSCROLL, 0, max, 0, pos_[bar], 0});
  }
}

void TVXNetChart::SetPos(int bar, int pos) {
  // Keeps pos_ and the scroll bar in step; every position change passes through here.
  pos_[bar] = pos;
  SetScrollInfo(bar, {vcl::SIF_POS | vcl::SIF_DISABLENOSCROLL, 0, 0, 0, pos, 0});
}

void TVXNetChart::Scroll(int bar, int code, int pos) {
  vcl::TScrollInfo si{vcl::SIF_ALL};
  GetScrollInfo(bar, si);
  // A page is one window size; a line, in the cases below, is 20 pixels.
  const int page = bar == vcl::SB_HORZ ? ClientWidth() : ClientHeight();
  long long p = pos_[bar];
  switch (code) {
    case vcl::SB_LINEUP: p -= 20; break;
    case vcl::SB_LINEDOWN: p += 20; break;
    case vcl::SB_PAGEUP: p -= page; break;
    case vcl::SB_PAGEDOWN: p += page; break;
    case vcl::SB_THUMBPOSITION:
    case vcl::SB_THUMBTRACK: p = pos; break;  // the full position, not 16 bits of it
    case vcl::SB_TOP: p = si.nMin; break;
    case vcl::SB_BOTTOM: p = si.nMax; break;
    default: break;
  }
  // Clamped to the bar's range, e.g. 1750 against 0..1700 gives 1700. It repaints only when the
  // position actually changes.
  const int clamped = static_cast<int>(std::clamp<long long>(p, si.nMin, std::max(si.nMin, si.nMax)));
  if (clamped != pos_[bar]) Invalidate();
  SetPos(bar, clamped);
}

void TVXNetChart::WMHScroll(int code, int pos) { Scroll(vcl::SB_HORZ, code, pos); }
void TVXNetChart::WMVScroll(int code, int pos) { Scroll(vcl::SB_VERT, code, pos); }

void TVXNetChart::AdjustOnFrameMove(int x, int y) {
  const int want[2] = {x, y};
  for (int bar : {vcl::SB_HORZ, vcl::SB_VERT}) {
    vcl::TScrollInfo si{vcl::SIF_RANGE};
    GetScrollInfo(bar, si);
    // The lower bound is never below 0, and Clamp keeps it when nMax is smaller.
    SetPos(bar, Clamp(want[bar], std::max(0, si.nMin), si.nMax));
  }
  Invalidate();
}

bool TVXNetChart::FindTaskByName(const std::string& name) {
  const std::optional<gdi::TPoint> centre = layout_->FindTaskByName(name);
  if (!centre) return false;
  // Subtracting half the window puts the node's centre mid-window; AdjustOnFrameMove clamps near
  // the edges.
  AdjustOnFrameMove(centre->x - Width() / 2, centre->y - Height() / 2);
  return true;
}

void TVXNetChart::ShowNavigation() {}

// ---------------------------------------------------------------- paint and input

void TVXNetChart::PaintWindow(gdi::Dc& dc) {
  if (taskHeight_ == -1) MeasureTaskHeight();
  const int h = pos_[vcl::SB_HORZ], v = pos_[vcl::SB_VERT];
  // The visible part of the chart, in chart coordinates, which limits what the layout draws.
  const gdi::TRect r{h, v, ClientWidth() + h, ClientHeight() + v};
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetViewportOrgEx(-h, -v);
  // Patterns stay put on the chart while it scrolls.
  dc.SetBrushOrgEx(8 - h % 8, 8 - v % 8);
  layout_->Draw(dc, r);
  // While a task is dragged, its outline is drawn over the finished picture.
  if (layout_->MouseAction == TNCProject::maDragTask && layout_->DragFrameShown)
    layout_->DrawFrame(dc, layout_->DragRect, 2);
  // The origins are reset so later drawing on this DC uses window coordinates.
  dc.SetViewportOrgEx(0, 0);
  dc.SetBrushOrgEx(0, 0);
}

void TVXNetChart::WMPaint(vcl::TCanvas& Canvas) {
  // Nothing is painted when the canvas has no DC.
  if (gdi::Dc* dc = Canvas.Handle()) PaintWindow(*dc);
}

void TVXNetChart::KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) {
  vcl::TScrollWindow::KeyDown(Key, Shift);
  switch (Key) {
    case vcl::VK_LEFT: WMHScroll(vcl::SB_LINELEFT, 0); break;
    case vcl::VK_RIGHT: WMHScroll(vcl::SB_LINERIGHT, 0); break;
    case vcl::VK_UP: WMVScroll(vcl::SB_LINEUP, 0); break;
    case vcl::VK_DOWN: WMVScroll(vcl::SB_LINEDOWN, 0); break;
    default: break;
  }
  SetFocus();
}

void TVXNetChart::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseDown(Button, Shift, X, Y);
  // Reread from the scroll bars so the point is converted with the current positions even if the
  // bars moved without passing through Scroll.
  pos_[vcl::SB_HORZ] = GetScrollPos(vcl::SB_HORZ);
  pos_[vcl::SB_VERT] = GetScrollPos(vcl::SB_VERT);
  layout_->MouseDown(Button, X + pos_[vcl::SB_HORZ], Y + pos_[vcl::SB_VERT]);
  SetFocus();
}

void TVXNetChart::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseMove(Shift, X, Y);
  pos_[vcl::SB_HORZ] = GetScrollPos(vcl::SB_HORZ);
  pos_[vcl::SB_VERT] = GetScrollPos(vcl::SB_VERT);
  layout_->MouseMove(X + pos_[vcl::SB_HORZ], Y + pos_[vcl::SB_VERT]);
}

void TVXNetChart::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseUp(Button, Shift, X, Y);
  pos_[vcl::SB_HORZ] = GetScrollPos(vcl::SB_HORZ);
  pos_[vcl::SB_VERT] = GetScrollPos(vcl::SB_VERT);
  layout_->MouseUp(Button, X + pos_[vcl::SB_HORZ], Y + pos_[vcl::SB_VERT]);
  // Menus open only after the layout has handled the right-button release, so the selection test
  // below sees its result. A selected task gets TaskPopMenu; otherwise NoneTaskPopMenu is used.
  if (Button != vcl::mbRight) return;
  const vcl::TPoint at = vcl::Mouse->CursorPos();
  if (TaskPopMenu && GetProject()->Selected)
    TaskPopMenu->Popup(at.x, at.y);
  else if (NoneTaskPopMenu)
    NoneTaskPopMenu->Popup(at.x, at.y);
}

void TVXNetChart::DblClick() {
  vcl::TScrollWindow::DblClick();
  // A double click cancels whatever mouse action its presses began and hides the drag outline.
  layout_->MouseAction = TNCProject::maNone;
  layout_->DragFrameShown = false;
  if (OnTaskDblClick && GetProject()->Selected) OnTaskDblClick(GetProject(), GetProject()->Selected);
}

void TVXNetChart::SetVisible(bool v) {
  vcl::TScrollWindow::SetVisible(v);
  // Edits ended while the chart was hidden are laid out now.
  if (v && layout_->AlignPending) layout_->AutoAlign();
}

}  // namespace KWPrjStruct
