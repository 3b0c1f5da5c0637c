/*
 * Maps dates to horizontal pixel positions on a Gantt time scale and draws its two-line header.
 * Each scale-dependent method first calls CheckType and then switches on ScaleType. Align* moves a
 * date back to the start of its cell, Inc* steps to the start of the next cell, and Line*Str
 * writes the caption into Line1Text or Line2Text and returns a reference to that member.
 * GetDayLeft, XAtDay and DayAtX convert between dates and x through StartDay and the clamped
 * column width. Draw walks each header line cell by cell in a fixed order: align, decode, caption,
 * step.
 */
#include "tools/charts/calendar_draw.h"

#include <cmath>

#include "platform/base/exception.h"
#include "tools/charts/task_columns.h"

namespace KWPrjStruct {

namespace {

// Columns per day of each scale type.
constexpr double kColumnsPerDay[9] = {12, 4, 1, 1.0 / 3, 1.0 / 7, 1.0 / 30, 1.0 / 60, 1.0 / 90, 1.0 / 183};
// Days per column (XAtDay); types 0 and 1 divide the column count instead.
constexpr int kDaysPerColumn[9] = {0, 0, 1, 3, 7, 30, 60, 90, 183};

// English month names for line-1 captions, indexed by month minus one; a month outside 1..12 gets
// an empty name.
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
// Indexed by sys::DayOfWeek minus one, with Sunday first in both tables.
constexpr const char* kWeekdaysCn[7] = {"日", "一", "二", "三", "四", "五", "六"};
constexpr const char* kWeekdaysEn[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Each name ends in a space so that the year follows directly, as in "Fourth Q 2024".
constexpr const char* kQuartersEn[4] = {"First Q ", "Second Q ", "Third Q ", "Fourth Q "};

constexpr double kMaxX = 1073741824.0;  // 2^30

// Truncates toward zero, so for non-negative dates only the time of day is dropped.
TDateTime DayPart(TDateTime d) { return std::trunc(d); }

TDateTime FirstOfMonth(int y, int m) { return sys::EncodeDate(y, m, 1); }
// First month of the quarter: month 11 gives 10 / 3 * 3 + 1 = 10.
int QuarterStart(int m) { return (m - 1) / 3 * 3 + 1; }

// Next month (wrapping into the next year) of y, m.
TDateTime NextMonth(int y, int m, int months = 1) {
  // With y 2024, m 10 and months 3, mm becomes 13, which wraps to 1 in 2025, giving 2025-01-01.
  int mm = m + months;
  while (mm > 12) {
    mm -= 12;
    ++y;
  }
  return FirstOfMonth(y, mm);
}

// The hour of a time of day, decoded to the nearest millisecond so that
// 18:00 stored as 0.74999999 is 18, not 17.
int HourOf(TDateTime date) {
  const double frac = date - std::floor(date);
  const long long ms = std::llround(frac * 86400000.0);
  // A fraction that rounds up to a whole day gives 24 hours, which the modulo turns into 0.
  return static_cast<int>((ms / 3600000) % 24);
}

struct Decoded {
  std::uint16_t y, m, d;
};
Decoded DecodeParts(TDateTime date) {
  int y = 0, m = 0, d = 0;
  sys::DecodeDate(date, y, m, d);
  return {static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(d)};
}

// Selects for a scope and sets colours back at its end.
struct ColourScope {
  // SetBkColor and SetTextColor return the previous colours; the destructor puts those back,
  // including when an exception leaves the scope.
  ColourScope(gdi::Dc& dc, TColor bk, TColor text)
      : dc_(dc), bk_(dc.SetBkColor(gdi::ColorToRGB(bk))), text_(dc.SetTextColor(gdi::ColorToRGB(text))) {}
  ~ColourScope() {
    dc_.SetBkColor(bk_);
    dc_.SetTextColor(text_);
  }
  gdi::Dc& dc_;
  gdi::COLORREF bk_, text_;
};

}  // namespace

// By default the scale starts five days before today's date.
TCalendarDraw::TCalendarDraw() : StartDay(sys::Date() - 5) {}

void TCalendarDraw::CheckType() const {
  if (ScaleType > 8) throw sys::Exception("甘特图日历类型错误");
}

std::string& TCalendarDraw::Line1Str(TDateTime& date, std::uint16_t y, std::uint16_t m, std::uint16_t d) {
  CheckType();
  const std::string Y = std::to_string(y), M = std::to_string(m), D = std::to_string(d);
  const bool cn = Language == 0;
  const std::string month = m >= 1 && m <= 12 ? kMonths[m - 1] : "";
  switch (ScaleType) {
    case 0:
    case 2: Line1Text = cn ? Y + "年" + M + "月" + D + "日" : month + " " + D + "," + Y; break;
    // On type 1 the Chinese caption comes from PrjFormatDate instead of the composed
    // year-month-day text.
    case 1: Line1Text = cn ? PrjFormatDate(date) : month + " " + D + "," + Y; break;
    case 3:
    case 4: Line1Text = cn ? Y + "年" + M + "月" : month + " " + Y; break;
    case 5: {
      const int q = (m - 1) / 3;
      // q is 0..3 for months 1..12, and the & 3 keeps the English table index within range for any
      // m.
      Line1Text = cn ? Y + "年第" + std::to_string(q + 1) + "季度" : std::string(kQuartersEn[q & 3]) + Y;
      break;
    }
    case 6:
    case 7: Line1Text = cn ? Y + "年" : Y; break;
    // Type 8 shows the bare year in both languages.
    default: Line1Text = Y; break;
  }
  // The returned reference points at the member, so the next call overwrites the caption.
  return Line1Text;
}

std::string& TCalendarDraw::Line2Str(TDateTime& date, std::uint16_t, std::uint16_t m, std::uint16_t d) {
  CheckType();
  switch (ScaleType) {
    // The hour is rounded down to the start of its block: 11:00 gives 10 here, and 6 on type 1.
    case 0: Line2Text = std::to_string(HourOf(date) / 2 * 2); break;
    case 1: Line2Text = std::to_string(HourOf(date) / 6 * 6); break;
    case 2:
      if (ShowDayNumber)
        Line2Text = std::to_string(d);
      else
        Line2Text = (Language == 0 ? kWeekdaysCn : kWeekdaysEn)[sys::DayOfWeek(date) - 1];
      break;
    case 3:
    case 4: Line2Text = std::to_string(d); break;
    case 5:
    case 6: Line2Text = std::to_string(m); break;
    case 7: Line2Text = "Q" + std::to_string((m - 1) / 3 + 1); break;
    default: Line2Text = m <= 6 ? "H1" : "H2"; break;
  }
  return Line2Text;
}

int TCalendarDraw::Line1HaveLine2Count() const {
  CheckType();
  constexpr int kCells[9] = {12, 4, 7, 11, 5, 3, 12, 4, 2};
  // The count comes from a fixed table per type; type 2 answers 7.
  return kCells[ScaleType];
}

void TCalendarDraw::AlignLine1(TDateTime& date) const {
  CheckType();
  const TDateTime day = DayPart(date);
  const Decoded p = DecodeParts(day);
  switch (ScaleType) {
    case 0:
    case 1: date = day; break;
    // Moves back to Sunday: a Wednesday has DayOfWeek 4, so it moves back three days.
    case 2: date = day - (sys::DayOfWeek(day) - 1); break;
    case 3:
    case 4: date = FirstOfMonth(p.y, p.m); break;
    case 5: date = FirstOfMonth(p.y, QuarterStart(p.m)); break;
    // Types 6, 7 and 8 move to 1 January.
    default: date = FirstOfMonth(p.y, 1); break;
  }
}

void TCalendarDraw::AlignLine2(TDateTime& date) const {
  CheckType();
  const TDateTime day = DayPart(date);
  const Decoded p = DecodeParts(day);
  switch (ScaleType) {
    case 0:
    case 1: date = day; break;
    // Type 2 cells are single days, and here the date keeps its time of day: 19:30 stays 19:30.
    case 2: break;
    case 3: {
      // Blocks of three days anchored at StartDay.
      const TDateTime anchor = DayPart(StartDay);
      // floor keeps the blocks fixed before the anchor too: two days before StartDay gives
      // floor(-2 / 3) = -1, the block that starts three days before the anchor.
      date = anchor + 3 * std::floor((day - anchor) / 3);
      break;
    }
    case 4: date = day - (sys::DayOfWeek(day) - 1); break;
    case 5:
    case 6: date = FirstOfMonth(p.y, p.m); break;
    case 7: date = FirstOfMonth(p.y, QuarterStart(p.m)); break;
    default: date = FirstOfMonth(p.y, p.m <= 6 ? 1 : 7); break;
  }
}

void TCalendarDraw::IncLine1(TDateTime& date, std::uint16_t y, std::uint16_t m, std::uint16_t) const {
  CheckType();
  // Month steps are built from the y and m passed in, not from the date, so callers pass the
  // decoded parts of the cell start.
  switch (ScaleType) {
    case 0:
    case 1: date += 1; break;
    case 2: date += 7; break;
    case 3:
    case 4: date = NextMonth(y, m); break;
    // From November, QuarterStart gives 10; adding three months wraps to 1 January of the next
    // year.
    case 5: date = NextMonth(y, QuarterStart(m), 3); break;
    default: date = FirstOfMonth(y + 1, 1); break;
  }
}

void TCalendarDraw::IncLine2(TDateTime& date, std::uint16_t y, std::uint16_t m, std::uint16_t) const {
  CheckType();
  switch (ScaleType) {
    // Repeated twelfths of a day leave rounding error in the date; the near-whole snap in
    // GetDayLeft absorbs it.
    case 0: date += 1.0 / 12; break;
    case 1: date += 1.0 / 4; break;
    case 2: date += 1; break;
    case 3: date += 3; break;
    case 4: date += 7; break;
    case 5:
    case 6: date = NextMonth(y, m); break;
    case 7: date = NextMonth(y, QuarterStart(m), 3); break;
    // January to June steps to 1 July; July to December steps to 1 January of the next year.
    default: date = m <= 6 ? FirstOfMonth(y, 7) : FirstOfMonth(y + 1, 1); break;
  }
}

int TCalendarDraw::GetDayLeft(TDateTime date) const {
  CheckType();
  // For example, on type 0 at width 20, 14.5 hours is 14.5 / 24 × 12 × 20 = 145.
  const double x = (date - StartDay) * kColumnsPerDay[ScaleType] * Width();
  // The negated comparison is also true for NaN, so NaN lands at the lower bound.
  if (!(x > -kMaxX)) return static_cast<int>(-kMaxX);  // also NaN
  if (x > kMaxX) return static_cast<int>(kMaxX);
  // Dates are days since 1899: a time of day loses its last bits in the
  // subtraction, so a position a hair below a whole pixel is that pixel.
  const double nearest = std::round(x);
  // Otherwise the value is truncated toward zero: 46.67 gives 46, and -0.67 gives 0, not -1.
  return static_cast<int>(std::fabs(x - nearest) < 1e-6 ? nearest : std::trunc(x));
}

TDateTime TCalendarDraw::XAtDay(const int& x) const {
  CheckType();
  // Integer division truncates toward zero: at width 20, x -20 is column -1, but x -10 is column
  // 0.
  const int q = x / Width();
  int n = 0;
  switch (ScaleType) {
    // At width 20, x 239 is column 11, and 11 / 12 is 0 days; x 240 is column 12, which is day 1.
    case 0: n = q / 12; break;
    case 1: n = q / 4; break;
    // On type 3, x 46 is column 2, which is 6 days.
    default: n = q * kDaysPerColumn[ScaleType]; break;
  }
  return StartDay + n;
}

TDateTime TCalendarDraw::DayAtX(int x) const {
  CheckType();
  const double perDay = kColumnsPerDay[ScaleType] * Width();
  TDateTime d = std::floor(StartDay + x / perDay);
  // The estimate is off by a day at most where pixels and days meet; days
  // narrower than a pixel share it, and the last of them is taken.
  for (int i = 0; i < 400 && GetDayLeft(d + 1) <= x; ++i) d += 1;
  for (int i = 0; i < 400 && GetDayLeft(d) > x; ++i) d -= 1;
  return d;
}

void TCalendarDraw::AutoAlignStartEnd(TDateTime first, TDateTime last, int leftPixels, int rightPixels) {
  CheckType();
  // Margins count whole columns: 39 pixels at width 20 is one column.
  const long long l = leftPixels / Width(), r = rightPixels / Width();
  long long a = 0, b = 0;
  switch (ScaleType) {
    // 480 pixels is 24 columns, which gives 24 / 12 + 1 = 3 days.
    case 0: a = l / 12 + 1, b = r / 12 + 1; break;
    case 1: a = 6 * l / 24 + 1, b = 6 * r / 24 + 1; break;
    case 2: a = l + 1, b = r + 1; break;
    default: {
      constexpr int kDays[9] = {0, 0, 0, 3, 7, 31, 62, 91, 183};
      const int k = kDays[ScaleType];
      // Uses its own table of days per column. On type 3, 40 pixels is 2 columns, giving 3 × 2 + 3
      // = 9 days, so each side gets one column more than the pixels fill.
      a = k * l + k, b = k * r + k;
      break;
    }
  }
  StartDay = first - static_cast<double>(a);
  EndDay = last + static_cast<double>(b);
}

void TCalendarDraw::Draw(gdi::Dc& dc, const gdi::TRect& header, int gridLength) {
  CheckType();
  // A header from 0 to 32 gives mid 16.
  const int mid = header.Top + (header.Bottom - header.Top) / 2;
  // The colours last until Draw returns or throws.
  ColourScope colours(dc, BkColor, FontColor);
  const gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::ColorToRGB(BkColor));
  const gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(LineColor));
  const gdi::HPEN grid1 = ShowLine1Grid ? gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(Line1GridColor)) : nullptr;
  const gdi::HPEN grid2 = ShowLine2Grid ? gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(Line2GridColor)) : nullptr;
  // Brush and pen stay selected for every rectangle; gridLine swaps in a grid pen only for its own
  // line.
  gdi::SelectGuard brushGuard(dc, brush);
  gdi::SelectGuard penGuard(dc, pen);
  constexpr unsigned kCentred = gdi::DT_SINGLELINE | gdi::DT_CENTER | gdi::DT_VCENTER;

  // Does nothing when the flag left the grid pen null. Otherwise it draws down to gridLength below
  // the header and then reselects the outline pen, so the next rectangle is still drawn in
  // LineColor.
  auto gridLine = [&](const gdi::HPEN& gridPen, int x, int from) {
    if (!gridPen) return;
    dc.SelectObject(gridPen);
    dc.MoveToEx(x, from);
    dc.LineTo(x, header.Bottom + gridLength);
    dc.SelectObject(pen);
  };

  // Lower line: stops after the first cell that starts at or beyond the right edge.
  TDateTime d = XAtDay(header.Left);
  AlignLine2(d);
  for (;;) {
    const Decoded p = DecodeParts(d);
    const int left = GetDayLeft(d);
    // The caption and the step both need the cell's start date and parts, so the caption is taken
    // before d moves on.
    const std::string text = Line2Str(d, p.y, p.m, p.d);
    IncLine2(d, p.y, p.m, p.d);
    const int right = GetDayLeft(d);
    // The widened edges (right + 1, mid - 1) make neighbouring cells share a border line: a
    // 20-pixel day at x 0 on a 0..32 header is {0, 15, 21, 32}.
    dc.Rectangle(left, mid - 1, right + 1, header.Bottom);
    gdi::TRect r{left, mid, right, header.Bottom};
    dc.DrawText(text, r, kCentred);
    gridLine(grid2, left, header.Bottom - 2);
    // left >= Right allows one cell that starts at or past the right edge; right <= left stops
    // when a step makes no progress, as when both positions are clamped.
    if (left >= header.Right || right <= left) break;
  }

  // Upper line: stops after the first cell that ends at or beyond the right edge.
  const int b = header.Top + 2 * (mid - header.Top);
  d = XAtDay(header.Left);
  AlignLine1(d);
  for (;;) {
    const Decoded p = DecodeParts(d);
    const int left = GetDayLeft(d);
    const std::string text = Line1Str(d, p.y, p.m, p.d);
    IncLine1(d, p.y, p.m, p.d);
    const int right = GetDayLeft(d);
    // The upper cells end at mid, so their bottom border lies on row 15, over the top border of
    // the lower cells.
    dc.Rectangle(left, header.Top, right + 1, mid);
    gdi::TRect r{left, header.Top, right, mid};
    dc.DrawText(text, r, kCentred);
    gridLine(grid1, left, b - 2);
    if (right >= header.Right || right <= left) break;
  }
}

void TCalendarDraw::Init() {
  // Line1Str and Line2Str take the date by non-const reference, so a local copy is passed.
  TDateTime now = sys::Now();
  const Decoded p = DecodeParts(now);
  Line1Str(now, p.y, p.m, p.d);
  Line2Str(now, p.y, p.m, p.d);
}

}  // namespace KWPrjStruct
