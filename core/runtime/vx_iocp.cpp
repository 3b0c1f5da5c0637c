/*
 * Wraps a shared io::CompletionQueue as a completion port. Sockets are associated with it under a
 * key, and items are posted to it and dequeued from it. The queue's four dequeue outcomes are
 * mapped onto two styles of report: GetStatus throws for a failed operation and for a closed
 * queue, while WaitStatus reports both through its return value and error code. Closing the queue,
 * by Close or by the destructor, makes every later wait report a closed port.
 */
#include "core/runtime/vx_iocp.h"

#include <string>

#include "platform/base/exception.h"
#include "platform/io/error.h"

namespace {
constexpr int kInvalidHandle = 6;  // ERROR_INVALID_HANDLE: the port was closed
}

// The concurrency argument is ignored. The queue is held by a shared pointer, which
// AssociateSocket passes on to each socket.
TvxIOCP::TvxIOCP(uint32_t) : queue_(std::make_shared<io::CompletionQueue>()) {}

// Closing here releases threads that are still blocked in GetStatus or WaitStatus.
TvxIOCP::~TvxIOCP() { queue_->Close(); }

void TvxIOCP::AssociateSocket(const io::SocketPtr& socket, uintptr_t key) {
  // A null socket raises the message that names the port-association call.
  if (!socket) throw sys::Exception("TvxIOCP::AssociateSocket() - CreateIoCompletionPort");
  socket->Associate(queue_, key);
}

void TvxIOCP::PostStatus(uintptr_t key, uint32_t bytes, void* overlapped) {
  if (!queue_->Post(key, bytes, overlapped))
    throw sys::Exception("TvxIOCP::PostStatus() - PostQueuedCompletionStatus");
}

bool TvxIOCP::GetStatus(uintptr_t& key, uint32_t& bytes, void*& overlapped, int64_t ms, int* error) {
  io::Completion c;
  // Each of the four dequeue outcomes is handled. Closed leaves the switch and reaches the throw
  // below.
  switch (queue_->Dequeue(c, ms)) {
    case io::DequeueStatus::Ok:
      key = c.Key;
      bytes = c.Bytes;
      overlapped = c.Overlapped;
      if (error) *error = 0;
      return true;
    case io::DequeueStatus::TimedOut:
      if (error) *error = io::kWaitTimeout;
      return false;
    // The failed item's fields are stored before the throw, so a caller that catches the exception
    // can still tell which operation failed. The message ends with that operation's error number.
    case io::DequeueStatus::FailedIo:
      key = c.Key;
      bytes = c.Bytes;
      overlapped = c.Overlapped;
      throw sys::Exception("TvxIOCP::GetStatus() - GetQueuedCompletionStatus:" + std::to_string(c.Error));
    case io::DequeueStatus::Closed:
      break;
  }
  // A closed queue is reported with error 6, so the message ends in ":6".
  throw sys::Exception("TvxIOCP::GetStatus() - GetQueuedCompletionStatus:" + std::to_string(kInvalidHandle));
}

bool TvxIOCP::WaitStatus(uintptr_t& key, uint32_t& bytes, void*& overlapped, int* error, int64_t ms) {
  io::Completion c;
  io::DequeueStatus s = queue_->Dequeue(c, ms);
  // Only Closed and a time-out leave key, bytes and overlapped untouched. Closed gives error 6,
  // and a time-out gives io::kWaitTimeout.
  if (s == io::DequeueStatus::Closed || s == io::DequeueStatus::TimedOut) {
    if (error) *error = s == io::DequeueStatus::Closed ? kInvalidHandle : io::kWaitTimeout;
    return false;
  }
  key = c.Key;
  bytes = c.Bytes;
  overlapped = c.Overlapped;
  // The item's own error code is passed through, both for a successful item and for a failed one.
  if (error) *error = c.Error;
  // Here false means the dequeued item came from a failed operation.
  return s == io::DequeueStatus::Ok;
}

void TvxIOCP::Close() { queue_->Close(); }
