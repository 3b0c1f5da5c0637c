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
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { queue_.OnLoopWake(); });
  }

  // Adopted sources: the loop tells when one has something to read.
  void Watch(const std::shared_ptr<MessageSource>& source) {
    auto* notifier = new QSocketNotifier(source->fd(), QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this, weak = std::weak_ptr(source)] {
      if (const auto source = weak.lock())
        queue_.OnSourceReady(source);
    });
    notifiers_[source.get()] = notifier;
  }
  void Unwatch(const MessageSource* source) {
    const auto found = notifiers_.find(source);
    if (found == notifiers_.end())
      return;
    // Its own signal may be what runs now: it goes once the loop is back.
    found->second->setEnabled(false);
    found->second->deleteLater();
    notifiers_.erase(found);
  }

protected:
  void timerEvent(QTimerEvent* event) override { queue_.OnTimer(event->timerId()); }

private:
  ThreadQueue& queue_;
  QSocketNotifier notifier_;
  std::map<const MessageSource*, QSocketNotifier*> notifiers_;  // children of this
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

std::uint32_t Now() { return QueueTickCount(); }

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

void ThreadQueue::Signal() {
  // Always the exchange, never a plain look first: either it comes after
  // the owner's clearing in Drain and writes, or the clearing reads from it
  // and the owner's next look finds the news.
  if (wakeFd_ >= 0 && !signaled_.exchange(true, std::memory_order_acq_rel))
    WriteSignal();
}

void ThreadQueue::WriteSignal() {
  const std::uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void ThreadQueue::Drain() {
  std::uint64_t value;
  while (::read(wakeFd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
  signaled_.exchange(false, std::memory_order_acq_rel);
}

bool ThreadQueue::HasWork() {
  return sentWaiting_.load(std::memory_order_acquire) || handoffWaiting_.load(std::memory_order_acquire) ||
         posted_.Front();
}

bool ThreadQueue::Post(const MSG& msg) {
  if (closed_.load(std::memory_order_acquire)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  MSG stamped = msg;
  stamped.time = Now();
  // Like a full message queue: a thread that stopped taking messages does
  // not make the process grow without end.
  if (!posted_.Push(stamped)) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  Signal();
  return true;
}

bool ThreadQueue::Send(std::shared_ptr<SentMessage> message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_.load(std::memory_order_relaxed))
      return false;
    sent_.push_back(std::move(message));
    sentWaiting_.store(true, std::memory_order_release);
  }
  Signal();
  return true;
}

void ThreadQueue::Wake() { Signal(); }

bool ThreadQueue::Adopt(const std::shared_ptr<MessageSource>& source) {
  {
    std::lock_guard lock(mutex_);
    if (!canAdopt_)
      return false;
    handoffs_.push_back(source);
    handoffWaiting_.store(true, std::memory_order_release);
  }
  Signal();
  return true;
}

void ThreadQueue::TakeHandoffs() {
  if (!handoffWaiting_.load(std::memory_order_acquire))
    return;
  std::vector<std::shared_ptr<MessageSource>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(handoffs_);
    handoffWaiting_.store(false, std::memory_order_relaxed);
  }
  for (auto& source : taken) {
    // Taken back by the listener and handed over again before this thread
    // noticed: it is read already.
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) {
      sources_.push_back(source);
      agent_->Watch(source);
    }
    // What the listener read but did not take yet comes out now: no new
    // bytes may follow to rouse the notifier.
    ReadSource(source);
  }
}

void ThreadQueue::ReadSource(const std::shared_ptr<MessageSource>& source) {
  if (source->Read(*this) == MessageSource::ReadResult::Keep)
    return;
  agent_->Unwatch(source.get());
  std::erase(sources_, source);
}

void ThreadQueue::OnLoopWake() {
  // The thread runs its Qt loop (it may have a dispatcher and yet pump by
  // hand): from now on it may read connections itself.
  if (!loopRuns_) {
    loopRuns_ = true;
    std::lock_guard lock(mutex_);
    canAdopt_ = !closed_.load(std::memory_order_relaxed);
  }
  DispatchPending();
}

void ThreadQueue::OnSourceReady(const std::shared_ptr<MessageSource>& source) {
  ReadSource(source);
  DispatchPending();
}

void ThreadQueue::ReadSourcesNow() {
  TakeHandoffs();
  if (sources_.empty())
    return;
  std::vector<pollfd> fds;
  for (const auto& source : sources_)
    fds.push_back({source->fd(), POLLIN, 0});
  if (::poll(fds.data(), fds.size(), 0) <= 0)
    return;
  // Reading may drop a source from sources_: go by a copy.
  const std::vector<std::shared_ptr<MessageSource>> polled = sources_;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents)
      ReadSource(polled[i]);
}

