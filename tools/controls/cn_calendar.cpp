/*
 * Draws and drives a one-month lunar calendar control. Paint lays out a header band, a weekday
 * band, six rows of seven day cells starting at firstDate_, and a footer, all in client
 * coordinates. Three dates are shared state: currDate_ is the selected day, displayDate_ picks the
 * month shown, and firstDate_ is derived from displayDate_ in SetDisplayDate, the only place that
 * writes it. Click hit-tests the point that MouseUp stored and hands it to the header, day or
 * footer handler. The arrows, the month menu and the year up-down all end in SetDisplayDate, which
 * repaints.
 */
#include "tools/controls/cn_calendar.h"

#include <cmath>

#include "platform/base/numbers.h"
#include "tools/controls/lunar_date.h"

using namespace vcl;

namespace {

// Weekday captions from Sunday to Saturday; DrawAWeek reads entry index - 1 for its column index 1
// to 7.
const char* const kWeekNames[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};

// The date of year, month and day, the day clamped to the month's length.
sys::TDateTime ClampedDate(int year, int month, int day) {
  // For example year 2023, month 2, day 31: DaysInAMonth gives 28, so the encoded date is 28
  // February 2023.
  return sys::EncodeDate(year, month, std::min(day, sys::DaysInAMonth(year, month)));
}

}  // namespace

// topFont_ is made in the initialiser list because the body hooks its OnChange; the body then
// sizes the control to 315 by 165 with a 2-pixel border, builds the arrows and the month menu, and
// selects today.
TCnCalendar::TCnCalendar(TComponent* AOwner) : TCustomControl(AOwner), topFont_(std::make_unique<TFont>()) {
  SetBounds(Left(), Top(), 315, 165);
  SetBorderWidth(2);
  SetColor(0xFFFAEE);
  // Any change to the header font, including one made through TopFont(), invalidates the control
  // so the header is redrawn.
  topFont_->OnChange = [this](TObject*) { Invalidate(); };
  left_ = new TSpeedButton(this);
  right_ = new TSpeedButton(this);
  for (TSpeedButton* b : {left_, right_}) {
    b->SetParent(this);
    b->SetFlat(true);
  }
  // The pictures "MOVELEFT" and "MOVERIGHT" do not exist: blank buttons.
  TBitmap none;
  none.LoadFromResourceName("MOVELEFT");
  left_->SetGlyph(none);
  none.LoadFromResourceName("MOVERIGHT");
  right_->SetGlyph(none);
  // The left arrow steps back one calendar month and the right one steps forward, keeping the day
  // where it fits.
  left_->OnClick = [this](TObject* s) { PMonth(s); };
  right_->OnClick = [this](TObject* s) { NMonth(s); };
  menu_ = new TPopupMenu(this);
  menu_->AutoHotkeys = false;
  for (int i = 1; i <= 12; ++i) {
    auto* item = new TMenuItem(menu_);
    item->Caption = std::to_string(i) + " 月";
    // The Tag carries the month number 1 to 12 that PopupMenuItemsClick reads back.
    item->Tag = i;
    item->OnClick = [this](TObject* s) { PopupMenuItemsClick(s); };
    menu_->Items()->Add(item);
  }
  // Through SetCurrDate this sets currDate_, displayDate_ and firstDate_ together, so Paint has a
  // grid before the first show.
  SetCurrDate(sys::Now());
  PlaceButtons(false);
}

TCnCalendar::~TCnCalendar() { BeginDestroy(); }

// Selecting a day also makes its month the displayed one, so after a DayClick on an other-month
// cell the grid jumps to that month.
void TCnCalendar::SetCurrDate(sys::TDateTime d) {
  currDate_ = d;
  SetDisplayDate(d);
}

void TCnCalendar::SetDisplayDate(sys::TDateTime d) {
  displayDate_ = d;
  // Steps back to the 1st of the month: floor drops the time and DayOf minus one days are removed,
  // e.g. 8 May 2024 10:30 gives 1 May 2024.
  sys::TDateTime first = std::floor(d) - sys::DayOf(d) + 1;
  // Then back to the Sunday on or before the 1st, with DayOfWeek 1 for Sunday: 1 May 2024 is a
  // Wednesday (4), so the grid starts three days earlier on 28 April. A month whose 1st is a
  // Sunday starts the grid on that 1st.
  first = first - sys::DayOfWeek(first) + 1;
  firstDate_ = first;
  Repaint();
}

