#include "core/runtime/logic_thread_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/runtime/comm_unit.h"
#include "core/runtime/net_packet.h"
#include "core/runtime/socket_server.h"
#include "core/runtime/vx_exception.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"

namespace {

std::string DescribeException(const std::exception& e) {
  if (auto* vx = dynamic_cast<const TvxException*>(&e)) return vx->Location() + " - " + vx->what();
  return e.what();
}

// Calls handle for every event of the groups (taken from a unit, never empty) but the
// last, oldest first, and gives the last: its reference on the unit is the one given
// back only after the unit's queue has been looked at again.
template <typename Handle>
const TvxCommUnit::PendingEvent& EveryEventButTheLast(const std::vector<TvxCommUnit::EventGroup>& groups,
                                                      Handle handle) {
  const TvxCommUnit::PendingEvent& last = groups.back().back();
  for (const TvxCommUnit::EventGroup& group : groups)
    for (const TvxCommUnit::PendingEvent& e : group) {
      if (&e == &last) return last;
      handle(e);
    }
  return last;
}

// The open Here of this thread, if any.
thread_local TvxLogicThreadPool::Here* t_here = nullptr;

// A page of stack reached for the first time costs a page fault, and on a virtual
// machine with shadowed page tables one fault can cost as much as decoding a hundred
// rows. A thread that handles its connection's events sits shallow in its wait for
// them until the first large reply (the login's catalogue) goes deeper: it goes there
// once, ahead. An engine worker does so at its start: the port hands a connection's
// completions to whichever worker it wakes, so the first one a worker gets is often a
// reply that someone waits for (the file list's, the login's), and the faults would
// be paid inside that exchange. Another thread does so at its first completion. Its
// first pages stay resident for the thread's life.
[[gnu::noinline]] void ReachStack() {
  constexpr std::size_t kReached = std::size_t{16} << 10;
  constexpr std::size_t kPage = 4096;
  [[maybe_unused]] volatile char block[kReached];
  for (std::size_t i = 0; i < kReached; i += kPage) block[i] = 0;
  block[kReached - 1] = 0;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---- TvxPoolWorkerThread ----

TvxPoolWorkerThread::~TvxPoolWorkerThread() { JoinBeforeDestruction("TvxPoolWorkerThread"); }

void TvxPoolWorkerThread::Process(uintptr_t, uint32_t, void*) {
  throw sys::Exception("没有重写TvxPoolWorkerThread::Process方法");
}

void TvxPoolWorkerThread::Run() {
  for (;;) {
    uintptr_t key = 0;
    uint32_t bytes = 0;
    void* overlapped = nullptr;
    Pool->WorkerWaiting();
    try {
      WorkerPort->GetStatus(key, bytes, overlapped, io::kInfinite);
    } catch (const std::exception& e) {
      sys::OutputDebugString("TvxPoolWorkerThread::Execute() - Exception: " + DescribeException(e));
      break;  // the port is gone: the pool is going away
    }
    Pool->WorkerTook();
    PickupEvent->Set();
    if (key == 0) break;
    Pool->busy_.fetch_add(1);
    try {
      Process(key, bytes, overlapped);
    } catch (const std::exception& e) {
      sys::OutputDebugString("TvxPoolWorkerThread::Execute() - Exception: " + DescribeException(e));
    } catch (...) {
      sys::OutputDebugString("TvxPoolWorkerThread::Execute() - Unexpected exception");
    }
    Pool->busy_.fetch_sub(1);
  }
  Pool->UnregisterWorker();
}

// ---- TvxThreadPool ----

TvxThreadPool::TvxThreadPool(uint32_t initialWorkers, uint32_t minWorkers, uint32_t maxWorkers, uint32_t idleLimit,
                             uint32_t period, int32_t dispatchWait, int32_t extraWaitAtMax)
    : InitialWorkers(initialWorkers),
      MinWorkers(minWorkers),
      MaxWorkers(maxWorkers),
      IdleLimit(idleLimit),
      Period(period),
      DispatchWait(dispatchWait),
      ExtraWaitAtMax(extraWaitAtMax) {}

TvxThreadPool::~TvxThreadPool() { StopAndDrain(); }

void TvxThreadPool::StopAndDrain() {
  SignalStop();
  if (Started()) Wait(io::kInfinite);
  inputPort_.Close();
  DrainInput();
}

TvxPoolWorkerThread* TvxThreadPool::CreateWorkerThread(TvxIOCP*, TvxEvent*) {
  throw sys::Exception("没有重写TvxThreadPool::CreateWorkerThread方法");
}

void TvxThreadPool::DiscardItem(uintptr_t, uint32_t, void*) {}

void TvxThreadPool::Dispatch(uintptr_t key, uint32_t bytes, void* overlapped) {
  if (key == 0) throw sys::Exception("TvxThreadPool::Dispatch(), 0 is an invalid value for completionKey");
  std::lock_guard<std::mutex> guard(handLock_);
  if (directHandOff_ && inputBacklog_ == 0 && idleWaiting_ > 0) {
    PostToWorkers(key, bytes, overlapped);
    return;
  }
  inputPort_.PostStatus(key, bytes, overlapped);
  ++inputBacklog_;
}

uint64_t TvxThreadPool::PostToWorkers(uintptr_t key, uint32_t bytes, void* overlapped) {
  workerPort_.PostStatus(key, bytes, overlapped);
  --idleWaiting_;
  return ++postedToWorkers_;
}

void TvxThreadPool::WorkerWaiting() {
  std::lock_guard<std::mutex> guard(handLock_);
  ++idleWaiting_;
}

void TvxThreadPool::WorkerTook() { takenByWorkers_.fetch_add(1, std::memory_order_acq_rel); }

bool TvxThreadPool::EnterOutside() {
  // Counted before the flag is read, and the stop clears the flag before it reads the
  // count: either this item is refused or the stop waits for it.
  outside_.fetch_add(1);
  if (accepting_.load()) return true;
  outside_.fetch_sub(1);
  return false;
}

void TvxThreadPool::LeaveOutside() { outside_.fetch_sub(1); }

void TvxThreadPool::SignalStop() {
  stopEvent_.Set();
  try {
    inputPort_.PostStatus(0, 0, nullptr);  // wakes the manager's wait for input
  } catch (const std::exception&) {
  }
}

bool TvxThreadPool::Stop(int64_t ms) {
  SignalStop();
  if (!Started()) {
    // No manager to do it: from now on nothing is taken, and what waits is given back.
    inputPort_.Close();
    DrainInput();
    return true;
  }
  if (Wait(ms)) return true;
  sys::OutputDebugString("TvxThreadPool::Stop() - the pool did not stop within " + std::to_string(ms) +
                         " ms; it is left running");
  return false;
}

void TvxThreadPool::RegisterWorker() {
  TvxAutoLock guard(lock_);
  if (running_.load() == 0) noWorkersEvent_.Reset();
  running_.fetch_add(1);
}

void TvxThreadPool::UnregisterWorker() {
  TvxAutoLock guard(lock_);
  if (running_.fetch_sub(1) == 1) noWorkersEvent_.Set();
}

void TvxThreadPool::AddWorker() {
  TvxPoolWorkerThread* raw = CreateWorkerThread(&workerPort_, &pickupEvent_);
  if (!raw) return;
  std::unique_ptr<TvxPoolWorkerThread> worker(raw);
  // Counted before it runs, so that a stop never misses a worker that is starting.
  RegisterWorker();
  try {
    worker->Start();
  } catch (...) {
    UnregisterWorker();
    throw;
  }
  TvxAutoLock guard(lock_);
  created_.push_back(std::move(worker));
}

void TvxThreadPool::HandOver(uintptr_t key, uint32_t bytes, void* overlapped) {
  pickupEvent_.Reset();
  uint64_t number;
  {
    std::lock_guard<std::mutex> guard(handLock_);
    number = PostToWorkers(key, bytes, overlapped);
    --inputBacklog_;  // in the workers' queue now: an item dispatched next queues behind it
  }
  const auto pickedUp = [&] { return takenByWorkers_.load(std::memory_order_acquire) >= number; };
  const int64_t wait = DispatchWait + (busy_.load() == static_cast<int32_t>(MaxWorkers) ? ExtraWaitAtMax : 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  bool added = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int which = io::WaitForAny({pickupEvent_.Handle(), stopEvent_.Handle()}, std::max<int64_t>(0, left.count()));
    if (which == 1) return;
    if (which == 0) {
      // The pick-up of an item posted ahead of this one does not count.
      if (pickedUp()) return;
      pickupEvent_.Reset();
      if (pickedUp()) return;
      continue;
    }
    if (pickedUp()) return;
    const uint32_t n = running_.load();
    if (!added && n == static_cast<uint32_t>(busy_.load()) && n < MaxWorkers) {
      AddWorker();
      added = true;
    }
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  }
}

void TvxThreadPool::Shrink() {
  const uint32_t n = running_.load();
  if (n <= MinWorkers) return;
  const int32_t busy = busy_.load();
  const uint32_t idle = n > static_cast<uint32_t>(busy) ? n - static_cast<uint32_t>(busy) : 0;
  if (idle <= IdleLimit) return;
  const uint32_t stops = (idle - IdleLimit) / 2 + 1;
  std::lock_guard<std::mutex> guard(handLock_);
  for (uint32_t i = 0; i < stops; ++i) PostToWorkers(0, 0, nullptr);
}

void TvxThreadPool::DrainInput() {
  for (;;) {
    uintptr_t key = 0;
    uint32_t bytes = 0;
    void* overlapped = nullptr;
    try {
      if (!inputPort_.GetStatus(key, bytes, overlapped, 0)) return;
    } catch (const std::exception&) {
      return;  // closed and empty
    }
    if (key != 0) DiscardItem(key, bytes, overlapped);
  }
}

void TvxThreadPool::Run() {
  accepting_ = true;
  for (uint32_t i = 0; i < InitialWorkers; ++i) {
    try {
      AddWorker();
    } catch (const std::exception& e) {
      sys::OutputDebugString("TvxThreadPool::Execute() - Exception: " + DescribeException(e));
    }
  }
  int64_t last = NowMs();
  while (!stopEvent_.IsSet()) {
    uintptr_t key = 0;
    uint32_t bytes = 0;
    void* overlapped = nullptr;
    bool taken = false;
    try {
      taken = inputPort_.GetStatus(key, bytes, overlapped, Period);
    } catch (const std::exception& e) {
      sys::OutputDebugString("TvxThreadPool::Execute() - Exception: " + DescribeException(e));
      if (stopEvent_.Wait(Period)) break;  // logged; the manager goes on
      continue;
    }
    if (stopEvent_.IsSet()) {
      if (taken && key != 0) DiscardItem(key, bytes, overlapped);
      break;
    }
    if (taken && key == 0) continue;  // only the wake-up of a stop
    try {
      if (taken) {
        HandOver(key, bytes, overlapped);
        if (NowMs() - last >= Period) {
          Shrink();
          last = NowMs();
        }
      } else {
        Shrink();
      }
    } catch (const std::exception& e) {
      sys::OutputDebugString("TvxThreadPool::Dispatch() - Exception: " + DescribeException(e));
    }
  }
  accepting_ = false;
  {
    // From here on every item goes to the input queue, which is drained below: none
    // is left behind the stop items.
    std::lock_guard<std::mutex> guard(handLock_);
    directHandOff_ = false;
    const uint32_t n = running_.load();
    for (uint32_t i = 0; i < n; ++i) PostToWorkers(0, 0, nullptr);
  }
  noWorkersEvent_.Wait();
  // Items handled outside the pool end like the workers' (their threads may need this
  // pool's owner to serve them meanwhile, as with the workers).
  while (outside_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Nothing more is taken: what is left gives its references back.
  inputPort_.Close();
  DrainInput();
}

// ---- TvxLogicWorkerThread ----

void TvxLogicWorkerThread::OnReceived(TvxCommUnit*, TvxNetPacket*) {}
void TvxLogicWorkerThread::OnConnected(TvxCommUnit*) {}
void TvxLogicWorkerThread::OnClosed(TvxCommUnit*) {}
void TvxLogicWorkerThread::OnReadShutdown(TvxCommUnit*) {}

void TvxLogicWorkerThread::HandleEvent(TvxCommUnit* unit, uint32_t event, TvxNetPacket* packet) {
  try {
    switch (event) {
      case evConnected:
        OnConnected(unit);
        break;
      case evClosed:
        OnClosed(unit);
        break;
      case evReadShutdown:
        OnReadShutdown(unit);
        break;
      case evReceived:
        OnReceived(unit, packet);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    sys::OutputDebugString("TvxLogicWorkerThread::Process() - Exception: " + DescribeException(e));
  } catch (...) {
    sys::OutputDebugString("TvxLogicWorkerThread::Process() - Unexpected exception");
  }
}

// Runs the queued events of one unit, oldest first, batch after batch until none is
// left. What the engine's threads touch too is given back in groups: handled packets
// go back to the pool under one lock for many, and the unit's backlog and references
// are settled with one update each. A message still to be copied out is copied into
// one packet, used again for the next message as long as no handler keeps it, so the
// copy and the handler work on memory this thread has just used.
class TvxLogicWorkerThread::UnitEvents {
public:
  UnitEvents(TvxLogicWorkerThread& worker, TvxCommUnit* unit, TvxLogicThreadPool* handOnTo)
      : worker_(worker), unit_(unit), handOnTo_(handOnTo) {}

  void Run() {
    std::vector<TvxCommUnit::EventGroup>& groups = worker_.groups_;
    bool more = unit_->TakeEvents(groups);
    while (more) {
      const TvxCommUnit::PendingEvent& last =
          EveryEventButTheLast(groups, [this](const TvxCommUnit::PendingEvent& e) {
            Handle(e);
            ++released_;
            if (freed_.size() >= kGroup || released_ >= static_cast<int32_t>(kGroup)) Settle();
          });
      Handle(last);
      Settle();
      if (handOnTo_) {
        // Queued events hold the unit too: it outlives the release below.
        if (unit_->EventsQueuedSinceTake()) handOnTo_->ScheduleUnit(unit_, false, false);
        more = false;
      } else {
        more = unit_->TakeEvents(groups);
      }
      // Given back only now: the last reference may return the unit to its allocator.
      unit_->Release();
    }
    if (copy_) copy_->ReleaseInto(freed_);
    TvxNetPacketAllocator::FreeBatch(freed_);
  }

private:
  static constexpr size_t kGroup = 64;

  void Handle(const TvxCommUnit::PendingEvent& e) {
    if (e.Event != evReceived || e.Offset < 0) {
      worker_.HandleEvent(unit_, e.Event, e.Packet);
      if (e.Event == evReceived) Count(e);
      if (e.Packet) e.Packet->ReleaseInto(freed_);
      return;
    }
    TvxNetPacket* message = CopyOut(e);
    worker_.HandleEvent(unit_, e.Event, message);
    Count(e);
    if (message->RefCount() == 1) copy_ = message;  // nobody else holds it: used again
    else message->ReleaseInto(freed_);
    if (e.Packet != source_) {
      ReleaseSource();
      source_ = e.Packet;
    }
    ++sourceRefs_;
  }

  TvxNetPacket* CopyOut(const TvxCommUnit::PendingEvent& e) {
    TvxNetPacketAllocator* pool = e.Packet->Owner();
    TvxNetPacket* message = copy_;
    copy_ = nullptr;
    if (message && message->Owner() != pool) {
      message->ReleaseInto(freed_);
      message = nullptr;
    }
    if (!message) message = pool->AllocateFor(e.Length);
    CopyMessage(TvxMessageSlice{e.Packet, e.Offset, e.Length, false}, message);
    return message;
  }

  void Count(const TvxCommUnit::PendingEvent& e) {
    ++handled_;
    handledBytes_ += e.Bytes;
  }

  void ReleaseSource() {
    if (sourceRefs_ > 0) source_->ReleaseInto(freed_, sourceRefs_);
    source_ = nullptr;
    sourceRefs_ = 0;
  }

  void Settle() {
    ReleaseSource();
    TvxNetPacketAllocator::FreeBatch(freed_);
    unit_->MessagesHandled(handled_, handledBytes_);
    unit_->ReleaseHeldEvents(released_);  // the last event of a batch still holds the unit
    handled_ = handledBytes_ = 0;
    released_ = 0;
  }

  TvxLogicWorkerThread& worker_;
  TvxCommUnit* unit_;
  TvxLogicThreadPool* handOnTo_;
  std::vector<TvxNetPacket*> freed_;
  TvxNetPacket* copy_ = nullptr;    // the packet the next cut message is copied into
  TvxNetPacket* source_ = nullptr;  // packet the last cut messages lay in
  int32_t sourceRefs_ = 0;          // their references on it, not yet given back
  int64_t handled_ = 0, handledBytes_ = 0;
  int32_t released_ = 0;            // events whose unit reference is not yet given back
};

void TvxLogicWorkerThread::RunUnitEvents(TvxCommUnit* unit, TvxLogicThreadPool* handOnTo) {
  UnitEvents(*this, unit, handOnTo).Run();
}

void TvxLogicWorkerThread::Process(uintptr_t key, uint32_t bytes, void* overlapped) {
  auto* unit = reinterpret_cast<TvxCommUnit*>(key);
  if (bytes == TvxLogicThreadPool::kUnitEvents) {
    RunUnitEvents(unit);
    return;
  }
  // An item in the plain form: key unit, count event, pointer packet.
  auto* packet = TvxNetPacket::FromOverlapped(overlapped);
  HandleEvent(unit, bytes, packet);
  unit->Release();
  if (packet) packet->Release();
}

// ---- TvxLogicThreadPool ----

TvxLogicThreadPool::~TvxLogicThreadPool() { StopAndDrain(); }

TvxPoolWorkerThread* TvxLogicThreadPool::CreateWorkerThread(TvxIOCP* workerPort, TvxEvent* pickupEvent) {
  return new TvxLogicWorkerThread(workerPort, pickupEvent, this);
}

void TvxLogicThreadPool::Dispatch(TvxCommUnit* unit, TvxNetPacket* packet, uint32_t event) {
  if (!unit) throw sys::Exception("TvxThreadPool::Dispatch(), 0 is an invalid value for completionKey");
  if (packet) packet->AddRef();
  // A received packet holds on to all of its memory until it is handled.
  const int64_t bytes = packet && event == evReceived ? packet->Body().Capacity() : 0;
  Enqueue(unit, {event, packet, -1, 0, bytes});
}

void TvxLogicThreadPool::DispatchReceived(TvxCommUnit* unit, const TvxMessageSlice& message) {
  if (!unit) throw sys::Exception("TvxThreadPool::Dispatch(), 0 is an invalid value for completionKey");
  Enqueue(unit, message.Whole ? TvxCommUnit::PendingEvent{evReceived, message.Packet, -1, 0,
                                                          message.Packet->Body().Capacity()}
                              : TvxCommUnit::PendingEvent{evReceived, message.Packet, message.Offset,
                                                          message.Length, message.Length});
}

void TvxLogicThreadPool::Enqueue(TvxCommUnit* unit, const TvxCommUnitEvent& e) {
  unit->AddEventRef();
  if (unit->QueueEvent(e)) ScheduleUnit(unit);  // else a worker is on this unit already
}

// A pool worker looking for work takes the item without a wake-up, and handles the
// events beside the engine's workers: then the pool takes them.
bool TvxLogicThreadPool::TakenOutside(TvxCommUnit* unit, bool mayKeep, bool mayOffer) {
  if ((!mayKeep && !mayOffer) || WorkerLooking()) return false;
  if (Here* here = t_here; mayKeep && here && here->pool_ == this && !here->kept_) {
    here->kept_ = unit;
    return true;
  }
  return mayOffer && unit->Server() && unit->Server()->OfferUnitEvents(unit);
}

void TvxLogicThreadPool::ScheduleUnit(TvxCommUnit* unit, bool mayKeep, bool mayOffer) {
  if (TakenOutside(unit, mayKeep, mayOffer)) return;
  try {
    TvxThreadPool::Dispatch(reinterpret_cast<uintptr_t>(unit), kUnitEvents, nullptr);
  } catch (const std::exception&) {
    DiscardUnitEvents(unit);  // the pool has stopped
  }
}

void TvxLogicThreadPool::DiscardUnitEvents(TvxCommUnit* unit) {
  std::vector<TvxCommUnit::EventGroup> groups;
  bool more = unit->TakeEvents(groups);
  while (more) {
    const TvxCommUnit::PendingEvent& last =
        EveryEventButTheLast(groups, [unit](const TvxCommUnit::PendingEvent& e) {
          if (e.Event == evReceived) unit->MessageHandled(e.Bytes);
          if (e.Packet) e.Packet->Release();
          unit->Release();
        });
    if (last.Event == evReceived) unit->MessageHandled(last.Bytes);
    TvxNetPacket* lastPacket = last.Packet;
    more = unit->TakeEvents(groups);
    if (lastPacket) lastPacket->Release();
    unit->Release();
  }
}

void TvxLogicThreadPool::DiscardItem(uintptr_t key, uint32_t bytes, void* overlapped) {
  auto* unit = reinterpret_cast<TvxCommUnit*>(key);
  if (bytes == kUnitEvents) {
    DiscardUnitEvents(unit);
    return;
  }
  if (auto* packet = TvxNetPacket::FromOverlapped(overlapped)) packet->Release();
  unit->Release();
}

// ---- TvxLogicThreadPool::Here ----

TvxLogicThreadPool::Here::~Here() {
  if (open_) Finish(false);
}

void TvxLogicThreadPool::Here::Prepare() {
  if (!reached_) {
    reached_ = true;
    ReachStack();
  }
}

void TvxLogicThreadPool::Here::Open() {
  Prepare();
  open_ = true;
  t_here = this;
}

void TvxLogicThreadPool::Here::Finish(bool allowed) {
  t_here = nullptr;
  open_ = false;
  TvxCommUnit* unit = kept_;
  kept_ = nullptr;
  if (!unit) return;
  if (allowed && pool_->EnterOutside()) {
    TvxLogicWorkerThread* worker = nullptr;
    try {
      if (!worker_) worker_.reset(pool_->CreateDetachedWorker());
      worker = dynamic_cast<TvxLogicWorkerThread*>(worker_.get());
    } catch (const std::exception& e) {
      sys::OutputDebugString("TvxLogicThreadPool::Here::Finish() - Exception: " + DescribeException(e));
    }
    if (worker) {
      struct Leave {
        TvxThreadPool* pool;
        ~Leave() { pool->LeaveOutside(); }
      } leave{pool_};
      worker->RunUnitEvents(unit, oneTake_ ? pool_ : nullptr);
      return;
    }
    pool_->LeaveOutside();  // no worker to handle them here: the pool takes them
  }
  pool_->ScheduleUnit(unit, false, false);
}