void ThreadQueue::EnqueueSent(std::shared_ptr<SentMessage> message) {
  std::lock_guard lock(mutex_);
  sent_.push_back(std::move(message));
  sentWaiting_.store(true, std::memory_order_release);
}

bool ThreadQueue::EnqueuePosted(const MSG& msg) {
  MSG stamped = msg;
  stamped.time = Now();
  return posted_.Push(stamped);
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
  // What came before the agent was marked but maybe taken by a wait since.
  if (HasWork()) {
    signaled_.store(true, std::memory_order_relaxed);
    WriteSignal();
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
    sentWaiting_.store(!sent_.empty(), std::memory_order_relaxed);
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
  // Only what is queued now: messages that arrive meanwhile get their own
  // turn, after the loop's other events (paint, input, timers). The eventfd
  // stays readable meanwhile, so a nested loop (a modal window, a wait) that
  // a handler runs goes on with the queue where this one stands, in order.
  TakeHandoffs();
  std::size_t sentBudget = 0;
  if (sentWaiting_.load(std::memory_order_acquire)) {
    std::lock_guard lock(mutex_);
    sentBudget = sent_.size();
  }
  const std::uint64_t end = posted_.End();
  for (;;) {
    // Sent messages go first; the flag spares the lock while there are none.
    if (sentBudget > 0 && sentWaiting_.load(std::memory_order_acquire) && DispatchOneSent()) {
      --sentBudget;
      continue;
    }
    if (posted_.Position() >= end)
      break;
    const MSG* next = posted_.Front();
    if (!next)
      break;  // its poster is still writing it, and signals when done
    MSG posted = *next;
    posted_.Pop();
    DispatchPosted(posted);
  }
  if (!HasWork()) {
    Drain();
    if (!HasWork())
      return;
  }
  // More waits: the loop comes back once its other events had their turn.
  if (wakeFd_ >= 0 && !signaled_.exchange(true, std::memory_order_acq_rel))
    WriteSignal();
}

ThreadQueue::WaitResult ThreadQueue::WaitOnce(int extraFd, int timeoutMs) {
  TakeHandoffs();
  if (DispatchOneSent()) {
    while (DispatchOneSent()) {
    }
    return WaitResult::Woken;
  }
  // The wake-up, the caller's descriptor, then the adopted sources: a
  // message sent from another process while this thread waits is handled.
  constexpr std::size_t kFixed = 2;
  pollfd fixed[kFixed] = {{wakeFd_, POLLIN, 0}, {extraFd, POLLIN, 0}};
  std::vector<pollfd> many;
  pollfd* fds = fixed;
  if (!sources_.empty()) {
    many.assign(fixed, fixed + kFixed);
    for (const auto& source : sources_)
      many.push_back({source->fd(), POLLIN, 0});
    fds = many.data();
  }
  const nfds_t count = kFixed + sources_.size();
  int ready;
  do {
    ready = ::poll(fds, count, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0)
    return WaitResult::Timeout;
  if (fds[0].revents)
    Drain();
  if (count > kFixed) {
    // Reading may drop a source from sources_: go by a copy.
    readable_.clear();
    for (std::size_t i = kFixed; i < count; ++i)
      if (fds[i].revents)
        readable_.push_back(sources_[i - kFixed]);
    for (std::size_t i = 0; i < readable_.size(); ++i)
      ReadSource(readable_[i]);
    readable_.clear();
  }
  if (extraFd >= 0 && fds[1].revents)
    return WaitResult::FdReady;
  return WaitResult::Woken;
}

void ThreadQueue::EndWait() {
  if (HasWork())
    Signal();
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
  std::vector<std::shared_ptr<MessageSource>> handoffs;
  {
    // Posted messages still queued go with the queue.
    std::lock_guard lock(mutex_);
    closed_.store(true, std::memory_order_release);
    canAdopt_ = false;
    sent.swap(sent_);
    sentWaiting_.store(false, std::memory_order_relaxed);
    handoffs.swap(handoffs_);
    handoffWaiting_.store(false, std::memory_order_relaxed);
  }
  for (auto& message : sent)
    if (message->complete)
      message->complete(0);
  timers_.clear();
  timerIds_.clear();
  agent_.reset();  // and with it the notifiers of the sources
  // The listener reads them again; their messages for this thread's windows
  // find no window from now on.
  for (auto& source : sources_)
    source->Release(*this);
  for (auto& source : handoffs)
    source->Release(*this);
  sources_.clear();
  hook_ = nullptr;
  Registry::Instance().RemoveOwnedBy(this);
}

} // namespace win::detail

namespace win {

bool InSendMessageFromOtherProcess() { return detail::handlingOtherProcess; }

DWORD MessageSenderProcessId() { return detail::messageSender; }

} // namespace win