// Each colour setter here stores the value and repaints at once.
void TCnCalendar::SetTopColor(TColor c) {
  topColor_ = c;
  Repaint();
}
void TCnCalendar::SetTopFont(const TFont& f) {
  topFont_->Assign(f);
  Repaint();
}
void TCnCalendar::SetCnColor(TColor c) {
  cnColor_ = c;
  Repaint();
}
void TCnCalendar::SetOtherMonthDayColor(TColor c) {
  otherColor_ = c;
  Repaint();
}
void TCnCalendar::SetOddColor(TColor c) {
  oddColor_ = c;
  Repaint();
}
void TCnCalendar::SetEvenColor(TColor c) {
  evenColor_ = c;
  Repaint();
}
void TCnCalendar::SetWeekColor(TColor c) {
  weekColor_ = c;
  Repaint();
}

// When the lunar day's name is "初一", the lunar month's name is returned instead, so a lunar
// month's first day shows its month; the test expects "四月" for 8 May 2024.
std::string TCnCalendar::LunarText(sys::TDateTime date) {
  const std::string day = CnDayOfDate(date);
  return day == "初一" ? CnMonthOfDate(date) : day;
}

// Measures with the control's Font, the one used for the cells and footer; the header and footer
// hit tests rely on these widths.
int TCnCalendar::TextWidth(const std::string& s) const { return gdi::MeasureText(Font()->LogFont(), s).cx; }

// ---------------------------------------------------------------- painting

void TCnCalendar::Paint() {
  TCanvas& c = *Canvas();
  gdi::Dc* dc = c.Handle();
  // Nothing is drawn while the canvas has no device context.
  if (!dc) return;
  // The grid is drawn in the client area, inside BorderWidth.
  dc->SetViewportOrgEx(BorderWidth(), BorderWidth());
  // With the default 315 by 165 size, rh = (165 - 25) / 8 = 17 and cw = 315 / 7 = 45, so the
  // weekday band spans y 26 to 42 and day row j spans 42 + 17j to 59 + 17j.
  const int rh = RowHeight(), cw = ColWidth();
  DrawTop(c);
  for (int i = 1; i <= 7; ++i) DrawAWeek(c, i, {(i - 1) * cw, kHeaderHeight + 1, i * cw, kHeaderHeight + rh});
  const int month = sys::MonthOf(displayDate_);
  // The 42 cells advance one day each from firstDate_, so the last is firstDate_ + 41 and may fall
  // in the next month.
  sys::TDateTime date = firstDate_;
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < 7; ++k, date += 1)
      DrawADate(c, date, month, {k * cw, (j + 1) * rh + kHeaderHeight, (k + 1) * cw, (j + 2) * rh + kHeaderHeight});
  // The footer is one row high at the bottom of the client area; with the defaults it starts at
  // 161 - 17 = 144, just below the sixth row.
  DrawBottom(c, rh);
}

