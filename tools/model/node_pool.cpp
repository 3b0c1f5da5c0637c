#include "tools/model/node_pool.h"

#include "tools/model/bulk_allocator.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KW_NODE_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KW_NODE_POOL_OFF 1
#endif
#endif

namespace KWPrjStruct {

#if !defined(KW_NODE_POOL_OFF)
namespace {

constexpr std::size_t kLine = TNodePool::kAlignment;
constexpr std::size_t kClasses = 64;  // blocks of 64 bytes up to 4 KB; larger objects use the heap
// Chunks are huge-page sized and aligned, and asked to be backed by huge
// pages. Fresh memory touched one 4 KB page at a time costs a page fault per
// page; on a busy or virtual machine those faults, not the building, set the
// time to build a large plan, and whether the general heap had touched memory
// to give decided it (building 100,000 tasks took 0.1 s or 0.5 to 1.4 s).
// With huge pages such a plan takes a few dozen faults instead of some twenty
// thousand; where the system gives none the chunk is faulted in as before.
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;

std::size_t ClassOf(std::size_t size) { return size == 0 ? 0 : (size + kLine - 1) / kLine - 1; }

struct TFreeBlock {
  TFreeBlock* Next;
};

// Free lists handed back by threads that have ended (whole lists, not
// walked), and every chunk ever carved.
struct TReserve {
  std::mutex Lock;
  std::vector<TFreeBlock*> Lists[kClasses];
  std::vector<void*> Chunks;
};

TReserve& Reserve() {
  static TReserve* reserve = new TReserve;  // outlives every thread's pool
  return *reserve;
}

// Each thread allocates from its own free lists and its own chunk of each
// size, without a lock. Its lists go back to the reserve when it ends; the
// blocks freed after that (by static destructors) go there one by one.
struct TThreadPool {
  struct TClass {
    TFreeBlock* Free = nullptr;
    char* Next = nullptr;  // not yet handed out part of the current chunk
    char* End = nullptr;
  };
  TClass Classes[kClasses];
  bool Closed = false;

  ~TThreadPool() {
    Closed = true;
    TReserve& r = Reserve();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (std::size_t c = 0; c < kClasses; ++c) {
      TClass& k = Classes[c];
      // The untouched rest of the chunk joins the list before it goes.
      const std::size_t block = (c + 1) * kLine;
      for (; k.Next && k.Next + block <= k.End; k.Next += block) {
        auto* b = reinterpret_cast<TFreeBlock*>(k.Next);
        b->Next = k.Free;
        k.Free = b;
      }
      if (k.Free) r.Lists[c].push_back(k.Free);
      k = TClass{};
    }
  }

  void* Refill(std::size_t c) {
    TClass& k = Classes[c];
    TReserve& r = Reserve();
    std::lock_guard<std::mutex> guard(r.Lock);
    if (!r.Lists[c].empty()) {
      k.Free = r.Lists[c].back();
      r.Lists[c].pop_back();
      TFreeBlock* b = k.Free;
      k.Free = b->Next;
      return b;
    }
    const std::size_t block = (c + 1) * kLine;
    const std::size_t count = kChunkBytes / block;
    auto* chunk = static_cast<char*>(bulk::Map(kChunkBytes));  // huge-page aligned and advised
    r.Chunks.push_back(chunk);
    k.Next = chunk + block;
    k.End = chunk + count * block;
    return chunk;
  }
};

thread_local TThreadPool t_pool;

void* Shared(std::size_t c) {
  TReserve& r = Reserve();
  {
    std::lock_guard<std::mutex> guard(r.Lock);
    if (!r.Lists[c].empty()) {
      TFreeBlock* b = r.Lists[c].back();
      r.Lists[c].pop_back();
      if (b->Next) r.Lists[c].push_back(b->Next);
      return b;
    }
  }
  return ::operator new((c + 1) * kLine, std::align_val_t(kLine));  // joins the pool when freed
}

}  // namespace
#endif

void* TNodePool::Allocate(std::size_t size) {
#if defined(KW_NODE_POOL_OFF)
  return ::operator new(size, std::align_val_t(kAlignment));
#else
  const std::size_t c = ClassOf(size);
  if (c >= kClasses) return ::operator new(size, std::align_val_t(kLine));
  TThreadPool& pool = t_pool;
  if (pool.Closed) return Shared(c);
  TThreadPool::TClass& k = pool.Classes[c];
  if (TFreeBlock* b = k.Free) {
    k.Free = b->Next;
    return b;
  }
  if (k.Next && k.Next + (c + 1) * kLine <= k.End) {
    void* b = k.Next;
    k.Next += (c + 1) * kLine;
    return b;
  }
  return pool.Refill(c);
#endif
}

void TNodePool::Free(void* block, std::size_t size) noexcept {
  if (!block) return;
#if defined(KW_NODE_POOL_OFF)
  (void)size;
  ::operator delete(block, std::align_val_t(kAlignment));
#else
  const std::size_t c = ClassOf(size);
  if (c >= kClasses) {
    ::operator delete(block, std::align_val_t(kLine));
    return;
  }
  auto* b = static_cast<TFreeBlock*>(block);
  TThreadPool& pool = t_pool;
  if (pool.Closed) {
    TReserve& r = Reserve();
    std::lock_guard<std::mutex> guard(r.Lock);
    b->Next = nullptr;
    r.Lists[c].push_back(b);
    return;
  }
  b->Next = pool.Classes[c].Free;
  pool.Classes[c].Free = b;
#endif
}

}  // namespace KWPrjStruct
