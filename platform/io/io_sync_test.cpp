#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/io/completion_queue.h"
#include "platform/io/error.h"
#include "platform/io/event.h"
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