void TCnCalendar::DrawTop(TCanvas& c) {
  gdi::Dc* dc = c.Handle();
  dc->FillRect({0, 0, Width(), kHeaderHeight}, gdi::CreateSolidBrush(ColorToRGB(topColor_)));
  gdi::SelectGuard font(*dc, topFont_->Handle());
  dc->SetTextColor(ColorToRGB(topFont_->Color()));
  dc->SetBkMode(gdi::TRANSPARENT);
  int y, m, d;
  sys::DecodeDate(displayDate_, y, m, d);
  TRect r{0, 0, Width(), kHeaderHeight};
  dc->DrawText(std::to_string(y) + "年" + std::to_string(m) + "月", r, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  gdi::SelectGuard pen(*dc, gdi::GetStockObject(gdi::BLACK_PEN));
  dc->MoveToEx(0, kHeaderHeight);
  dc->LineTo(Width(), kHeaderHeight);
}

void TCnCalendar::DrawAWeek(TCanvas& c, int index, const TRect& r) {
  gdi::Dc* dc = c.Handle();
  dc->FillRect(r, gdi::CreateSolidBrush(ColorToRGB(weekColor_)));
  gdi::SelectGuard font(*dc, Font()->Handle());
  dc->SetTextColor(ColorToRGB(Font()->Color()));
  dc->SetBkMode(gdi::TRANSPARENT);
  // Centres the text vertically using the height of a sample string, the same measure DrawADate
  // uses.
  const int y = (r.Top + r.Bottom - dc->TextExtent("星期").cy) / 2;
  TRect text{r.Left, y, r.Right, r.Bottom};
  dc->DrawText(kWeekNames[index - 1], text, gdi::DT_CENTER | gdi::DT_SINGLELINE);
}

void TCnCalendar::DrawADate(TCanvas& c, sys::TDateTime date, int month, const TRect& r) {
  gdi::Dc* dc = c.Handle();
  // Odd DayOfWeek values (Sunday, Tuesday, Thursday, Saturday) take oddColor_ and the others
  // evenColor_, giving alternating columns.
  dc->FillRect(r, gdi::CreateSolidBrush(ColorToRGB(sys::DayOfWeek(date) % 2 == 1 ? oddColor_ : evenColor_)));
  const bool other = sys::MonthOf(date) != month;
  dc->SetBkMode(gdi::TRANSPARENT);
  // Both texts are centred on their x; the alignment returned here is restored once both are
  // drawn.
  const unsigned align = dc->SetTextAlign(gdi::TA_CENTER | gdi::TA_TOP);
  // The solar day is centred at a quarter of the cell width and the lunar text at three quarters:
  // with cw = 45, q = 11, so x offsets 11 and 33.
  const int q = (r.Right - r.Left) / 4;
  {
    gdi::SelectGuard font(*dc, Font()->Handle());
    dc->SetTextColor(ColorToRGB(other ? otherColor_ : Font()->Color()));
    const int y = (r.Top + r.Bottom - dc->TextExtent("星期").cy) / 2;
    dc->TextOut(r.Left + q, y, std::to_string(sys::DayOf(date)));
  }
  {
    TFont small(*Font());
    small.SetSize(Font()->Size() - 1);
    gdi::SelectGuard font(*dc, small.Handle());
    dc->SetTextColor(ColorToRGB(other ? otherColor_ : cnColor_));
    const int y = (r.Top + r.Bottom - dc->TextExtent("星期").cy) / 2;
    dc->TextOut(r.Left + 3 * q, y, LunarText(date));
  }
  dc->SetTextAlign(align);
  // Comparing floors matches the day whatever its time; inverting an ellipse over the cell rings
  // the selected day and leaves the cell corners untouched.
  if (std::floor(date) == std::floor(currDate_)) dc->InvertEllipse(r.Left, r.Top, r.Right, r.Bottom);
}

void TCnCalendar::DrawBottom(TCanvas& c, int rh) {
  gdi::Dc* dc = c.Handle();
  const int y0 = ClientH() - rh;
  dc->FillRect({0, y0, ClientW(), ClientH()}, gdi::CreateSolidBrush(ColorToRGB(topColor_)));
  {
    gdi::SelectGuard pen(*dc, gdi::GetStockObject(gdi::BLACK_PEN));
    dc->MoveToEx(0, y0);
    dc->LineTo(Width(), y0);
  }
  gdi::SelectGuard font(*dc, Font()->Handle());
  dc->SetTextColor(ColorToRGB(Font()->Color()));
  dc->SetBkMode(gdi::TRANSPARENT);
  const unsigned align = dc->SetTextAlign(gdi::TA_LEFT | gdi::TA_TOP);
  // Today's date goes at the left and the selected date right-aligned at the right; BottomClick
  // measures the same strings to hit-test them.
  dc->TextOut(5, y0 + 2, "今天：" + sys::DateToStr(sys::Date()));
  dc->SetTextAlign(gdi::TA_RIGHT | gdi::TA_TOP);
  dc->TextOut(ClientW() - 5, y0 + 2, "当前：" + sys::DateToStr(currDate_));
  dc->SetTextAlign(align);
}

// ---------------------------------------------------------------- clicks

void TCnCalendar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // Stored in client coordinates, matching the viewport offset Paint applies, for Click to
  // hit-test.
  mouse_ = {X - BorderWidth(), Y - BorderWidth()};
}

