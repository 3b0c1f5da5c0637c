/*
 * Tests NotifyProcessExit against a window made by AllocateHWnd, whose procedure records each
 * kEnded message as a Notice. Each test starts helper processes, registers them for notices, and
 * waits with test::WaitUntil until the expected number of notices has arrived.
 */
#include "platform/win/process_watch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win/win_test_runtime.h"
#include "platform/win/win_test_support.h"
#include "platform/win/window.h"

namespace win {
namespace {

// Registered during static initialization, before any test runs.
const auto* const runtimeFolder = ::testing::AddGlobalTestEnvironment(new test::PrivateRuntimeFolder);

// Messages other than this one are ignored by the window procedure.
constexpr UINT kEnded = WM_USER + 7;

struct Notice {
  WPARAM code;
  LPARAM process;
};

class WinProcessWatch : public ::testing::Test {
protected:
  void SetUp() override {
    window_ = AllocateHWnd([this](TMessage& m) {
      if (m.Msg == kEnded)
        notices_.push_back({m.WParam, m.LParam});
    });
  }
  void TearDown() override { DeallocateHWnd(window_); }

  HANDLE Start(const std::vector<std::string>& args) {
    PROCESS_INFORMATION info;
    EXPECT_TRUE(CreateProcess(KW_WIN_PEER, args, std::nullopt, "", info));
    return info.hProcess;
  }

  HWND window_ = 0;
  std::vector<Notice> notices_;
};

TEST_F(WinProcessWatch, TheEndOfEachProcessIsPostedWithItsExitCodeAndHandle) {
  const HANDLE first = Start({"exit", "7"});
  // The first helper exits by itself while the second sleeps until it is terminated, so the single
  // first notice must belong to the first.
  const HANDLE second = Start({"sleep"});
  ASSERT_TRUE(NotifyProcessExit(first, window_, kEnded));
  ASSERT_TRUE(NotifyProcessExit(second, window_, kEnded));
  ASSERT_TRUE(test::WaitUntil([&] { return notices_.size() == 1; }));
  EXPECT_EQ(notices_[0].code, 7u);
  EXPECT_EQ(notices_[0].process, first);
  ASSERT_TRUE(TerminateProcess(second, 3));
  ASSERT_TRUE(test::WaitUntil([&] { return notices_.size() == 2; }));
  // This is the code given to TerminateProcess.
  EXPECT_EQ(notices_[1].code, 3u);
  EXPECT_EQ(notices_[1].process, second);
  CloseHandle(first);
  CloseHandle(second);
}

TEST_F(WinProcessWatch, AProcessThatHasAlreadyEndedIsReportedOnTheNextTurn) {
  const HANDLE process = Start({"exit", "0"});
  // The process has already ended and been reaped before the watch exists; its notice still comes
  // on the next turn of the loop.
  ASSERT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(NotifyProcessExit(process, window_, kEnded));
  ASSERT_TRUE(test::WaitUntil([&] { return notices_.size() == 1; }));
  EXPECT_EQ(notices_[0].code, 0u);
  CloseHandle(process);
}

TEST_F(WinProcessWatch, NothingIsPostedForAHandleClosedBeforeTheEnd) {
  const HANDLE closed = Start({"sleep"});
  const HANDLE marker = Start({"sleep"});
  ASSERT_TRUE(NotifyProcessExit(closed, window_, kEnded));
  ASSERT_TRUE(NotifyProcessExit(marker, window_, kEnded));
  TerminateProcess(closed, 1);
  ASSERT_EQ(WaitForSingleObject(closed, 10000), WAIT_OBJECT_0);
  // Once closed, GetExitCodeProcess fails inside the watch, so no notice is posted for this
  // process.
  CloseHandle(closed);
  TerminateProcess(marker, 2);
  // The closed one's end was there for the loop's first turn; the marker's
  // notice needs a later one, so by then any notice for the closed one is in.
  ASSERT_TRUE(test::WaitUntil([&] { return !notices_.empty(); }));
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].process, marker);
  CloseHandle(marker);
}

TEST_F(WinProcessWatch, RefusesBadHandlesAndWindowsOfOtherThreads) {
  const HANDLE process = Start({"sleep"});
  // Handle 0 is none, so DuplicateProcessFd returns -1 and registration fails.
  EXPECT_FALSE(NotifyProcessExit(0, window_, kEnded));
  EXPECT_FALSE(NotifyProcessExit(process, 0, kEnded));
  bool fromOtherThread = true;
  // The window belongs to the test thread, so a call from another thread fails the owner-thread
  // check.
  std::thread([&] { fromOtherThread = NotifyProcessExit(process, window_, kEnded); }).join();
  EXPECT_FALSE(fromOtherThread);
  // The sleeping helper is killed and reaped so it does not outlive the test.
  TerminateProcess(process, 0);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
}

} // namespace
} // namespace win
