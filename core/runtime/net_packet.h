// Pooled I/O packets and in-order lists.
//
// A TvxNetPacket is a reference-counted buffer that is at the same time the
// "overlapped" item of one socket operation: the pointer handed to the
// completion queue is the packet itself (Overlapped() / FromOverlapped()).
// Packets come from a TvxNetPacketAllocator, which keeps a bounded number of
// spares. A TvxNetPacketOrderList puts packets that complete out of order
// back into the order of their Sequence numbers.
//
// Lock order inside the I/O engine: unit allocator, connection unit, order
// list, packet pool. The pool's lock is always the last one taken, so
// Release() may be called while holding any of the others.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/enhance_stream.h"
#include "core/runtime/lock_mgr.h"

// What the packet's current or last socket operation is.
enum TvxPacketOperation : std::int32_t {
  opZeroByteReadRequest = 0, // posted: the worker issues a receive of 0 bytes
  opZeroByteReadDone = 1,
  opReadRequest = 2,         // posted: the worker issues a receive into the body
  opReadDone = 3,
  opWriteRequest = 4,        // posted: the worker puts the packet in write order and sends it
  opWriteDone = 5,
};

// The buffer descriptor of one receive or send.
struct TvxWsaBuf {
  std::uint32_t len = 0;
  char* buf = nullptr;
};

class TvxNetPacketAllocator;

class TvxNetPacket {
public:
  TvxNetPacket(const TvxNetPacket&) = delete;
  TvxNetPacket& operator=(const TvxNetPacket&) = delete;

  // The overlapped pointer of this packet's socket operations and completion
  // items, and back.
  void* Overlapped() { return this; }
  static TvxNetPacket* FromOverlapped(void* overlapped) { return static_cast<TvxNetPacket*>(overlapped); }

  // count > 1 takes several references at once, for holders that hand them out
  // one by one on a single thread (one interlocked step for many).
  void AddRef(std::int32_t count = 1) { ref_count_.fetch_add(count, std::memory_order_relaxed); }
  // Gives back count references; the last one returns the packet to its pool
  // (which may destroy it): the caller must not touch it afterwards.
  void Release(std::int32_t count = 1);
  // As Release, but a packet whose last reference this was is appended to freed
  // instead of going back to its pool at once; the holder hands the collected
  // packets back with TvxNetPacketAllocator::FreeBatch, taking the pool's lock once
  // for many (a worker that handles a run of messages).
  void ReleaseInto(std::vector<TvxNetPacket*>& freed, std::int32_t count = 1);
  std::int32_t RefCount() const { return ref_count_.load(std::memory_order_acquire); }

  TvxNetPacketAllocator* Owner() const { return owner_; }
  std::uint32_t Capacity() const { return capacity_; }
  TvxEnhanceStream& Body() { return body_; }

  // Grows the body to Capacity when smaller; the descriptor covers the whole body.
  void PrepareRead();
  // Descriptor of length 0 at the body's memory.
  void PrepareZeroByteRead();
  // Descriptor over the whole body.
  void PrepareWrite();
  // When the body exceeds Capacity: a new packet (one reference) from the same
  // pool holding the first Capacity bytes; the rest moves to the front of this
  // body, position 0. Otherwise null and nothing changes.
  TvxNetPacket* CutPiece();

  // Typed writes at the body's position (little-endian).
  void WriteInt(std::int32_t value);
  void WriteInt64(std::int64_t value);
  // Counted text: int32 length + 1, the bytes, a zero byte.
  void WriteString(std::string_view text);
  // int64 size, then every byte of the stream from its start.
  void WriteStream(const sys::TMemoryStream& stream);

  // Typed reads from the body's position. Short data never fail:
  // ReadInt gives 0 and consumes nothing when fewer than 4 bytes remain;
  void ReadInt(std::int32_t& value);
  // ReadInt64 leaves value unchanged and consumes nothing when fewer than 8 remain;
  void ReadInt64(std::int64_t& value);
  // ReadString gives "" and consumes only the count when the count is not
  // above 0 or runs past the end; otherwise count - 1 bytes, count consumed;
  void ReadString(std::string& text);
  // ReadStream empties the target, then copies the declared bytes into it
  // (position 0) only when they are all there.
  void ReadStream(sys::TMemoryStream& target);

