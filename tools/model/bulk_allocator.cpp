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

// Blocks smaller than a huge page are cut one after another from a region
// of huge pages, so that the arrays of one calculation share them: their
// first touch then costs a fault per 2 MiB instead of one per 4 KiB (each
// tens of microseconds on a virtual machine), without a huge page cleared
// for every block. A region is address space until it is touched; a block
// let go of goes back on its own, like any other.
constexpr std::size_t kRegion = std::size_t{32} << 20;

struct Blocks {
  std::mutex mutex;
  std::vector<std::pair<void*, std::size_t>> kept;  // block, rounded size
  std::size_t keptBytes = 0;
  char* next = nullptr;  // the part of the current region not yet cut
  char* end = nullptr;
};

Blocks& State() {
  static Blocks* blocks = new Blocks;  // never destroyed: blocks may go back during exit
  return *blocks;
}

void* TakeKept(Blocks& blocks, std::size_t size) {
  for (auto it = blocks.kept.rbegin(); it != blocks.kept.rend(); ++it)
    if (it->second == size) {
      void* block = it->first;
      blocks.kept.erase(std::next(it).base());
      blocks.keptBytes -= size;
      return block;
    }
  return nullptr;
}

bool Keep(void* block, std::size_t size) {
  Blocks& blocks = State();
  std::lock_guard lock(blocks.mutex);
  if (blocks.keptBytes + size > kMaxKept) return false;
  blocks.kept.emplace_back(block, size);
  blocks.keptBytes += size;
  return true;
}

// Whole pages aligned to a huge page and advised to be huge pages, so that
// every whole huge page in them can be one (the rest takes ordinary pages):
// one huge page more than needed is mapped, then the unaligned ends go back.
char* MapHuge(std::size_t size) {
  const std::size_t span = size + kHugePage;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > base) ::munmap(mapped, aligned - base);
  if (const std::uintptr_t tail = base + span - (aligned + size))
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  char* block = reinterpret_cast<char*>(aligned);
#if defined(MADV_HUGEPAGE)
  ::madvise(block, size, MADV_HUGEPAGE);  // advice only: may be refused
#endif
  return block;
}

void* Cut(Blocks& blocks, std::size_t size) {
  if (static_cast<std::size_t>(blocks.end - blocks.next) < size) {
    if (blocks.next != blocks.end)  // too short a rest: back to the system
      ::munmap(blocks.next, static_cast<std::size_t>(blocks.end - blocks.next));
    blocks.next = blocks.end = nullptr;
    blocks.next = MapHuge(kRegion);
    blocks.end = blocks.next + kRegion;
  }
  void* block = blocks.next;
  blocks.next += size;
  return block;
}
}  // namespace
#endif

// Sanitizer builds use the ordinary heap, so that an overrun is still reported.
void* Map(std::size_t bytes) {
#if defined(KW_BULK_MAPPING_OFF)
  return ::operator new(bytes);
#else
  const std::size_t size = Rounded(bytes);
  Blocks& blocks = State();
  {
    std::lock_guard lock(blocks.mutex);
    if (void* block = TakeKept(blocks, size)) return block;
    if (size < kHugePage) return Cut(blocks, size);
  }
  return MapHuge(size);
#endif
}

void Unmap(void* block, std::size_t bytes) noexcept {
#if defined(KW_BULK_MAPPING_OFF)
  (void)bytes;
  ::operator delete(block);
#else
  if (block && !Keep(block, Rounded(bytes))) ::munmap(block, Rounded(bytes));
#endif
}

}  // namespace KWPrjStruct::bulk
