// Internal: the message queue of one thread. Posted messages and messages
// sent from other threads or processes wait here until the owner thread
// takes them: from its Qt event loop (any loop, nested ones included), from
// PumpMessages, or while it waits on a send of its own.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/posted_queue.h"
#include "platform/win/types.h"
#include "platform/win/window.h"

namespace win::detail {

// A message sent to another thread's window. complete runs exactly once, on
// the thread that handled it, or with 0 when it could not be delivered.
struct SentMessage {
  HWND hwnd = 0;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  // A WM_COPYDATA that came from another process: its own copy of the data;
  // lparam then points to copy.
  COPYDATASTRUCT copy;
  std::string payload;
  // Sent by another process: pointer arguments other than WM_COPYDATA's mean
  // nothing here.
  bool fromOtherProcess = false;
  DWORD senderProcess = 0;
  std::function<void(LRESULT)> complete;
};

class LoopAgent;
class ThreadQueue;

// A stream of messages from another process that the owner thread of its
// windows reads itself once it runs a loop: the process's listener hands it
// over, so a message reaches its window with no thread in between.
class MessageSource {
public:
  enum class ReadResult {
    Keep,   // read on
    Leave,  // no longer the thread's: closed, or read by the listener again
  };
  virtual ~MessageSource() = default;
  virtual int fd() const = 0;
  // On the reader's thread: takes what has arrived (and what was read but
  // not yet taken) and queues it; runs no window procedure.
  virtual ReadResult Read(ThreadQueue& reader) = 0;
  // The reader's thread ends: the listener reads it again.
  virtual void Release(ThreadQueue& reader) = 0;
};

class ThreadQueue {
public:
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // The queue of the calling thread, made on first use.
  static const std::shared_ptr<ThreadQueue>& Current();
  // Lets the calling thread's loop serve its windows if it could not before.
  static void Touch();

  // Any thread. False when the owner thread has ended.
  bool Post(const MSG& msg);
  bool Send(std::shared_ptr<SentMessage> message);
  // Rouses the owner from a wait (a send it waits on has completed).
  void Wake();
  // Any thread: hands the source to the owner, who reads it from then on in
  // its loops and waits. False until the owner's Qt loop has run, and once
  // the owner has ended.
  bool Adopt(const std::shared_ptr<MessageSource>& source);

  // Owner thread only.
  bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }
  std::thread::id OwnerThread() const { return owner_; }
  // The owner's system thread id.
  DWORD OwnerThreadId() const { return ownerTid_; }
  // Lets the thread's Qt event loop deliver the queue, once the thread has one.
  void AttachToEventLoop();
  // Delivers the messages queued now (sent ones first).
  void DispatchPending();
  bool DispatchOneSent();
  enum class WaitResult { Woken, FdReady, Timeout };
  // Handles messages sent to this thread, then waits until something new is
  // sent to it, a send it waits on completes, extraFd (if not -1) turns
  // readable, or timeoutMs (-1: no limit) passes.
  WaitResult WaitOnce(int extraFd, int timeoutMs);
  // After a wait: the Qt loop must learn of posted messages that arrived.
  void EndWait();
  // Reads the sources the thread has adopted without waiting (a wait that is
  // no message loop still takes what other processes sent).
  void ReadSourcesNow();
  // While reading an adopted source: queue without a wake-up, since the
  // owner delivers the queue when the read is done.
  void EnqueueSent(std::shared_ptr<SentMessage> message);
  bool EnqueuePosted(const MSG& msg);
  // The Qt loop: the queue's wake-up, or an adopted source, fired.
  void OnLoopWake();
  void OnSourceReady(const std::shared_ptr<MessageSource>& source);

  TMessageEvent SetHook(TMessageEvent hook);
  bool RunHook(MSG& msg);

  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  void KillTimersOf(HWND hwnd);
  void OnTimer(int qtTimerId);

  // The owner thread ends: undelivered sends complete with 0, windows go.
  void Close();

private:
  // Any thread, after its news (a message, a completed send) is in place:
  // makes the eventfd readable unless it is already.
  void Signal();
  void WriteSignal();
  // Owner: takes the eventfd's count and clears the mark; news that comes
  // after is signalled anew, what came before is seen by the next look.
  void Drain();
  // Owner: whether a posted or sent message or an adopted source waits.
  bool HasWork();
  // Owner: starts reading the sources handed over.
  void TakeHandoffs();
  void ReadSource(const std::shared_ptr<MessageSource>& source);
  void DispatchPosted(MSG& msg);
  void DispatchSent(SentMessage& message);

  const std::thread::id owner_;
  const DWORD ownerTid_;
  int wakeFd_ = -1;
  PostedQueue posted_;

  std::mutex mutex_;  // guards sent_, handoffs_, canAdopt_
  std::deque<std::shared_ptr<SentMessage>> sent_;
  std::vector<std::shared_ptr<MessageSource>> handoffs_;
  bool canAdopt_ = false;  // the owner's Qt loop has run, and it has not ended
  std::atomic<bool> closed_{false};

  // Exchanged by every post, by the owner once per batch: away from the
  // lock and the fields the owner changes at every message.
  alignas(64) std::atomic<bool> signaled_{false};  // the eventfd is readable, or is about to be
  std::atomic<bool> sentWaiting_{false};           // sent_ is not empty (set under mutex_)
  std::atomic<bool> handoffWaiting_{false};        // handoffs_ is not empty (set under mutex_)

  // Owner thread only.
  alignas(64) bool ownsWindows_ = false;
  bool loopRuns_ = false;
  std::unique_ptr<LoopAgent> agent_;
  TMessageEvent hook_;
  std::map<std::pair<HWND, UINT_PTR>, int> timers_;  // -> Qt timer id
  std::map<int, std::pair<HWND, UINT_PTR>> timerIds_;
  std::vector<std::shared_ptr<MessageSource>> sources_;  // adopted
  std::vector<std::shared_ptr<MessageSource>> readable_;  // scratch of WaitOnce
};

// Calls a window procedure the way every dispatch does: an exception that
// escapes goes to the dispatch exception handler, never further.
LRESULT CallGuarded(const WindowProc& proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Marks what the calling thread handles now; gives the previous mark.
bool SetHandlingOtherProcess(bool fromOtherProcess);
// The process whose message the calling thread handles now (0: this one);
// gives the previous one.
DWORD SetMessageSender(DWORD processId);

// GetTickCount as a queued message's time: the kernel's tick-grained clock
// (a few milliseconds coarse, never ahead of GetTickCount), read in a few
// nanoseconds where the exact one takes tens; an injected source holds.
DWORD QueueTickCount();

// Runs the window's procedure on the calling thread (its owner).
LRESULT DispatchToWindow(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

} // namespace win::detail
