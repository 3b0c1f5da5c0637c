/*
 * Converts between calendar dates, times and TDateTime numbers, which count whole days from 30 Dec
 * 1899 plus a fraction of a day. It also formats values with the class library's format letters
 * and parses date and time text. Encoding and decoding go through the civil-day functions, shifted
 * by kDaysTo18991230, and DayPart limits them to years 1 to 9999. Formatting and parsing each take
 * a copy of the process-wide FormatSettings under its mutex, so one call sees one consistent set.
 * Now reads an installable clock, which ScopedClock swaps in and restores, and otherwise uses the
 * local system time.
 */
#include "platform/base/date_time.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/exception.h"
#include "platform/base/text.h"

namespace sys {
namespace {

constexpr int kDaysTo18991230 = -25569;  // days from 1 Jan 1970 to 30 Dec 1899
const char* const kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Days since 1 Jan 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(int y, int m, int d) {
  // Counting March as the first month puts the leap day at the year's end, so January and February
  // belong to the previous year and y drops by one for them.
  y -= m <= 2;
  // The -399 makes the division floor for negative years, so each era is a whole 400-year block.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 11 and 12 of the March-based year are January and February, which fall in the following
  // calendar year.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The day (integer part, toward zero) and the time of day (|fraction|) of a value.
constexpr double kFirstDay = -693593;  // 1 Jan 0001
constexpr double kLastDay = 2958465;   // 31 Dec 9999

// The day of a value; raises for values that are no day of years 1 to 9999
// (NaN and infinities included), which have no calendar date.
long long DayPart(TDateTime value) {
  // The range test is negated so that NaN, for which every comparison is false, is refused too.
  // Values from -693593.999 to 2958465.999 pass, because truncation toward zero brings them onto
  // the first or last day.
  if (!(value > kFirstDay - 1 && value < kLastDay + 1))
    throw EInvalidDate("Invalid date value: " + std::to_string(value));
  return static_cast<long long>(std::trunc(value));
}
// A negative value stores its time as a fraction below the day, so the absolute value gives the
// time of day: -1.25 is day -1 with time 0.25.
double TimePart(TDateTime value) { return std::fabs(value - std::trunc(value)); }

// A day number and a time of day joined as the class library joins them.
TDateTime Combine(double day, double time) { return day < 0 ? day - time : day + time; }

long long MillisecondsOfDay(TDateTime value) {
  const long long ms = std::llround(TimePart(value) * MSecsPerDay);
  // The clamp catches a fraction just below 1 that rounds up to a whole day, so DecodeTime gives
  // the day's last millisecond instead of hour 24.
  return std::min<long long>(ms, static_cast<long long>(MSecsPerDay) - 1);
}

// Both the mutex and the settings are function-local statics, built on first use whatever the
// order of static initialization.
std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}
FormatSettings& Settings() {
  static FormatSettings settings;
  return settings;
}

// An empty ClockFunction here makes Now() read the system clock.
std::mutex& ClockMutex() {
  static std::mutex mutex;
  return mutex;
}
ClockFunction& InstalledClock() {
  static ClockFunction clock;
  return clock;
}

TDateTime SystemNow() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Seconds and milliseconds are both split from the same reading, so they agree.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // tm_sec can be 60 on a leap second, which EncodeTime would refuse, so it is held at 59.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        std::min(local.tm_sec, 59), static_cast<int>(ms % 1000));
}

// Adds leading zeros up to width but never cuts: Padded(7, 2) is "07", while Padded(12345, 4)
// stays "12345".
std::string Padded(int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

// Only ASCII letters change, so other bytes never match a format letter.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The class library's format letters, applied to one value.
class DateTimeFormatter {
 public:
  // DecodeDateTime raises EInvalidDate for values outside years 1 to 9999, so nothing is formatted
  // for them. has_time_ decides whether "c" adds the time.
  DateTimeFormatter(const FormatSettings& settings, TDateTime value) : settings_(settings) {
    DecodeDateTime(value, year_, month_, day_, hour_, minute_, second_, msec_);
    day_of_week_ = DayOfWeek(value);
    has_time_ = MillisecondsOfDay(value) != 0;
  }

  // Works through the format one run at a time, where a run is the same letter in either case and
  // picks a field and its width. depth stops nested expansion of the settings' own formats at two
  // levels, so a setting containing "c" or "ddddd" cannot recurse without end.
  void Append(std::string_view format, int depth = 0) {
    char last_token = 0;
    std::size_t i = 0;
    while (i < format.size()) {
      const char raw = format[i];
      char token = UpperAscii(raw);
      if (token >= 'A' && token <= 'Z') {
        // An M run right after an H run means minutes. In "hh:mm" last_token is still H when the M
        // run comes, because ':' is no letter and leaves it unchanged.
        if (token == 'M' && last_token == 'H') token = 'N';
        last_token = token;
      }
      const std::size_t count = RunLength(format, i, raw);
      switch (token) {
        case 'Y':
          // One or two letters give the year modulo 100 padded to two digits; three or more give
          // four digits.
          out_ += count <= 2 ? Padded(year_ % 100, 2) : Padded(year_, 4);
          i += count;
          break;
        case 'M':
          out_ += count == 1   ? std::to_string(month_)
                  : count == 2 ? Padded(month_, 2)
                  : count == 3 ? kShortMonthNames[month_ - 1]
                               : kLongMonthNames[month_ - 1];
          i += count;
          break;
        case 'D':
          i += count;
          // The whole run is consumed. Runs of 3 and 4 give day names indexed by DayOfWeek's 1
          // (Sunday) to 7, a run of 5 expands ShortDateFormat, and 6 or more expand
          // LongDateFormat.
          if (count <= 2)
            out_ += count == 1 ? std::to_string(day_) : Padded(day_, 2);
          else if (count == 3)
            out_ += kShortDayNames[day_of_week_ - 1];
          else if (count == 4)
            out_ += kLongDayNames[day_of_week_ - 1];
          else if (depth < 2)
            Append(count == 5 ? settings_.ShortDateFormat : settings_.LongDateFormat, depth + 1);
          break;
        case 'H': {
          i += count;
          int hour = hour_;
          // The marker is sought only after this hour run: with "h:nn am/pm", 13:05 gives 1 and
          // 0:30 gives 12.
          if (TwelveHourClock(format.substr(i))) {
            hour %= 12;
            if (hour == 0) hour = 12;
          }
          out_ += count == 1 ? std::to_string(hour) : Padded(hour, 2);
          break;
        }
        case 'N':
          // At most two letters are consumed, so the rest of a longer run counts as a new run:
          // "nnn" at minute 5 gives "055".
          i += std::min<std::size_t>(count, 2);
          out_ += count == 1 ? std::to_string(minute_) : Padded(minute_, 2);
          break;
        case 'S':
          i += std::min<std::size_t>(count, 2);
          out_ += count == 1 ? std::to_string(second_) : Padded(second_, 2);
          break;
        case 'Z':
          i += std::min<std::size_t>(count, 3);
          out_ += count == 1 ? std::to_string(msec_) : Padded(msec_, 3);
          break;
        case 'T':
          i += std::min<std::size_t>(count, 2);
          // One t expands ShortTimeFormat; two or more expand LongTimeFormat.
          if (depth < 2) Append(count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, depth + 1);
          break;
        case 'C':
          // Only one c is consumed, so each c in a run expands separately.
          ++i;
          if (depth < 2) {
            Append(settings_.ShortDateFormat, depth + 1);
            if (has_time_) {
              out_ += ' ';
              Append(settings_.LongTimeFormat, depth + 1);
            }
          }
          break;
        case 'A':
          // AppendAmPm returns how many format characters it used, which is one for a lone a.
          i += AppendAmPm(format.substr(i));
          break;
        case '/':
          out_ += settings_.DateSeparator;
          ++i;
          break;
        case ':':
          out_ += settings_.TimeSeparator;
          ++i;
          break;
        case '"':
        case '\'': {
          // Text between matching quotes is copied as is. An unclosed quote copies the rest of the
          // format, and i then passes the end, which stops the loop.
          const std::size_t end = format.find(raw, i + 1);
          const std::size_t stop = end == std::string_view::npos ? format.size() : end;
          out_.append(format.substr(i + 1, stop - i - 1));
          i = stop + 1;
          break;
        }
        default:
          // Characters with no meaning here, including letters such as B or E, are copied
          // unchanged.
          out_ += raw;
          ++i;
      }
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  static std::size_t RunLength(std::string_view format, std::size_t i, char c) {
    std::size_t j = i;
    while (j < format.size() && UpperAscii(format[j]) == UpperAscii(c)) ++j;
    return j - i;
  }

  // An am/pm, a/p or ampm marker after the hour and before the next hour
  // switches the hour to the 12-hour clock.
  static bool TwelveHourClock(std::string_view rest) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const char c = UpperAscii(rest[i]);
      // A later hour run makes its own marker check, so the search stops there.
      if (c == 'H') return false;
      if (c == '"' || c == '\'') {
        const std::size_t end = rest.find(rest[i], i + 1);
        // An unclosed quote hides everything after it, so no marker is found.
        if (end == std::string_view::npos) return false;
        i = end;
      } else if (c == 'A' && MarkerLength(rest.substr(i)) > 0) {
        return true;
      }
    }
    return false;
  }

  static std::size_t MarkerLength(std::string_view text) {
    for (std::string_view marker : {"AM/PM", "A/P", "AMPM"})
      if (StartsText(marker, text)) return marker.size();
    return 0;
  }

  std::size_t AppendAmPm(std::string_view text) {
    const bool pm = hour_ >= 12;
    // The letters come from the format itself, so "am/pm" prints "am" or "pm" in the format's own
    // case; A/P likewise prints its first or third character.
    if (StartsText("AM/PM", text))
      out_.append(text.substr(pm ? 3 : 0, 2));
    else if (StartsText("A/P", text))
      out_ += text[pm ? 2 : 0];
    else if (StartsText("AMPM", text))
      out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
    else {
      // An a that starts no marker is copied as a plain character.
      out_ += text[0];
      return 1;
    }
    return MarkerLength(text);
  }

  // Refers to the caller's settings, which must outlive the formatter; FormatDateTime passes its
  // local copy.
  const FormatSettings& settings_;
  int year_, month_, day_, hour_, minute_, second_, msec_, day_of_week_;
  bool has_time_;
  std::string out_;
};

// Reads the text of a date or a time piece by piece.
class Scanner {
 public:
  // Holds a view, so the text must outlive the scanner. Each read skips spaces first, so blanks
  // are accepted between any two parts.
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // A number of 1 to max_digits digits; digits tells how many were read.
  bool Number(int& value, int& digits, int max_digits = 4) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // A number longer than max_digits fails with its digits already consumed. Callers allow at
      // most four digits, so value stays well inside int.
      if (++digits > max_digits) return false;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return digits > 0;
  }
  bool Char(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // One of the characters in set; the one read is stored in c.
  bool OneOf(std::string_view set, char& c) {
    SkipBlanks();
    if (pos_ < text_.size() && set.find(text_[pos_]) != std::string_view::npos) {
      c = text_[pos_++];
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    SkipBlanks();
    // An empty word never matches, so an empty AM or PM string in the settings is skipped instead
    // of matching everywhere.
    if (!word.empty() && StartsText(word, text_.substr(pos_))) {
      pos_ += word.size();
      return true;
    }
    return false;
  }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

enum class DateOrder { YMD, MDY, DMY };

// The first Y, M or D in the short date format sets the order: "dd/mm/yyyy" gives DMY and "m/d/yy"
// gives MDY. A format with none of these letters reads as YMD.
DateOrder OrderOf(std::string_view format) {
  for (char c : format) {
    switch (UpperAscii(c)) {
      case 'Y':
        return DateOrder::YMD;
      case 'M':
        return DateOrder::MDY;
      case 'D':
        return DateOrder::DMY;
    }
  }
  return DateOrder::YMD;
}

// Goes through Now(), so a ScopedClock also fixes the year used for two-number dates and for the
// century window.
int CurrentYear() { return YearOf(Now()); }

bool ScanDate(Scanner& in, const FormatSettings& settings, TDateTime& result) {
  const std::string separators = std::string("-/") + settings.DateSeparator;
  int n[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
  char separator = 0, second_separator = 0;
  // At least two numbers of up to four digits, joined by a separator, are required.
  if (!in.Number(n[0], digits[0]) || !in.OneOf(separators, separator) || !in.Number(n[1], digits[1]))
    return false;
  int count = 2;
  const std::size_t after_two = in.pos();
  if (in.OneOf(separators, second_separator)) {
    // Mixed separators, as in "1-2/3", are refused.
    if (second_separator != separator) return false;
    if (!in.Number(n[2], digits[2])) {
      in.set_pos(after_two);  // "5/6/" : a trailing separator ends the date
      in.OneOf(separators, second_separator);
    } else {
      count = 3;
    }
  }
  int year, month, day, year_digits;
  const DateOrder order = OrderOf(settings.ShortDateFormat);
  // With only two numbers, the current year is used and counts as four digits, so the century
  // window is skipped. Only DMY puts the day first; YMD and MDY both read month then day.
  if (count == 2) {
    year = CurrentYear();
    year_digits = 4;
    if (order == DateOrder::DMY) {
      day = n[0];
      month = n[1];
    } else {
      month = n[0];
      day = n[1];
    }
  } else if (order == DateOrder::YMD) {
    year = n[0];
    year_digits = digits[0];
    month = n[1];
    day = n[2];
  } else if (order == DateOrder::MDY) {
    month = n[0];
    day = n[1];
    year = n[2];
    year_digits = digits[2];
  } else {
    day = n[0];
    month = n[1];
    year = n[2];
    year_digits = digits[2];
  }
  // Take a current year of 2030 and a window of 50. The base is then 1980, so 5 becomes 1905 and
  // then 2005, while 95 stays 1995. A window of 0 just takes the current century, and a
  // three-digit year such as 123 is kept as written.
  if (year_digits <= 2) {
    int century_base = CurrentYear() - settings.TwoDigitYearCenturyWindow;
    year += century_base / 100 * 100;
    if (settings.TwoDigitYearCenturyWindow > 0 && year < century_base) year += 100;
  }
  // TryEncodeDate refuses month 13 or day 31 in a 30-day month, so such text fails here.
  return TryEncodeDate(year, month, day, result);
}

bool ScanTime(Scanner& in, const FormatSettings& settings, TDateTime& result) {
  const std::string separators = std::string(":") + settings.TimeSeparator;
  int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
  char separator = 0;
  // Hour and minute, each one or two digits, are required. Seconds are optional, and milliseconds
  // may follow seconds only after a dot.
  if (!in.Number(hour, digits, 2)) return false;
  if (!in.OneOf(separators, separator) || !in.Number(minute, digits, 2)) return false;
  if (in.OneOf(separators, separator)) {
    if (!in.Number(second, digits, 2)) return false;
    if (in.Char('.')) {
      if (!in.Number(msec, digits, 3)) return false;
    }
  }
  // The settings' strings are tried first. "AM" comes before "A" so the M is not left behind,
  // which would make the trailing-text check fail.
  const bool am = in.Word(settings.TimeAMString) || in.Word("AM") || in.Word("A");
  const bool pm = !am && (in.Word(settings.TimePMString) || in.Word("PM") || in.Word("P"));
  if (am || pm) {
    // With a marker the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes
    // 13.
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + (pm ? 12 : 0);
  }
  return TryEncodeTime(hour, minute, second, msec, result);
}

std::string Quote(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An invalid month gives 0, so TryEncodeDate's day check then refuses every day.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int DaysInMonth(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  return DaysInAMonth(y, m);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  // Day numbers count from 30 Dec 1899: that date gives 0, and 1 Jan 1900 gives 2.
  result = static_cast<double>(DaysFromCivil(year, month, day) - kDaysTo18991230);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) throw EInvalidDate("Invalid argument to date encode");
  return result;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  // Adding the offset back turns the day number into days since 1970 for CivilFromDays. DayPart
  // raises for values outside years 1 to 9999.
  CivilFromDays(DayPart(date) + kDaysTo18991230, year, month, day);
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  // Gives the fraction of a day, so noon gives 0.5.
  result = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, min, sec, msec, result)) throw EInvalidDate("Invalid argument to time encode");
  return result;
}

void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec) {
  // Works from the rounded milliseconds of the day, so hour stays within 0 to 23: 0.75 gives
  // 18:00:00.000.
  long long ms = MillisecondsOfDay(time);
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  // Raises EInvalidDate if either part is out of range. For a date before day 0 the time is
  // subtracted, keeping it a fraction away from zero.
  return Combine(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

int YearOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return y;
}

int MonthOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return m;
}

int DayOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return d;
}

