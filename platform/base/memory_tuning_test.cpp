#include "platform/base/memory_tuning.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

namespace {

long MinorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Allocates, writes and frees a block; the page faults it took.
long FaultsOfOneBlock(std::size_t bytes) {
  const long before = MinorFaults();
  char* block = static_cast<char*>(std::malloc(bytes));
  std::memset(block, 1, bytes);
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
  return MinorFaults() - before;
}

TEST(MemoryTuning, ALargeBlockFreedIsReusedWithoutFreshPages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers bring their own allocator";
#endif
  ASSERT_TRUE(sys::TuneAllocatorForLongRun());
  constexpr std::size_t kBlock = 16u << 20;  // 4,096 pages
  FaultsOfOneBlock(kBlock);
  // Untuned, each such block is mapped afresh and faults on every page.
  EXPECT_LT(FaultsOfOneBlock(kBlock), 256);
}

} // namespace
