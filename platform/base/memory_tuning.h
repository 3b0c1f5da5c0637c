// Allocator settings for a program that runs long and handles large messages
// again and again (the core: login replies with big catalogues, file blocks).
//
// Memory touched for the first time costs a page fault; on a virtual machine
// that is tens of microseconds a page. By default the C library maps every
// large block afresh and gives freed memory at the top of a heap back to the
// system, so each large message pays for its pages again. After this call
// blocks up to kMmapThreshold come from the heaps, and up to kTrimThreshold
// of free memory at a heap's top is kept for the next message.
//
// Called once by a program at start-up, before its threads; libraries never
// call it (the choice belongs to the process).
#pragma once

#include <cstddef>

namespace sys {

inline constexpr std::size_t kMmapThreshold = 32u << 20;
inline constexpr std::size_t kTrimThreshold = 64u << 20;

// True when the allocator took both settings (an allocator that does not
// know them, as under the sanitizers, leaves everything as it was).
bool TuneAllocatorForLongRun();

} // namespace sys
