/*
 * Implements the Gantt control on top of its TGTProject layout, which is built with the chart as
 * its host so it can ask for repaints and report selections. Scroll positions live in the layout's
 * View: AdjustScrollBar derives both ranges from the layout's size and clamps them there. The
 * scroll handlers snap them, horizontal to multiples of 8 and vertical to whole rows. Painting
 * draws the time-scale header, the rows and the header again, for the window, for print and for
 * one page's part. Mouse presses go to the layout in content coordinates, and the setters repaint
 * and tell a bound grid of height changes.
 */
#include "tools/charts/gantt.h"

#include <algorithm>

#include "platform/base/date_time.h"
#include "platform/vcl/forms.h"
#include "tools/charts/print_charts.h"

namespace KWPrjStruct {

namespace {

constexpr TColor kBlue = 0xFF0000, kRed = 0x0000FF, kGreen = 0x008000, kLime = 0x00FF00, kGrey = 0x808080,
                 kSilver = 0xC0C0C0, kBlack = 0;

// The default, shape 0 with fill 2 in black, is the `none` that SetDefault passes for bars without
// end markers.
struct Marker {
  std::uint8_t shape = 0, fill = 2;
  TColor color = kBlack;
};

// One default style: plan bar, its markers, actual bar, whether both show.
void Style(T2BarDraw& s, int shape, int pattern, TColor color, Marker head, Marker tail, int actualShape,
           int actualPattern, TColor actualColor, bool twoBars) {
  // Starts from a default-constructed style so fields not set here take their defaults rather than
  // keep the previous style's values.
  s = T2BarDraw();
  s.Shape = static_cast<std::uint8_t>(shape);
  s.Pattern = pattern;
  s.Color = s.BorderColor = color;
  s.Head = {head.shape, head.fill, head.color};
  s.Tail = {tail.shape, tail.fill, tail.color};
  s.ActualBar.Shape = static_cast<std::uint8_t>(actualShape);
  s.ActualBar.Pattern = actualPattern;
  s.ActualBar.Color = s.ActualBar.BorderColor = actualColor;
  s.TwoBars = twoBars;
}

// Unlike std::clamp it tolerates hi below lo by raising hi to lo, so an empty scroll range gives
// lo. For example, Clamp(50, 0, -10) = 0.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, std::max(lo, hi))); }

}  // namespace

// The calendar is initialised before SetDefault fills the styles and sizes, and AdjustScrollBar
// then sets both ranges from those defaults.
TVXGantt::TVXGantt(vcl::TComponent* AOwner) : vcl::TScrollWindow(AOwner), layout_(std::make_unique<TGTProject>(static_cast<TGanttHost*>(this))) {
  DoubleBuffered = true;
  SetColor(0xFFFFFF);
  SetBounds(Left(), Top(), 200, 180);
  layout_->Calendar.Init();
  SetDefault();
  AdjustScrollBar();
}

TVXGantt::~TVXGantt() {
  // A grid still bound lets go of the chart before it goes.
  if (OnGridUnbind) OnGridUnbind();
}

// Sets the fields directly, without repainting or recomputing scroll ranges. The state-date type
// is set without calling the layout's SetStateDate.
void TVXGantt::SetDefault() {
  const Marker none;
  TGTProject& p = *layout_;
  Style(p.NotStartDraw, 2, 2, kBlue, none, none, 0, 1, kBlue, false);
  Style(p.CriticalNotStartDraw, 2, 2, kRed, none, none, 0, 1, kRed, false);
  Style(p.StartedDraw, 2, 2, kBlue, none, none, 4, 6, kGreen, true);
  Style(p.CriticalStartedDraw, 2, 2, kRed, none, none, 4, 6, kGreen, true);
  Style(p.OveredDraw, 2, 2, kBlue, none, none, 4, 7, kLime, true);
  Style(p.CriticalOveredDraw, 2, 2, kRed, none, none, 4, 7, kLime, true);
  Style(p.AbstractDraw, 2, 0, kBlack, {2, 2, kBlack}, {2, 2, kBlack}, 4, 0, kLime, false);
  Style(p.MarkerDraw, 0, 0, kBlack, {3, 2, kBlack}, none, 4, 0, kLime, false);
  Style(p.ForeignNotStartDraw, 2, 1, kBlue, none, none, 0, 1, kBlue, false);
  Style(p.CriticalForeignNotStartDraw, 2, 2, kRed, none, none, 0, 1, kRed, false);
  Style(p.ForeignStartedDraw, 2, 2, kBlue, none, none, 4, 6, kGreen, true);
  Style(p.CriticalForeignStartedDraw, 2, 2, kRed, none, none, 4, 6, kGreen, true);
  Style(p.ForeignOveredDraw, 2, 2, kBlue, none, none, 4, 7, kLime, true);
  Style(p.CriticalForeignOveredDraw, 2, 2, kRed, none, none, 4, 7, kLime, true);
  Style(p.ForeignAbstractDraw, 2, 0, kSilver, {2, 2, kSilver}, {2, 2, kSilver}, 4, 0, kLime, false);
  Style(p.ForeignMarkerDraw, 0, 0, kBlack, {3, 2, kBlack}, none, 4, 0, kLime, false);
  Style(p.ForeignProjectDraw, 2, 0, kGrey, {2, 1, kGrey}, {2, 1, kGrey}, 4, 0, kLime, false);
  p.View.RowHeight = 24;
  p.View.CalendarHeight = 32;
  p.Calendar.BkColor = 0xB8D9E8;
  p.Calendar.FontColor = 0x000000;
  p.View.ProgressLineColor = 0x008000;
  p.View.PgViewLineColor = 0x0000FF;
  p.View.ShowLine = true;
  showHLine_ = false;
  showVLine_ = true;
  p.View.ShowProgressLine = false;
  p.View.ShowPgViewLine = false;
  p.View.ManualStateDate = sys::Date();
  p.View.StateDateType = sdtProject;
  p.FrontShowString.SetDefineString("");
  p.LateShowString.SetDefineString("[名称] [工期]天");
}

void TVXGantt::Refresh() {
  AdjustScrollBar();
  Invalidate();
}

// ShowDayNumber and Language are plain fields with no setter, so they are copied into the calendar
// before each header draw.
void TVXGantt::CopyScaleSettings() {
  layout_->Calendar.ShowDayNumber = ShowDayNumber;
  layout_->Calendar.Language = Language;
}

void TVXGantt::DrawCalendar(gdi::Dc& dc, int x, int width, int lineLength) {
  CopyScaleSettings();
  layout_->DrawCalendar(dc, x, width, lineLength);
}

// The horizontal range is the content width less the client width, and when content is narrower
// the position clamps to 0. Vertically the content is two rows more than RowCount plus the header.
// For example, with 10 rows, height 24, header 32 and client 180, t = 12 * 24 + 32 - 180 = 140 and
// vMax = 140 - 20 + 24 = 144, a whole-row multiple. The product is taken in long long and capped
// at 2^30.
void TVXGantt::AdjustScrollBar() {
  TGTProject& p = *layout_;
  TGanttView& v = p.View;
  const int hMax = p.GetDayRight(p.Calendar.EndDay) - p.GetDayLeft(p.Calendar.StartDay) - ClientWidth();
  v.HorzPos = std::max(0, std::min(v.HorzPos, hMax));
  vcl::TScrollInfo h{vcl::SIF_ALL | vcl::SIF_DISABLENOSCROLL, 0, hMax, 0, v.HorzPos, 0};
  SetScrollInfo(vcl::SB_HORZ, h);
  const int rh = std::max(1, v.RowHeight);
  const long long t = static_cast<long long>(p.RowCount() + 2) * rh + v.CalendarHeight - ClientHeight();
  const int vMax = static_cast<int>(std::min<long long>(t - t % rh + rh, 1 << 30));
  v.VertPos = std::max(0, std::min(v.VertPos, vMax));
  vcl::TScrollInfo vi{vcl::SIF_ALL | vcl::SIF_DISABLENOSCROLL, 0, vMax, 0, v.VertPos, 0};
  SetScrollInfo(vcl::SB_VERT, vi);
}

// The range maximum is content less client, so adding the client width back gives the content
// width; this holds once AdjustScrollBar has set the range.
int TVXGantt::GetTotalWidth() const {
  vcl::TScrollInfo si{vcl::SIF_RANGE};
  GetScrollInfo(vcl::SB_HORZ, si);
  return ClientWidth() + si.nMax;
}

int TVXGantt::GetTotalHeight() const {
  vcl::TScrollInfo si{vcl::SIF_RANGE};
  GetScrollInfo(vcl::SB_VERT, si);
  return ClientHeight() + si.nMax;
}

// A line is 20 pixels and a page is the client width; unknown codes change nothing. The result is
// clamped to the bar's range and then rounded down to a multiple of 8, so 37 becomes 32.
void TVXGantt::WMHScroll(int code, int pos) {
  vcl::TScrollInfo si{vcl::SIF_ALL};
  GetScrollInfo(vcl::SB_HORZ, si);
  int x = layout_->View.HorzPos;
  switch (code) {
    case vcl::SB_LINELEFT: x -= 20; break;
    case vcl::SB_LINERIGHT: x += 20; break;
    case vcl::SB_PAGELEFT: x -= ClientWidth(); break;
    case vcl::SB_PAGERIGHT: x += ClientWidth(); break;
    case vcl::SB_THUMBPOSITION:
    case vcl::SB_THUMBTRACK: x = pos; break;
    case vcl::SB_LEFT: x = si.nMin; break;
    case vcl::SB_RIGHT: x = si.nMax; break;
    default: return;
  }
  x = Clamp(x, si.nMin, si.nMax) / 8 * 8;
  layout_->View.HorzPos = x;
  Invalidate();
  vcl::TScrollInfo set{vcl::SIF_POS | vcl::SIF_DISABLENOSCROLL, 0, 0, 0, x, 0};
  SetScrollInfo(vcl::SB_HORZ, set);
}

void TVXGantt::WMVScroll(int code, int pos) {
  // Taken before scrolling so OnTopTaskChanged fires only when the top node really changes.
  TVXPrjObject* oldTop = GetTopTask();
  vcl::TScrollInfo si{vcl::SIF_ALL};
  GetScrollInfo(vcl::SB_VERT, si);
  const int rh = std::max(1, RowHeight());
  int y = layout_->View.VertPos;
  switch (code) {
    case vcl::SB_LINEUP: y -= rh; break;
    case vcl::SB_LINEDOWN: y += rh; break;
    case vcl::SB_PAGEUP: y -= ClientHeight(); break;
    case vcl::SB_PAGEDOWN: y += ClientHeight(); break;
    case vcl::SB_THUMBPOSITION:
    case vcl::SB_THUMBTRACK: y = pos; break;
    case vcl::SB_TOP: y = si.nMin; break;
    case vcl::SB_BOTTOM: y = si.nMax; break;
    default: return;
  }
  // Rounded down to a whole row so the top row lines up under the header; with rows of 24, 50
  // becomes 48.
  y = Clamp(y, si.nMin, si.nMax) / rh * rh;
  layout_->View.VertPos = y;
  vcl::TScrollInfo set{vcl::SIF_POS | vcl::SIF_DISABLENOSCROLL, 0, 0, 0, y, 0};
  SetScrollInfo(vcl::SB_VERT, set);
  Invalidate();
  TVXPrjObject* newTop = GetTopTask();
  if (OnTopTaskChanged && newTop != oldTop) OnTopTaskChanged(GetProject(), newTop, oldTop);
}

// Does nothing for null, or when the range is empty because all rows fit. Otherwise it goes
// through WMVScroll, so clamping, row snapping and the top-change event all apply, and a negative
// VisibleIndex counts as row 0.
void TVXGantt::SetTopTask(TVXPrjObject* node) {
  if (!node) return;
  vcl::TScrollInfo si{vcl::SIF_RANGE};
  GetScrollInfo(vcl::SB_VERT, si);
  if (si.nMax <= si.nMin) return;
  WMVScroll(vcl::SB_THUMBPOSITION, RowHeight() * std::max(0, node->VisibleIndex));
}

// Snaps to 8 like horizontal scrolling, so the left day can start slightly before the day's own
// left edge.
void TVXGantt::SetLeftDay(TDateTime date) {
  vcl::TScrollInfo si{vcl::SIF_RANGE};
  GetScrollInfo(vcl::SB_HORZ, si);
  const int x = Clamp(layout_->GetDayLeft(date), si.nMin, si.nMax) / 8 * 8;
  layout_->View.HorzPos = x;
  vcl::TScrollInfo set{vcl::SIF_POS | vcl::SIF_DISABLENOSCROLL, 0, 0, 0, x, 0};
  SetScrollInfo(vcl::SB_HORZ, set);
  Invalidate();
}

void TVXGantt::PaintWindow(gdi::Dc& dc) {
  TGTProject& p = *layout_;
  const int h = p.View.HorzPos, v = p.View.VertPos;
  // The rows' part of the view in content coordinates, below the header.
  const gdi::TRect r{h, v + p.View.CalendarHeight, ClientWidth() + h, ClientHeight() + v};
  dc.SetBkMode(gdi::TRANSPARENT);
  // The header with the scale's lines down the whole window, then the rows
  // scrolled both ways, then the header again on top, fixed.
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = true;
  // The header is shifted only horizontally so it stays fixed at the top, and its grid lines run
  // the window's full height. The rows are then shifted both ways and drawn over it. The second
  // header pass, without grid lines, repaints the header over any rows scrolled beneath it.
  dc.SetViewportOrgEx(-h, 0);
  DrawCalendar(dc, h, Width(), Height());
  dc.SetViewportOrgEx(-h, -v);
  if (showHLine_) p.DrawHLine(dc, r);
  p.Draw(dc, r);
  if (p.View.ShowProgressLine) p.DrawProgressLine(dc, r);
  if (p.View.ShowPgViewLine) p.DrawPgViewLine(dc, r);
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = false;
  dc.SetViewportOrgEx(-h, 0);
  DrawCalendar(dc, h, Width(), Height());
  // Restores the origin so later drawing on this dc is not offset.
  dc.SetViewportOrgEx(0, 0);
}

void TVXGantt::WMPaint(vcl::TCanvas& Canvas) {
  if (gdi::Dc* dc = Canvas.Handle()) PaintWindow(*dc);
}

// Has no scroll offset: the header sits at the rectangle's top and the rows start CalendarHeight
// below it, in the same two passes as the window.
void TVXGantt::Draw(gdi::Dc& dc, gdi::TRect r, int lineLength) {
  TGTProject& p = *layout_;
  const int m = lineLength >= 0 ? lineLength : r.Bottom - (r.Top + p.View.CalendarHeight);
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = true;
  DrawCalendar(dc, r.Left, r.Right - r.Left, m);
  r.Top += p.View.CalendarHeight;
  if (showHLine_) p.DrawHLine(dc, r);
  p.Draw(dc, r);
  if (p.View.ShowProgressLine) p.DrawProgressLine(dc, r);
  if (p.View.ShowPgViewLine) p.DrawPgViewLine(dc, r);
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = false;
  DrawCalendar(dc, r.Left, r.Right - r.Left, m);
}

void TVXGantt::Draw(gdi::Dc& dc, gdi::TRect r, int lineLength, const gdi::TRect& visible) {
  TGTProject& p = *layout_;
  // Only the columns shared by r and visible are drawn; with no horizontal overlap nothing is.
  const int left = std::max(r.Left, visible.Left), right = std::min(r.Right, visible.Right);
  if (right <= left) return;
  const int m = lineLength >= 0 ? lineLength : r.Bottom - (r.Top + p.View.CalendarHeight);
  // Rows from the first one reaching into the visible part, on the row grid.
  const int rowsTop = r.Top + p.View.CalendarHeight;
  const int rh = std::max(1, p.View.RowHeight);
  // Whole rows above the visible top are skipped, so a partly visible row is drawn whole. For
  // example, rows at 32 with height 24 and a visible top of 100 skip (100 - 32) / 24 = 2 rows and
  // start at 80.
  const int skipped = std::max(0, (visible.Top - rowsTop) / rh);
  const gdi::TRect rows{left, rowsTop + skipped * rh, right, std::min(r.Bottom, visible.Bottom)};
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = true;
  DrawCalendar(dc, left, right - left, m);
  // A page below the chart's rows, or above them, still gets its header but no rows.
  if (rows.Bottom > rows.Top) {
    if (showHLine_) p.DrawHLine(dc, rows);
    p.Draw(dc, rows);
    if (p.View.ShowProgressLine) p.DrawProgressLine(dc, rows);
    if (p.View.ShowPgViewLine) p.DrawPgViewLine(dc, rows);
  }
  p.Calendar.ShowLine1Grid = p.Calendar.ShowLine2Grid = false;
  DrawCalendar(dc, left, right - left, m);
}

TVXGanttPrint* TVXGantt::GetPrintHandle() {
  if (!printHandle_) printHandle_ = std::make_unique<TVXGanttPrint>(this);
  return printHandle_.get();
}

void TVXGantt::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseDown(Button, Shift, X, Y);
  // The flag swallows exactly one press: the layout sees nothing and focus is not taken.
  if (IgnoreNextMouseDown) {
    IgnoreNextMouseDown = false;
    return;
  }
  // Presses on the fixed header select nothing.
  if (Y >= CalendarHeight()) layout_->MouseDown(Button, X + layout_->View.HorzPos, Y + layout_->View.VertPos);
  SetFocus();
}

