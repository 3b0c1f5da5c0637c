// Events with the semantics of Win32 events: manual-reset (stays signalled until Reset)
// or auto-reset (one successful wait consumes the signal), and a wait for the first of
// several events with a time-out. A thread whose wait has just returned looks at its
// events briefly before its next wait sleeps (io::Spin); a Set seen that way wakes
// nobody.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

namespace io {

constexpr int64_t kInfinite = -1;   // a time-out that never expires
constexpr int kWaitTimedOut = -1;   // result of WaitForAny when the time ran out

// Told by an event when it becomes signalled. Waits register one with every event
// they wait on; the socket layer uses one that wakes poll().
class Waiter {
 public:
  virtual void Notify() = 0;

 protected:
  ~Waiter() = default;
};

class Event {
 public:
  explicit Event(bool manualReset = true, bool initiallySignalled = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSignalled() const;
  // True when signalled within ms (kInfinite: no limit; 0: test only), false on time-out.
  bool Wait(int64_t ms = kInfinite);

  // Used by waits: takes the signal (an auto-reset event is reset), or false.
  bool TryAcquire();
  // Whether the event looks signalled, without its lock (for a brief look).
  bool LooksSignalled() const { return signalled_.load(std::memory_order_acquire); }
  void AddWaiter(Waiter* w);
  void RemoveWaiter(Waiter* w);

 private:
  const bool manualReset_;
  mutable std::mutex mutex_;
  std::atomic<bool> signalled_;  // changed under mutex_
  std::vector<Waiter*> waiters_;
};

// Index of the first event found signalled (and acquired), or kWaitTimedOut.
int WaitForAny(std::span<Event* const> events, int64_t ms);
inline int WaitForAny(std::initializer_list<Event*> events, int64_t ms) {
  return WaitForAny(std::span<Event* const>(events.begin(), events.size()), ms);
}

}  // namespace io
