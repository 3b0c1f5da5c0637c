// The self-sizing pool and the logic pool's connection events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "core/runtime/engine_test_support.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/socket_server.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/io/spin.h"

namespace {

// Waits for a condition that the pool reaches on its own time, with a bound.
bool Eventually(const std::function<bool()>& done, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Items block until released.
class BlockingPool : public TvxThreadPool {
public:
  BlockingPool() : TvxThreadPool(6, 2, 10, 5, 500, 100, 500) {}
  ~BlockingPool() override { StopAndDrain(); }
  TvxEvent Release;
  std::atomic<int> Started{0}, Done{0};

protected:
  class Worker : public TvxPoolWorkerThread {
  public:
    using TvxPoolWorkerThread::TvxPoolWorkerThread;

  protected:
    void Process(uintptr_t, uint32_t, void*) override {
      auto* pool = static_cast<BlockingPool*>(Pool);
      pool->Started++;
      pool->Release.Wait();
      pool->Done++;
    }
  };
  TvxPoolWorkerThread* CreateWorkerThread(TvxIOCP* port, TvxEvent* pickup) override {
    return new Worker(port, pickup, this);
  }
};

TEST(LogicPool, IdlePoolShrinksFromSixToFive) {
  BlockingPool pool;
  pool.Start();
  EXPECT_TRUE(Eventually([&] { return pool.WorkerCount() == 6; }));
  EXPECT_TRUE(Eventually([&] { return pool.WorkerCount() == 5; }));
  EXPECT_TRUE(pool.Stop());
  EXPECT_EQ(pool.WorkerCount(), 0u);
  EXPECT_TRUE(pool.Stop());  // a second stop returns at once
}

TEST(LogicPool, GrowsToTenUnderLoadAndShrinksBackToFive) {
  BlockingPool pool;
  pool.Start();
  for (uintptr_t i = 1; i <= 10; ++i) pool.Dispatch(i, 0, nullptr);
  // Items 7 to 10 each wait until a worker is added for them.
  ASSERT_TRUE(Eventually([&] { return pool.Started.load() == 10; }));
  EXPECT_EQ(pool.WorkerCount(), 10u);
  EXPECT_EQ(pool.BusyCount(), 10);
  pool.Release.Set();
  ASSERT_TRUE(Eventually([&] { return pool.Done.load() == 10; }));
  // 10 idle -> 7 -> 5, and no further.
  EXPECT_TRUE(Eventually([&] { return pool.WorkerCount() == 5; }));
  EXPECT_TRUE(pool.Stop());
}

// Records the keys in the order the workers take them; one worker, so taking
// and handling order are the same.
class OrderPool : public TvxThreadPool {
public:
  explicit OrderPool(uint32_t workers) : TvxThreadPool(workers, workers, workers, workers, 500, 100, 500) {}
  ~OrderPool() override { StopAndDrain(); }
  std::mutex Mutex;
  std::vector<uintptr_t> Handled;
  std::atomic<int64_t> Discarded{0};
  TvxEvent Gate{true, true};

protected:
  class Worker : public TvxPoolWorkerThread {
  public:
    using TvxPoolWorkerThread::TvxPoolWorkerThread;

  protected:
    void Process(uintptr_t key, uint32_t, void*) override {
      auto* pool = static_cast<OrderPool*>(Pool);
      pool->Gate.Wait();
      std::lock_guard<std::mutex> g(pool->Mutex);
      pool->Handled.push_back(key);
    }
  };
  TvxPoolWorkerThread* CreateWorkerThread(TvxIOCP* port, TvxEvent* pickup) override {
    return new Worker(port, pickup, this);
  }
  void DiscardItem(uintptr_t, uint32_t, void*) override { Discarded++; }
};

// Items dispatched while earlier ones still wait (for the manager or for the one
// worker) are taken after them, whether or not an idle worker could take them at once.
TEST(LogicPool, ItemsAreTakenInTheOrderTheyWereDispatched) {
  OrderPool pool(1);
  pool.Start();
  ASSERT_TRUE(Eventually([&] { return pool.WorkerCount() == 1; }));
  constexpr uintptr_t kItems = 2000;
  for (uintptr_t round = 0; round < 4; ++round) {
    // Alternately with the worker held (items pile up) and free (most go straight on).
    if (round % 2 == 0) pool.Gate.Reset();
    for (uintptr_t i = 1; i <= kItems; ++i) {
      pool.Dispatch(round * kItems + i, 0, nullptr);
      if (i == kItems / 2) pool.Gate.Set();
    }
  }
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> g(pool.Mutex);
    return pool.Handled.size() == 4 * kItems;
  }));
  std::lock_guard<std::mutex> g(pool.Mutex);
  for (uintptr_t i = 0; i < 4 * kItems; ++i) ASSERT_EQ(pool.Handled[i], i + 1) << "at " << i;
}