  std::int64_t GetSize() { return body_.Size(); }
  void SetSize(std::int64_t size) { body_.SetSize(size); }
  // Resizes without zero-filling new bytes: for a body about to be received
  // into or overwritten.
  void SetSizeUninitialized(std::int64_t size) { body_.SetSizeUninitialized(size); }
  std::int64_t GetPosition() { return body_.Position(); }
  void SetPosition(std::int64_t position) { body_.SetPosition(position); }
  // Empties the body and releases its memory.
  void Clear() { body_.Clear(); }
  void Write(const void* bytes, std::int64_t count) { body_.WriteBuffer(bytes, count); }
  std::int64_t Seek(std::int64_t offset, sys::SeekOrigin origin) { return body_.Seek(offset, origin); }
  // Copies count bytes from other's body at its position into this body at
  // its position; count 0 copies the whole other body from its start.
  void CopyFrom(TvxNetPacket& other, std::int64_t count) { body_.CopyFrom(other.body_, count); }
  char* Memory() { return static_cast<char*>(body_.Memory()); }
  // Bytes behind the body's position.
  std::int64_t Remaining() { return StreamRemaining(body_); }

  // Set by the engine for each operation; a reused packet keeps the old values.
  std::int32_t Operation = 0;
  std::uint32_t Sequence = 0;
  TvxWsaBuf WsaBuf;

private:
  // Only the pool makes and ends packets.
  friend class TvxNetPacketAllocator;

  TvxNetPacket(TvxNetPacketAllocator* owner, std::uint32_t capacity);
  ~TvxNetPacket() = default;

  std::atomic<std::int32_t> ref_count_{1};
  TvxNetPacketAllocator* owner_;
  std::uint32_t capacity_;
  TvxEnhanceStream body_;
  // The pool's list of packets in use runs through the packets themselves, so that
  // handing out and taking back needs no allocation and no search. Guarded by the
  // pool's lock.
  TvxNetPacket* pool_prev_ = nullptr;
  TvxNetPacket* pool_next_ = nullptr;
  bool pool_in_use_ = false;
};