void TVXGantt::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseUp(Button, Shift, X, Y);
  layout_->MouseUp(Button, X, Y);
  // Only the right button pops up a menu, at the screen cursor. The task menu is used when a node
  // is selected and it exists, otherwise the empty-space menu.
  if (Button != vcl::mbRight) return;
  const vcl::TPoint at = vcl::Mouse->CursorPos();
  if (TaskPopMenu && GetProject()->Selected)
    TaskPopMenu->Popup(at.x, at.y);
  else if (NoneTaskPopMenu)
    NoneTaskPopMenu->Popup(at.x, at.y);
}

void TVXGantt::DblClick() {
  vcl::TScrollWindow::DblClick();
  if (OnTaskDblClick && GetProject()->Selected) OnTaskDblClick(GetProject(), GetProject()->Selected);
}

void TVXGantt::Resize() {
  vcl::TScrollWindow::Resize();
  AdjustScrollBar();
}

// The top node stays the top node: the new position is v times its VisibleIndex, so index 3 with
// height 30 gives 90. AdjustScrollBar then clamps that to the new range.
void TVXGantt::SetRowHeight(int v) {
  if (v < 5) return;
  TVXPrjObject* top = GetTopTask();
  layout_->View.RowHeight = v;
  layout_->View.VertPos = top ? v * std::max(0, top->VisibleIndex) : 0;
  AdjustScrollBar();
  Invalidate();
  if (OnGridInit) OnGridInit();
}

