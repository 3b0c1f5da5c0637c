// Self-sizing worker pools.
//
// TvxThreadPool: callers post items (key, byte count, pointer) to an input queue; a
// manager thread hands them one at a time to the workers through a second queue. When
// an item has waited DispatchWait ms while every worker is busy, one worker is added
// (up to MaxWorkers); each Period the idle surplus above IdleLimit is halved (never
// below MinWorkers). Workers survive exceptions of one item; the manager logs a failed
// wait and goes on; at stop the items still queued are discarded with their references
// given back (DiscardItem).
//
// An item dispatched while nothing waits in the input queue or in the manager's hands,
// and a worker waits with nothing before it, goes to the workers' queue at once: the
// manager would hand it straight on, and skipping it saves a thread's wake-up on every
// connection event. Order, growth and shrinking stay as above: such an item overtakes
// nothing, and growth is only ever considered for an item no idle worker can take.
//
// TvxLogicThreadPool / TvxLogicWorkerThread: connection events (connected, closed,
// read side shut, message received). The events of one connection are handled one at
// a time, in the order they were dispatched; different connections run in parallel.
//
// A connection's events found by one of its engine's workers (the messages of a small
// read, a close) while no other event of that connection is queued or being handled are
// handled by that worker itself once it has finished the completion
// (TvxLogicThreadPool::Here); and events found by another thread go to one of the
// connection's engine workers when one is looking for work, except that a thread with
// an open Here of its own (the client's connection thread, for "connected") handles
// what was queued when it finishes and leaves later events to the pool; all of this
// only while no pool worker is looking. Handing them to a
// sleeping pool worker would only add a thread's wake-up, which after an idle spell
// costs more than the handling; a pool worker still looking takes them at once and
// handles them beside the engine's workers, which go on receiving.
// They still run one at a time and in order: the connection counts as scheduled until
// the events queued meanwhile are handled too. The engine keeps one of its workers for
// completions at all times, and once the pool is stopping every event goes through the
// pool again, which waits for those still being handled outside it.
//
// Two-phase: construct, then Start (the manager starts the initial workers).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/runtime/lock_mgr.h"
#include "core/runtime/vx_iocp.h"
#include "core/runtime/vx_thread.h"

class TvxCommUnit;
class TvxNetPacket;
struct TvxMessageSlice;
struct TvxCommUnitEvent;
class TvxThreadPool;
class TvxLogicThreadPool;

class TvxPoolWorkerThread : public TvxThread {
public:
  TvxPoolWorkerThread(TvxIOCP* workerPort, TvxEvent* pickupEvent, TvxThreadPool* pool)
      : WorkerPort(workerPort), PickupEvent(pickupEvent), Pool(pool) {}
  ~TvxPoolWorkerThread() override;

protected:
  void Run() override;
  // One item. The base raises "没有重写TvxPoolWorkerThread::Process方法".
  virtual void Process(uintptr_t key, uint32_t bytes, void* overlapped);

  TvxIOCP* WorkerPort;
  TvxEvent* PickupEvent;
  TvxThreadPool* Pool;
};

class TvxThreadPool : public TvxThread {
public:
  TvxThreadPool(uint32_t initialWorkers, uint32_t minWorkers, uint32_t maxWorkers, uint32_t idleLimit,
                uint32_t period, int32_t dispatchWait, int32_t extraWaitAtMax);
  // Stops (without limit) when still running, then destroys the workers.
  ~TvxThreadPool() override;

  // Key 0 raises "TvxThreadPool::Dispatch(), 0 is an invalid value for completionKey".
  void Dispatch(uintptr_t key, uint32_t bytes, void* overlapped);
  void SignalStop();
  // Signals stop and waits up to ms for the manager (and through it every worker). A
  // pool that does not end in time is logged and left running; false then.
  bool Stop(int64_t ms = io::kInfinite);

  uint32_t WorkerCount() const { return running_.load(); }
  int32_t BusyCount() const { return busy_.load(); }

