// File times as the module-file list carries them: the packed DOS date-time of
// local time. The high 16 bits hold the date ((year - 1980) << 9 | month << 5 |
// day), the low 16 bits the time (hour << 11 | minute << 5 | second / 2), so
// seconds go in steps of two and years run from 1980 to 2107.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>

#include "platform/base/date_time.h"

namespace sys {

// The packed form of a local date-time (seconds rounded down to even);
// 0 for a year outside 1980..2107.
std::int32_t DateTimeToFileDate(TDateTime value);
// The local date-time of a packed value; raises EInvalidDate when a part is
// out of range (month 13, second 60...).
TDateTime FileDateToDateTime(std::int32_t file_date);

// The packed local modification time of a regular file; -1 when there is no
// such file or it is a folder.
std::int32_t FileAge(const std::filesystem::path& path);
// The packed local form of a modification time already read (st_mtim of a
// stat the caller made); -1 when it has no local date.
std::int32_t FileAgeOfTime(std::time_t modified);
// Sets the file's access and modification times to the packed local time
// (daylight saving looked up for that date). 0 on success, else the errno
// value (EINVAL for a packed value that is no date).
int FileSetDate(const std::filesystem::path& path, std::int32_t file_date);

}  // namespace sys