int DayOfWeek(TDateTime date) {
  // Day 0 was a Saturday (7).
  const long long r = ((DayPart(date) + 6) % 7 + 7) % 7;
  // The double modulo keeps negative days within 0 to 6: day 1 gives 1 (Sunday), and day -1 gives
  // 6 (Friday).
  return static_cast<int>(r) + 1;
}

// trunc keeps the sign, so DateOf(-1.25) is -1 and TimeOf(-1.25) is 0.25.
TDateTime DateOf(TDateTime value) { return std::trunc(value); }
TDateTime TimeOf(TDateTime value) { return TimePart(value); }

TDateTime IncMonth(TDateTime date, int months) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  // Counting months from year 0 makes the carry into years a single division: December of year 10
  // plus one month gives total 132, which is January of year 11.
  long long total = static_cast<long long>(y) * 12 + (m - 1) + months;
  y = static_cast<int>(total / 12);
  m = static_cast<int>(total % 12) + 1;
  // The day is clamped to the target month, so 31 January plus one month lands on the last day of
  // February.
  d = std::min(d, DaysInAMonth(y, m));
  // The time of day is kept. EncodeDate raises when the result leaves years 1 to 9999.
  return Combine(EncodeDate(y, m, d), TimePart(date));
}

void SetClock(ClockFunction clock) {
  std::lock_guard lock(ClockMutex());
  InstalledClock() = std::move(clock);
}

