/*
 * Tests that a window of this process runs its raise action on its own thread, whether raised
 * directly or through a worker thread's queued request. A raise fails without an action, for a
 * destroyed window or for handle 0. SetForegroundWindow and SetFocus also refuse a handle of
 * another process.
 */
#include "platform/win/activation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/win_test_support.h"
#include "platform/win/window.h"
#include "platform/win/window_registry.h"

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
  // From the worker thread the call is true once the request is queued; the action runs later on
  // the GUI thread, hence the wait for raised == 2.
  std::thread([&] { fromWorker = BringWindowToTop(window); }).join();
  EXPECT_TRUE(fromWorker);
  ASSERT_TRUE(test::WaitUntil([&] { return raised == 2; }));
  EXPECT_TRUE(onGuiThread);
  // Clearing the action makes the same window fail to raise.
  SetWindowActivator(window, nullptr);
  EXPECT_FALSE(BringWindowToTop(window));
  DeallocateHWnd(window);
}

TEST(WinActivation, NoActionOrNoWindowIsFalse) {
  const HWND window = AllocateHWnd(nullptr);
  EXPECT_FALSE(BringWindowToTop(window));
  int raised = 0;
  SetWindowActivator(window, [&] { ++raised; });
  // The action is still set after deallocation, but a window that no longer exists is not raised
  // and the action never runs.
  DeallocateHWnd(window);
  EXPECT_FALSE(BringWindowToTop(window));
  EXPECT_FALSE(BringWindowToTop(0));
  EXPECT_EQ(raised, 0);
  // This drops the leftover entry for the freed handle.
  SetWindowActivator(window, nullptr);
}

TEST(WinActivation, ForegroundAndFocusActOnlyOnWindowsOfThisProcess) {
  const HWND window = AllocateHWnd(nullptr);
  EXPECT_FALSE(SetForegroundWindow(window)) << "no raise action yet";
  int raised = 0;
  SetWindowActivator(window, [&] { ++raised; });
  EXPECT_TRUE(SetForegroundWindow(window));
  EXPECT_TRUE(SetFocus(window));
  EXPECT_EQ(raised, 2);
  // The same serial in another process's half of the handle.
  const HWND foreign = (window & 0xFFFFFFFFu) | (static_cast<HWND>(detail::CurrentProcessId() + 1) << 32);
  EXPECT_FALSE(SetForegroundWindow(foreign));
  EXPECT_FALSE(SetFocus(foreign));
  EXPECT_FALSE(SetForegroundWindow(0));
  EXPECT_EQ(raised, 2);
  SetWindowActivator(window, nullptr);
  DeallocateHWnd(window);
}

} // namespace
} // namespace win
