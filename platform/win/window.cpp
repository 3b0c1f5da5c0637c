/*
 * Keeps the process's windows in a registry keyed by handle and routes messages to them. A handle
 * carries its process id in its high 32 bits, so each call first checks whether the window is
 * local, and hands other processes' windows to the remote layer. Local posts go to the owner
 * thread's ThreadQueue. A local send runs the procedure at once on the owner thread, or else
 * queues a SentMessage and waits in WaitOnce until its completion callback fires. A per-thread
 * cache, checked against the registry's generation, spares the lock on repeated lookups, and
 * exceptions from procedures go to one replaceable handler.
 */
#include "platform/win/window.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/win/remote.h"
#include "platform/win/thread_queue.h"
#include "platform/win/window_registry.h"

namespace win {
namespace detail {
namespace {

// Each thread keeps its own last error, set by SetLastError and read by GetLastError.
thread_local DWORD lastError = ERROR_SUCCESS;
// The default wait for sends to another process, used by SendMessage and changed by
// SetCrossProcessTimeout.
std::atomic<UINT> crossProcessTimeoutMs{5000};

std::mutex handlerMutex;
// A function-local static; every read and swap holds handlerMutex.
DispatchExceptionHandler& Handler() {
  static DispatchExceptionHandler handler;
  return handler;
}

// Lowercases ASCII letters only; every other byte compares as it is.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

// Equal lengths are required first, so "Foo" and "fOO" match but "Foo" and "Foo " never do.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  return true;
}

void HandleDispatchException(std::exception_ptr error) {
  // The handler is copied out under the lock and called outside it, so a handler that replaces
  // itself cannot deadlock on handlerMutex.
  DispatchExceptionHandler handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = Handler();
  }
  if (handler) {
    try {
      handler(error);
      // A handler that throws falls through to the default report below, as if none were set.
      return;
    } catch (...) {
    }
  }
  // With no handler, the exception is rethrown only to read its text for debug output; nothing
  // leaves this function.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    sys::OutputDebugString(std::string("win::DispatchMessage() - Exception: ") + e.what());
  } catch (...) {
    sys::OutputDebugString("win::DispatchMessage() - Exception: unknown");
  }
}

std::uint32_t CurrentProcessId() {
  // Read once on the first call and kept for the life of the process.
  static const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  return pid;
}

// The high 32 bits name the process: 0x0000123400000005 gives 0x1234.
std::uint32_t ProcessIdOf(HWND hwnd) { return static_cast<std::uint32_t>(hwnd >> 32); }

Registry& Registry::Instance() {
  // Never destroyed: thread queues may remove their windows during exit.
  static Registry* registry = new Registry;
  return *registry;
}

Registry::Registry() {
  // Serial numbers start at a random point, so a process that gets the id of
  // an ended one does not hand out that one's handles again.
  std::random_device random;
  // ORing with 1 makes the first serial odd and so nonzero.
  nextSerial_ = static_cast<std::uint32_t>(random()) | 1u;
}

HWND Registry::Add(std::string_view className, std::string_view title, WindowProc proc) {
  auto window = std::make_shared<Window>();
  window->owner = ThreadQueue::Current();
  window->className = std::string(className);
  window->title = std::string(title);
  window->proc = std::make_shared<const WindowProc>(std::move(proc));
  {
    std::lock_guard lock(mutex_);
    // Serials wrap at 2^32. The loop skips serial 0, which would leave the low half zero, and
    // skips any handle still in the map. For example, 0xFFFFFFFF is handed out, then 0 comes next
    // and is passed over.
    do {
      const std::uint32_t serial = nextSerial_++;
      window->hwnd = (static_cast<HWND>(CurrentProcessId()) << 32) | serial;
    } while (static_cast<std::uint32_t>(window->hwnd) == 0 || windows_.count(window->hwnd));
    windows_[window->hwnd] = window;
  }
  // Published only after the map holds the window and the lock is dropped.
  remote::Publish(window->hwnd, className, title);
  return window->hwnd;
}

