#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/io/completion_queue.h"
#include "platform/io/error.h"
#include "platform/io/event.h"
#include "platform/io/spin.h"
#include "platform/io/thread.h"

using namespace std::chrono_literals;

namespace {

TEST(IoEvent, ManualResetStaysSignalledUntilReset) {
  io::Event e(true, false);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(IoEvent, AutoResetWakesOneWaitPerSet) {
  io::Event e(false, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
}

TEST(IoEvent, TimedWaitOnUnsignalledEventTimesOut) {
  io::Event e;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(e.Wait(30));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
}

TEST(IoEvent, SetFromAnotherThreadWakesAnInfiniteWait) {
  io::Event e;
  std::thread t([&] { e.Set(); });
  EXPECT_TRUE(e.Wait());
  t.join();
}

TEST(IoEvent, WaitForAnyReportsTheFirstSignalledEvent) {
  io::Event stop, go;
  EXPECT_EQ(io::WaitForAny({&stop, &go}, 0), io::kWaitTimedOut);
  go.Set();
  EXPECT_EQ(io::WaitForAny({&stop, &go}, io::kInfinite), 1);
  stop.Set();
  EXPECT_EQ(io::WaitForAny({&stop, &go}, io::kInfinite), 0);
}

TEST(IoEvent, AutoResetEventReleasesExactlyOneOfManyWaiters) {
  io::Event e(false, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (e.Wait(5000)) woken++;
    });
  for (int i = 0; i < 4; ++i) {
    e.Set();
    while (woken.load() < i + 1) std::this_thread::yield();
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(IoThread, StartTwiceRunsOneThread) {
  std::atomic<int> runs{0};
  io::Event release;
  io::Thread t;
  t.Start([&] { runs++; release.Wait(); });
  t.Start([&] { runs++; });
  EXPECT_FALSE(t.Wait(0));
  release.Set();
  EXPECT_TRUE(t.Wait());
  EXPECT_EQ(runs.load(), 1);
}

TEST(IoThread, WaitOnUnstartedThreadIsFalseAtOnce) {
  io::Thread t;
  EXPECT_FALSE(t.Wait(io::kInfinite));
}

TEST(IoThread, ExceptionInBodyEndsTheThreadQuietly) {
  io::Thread t;
  t.Start([] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(t.Wait());
}

TEST(IoThread, DestructorWaitsForTheBody) {
  std::atomic<bool> done{false};
  {
    io::Thread t;
    t.Start([&] {
      std::this_thread::sleep_for(20ms);
      done = true;
    });
  }
  EXPECT_TRUE(done.load());
}

// A thread object may be destroyed by its own body (the destructor then lets the
// thread run out): the end of the body must not touch the freed object.
TEST(IoThread, ObjectDestroyedByItsOwnBodyIsNotTouchedAfterwards) {
  auto deleted = std::make_shared<io::Event>();
  auto* t = new io::Thread;
  t->Start([t, deleted] {
    delete t;
    deleted->Set();
  });
  ASSERT_TRUE(deleted->Wait(5000));
  // The detached thread ends on its own; give it the chance to run its last steps
  // while this process is still checking memory.
  for (int i = 0; i < 50; ++i) std::this_thread::yield();
}

TEST(IoCompletionQueue, ItemsComeOutInPostOrderWithAllFourValues) {
  io::CompletionQueue q;
  int a, b;
  ASSERT_TRUE(q.Post(7, 100, &a));
  ASSERT_TRUE(q.Post(0, 0, nullptr));
  ASSERT_TRUE(q.Post(9, 0, &b, io::kWsaConnReset));
  io::Completion c;
  ASSERT_EQ(q.Dequeue(c, 0), io::DequeueStatus::Ok);
  EXPECT_EQ(c.Key, 7u);
  EXPECT_EQ(c.Bytes, 100u);
  EXPECT_EQ(c.Overlapped, &a);
  ASSERT_EQ(q.Dequeue(c, 0), io::DequeueStatus::Ok);
  EXPECT_EQ(c.Key, 0u);
  ASSERT_EQ(q.Dequeue(c, 0), io::DequeueStatus::FailedIo);
  EXPECT_EQ(c.Key, 9u);
  EXPECT_EQ(c.Overlapped, &b);
  EXPECT_EQ(c.Error, io::kWsaConnReset);
}

TEST(IoCompletionQueue, TimeOutIsToldApartFromClose) {
  io::CompletionQueue q;
  io::Completion c;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(q.Dequeue(c, 100), io::DequeueStatus::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
  q.Close();
  EXPECT_EQ(q.Dequeue(c, 100), io::DequeueStatus::Closed);
  EXPECT_FALSE(q.Post(1, 1, nullptr));
}

TEST(IoCompletionQueue, CloseWakesEveryWaiterAfterTheQueuedItems) {
  io::CompletionQueue q;
  std::atomic<int> closed{0}, items{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      io::Completion c;
      for (;;) {
        auto s = q.Dequeue(c, io::kInfinite);
        if (s == io::DequeueStatus::Closed) break;
        items++;
      }
      closed++;
    });
  q.Post(1, 0, nullptr);
  q.Post(2, 0, nullptr);
  q.Close();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(items.load(), 2);
  EXPECT_EQ(closed.load(), 3);
}

// A thread looks before it sleeps only right after its wait has handed it work;
// the look is used up whether it finds anything or not.
TEST(IoSpin, OnlyAThreadThatHasJustTakenWorkLooksAndOnlyOnce) {
  const auto budget = io::Spin::Budget();
  std::thread([] {
    io::Spin::SetBudget(std::chrono::seconds(10));  // a loaded machine may hold a look up
    int looks = 0;
    EXPECT_FALSE(io::Spin::Briefly([&] { return ++looks > 0; }));
    EXPECT_EQ(looks, 0);
    io::Spin::WorkTaken();
    EXPECT_TRUE(io::Spin::Briefly([&] { return ++looks == 3; }));
    EXPECT_EQ(looks, 3);
    EXPECT_FALSE(io::Spin::Armed());
    io::Spin::SetBudget(std::chrono::milliseconds(1));
    io::Spin::WorkTaken();
    EXPECT_FALSE(io::Spin::Briefly([] { return false; }));
    EXPECT_FALSE(io::Spin::Armed());
  }).join();
  io::Spin::SetBudget(budget);
}

TEST(IoCompletionQueue, ATakenItemArmsTheLookAndATimeOutDisarmsIt) {
  std::thread([] {
    io::CompletionQueue q;
    io::Completion c;
    q.Post(1, 0, nullptr);
    ASSERT_EQ(q.Dequeue(c, io::kInfinite), io::DequeueStatus::Ok);
    EXPECT_TRUE(io::Spin::Armed());
    EXPECT_EQ(q.Dequeue(c, 5), io::DequeueStatus::TimedOut);
    EXPECT_FALSE(io::Spin::Armed());
    EXPECT_EQ(q.Dequeue(c, 5), io::DequeueStatus::TimedOut);
  }).join();
}

// One consumer looks, another sleeps; two items arrive. The looking one takes
// one item and goes away: the second item must have woken the sleeper (which
// would otherwise sleep until the queue closes).
TEST(IoCompletionQueue, AnItemBeyondTheLookingThreadsWakesASleeper) {
  const auto budget = io::Spin::Budget();
  io::Spin::SetBudget(std::chrono::seconds(5));
  io::CompletionQueue q;
  std::atomic<bool> sleeperStarted{false}, sleeperDone{false};
  io::DequeueStatus sleeper = io::DequeueStatus::Closed, looker = io::DequeueStatus::Closed;
  std::thread b([&] {
    io::Completion c;
    sleeperStarted = true;
    sleeper = q.Dequeue(c, io::kInfinite);  // not armed: sleeps at once
    sleeperDone = true;
  });
  while (!sleeperStarted) std::this_thread::yield();
  std::thread a([&] {
    io::Completion c;
    io::Spin::WorkTaken();
    looker = q.Dequeue(c, io::kInfinite);
  });
  while (q.Looking() == 0) std::this_thread::yield();
  q.Post(1, 0, nullptr);
  q.Post(2, 0, nullptr);
  a.join();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!sleeperDone && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const bool sleeperWoken = sleeperDone;
  q.Close();
  b.join();
  io::Spin::SetBudget(budget);
  EXPECT_EQ(looker, io::DequeueStatus::Ok);
  EXPECT_TRUE(sleeperWoken);
  EXPECT_EQ(sleeper, io::DequeueStatus::Ok);
}

// A looking thread held off its processor (stopped here in a signal handler, as a
// busy machine's scheduler may keep it behind other processes for a time slice)
// cannot take the item it is counted for: once it has not looked for a while, an
// item wakes a sleeper instead of waiting for the looker to run again.
std::atomic<bool> g_holdLooker{false}, g_lookerHeld{false};
void HoldLookerWhileAsked(int) {
  g_lookerHeld = true;
  while (g_holdLooker.load()) {
  }
}

TEST(IoCompletionQueue, AnItemLeftToALookerHeldOffItsProcessorWakesASleeper) {
  const auto budget = io::Spin::Budget();
  io::Spin::SetBudget(std::chrono::seconds(10));
  struct sigaction hold {}, previous{};
  hold.sa_handler = HoldLookerWhileAsked;
  sigemptyset(&hold.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &hold, &previous), 0);
  io::CompletionQueue q;
  std::atomic<bool> sleeperStarted{false}, sleeperDone{false};
  io::DequeueStatus sleeper = io::DequeueStatus::Closed;
  std::thread looker([&] {
    io::Completion c;
    io::Spin::WorkTaken();
    q.Dequeue(c, io::kInfinite);
  });
  while (q.Looking() == 0) std::this_thread::yield();
  std::thread b([&] {
    io::Completion c;
    sleeperStarted = true;
    sleeper = q.Dequeue(c, io::kInfinite);  // not armed: sleeps at once
    sleeperDone = true;
  });
  while (!sleeperStarted) std::this_thread::yield();
  g_holdLooker = true;
  pthread_kill(looker.native_handle(), SIGUSR1);
  while (!g_lookerHeld) std::this_thread::yield();
  std::this_thread::sleep_for(5ms);  // well past kLookerHeldOffNs, and the sleeper asleep
  q.Post(1, 0, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!sleeperDone && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const bool sleeperWoken = sleeperDone;
  g_holdLooker = false;
  q.Close();
  looker.join();
  b.join();
  sigaction(SIGUSR1, &previous, nullptr);
  io::Spin::SetBudget(budget);
  EXPECT_TRUE(sleeperWoken);
  EXPECT_EQ(sleeper, io::DequeueStatus::Ok);
}

// The thread that went to sleep last is woken first, whichever way the item comes
// (its caches are still warm); one that timed out meanwhile is out of the order.
TEST(IoCompletionQueue, TheMostRecentSleeperIsWokenFirst) {
  enum class Way { Post, PostQuietlyThenWake, AfterAnotherTimedOut };
  for (Way way : {Way::Post, Way::PostQuietlyThenWake, Way::AfterAnotherTimedOut}) {
    SCOPED_TRACE(static_cast<int>(way));
    io::CompletionQueue q;
    std::atomic<uintptr_t> earlier{0}, latest{0};
    auto sleepFor = [&](std::atomic<uintptr_t>& took, int64_t ms, size_t sleepingThen) {
      std::thread t([&took, &q, ms] {
        io::Completion c;
        if (q.Dequeue(c, ms) == io::DequeueStatus::Ok) took = c.Key;
      });
      while (q.Sleeping() != sleepingThen) std::this_thread::yield();
      return t;
    };
    std::thread first = sleepFor(earlier, io::kInfinite, 1);
    if (way == Way::AfterAnotherTimedOut) {
      std::atomic<uintptr_t> none{0};
      sleepFor(none, 20, 2).join();
      ASSERT_EQ(q.Sleeping(), 1u);
    }
    std::thread last = sleepFor(latest, io::kInfinite, 2);
    if (way == Way::PostQuietlyThenWake) {
      q.PostQuietly(7, 0, nullptr);
      q.Wake(1);
    } else {
      q.Post(7, 0, nullptr);
    }
    last.join();
    EXPECT_EQ(latest.load(), 7u);
    EXPECT_EQ(q.Sleeping(), 1u);
    q.Close();
    first.join();
    EXPECT_EQ(earlier.load(), 0u);
  }
}

// Producers post in bursts, with Post and with PostQuietly and Wake, while
// consumers alternate between looking and sleeping: an item left to a looking
// consumer wakes nobody, and none may be stranded while every consumer sleeps.
TEST(IoCompletionQueue, EveryItemIsTakenOnceWhileConsumersLookBeforeTheySleep) {
  constexpr int kProducers = 3, kConsumers = 4, kPerProducer = 20000;
  io::CompletionQueue q;
  std::vector<std::atomic<int>> taken(kProducers * kPerProducer);
  std::atomic<int> total{0};
  std::vector<std::thread> consumers;
  for (int i = 0; i < kConsumers; ++i)
    consumers.emplace_back([&] {
      io::Completion c;
      while (q.Dequeue(c, io::kInfinite) == io::DequeueStatus::Ok) {
        taken[c.Key - 1]++;
        total++;
      }
    });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        const uintptr_t key = static_cast<uintptr_t>(p * kPerProducer + i + 1);
        if (i % 2 == 0) {
          q.Post(key, 0, nullptr);
        } else {
          q.PostQuietly(key, 0, nullptr);
          q.Wake(1);
        }
        if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 5)));
      }
    });
  for (auto& t : producers) t.join();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (total.load() < kProducers * kPerProducer && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(total.load(), kProducers * kPerProducer) << "items left in the queue: " << q.Size();
  q.Close();
  for (auto& t : consumers) t.join();
  for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i].load(), 1) << i;
}

