// Memory of the model in bulk: the node pool's chunks and the scheduler's
// per-task arrays. A large block is mapped in whole pages, on huge pages
// where the system gives them: from 2 MiB on on its own, huge-page aligned;
// a smaller one cut from a region of huge pages that the next such blocks
// share. The first calculation of a 100,000-task plan otherwise touches some
// ten megabytes of fresh memory one 4 KB page fault at a time, which cost
// more than the calculation itself. Small arrays use the ordinary heap.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace KWPrjStruct {

namespace bulk {
// From this size on an array is mapped on its own (rounded up to whole pages).
constexpr std::size_t kMappedFrom = std::size_t{256} << 10;
// A block of whole pages, on huge pages where the system gives them.
// std::bad_alloc when none is left.
void* Map(std::size_t bytes);
void Unmap(void* block, std::size_t bytes) noexcept;
}  // namespace bulk

template <class T>
struct TBulkAllocator {
  using value_type = T;
  TBulkAllocator() noexcept = default;
  template <class U>
  TBulkAllocator(const TBulkAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= bulk::kMappedFrom) return static_cast<T*>(bulk::Map(bytes));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= bulk::kMappedFrom)
      bulk::Unmap(p, bytes);
    else
      std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TBulkAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using TBulkVector = std::vector<T, TBulkAllocator<T>>;

}  // namespace KWPrjStruct
