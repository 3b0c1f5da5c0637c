// The work calendar of a project: which weekdays are work days and a list of
// holidays. Every duration, lag and float of the model counts work days of
// such a calendar.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/date_time.h"

namespace KWPrjStruct {

using sys::TDateTime;

enum TWeekDay : std::uint8_t {
  wdSunday = 0,
  wdMonday = 1,
  wdTuesday = 2,
  wdWednesday = 3,
  wdThursday = 4,
  wdFriday = 5,
  wdSaturday = 6,
};

// 1 means work day; every other value means a day off.
using TDateStatus = std::uint8_t;
constexpr TDateStatus dsWorkDay = 1;

// Weekday of a date, Sunday = 0 (day 0, 30 Dec 1899, is a Saturday).
int WeekDayOf(TDateTime date);

class TPrjCale {
public:
  // Monday to Friday are work days until the owner sets the pattern.
  TPrjCale();

  void SetCalendar(const TDateStatus (&week)[7]);
  void SetCalendar(TDateStatus sunday, TDateStatus monday, TDateStatus tuesday,
                   TDateStatus wednesday, TDateStatus thursday, TDateStatus friday,
                   TDateStatus saturday);
  TDateStatus GetPrjCalendar(TWeekDay day) const { return Week[day % 7]; }
  void SetPrjCalendar(TWeekDay day, TDateStatus status) { Week[day % 7] = status; }

  // Weekday pattern only; holidays are not looked at.
  bool IsWorkDay(TDateTime date) const;
  // Holidays and dates compare by whole day.
  void AddHoliday(TDateTime date);
  void DelHoliday(TDateTime date);
  void ClearHoliday();
  bool IsHoliday(TDateTime date) const;
  // Holidays in the order they were added (each a whole day).
  const std::vector<TDateTime>& Holidays() const { return HolidayList; }

  // ---- Day arithmetic shared by the roll-ups, the links and the scheduler --
  // The model's work-day test: IsWorkDay and not IsHoliday.
  bool IsWorkingDay(TDateTime date) const;
  // Work days among the whole days from..to, both ends included; 0 when to < from.
  // Constant time in the span (weeks are counted, holidays searched by bisection).
  int CountWorkDays(TDateTime from, TDateTime to) const;
  // True when at least one weekday is a work day.
  bool HasWorkDay() const;

private:
  int WorkDaysPerWeek() const;

  TDateStatus Week[7];
  std::vector<TDateTime> HolidayList;       // insertion order
  std::vector<std::int64_t> SortedHolidays; // whole days, ascending
};

} // namespace KWPrjStruct
