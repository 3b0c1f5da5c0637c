/*
 * Converts between TDateTime values, file modification times and the packed DOS date-time
 * described in the header. Pack and Unpack do the bit work; the public functions reach them
 * through date_time's encode and decode on one side and stat, localtime_r, mktime and utimensat on
 * the other, all in local time.
 */
#include "platform/base/file_date.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <ctime>

#include "platform/base/exception.h"

namespace sys {

namespace {

struct Parts {
  int year, month, day, hour, minute, second;
};

// Years outside the range give 0 instead of a wrapped field; month, day and time are not checked.
// Example: 2020-05-06 07:08:09 packs 40 << 9 | 5 << 5 | 6 as the date and 7 << 11 | 8 << 5 | 4 as
// the time.
std::int32_t Pack(const Parts& p) {
  if (p.year < 1980 || p.year > 2107) return 0;
  const std::uint32_t date = static_cast<std::uint32_t>((p.year - 1980) << 9 | p.month << 5 | p.day);
  const std::uint32_t time = static_cast<std::uint32_t>(p.hour << 11 | p.minute << 5 | p.second / 2);
  return static_cast<std::int32_t>(date << 16 | time);
}

// No range check here: 0 unpacks to month 0 and day 0, which the callers' encode step rejects.
Parts Unpack(std::int32_t file_date) {
  const auto v = static_cast<std::uint32_t>(file_date);
  const std::uint32_t date = v >> 16, time = v & 0xFFFF;
  return {static_cast<int>(date >> 9) + 1980, static_cast<int>(date >> 5 & 15), static_cast<int>(date & 31),
          static_cast<int>(time >> 11), static_cast<int>(time >> 5 & 63), static_cast<int>(time & 31) * 2};
}

}  // namespace

std::int32_t DateTimeToFileDate(TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  return Pack({year, month, day, hour, minute, second});
}

// EncodeDateTime rejects impossible parts, such as the month 0 of a packed 0.
TDateTime FileDateToDateTime(std::int32_t file_date) {
  const Parts p = Unpack(file_date);
  return EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, 0);
}

std::int32_t FileAge(const std::filesystem::path& path) {
  struct stat st;
  // A folder gets -1 just like a missing file. Only the whole seconds of the modification time are
  // used.
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return FileAgeOfTime(st.st_mtim.tv_sec);
}

std::int32_t FileAgeOfTime(std::time_t modified) {
  std::tm local{};
  if (!localtime_r(&modified, &local)) return -1;
  return Pack({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
}

int FileSetDate(const std::filesystem::path& path, std::int32_t file_date) {
  const Parts p = Unpack(file_date);
  TDateTime check;
  // The parts are checked first because mktime would otherwise normalise a month of 13 into the
  // next year instead of failing.
  if (!TryEncodeDate(p.year, p.month, p.day, check) || !TryEncodeTime(p.hour, p.minute, p.second, 0, check))
    return EINVAL;
  std::tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  local.tm_isdst = -1;  // the rules in force on that date, not today's
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return EINVAL;
  // Access and modification times get the same value, with zero nanoseconds.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // errno is returned as it stands, for example ENOENT for a missing file.
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return errno;
  return 0;
}

}  // namespace sys
