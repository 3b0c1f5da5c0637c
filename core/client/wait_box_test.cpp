/*
 * These tests drive the wait box only through its free functions while the fixture supplies a
 * hand-stepped tick count. They check that a wait is shown only after its delay, and that closing
 * the box or Esc makes every poll report 1 until the next ShowWaitBox. They also check that Retry
 * is reported as 3 once and the button comes back, that the bar follows a given maximum or steps
 * once per 51 ms and wraps, and that an empty hint hides the label.
 */
#include "core/client/wait_box.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/window.h"

namespace {

// Steps the tick count by hand for the length of a test.
class WaitBoxTest : public ::testing::Test {
protected:
  void SetUp() override {
    // SetTickSource returns the source it replaces, which TearDown puts back. The lambda reads
    // now_, so a test moves time on by adding to it.
    previous_ = win::SetTickSource([this] { return now_; });
  }
  void TearDown() override {
    // The box is hidden before the clock is restored, so no test leaves a visible box behind for
    // the next one.
    HideWaitBox();
    win::SetTickSource(previous_);
  }
  win::DWORD now_ = 1000;
  win::TickSource previous_;
};

}  // namespace

TEST_F(WaitBoxTest, AShortWaitNeverShowsTheBoxALongOneDoes) {
  ShowWaitBox(false, "hint");
  for (int i = 0; i < 5; ++i, now_ += 20)
    ASSERT_EQ(PollWaitBox(0, 0, 100), 0);
  EXPECT_FALSE(WaitBox()->Visible());  // 80 ms of 100 passed
  // This brings the clock to 121 ms after ShowWaitBox, beyond the 100 ms delay, so this poll shows
  // the box while still reporting 0.
  now_ += 21;
  EXPECT_EQ(PollWaitBox(0, 0, 100), 0);
  EXPECT_TRUE(WaitBox()->Visible());
  EXPECT_EQ(WaitBox()->Caption(), "请稍候");
  HideWaitBox();
  EXPECT_FALSE(WaitBox()->Visible());
}

TEST_F(WaitBoxTest, ClosingCancelsUntilTheNextWait) {
  for (const char* how : {"Cancel", "close button", "Esc"}) {
    ShowWaitBox(false, "");
    now_ += 10;
    // With a delay of 0 and 10 ms gone, the first poll already shows the box.
    ASSERT_EQ(PollWaitBox(0, 0, 0), 0) << how;
    ASSERT_TRUE(WaitBox()->Visible()) << how;
    if (std::string(how) == "Cancel")
      QTest::mouseClick(WaitBox()->btnCancel->Button(), Qt::LeftButton);
    else if (std::string(how) == "Esc")
      CancelWaitBox();
    else
      WaitBox()->Close();
    EXPECT_FALSE(WaitBox()->Visible()) << how;
    // Cancelled stays set, so every poll reports 1 and not only the first.
    EXPECT_EQ(PollWaitBox(0, 0, 0), 1) << how;
    EXPECT_EQ(PollWaitBox(0, 0, 0), 1) << how;
    ShowWaitBox(false, "");
    // A new ShowWaitBox clears the cancel: with no time passed and a 1000 ms delay, the poll
    // reports 0 again.
    EXPECT_EQ(PollWaitBox(0, 0, 1000), 0) << how;
  }
}

TEST_F(WaitBoxTest, RetryIsReportedOnceThenOffered) {
  ShowWaitBox(true, "");
  now_ += 10;
  ASSERT_EQ(PollWaitBox(0, 0, 0), 0);
  ASSERT_TRUE(WaitBox()->btnRetry->Visible());
  QTest::mouseClick(WaitBox()->btnRetry->Button(), Qt::LeftButton);
  EXPECT_FALSE(WaitBox()->btnRetry->Enabled());
  // Retry is reported once: this poll returns 3 and enables the button again, so the next poll
  // returns 0.
  EXPECT_EQ(PollWaitBox(0, 0, 0), 3);
  EXPECT_TRUE(WaitBox()->btnRetry->Enabled());
  EXPECT_EQ(PollWaitBox(0, 0, 0), 0);
  ShowWaitBox(false, "");
  // The same box is reused, and retry false hides the button that the previous wait showed.
  EXPECT_FALSE(WaitBox()->btnRetry->Visible());
}

TEST_F(WaitBoxTest, TheBarFollowsAMaximumOrStepsEvery51Ms) {
  ShowWaitBox(false, "");
  now_ += 10;
  PollWaitBox(0, 0, 0);  // shows the box
  vcl::TProgressBar* bar = WaitBox()->ProgressBar;
  // A maximum above 0 sets both the maximum and the position directly.
  PollWaitBox(3, 7, 0);
  EXPECT_EQ(bar->Max(), 7);
  EXPECT_EQ(bar->Position(), 3);

  ShowWaitBox(false, "");
  // ShowWaitBox resets the bar to a maximum of 100 and position 0 even after a set maximum.
  EXPECT_EQ(bar->Max(), 100);
  EXPECT_EQ(bar->Position(), 0);
  PollWaitBox(0, 0, 0);  // takes the step's start
  struct Step {
    win::DWORD after;
    int64_t position;
  };
  // The trace runs like this: 50 ms keeps 0, one more makes 51 and steps to 1, and another 50 plus
  // 1 steps to 2. A 200 ms gap gives only 3, because the bar moves at most one step per poll. A
  // poll with no time passed keeps 3.
  const Step steps[] = {{50, 0}, {1, 1}, {50, 1}, {1, 2}, {200, 3}, {0, 3}};
  for (const Step& step : steps) {
    now_ += step.after;
    PollWaitBox(0, 0, 0);
    EXPECT_EQ(bar->Position(), step.position) << "after " << step.after;
  }
  // These are 97 more steps of 51 ms each, going from 2 to 99, one below the maximum of 100.
  for (int i = 0; i < 97; ++i, now_ += 51)
    PollWaitBox(0, 0, 0);
  EXPECT_EQ(bar->Position(), 99);
  now_ += 51;
  PollWaitBox(0, 0, 0);
  // The next step wraps to 0 instead of reaching the maximum.
  EXPECT_EQ(bar->Position(), 0);
}

TEST_F(WaitBoxTest, AnEmptyHintHidesTheLabel) {
  ShowWaitBox(false, "Vessa系统正在处理，请您稍候...");
  EXPECT_TRUE(WaitBox()->lblHint->Visible());
  EXPECT_EQ(WaitBox()->lblHint->Caption(), "Vessa系统正在处理，请您稍候...");
  ShowWaitBox(false, "");
  EXPECT_FALSE(WaitBox()->lblHint->Visible());
}