TDateTime Now() {
  ClockFunction clock;
  {
    std::lock_guard lock(ClockMutex());
    // The clock is copied and called after the lock is released, so an installed clock may itself
    // call Now or SetClock without deadlocking on this non-recursive mutex.
    clock = InstalledClock();
  }
  return clock ? clock() : SystemNow();
}

TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

ScopedClock::ScopedClock(TDateTime fixed) : ScopedClock(ClockFunction([fixed] { return fixed; })) {}

ScopedClock::ScopedClock(ClockFunction clock) {
  std::lock_guard lock(ClockMutex());
  // Keeps the clock it replaces for the destructor to put back, so nested scopes must end in the
  // reverse order they began.
  previous_ = std::exchange(InstalledClock(), std::move(clock));
}

ScopedClock::~ScopedClock() { SetClock(std::move(previous_)); }

FormatSettings GetFormatSettings() {
  std::lock_guard lock(SettingsMutex());
  // Returns a copy, so a caller keeps one consistent set even if another thread changes the
  // settings.
  return Settings();
}

void SetFormatSettings(const FormatSettings& settings) {
  std::lock_guard lock(SettingsMutex());
  Settings() = settings;
}

std::string ShortDateFormat() { return GetFormatSettings().ShortDateFormat; }

void SetShortDateFormat(std::string format) {
  std::lock_guard lock(SettingsMutex());
  Settings().ShortDateFormat = std::move(format);
}

