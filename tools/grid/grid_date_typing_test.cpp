/*
 * Table-driven tests for the date-typing rules. Each DateCase gives a text, a caret and a key,
 * plus the expected outcome: nothing, an exception message, or a new text and caret. The fixture
 * fixes today's date and the date format, so the seeds of an empty cell can be predicted.
 * RebuildsTheDate checks the outcome its case names. Further tests cover DayCount across leap
 * years and bad months, and ValidDay's lowering of days that are too large.
 */
#include "tools/grid/grid_date_typing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"

namespace vcl {
namespace {

// The three results DateTypingKey can give: nullopt, an exception, or a step.
enum Outcome { kNothing, kError, kStep };

struct DateCase {
  const char* name;
  QString text;
  int caret;
  char16_t key;
  Outcome outcome;
  // Holds the new text for kStep and the exception message for kError; kNothing leaves it empty.
  QString expected = {};  // kStep: the new text; kError: the message
  int expectedCaret = 0;
};

// Prints only the name, so a failing case shows its name instead of the whole struct.
std::ostream& operator<<(std::ostream& os, const DateCase& c) { return os << c.name; }

DateCase Step(const char* name, QString text, int caret, char16_t key, QString expected, int expectedCaret) {
  return {name, std::move(text), caret, key, kStep, std::move(expected), expectedCaret};
}
DateCase Nothing(const char* name, QString text, int caret, char16_t key) {
  return {name, std::move(text), caret, key, kNothing};
}
// The message defaults to the date error; the cases that expect the integer conversion's error
// pass that message instead.
DateCase Error(const char* name, QString text, int caret, char16_t key, QString message = "日期格式错误") {
  return {name, std::move(text), caret, key, kError, std::move(message)};
}

class GridDateTyping : public testing::TestWithParam<DateCase> {
 protected:
  // Today 2024-05-17; dates written "yyyy/mm/dd", so the seed "1" shows the
  // system separator and the "-10-" pieces stand out.
  sys::ScopedClock clock_{sys::EncodeDate(2024, 5, 17) + 0.75};
  // Only the "1" seed reads the separator, giving "1999/01/01". The digits 2 to 9 format today as
  // "yyyy-mm-dd", so "3" gives "3" + "024-05-17" = "3024-05-17". Rule rows that write "-10-" are
  // told apart from the "/" in their input: "1762/05/17" at caret 2 with key 5 becomes
  // "1752-10-17".
  sys::ScopedFormatSettings format_{[] {
    sys::FormatSettings s;
    s.ShortDateFormat = "yyyy/mm/dd";
    s.DateSeparator = '/';
    return s;
  }()};
};

TEST_P(GridDateTyping, RebuildsTheDate) {
  const DateCase& c = GetParam();
  switch (c.outcome) {
    case kNothing:
      EXPECT_FALSE(DateTypingKey(c.text, c.caret, c.key).has_value());
      break;
    case kError:
      try {
        DateTypingKey(c.text, c.caret, c.key);
        // This line is reached only when no exception was thrown. An exception of any type other
        // than sys::Exception escapes and fails the test as well.
        ADD_FAILURE() << "no exception";
      } catch (const sys::Exception& e) {
        EXPECT_EQ(e.message(), c.expected.toStdString());
      }
      break;
    case kStep: {
      const std::optional<TDateTypingStep> s = DateTypingKey(c.text, c.caret, c.key);
      ASSERT_TRUE(s.has_value());
      EXPECT_EQ(s->Text, c.expected);
      EXPECT_EQ(s->Caret, c.expectedCaret);
      // TextChanged must match whether the text differs. For example, s8_1_same types "1" over the
      // "1" of "2023-02-19", so it is a step that leaves TextChanged false.
      EXPECT_EQ(s->TextChanged, c.expected != c.text);
    }
  }
}

// The name generator uses each case's name, so names must be unique and made only of letters,
// digits and underscores. Worked example for s3_valid_day: "2024-02-29", caret 3, key 3. Here n =
// 202 > 175, so the text becomes "2023-02-29". ValidDay then reads day 29 > 28, and DayCount gives
// 28, so the result is "2023-02-28" with the caret at 5, past the separator.
INSTANTIATE_TEST_SUITE_P(
    Table, GridDateTyping,
    testing::Values(
        // An empty (or blank) cell: seeds.
        Nothing("empty_0", "", 0, u'0'), Step("empty_1", "", 0, u'1', "1999/01/01", 1),
        Step("empty_3", "", 0, u'3', "3024-05-17", 1), Step("blank_9", "  ", 2, u'9', "9024-05-17", 1),
        Nothing("empty_letter", "", 0, u'a'),
        // Not a digit, Backspace and Enter included.
        Nothing("letter", "2023-05-17", 2, u'a'), Nothing("backspace", "2023-05-17", 3, 8),
        Nothing("enter", "2023-05-17", 3, 13),
        // Caret 0.
        Nothing("s0_key0", "2023-05-17", 0, u'0'),
        Step("s0_key1_to_18", "2023-05-17", 0, u'1', "1823-05-17", 1),
        Step("s0_key1_above_752", "2999-05-17", 0, u'1', "1999-05-17", 1),
        Step("s0_other", "2023-05-17", 0, u'3', "3023-05-17", 1),
        // Caret 1.
        Nothing("s1_one_below_7", "1999-05-17", 1, u'6'),
        Step("s1_one_7_to_176", "1850-05-17", 1, u'7', "1760-05-17", 2),
        Step("s1_one_7_above_52", "1899-05-17", 1, u'7', "1799-05-17", 2),
        Step("s1_one_8", "1999-05-17", 1, u'8', "1899-05-17", 2),
        Step("s1_other", "2023-05-17", 1, u'5', "2523-05-17", 2),
        // Caret 2.
        Error("s2_below_17", "1650-05-01", 2, u'9'),
        Step("s2_above_17", "2023-05-17", 2, u'1', "2013-05-17", 3),
        Nothing("s2_17_below_5", "1760-05-17", 2, u'4'),
        Step("s2_17_above_5", "1760-05-17", 2, u'8', "1780-05-17", 3),
        Step("s2_17_5_t4_above_2", "1763-05-17", 2, u'5', "1753-05-17", 3),
        Step("s2_17_5_t4_below_2", "1700-05-01", 2, u'5', "1752-05-01", 3),
        Step("s2_17_5_t4_2_month_10", "1762-11-17", 2, u'5', "1752-11-17", 3),
        Step("s2_17_5_t4_2_month_below_10", "1762/05/17", 2, u'5', "1752-10-17", 3),
        // Caret 3: over the separator.
        Error("s3_below_175", "1740-05-17", 3, u'9'),
        Step("s3_above_175", "2023-05-17", 3, u'4', "2024-05-17", 5),
        Nothing("s3_175_below_2", "1753-05-17", 3, u'1'),
        Step("s3_175_above_2", "1753-05-17", 3, u'9', "1759-05-17", 5),
        Step("s3_175_2_month_10", "1753-11-17", 3, u'2', "1752-11-17", 5),
        Step("s3_175_2_month_below_10", "1753/05/17", 3, u'2', "1752-10-17", 5),
        Step("s3_valid_day", "2024-02-29", 3, u'3', "2023-02-28", 5),
        // Carets 4, 7 and 10 or more: only the caret moves.
        Step("s4", "2023-05-17", 4, u'7', "2023-05-17", 5),
        Step("s7", "2023-05-17", 7, u'7', "2023-05-17", 8),
        Step("s10", "2023-05-17", 10, u'7', "2023-05-17", 11),
        // Caret 5: the month's first digit.
        Error("s5_below_1752", "1751-05-17", 5, u'1'),
        Step("s5_0_t7_0", "2023-10-17", 5, u'0', "2023-01-17", 6),
        Step("s5_0_t7_other", "2023-12-17", 5, u'0', "2023-02-17", 6),
        Step("s5_1_t7_above_2", "1752-05-17", 5, u'1', "1752-10-17", 6),
        Step("s5_1_t7_at_most_2", "2023-02-17", 5, u'1', "2023-12-17", 6),
        Nothing("s5_other", "2023-05-17", 5, u'2'), Nothing("s5_1752_0", "1752-05-17", 5, u'0'),
        Step("s5_valid_day", "2023-12-31", 5, u'0', "2023-02-28", 6),
        // Caret 6: the month's second digit, then over the separator.
        Nothing("s6_0_0", "2023-05-17", 6, u'0'), Step("s6_0_digit", "2023-01-17", 6, u'5', "2023-05-17", 8),
        Step("s6_1_2", "2023-10-17", 6, u'2', "2023-12-17", 8), Nothing("s6_1_3", "2023-10-17", 6, u'3'),
        Error("s6_other", "2023-25-17", 6, u'1'),
        Step("s6_valid_day", "2024-01-31", 6, u'2', "2024-02-29", 8),
        // Caret 8: the day's first digit (no ValidDay).
        Step("s8_0_t10_0", "2023-05-20", 8, u'0', "2023-05-01", 9),
        Step("s8_0_t10_other", "2023-05-17", 8, u'0', "2023-05-07", 9),
        Step("s8_1", "2023-05-27", 8, u'1', "2023-05-17", 9),
        Step("s8_1_same", "2023-02-19", 8, u'1', "2023-02-19", 9),
        Step("s8_2_days_31", "2023-05-19", 8, u'2', "2023-05-29", 9),
        Step("s8_2_t10_not_9", "2023-02-15", 8, u'2', "2023-02-25", 9),
        Step("s8_2_days_28_t10_9", "2023-02-19", 8, u'2', "2023-02-28", 9),
        Nothing("s8_3_days_28", "2023-02-15", 8, u'3'),
        Step("s8_3_days_30", "2023-04-15", 8, u'3', "2023-04-30", 9),
        Step("s8_3_days_31_t10_1", "2023-05-11", 8, u'3', "2023-05-31", 9),
        Step("s8_3_days_31_t10_other", "2023-05-15", 8, u'3', "2023-05-30", 9),
        Nothing("s8_4", "2023-05-15", 8, u'4'), Nothing("s8_9", "2023-05-15", 8, u'9'),
        // Caret 9: the day's second digit.
        Nothing("s9_0_0", "2023-05-05", 9, u'0'), Step("s9_0_digit", "2023-05-05", 9, u'7', "2023-05-07", 10),
        Step("s9_1", "2023-05-15", 9, u'9', "2023-05-19", 10),
        Step("s9_2_not_9", "2023-02-21", 9, u'8', "2023-02-28", 10),
        Step("s9_2_9_leap", "2024-02-21", 9, u'9', "2024-02-29", 10),
        Nothing("s9_2_9_days_28", "2023-02-21", 9, u'9'), Error("s9_3_days_28", "2023-02-30", 9, u'1'),
        Step("s9_3_days_30_0", "2023-04-31", 9, u'0', "2023-04-30", 10),
        Nothing("s9_3_days_30_1", "2023-04-30", 9, u'1'),
        Step("s9_3_days_31_1", "2023-05-30", 9, u'1', "2023-05-31", 10),
        Nothing("s9_3_days_31_5", "2023-05-30", 9, u'5'),
        Step("s9_other", "2023-05-45", 9, u'1', "2023-05-45", 10),
        // Numbers that are not there: the integer conversion's error.
        Error("s5_no_year", "abcd-05-17", 5, u'1', "'abcd' is not a valid integer value"),
        Error("s8_no_month", "2023-xx-17", 8, u'2', "'xx' is not a valid integer value")),
    [](const testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

// 1900 has 28 February days and 2000 has 29. Only characters 1 to 4 and 6 to 7 are read, so "年"
// and "月" in the separator places do not matter. Months 00 and 13 raise the date error, and so
// does "-1", read from "2023--1-01".
TEST(GridDayCount, LeapYearsAndMonths) {
  EXPECT_EQ(DayCount("1900-02-01"), 28);
  EXPECT_EQ(DayCount("2000-02-01"), 29);
  EXPECT_EQ(DayCount("2024-02-01"), 29);
  EXPECT_EQ(DayCount("2023-02-01"), 28);
  EXPECT_EQ(DayCount("2023-04-01"), 30);
  EXPECT_EQ(DayCount("2023-12-01"), 31);
  EXPECT_EQ(DayCount(QStringLiteral("2023年11月01")), 30);
  for (const char* bad : {"2023-00-01", "2023-13-01", "2023--1-01"}) {
    try {
      DayCount(bad);
      ADD_FAILURE() << bad;
    } catch (const sys::Exception& e) {
      EXPECT_EQ(e.message(), "日期格式错误") << bad;
    }
  }
}

TEST(GridValidDay, LowersOnlyTooLargeDays) {
  EXPECT_EQ(ValidDay("2023-02-31"), "2023-02-28");
  EXPECT_EQ(ValidDay("1900-02-29"), "1900-02-28");
  EXPECT_EQ(ValidDay("2000-02-30"), "2000-02-29");
  EXPECT_EQ(ValidDay("2023-04-31"), "2023-04-30");
  EXPECT_EQ(ValidDay("2023-02-28"), "2023-02-28");
  EXPECT_EQ(ValidDay("2023-13-15"), "2023-13-15");  // the month is read only for days above 28
  // The first eight characters are kept as they are, so the non-ASCII separators survive; only the
  // day "31" becomes "28".
  EXPECT_EQ(ValidDay(QStringLiteral("2023年02月31")), QStringLiteral("2023年02月28"));
  // Day 30 is above 28, so here the month is read, and month 13 raises the date error.
  EXPECT_THROW(ValidDay("2023-13-30"), sys::Exception);
}

}  // namespace
}  // namespace vcl
