#include "platform/win/thread_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/base/debug_output.h"
#include "platform/win/activation.h"
#include "platform/win/window_registry.h"

namespace win::detail {

// Lives on the owner thread: the Qt loop tells it when the queue's eventfd
// turns readable and when a timer is due. Socket notifiers fire in nested
// loops too, so modal windows and waits deliver the queue.
class LoopAgent : public QObject {
public:
  LoopAgent(ThreadQueue& queue, int fd) : queue_(queue), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { queue_.DispatchPending(); });
  }

protected:
  void timerEvent(QTimerEvent* event) override { queue_.OnTimer(event->timerId()); }

private:
  ThreadQueue& queue_;
  QSocketNotifier notifier_;
};

namespace {

struct CurrentQueue {
  std::shared_ptr<ThreadQueue> queue;
  ~CurrentQueue() {
    if (queue)
      queue->Close();
  }
};

thread_local CurrentQueue currentQueue;
thread_local bool handlingOtherProcess = false;
thread_local DWORD messageSender = 0;

std::uint32_t Now() { return GetTickCount(); }

constexpr std::size_t kMaxPosted = 1 << 20;

} // namespace

ThreadQueue::ThreadQueue() : owner_(std::this_thread::get_id()), ownerTid_(static_cast<DWORD>(::gettid())) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0)
    sys::OutputDebugString("win::ThreadQueue - eventfd failed; this thread cannot receive messages");
}

ThreadQueue::~ThreadQueue() {
  if (wakeFd_ >= 0)
    ::close(wakeFd_);
}

const std::shared_ptr<ThreadQueue>& ThreadQueue::Current() {
  if (!currentQueue.queue)
    currentQueue.queue = std::make_shared<ThreadQueue>();
  else
    Touch();
  return currentQueue.queue;
}

void ThreadQueue::Touch() {
  // A thread that made windows before it had a loop (the main thread before
  // the application object) joins its loop at its next call of the layer.
  ThreadQueue* queue = currentQueue.queue.get();
  if (queue && queue->ownsWindows_ && !queue->agent_)
    queue->AttachToEventLoop();
}

bool ThreadQueue::MarkSignaledLocked() {
  if (signaled_ || wakeFd_ < 0)
    return false;
  signaled_ = true;
  return true;
}

void ThreadQueue::WriteSignal() {
  const std::uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void ThreadQueue::SignalLocked() {
  if (MarkSignaledLocked())
    WriteSignal();
}

void ThreadQueue::ReadSignal() {
  std::uint64_t value;
  while (::read(wakeFd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

void ThreadQueue::Drain() {
  ReadSignal();
  std::lock_guard lock(mutex_);
  signaled_ = false;
}

bool ThreadQueue::Post(const MSG& msg) {
  const std::uint32_t time = Now();
  bool signal;
  {
    std::lock_guard lock(mutex_);
    // Like a full message queue: a thread that stopped taking messages does
    // not make the process grow without end.
    if (closed_) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (posted_.size() >= kMaxPosted) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return false;
    }
    posted_.push_back(msg);
    posted_.back().time = time;
    signal = MarkSignaledLocked();
  }
  // Outside the lock, so the owner taking its batch never waits for the
  // system call. A wake-up that comes after the owner took the message finds
  // nothing, which is harmless; the mark set under the lock keeps the other
  // posters from writing too.
  if (signal)
    WriteSignal();
  return true;
}

bool ThreadQueue::Send(std::shared_ptr<SentMessage> message) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      sent_.push_back(std::move(message));
      sentWaiting_ = true;
      SignalLocked();
      return true;
    }
  }
  return false;
}

void ThreadQueue::Wake() {
  std::lock_guard lock(mutex_);
  SignalLocked();
}

void ThreadQueue::AttachToEventLoop() {
  ownsWindows_ = true;
  if (agent_ || wakeFd_ < 0 || !IsOwnerThread())
    return;
  // A thread without an event dispatcher (a plain std::thread, or the main
  // thread before the application object exists) cannot host the agent yet.
  if (!QAbstractEventDispatcher::instance(QThread::currentThread()))
    return;
  agent_ = std::make_unique<LoopAgent>(*this, wakeFd_);
  std::lock_guard lock(mutex_);
  if (!posted_.empty() || !sent_.empty() || batchNext_ < batch_.size()) {
    signaled_ = false;
    SignalLocked();
  }
}

bool ThreadQueue::DispatchOneSent() {
  std::shared_ptr<SentMessage> message;
  {
    std::lock_guard lock(mutex_);
    if (sent_.empty())
      return false;
    message = std::move(sent_.front());
    sent_.pop_front();
    sentWaiting_ = !sent_.empty();
  }
  DispatchSent(*message);
  return true;
}

bool SetHandlingOtherProcess(bool fromOtherProcess) { return std::exchange(handlingOtherProcess, fromOtherProcess); }

DWORD SetMessageSender(DWORD processId) { return std::exchange(messageSender, processId); }

void ThreadQueue::DispatchSent(SentMessage& message) {
  const bool outer = SetHandlingOtherProcess(message.fromOtherProcess);
  const DWORD outerSender = SetMessageSender(message.senderProcess);
  const LRESULT result = DispatchToWindow(message.hwnd, message.msg, message.wparam, message.lparam);
  SetMessageSender(outerSender);
  SetHandlingOtherProcess(outer);
  if (message.complete)
    message.complete(result);
}

void ThreadQueue::DispatchPosted(MSG& msg) {
  const bool outer = SetHandlingOtherProcess(false);
  const DWORD outerSender = SetMessageSender(msg.senderProcess);
  if (msg.message == kRaiseWindowFrame) {
    try {
      RaiseForPeer(msg.hwnd);
    } catch (...) {
      HandleDispatchException(std::current_exception());
    }
  } else if (!RunHook(msg)) {
    DispatchToWindow(msg.hwnd, msg.message, msg.wParam, msg.lParam);
  }
  SetMessageSender(outerSender);
  SetHandlingOtherProcess(outer);
}