char DateSeparator() { return GetFormatSettings().DateSeparator; }

void SetDateSeparator(char separator) {
  std::lock_guard lock(SettingsMutex());
  Settings().DateSeparator = separator;
}

// Saves the current settings before installing the new ones; the destructor restores the saved
// set.
ScopedFormatSettings::ScopedFormatSettings(const FormatSettings& settings) : previous_(GetFormatSettings()) {
  SetFormatSettings(settings);
}

ScopedFormatSettings::~ScopedFormatSettings() { SetFormatSettings(previous_); }

std::string FormatDateTime(std::string_view format, TDateTime value) {
  const FormatSettings settings = GetFormatSettings();
  DateTimeFormatter formatter(settings, value);
  // An empty format means "c": the short date, plus the long time unless the value is at midnight.
  formatter.Append(format.empty() ? std::string_view("c") : format);
  return formatter.Take();
}

std::string DateToStr(TDateTime date) { return FormatDateTime(ShortDateFormat(), date); }
std::string TimeToStr(TDateTime time) { return FormatDateTime(GetFormatSettings().LongTimeFormat, time); }
std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }

bool TryStrToDate(std::string_view text, TDateTime& result) {
  const FormatSettings settings = GetFormatSettings();
  Scanner in(text);
  TDateTime date;
  if (!ScanDate(in, settings, date)) return false;
  in.SkipBlanks();
  // Text left over, other than spaces, makes the whole date fail.
  if (!in.AtEnd()) return false;
  result = date;
  return true;
}

