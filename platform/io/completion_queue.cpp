#include "platform/io/completion_queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include "platform/io/socket.h"
#include "platform/io/spin.h"

namespace io {
namespace {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sleeps while word holds expected, until a wake or the deadline (monotonic clock,
// ns; negative: none; the steady clock is that clock). False only when the deadline
// has passed; a spurious return is true, and the caller looks at the word again.
bool FutexWait(std::atomic<uint32_t>& word, uint32_t expected, int64_t deadlineNs) {
  timespec until{};
  if (deadlineNs >= 0) {
    until.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
    until.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
  }
  const long rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                          expected, deadlineNs >= 0 ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
  return rc == 0 || errno != ETIMEDOUT;
}

// The queue whose look this thread is in (LookBriefly).
thread_local const CompletionQueue* t_lookingOn = nullptr;

}  // namespace

bool CompletionQueue::Post(uintptr_t key, uint32_t bytes, void* overlapped, int error) {
  Sleeper* woken = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (closed_) return false;
    items_.push_back(Completion{key, bytes, overlapped, error});
    queued_.store(items_.size(), std::memory_order_release);
    if (SleepersNeeded() > 0) woken = TakeSleeper();
  }
  Rouse(woken);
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
  std::unique_lock<std::mutex> g(mutex_);
  for (size_t n = std::min(count, SleepersNeeded()); n > 0; --n) {
    Sleeper* woken = TakeSleeper();
    if (!woken) break;
    g.unlock();
    Rouse(woken);
    g.lock();
  }
}

size_t CompletionQueue::SleepersNeeded() const {
  size_t lookers = looking_;
  // A looker that completes the awaited socket's reply itself takes the item next,
  // however long its read took.
  if (lookers > 0 && SteadyNowNs() - lookedAtNs_.load(std::memory_order_relaxed) > kLookerHeldOffNs)
    lookers = t_lookingOn == this ? 1 : 0;
  return items_.size() > lookers ? items_.size() - lookers : 0;
}

CompletionQueue::Sleeper* CompletionQueue::TakeSleeper() {
  if (sleepers_.empty()) return nullptr;
  Sleeper* sleeper = sleepers_.back();
  sleepers_.pop_back();
  // Marked under the lock: a sleeper whose time runs out meanwhile then knows it is
  // off the stack already.
  sleeper->woken.store(1, std::memory_order_release);
  return sleeper;
}

// The sleeper may have left on its own time-out since it was taken, and its word
// may be gone: the wake then finds nobody on that address, or gives some later
// wait there a spurious return, which every wait here takes for one.
void CompletionQueue::Rouse(Sleeper* sleeper) {
  if (sleeper)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&sleeper->woken), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr,
            nullptr, 0);
}

void CompletionQueue::Sleep(std::unique_lock<std::mutex>& g, int64_t deadlineNs) {
  Sleeper me;
  sleepers_.push_back(&me);
  g.unlock();
  while (me.woken.load(std::memory_order_acquire) == 0 && FutexWait(me.woken, 0, deadlineNs)) {
  }
  g.lock();
  if (me.woken.load(std::memory_order_relaxed) == 0) sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &me));
}

void CompletionQueue::Await(const std::shared_ptr<Socket>& socket) {
  std::lock_guard<std::mutex> g(awaitedMutex_);
  awaited_ = socket;
  awaitedChanges_.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<Socket> CompletionQueue::Awaited() {
  std::lock_guard<std::mutex> g(awaitedMutex_);
  return awaited_.lock();
}

// What the awaited socket has received is completed here, into this queue, as the
// reactor would complete it: this thread is counted as looking, so the item wakes
// nobody, and the look takes it.
void CompletionQueue::LookBriefly(std::unique_lock<std::mutex>& g) {
  ++looking_;
  lookedAtNs_.store(SteadyNowNs(), std::memory_order_relaxed);
  g.unlock();
  uint64_t seen = awaitedChanges_.load(std::memory_order_acquire);
  std::shared_ptr<Socket> awaited = Awaited();
  const auto ready = [this] {
    return queued_.load(std::memory_order_acquire) != 0 || closed_.load(std::memory_order_acquire);
  };
  Spin::Briefly([&] {
    lookedAtNs_.store(SteadyNowNs(), std::memory_order_relaxed);
    if (ready()) return true;
    if (const uint64_t now = awaitedChanges_.load(std::memory_order_acquire); now != seen) {
      seen = now;
      awaited = Awaited();
    }
    if (!awaited) return false;
    t_lookingOn = this;
    awaited->ReadNow();
    t_lookingOn = nullptr;
    return ready();
  });
  // Let go of before the lock: the last reference closes the socket, under its
  // own lock, which is never taken while this one is held.
  awaited.reset();
  g.lock();
  --looking_;
}

DequeueStatus CompletionQueue::Dequeue(Completion& out, int64_t ms) {
  const int64_t deadlineNs = ms < 0 ? -1 : SteadyNowNs() + ms * 1'000'000;
  std::unique_lock<std::mutex> g(mutex_);
  auto ready = [&] { return !items_.empty() || closed_; };
  if (!ready() && ms != 0 && Spin::Armed()) LookBriefly(g);
  while (!ready()) {
    if (deadlineNs >= 0 && SteadyNowNs() >= deadlineNs) return DequeueStatus::TimedOut;
    Sleep(g, deadlineNs);
  }
  if (items_.empty()) return DequeueStatus::Closed;
  out = items_.front();
  items_.pop_front();
  queued_.store(items_.size(), std::memory_order_release);
  Spin::WorkTaken();
  return out.Error == 0 ? DequeueStatus::Ok : DequeueStatus::FailedIo;
}

void CompletionQueue::Close() {
  std::unique_lock<std::mutex> g(mutex_);
  closed_.store(true, std::memory_order_release);
  while (Sleeper* woken = TakeSleeper()) {
    g.unlock();
    Rouse(woken);
    g.lock();
  }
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

size_t CompletionQueue::Sleeping() const {
  std::lock_guard<std::mutex> g(mutex_);
  return sleepers_.size();
}

}  // namespace io
