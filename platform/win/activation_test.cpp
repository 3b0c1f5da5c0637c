#include "platform/win/activation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/win_test_support.h"
#include "platform/win/window.h"

namespace win {
namespace {

TEST(WinActivation, AWindowOfThisProcessRunsItsRaiseActionOnItsOwnThread) {
  const HWND window = AllocateHWnd(nullptr);
  const auto gui = std::this_thread::get_id();
  int raised = 0;
  bool onGuiThread = true;
  SetWindowActivator(window, [&] {
    ++raised;
    onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
  });
  EXPECT_TRUE(BringWindowToTop(window));
  EXPECT_EQ(raised, 1);
  bool fromWorker = false;
  std::thread([&] { fromWorker = BringWindowToTop(window); }).join();
  EXPECT_TRUE(fromWorker);
  ASSERT_TRUE(test::WaitUntil([&] { return raised == 2; }));
  EXPECT_TRUE(onGuiThread);
  SetWindowActivator(window, nullptr);
  EXPECT_FALSE(BringWindowToTop(window));
  DeallocateHWnd(window);
}

TEST(WinActivation, NoActionOrNoWindowIsFalse) {
  const HWND window = AllocateHWnd(nullptr);
  EXPECT_FALSE(BringWindowToTop(window));
  int raised = 0;
  SetWindowActivator(window, [&] { ++raised; });
  DeallocateHWnd(window);
  EXPECT_FALSE(BringWindowToTop(window));
  EXPECT_FALSE(BringWindowToTop(0));
  EXPECT_EQ(raised, 0);
  SetWindowActivator(window, nullptr);
}

} // namespace
} // namespace win