// Deleting null pointers does nothing, so this has no effect when no year editor is open.
void TCnCalendar::CloseYearEditor() {
  delete yearUpDown_;
  yearUpDown_ = nullptr;
  delete yearEdit_;
  yearEdit_ = nullptr;
}

void TCnCalendar::Click() {
  // Every click closes an open year editor first, so at most one exists and a click elsewhere
  // dismisses it.
  CloseYearEditor();
  TCustomControl::Click();
  const TPoint p = mouse_;
  if (p.y < kHeaderHeight) {
    TopClick();
    return;
  }
  // The row just below the header is the weekday band: y = 30 gives 5 / 17 - 1 = -1 and is
  // ignored, y = 50 gives row 0, and y = 150 gives 7 - 1 = 6, the footer.
  const int row = (p.y - kHeaderHeight) / RowHeight() - 1;
  if (row > 5)
    BottomClick();
  else if (row >= 0)  // the weekday band is no day
    DayClick(row, p.x / ColWidth() - 1);
}

// col arrives one less than the column (x / ColWidth - 1), which the + 1 here undoes: x = 155, y =
// 67 gives row 1 and col 2, so firstDate_ + 10, which is 8 May 2024 in the May grid.
void TCnCalendar::DayClick(int row, int col) {
  SetCurrDate(firstDate_ + 7 * row + col + 1);
  // OnChange fires on every day click, even for the day already selected, with the control as
  // sender.
  if (OnChange) OnChange(this);
}

void TCnCalendar::BottomClick() {
  // The left zone is today's footer text plus 8 pixels; a click there shows today's month without
  // changing the selection.
  const int w1 = TextWidth("今天：" + sys::DateToStr(sys::Date()));
  if (mouse_.x < w1 + 8) {
    SetDisplayDate(sys::Now());
    return;
  }
  const int w2 = TextWidth("当前：" + sys::DateToStr(currDate_));
  // The right zone is the selected date's text, measured back from the right edge; clicks between
  // the two texts do nothing.
  if (mouse_.x > Width() - w2 - BorderWidth() - 8) SetDisplayDate(currDate_);
}

void TCnCalendar::TopClick() {
  // The widths of a four-digit year and a two-digit month give the width of the centred header
  // text, from which left, its estimated left edge, follows.
  const int wy = TextWidth("2000年"), wm = TextWidth("12月");
  const int left = (Width() - wy - wm) / 2;
  const int x = mouse_.x;
  // The edit and up-down are placed in control coordinates, so BorderWidth is added back to the
  // client-coordinate left.
  if (x >= left - 1 && x <= left + wy) {
    yearEdit_ = new TMaskEdit(this);
    yearEdit_->SetParent(this);
    yearEdit_->SetReadOnly(true);
    yearEdit_->SetColor(topColor_);
    yearEdit_->SetTextProp(std::to_string(sys::YearOf(displayDate_)));
    yearEdit_->SetBounds(left + BorderWidth(), (kHeaderHeight - yearEdit_->Height()) / 2 + BorderWidth(), wy,
                         yearEdit_->Height());
    yearUpDown_ = new TUpDown(this);
    yearUpDown_->SetParent(this);
    // Min is 0 but YearUpDownChanging refuses 0, so stepping keeps years from 1 to 9999.
    yearUpDown_->Min = 0;
    yearUpDown_->Max = 9999;
    yearUpDown_->Thousands = false;
    yearUpDown_->SetAssociate(yearEdit_);
    yearUpDown_->SetPosition(sys::YearOf(displayDate_));
    yearUpDown_->SetBounds(yearEdit_->Left() + yearEdit_->Width() + 2, yearEdit_->Top(), yearUpDown_->Width(),
                           yearEdit_->Height());
    // Each up-down step goes through YearUpDownChanging, whose result allows or refuses it.
    yearUpDown_->OnChangingEx = [this](TObject*, bool& allow, int value) { allow = YearUpDownChanging(value); };
  } else if (x > left + wy && x < left + wy + wm) {
    const TPoint o = ClientOrigin();
    // The menu pops up in screen coordinates, at the client area's top edge, 5 pixels left of the
    // month text's estimated right end.
    menu_->Popup(o.x + left + wy + wm - 5, o.y);
  }
}

