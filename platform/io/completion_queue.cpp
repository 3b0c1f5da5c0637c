#include "platform/io/completion_queue.h"

#include <chrono>

namespace io {

bool CompletionQueue::Post(uintptr_t key, uint32_t bytes, void* overlapped, int error) {
  if (!PostQuietly(key, bytes, overlapped, error)) return false;
  cv_.notify_one();
  return true;
}

bool CompletionQueue::PostQuietly(uintptr_t key, uint32_t bytes, void* overlapped, int error) {
  std::lock_guard<std::mutex> g(mutex_);
  if (closed_) return false;
  items_.push_back(Completion{key, bytes, overlapped, error});
  return true;
}

void CompletionQueue::Wake(size_t count) {
  for (size_t i = 0; i < count; ++i) cv_.notify_one();
}

DequeueStatus CompletionQueue::Dequeue(Completion& out, int64_t ms) {
  std::unique_lock<std::mutex> g(mutex_);
  auto ready = [&] { return !items_.empty() || closed_; };
  if (ms < 0) {
    cv_.wait(g, ready);
  } else if (!cv_.wait_for(g, std::chrono::milliseconds(ms), ready)) {
    return DequeueStatus::TimedOut;
  }
  if (items_.empty()) return DequeueStatus::Closed;
  out = items_.front();
  items_.pop_front();
  return out.Error == 0 ? DequeueStatus::Ok : DequeueStatus::FailedIo;
}

void CompletionQueue::Close() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    closed_ = true;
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

}  // namespace io
