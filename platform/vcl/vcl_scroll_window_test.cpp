// Window scroll bars on the offscreen platform: the bars report actions and
// keep only the positions the control sets; positions are full ints; the
// wheel reaches its hook with a signed delta; the mouse position can be
// pinned.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "platform/vcl/forms.h"
#include "platform/vcl/scroll_window.h"

namespace vcl {
namespace {

using Log = std::vector<std::string>;

// A control that logs every bar action and, when asked, follows it the way
// a chart does: positions in steps of 8.
class LoggingWindow : public TScrollWindow {
 public:
  explicit LoggingWindow(TComponent* owner) : TScrollWindow(owner) {}
  Log log;
  bool follow = false;
  int paints = 0;
  TPoint lastDown{-1, -1};
  int downs = 0;

 protected:
  void WMVScroll(int code, int pos) override { Record("V", code, pos, SB_VERT); }
  void WMHScroll(int code, int pos) override { Record("H", code, pos, SB_HORZ); }
  void MouseWheel(TShiftState Shift, int WheelDelta, int X, int Y) override {
    log.push_back("wheel " + std::to_string(WheelDelta) + " at " + std::to_string(X) + "," + std::to_string(Y));
    TScrollWindow::MouseWheel(Shift, WheelDelta, X, Y);
  }
  void MouseDown(TMouseButton, TShiftState, int X, int Y) override {
    lastDown = {X, Y};
    ++downs;
  }
  void WMPaint(TCanvas& Canvas) override {
    ++paints;
    Canvas.Handle()->FillRect({0, 0, 4, 4}, gdi::CreateSolidBrush(0x0000FF));
  }

 private:
  void Record(const char* bar, int code, int pos, int which) {
    log.push_back(std::string(bar) + " " + std::to_string(code) + " " + std::to_string(pos));
    if (!follow || code == SB_ENDSCROLL) return;
    TScrollInfo si{SIF_POS};
    GetScrollInfo(which, si);
    if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) si.nPos = pos / 8 * 8;
    if (code == SB_PAGEDOWN) si.nPos += 100;
    SetScrollInfo(which, si);
  }
};

class VclScrollWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    form_ = new TForm(nullptr);
    form_->SetBounds(10, 10, 400, 300);
    win_ = new LoggingWindow(form_);
    win_->SetParent(form_);
    win_->SetBounds(0, 0, 300, 200);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override { delete form_; }

  void SetVert(int max, unsigned page, int pos, unsigned extra = 0) {
    TScrollInfo si{SIF_ALL | extra, 0, max, page, pos, 0};
    win_->SetScrollInfo(SB_VERT, si);
  }

  TForm* form_ = nullptr;
  LoggingWindow* win_ = nullptr;
};

TEST_F(VclScrollWindow, SetScrollInfoClampsToTheLastFullPageWithFullIntPositions) {
  struct Case {
    int max;
    unsigned page;
    int pos;
    int expected;
  } cases[] = {
      {99, 10, 50, 50},          // inside
      {99, 10, 95, 90},          // past the last page: nMax - nPage + 1
      {99, 10, -5, 0},           // below the minimum
      {99, 500, 30, 0},          // page larger than the range: cut to it
      {72000, 200, 71900, 71801},  // 3,000 rows of 24: no 16-bit wrap
      {99, 0, 99, 99},           // no page: up to nMax
  };
  for (const Case& c : cases) {
    TScrollInfo si{SIF_ALL, 0, c.max, c.page, c.pos, 0};
    EXPECT_EQ(win_->SetScrollInfo(SB_VERT, si), c.expected) << c.max << " " << c.page << " " << c.pos;
    TScrollInfo got{SIF_ALL};
    ASSERT_TRUE(win_->GetScrollInfo(SB_VERT, got));
    EXPECT_EQ(got.nPos, c.expected);
    EXPECT_EQ(win_->VertBar()->value(), c.expected);
  }
  // The bars are separate; masks set and read only what they name.
  TScrollInfo h{SIF_RANGE | SIF_PAGE, 0, 1000, 100, 777, 0};
  EXPECT_EQ(win_->SetScrollInfo(SB_HORZ, h), 0);
  TScrollInfo pos{SIF_POS, 0, 0, 0, 600, 0};
  EXPECT_EQ(win_->SetScrollInfo(SB_HORZ, pos), 600);
  TScrollInfo onlyPos{SIF_POS, -1, -1, 7, -1, 0};
  win_->GetScrollInfo(SB_HORZ, onlyPos);
  EXPECT_EQ(onlyPos.nPos, 600);
  EXPECT_EQ(onlyPos.nMax, -1);
  EXPECT_EQ(onlyPos.nPage, 7u);
  EXPECT_EQ(win_->GetScrollPos(SB_VERT), 99);
  TScrollInfo bad{SIF_ALL};
  EXPECT_FALSE(win_->GetScrollInfo(5, bad));
}

