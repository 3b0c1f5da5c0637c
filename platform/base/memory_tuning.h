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
// Every thread also allocates from the one main heap. The library's heaps for
// other threads are made of fixed 64 MiB pieces, and a piece that falls empty
// goes back to the system whatever the trim threshold says: a worker that
// decodes a large reply (the core's logic workers) would fault its pages in
// again on every message. The core's few threads rarely allocate at once, and
// each keeps a cache of small blocks of its own.
//
// Called once by a program at start-up, before its threads; libraries never
// call it (the choice belongs to the process).
#pragma once

#include <cstddef>

namespace sys {

inline constexpr std::size_t kMmapThreshold = 32u << 20;
inline constexpr std::size_t kTrimThreshold = 64u << 20;

// True when the allocator took every setting (an allocator that does not
// know them, as under the sanitizers, leaves everything as it was).
bool TuneAllocatorForLongRun();

} // namespace sys