bool Registry::Remove(HWND hwnd) {
  std::shared_ptr<Window> window;
  {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(hwnd);
    if (found == windows_.end())
      return false;
    window = found->second;
    windows_.erase(found);
    // Called under the lock for each removal; Lookup compares generation_ to decide whether a
    // cached entry can still be trusted.
    Changed();
  }
  remote::Withdraw(hwnd);
  // Timers belong to the owner's queue and are killed here only when the owner thread itself
  // removes the window.
  if (window->owner->IsOwnerThread())
    window->owner->KillTimersOf(hwnd);
  return true;
}

// Removes every window of owner in one pass under the lock, then withdraws them from other
// processes after the lock is dropped.
void Registry::RemoveOwnedBy(const ThreadQueue* owner) {
  std::vector<HWND> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (it->second->owner.get() == owner) {
        gone.push_back(it->first);
        it = windows_.erase(it);
        Changed();
      } else {
        ++it;
      }
    }
  }
  for (HWND hwnd : gone)
    remote::Withdraw(hwnd);
}

namespace {

// The calling thread's last answer from the registry. Weak references: the
// cache keeps neither a queue nor a procedure alive.
struct LookupCache {
  HWND hwnd = 0;
  // The registry generation when the entry was filled; a later change makes the entry stale.
  std::uint64_t generation = 0;
  std::weak_ptr<ThreadQueue> owner;
  // Kept by value, so it can be read without locking the queue.
  std::thread::id ownerThread;
  std::weak_ptr<const WindowProc> proc;
};

// Per thread, so it is read and filled with no lock.
thread_local LookupCache lookupCache;

} // namespace

bool Registry::Lookup(HWND hwnd, std::shared_ptr<ThreadQueue>* owner, std::shared_ptr<const WindowProc>* proc,
                      std::thread::id* ownerThread) {
  LookupCache& cache = lookupCache;
  // This is the fast path, which takes no lock. Handle 0 never hits, and a generation change since
  // the entry was filled sends the lookup to the map.
  if (hwnd != 0 && cache.hwnd == hwnd && cache.generation == generation_.load(std::memory_order_acquire)) {
    // Nothing was removed or replaced since: the window stands as cached. A
    // reference that expired meanwhile (the window went just now) sends the
    // question to the map.
    bool fresh = true;
    if (owner)
      fresh = static_cast<bool>(*owner = cache.owner.lock());
    if (fresh && proc)
      fresh = static_cast<bool>(*proc = cache.proc.lock());
    if (fresh) {
      if (ownerThread)
        *ownerThread = cache.ownerThread;
      return true;
    }
  }
  return LookupLocked(hwnd, owner, proc, ownerThread);
}

bool Registry::LookupLocked(HWND hwnd, std::shared_ptr<ThreadQueue>* owner, std::shared_ptr<const WindowProc>* proc,
                            std::thread::id* ownerThread) {
  LookupCache& cache = lookupCache;
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(hwnd);
  if (found == windows_.end())
    return false;
  const Window& window = *found->second;
  cache.hwnd = hwnd;
  // Read while mutex_ is held, which the shown removals and replacements also hold, so it matches
  // the map as found here.
  cache.generation = generation_.load(std::memory_order_relaxed);
  cache.owner = window.owner;
  cache.ownerThread = window.owner->OwnerThread();
  cache.proc = window.proc;
  if (owner)
    *owner = window.owner;
  if (proc)
    *proc = window.proc;
  if (ownerThread)
    *ownerThread = cache.ownerThread;
  return true;
}

// Returns a copy of the old procedure so a subclass can chain to it. The new procedure goes into a
// fresh shared pointer, so a dispatch already holding the old one keeps it alive until it returns.
WindowProc Registry::ReplaceProc(HWND hwnd, WindowProc proc) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(hwnd);
  if (found == windows_.end())
    return {};
  WindowProc previous = *found->second->proc;
  found->second->proc = std::make_shared<const WindowProc>(std::move(proc));
  Changed();
  return previous;
}

// Passes the class name back so the caller can republish the window with its new title.
bool Registry::SetTitle(HWND hwnd, std::string_view title, std::string* className) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(hwnd);
  if (found == windows_.end())
    return false;
  found->second->title = std::string(title);
  *className = found->second->className;
  return true;
}

std::optional<std::pair<std::string, std::string>> Registry::Names(HWND hwnd) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(hwnd);
  if (found == windows_.end())
    return std::nullopt;
  return std::make_pair(found->second->className, found->second->title);
}