TEST_F(VclScrollWindow, AnEmptyRangeHidesTheBarOrDisablesItUnderDisableNoScroll) {
  const int fullWidth = win_->ClientWidth();
  EXPECT_EQ(fullWidth, 300);
  SetVert(10, 50, 0);  // page covers the range
  QApplication::processEvents();
  EXPECT_FALSE(win_->VertBar()->isVisible());
  EXPECT_EQ(win_->ClientWidth(), 300);

  SetVert(10, 50, 0, SIF_DISABLENOSCROLL);
  QApplication::processEvents();
  EXPECT_TRUE(win_->VertBar()->isVisible());
  EXPECT_FALSE(win_->VertBar()->isEnabled());
  EXPECT_EQ(win_->ClientWidth(), 300 - win_->VertBar()->width());

  SetVert(1000, 50, 0, SIF_DISABLENOSCROLL);
  QApplication::processEvents();
  EXPECT_TRUE(win_->VertBar()->isEnabled());
}

TEST_F(VclScrollWindow, BarActionsArriveAsCodesAndTheBarKeepsTheControlsPosition) {
  SetVert(999, 100, 50);
  win_->VertBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  win_->VertBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  win_->VertBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(win_->log, (Log{"V 3 50", "V 8 50", "V 0 50", "V 8 50", "V 7 50", "V 8 50"}));
  // Not followed: the bar springs back.
  EXPECT_EQ(win_->VertBar()->value(), 50);
  EXPECT_EQ(win_->GetScrollPos(SB_VERT), 50);

  win_->follow = true;
  win_->log.clear();
  win_->VertBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(win_->GetScrollPos(SB_VERT), 150);
  EXPECT_EQ(win_->VertBar()->value(), 150);
  win_->HorzBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(win_->log.back(), "H 8 0");
}

TEST_F(VclScrollWindow, ThumbDragTracksThenReportsItsFinalPosition) {
  SetVert(71999, 200, 0);
  win_->follow = true;
  QScrollBar* bar = win_->VertBar();
  bar->setSliderDown(true);
  bar->setSliderPosition(13);
  EXPECT_EQ(win_->GetScrollPos(SB_VERT), 8);
  EXPECT_EQ(bar->value(), 8);
  bar->setSliderPosition(70005);  // beyond 16 bits
  EXPECT_EQ(win_->GetScrollPos(SB_VERT), 70000);
  TScrollInfo track{SIF_TRACKPOS};
  win_->GetScrollInfo(SB_VERT, track);
  EXPECT_EQ(track.nTrackPos, 70005);
  bar->setSliderDown(false);
  EXPECT_EQ(win_->log, (Log{"V 5 13", "V 5 70005", "V 4 70000", "V 8 70000"}));
  EXPECT_EQ(bar->value(), 70000);

  // A control that ignores the thumb: it stays under the mouse while dragged,
  // then springs back.
  win_->follow = false;
  bar->setSliderDown(true);
  bar->setSliderPosition(30000);
  EXPECT_EQ(bar->sliderPosition(), 30000);
  bar->setSliderDown(false);
  EXPECT_EQ(bar->value(), 70000);
}