// Two threads hand a turn back and forth through auto-reset events; each wait
// right after a turn looks first, and every turn still arrives exactly once.
TEST(IoEvent, TurnsHandedBackAndForthArriveOnceEachWhetherSeenByALookOrAWake) {
  io::Event ping(false, false), pong(false, false);
  constexpr int kTurns = 20000;
  int received = 0;
  std::thread other([&] {
    for (int i = 0; i < kTurns; ++i) {
      ASSERT_TRUE(ping.Wait(10000));
      if (i % 97 == 0) std::this_thread::sleep_for(200us);  // past the look: the wait sleeps
      pong.Set();
    }
  });
  for (int i = 0; i < kTurns; ++i) {
    ping.Set();
    ASSERT_TRUE(pong.Wait(10000));
    ++received;
  }
  other.join();
  EXPECT_EQ(received, kTurns);
  EXPECT_FALSE(ping.Wait(0));
  EXPECT_FALSE(pong.Wait(0));
}

TEST(IoError, ErrnoValuesMapToTheWinsockNumbersTheCoreTests) {
  struct Case {
    int Errno;
    int Win;
  };
  const Case cases[] = {{ECONNABORTED, 10053}, {ECONNRESET, 10054}, {EPIPE, 10054}, {ESHUTDOWN, 10058},
                        {ENOTSOCK, 10038},    {EBADF, 10038},      {ECANCELED, 995}, {EINPROGRESS, 997},
                        {ETIME, 258},         {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(io::WinErrorFromErrno(c.Errno), c.Win) << c.Errno;
  EXPECT_EQ(io::WinErrorFromErrno(ENOENT), 20000 + ENOENT);
}

}  // namespace