HWND Registry::FindLocal(std::optional<std::string_view> className, std::optional<std::string_view> title) {
  std::lock_guard lock(mutex_);
  HWND best = 0;
  // The oldest match, so the answer does not depend on the hash order.
  for (const auto& [hwnd, window] : windows_) {
    if (className && !SameText(*className, window->className))
      continue;
    if (title && !SameText(*title, window->title))
      continue;
    // Serials wrap, so age is compared modulo 2^32: hwnd is older when its serial is more than
    // 2^31 behind best. Serial 3 against best 5 gives 0xFFFFFFFE, so 3 is taken; after a wrap,
    // 0xFFFFFFF0 against best 2 gives 0xFFFFFFEE, so it is taken as well.
    if (best == 0 || static_cast<std::uint32_t>(hwnd - best) > 0x80000000u)
      best = hwnd;
  }
  return best;
}

// An empty procedure answers 0, and so does one that throws, after its exception is reported.
LRESULT CallGuarded(const WindowProc& proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!proc)
    return 0;
  try {
    return proc(hwnd, msg, wparam, lparam);
  } catch (...) {
    HandleDispatchException(std::current_exception());
    return 0;
  }
}

LRESULT DispatchToWindow(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<const WindowProc> proc;
  std::thread::id ownerThread;
  // The procedure runs only on the owner thread; from any other thread, or for an unknown handle,
  // the message is dropped with 0.
  if (!Registry::Instance().Lookup(hwnd, nullptr, &proc, &ownerThread) || ownerThread != std::this_thread::get_id())
    return 0;
  return CallGuarded(*proc, hwnd, msg, wparam, lparam);
}