// Threads dispatch while the pool stops: every item is either handled or given
// back, none is left behind the workers' stop items.
TEST(LogicPool, EveryItemDispatchedDuringAStopIsHandledOrDiscarded) {
  for (int run = 0; run < 20; ++run) {
    OrderPool pool(3);
    pool.Start();
    std::atomic<int64_t> dispatched{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
      callers.emplace_back([&] {
        for (;;) {
          try {
            pool.Dispatch(1, 0, nullptr);
          } catch (const std::exception&) {
            return;  // the pool has stopped taking items
          }
          dispatched++;
        }
      });
    ASSERT_TRUE(Eventually([&] { return dispatched.load() > 1000; }));
    EXPECT_TRUE(pool.Stop());
    for (auto& c : callers) c.join();
    std::lock_guard<std::mutex> g(pool.Mutex);
    EXPECT_EQ(static_cast<int64_t>(pool.Handled.size()) + pool.Discarded.load(), dispatched.load());
  }
}

TEST(LogicPool, KeyZeroIsRefused) {
  BlockingPool pool;
  try {
    pool.Dispatch(0, 0, nullptr);
    FAIL() << "no exception";
  } catch (const sys::Exception& e) {
    EXPECT_STREQ(e.what(), "TvxThreadPool::Dispatch(), 0 is an invalid value for completionKey");
  }
}

// A packet of size bytes, read from its start.
TvxNetPacket* PacketOfSize(TvxNetPacketAllocator& packets, int size) {
  TvxNetPacket* p = packets.Allocate();
  p->SetSize(size);
  p->SetPosition(0);
  return p;
}

class ThrowingWorker : public TvxLogicWorkerThread {
public:
  ThrowingWorker(TvxIOCP* port, TvxEvent* pickup, TvxThreadPool* pool, enginetest::Recorder* r)
      : TvxLogicWorkerThread(port, pickup, pool), recorder_(r) {}

protected:
  void OnReceived(TvxCommUnit* unit, TvxNetPacket* packet) override {
    recorder_->Add(unit, evReceived, packet);
    if (packet->GetSize() == 1) throw std::runtime_error("handler failed");
  }
  void OnClosed(TvxCommUnit* unit) override { recorder_->Add(unit, evClosed, nullptr); }

private:
  enginetest::Recorder* recorder_;
};

class ThrowingPool : public TvxLogicThreadPool {
public:
  explicit ThrowingPool(enginetest::Recorder* r) : TvxLogicThreadPool(2, 2, 10, 5, 500, 100, 500), recorder_(r) {}
  ~ThrowingPool() override { StopAndDrain(); }

protected:
  TvxPoolWorkerThread* CreateWorkerThread(TvxIOCP* port, TvxEvent* pickup) override {
    return new ThrowingWorker(port, pickup, this, recorder_);
  }

private:
  enginetest::Recorder* recorder_;
};

TEST(LogicPool, HandlerExceptionsAndUnknownEventsStillGiveTheReferencesBack) {
  sys::ScopedDebugCapture log;
  TvxNetPacketAllocator packets(10, 4096);
  enginetest::Recorder recorder;
  ThrowingPool pool(&recorder);
  pool.Start();
  {
    TvxSocketServer server(&pool, &packets, 1, 1);
    TvxCommUnit* unit = server.Units().Allocate(io::Socket::Create());
    auto packetOf = [&](int size) { return PacketOfSize(packets, size); };
    TvxNetPacket* failing = packetOf(1);
    TvxNetPacket* fine = packetOf(2);
    TvxNetPacket* odd = packetOf(3);
    pool.DispatchReceived(unit, failing);
    pool.Dispatch(unit, odd, 7);  // no handler for 7
    pool.DispatchReceived(unit, fine);
    for (TvxNetPacket* p : {failing, fine, odd}) p->Release();
    ASSERT_TRUE(recorder.WaitCount(evReceived, 2));
    EXPECT_TRUE(Eventually([&] { return unit->RefCount() == 1 && packets.InUseCount() == 0; }));
    EXPECT_TRUE(log.Contains("handler failed"));
    unit->Release();  // the owner lets go of an open unit: closed abortively, then returned
    ASSERT_TRUE(recorder.WaitCount(evClosed, 1));
    EXPECT_TRUE(server.Units().WaitAllReturned(10000));
    EXPECT_EQ(server.Units().FreeCount(), 1u);
  }
  EXPECT_TRUE(pool.Stop());
}

TEST(LogicPool, StopGivesBackTheReferencesOfEventsNotYetHandled) {
  TvxNetPacketAllocator packets(10, 4096);
  enginetest::Recorder recorder;
  ThrowingPool pool(&recorder);  // never started: nothing is handled
  {
    TvxSocketServer server(&pool, &packets, 1, 1);
    TvxCommUnit* unit = server.Units().Allocate(io::Socket::Create());
    TvxNetPacket* p = packets.Allocate();
    pool.DispatchReceived(unit, p);
    p->Release();
    EXPECT_EQ(unit->RefCount(), 2);
    EXPECT_TRUE(pool.Stop());  // the event's references go back
    EXPECT_EQ(unit->RefCount(), 1);
    EXPECT_EQ(packets.InUseCount(), 0u);
    unit->Close();  // the closed event finds the pool gone and is discarded
    unit->Release();
    EXPECT_TRUE(server.Units().WaitAllReturned(10000));
  }
}

// A thread with work of its own handles the events it found, and leaves those that
// come meanwhile to the pool, still one at a time and in order; with none left, the
// unit is free for the next event.
TEST(LogicPool, AThreadThatTakesOnceLeavesLaterEventsToThePoolInOrder) {
  // No thread looks for work before it sleeps: a pool worker that looked would take
  // the events instead (as it should), and which one does would be left to chance.
  struct NoLooks {
    std::chrono::nanoseconds budget = io::Spin::Budget();
    NoLooks() { io::Spin::SetBudget(std::chrono::nanoseconds(0)); }
    ~NoLooks() { io::Spin::SetBudget(budget); }
  } noLooks;
  for (const int meanwhile : {0, 1, 3}) {
    SCOPED_TRACE(meanwhile);
    TvxNetPacketAllocator packets(10, 4096);
    enginetest::Recorder recorder;
    enginetest::RecordingPool pool(&recorder, 2, 2, 2);
    pool.Start();
    {
      TvxSocketServer server(&pool, &packets, 1, 1);
      TvxCommUnit* unit = server.Units().Allocate(io::Socket::Create());
      auto dispatch = [&](int size) {
        TvxNetPacket* p = PacketOfSize(packets, size);
        pool.DispatchReceived(unit, p);
        p->Release();
      };
      const std::thread::id here = std::this_thread::get_id();
      // On the heap: the pool's threads write it, and a stack slot is used again by
      // the next case.
      struct Seen {
        std::mutex m;
        std::vector<std::pair<int64_t, bool>> events;  // size, handled here
        std::atomic<int> running{0}, overlapped{0};
      };
      auto seen = std::make_unique<Seen>();
      recorder.Hook = [&](TvxCommUnit*, uint32_t event, TvxNetPacket* p) {
        if (event != evReceived) return;
        if (seen->running.fetch_add(1) != 0) seen->overlapped++;
        {
          std::lock_guard<std::mutex> g(seen->m);
          seen->events.push_back({p->GetSize(), std::this_thread::get_id() == here});
        }
        if (p->GetSize() == 1)
          for (int i = 0; i < meanwhile; ++i) dispatch(2 + i);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen->running--;
      };
      dispatch(0);  // handled once the pool runs, which takes outside work from then on
      ASSERT_TRUE(recorder.WaitCount(evReceived, 1));
      // Its worker gone back to sleep.
      ASSERT_TRUE(Eventually([&] { return unit->RefCount() == 1; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      {
        TvxLogicThreadPool::Here mine(&pool, true);
        mine.Open();
        dispatch(1);
        ASSERT_TRUE(mine.Kept());
        mine.Finish(true);
      }
      dispatch(9);
      ASSERT_TRUE(recorder.WaitCount(evReceived, static_cast<size_t>(meanwhile) + 3));
      std::vector<std::pair<int64_t, bool>> expected{{0, false}, {1, true}};
      for (int i = 0; i < meanwhile; ++i) expected.push_back({2 + i, false});
      expected.push_back({9, false});
      {
        std::lock_guard<std::mutex> g(seen->m);
        EXPECT_EQ(seen->events, expected);
      }
      EXPECT_EQ(seen->overlapped.load(), 0);
      EXPECT_TRUE(Eventually([&] { return unit->RefCount() == 1 && packets.InUseCount() == 0; }));
      recorder.Hook = nullptr;
      unit->Release();
      ASSERT_TRUE(recorder.WaitCount(evClosed, 1));
      EXPECT_TRUE(server.Units().WaitAllReturned(10000));
    }
    EXPECT_TRUE(pool.Stop());
  }
}

}  // namespace
