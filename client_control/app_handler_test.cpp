#include "client_control/app_handler.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "client_control/control_test_support.h"
#include "platform/base/date_time.h"
#include "platform/base/debug_output.h"
#include "platform/win/window.h"

namespace {

using namespace control_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Plays the control's window for a keeper on its own: takes the stand-in's
// READY and hands the window to the keeper.
class KeeperTest : public ::testing::Test {
protected:
  void SetUp() override {
    control_ = win::AllocateHWnd([this](win::TMessage& m) {
      // forwardReady_ lets a test keep the core unannounced: its READY is then dropped and the
      // keeper never learns its window.
      if (m.Msg != win::WM_CORE_READY || !keeper_ || !forwardReady_)
        return;
      // Only the running core's: a READY of a core killed meanwhile is late.
      win::DWORD owner = 0;
      // The READY carries the core's window in WParam. Its owning process is looked up here so
      // that it can be matched against the keeper's current core.
      win::GetWindowThreadProcessId(static_cast<win::HWND>(m.WParam), &owner);
      // A core killed earlier may have posted READY just before it died. Handing that dead window
      // to the keeper would make it look announced.
      if (owner != keeper_->ProcessId())
        return;
      keeper_->SetCoreWindow(static_cast<win::HWND>(m.WParam));
      ++readies_;
    });
  }
  void TearDown() override {
    // The keeper goes before the window. While the window still exists, the callback sees a null
    // keeper_ and ignores any READY still queued.
    keeper_.reset();
    win::DeallocateHWnd(control_);
  }

  TvxKeeperSettings Settings() const {
    TvxKeeperSettings settings;
    // With jitter pinned, the delays double from 40 ms and stop at the cap: 40, 80, 160, 160 ms.
    settings.backoffBase = 40ms;
    settings.backoffCap = 160ms;
    settings.stopLimit = 5000ms;
    // A factor of 1.0 leaves each delay exactly as computed, so the log shows "40 ms" and not a
    // scattered value.
    settings.jitter = [] { return 1.0; };
    return settings;
  }

  TvxAppHandler& Make(TvxKeeperSettings settings, std::string program = "") {
    if (program.empty())
      program = (core_.path() / "KwBSCore").string();
    // The arguments are the window handle after "-H", an empty caption and the instance name; the
    // command-line test shows them rendered as "-H<n> -NKwBSCore.exe -C".
    keeper_ = std::make_unique<TvxAppHandler>(program, std::vector<std::string>{"-H" + std::to_string(control_)}, "",
                                              "KwBSCore.exe", std::move(settings));
    keeper_->OnRestart = [this](TvxAppHandler*) { restarts_.push_back(Clock::now()); };
    return *keeper_;
  }

  // SIGKILL ends the core without WM_CLOSE, so to the keeper this is a crash.
  void Kill() { ASSERT_EQ(::kill(static_cast<pid_t>(keeper_->ProcessId()), SIGKILL), 0); }