bool TCnCalendar::YearUpDownChanging(int newYear) {
  // Out-of-range years are refused and displayDate_ is left as it is.
  if (newYear < 1 || newYear > 9999) return false;
  int y, m, d;
  sys::DecodeDate(displayDate_, y, m, d);
  // Built by encoding, the day clamped: 29 February moves to the 28th.
  SetDisplayDate(ClampedDate(newYear, m, d));
  return true;
}

void TCnCalendar::PopupMenuItemsClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  // Senders other than menu items are ignored.
  if (!item) return;
  int y, m, d;
  sys::DecodeDate(displayDate_, y, m, d);
  const int month = static_cast<int>(item->Tag);
  // Picking the displayed month, or a Tag outside 1 to 12, changes nothing.
  if (month == m || month < 1 || month > 12) return;
  // Keeps the year and clamps the day: 30 January 2024 with month 2 gives 29 February 2024.
  SetDisplayDate(ClampedDate(y, month, d));
}

// The test expects 31 January 2023 plus one month to give 28 February 2023, and 15 December 2023
// to give 15 January 2024.
void TCnCalendar::PMonth(TObject*) { SetDisplayDate(sys::IncMonth(displayDate_, -1)); }
void TCnCalendar::NMonth(TObject*) { SetDisplayDate(sys::IncMonth(displayDate_, 1)); }

// ---------------------------------------------------------------- arrows

void TCnCalendar::PlaceButtons(bool adjust) {
  // Centres the buttons vertically in the header; being children, they are placed in control
  // coordinates, hence BorderWidth.
  const int top = kHeaderHeight / 2 - left_->Height() / 2 + BorderWidth();
  const int fifth = Width() / 5;
  // With adjust false the left button ends at the first fifth of the width, with adjust true it
  // starts there; at width 315 the fifth is 63, and the right button always starts at 252.
  left_->SetBounds((adjust ? fifth : fifth - left_->Width()) + BorderWidth(), top, left_->Width(), left_->Height());
  right_->SetBounds(fifth * 4 + BorderWidth(), top, right_->Width(), right_->Height());
}

void TCnCalendar::AdjustRect() {
  PlaceButtons(true);
  Repaint();
}

void TCnCalendar::Resize() {
  TCustomControl::Resize();
  // A resize puts the left button back in its default place, undoing AdjustRect.
  PlaceButtons(false);
}

const TPropTable& TCnCalendar::ClassPublished() {
  // Storage defaults are the initial values: a colour set to black is stored.
  static const TPropTable table = [] {
    // Built once on the first call, on top of the TWinControl table.
    TPropTable t("TCnCalendar", &TWinControl::ClassPublished());
    // Each colour is stored as a decimal string; the setter parses with base 0, so decimal, 0x hex
    // and leading-zero octal text are all accepted.
    auto colour = [&t](const char* name, TColor initial, TColor (TCnCalendar::*get)() const,
                       void (TCnCalendar::*set)(TColor)) {
      t.Add({name, "TColor", std::to_string(initial),
             [get](const TComponent& c) { return std::to_string((static_cast<const TCnCalendar&>(c).*get)()); },
             [set](TComponent& c, const std::string& v) {
               (static_cast<TCnCalendar&>(c).*set)(static_cast<TColor>(std::stoll(v, nullptr, 0)));
             }});
    };
    colour("TopColor", 0xD9CDC1, &TCnCalendar::TopColor, &TCnCalendar::SetTopColor);
    colour("CnColor", clGreen, &TCnCalendar::CnColor, &TCnCalendar::SetCnColor);
    colour("OtherMonthDayColor", 0xE393AD, &TCnCalendar::OtherMonthDayColor, &TCnCalendar::SetOtherMonthDayColor);
    colour("OddColor", 0xFDCAD1, &TCnCalendar::OddColor, &TCnCalendar::SetOddColor);
    colour("EvenColor", 0xF0F3B6, &TCnCalendar::EvenColor, &TCnCalendar::SetEvenColor);
    colour("WeekColor", 0xF083F3, &TCnCalendar::WeekColor, &TCnCalendar::SetWeekColor);
    return t;
  }();
  return table;
}
