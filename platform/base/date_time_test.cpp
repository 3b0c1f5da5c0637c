/*
 * Google Test checks of the date and time layer: serials against calendar dates and weekdays, leap
 * years, rejection of bad fields and of values outside the date range, millisecond rounding, month
 * stepping, the replaceable clock, format letters, and parsing of dates and times. Tests that read
 * the current date or change the format settings install a ScopedClock or ScopedFormatSettings, so
 * each case restores the process-wide state it touched.
 */
#include "platform/base/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/exception.h"

namespace sys {
namespace {

TEST(DateTime, EncodeAndDecodeDates) {
  // Each row pairs a calendar date with its serial and weekday (1 = Sunday); serial 60 is
  // 1900-02-28 because 31 Dec is 1, 1 Jan is 2, 31 Jan is 32 and 28 more days follow.
  struct Case {
    int year, month, day;
    double serial;
    int day_of_week;
  } cases[] = {
      {1899, 12, 30, 0, 7},                              // day 0, a Saturday
      {1899, 12, 31, 1, 1},    {1900, 1, 1, 2, 2},       // a Monday
      {1899, 12, 29, -1, 6},   {1800, 1, 1, -36522, 4},  // a Wednesday
      {1900, 2, 28, 60, 4},                              // 1900 was no leap year: 1 Mar follows 28 Feb
      {1900, 3, 1, 61, 5},     {2000, 2, 29, 36585, 3},    {2023, 5, 6, 45052, 7},
      {2024, 2, 29, 45351, 5}, {9999, 12, 31, 2958465, 6}, {1, 1, 1, -693593, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(DayOfWeek(c.serial), c.day_of_week);
    // Adding a time of day must not change the weekday; negative serials move 0.75 further from
    // zero because the integer part is the day, so -1 becomes -1.75, still 29 Dec 1899.
    EXPECT_EQ(DayOfWeek(c.serial < 0 ? c.serial - 0.75 : c.serial + 0.75), c.day_of_week);
  }
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  struct Case {
    int year;
    bool leap;
  } cases[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true},
               {2100, false}, {2400, true}, {4, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DaysInAMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
  }
  EXPECT_EQ(DaysInAMonth(2023, 4), 30);
  EXPECT_EQ(DaysInAMonth(2023, 12), 31);
  EXPECT_EQ(DaysInAMonth(2023, 13), 0);
  EXPECT_EQ(DaysInMonth(EncodeDate(2024, 2, 10)), 29);
}

TEST(DateTime, InvalidDatesAndTimesDoNotEncode) {
  struct Case {
    int year, month, day;
  } cases[] = {{2023, 2, 29}, {1900, 2, 29}, {2023, 13, 1}, {2023, 0, 1},
               {2023, 4, 31}, {0, 1, 1},     {10000, 1, 1}, {2023, 1, 0}};
  for (const Case& c : cases) {
    // The sentinel 123 checks that a failing TryEncodeDate leaves its output untouched.
    TDateTime result = 123;
    EXPECT_FALSE(TryEncodeDate(c.year, c.month, c.day, result));
    EXPECT_EQ(result, 123);
    EXPECT_THROW(EncodeDate(c.year, c.month, c.day), EConvertError);
  }
  // The message of EncodeTime is checked exactly; hour 24 is out of range even though 24:00 could
  // name the end of a day.
  try {
    EncodeTime(24, 0, 0, 0);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "Invalid argument to time encode");
  }
  EXPECT_THROW(EncodeTime(1, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 0, 0, 1000), EConvertError);
}

// The time of day of a negative value is the absolute value of its fraction.
TEST(DateTime, NegativeValuesKeepTheDayAndTakeTheTimeAsAbsolute) {
  struct Case {
    double value;
    int year, month, day, hour, minute;
  } cases[] = {
      {-1.25, 1899, 12, 29, 6, 0}, {-0.5, 1899, 12, 30, 12, 0},   {-2.75, 1899, 12, 28, 18, 0},
      {1.25, 1899, 12, 31, 6, 0},  {-36522.5, 1800, 1, 1, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(c.value, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(mo, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(h, c.hour);
    EXPECT_EQ(mi, c.minute);
    // Only values at least one day from zero round-trip: -0.5 decodes to 30 Dec 1899 12:00, and
    // encoding that date and time gives +0.5, since day 0 has no sign.
    if (c.value <= -1 || c.value >= 1) {
      EXPECT_DOUBLE_EQ(EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, 0, 0), c.value);
    }
  }
}

TEST(DateTime, ValuesWithoutADateRaise) {
  // -693594 is one day before 0001-01-01 (-693593) and 2958466 one day after 9999-12-31 (2958465);
  // huge values and NaN have no date either.
  for (double value : {-693594.0, 2958466.0, 1e300, -1e300, std::nan("")}) {
    int y, m, d;
    EXPECT_THROW(DecodeDate(value, y, m, d), EInvalidDate) << value;
    EXPECT_THROW(FormatDateTime("yyyy", value), EInvalidDate) << value;
    EXPECT_THROW(DayOfWeek(value), EInvalidDate) << value;
  }
  // Values just inside the range still format: 0.999 of a day is 86313.6 seconds, 23:58:33.6, and
  // -693593.5 keeps day -693593.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", 2958465.999), "9999-12-31 23:58");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", -693593.5), "0001-01-01");
}

TEST(DateTime, TimesRoundToTheMillisecond) {
  const TDateTime t = EncodeTime(13, 45, 30, 250);
  int h, m, s, ms;
  DecodeTime(t, h, m, s, ms);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(m, 45);
  EXPECT_EQ(s, 30);
  EXPECT_EQ(ms, 250);
  // 0.99999999999 of a day is 86399999.999 ms, which would round to 86400000; the expected 23 and
  // 999 show that decoding keeps the time below midnight.
  DecodeTime(0.99999999999, h, m, s, ms);  // never 24:00
  EXPECT_EQ(h, 23);
  EXPECT_EQ(ms, 999);
}

TEST(DateTime, IncMonthClipsToTheLastDayAndKeepsTheTime) {
  struct Case {
    int y, m, d, months, ey, em, ed;
  } cases[] = {
      {2023, 1, 31, 1, 2023, 2, 28},   {2024, 1, 31, 1, 2024, 2, 29},  {2023, 12, 15, 1, 2024, 1, 15},
      {2023, 1, 15, -1, 2022, 12, 15}, {2023, 3, 31, -1, 2023, 2, 28}, {2023, 5, 6, 24, 2025, 5, 6},
      {2023, 5, 6, -17, 2021, 12, 6},
  };
  for (const Case& c : cases) {
    // Adding 0.5 puts each date at noon, so comparing with the expected noon also checks that the
    // time of day is kept.
    const TDateTime result = IncMonth(EncodeDate(c.y, c.m, c.d) + 0.5, c.months);
    EXPECT_EQ(result, EncodeDate(c.ey, c.em, c.ed) + 0.5)
        << c.y << "-" << c.m << "-" << c.d << " " << c.months;
  }
}

TEST(DateTime, ClockIsInjectable) {
  const TDateTime fixed = EncodeDateTime(2023, 5, 6, 7, 8, 9, 0);
  {
    ScopedClock clock(fixed);
    EXPECT_EQ(Now(), fixed);
    EXPECT_EQ(Date(), EncodeDate(2023, 5, 6));
    // Time is compared within half a millisecond, since the fraction taken from the fixed serial
    // need not equal EncodeTime's result bit for bit.
    EXPECT_NEAR(Time(), EncodeTime(7, 8, 9, 0), 0.5 / MSecsPerDay);
  }
  // Outside the block the system clock answers again, so this only assumes the machine's date is
  // after 2020.
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));  // the system clock again
}

TEST(DateTime, FormatDateTimeLetters) {
  // Saturday 6 May 2023, 14:05:09.007
  const TDateTime value = EncodeDateTime(2023, 5, 6, 14, 5, 9, 7);
  // With the default settings '/' prints the DateSeparator '-', m after hh is minutes, t and tt
  // print the short and long time formats, c prints date and time, am/pm and a/p follow the letter
  // case written in the format while ampm prints TimeAMString or TimePMString, and quoted text
  // passes through unchanged.
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd", "2023-05-06"},
      {"yy/m/d", "23-5-6"},  // '/' is the date separator
      {"y", "23"},
      {"mmm mmmm", "May May"},
      {"ddd dddd", "Sat Saturday"},
      {"ddddd", "2023-05-06"},
      {"dddddd", "2023-05-06"},
      {"h:n:s.z", "14:5:9.7"},
      {"hh:nn:ss.zzz", "14:05:09.007"},
      {"hh:mm", "14:05"},  // m after h is the minute
      {"hh 'h' mm", "14 h 05"},
      {"t", "14:05"},
      {"tt", "14:05:09"},
      {"c", "2023-05-06 14:05:09"},
      {"h am/pm", "2 pm"},
      {"h AM/PM", "2 PM"},
      {"hh a/p", "02 p"},
      {"h ampm", "2 PM"},
      {"yyyy'年'm'月'd'日'", "2023年5月6日"},
      {"\"at\" hh", "at 14"},
      {"yyyy'年'm'月        '", "2023年5月        "},
      {"mm/dd/yyyy", "05-06-2023"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, value), c.expected) << c.format;
  // At midnight c prints only the date.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2023, 5, 6)), "2023-05-06");
  // Hour 0 shows as 12 in the 12-hour forms.
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(0, 30, 0, 0)), "12 am");
  // -1.25 formats as day -1, 29 Dec 1899, with the absolute fraction 0.25, 06:00.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
}

