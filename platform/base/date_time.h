// TDateTime: a double counting days since 30 Dec 1899 (day 0). The integer
// part is the day, the fractional part the time of day. For negative values
// the time of day is the absolute value of the fraction: -1.25 is 29 Dec 1899
// 06:00. Month and day names are English. Values outside years 1 to 9999
// (and NaN) have no date: decoding or formatting them raises EInvalidDate
// ("Invalid date value: <value>").
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sys {

using TDateTime = double;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = 24 * 60 * 60 * 1000.0;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);  // 28..31; 0 for a month outside 1..12
int DaysInMonth(TDateTime date);        // of the date's month

// Years 1..9999. EncodeDate raises EInvalidDate ("Invalid argument to date encode").
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
void DecodeDate(TDateTime date, int& year, int& month, int& day);
// Hour 0..23, minute and second 0..59, ms 0..999. EncodeTime raises EInvalidDate
// ("Invalid argument to time encode").
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
// 1 = Sunday .. 7 = Saturday; DayOfWeek(0) is 7.
int DayOfWeek(TDateTime date);
// The date part and the time part (the time part is always >= 0).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
// Same day of a month months later (earlier when negative), clipped to the
// month's last day; the time of day is kept.
TDateTime IncMonth(TDateTime date, int months = 1);

// The clock behind Now, Date and Time. The system's clock (local time) by
// default; a test installs its own. Thread-safe.
using ClockFunction = std::function<TDateTime()>;
void SetClock(ClockFunction clock);  // an empty function restores the system clock
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Installs a clock for the life of the object, then restores the previous one.
class ScopedClock {
 public:
  explicit ScopedClock(TDateTime fixed);
  explicit ScopedClock(ClockFunction clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  ClockFunction previous_;
};

// Date and time settings used by the conversions below (process-wide,
// thread-safe to read and write).
struct FormatSettings {
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "yyyy-mm-dd";
  char DateSeparator = '-';
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  int TwoDigitYearCenturyWindow = 50;
};
FormatSettings GetFormatSettings();
void SetFormatSettings(const FormatSettings& settings);
std::string ShortDateFormat();
void SetShortDateFormat(std::string format);
char DateSeparator();
void SetDateSeparator(char separator);

// Sets format settings for the life of the object, then restores the previous ones.
class ScopedFormatSettings {
 public:
  explicit ScopedFormatSettings(const FormatSettings& settings);
  ~ScopedFormatSettings();
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  FormatSettings previous_;
};

// The class library's format letters: y yy yyyy, m mm mmm mmmm, d dd ddd dddd,
// ddddd (short date) dddddd (long date), c, h hh, n nn, s ss, z zzz, t tt,
// am/pm a/p ampm, / (date separator), : (time separator), '...' and "..."
// literals. m right after h or hh is minutes. Other characters stand as they are.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string DateToStr(TDateTime date);       // ShortDateFormat
std::string TimeToStr(TDateTime time);       // LongTimeFormat
std::string DateTimeToStr(TDateTime value);  // "c": date, then time when not midnight

// Parse a date in the order of ShortDateFormat (year, month, day order taken
// from it). The separator is DateSeparator, '-' or '/'; one text uses one
// separator. Two numbers mean month and day of the current year; a year of one
// or two digits takes the century from TwoDigitYearCenturyWindow. Bad text
// raises EConvertError "'<text>' is not a valid date".
TDateTime StrToDate(std::string_view text);
bool TryStrToDate(std::string_view text, TDateTime& result);
// "hh:nn[:ss[.zzz]]" with an optional AM/PM. Raises "'<text>' is not a valid time".
TDateTime StrToTime(std::string_view text);
bool TryStrToTime(std::string_view text, TDateTime& result);
// A date, optionally followed by blanks and a time. Raises "'<text>' is not a valid date and time".
TDateTime StrToDateTime(std::string_view text);
bool TryStrToDateTime(std::string_view text, TDateTime& result);

}  // namespace sys
