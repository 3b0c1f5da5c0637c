// Storage of the model's nodes and links. A project holds them by the
// hundred thousand, each allocated and freed on its own: the pool hands out
// blocks of a few fixed sizes from large chunks, aligned to cache lines, and
// takes them back into a free list, so that deleting a large subtree does not
// walk the general heap once per object and a node's hot fields start on a
// line boundary. Freed blocks are kept for later nodes (chunks live as long as
// the process). Sanitizer builds use the ordinary heap, so that a use after
// free is still reported.
#pragma once

#include <cstddef>
#include <new>

namespace KWPrjStruct {

class TNodePool {
 public:
  static constexpr std::size_t kAlignment = 64;

  static void* Allocate(std::size_t size);
  static void Free(void* block, std::size_t size) noexcept;
};

// Class-scope allocation functions of the pooled classes.
#define KW_POOLED_ALLOCATION                                                                            \
  static void* operator new(std::size_t size) { return TNodePool::Allocate(size); }                     \
  static void* operator new(std::size_t size, std::align_val_t) { return TNodePool::Allocate(size); }   \
  static void operator delete(void* block, std::size_t size) noexcept { TNodePool::Free(block, size); } \
  static void operator delete(void* block, std::size_t size, std::align_val_t) noexcept {               \
    TNodePool::Free(block, size);                                                                       \
  }

}  // namespace KWPrjStruct