void ThreadQueue::DispatchPending() {
  ReadSignal();
  // Only what is queued now: messages that arrive meanwhile get their own
  // turn, after the loop's other events (paint, input, timers). The posted
  // ones are taken in one go into the owner's own batch, so the lock is not
  // taken once per message; a nested loop (a modal window, a wait) that a
  // handler runs goes on with the same batch, in the same order.
  std::size_t budget;
  bool signal = false;
  {
    std::lock_guard lock(mutex_);
    signaled_ = false;
    if (batchNext_ == batch_.size()) {
      batch_.clear();
      batchNext_ = 0;
      batch_.swap(posted_);
    } else {
      batch_.insert(batch_.end(), posted_.begin(), posted_.end());
      posted_.clear();
    }
    budget = sent_.size() + batch_.size() - batchNext_;
    sentWaiting_ = !sent_.empty();
    // A nested loop must learn that the batch is not done.
    if (budget > 1)
      signal = MarkSignaledLocked();
  }
  if (signal)
    WriteSignal();
  for (; budget > 0; --budget) {
    // Sent messages go first; the flag spares the lock while there are none.
    if (sentWaiting_.load(std::memory_order_acquire)) {
      std::shared_ptr<SentMessage> sent;
      {
        std::lock_guard lock(mutex_);
        if (!sent_.empty()) {
          sent = std::move(sent_.front());
          sent_.pop_front();
        }
        sentWaiting_ = !sent_.empty();
      }
      if (sent) {
        DispatchSent(*sent);
        continue;
      }
    }
    if (batchNext_ == batch_.size())
      break;
    // The poster wrote the batch on its own core: fetch ahead so the copy
    // does not wait for each line in turn.
    if (batchNext_ + 8 < batch_.size())
      __builtin_prefetch(&batch_[batchNext_ + 8]);
    MSG posted = batch_[batchNext_++];
    DispatchPosted(posted);
  }
}

ThreadQueue::WaitResult ThreadQueue::WaitOnce(int extraFd, int timeoutMs) {
  if (DispatchOneSent()) {
    while (DispatchOneSent()) {
    }
    return WaitResult::Woken;
  }
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {extraFd, POLLIN, 0}};
  const nfds_t count = extraFd >= 0 ? 2 : 1;
  int ready;
  do {
    ready = ::poll(fds, count, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0)
    return WaitResult::Timeout;
  if (fds[0].revents)
    Drain();
  if (count == 2 && fds[1].revents)
    return WaitResult::FdReady;
  return WaitResult::Woken;
}

void ThreadQueue::EndWait() {
  std::lock_guard lock(mutex_);
  if (!posted_.empty() || !sent_.empty() || batchNext_ < batch_.size())
    SignalLocked();
}

TMessageEvent ThreadQueue::SetHook(TMessageEvent hook) {
  std::swap(hook, hook_);
  return hook;
}

bool ThreadQueue::RunHook(MSG& msg) {
  if (!hook_)
    return false;
  // The hook may replace itself (a wait installs and restores its filter).
  const TMessageEvent hook = hook_;
  bool handled = false;
  try {
    hook(msg, handled);
  } catch (...) {
    HandleDispatchException(std::current_exception());
  }
  return handled;
}

UINT_PTR ThreadQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
  AttachToEventLoop();
  if (!agent_)
    return 0;
  KillTimer(hwnd, id);
  const int qtId = agent_->startTimer(static_cast<int>(std::min<UINT>(elapseMs, 0x7FFFFFFF)));
  if (qtId == 0)
    return 0;
  timers_[{hwnd, id}] = qtId;
  timerIds_[qtId] = {hwnd, id};
  return id == 0 ? 1 : id;
}

bool ThreadQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  const auto found = timers_.find({hwnd, id});
  if (found == timers_.end())
    return false;
  if (agent_)
    agent_->killTimer(found->second);
  timerIds_.erase(found->second);
  timers_.erase(found);
  return true;
}

void ThreadQueue::KillTimersOf(HWND hwnd) {
  for (auto it = timers_.lower_bound({hwnd, 0}); it != timers_.end() && it->first.first == hwnd;) {
    if (agent_)
      agent_->killTimer(it->second);
    timerIds_.erase(it->second);
    it = timers_.erase(it);
  }
}

void ThreadQueue::OnTimer(int qtTimerId) {
  const auto found = timerIds_.find(qtTimerId);
  if (found == timerIds_.end())
    return;
  MSG msg;
  msg.hwnd = found->second.first;
  msg.message = WM_TIMER;
  msg.wParam = found->second.second;
  msg.time = Now();
  if (!Registry::Instance().Find(msg.hwnd)) {
    KillTimersOf(msg.hwnd);
    return;
  }
  DispatchPosted(msg);
}

void ThreadQueue::Close() {
  std::deque<std::shared_ptr<SentMessage>> sent;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    sent.swap(sent_);
    posted_.clear();
    sentWaiting_ = false;
  }
  batch_.clear();
  batchNext_ = 0;
  for (auto& message : sent)
    if (message->complete)
      message->complete(0);
  timers_.clear();
  timerIds_.clear();
  agent_.reset();
  hook_ = nullptr;
  Registry::Instance().RemoveOwnedBy(this);
}

} // namespace win::detail

namespace win {

bool InSendMessageFromOtherProcess() { return detail::handlingOtherProcess; }

DWORD MessageSenderProcessId() { return detail::messageSender; }

} // namespace win
