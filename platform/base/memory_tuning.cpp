#include "platform/base/memory_tuning.h"

#include <malloc.h>

namespace sys {

bool TuneAllocatorForLongRun() {
  // Setting either threshold also ends glibc's own adjusting of them.
  const bool mmap = ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold)) == 1;
  const bool trim = ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold)) == 1;
  const bool oneHeap = ::mallopt(M_ARENA_MAX, 1) == 1;
  return mmap && trim && oneHeap;
}

} // namespace sys