namespace {

// A send to a window of another thread of this process.
bool SendToThread(const std::shared_ptr<ThreadQueue>& owner, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                  std::optional<UINT> timeoutMs, LRESULT* result) {
  // Shared by the waiter and the completion callback, which may run after a timed-out waiter has
  // returned.
  struct State {
    std::atomic<bool> done{false};
    LRESULT result = 0;
  };
  auto state = std::make_shared<State>();
  const std::shared_ptr<ThreadQueue>& self = ThreadQueue::Current();
  auto message = std::make_shared<SentMessage>();
  message->hwnd = hwnd;
  message->msg = msg;
  message->wparam = wparam;
  message->lparam = lparam;
  // A sender that may give up must not leave the receiver reading its block
  // after it has freed it: the message carries a copy.
  if (msg == WM_COPYDATA && timeoutMs && lparam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data->cbData > 0 && data->lpData)
      message->payload.assign(static_cast<const char*>(data->lpData), data->cbData);
    // Filled even with no data, so the receiver always gets a record; lpData then points into the
    // empty payload.
    message->copy = {data->dwData, data->cbData, message->payload.data()};
    message->lparam = reinterpret_cast<LPARAM>(&message->copy);
  }
  // The waiter may have given up (time-out); the state outlives it.
  std::weak_ptr<ThreadQueue> waiter = self;
  message->complete = [state, waiter](LRESULT value) {
    state->result = value;
    // This release store pairs with the acquire loads in the wait loop, so result is visible once
    // done is seen.
    state->done.store(true, std::memory_order_release);
    if (auto queue = waiter.lock())
      queue->Wake();
  };
  // Fails once the owner thread has ended.
  if (!owner->Send(message)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  using Clock = std::chrono::steady_clock;
  // With no timeout the deadline is never read, and every wait has no limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs.value_or(0));
  while (!state->done.load(std::memory_order_acquire)) {
    int wait = -1;
    if (timeoutMs) {
      // With a 50 ms timeout and 20 ms gone, the next wait is at most 30 ms. At 0 or below, the
      // loop gives up and leaves the message queued.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        break;
      wait = static_cast<int>(left);
    }
    // WaitOnce also handles messages sent to this thread, so two threads sending to each other do
    // not block one another.
    self->WaitOnce(-1, wait);
  }
  self->EndWait();
  // A completion that arrives after this point still writes to state, which its callback keeps
  // alive.
  if (!state->done.load(std::memory_order_acquire)) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  *result = state->result;
  return true;
}

// The order is: reject handle 0, hand other processes' windows to remote::Send, then either call
// the procedure in place on the owner thread or queue the message to the owner.
bool SendAny(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, std::optional<UINT> timeoutMs, LRESULT* result) {
  *result = 0;
  if (hwnd == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (ProcessIdOf(hwnd) != CurrentProcessId())
    return remote::Send(hwnd, msg, wparam, lparam, timeoutMs.value_or(crossProcessTimeoutMs.load()), result);
  std::shared_ptr<ThreadQueue> owner;
  std::shared_ptr<const WindowProc> proc;
  if (!Registry::Instance().Lookup(hwnd, &owner, &proc)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (owner->IsOwnerThread()) {
    // The procedure runs nested and at once. The sender marks are cleared for this local call and
    // restored afterwards, so an outer handler of a cross-process message sees its own marks
    // again.
    const bool outer = SetHandlingOtherProcess(false);
    const DWORD outerSender = SetMessageSender(0);
    *result = CallGuarded(*proc, hwnd, msg, wparam, lparam);
    SetMessageSender(outerSender);
    SetHandlingOtherProcess(outer);
    return true;
  }
  return SendToThread(owner, hwnd, msg, wparam, lparam, timeoutMs, result);
}

} // namespace
} // namespace detail

using namespace detail;

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

namespace {
std::mutex tickMutex;
std::atomic<bool> tickInjected{false};
TickSource tickSource;
}  // namespace

DWORD GetTickCount() {
  // The atomic flag keeps the usual path lock-free. The lock is taken only while a source is
  // injected, and a source removed in between falls back to the clock.
  if (tickInjected.load(std::memory_order_acquire)) {
    std::lock_guard lock(tickMutex);
    if (tickSource) return tickSource();
  }
  using namespace std::chrono;
  // Milliseconds of steady_clock cut to 32 bits, so the value wraps every 2^32 ms, about 49.7
  // days.
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace detail {

DWORD QueueTickCount() {
  // With an injected source, queued times follow that source too.
  if (tickInjected.load(std::memory_order_acquire))
    return GetTickCount();
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

} // namespace detail

TickSource SetTickSource(TickSource source) {
  std::lock_guard lock(tickMutex);
  TickSource previous = std::move(tickSource);
  tickSource = std::move(source);
  // The flag is set only when a non-empty source is installed; an empty one switches back to the
  // clock.
  tickInjected.store(static_cast<bool>(tickSource), std::memory_order_release);
  return previous;
}

HWND CreateMessageWindow(std::string_view className, std::string_view title, WindowProc proc) {
  const HWND hwnd = Registry::Instance().Add(className, title, std::move(proc));
  // Attaching after Add lets the thread's Qt loop deliver messages to the new window.
  ThreadQueue::Current()->AttachToEventLoop();
  return hwnd;
}

HWND AllocateHWnd(TWndMethod method) {
  // Adapts the method to a procedure: it fills a TMessage and answers with the Result the method
  // set, or 0 when the method is empty.
  return CreateMessageWindow("TPUtilWindow", "", [method = std::move(method)](HWND, UINT msg, WPARAM w, LPARAM l) {
    TMessage message{msg, w, l, 0};
    if (method)
      method(message);
    return message.Result;
  });
}

void DeallocateHWnd(HWND hwnd) { DestroyWindow(hwnd); }

bool DestroyWindow(HWND hwnd) {
  // A handle of another process is never destroyed here.
  if (ProcessIdOf(hwnd) != CurrentProcessId() || !Registry::Instance().Remove(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

WindowProc SetWindowProc(HWND hwnd, WindowProc proc) { return Registry::Instance().ReplaceProc(hwnd, std::move(proc)); }

// Unlike a dispatch, this call is not guarded: an exception from proc reaches the caller.
LRESULT CallWindowProc(const WindowProc& proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, msg, wparam, lparam) : DefWindowProc(hwnd, msg, wparam, lparam);
}

bool SetWindowText(HWND hwnd, std::string_view title) {
  std::string className;
  if (!Registry::Instance().SetTitle(hwnd, title, &className)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  remote::Publish(hwnd, className, title);
  return true;
}

std::string GetWindowText(HWND hwnd) {
  const auto names = Registry::Instance().Names(hwnd);
  return names ? names->second : std::string();
}

std::string GetClassName(HWND hwnd) {
  const auto names = Registry::Instance().Names(hwnd);
  return names ? names->first : std::string();
}

bool IsWindow(HWND hwnd) {
  ThreadQueue::Touch();
  if (hwnd == 0)
    return false;
  // Local handles are answered from the registry; the rest are asked of the remote layer.
  if (ProcessIdOf(hwnd) == CurrentProcessId())
    return Registry::Instance().Find(hwnd);
  return remote::IsWindow(hwnd);
}

HWND FindWindow(std::optional<std::string_view> className, std::optional<std::string_view> title) {
  // A local window wins over a window of another process.
  if (const HWND local = Registry::Instance().FindLocal(className, title))
    return local;
  return remote::Find(className, title);
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  if (processId)
    *processId = 0;
  if (!IsWindow(hwnd))
    return 0;
  if (processId)
    *processId = ProcessIdOf(hwnd);
  std::shared_ptr<ThreadQueue> owner;
  // A window of another process passes IsWindow but is not in this registry, so 0 is returned even
  // though processId has been set.
  if (!Registry::Instance().Lookup(hwnd, &owner, nullptr))
    return 0;
  return owner->OwnerThreadId();
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ThreadQueue::Touch();
  // WM_COPYDATA may only be sent, because its record must stay valid until the receiver returns.
  if (msg == WM_COPYDATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (hwnd == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (ProcessIdOf(hwnd) != CurrentProcessId())
    return remote::Post(hwnd, msg, wparam, lparam);
  std::shared_ptr<ThreadQueue> owner;
  if (!Registry::Instance().Lookup(hwnd, &owner, nullptr)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return owner->Post(MSG{hwnd, msg, wparam, lparam, 0});
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ThreadQueue::Touch();
  LRESULT result = 0;
  // A send to another process always carries the cross-process timeout; a local send to another
  // thread waits without limit.
  const bool crossProcess = hwnd != 0 && ProcessIdOf(hwnd) != CurrentProcessId();
  if (!SendAny(hwnd, msg, wparam, lparam, crossProcess ? std::optional<UINT>(crossProcessTimeoutMs.load()) : std::nullopt,
               &result))
    return 0;
  return result;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeoutMs, LRESULT* result) {
  ThreadQueue::Touch();
  LRESULT value = 0;
  const bool ok = SendAny(hwnd, msg, wparam, lparam, timeoutMs, &value);
  // On failure result receives 0.
  if (result)
    *result = value;
  return ok;
}

void SetCrossProcessTimeout(UINT ms) { crossProcessTimeoutMs = ms; }
UINT GetCrossProcessTimeout() { return crossProcessTimeoutMs; }

TMessageEvent SetMessageHook(TMessageEvent hook) { return ThreadQueue::Current()->SetHook(std::move(hook)); }

bool RunMessageHook(MSG& msg) { return ThreadQueue::Current()->RunHook(msg); }

void PumpMessages() {
  const auto& queue = ThreadQueue::Current();
  queue->AttachToEventLoop();
  // Adopted sources are read first, so what other processes sent joins the queue before it is
  // delivered.
  queue->ReadSourcesNow();
  queue->DispatchPending();
}

bool HandleSentMessages() {
  const auto& queue = ThreadQueue::Current();
  queue->ReadSourcesNow();
  bool any = false;
  // Handles only sent messages, one at a time, and leaves posted ones queued; the result is true
  // if at least one was handled.
  while (queue->DispatchOneSent())
    any = true;
  return any;
}

DispatchExceptionHandler SetDispatchExceptionHandler(DispatchExceptionHandler handler) {
  std::lock_guard lock(handlerMutex);
  // After the swap, handler holds the previous handler, which is returned.
  std::swap(handler, Handler());
  return handler;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
  std::shared_ptr<ThreadQueue> owner;
  // Only the owner thread may set or kill a window's timers; from any other thread these calls
  // answer 0 or false.
  if (!Registry::Instance().Lookup(hwnd, &owner, nullptr) || !owner->IsOwnerThread())
    return 0;
  return owner->SetTimer(hwnd, id, elapseMs);
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> owner;
  if (!Registry::Instance().Lookup(hwnd, &owner, nullptr) || !owner->IsOwnerThread())
    return false;
  return owner->KillTimer(hwnd, id);
}

} // namespace win
