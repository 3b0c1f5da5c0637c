// Threads, events and completion ports of the core.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "core/runtime/vx_iocp.h"
#include "core/runtime/vx_thread.h"
#include "platform/base/exception.h"

namespace {

// Run counts its runs, blocks on Go, and throws when Throw is set. This lets the tests hold the
// thread in mid-run.
class CountingThread : public TvxThread {
public:
  // Joining here, before Go and Runs are destroyed, keeps a running Run from touching members that
  // are gone.
  ~CountingThread() override { JoinBeforeDestruction("CountingThread"); }
  std::atomic<int> Runs{0};
  TvxEvent Go;
  bool Throw = false;

protected:
  void Run() override {
    Runs++;
    Go.Wait();
    if (Throw) throw std::runtime_error("from Run");
  }
};

TEST(VxThread, StartTwiceRunsOneThread) {
  CountingThread t;
  t.Start();
  // The second Start must not launch another thread. Runs staying at 1 after the join proves it.
  t.Start();
  // Run is blocked on Go, so a zero wait reports the thread as still running.
  EXPECT_FALSE(t.Wait(0));
  t.Go.Set();
  EXPECT_TRUE(t.Wait());
  EXPECT_EQ(t.Runs.load(), 1);
}

TEST(VxThread, WaitOnAThreadNeverStartedIsFalseAtOnce) {
  CountingThread t;
  EXPECT_FALSE(t.Wait(io::kInfinite));
}

TEST(VxThread, AnExceptionInRunEndsTheThreadQuietly) {
  CountingThread t;
  t.Throw = true;
  // Go is set before Start, so Run passes its wait and throws at once. Wait returning true shows
  // that the exception ended the thread instead of escaping it.
  t.Go.Set();
  t.Start();
  EXPECT_TRUE(t.Wait());
}

TEST(VxThread, EventWaitOfZeroTestsWithoutWaiting) {
  TvxEvent e;
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));  // manual reset: still signalled
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(VxThreadIocp, GetStatusTimesOutWith258AndPostedItemsComeBack) {
  TvxIOCP port;
  uintptr_t key = 5;
  uint32_t bytes = 5;
  void* ov = nullptr;
  int error = 0;
  auto t0 = std::chrono::steady_clock::now();
  // On an empty queue, a 100 ms wait must last at least 100 ms and report 258 as the time-out.
  EXPECT_FALSE(port.GetStatus(key, bytes, ov, 100, &error));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_EQ(error, 258);
  int item;
  port.PostStatus(0, 0, nullptr);  // key 0 is accepted: the pools' stop item
  port.PostStatus(9, 42, &item);
  // Posted items come back in the order they were posted, with key, byte count and pointer
  // unchanged.
  ASSERT_TRUE(port.GetStatus(key, bytes, ov, 0));
  EXPECT_EQ(key, 0u);
  ASSERT_TRUE(port.GetStatus(key, bytes, ov, 0));
  EXPECT_EQ(key, 9u);
  EXPECT_EQ(bytes, 42u);
  EXPECT_EQ(ov, &item);
}

TEST(VxThreadIocp, AClosedPortFailsWaitsAndPosts) {
  TvxIOCP port;
  port.Close();
  uintptr_t key = 0;
  uint32_t bytes = 0;
  void* ov = nullptr;
  int error = 0;
  // On a closed port WaitStatus returns false instead of throwing, and the error is nonzero (6).
  EXPECT_FALSE(port.WaitStatus(key, bytes, ov, &error));
  EXPECT_NE(error, 0);
  try {
    port.GetStatus(key, bytes, ov, 10);
    FAIL() << "no exception";
  } catch (const sys::Exception& e) {
    // Only the message prefix is checked, because the error number follows it.
    EXPECT_EQ(std::string(e.what()).rfind("TvxIOCP::GetStatus() - GetQueuedCompletionStatus:", 0), 0u);
  }
  try {
    port.PostStatus(1, 0, nullptr);
    FAIL() << "no exception";
  } catch (const sys::Exception& e) {
    EXPECT_STREQ(e.what(), "TvxIOCP::PostStatus() - PostQueuedCompletionStatus");
  }
}

}  // namespace
