#include "tools/model/bulk_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KW_BULK_MAPPING_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KW_BULK_MAPPING_OFF 1
#endif
#endif

namespace KWPrjStruct::bulk {

#if !defined(KW_BULK_MAPPING_OFF)
namespace {
constexpr std::size_t kPage = std::size_t{4} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Whole pages only: a block rounded up to whole huge pages would have the
// kernel clear (on first touch) up to 2 MiB that nobody uses.
std::size_t Rounded(std::size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

// Blocks let go of wait here, up to a bound, for the next block of the same
// rounded size: the calculation of a plan opened after another one, or of
// the same plan in a new project, then writes to pages it already has
// instead of waiting for the kernel to find and clear fresh ones (the
// clearing alone cost as much as placing a 100,000-task plan).
constexpr std::size_t kMaxKept = std::size_t{64} << 20;

struct KeptBlocks {
  std::mutex mutex;
  std::vector<std::pair<void*, std::size_t>> blocks;  // block, rounded size
  std::size_t bytes = 0;
};

KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;  // never destroyed: blocks may go back during exit
  return *kept;
}

void* TakeKept(std::size_t size) {
  KeptBlocks& kept = Kept();
  std::lock_guard lock(kept.mutex);
  for (auto it = kept.blocks.rbegin(); it != kept.blocks.rend(); ++it)
    if (it->second == size) {
      void* block = it->first;
      kept.blocks.erase(std::next(it).base());
      kept.bytes -= size;
      return block;
    }
  return nullptr;
}

bool Keep(void* block, std::size_t size) {
  KeptBlocks& kept = Kept();
  std::lock_guard lock(kept.mutex);
  if (kept.bytes + size > kMaxKept)
    return false;
  kept.blocks.emplace_back(block, size);
  kept.bytes += size;
  return true;
}
}  // namespace
#endif

// Sanitizer builds use the ordinary heap, so that an overrun is still reported.
void* Map(std::size_t bytes) {
#if defined(KW_BULK_MAPPING_OFF)
  return ::operator new(bytes);
#else
  const std::size_t size = Rounded(bytes);
  if (void* block = TakeKept(size))
    return block;
  if (size < kHugePage) {  // no huge page fits in it
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }
  // Aligned to a huge page, so that its whole huge pages can be ones (the
  // rest of it takes ordinary pages): one huge page more than needed is
  // mapped, then the unaligned ends go back.
  const std::size_t span = size + kHugePage;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > base) ::munmap(mapped, aligned - base);
  if (const std::uintptr_t tail = base + span - (aligned + size))
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
  ::madvise(block, size, MADV_HUGEPAGE);  // advice only: may be refused
#endif
  return block;
#endif
}

void Unmap(void* block, std::size_t bytes) noexcept {
#if defined(KW_BULK_MAPPING_OFF)
  (void)bytes;
  ::operator delete(block);
#else
  if (block && !Keep(block, Rounded(bytes)))
    ::munmap(block, Rounded(bytes));
#endif
}

}  // namespace KWPrjStruct::bulk
