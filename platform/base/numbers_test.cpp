/*
 * Pins the exact text that FormatFloat, FloatToStr and FloatToStrF give for table cases. It also
 * pins which forms the integer and float parsers accept or reject, and their EConvertError
 * messages. Through DecimalCommaLocale it checks that none of them follows LC_NUMERIC. The table
 * tests print the failing case alongside each expectation.
 */
#include "platform/base/numbers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/base/exception.h"

namespace sys {
namespace {

TEST(FormatFloat, ThousandsAndTwoDecimals) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {1234.5, "1,234.50"},  {-0.005, "-0.01"},  // half away from zero
      {0.005, "0.01"},       {1e15, "1,000,000,000,000,000.00"},
      {0, "0.00"},           {-0.004, "0.00"},  // rounds to zero: no sign
      {999.995, "1,000.00"}, {1.005, "1.01"},   // rounds the decimal the user sees, not the binary value
      {2.675, "2.68"},       {-1234567.891, "-1,234,567.89"},
      {100, "100.00"},       {0.1 + 0.2, "0.30"},
  };
  // On failure the value is printed after the expectation, to show which case broke.
  for (const Case& c : cases) EXPECT_EQ(FormatFloat("#,##0.00", c.value), c.expected) << c.value;
}

TEST(FormatFloat, Placeholders) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.###", 1.5, "1.5"},
      {"0.###", 1.23456, "1.235"},
      {"#.##", 0.5, ".5"},
      {"#", 0, ""},
      {"0.0#", 3, "3.0"},
      {"00000", 42, "00042"},
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 999, "999"},
      {"000-000", 123456, "123-456"},
      {"0.00%", 12.345, "12.35%"},
      {"'$'#,##0.00", 1234.5, "$1,234.50"},
      {"\"共\"0\"元\"", 12, "共12元"},
      {"0.00E+00", 1234.5, "1.23E+03"},
      {"0.00E+00", 0.000123, "1.23E-04"},
      {"0.0E-0", 1234.5, "1.2E3"},
      {"0.00E+00", 0, "0.00E+00"},
      {"", 1234.5, "1234.5"},
      {"0", 1e20, "1E20"},  // beyond 18 digits: the general form
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << c.format << " " << c.value;
}

TEST(FormatFloat, Sections) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"0.00;(0.00);'zero'", 5, "5.00"},
      {"0.00;(0.00);'zero'", -5, "(5.00)"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;(0.00);'zero'", 0.001, "zero"},  // rounds to zero in the positive section
      {"0.00;;'zero'", -5, "-5.00"},          // empty negative section: the positive one with a sign
      {"0.00;(0.00)", 0, "0.00"},
      {"#,##0.00;-#,##0.00;\"-\"", -1234.5, "-1,234.50"},
      {"#,##0.00;-#,##0.00;\"-\"", 0, "-"},
      {"0.0;'a;b'0", -1, "a;b1"},  // ';' inside quotes is text
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << c.format << " " << c.value;
}

TEST(FloatToStr, ShortestFifteenDigits) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {0, "0"},           {1234.5, "1234.5"}, {-0.1, "-0.1"},
      {0.1 + 0.2, "0.3"}, {1e15, "1E15"},     {123456789012345, "123456789012345"},
      {1e-4, "0.0001"},   {1e-5, "1E-5"},     {1e-6, "1E-6"},
      {1.5e20, "1.5E20"}, {100, "100"},       {2.0 / 3, "0.666666666666667"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.value;
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FloatToStrF(12.5, FloatFormat::Fixed, 15, 2), "12.50");
  EXPECT_EQ(FloatToStrF(1234567.125, FloatFormat::Number, 15, 2), "1,234,567.13");
  EXPECT_EQ(FloatToStrF(1234.5, FloatFormat::Exponent, 4, 2), "1.235E+03");
}

TEST(Numbers, IntegersFromText) {
  // The minimum is written -2147483647 - 1 because 2147483648 alone does not fit an int; one past
  // the maximum must fail.
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"42", true, 42},
      {" -42 ", true, -42},
      {"+7", true, 7},
      {"$1F", true, 31},
      {"0x1f", true, 31},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"", false, 0},
      {"12a", false, 0},
      {"1.5", false, 0},
      {"-", false, 0},
      {"1 2", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // -99 marks whether a failed parse leaves the result as it was.
    int value = -99;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
    if (c.ok)
      EXPECT_EQ(value, c.value);
    else
      EXPECT_EQ(value, -99);
  }
  // 2^53 + 1 has no exact double, so this checks that the 64-bit parse is exact.
  EXPECT_EQ(StrToInt64("9007199254740993"), 9007199254740993LL);
  EXPECT_EQ(StrToIntDef("x", 5), 5);
  try {
    StrToInt("12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "'12a' is not a valid integer value");
  }
  EXPECT_EQ(IntToStr(-123), "-123");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
}

TEST(Numbers, FloatsFromText) {
  // The grammar rejects "1,5", "inf", "nan" and "0x10", and "1e400" lies past the double range.
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5},  {" -2.25 ", true, -2.25}, {".5", true, 0.5},   {"5.", true, 5},
      {"1e3", true, 1000}, {"1.5E-2", true, 0.015},  {"+3", true, 3},     {"1,5", false, 0},
      {"", false, 0},      {"inf", false, 0},        {"nan", false, 0},   {"0x10", false, 0},
      {"1e", false, 0},    {".", false, 0},          {"1e400", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -99;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
  try {
    StrToFloat("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "'abc' is not a valid floating point value");
  }
}

// Switches LC_NUMERIC to a locale whose decimal mark is ','. When none is
// installed, one is compiled into a temporary folder (localedef, LOCPATH),
// which the object removes again.
class DecimalCommaLocale {
 public:
  // Tries an installed locale first; otherwise compiles one into a per-process temporary folder
  // and points LOCPATH at it.
  DecimalCommaLocale() {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
      active_ = true;
      return;
    }
    folder_ = testing::TempDir() + "kw_base_locales_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder_);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + folder_.string() + "/de_DE.UTF-8' >/dev/null 2>&1";
    // If localedef is missing or fails, active_ stays false and the test skips, while the
    // destructor still removes the folder.
    if (std::system(command.c_str()) != 0) return;
    ::setenv("LOCPATH", folder_.c_str(), 1);
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~DecimalCommaLocale() {
    // Restores "C", the locale a program starts in, so later tests see the usual decimal point.
    std::setlocale(LC_NUMERIC, "C");
    // Only the compiled case set LOCPATH and made a folder.
    if (folder_.empty()) return;
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(folder_);
  }
  bool active() const { return active_; }

 private:
  bool active_ = false;
  std::filesystem::path folder_;
};

// A process locale with ',' as the decimal mark changes nothing.
TEST(Numbers, IndependentOfTheProcessLocale) {
  const DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma available";
  // Confirms the C library now uses ',' as its decimal mark, so the checks below mean something.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1,234.50");
  EXPECT_EQ(FloatToStr(0.5), "0.5");
  EXPECT_EQ(FloatToStrF(2.5, FloatFormat::Fixed, 15, 2), "2.50");
  EXPECT_DOUBLE_EQ(StrToFloat("0.5"), 0.5);
  double ignored = 0;
  // ',' is never taken as a decimal mark, even when the process locale uses it.
  EXPECT_FALSE(TryStrToFloat("0,5", ignored));
}

}  // namespace
}  // namespace sys