TEST_F(VclScrollWindow, WheelReachesTheHookSignedAndScrollsNothing) {
  SetVert(999, 100, 50);
  win_->SetBorderStyle(bsSingle);
  QApplication::processEvents();
  int fired = 0;
  win_->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool&) {
    ++fired;
    EXPECT_EQ(delta, -240);
  };
  QWidget* vp = static_cast<QAbstractScrollArea*>(win_->Widget())->viewport();
  QWheelEvent wheel(QPointF(20, 30), vp->mapToGlobal(QPointF(20, 30)), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(vp, &wheel);
  QWheelEvent overBar(QPointF(2, 2), QPointF(), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
  QApplication::sendEvent(win_->VertBar(), &overBar);
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(win_->log.front(), "wheel -240 at 20,30");
  EXPECT_EQ(win_->VertBar()->value(), 50);
  EXPECT_EQ(win_->GetScrollPos(SB_VERT), 50);
}

TEST_F(VclScrollWindow, KeysDoNotScrollAndTheClientAreaSitsInsideTheBorder) {
  SetVert(999, 100, 50);
  win_->SetBorderStyle(bsSingle);
  win_->SetCtl3D(false);
  QApplication::processEvents();
  win_->SetFocus();
  QTest::keyClick(win_->Widget(), Qt::Key_PageDown);
  QTest::keyClick(win_->Widget(), Qt::Key_Down);
  EXPECT_TRUE(win_->log.empty());
  EXPECT_EQ(win_->VertBar()->value(), 50);

  // One pixel of frame: the viewport (client 0,0) starts at widget 1,1, and
  // the bar sits inside the frame.
  QWidget* vp = static_cast<QAbstractScrollArea*>(win_->Widget())->viewport();
  EXPECT_EQ(vp->pos(), QPoint(1, 1));
  EXPECT_EQ(win_->ClientWidth(), vp->width());
  EXPECT_LT(win_->ClientWidth(), 300 - 2);
  const QPoint barRight = win_->VertBar()->mapTo(win_->Widget(), QPoint(win_->VertBar()->width() - 1, 0));
  EXPECT_EQ(barRight.x(), 300 - 2);
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
  EXPECT_EQ(win_->lastDown.x, 5);
  EXPECT_EQ(win_->lastDown.y, 6);
  EXPECT_EQ(win_->downs, 1);  // once, not again through the area

  // The client area is painted by WMPaint in client coordinates.
  const QImage shot = vp->grab().toImage();
  EXPECT_GT(win_->paints, 0);
  EXPECT_EQ(shot.pixelColor(1, 1), QColor(255, 0, 0));
}

// Invalidate, Repaint and Update reach the client area, which the frame
// around it does not repaint by itself.
TEST_F(VclScrollWindow, InvalidateAndRepaintRepaintTheClientArea) {
  QApplication::processEvents();
  win_->paints = 0;
  win_->Invalidate();
  QElapsedTimer waited;
  waited.start();
  while (win_->paints == 0 && waited.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(win_->paints, 1);

  win_->paints = 0;
  win_->Repaint();
  EXPECT_EQ(win_->paints, 1);
  win_->paints = 0;
  win_->Update();
  EXPECT_EQ(win_->paints, 1);
}

TEST(VclMouse, CursorPosCanBePinnedAndMovedWhilePinned) {
  Mouse->SetOverride({120, 340});
  EXPECT_EQ(Mouse->CursorPos().x, 120);
  EXPECT_EQ(Mouse->CursorPos().y, 340);
  Mouse->SetCursorPos({5, 6});
  EXPECT_EQ(Mouse->CursorPos().y, 6);
  Mouse->ClearOverride();
}

}  // namespace
}  // namespace vcl
