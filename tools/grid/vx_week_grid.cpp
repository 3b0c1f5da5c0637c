/*
 * Lays out a grid whose columns from BeginColIndex on are consecutive days, in whole weeks from
 * Sunday to Saturday, with two title rows above them. Each setter snaps its date to a week
 * boundary or checks its value, then calls MakeGridCalendar. That rebuild does nothing while
 * DayGridWidth is 0 or BeginColIndex is negative, so values can arrive in any order and the
 * calendar appears once both are usable. DayByColIndex and ColIndexByDay convert between columns
 * and days using the same startDate_ and beginColIndex_ offsets the rebuild uses.
 */
#include "tools/grid/vx_week_grid.h"

#include <algorithm>
#include <cmath>

#include "platform/base/exception.h"
#include "platform/base/numbers.h"

namespace vcl {

namespace {

// Indexed by DayOfWeek minus one, so entry 0 is Sunday.
constexpr const char* kWeekDayNames[7] = {"日", "一", "二", "三", "四", "五", "六"};
constexpr int kNarrowestDay = 19;

// The Sunday and the Saturday of the week of Value, as whole days.
sys::TDateTime WeekStart(sys::TDateTime Value) { return sys::DateOf(Value) - sys::DayOfWeek(Value) + 1; }
// With DayOfWeek 1 for Sunday, a Wednesday (4) gives DateOf + 7 - 4, the Saturday three days
// later.
sys::TDateTime WeekEnd(sys::TDateTime Value) { return sys::DateOf(Value) + 7 - sys::DayOfWeek(Value); }

// Ends a string grid's update also when the work under it raises.
class UpdateScope {
 public:
  // BeginUpdate here and EndUpdate in the destructor pair up even when the rebuild throws.
  explicit UpdateScope(TKWStringGrid& Grid) : grid_(Grid) { grid_.BeginUpdate(); }
  ~UpdateScope() { grid_.EndUpdate(); }
  // Copying is deleted so that each BeginUpdate gets exactly one EndUpdate.
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TKWStringGrid& grid_;
};

}  // namespace

const char* WeekDayName(int DayOfWeek) {
  // A DayOfWeek outside 1..7 gets an empty title instead of reading past the table.
  return DayOfWeek >= 1 && DayOfWeek <= 7 ? kWeekDayNames[DayOfWeek - 1] : "";
}

TVXWeekGrid::TVXWeekGrid(TComponent* AOwner) : TVXGrid(AOwner) {
  startDate_ = 0;
  endDate_ = 0;
  // At run time the constructor stops here, leaving beginColIndex_ and dayGridWidth_ at 0, so no
  // calendar is built until the width is set.
  if (!ComponentState().Contains(csDesigning)) return;
  SetFixedCols(0);
  // A designer grid starts at -1, so it builds nothing until a first day column is chosen.
  beginColIndex_ = -1;
  dayGridWidth_ = kNarrowestDay;
  startDate_ = WeekStart(sys::Date());
  endDate_ = WeekEnd(sys::Date());
  MakeGridCalendar();
}

void TVXWeekGrid::SetStartDate(sys::TDateTime Value) {
  // The unsnapped Value is compared, so another time in the same week still snaps and rebuilds.
  if (Value == startDate_) return;
  startDate_ = WeekStart(Value);
  // A start of Sunday+30 with the end at Sunday+20 snaps to +28, and SetEndDate(+29) then snaps
  // the end to +34.
  if (startDate_ > endDate_)
    SetEndDate(startDate_ + 1);
  else
    MakeGridCalendar();
}

void TVXWeekGrid::SetEndDate(sys::TDateTime Value) {
  if (Value == endDate_) return;
  endDate_ = WeekEnd(Value);
  // SetStartDate(endDate_ - 1) passes the Friday, which snaps to that week's Sunday.
  if (endDate_ < startDate_)
    SetStartDate(endDate_ - 1);
  else
    MakeGridCalendar();
}

void TVXWeekGrid::SetGridStartEndDate(sys::TDateTime Start, sys::TDateTime End) {
  // The exception is raised before any field changes, so the current calendar stays.
  if (Start > End) throw sys::Exception(week_grid_texts::kStartAfterEnd);
  const sys::TDateTime s = WeekStart(Start);
  const sys::TDateTime e = WeekEnd(End);
  if (s == startDate_ && e == endDate_) return;
  startDate_ = s;
  endDate_ = e;
  MakeGridCalendar();
}

void TVXWeekGrid::SetBeginColIndex(int Value) {
  if (Value == beginColIndex_) return;
  // A negative value that lowers the index becomes -1. For example, -5 with a current index of 3
  // gives -1.
  beginColIndex_ = Value < 0 && Value < beginColIndex_ ? -1 : Value;
  MakeGridCalendar();
}

void TVXWeekGrid::SetDayGridWidth(int Value) {
  if (Value == dayGridWidth_) return;
  // A request of 10 is stored as 19.
  dayGridWidth_ = std::max(Value, kNarrowestDay);
  MakeGridCalendar();
}

sys::TDateTime TVXWeekGrid::DayByColIndex(int ACol) const {
  if (ACol < beginColIndex_) throw sys::Exception(week_grid_texts::kColBeforeCalendar);
  // With beginColIndex_ 2, column 9 gives startDate_ + 7, the second Sunday.
  return startDate_ + (ACol - beginColIndex_);
}

int TVXWeekGrid::ColIndexByDay(sys::TDateTime Day) const {
  // Any time of the last day is still within the calendar.
  if (Day < startDate_ || Day >= endDate_ + 1) throw sys::Exception(week_grid_texts::kDayOutsideCalendar);
  // The cast truncates the time of day. For example, startDate_ + 2.75 with beginColIndex_ 2 gives
  // column 4.
  return static_cast<int>(Day - startDate_) + beginColIndex_;
}

void TVXWeekGrid::MakeTwoTitleRows() {
  // A grid of 0 or 1 rows is raised to 2, and a larger count is kept.
  const int rows = std::max(RowCount(), 2);
  if (rows == RowCount() && FixedRows() == 2) return;
  // The grid base fixes fewer rows than it has: a grid of two rows gets a
  // third for the moment, so the own count can become 2; dropping the row
  // again leaves one row fixed in force while FixedRows reads 2.
  if (rows == 2) SetRowCount(3);
  if (FixedRows() != 2) SetFixedRows(2);
  if (rows == 2) SetRowCount(2);
}

void TVXWeekGrid::MakeGridCalendar() {
  // The rebuild is skipped until both the width and the first day column are usable.
  if (dayGridWidth_ == 0 || beginColIndex_ < 0) return;
  UpdateScope update(*this);
  // The dates are floating values, so the count is rounded. Sunday to the Saturday after next
  // gives 13 + 1, which is 14 days.
  const int days = static_cast<int>(std::lround(endDate_ - startDate_ + 1));
  SetColCount(beginColIndex_ + days);
  MakeTwoTitleRows();

  // Each leading column is merged alone over both title rows and shows its own title in row 0.
  for (int c = 0; c < beginColIndex_; ++c) {
    // A leading column's title spans both title rows.
    TVXColumn* column = ColumnOf(c);
    column->SetMerged(true);
    column->SetRowMergeOrder(0);
    column->SetRowMergeCount(2);
    column->SetColMergeOrder(c);
    column->SetColMergeCount(1);
    SetCells(c, 0, column->TitleString());
  }

  std::string caption;
  int weekStart = beginColIndex_;
  for (int c = beginColIndex_; c < ColCount(); ++c) {
    const sys::TDateTime day = startDate_ + (c - beginColIndex_);
    TVXColumn* column = ColumnOf(c);
    SetCells(c, 1, WeekDayName(sys::DayOfWeek(day)));
    SetColWidths(c, dayGridWidth_);
    // Every seventh day column opens a week. The caption formatted here is reused for that week's
    // other six columns.
    if ((c - beginColIndex_) % 7 == 0) {
      weekStart = c;
      column->SetTitleString("");
      caption = sys::FormatDateTime(R"(YYYY"年"MM"月"DD"日")", day);
    }
    SetCells(c, 0, caption);
    column->SetMerged(true);
    column->SetRowMergeOrder(0);
    column->SetRowMergeCount(1);
    // All seven columns of a week point to the week's first column, so their row-0 cells merge
    // under one caption.
    column->SetColMergeOrder(weekStart);
    column->SetColMergeCount(7);
  }
}

// ---------------------------------------------------------------- stored properties

namespace {

TPropInfo DateProp(std::string Name, sys::TDateTime (TVXWeekGrid::*Get)() const,
                   void (TVXWeekGrid::*Set)(sys::TDateTime)) {
  // The dates are stored as floating-point text with the default "0". The setter goes through
  // SetStartDate or SetEndDate, so a loaded value is snapped like any other.
  return {std::move(Name), "TDateTime", "0",
          [Get](const TComponent& c) { return sys::FloatToStr((static_cast<const TVXWeekGrid&>(c).*Get)()); },
          [Set](TComponent& c, const std::string& v) {
            (static_cast<TVXWeekGrid&>(c).*Set)(sys::StrToFloat(v));
          }};
}

}  // namespace

const TPropTable& TVXWeekGrid::ClassPublished() {
  // The table is built once, on first use, and chains to TVXGrid's table so the inherited
  // properties stay published.
  static const TPropTable table = [] {
    TPropTable t("TVXWeekGrid", &TVXGrid::ClassPublished());
    using G = TVXWeekGrid;
    t.Add(DateProp("StartDate", &G::StartDate, &G::SetStartDate));
    t.Add(DateProp("EndDate", &G::EndDate, &G::SetEndDate));
    t.Add(IntProp<G>("BeginColIndex", "int", "0", &G::BeginColIndex, &G::SetBeginColIndex));
    t.Add(IntProp<G>("DayGridWidth", "int", "0", &G::DayGridWidth, &G::SetDayGridWidth));
    return t;
  }();
  return table;
}

}  // namespace vcl