  // Items handled by a thread outside the pool: true when the pool runs and takes work,
  // and the caller must call LeaveOutside when done; false once it is stopping (or has
  // not started), and the item is to be dispatched instead. The pool's stop waits for
  // every such item still being handled.
  bool EnterOutside();
  void LeaveOutside();

  const uint32_t InitialWorkers, MinWorkers, MaxWorkers, IdleLimit, Period;
  const int32_t DispatchWait, ExtraWaitAtMax;

protected:
  void Run() override;
  // For destructors of derived classes: stop, then give back every item still queued.
  void StopAndDrain();
  // A worker that no thread runs, for items handled outside the pool (EnterOutside).
  TvxPoolWorkerThread* CreateDetachedWorker() { return CreateWorkerThread(&workerPort_, &pickupEvent_); }
  // Whether a worker is looking for an item before it sleeps.
  bool WorkerLooking() const { return workerPort_.Looking() > 0; }
  // A new worker, not started, or null. The base raises
  // "没有重写TvxThreadPool::CreateWorkerThread方法".
  virtual TvxPoolWorkerThread* CreateWorkerThread(TvxIOCP* workerPort, TvxEvent* pickupEvent);
  // An item that will never be processed (the pool stopped): give back what it holds.
  virtual void DiscardItem(uintptr_t key, uint32_t bytes, void* overlapped);

private:
  friend class TvxPoolWorkerThread;
  // The workers' queue is first in, first out, and every post to it is numbered; the
  // n-th item taken is the n-th posted. A worker counts each item it takes (stop items
  // too) before it signals the pick-up event.
  uint64_t PostToWorkers(uintptr_t key, uint32_t bytes, void* overlapped);  // under handLock_
  void WorkerWaiting();
  void WorkerTook();
  void HandOver(uintptr_t key, uint32_t bytes, void* overlapped);
  void Shrink();
  void AddWorker();
  void RegisterWorker();
  void UnregisterWorker();
  void DrainInput();

  TvxEvent stopEvent_;
  TvxEvent pickupEvent_;
  TvxEvent noWorkersEvent_{true, true};
  TvxLock lock_;
  TvxIOCP workerPort_;
  TvxIOCP inputPort_;
  std::atomic<uint32_t> running_{0};
  std::atomic<int32_t> busy_{0};
  // Guards the choice between the two queues and the counts below.
  std::mutex handLock_;
  int64_t idleWaiting_ = 0;    // workers waiting to take an item, less items posted to them
  uint64_t inputBacklog_ = 0;  // items in the input queue or in the manager's hands
  uint64_t postedToWorkers_ = 0;
  bool directHandOff_ = true;  // false once the manager stops handing over
  std::atomic<uint64_t> takenByWorkers_{0};
  std::vector<std::unique_ptr<TvxPoolWorkerThread>> created_;
  std::atomic<bool> stopped_{false};
  // Set while the manager runs and the pool takes work; items handled outside it.
  std::atomic<bool> accepting_{false};
  std::atomic<int32_t> outside_{0};
};

class TvxLogicWorkerThread : public TvxPoolWorkerThread {
public:
  using TvxPoolWorkerThread::TvxPoolWorkerThread;

  // Handles the unit's queued events, oldest first, until none is left (the unit must
  // be scheduled, with this caller as its one handler). With handOnTo, only the events
  // queued at the call are handled; those queued meanwhile go to that pool.
  void RunUnitEvents(TvxCommUnit* unit, TvxLogicThreadPool* handOnTo = nullptr);

protected:
  void Process(uintptr_t key, uint32_t bytes, void* overlapped) override;
  // A message arrived; the packet is positioned at its first byte.
  virtual void OnReceived(TvxCommUnit* unit, TvxNetPacket* packet);
  virtual void OnConnected(TvxCommUnit* unit);
  virtual void OnClosed(TvxCommUnit* unit);
  virtual void OnReadShutdown(TvxCommUnit* unit);

private:
  class UnitEvents;
  void HandleEvent(TvxCommUnit* unit, uint32_t event, TvxNetPacket* packet);

