// TVXWeekGrid: a data-entry grid whose columns, from BeginColIndex on, stand
// for consecutive days in whole weeks from a Sunday to a Saturday. Title row
// 0 shows each week's first date merged over its seven columns, row 1 the
// weekday of each day; the columns left of the days keep their own titles
// over both rows.
//
// The dates are whole days: the setters drop the time of day, so a value
// with a time names its day and the day count is exact.
#pragma once

#include "platform/base/date_time.h"
#include "tools/grid/vx_grid.h"

namespace vcl {

namespace week_grid_texts {
inline constexpr const char* kStartAfterEnd = "开始日期不能大于结束日期";
inline constexpr const char* kColBeforeCalendar = "列号不能小于开始日历列";
inline constexpr const char* kDayOutsideCalendar = "日期不在日历范围";
}  // namespace week_grid_texts

// The weekday's title: DayOfWeek 1 (Sunday) "日" ... 7 (Saturday) "六".
const char* WeekDayName(int DayOfWeek);

class TVXWeekGrid : public TVXGrid {
 public:
  // At run time the dates are 0 and no calendar is built until the stored
  // DayGridWidth comes. A grid placed in a designer shows the current week.
  explicit TVXWeekGrid(TComponent* AOwner);

  sys::TDateTime StartDate() const { return startDate_; }
  // The Sunday of Value's week; a start after EndDate moves EndDate to the
  // Saturday of the same week.
  void SetStartDate(sys::TDateTime Value);
  sys::TDateTime EndDate() const { return endDate_; }
  // The Saturday of Value's week; an end before StartDate moves StartDate
  // to the Sunday of the same week.
  void SetEndDate(sys::TDateTime Value);
  // Both at once (one rebuild); Start after End raises "开始日期不能大于结束日期".
  void SetGridStartEndDate(sys::TDateTime Start, sys::TDateTime End);

  // The first day column; -1 (any value below 0 that lowers it) builds no
  // calendar.
  int BeginColIndex() const { return beginColIndex_; }
  void SetBeginColIndex(int Value);
  // The width of every day column, at least 19; 0 (never set) builds no
  // calendar.
  int DayGridWidth() const { return dayGridWidth_; }
  void SetDayGridWidth(int Value);

  // The day of a day column; a column left of the days raises
  // "列号不能小于开始日历列".
  sys::TDateTime DayByColIndex(int ACol) const;
  // The column of the day Day falls on; a day outside StartDate .. EndDate
  // raises "日期不在日历范围".
  int ColIndexByDay(sys::TDateTime Day) const;

  // Rebuilds the columns and the two title rows, painting once at the end.
  void MakeGridCalendar();

  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

 private:
  // At least two rows, two of them title rows: the grid's own count is 2
  // even when the rows in force cannot all be fixed (a grid of two rows).
  void MakeTwoTitleRows();

  sys::TDateTime startDate_ = 0;
  sys::TDateTime endDate_ = 0;
  int beginColIndex_ = 0;
  int dayGridWidth_ = 0;
};

}  // namespace vcl
