/*
 * Implements the calendar's day arithmetic on whole day numbers, the floor of a TDateTime, so a
 * time of day never changes which day a date falls on. Holidays are stored twice: SortedHolidays
 * for binary search and HolidayList in insertion order, and AddHoliday and DelHoliday keep the two
 * in step. CountWorkDays counts whole weeks by WorkDaysPerWeek, walks the leftover days, then
 * subtracts the holidays in range that fall on a working weekday.
 */
#include "tools/model/prj_cale.h"

#include <algorithm>
#include <cmath>

namespace KWPrjStruct {

namespace {
std::int64_t WholeDay(TDateTime date) {
  return static_cast<std::int64_t>(std::floor(date));
}
int WeekDayOfDay(std::int64_t day) {
  // Day 0 (30 Dec 1899) is a Saturday.
  return static_cast<int>(((day + 6) % 7 + 7) % 7);
}
} // namespace

int WeekDayOf(TDateTime date) { return WeekDayOfDay(WholeDay(date)); }

TPrjCale::TPrjCale() : Week{0, 1, 1, 1, 1, 1, 0} {}

void TPrjCale::SetCalendar(const TDateStatus (&week)[7]) {
  std::copy(week, week + 7, Week);
}

void TPrjCale::SetCalendar(TDateStatus sunday, TDateStatus monday, TDateStatus tuesday,
                           TDateStatus wednesday, TDateStatus thursday, TDateStatus friday,
                           TDateStatus saturday) {
  const TDateStatus week[7] = {sunday, monday, tuesday, wednesday, thursday, friday, saturday};
  SetCalendar(week);
}

bool TPrjCale::IsWorkDay(TDateTime date) const { return Week[WeekDayOf(date)] == dsWorkDay; }

void TPrjCale::AddHoliday(TDateTime date) {
  const std::int64_t day = WholeDay(date);
  auto it = std::lower_bound(SortedHolidays.begin(), SortedHolidays.end(), day);
  // A day that is already a holiday adds nothing, so both lists keep each day once.
  if (it != SortedHolidays.end() && *it == day)
    return;
  SortedHolidays.insert(it, day);
  HolidayList.push_back(static_cast<TDateTime>(day));
}

void TPrjCale::DelHoliday(TDateTime date) {
  const std::int64_t day = WholeDay(date);
  auto it = std::lower_bound(SortedHolidays.begin(), SortedHolidays.end(), day);
  if (it == SortedHolidays.end() || *it != day)
    return;
  SortedHolidays.erase(it);
  auto listed = std::find(HolidayList.begin(), HolidayList.end(), static_cast<TDateTime>(day));
  if (listed != HolidayList.end())
    HolidayList.erase(listed);
}

void TPrjCale::ClearHoliday() {
  HolidayList.clear();
  SortedHolidays.clear();
}

bool TPrjCale::IsHoliday(TDateTime date) const {
  return std::binary_search(SortedHolidays.begin(), SortedHolidays.end(), WholeDay(date));
}

bool TPrjCale::IsWorkingDay(TDateTime date) const { return IsWorkDay(date) && !IsHoliday(date); }

int TPrjCale::WorkDaysPerWeek() const {
  int n = 0;
  for (TDateStatus status : Week)
    n += status == dsWorkDay ? 1 : 0;
  return n;
}

bool TPrjCale::HasWorkDay() const { return WorkDaysPerWeek() > 0; }

int TPrjCale::CountWorkDays(TDateTime from, TDateTime to) const {
  const std::int64_t first = WholeDay(from);
  const std::int64_t last = WholeDay(to);
  if (last < first)
    return 0;
  const std::int64_t span = last - first + 1;
  // Example on a Monday-to-Friday week, with first a Monday and a span of 10 days: the one whole
  // week gives 5, and the 3 leftover days Mon, Tue and Wed add 3, for 8.
  std::int64_t count = (span / 7) * WorkDaysPerWeek();
  const int rest = static_cast<int>(span % 7);
  const int weekday = WeekDayOfDay(first);
  for (int k = 0; k < rest; ++k)
    count += Week[(weekday + k) % 7] == dsWorkDay ? 1 : 0;
  auto lo = std::lower_bound(SortedHolidays.begin(), SortedHolidays.end(), first);
  auto hi = std::upper_bound(lo, SortedHolidays.end(), last);
  for (auto it = lo; it != hi; ++it)
    if (Week[WeekDayOfDay(*it)] == dsWorkDay)
      --count;
  return static_cast<int>(count);
}

} // namespace KWPrjStruct