TEST(DateTime, SettingsDriveShortDatesAndSeparators) {
  // Changing only ShortDateFormat and DateSeparator makes DateToStr and StrToDate agree on '/',
  // and the scope restores the defaults afterwards.
  FormatSettings settings;
  settings.ShortDateFormat = "yyyy/m/d";
  settings.DateSeparator = '/';
  ScopedFormatSettings scoped(settings);
  EXPECT_EQ(DateToStr(EncodeDate(2023, 5, 6)), "2023/5/6");
  EXPECT_EQ(StrToDate("2023/5/6"), EncodeDate(2023, 5, 6));
}

TEST(DateTime, StrToDateAcceptsDashAndSlash) {
  // Fixing the clock at 1 July 2023 gives the two-number case its year and fixes the two-digit
  // window: with TwoDigitYearCenturyWindow 50, years map into 1973..2072, so 72 gives 2072 and 73
  // gives 1973.
  ScopedClock clock(EncodeDate(2023, 7, 1));
  struct Case {
    const char* text;
    int year, month, day;
  } cases[] = {
      {"2023-05-06", 2023, 5, 6},   {"2023/5/6", 2023, 5, 6}, {" 2023-5-6 ", 2023, 5, 6},
      {"1899-12-30", 1899, 12, 30}, {"1900-1-1", 1900, 1, 1}, {"2024-02-29", 2024, 2, 29},
      {"5-6", 2023, 5, 6},     // month and day of the current year
      {"23-5-6", 2023, 5, 6},  // two-digit years fall within 50 years of now
      {"99/12/31", 1999, 12, 31},   {"72-1-1", 2072, 1, 1},   {"73-1-1", 1973, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToDate(c.text), EncodeDate(c.year, c.month, c.day));
  }
}

