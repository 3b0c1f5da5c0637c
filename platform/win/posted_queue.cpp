#include "platform/win/posted_queue.h"

#include <cassert>
#include <utility>

namespace win::detail {

PostedQueue::~PostedQueue() {
  for (Block* block = oldest_; block;) {
    Block* next = block->next.load(std::memory_order_relaxed);
    delete block;
    block = next;
  }
  for (Block* block : spare_)
    delete block;
}

bool PostedQueue::Push(const MSG& msg) {
  if (tail_.load(std::memory_order_relaxed) - readTo_.load(std::memory_order_relaxed) >= kLimit)
    return false;
  const std::uint64_t number = tail_.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t index = number / kSlots;
  Block* block = newest_.load(std::memory_order_acquire);
  if (!block || block->index.load(std::memory_order_acquire) != index)
    block = BlockFor(index);
  Slot& slot = block->slots[number % kSlots];
  slot.msg = msg;
  slot.state.store(kWritten, std::memory_order_release);
  return true;
}

PostedQueue::Block* PostedQueue::BlockFor(std::uint64_t index) {
  Block* fresh = nullptr;
  std::unique_lock lock(blocksMutex_);
  for (;;) {
    Block* newest = newest_.load(std::memory_order_relaxed);
    if (newest && newest->index.load(std::memory_order_relaxed) >= index)
      break;
    Block* block = nullptr;
    if (!spare_.empty()) {
      block = spare_.back();
      spare_.pop_back();
    } else if (fresh) {
      block = std::exchange(fresh, nullptr);
    } else {
      // The first touch of a new block's pages is dear: not under the lock.
      lock.unlock();
      fresh = new Block;
      lock.lock();
      continue;
    }
    block->next.store(nullptr, std::memory_order_relaxed);
    // Released: a poster that finds this index through an old pointer to
    // the block also sees the owner's emptying of its slots.
    block->index.store(newest ? newest->index.load(std::memory_order_relaxed) + 1 : 0, std::memory_order_release);
    if (newest) {
      newest->next.store(block, std::memory_order_release);
    } else {
      oldest_ = block;
      first_.store(block, std::memory_order_release);
    }
    newest_.store(block, std::memory_order_release);
  }
  if (fresh)
    spare_.push_back(fresh);
  // A poster's block is not read through before its message is written, so
  // it lies between the oldest block and the newest.
  for (Block* block = oldest_;; block = block->next.load(std::memory_order_relaxed))
    if (block->index.load(std::memory_order_relaxed) == index)
      return block;
}

void PostedQueue::Retire(Block* block) {
  std::lock_guard lock(blocksMutex_);
  oldest_ = block->next.load(std::memory_order_relaxed);
  spare_.push_back(block);
  readTo_.store(head_, std::memory_order_relaxed);
}

const MSG* PostedQueue::Front() {
  if (!headBlock_) {
    headBlock_ = first_.load(std::memory_order_acquire);
    if (!headBlock_)
      return nullptr;
  }
  if (head_ / kSlots != headIndex_) {
    Block* next = headBlock_->next.load(std::memory_order_acquire);
    if (!next)
      return nullptr;  // its first poster is still making it
    Retire(headBlock_);
    headBlock_ = next;
    headIndex_ = next->index.load(std::memory_order_relaxed);
    assert(headIndex_ == head_ / kSlots);
  }
  Slot& slot = headBlock_->slots[head_ % kSlots];
  return slot.state.load(std::memory_order_acquire) == kWritten ? &slot.msg : nullptr;
}

void PostedQueue::Pop() {
  headBlock_->slots[head_ % kSlots].state.store(kEmpty, std::memory_order_relaxed);
  ++head_;
}

} // namespace win::detail
