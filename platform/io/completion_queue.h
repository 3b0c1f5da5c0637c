// A queue with the semantics of an I/O completion port: items carry a key, a byte
// count, an overlapped pointer and an error number; a dequeue waits with a time-out
// that is told apart from a failed operation and from a closed queue.
//
// A thread that has just taken an item looks for the next one briefly before it
// sleeps (io::Spin); an item that such a looking thread will take wakes no sleeper,
// unless the lookers have not looked for a while (see kLookerHeldOffNs).
//
// Sleepers are woken last-in first-out: the thread that went to sleep most recently
// still has its stack and the connection's data in the processor's caches, where a
// thread asleep for long takes ten times as long for the same step.
//
// A looking thread also reads the socket whose reply is awaited (Await): the reply
// then reaches it directly, where the reactor, asleep after an idle spell, would
// first have to be woken for it and then hand it on.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/io/event.h"

namespace io {

class Socket;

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
  // Wakes up to count waiters for items posted quietly (none for items that a
  // thread looking before it sleeps will take).
  void Wake(size_t count);
  DequeueStatus Dequeue(Completion& out, int64_t ms = kInfinite);
  // Wakes every waiter; items still queued can be taken, after them Closed.
  void Close();
  bool IsClosed() const;
  size_t Size() const;
  // Threads looking for an item before they sleep.
  size_t Looking() const;
  // Threads asleep waiting for an item.
  size_t Sleeping() const;
  // The socket of this queue that waits for a reply: it has sent, or begun to wait
  // for bytes, most recently. The queue keeps no reference of its own on it.
  void Await(const std::shared_ptr<Socket>& socket);

  // A looking thread yields the processor between its looks; on a busy machine
  // the scheduler may give that processor to another process for a whole time
  // slice (milliseconds), and a runnable thread cannot be woken sooner. When no
  // looker has looked for this long, the lookers are taken to be held off their
  // processors and an item wakes a sleeper after all: a woken thread is run
  // promptly, while the held-off looker would leave the item waiting. (Between two
  // looks a running looker takes a few microseconds.)
  static constexpr int64_t kLookerHeldOffNs = 50'000;

 private:
  // Sleepers needed for the queued items beyond the threads still looking (and
  // seen looking lately); under the lock.
  size_t SleepersNeeded() const;
  // The look before a sleep; returns with the lock held.
  void LookBriefly(std::unique_lock<std::mutex>& g);
  std::shared_ptr<Socket> Awaited();

  // One sleeping thread's wake-up word: 0 while it sleeps, 1 once a waker has taken
  // it off the stack.
  struct Sleeper {
    std::atomic<uint32_t> woken{0};
  };
  // Sleeps until woken or the deadline (steady clock, ns; negative: none); returns
  // with the lock held and the sleeper off the stack.
  void Sleep(std::unique_lock<std::mutex>& g, int64_t deadlineNs);
  // Takes the most recent sleeper off the stack and marks it woken, under the lock
  // (null when none sleeps); Rouse wakes it once the lock is let go, so that the
  // woken thread does not at once wait for that lock.
  Sleeper* TakeSleeper();
  static void Rouse(Sleeper* sleeper);

  mutable std::mutex mutex_;
  // Asleep, the most recent last.
  std::vector<Sleeper*> sleepers_;
  std::deque<Completion> items_;
  std::atomic<bool> closed_{false};  // changed under the lock; lookers read it without the lock
  // Threads looking for an item before they sleep. Counted up and down under the
  // lock; each takes the lock and checks the queue once more before it sleeps, so an
  // item left to it is never stranded.
  size_t looking_ = 0;
  // When a looking thread last looked (steady clock, ns).
  std::atomic<int64_t> lookedAtNs_{0};
  // The queued items' count, for the lookers, who watch it (and closed_) without the lock.
  std::atomic<size_t> queued_{0};
  // A lock of its own: a socket names itself under its own lock, which a holder of
  // mutex_ never waits for.
  std::mutex awaitedMutex_;
  std::weak_ptr<Socket> awaited_;
  // Counts the changes of awaited_: a look that began before the socket was named
  // (a request written just before its receives are issued) takes it up.
  std::atomic<uint64_t> awaitedChanges_{0};
};

using CompletionQueuePtr = std::shared_ptr<CompletionQueue>;

}  // namespace io