  // The groups of events taken from a unit (TvxCommUnit::TakeEvents); kept from item
  // to item so that taking them allocates nothing.
  std::vector<std::vector<TvxCommUnitEvent>> groups_;
};

class TvxLogicThreadPool : public TvxThreadPool {
public:
  using TvxThreadPool::TvxThreadPool;
  ~TvxLogicThreadPool() override;

  // Takes a reference to the unit and to the packet (when given) for the event.
  virtual void Dispatch(TvxCommUnit* unit, TvxNetPacket* packet, uint32_t event);
  void DispatchConnected(TvxCommUnit* unit) { Dispatch(unit, nullptr, 0); }
  void DispatchClosed(TvxCommUnit* unit) { Dispatch(unit, nullptr, 1); }
  void DispatchReadShutdown(TvxCommUnit* unit) { Dispatch(unit, nullptr, 2); }
  void DispatchReceived(TvxCommUnit* unit, TvxNetPacket* packet) { Dispatch(unit, packet, 3); }
  // A message as the framing found it; the event takes over the slice's reference and
  // the worker that handles it copies it out when it is not Whole.
  void DispatchReceived(TvxCommUnit* unit, const TvxMessageSlice& message);

  // Posts the item that makes a worker run the unit's queued events. When no pool
  // worker is looking for work (the item would wake one), on a thread with an open Here
  // of this pool the first such unit is kept for that thread instead (mayKeep), and
  // otherwise the item goes to one of the unit's engine workers that is looking
  // (mayOffer; TvxSocketServer::OfferUnitEvents). Neither for the messages of large
  // reads: the pool handles them while the engine's workers go on receiving.
  void ScheduleUnit(TvxCommUnit* unit, bool mayKeep = true, bool mayOffer = true);

  // An engine worker's own handling of the events it finds (see the top of this file).
  // One per thread, used on that thread only: Open before a completion is handled,
  // Finish after it.
  class Here {
  public:
    // oneTake: for a thread with work of its own; it handles the events queued when it
    // finishes, and leaves later ones to the pool rather than staying on a busy unit.
    explicit Here(TvxLogicThreadPool* pool, bool oneTake = false) : pool_(pool), oneTake_(oneTake) {}
    ~Here();
    Here(const Here&) = delete;
    Here& operator=(const Here&) = delete;

    // The first Open also reaches the stack that events will need (see ReachStack),
    // unless Prepare did so already.
    void Open();
    // Reaches that stack now: for a thread made to handle events (an engine worker),
    // called at its start.
    void Prepare();
    // Keeps the unit whose events this thread was handed (an open Here keeps none yet).
    void Keep(TvxCommUnit* unit) { kept_ = unit; }
    // Handles the kept unit's events on this thread when allowed is true and the pool
    // takes work; otherwise schedules the unit on the pool. Closes either way.
    void Finish(bool allowed);
    bool Kept() const { return kept_ != nullptr; }

  private:
    friend class TvxLogicThreadPool;
    TvxLogicThreadPool* pool_;
    TvxCommUnit* kept_ = nullptr;
    bool open_ = false;
    bool oneTake_;
    bool reached_ = false;
    std::unique_ptr<TvxPoolWorkerThread> worker_;  // made on first use
  };

  // The byte count of the item that tells a worker to run a unit's queued events.
  static constexpr uint32_t kUnitEvents = 0xFFFFFFFFu;

protected:
  TvxPoolWorkerThread* CreateWorkerThread(TvxIOCP* workerPort, TvxEvent* pickupEvent) override;
  void DiscardItem(uintptr_t key, uint32_t bytes, void* overlapped) override;

private:
  // Queues the event (its packet's reference already taken) with a reference to the
  // unit, and schedules the unit when no worker is on it.
  void Enqueue(TvxCommUnit* unit, const TvxCommUnitEvent& e);
  // True when a thread outside the pool has taken the unit's events (ScheduleUnit).
  bool TakenOutside(TvxCommUnit* unit, bool mayKeep, bool mayOffer);
  static void DiscardUnitEvents(TvxCommUnit* unit);
};