// The pool of packets. The core has one, with 10 spares of 4 MiB capacity.
// It must outlive every holder of its packets.
//
// Spares keep their body's memory (up to Capacity bytes each), so a reused packet
// does not fault in fresh pages, as long as the spares' bodies hold no more than
// kSpareBodyCapacities x Capacity bytes together; a spare freed beyond that gives
// its body's memory back, so that a burst of large messages does not leave the
// process holding MaxFree x Capacity bytes for good. A packet freed while all MaxFree spares are there
// and whose body holds at most kSmallBody bytes of memory (a message cut out of a
// read) is kept in a second, separate list instead of being destroyed, so that a stream of small messages does not
// make and destroy a packet per message. That list holds at most as much memory as
// the MaxFree spares may hold (MaxFree x Capacity); a pool whose spares are smaller
// than one small packet has none.
// The pool's lock: held for short runs of list work by the engine's and the logic
// pool's threads at once, so a thread that finds it taken tries again for a few
// moments before it sleeps (a sleep and a wake-up cost far more than the wait).
class TvxPoolLock {
public:
  void lock() {
    for (int i = 0; i < 200; ++i) {
      if (mutex_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }

private:
  std::mutex mutex_;
};

class TvxNetPacketAllocator {
public:
  TvxNetPacketAllocator(std::uint32_t max_free, std::uint32_t capacity);
  TvxNetPacketAllocator(const TvxNetPacketAllocator&) = delete;
  TvxNetPacketAllocator& operator=(const TvxNetPacketAllocator&) = delete;
  // DestroyAll.
  virtual ~TvxNetPacketAllocator();

  // The spare packet freed last (its count back to 1), or a new one. Its
  // Operation, Sequence and descriptor keep their old values.
  TvxNetPacket* Allocate();
  // As Allocate, for a packet that will hold about bytes: a small one is taken
  // from the small packets first, so the large bodies stay for reads; a large one
  // from the spares whose memory already holds that many bytes.
  TvxNetPacket* AllocateFor(std::int64_t bytes);
  // Called by Release at count 0; null and packets this pool has not handed
  // out are ignored. Kept as a spare with an empty body while fewer than
  // MaxFree spares are kept, destroyed otherwise.
  void Free(TvxNetPacket* packet);
  // Free for every packet of the list (packets of several pools are allowed), each
  // pool's lock taken once per run of its packets; the list is emptied.
  static void FreeBatch(std::vector<TvxNetPacket*>& packets);
  // Destroys every packet, in use or spare, whatever its count.
  void DestroyAll();

  std::uint32_t MaxFree() const { return max_free_; }
  std::uint32_t Capacity() const { return capacity_; }
  std::size_t FreeCount();
  std::size_t InUseCount();
  // Small packets kept apart from the MaxFree spares (see above).
  std::size_t SmallFreeCount();

  // Largest body memory of a packet kept in the small list.
  static constexpr std::int64_t kSmallBody = 16 * 1024;
  // The spares' bodies together hold at most this many times Capacity bytes.
  static constexpr std::int64_t kSpareBodyCapacities = 2;
  // Memory held by the bodies of the MaxFree spares.
  std::int64_t SpareBodyBytes();

private:
  TvxNetPacket* AllocateLocked();
  TvxNetPacket* AllocateForLocked(std::int64_t bytes);
  TvxNetPacket* TakeSpare(std::vector<TvxNetPacket*>& list);
  static std::int64_t SmallFootprint(TvxNetPacket* packet);
  void KeepSmallOrDestroy(TvxNetPacket* packet);
  void FreeLocked(TvxNetPacket* packet);
  TvxNetPacket* MakeNew();
  void LinkInUse(TvxNetPacket* packet);
  void UnlinkInUse(TvxNetPacket* packet);

  std::uint32_t max_free_;
  std::uint32_t capacity_;
  std::int64_t small_budget_;    // memory the small list may hold
  std::int64_t small_bytes_ = 0; // memory it holds, bodies and packets
  std::int64_t spare_budget_;    // memory the spares' bodies may hold
  std::int64_t spare_bytes_ = 0; // memory they hold
  TvxPoolLock lock_;
  std::vector<TvxNetPacket*> free_list_;   // owned
  std::vector<TvxNetPacket*> small_free_;  // owned
  TvxNetPacket* in_use_head_ = nullptr;    // owned, linked through the packets
  std::size_t in_use_count_ = 0;
};

// Hands out packets in ascending Sequence order, starting at 1. For every
// completed packet b the user runs:
//   for (TvxNetPacket* p = list.Push(b); p; p = list.Next()) handle(p);
// Each packet is handled once, in order, with no gap; a returned packet
// carries the reference that was pushed with it.
class TvxNetPacketOrderList {
public:
  TvxNetPacketOrderList() = default;
  TvxNetPacketOrderList(const TvxNetPacketOrderList&) = delete;
  TvxNetPacketOrderList& operator=(const TvxNetPacketOrderList&) = delete;
  // Clear.
  ~TvxNetPacketOrderList();

  // Takes over the caller's reference. Returns the packet whose turn it is,
  // or null. A Sequence already waiting is logged ("UNEXPECTED, element
  // already in map!") and its reference released.
  TvxNetPacket* Push(TvxNetPacket* packet);
  // Expected + 1; the waiting packet of that number, or null.
  TvxNetPacket* Next();
  // Expected back to 1; releases every waiting packet.
  void Clear();

  std::int32_t Expected();
  std::size_t ParkedCount();

private:
  TvxNetPacket* TakeExpected();

  TvxLock lock_;
  std::int32_t expected_ = 1;
  std::map<std::int32_t, TvxNetPacket*> parked_;
};
