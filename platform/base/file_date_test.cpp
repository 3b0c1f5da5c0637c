/*
 * Tests the packed DOS date-time: a table of packed values against their dates in both directions,
 * rounding of odd seconds, the year limits, and a file's date set and read back in a zone with
 * daylight saving. The fixture replaces TZ for each file test and afterwards restores the earlier
 * value, or its absence.
 */
#include "platform/base/file_date.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/base/exception.h"
#include "platform/base/test_folder.h"

namespace sys {
namespace {

TEST(FileDateTest, PackedFormTable) {
  const struct {
    int year, month, day, hour, minute, second;
    std::uint32_t packed;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0x00210000},
      {2024, 2, 29, 23, 59, 58, (44u << 9 | 2 << 5 | 29) << 16 | (23u << 11 | 59 << 5 | 29)},
      {2107, 12, 31, 12, 30, 10, (127u << 9 | 12 << 5 | 31) << 16 | (12u << 11 | 30 << 5 | 5)},
  };
  // The first case is year offset 0, month 1, day 1: (1 << 5 | 1) << 16 gives 0x00210000. In the
  // last case 10 seconds are stored as 5.
  for (const auto& c : cases) {
    const TDateTime when = EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(DateTimeToFileDate(when)), c.packed) << c.year;
    EXPECT_DOUBLE_EQ(FileDateToDateTime(static_cast<std::int32_t>(c.packed)), when) << c.year;
  }
}

TEST(FileDateTest, OddSecondsRoundDownAndYearsOutsideTheRangeGiveZero) {
  // 9 seconds 999 milliseconds packs like 8 seconds: the odd second is dropped and milliseconds
  // never enter.
  EXPECT_EQ(DateTimeToFileDate(EncodeDateTime(2020, 5, 6, 7, 8, 9, 999)),
            DateTimeToFileDate(EncodeDateTime(2020, 5, 6, 7, 8, 8, 0)));
  EXPECT_EQ(DateTimeToFileDate(EncodeDateTime(1979, 12, 31, 23, 59, 59, 0)), 0);
  EXPECT_EQ(DateTimeToFileDate(EncodeDate(2108, 1, 1)), 0);
  EXPECT_THROW(FileDateToDateTime(0), EInvalidDate);  // month 0
}

class FileDateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zone with daylight saving, so a summer date and a winter date differ.
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    // Central European time with summer time from the last Sunday in March to the last Sunday in
    // October; tzset makes localtime_r and mktime use it.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    file_ = folder_.path() / "a.dll";
    std::ofstream(file_) << "x";
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  testing_support::TestFolder folder_;
  std::filesystem::path file_;
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(FileDateFileTest, SetDateThenAgeGivesTheSameLocalTimeInSummerAndWinter) {
  // A July date and a January date, so only one is in summer time; a wrong daylight flag would
  // move the read-back by an hour. Both seconds are even, so packing keeps them.
  for (const TDateTime when : {EncodeDateTime(2023, 7, 1, 12, 0, 4, 0), EncodeDateTime(2023, 1, 15, 3, 4, 6, 0)}) {
    const std::int32_t packed = DateTimeToFileDate(when);
    ASSERT_EQ(FileSetDate(file_, packed), 0);
    EXPECT_EQ(FileAge(file_), packed);
  }
}

TEST_F(FileDateFileTest, MissingFilesFoldersAndNoDatesAreReported) {
  EXPECT_EQ(FileAge(folder_.path() / "none"), -1);
  EXPECT_EQ(FileAge(folder_.path()), -1);
  EXPECT_EQ(FileSetDate(folder_.path() / "none", DateTimeToFileDate(EncodeDate(2020, 1, 1))), ENOENT);
  // Packed 0 has month 0 and day 0, which is no date.
  EXPECT_EQ(FileSetDate(file_, 0), EINVAL);
}

}  // namespace
}  // namespace sys