TDateTime StrToDate(std::string_view text) {
  TDateTime result;
  if (!TryStrToDate(text, result)) throw EConvertError(Quote(text) + " is not a valid date");
  return result;
}

bool TryStrToTime(std::string_view text, TDateTime& result) {
  const FormatSettings settings = GetFormatSettings();
  Scanner in(text);
  TDateTime time;
  if (!ScanTime(in, settings, time)) return false;
  in.SkipBlanks();
  if (!in.AtEnd()) return false;
  result = time;
  return true;
}

TDateTime StrToTime(std::string_view text) {
  TDateTime result;
  if (!TryStrToTime(text, result)) throw EConvertError(Quote(text) + " is not a valid time");
  return result;
}

bool TryStrToDateTime(std::string_view text, TDateTime& result) {
  const FormatSettings settings = GetFormatSettings();
  Scanner in(text);
  TDateTime date = 0, time = 0;
  // A date may be followed by a time. If no date parses, the scanner restarts at the beginning,
  // since ScanDate may have consumed part of the text, and a time alone is tried.
  if (ScanDate(in, settings, date)) {
    in.SkipBlanks();
    if (!in.AtEnd() && !ScanTime(in, settings, time)) return false;
  } else {
    in = Scanner(text);
    if (!ScanTime(in, settings, time)) return false;
  }
  in.SkipBlanks();
  if (!in.AtEnd()) return false;
  // A part that was not read stays 0, so a date alone is at midnight and a time alone falls on day
  // 0.
  result = Combine(date, time);
  return true;
}

TDateTime StrToDateTime(std::string_view text) {
  TDateTime result;
  if (!TryStrToDateTime(text, result)) throw EConvertError(Quote(text) + " is not a valid date and time");
  return result;
}

}  // namespace sys