// Unlike the row height there is no lower limit; the bound grid is told so it can match its
// header.
void TVXGantt::SetCalendarHeight(int v) {
  layout_->View.CalendarHeight = v;
  AdjustScrollBar();
  Invalidate();
  if (OnGridInit) OnGridInit();
}

void TVXGantt::SetCalendarBkColor(TColor c) {
  layout_->Calendar.BkColor = c;
  Invalidate();
}

void TVXGantt::SetCalendarFontColor(TColor c) {
  layout_->Calendar.FontColor = c;
  Invalidate();
}

void TVXGantt::SetShowLine(bool v) {
  layout_->View.ShowLine = v;
  Invalidate();
}

// Each setter returns early when the value is unchanged, and otherwise stores it and repaints.
#define KW_GANTT_SETTER(Name, Field) \
  void TVXGantt::Set##Name(decltype(Field) v) { \
    if (Field == v) return;                        \
    Field = v;                                     \
    Invalidate();                                  \
  }
KW_GANTT_SETTER(ShowHLine, showHLine_)
KW_GANTT_SETTER(ShowVLine, showVLine_)
KW_GANTT_SETTER(ShowProgressLine, layout_->View.ShowProgressLine)
KW_GANTT_SETTER(ShowPgViewLine, layout_->View.ShowPgViewLine)
KW_GANTT_SETTER(ProgressLineColor, layout_->View.ProgressLineColor)
KW_GANTT_SETTER(PgViewLineColor, layout_->View.PgViewLineColor)
#undef KW_GANTT_SETTER