// The order of year, month and day follows the short date format.
TEST(DateTime, StrToDateFollowsTheFormatsOrder) {
  ScopedClock clock(EncodeDate(2023, 7, 1));
  // Each row installs its own format and separator; '-' is accepted besides the configured '.',
  // and the two-number text 6.5 reads as day then month because dd comes before mm in the format.
  struct Case {
    const char* format;
    char separator;
    const char* text;
    int year, month, day;
  } cases[] = {
      {"dd/mm/yyyy", '.', "06.05.2023", 2023, 5, 6}, {"dd/mm/yyyy", '.', "6-5-2023", 2023, 5, 6},
      {"dd/mm/yyyy", '.', "6.5", 2023, 5, 6},        {"m/d/yyyy", '/', "5/6/2023", 2023, 5, 6},
      {"m/d/yy", '/', "12/31/99", 1999, 12, 31},     {"yyyy/m/d", '/', "2023/5/6", 2023, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FormatSettings settings;
    settings.ShortDateFormat = c.format;
    settings.DateSeparator = c.separator;
    ScopedFormatSettings scoped(settings);
    const TDateTime date = StrToDate(c.text);
    EXPECT_EQ(date, EncodeDate(c.year, c.month, c.day));
    EXPECT_EQ(StrToDate(DateToStr(date)), date);  // what is shown reads back
  }
}

TEST(DateTime, StrToDateRejectsBadText) {
  // Rejected: mixed separators, '.' while the separator is '-', digits without separators, a sign,
  // an empty field, a missing field, impossible dates and trailing text such as a time.
  const char* cases[] = {"",         "abc",      "2023-02-29", "2023-13-01", "2023-5",    "2023-05-06x",
                         "2023-5/6", "2023.5.6", "20230506",   "-2023-5-6",  "2023--5-6", "2023-05-06 12:00"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // The sentinel 42 checks that a failed parse leaves the result unchanged; the message quotes
    // the text as given.
    TDateTime result = 42;
    EXPECT_FALSE(TryStrToDate(text, result));
    EXPECT_EQ(result, 42);
    try {
      StrToDate(text);
      ADD_FAILURE();
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.message(), "'" + std::string(text) + "' is not a valid date");
    }
  }
}

TEST(DateTime, StrToTimeAndDateTime) {
  EXPECT_DOUBLE_EQ(StrToTime("13:45"), EncodeTime(13, 45, 0, 0));
  EXPECT_DOUBLE_EQ(StrToTime("1:45:30 PM"), EncodeTime(13, 45, 30, 0));
  // 12:00 AM is midnight, serial 0, while 1:45:30 PM adds 12 hours.
  EXPECT_DOUBLE_EQ(StrToTime("12:00 AM"), 0);
  EXPECT_DOUBLE_EQ(StrToTime("01:02:03.004"), EncodeTime(1, 2, 3, 4));
  EXPECT_THROW(StrToTime("25:00"), EConvertError);
  EXPECT_DOUBLE_EQ(StrToDateTime("2023-05-06 13:45:30"), EncodeDateTime(2023, 5, 6, 13, 45, 30, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("2023-05-06"), EncodeDate(2023, 5, 6));
  // A negative serial round-trips through parsing: 29 Dec 1899 is day -1 and 06:00 becomes its
  // absolute fraction, giving -1.25.
  EXPECT_DOUBLE_EQ(StrToDateTime("1899-12-29 06:00"), -1.25);
  try {
    StrToDateTime("2023-05-06 x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "'2023-05-06 x' is not a valid date and time");
  }
}

}  // namespace
}  // namespace sys
