#include "platform/io/event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "platform/io/spin.h"

namespace io {
namespace {

class CondWaiter final : public Waiter {
 public:
  // The sleeper is woken after the lock is let go, so that it does not wake only
  // to wait for the lock. The waiter outlives the call: Event::Set notifies under
  // the event's lock, and the waiter leaves every event before it goes away.
  void Notify() override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      notified_ = true;
    }
    cv_.notify_all();
  }
  void Arm() {
    std::lock_guard<std::mutex> g(mutex_);
    notified_ = false;
  }
  // False when the deadline passed without a notification.
  bool Sleep(bool infinite, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> g(mutex_);
    if (infinite) {
      cv_.wait(g, [&] { return notified_; });
      return true;
    }
    return cv_.wait_until(g, deadline, [&] { return notified_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool notified_ = false;
};

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard<std::mutex> g(mutex_);
  signalled_ = true;
  for (Waiter* w : waiters_) w->Notify();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(mutex_);
  signalled_ = false;
}

bool Event::IsSignalled() const {
  std::lock_guard<std::mutex> g(mutex_);
  return signalled_;
}

bool Event::TryAcquire() {
  std::lock_guard<std::mutex> g(mutex_);
  if (!signalled_) return false;
  if (!manualReset_) signalled_ = false;
  return true;
}

void Event::AddWaiter(Waiter* w) {
  std::lock_guard<std::mutex> g(mutex_);
  waiters_.push_back(w);
}

void Event::RemoveWaiter(Waiter* w) {
  std::lock_guard<std::mutex> g(mutex_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

bool Event::Wait(int64_t ms) {
  Event* self = this;
  return WaitForAny(std::span<Event* const>(&self, 1), ms) == 0;
}

int WaitForAny(std::span<Event* const> events, int64_t ms) {
  auto firstSignalled = [&]() -> int {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i]->TryAcquire()) return static_cast<int>(i);
    return kWaitTimedOut;
  };
  auto anyLooksSignalled = [&] {
    for (Event* e : events)
      if (e->LooksSignalled()) return true;
    return false;
  };
  const bool infinite = ms < 0;
  // Taken before the look, so that the look counts against the time.
  const auto deadline =
      ms > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(ms) : std::chrono::steady_clock::time_point{};
  int found = firstSignalled();
  if (found == kWaitTimedOut && ms != 0 && Spin::Briefly(anyLooksSignalled)) found = firstSignalled();
  if (found != kWaitTimedOut) {
    Spin::WorkTaken();
    return found;
  }
  if (ms == 0) return found;

  CondWaiter waiter;
  for (Event* e : events) e->AddWaiter(&waiter);
  for (;;) {
    // Arm before looking, so that a Set between the look and the sleep is not lost.
    waiter.Arm();
    found = firstSignalled();
    if (found != kWaitTimedOut) break;
    if (!waiter.Sleep(infinite, deadline)) {
      found = firstSignalled();
      break;
    }
  }
  for (Event* e : events) e->RemoveWaiter(&waiter);
  if (found != kWaitTimedOut) Spin::WorkTaken();
  return found;
}

}  // namespace io
