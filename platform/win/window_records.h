// The window records: one small file per window in the runtime folder, so
// that FindWindow and IsWindow see the windows of the user's other processes.
// A record names its process by id and start time; a record whose process has
// ended (or whose id now belongs to another process) counts for nothing and
// is removed by whoever comes across it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace win::records {

// The largest record file that is read at all.
inline constexpr std::size_t kMaxRecordSize = 64 * 1024;

struct WindowRecord {
  HWND hwnd = 0;
  std::uint32_t pid = 0;
  std::uint64_t startTime = 0;  // the process's start time, in clock ticks since boot
  std::string className;
  std::string title;
};

std::string Format(const WindowRecord& record);
// Nothing unless the text is a complete, well-formed record.
std::optional<WindowRecord> Parse(std::string_view text);

// The start time of a running process (a zombie does not run); nothing when
// there is no such process.
std::optional<std::uint64_t> ProcessStartTime(std::uint32_t pid);
bool ProcessAlive(std::uint32_t pid, std::uint64_t startTime);

} // namespace win::records
