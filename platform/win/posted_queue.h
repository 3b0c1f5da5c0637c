// Internal: the posted messages of one thread, on their way from any number
// of posting threads to the one thread that owns the queue.
//
// A post takes the next number from one counter and writes its message into
// the slot of that number; the owner reads the slots in number order, so the
// messages come out in the order the posts took their numbers (each poster's
// own in the order it posted them). Neither side takes a lock for a message:
// the owner reads a slot once its poster has marked it written. The slots
// lie in blocks; a block the owner has read through is kept for a later one,
// so a steady stream allocates nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/win/types.h"

namespace win::detail {

class PostedQueue {
public:
  // Messages that may wait at once; a post beyond it is refused, so a thread
  // that stopped taking messages does not make the process grow without end.
  // Posts racing each other may go past it by their number.
  static constexpr std::uint64_t kLimit = 1u << 20;

  PostedQueue() = default;
  ~PostedQueue();
  PostedQueue(const PostedQueue&) = delete;
  PostedQueue& operator=(const PostedQueue&) = delete;

  // Any thread. False when the queue holds kLimit messages.
  bool Push(const MSG& msg);

  // Owner thread only. The next message when its poster has written it.
  const MSG* Front();
  // Takes the message Front gave.
  void Pop();
  // The number the next post will take: the messages before it are queued
  // now (a poster may still be writing the last of them).
  std::uint64_t End() const { return tail_.load(std::memory_order_acquire); }
  // The number of the message Front gives next.
  std::uint64_t Position() const { return head_; }

private:
  static constexpr std::size_t kSlots = 512;
  enum : std::uint32_t { kEmpty = 0, kWritten = 1 };

  struct Slot {
    MSG msg;
    std::atomic<std::uint32_t> state{kEmpty};
  };
  struct Block {
    // Which kSlots numbers it holds (number / kSlots). A poster holding an
    // old pointer to a block that has been reused finds another index here.
    std::atomic<std::uint64_t> index{0};
    std::atomic<Block*> next{nullptr};
    Slot slots[kSlots];
  };

  Block* BlockFor(std::uint64_t index);
  void Retire(Block* block);

  // Written by every post.
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  // The newest block, read by every post, changed once per block.
  alignas(64) std::atomic<Block*> newest_{nullptr};
  // Where the owner has read to, told to the posters once per block.
  std::atomic<std::uint64_t> readTo_{0};

  // Owner thread only.
  alignas(64) std::uint64_t head_ = 0;
  Block* headBlock_ = nullptr;
  std::uint64_t headIndex_ = 0;

  // Blocks are made, linked and reused under this lock (once per block). A
  // block is freed only with the queue: a poster may still read the index of
  // one it saw as the newest.
  std::mutex blocksMutex_;
  std::atomic<Block*> first_{nullptr};  // the first block ever made; the owner starts there
  Block* oldest_ = nullptr;             // the oldest block not yet read through
  std::vector<Block*> spare_;           // read through, ready for reuse
};

} // namespace win::detail
