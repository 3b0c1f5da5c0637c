// A queue with the semantics of an I/O completion port: items carry a key, a byte
// count, an overlapped pointer and an error number; a dequeue waits with a time-out
// that is told apart from a failed operation and from a closed queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/io/event.h"

namespace io {

struct Completion {
  uintptr_t Key = 0;
  uint32_t Bytes = 0;
  void* Overlapped = nullptr;
  int Error = 0;  // Winsock number of a failed operation, 0 on success
};

enum class DequeueStatus {
  Ok,        // an item of a successful operation or a posted item
  FailedIo,  // an item of a failed operation; Error says why
  TimedOut,  // nothing arrived within the time
  Closed,    // the queue was closed and holds nothing more
};

class CompletionQueue {
 public:
  CompletionQueue() = default;
  CompletionQueue(const CompletionQueue&) = delete;
  CompletionQueue& operator=(const CompletionQueue&) = delete;

  // False when the queue is closed (the item is not queued).
  bool Post(uintptr_t key, uint32_t bytes, void* overlapped, int error = 0);
  // Post without waking a waiter: for a caller that queues under a lock of its own
  // and wakes the waiters (Wake) once it has let go of it, so that a woken thread
  // does not at once wait for that lock.
  bool PostQuietly(uintptr_t key, uint32_t bytes, void* overlapped, int error = 0);
  // Wakes up to count waiters for items posted quietly.
  void Wake(size_t count);
  DequeueStatus Dequeue(Completion& out, int64_t ms = kInfinite);
  // Wakes every waiter; items still queued can be taken, after them Closed.
  void Close();
  bool IsClosed() const;
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Completion> items_;
  bool closed_ = false;
};

using CompletionQueuePtr = std::shared_ptr<CompletionQueue>;

}  // namespace io