void TVXGantt::SetStateDateType(std::uint8_t v) {
  // A new type makes the layout recompute the state date it draws from.
  if (layout_->View.StateDateType == v) return;
  layout_->View.StateDateType = v;
  layout_->SetStateDate();
  Invalidate();
}

void TVXGantt::SetManualStateDate(TDateTime d) {
  if (layout_->View.ManualStateDate == d) return;
  layout_->View.ManualStateDate = d;
  // The manual date only matters while the type is manual; otherwise it is stored for later use.
  if (layout_->View.StateDateType == sdtManual) {
    layout_->SetStateDate();
    Invalidate();
  }
}

const vcl::TPropTable& TVXGantt::ClassPublished() {
  // Stored defaults are the constructor's values, so a form that changes
  // one stores it.
  static const vcl::TPropTable table = [] {
    // Chains to the window control's table, so the inherited properties stay published.
    vcl::TPropTable t("TVXGantt", &vcl::TWinControl::ClassPublished());
    t.Add(vcl::IntProp<TVXGantt>("RowHeight", "int", "24", &TVXGantt::RowHeight, &TVXGantt::SetRowHeight));
    t.Add(vcl::IntProp<TVXGantt>("CalendarHeight", "int", "32", &TVXGantt::CalendarHeight,
                                 &TVXGantt::SetCalendarHeight));
    t.Add(vcl::IntProp<TVXGantt>("CalendarBkColor", "TColor", "0xB8D9E8", &TVXGantt::GetCalendarBkColor,
                                 &TVXGantt::SetCalendarBkColor));
    t.Add(vcl::IntProp<TVXGantt>("CaldndarFontColor", "TColor", "0", &TVXGantt::GetCalendarFontColor,
                                 &TVXGantt::SetCalendarFontColor));
    t.Add(vcl::BoolProp<TVXGantt>("ShowLine", true, &TVXGantt::ShowLine, &TVXGantt::SetShowLine));
    t.Add(vcl::BoolProp<TVXGantt>("ShowWarning", false, &TVXGantt::ShowWarning, &TVXGantt::SetShowWarning));
    return t;
  }();
  return table;
}

}  // namespace KWPrjStruct