  CoreFolder core_;
  win::HWND control_ = 0;
  // READY messages forwarded since the test last cleared the count.
  int readies_ = 0;
  bool forwardReady_ = true;
  std::unique_ptr<TvxAppHandler> keeper_;
  std::vector<Clock::time_point> restarts_;
};

TEST_F(KeeperTest, CommandLineNamesTheWindowTheInstanceAndAnEmptyCaption) {
  TvxAppHandler& keeper = Make(Settings());
  EXPECT_EQ(keeper.CommandLine(),
            (core_.path() / "KwBSCore").string() + " -H" + std::to_string(control_) + " -NKwBSCore.exe -C");
  // With an empty instance name the keeper makes one of its own, 36 characters long.
  TvxAppHandler unnamed("core", {}, "", "", Settings());
  EXPECT_EQ(unnamed.InstanceName().size(), 36u);
}

TEST_F(KeeperTest, FastExitsSpaceTheStartsByTheBackOff) {
  core_.SetMode("exit-at-once");
  sys::ScopedDebugCapture log;
  TvxAppHandler& keeper = Make(Settings());
  const auto first = Clock::now();
  ASSERT_TRUE(keeper.Start());
  ASSERT_TRUE(WaitUntil([&] { return restarts_.size() == 4; }));
  const std::chrono::milliseconds expected[] = {40ms, 80ms, 160ms, 160ms};
  auto previous = first;
  for (std::size_t i = 0; i < 4; ++i) {
    // The timer may fire a little early; never much.
    EXPECT_GE(restarts_[i] - previous, expected[i] * 9 / 10) << i;
    previous = restarts_[i];
  }
  std::vector<std::string> delays;
  for (const auto& line : log.Lines())
    if (const auto at = line.find("next start in "); at != std::string::npos)
      delays.push_back(line.substr(at));
  ASSERT_GE(delays.size(), 4u);
  EXPECT_EQ(delays[0], "next start in 40 ms");
  EXPECT_EQ(delays[1], "next start in 80 ms");
  EXPECT_EQ(delays[2], "next start in 160 ms");
  EXPECT_EQ(delays[3], "next start in 160 ms");
  EXPECT_TRUE(log.Contains("the core ended with code 3 after"));
}

TEST_F(KeeperTest, AFailedStartBacksOff) {
  TvxAppHandler& keeper = Make(Settings(), (core_.path() / "missing" / "KwBSCore").string());
  // A program that cannot be started counts as a fast exit just like a crash. The next attempt is
  // scheduled after 40 ms, and its failure raises the delay to 80 ms.
  EXPECT_FALSE(keeper.Start());
  EXPECT_EQ(keeper.FastExits(), 1);
  EXPECT_EQ(keeper.PendingDelay(), 40ms);
  ASSERT_TRUE(WaitUntil([&] { return keeper.FastExits() == 2; }));
  EXPECT_EQ(keeper.PendingDelay(), 80ms);
}

TEST_F(KeeperTest, AnAnnouncedCoreThatRanItsSteadyTimeEndsTheRow) {
  struct Case {
    bool announced;
    int fastExitsAfterKill;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {{false, 2, 80ms}, {true, 0, 0ms}};
  for (const auto& c : cases) {
    TvxKeeperSettings settings = Settings();
    // With steadyRun at zero, any core that has announced itself has run long enough to end the
    // row of fast exits.
    settings.steadyRun = 0ms;
    // The first run stays unannounced, so the first kill is always one fast exit.
    forwardReady_ = false;
    TvxAppHandler& keeper = Make(settings);
    ASSERT_TRUE(keeper.Start());
    Kill();  // fast, not announced: one in the row
    ASSERT_TRUE(WaitUntil([&] { return restarts_.size() == 1; }));
    EXPECT_EQ(keeper.FastExits(), 1);
    readies_ = 0;
    forwardReady_ = c.announced;
    if (c.announced) {
      ASSERT_TRUE(WaitUntil([&] { return readies_ == 1; }));
    }
    Kill();
    // Either outcome ends the wait. An announced core is restarted at once, so restarts_ reaches
    // 2. An unannounced one is left waiting with 80 ms pending, since two fast exits give 40 × 2.
    ASSERT_TRUE(WaitUntil([&] { return restarts_.size() == 2 || keeper.PendingDelay() > 0ms; }));
    EXPECT_EQ(keeper.FastExits(), c.fastExitsAfterKill) << c.announced;
    EXPECT_EQ(keeper.PendingDelay(), c.delay) << c.announced;
    // Each case needs a new keeper and an empty restart list, because the counts are checked
    // absolutely.
    keeper_.reset();
    restarts_.clear();
  }
  forwardReady_ = true;
}

TEST_F(KeeperTest, StopClosesTheCoreWindowWaitsThenKills) {
  struct Case {
    const char* mode;
    bool announced;
    bool closeAsked;
    bool killed;
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      {"", true, true, false, 10000ms},           // orderly
      {"ignore-close", true, true, true, 200ms},  // after the limit
      {"never-ready", false, false, true, 200ms}, // no window yet: at once
  };
  for (const auto& c : cases) {
    core_.SetMode(c.mode);
    // The record is cleared so that only this case's "close" lines are counted.
    std::filesystem::remove(core_.record());
    sys::ScopedDebugCapture log;
    TvxKeeperSettings settings = Settings();
    TvxAppHandler& keeper = Make(settings);
    ASSERT_TRUE(keeper.Start());
    ASSERT_TRUE(WaitUntil([&] { return !Only(core_.Lines(), "window").empty(); }));
    if (c.announced) {
      ASSERT_TRUE(WaitUntil([&] { return readies_ > 0; }));
    }
    readies_ = 0;
    const auto pid = static_cast<pid_t>(keeper.ProcessId());
    EXPECT_TRUE(keeper.Stop(c.limit)) << c.mode;
    EXPECT_NE(::kill(pid, 0), 0) << c.mode;
    // WM_CLOSE is sent only to a known core window. A never-ready core is killed without it.
    EXPECT_EQ(Only(core_.Lines(), "close").size(), c.closeAsked ? 1u : 0u) << c.mode;
    // The timeout is logged only when a close was asked and the core outlived the limit.
    EXPECT_EQ(log.Contains("did not end within"), c.killed && c.closeAsked) << c.mode;
    // Once stopped, there is nothing left to stop, so a second Stop reports false.
    EXPECT_FALSE(keeper.Stop(200ms));
    keeper_.reset();
  }
}

TEST_F(KeeperTest, TheDailyRestartComesOnceADayAtTheFirstTickFromHalfPastFourAndOneSecond) {
  double now = sys::EncodeDateTime(2026, 3, 1, 4, 29, 59, 0);
  // The keeper reads time from this clock, and the test moves it by setting now before each tick.
  sys::ScopedClock clock([&] { return now; });
  TvxAppHandler& keeper = Make(Settings());
  ASSERT_TRUE(keeper.Start());
  struct Tick {
    double at;
    std::size_t restarts;
  };
  // Restarts happen at 4:30:01 on the 1st and at 4:30:03 on the 2nd, the first ticks at or after
  // the threshold. The 3rd passes without a tick, and noon on the 4th gives exactly one restart,
  // not one per missed day.
  const Tick ticks[] = {
      {sys::EncodeDateTime(2026, 3, 1, 4, 30, 0, 0), 0},  {sys::EncodeDateTime(2026, 3, 1, 4, 30, 1, 0), 1},
      {sys::EncodeDateTime(2026, 3, 1, 4, 30, 2, 0), 1},  {sys::EncodeDateTime(2026, 3, 1, 23, 0, 0, 0), 1},
      {sys::EncodeDateTime(2026, 3, 2, 4, 30, 3, 0), 2},  {sys::EncodeDateTime(2026, 3, 2, 4, 30, 4, 0), 2},
      {sys::EncodeDateTime(2026, 3, 4, 12, 0, 0, 0), 3},  {sys::EncodeDateTime(2026, 3, 4, 13, 0, 0, 0), 3},
  };
  win::DWORD pid = keeper.ProcessId();
  for (const auto& tick : ticks) {
    now = tick.at;
    // OnTimer is called directly, so each tick sees exactly the time set just before it.
    keeper.OnTimer();
    EXPECT_EQ(restarts_.size(), tick.restarts) << sys::FormatDateTime("yyyy-mm-dd hh:nn:ss", tick.at);
    EXPECT_TRUE(keeper.IsRunning());
    // A count that has drifted would make every later tick fail too, so the loop stops at the
    // first mismatch.
    if (restarts_.size() != tick.restarts)
      break;
  }
  EXPECT_NE(keeper.ProcessId(), pid);
}

} // namespace
