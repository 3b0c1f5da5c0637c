#include "platform/io/completion_queue.h"

#include <algorithm>
#include <chrono>

#include "platform/io/spin.h"

namespace io {
namespace {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool CompletionQueue::Post(uintptr_t key, uint32_t bytes, void* overlapped, int error) {
  size_t wake;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (closed_) return false;
    items_.push_back(Completion{key, bytes, overlapped, error});
    queued_.store(items_.size(), std::memory_order_release);
    wake = SleepersNeeded();
  }
  if (wake > 0) cv_.notify_one();
  return true;
}

bool CompletionQueue::PostQuietly(uintptr_t key, uint32_t bytes, void* overlapped, int error) {
  std::lock_guard<std::mutex> g(mutex_);
  if (closed_) return false;
  items_.push_back(Completion{key, bytes, overlapped, error});
  queued_.store(items_.size(), std::memory_order_release);
  return true;
}

void CompletionQueue::Wake(size_t count) {
  size_t needed;
  {
    std::lock_guard<std::mutex> g(mutex_);
    needed = SleepersNeeded();
  }
  for (size_t i = 0; i < std::min(count, needed); ++i) cv_.notify_one();
}

size_t CompletionQueue::SleepersNeeded() const {
  size_t lookers = looking_;
  if (lookers > 0 && SteadyNowNs() - lookedAtNs_.load(std::memory_order_relaxed) > kLookerHeldOffNs) lookers = 0;
  return items_.size() > lookers ? items_.size() - lookers : 0;
}

void CompletionQueue::LookBriefly(std::unique_lock<std::mutex>& g) {
  ++looking_;
  lookedAtNs_.store(SteadyNowNs(), std::memory_order_relaxed);
  g.unlock();
  Spin::Briefly([this] {
    lookedAtNs_.store(SteadyNowNs(), std::memory_order_relaxed);
    return queued_.load(std::memory_order_acquire) != 0 || closed_.load(std::memory_order_acquire);
  });
  g.lock();
  --looking_;
}

DequeueStatus CompletionQueue::Dequeue(Completion& out, int64_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  std::unique_lock<std::mutex> g(mutex_);
  auto ready = [&] { return !items_.empty() || closed_; };
  if (!ready() && ms != 0 && Spin::Armed()) LookBriefly(g);
  if (ms < 0) {
    cv_.wait(g, ready);
  } else if (!cv_.wait_until(g, deadline, ready)) {
    return DequeueStatus::TimedOut;
  }
  if (items_.empty()) return DequeueStatus::Closed;
  out = items_.front();
  items_.pop_front();
  queued_.store(items_.size(), std::memory_order_release);
  Spin::WorkTaken();
  return out.Error == 0 ? DequeueStatus::Ok : DequeueStatus::FailedIo;
}

void CompletionQueue::Close() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    closed_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

bool CompletionQueue::IsClosed() const {
  std::lock_guard<std::mutex> g(mutex_);
  return closed_;
}

size_t CompletionQueue::Size() const {
  std::lock_guard<std::mutex> g(mutex_);
  return items_.size();
}

size_t CompletionQueue::Looking() const {
  std::lock_guard<std::mutex> g(mutex_);
  return looking_;
}

}  // namespace io
