// The navigation image: zoom and frame arithmetic, dragging and double
// clicking the frame, lifetimes, and the image driven by the double-code chart.
#include "tools/charts/nav_image.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "platform/vcl/forms.h"
#include "tools/charts/dc_chart.h"
#include "tools/charts/dc_chart_test_plan.h"

namespace KWPrjStruct {
namespace {

// A chart of a given picture size that records how it was asked to draw.
class TFakeChart : public vcl::TCustomControl {
 public:
  using vcl::TCustomControl::TCustomControl;
  // The fake chart's picture size; a test sets width to 0 to get an empty picture.
  int GetTotalWidth() const { return width; }
  int GetTotalHeight() const { return height; }
  // Counts each draw and keeps the last selectionMarks. It outlines the requested rectangle so the
  // picture has content.
  void Draw(gdi::Dc& dc, gdi::TRect r, bool selectionMarks) {
    ++draws;
    marks = selectionMarks;
    dc.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  }
  int width = 2000, height = 1000;
  int draws = 0;
  // Starts true, so reading false afterwards shows the image asked for a picture without selection
  // marks.
  bool marks = true;
};

// A 2000 by 1000 fake chart and a 200 by 150 image on one form. The frame starts as an 800 by 600
// view at scroll position (400, 300), and each reported frame move is kept in moves_.
class NavigationArithmetic : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 400, 300);
    chart_ = new TFakeChart(form_);
    chart_->SetParent(form_);
    chart_->SetBounds(0, 0, 100, 100);
    image_ = new TNavigationImage(form_);
    image_->SetBounds(150, 10, 200, 150);
    image_->SetShowing(true);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
    // Painting waits until the window's first sizing settles.
    ASSERT_TRUE(QTest::qWaitFor([&] { return image_->ResizeTimer->Tag == 0; }, 2000));
    // Shown only after the resize wait, giving the single draw the first test counts.
    image_->ShowNavigationPicture(chart_);
    // At zoom 10 this frame becomes (400/10, 300/10, 1200/10, 900/10) = {40, 30, 120, 90}.
    image_->SetFrameRect({0, 0, 800, 600}, 400, 300);
    image_->OnFrameMove = [this](int x, int y) { moves_.push_back({x, y}); };
  }
  void TearDown() override {
    delete form_;
    // Removes the cursor position the double-click test forces, so it cannot reach other tests.
    vcl::Mouse->ClearOverride();
  }
  QWidget* W() { return image_->Widget(); }

  vcl::TForm* form_ = nullptr;
  TFakeChart* chart_ = nullptr;
  TNavigationImage* image_ = nullptr;
  std::vector<std::pair<int, int>> moves_;
};

// Zoom is the larger of 2000/200 = 10 and 1000/150 ≈ 6.7, so the 2000 by 1000 picture shrinks to
// 200 by 100.
TEST_F(NavigationArithmetic, AWholeChartTwiceAsWideAsHighInAWindowOf200By150) {
  EXPECT_EQ(chart_->draws, 1);
  EXPECT_FALSE(chart_->marks);
  EXPECT_EQ(image_->Chart(), chart_);
  EXPECT_DOUBLE_EQ(image_->ZoomX, 10.0);
  EXPECT_DOUBLE_EQ(image_->ZoomY, 10.0);
  EXPECT_EQ(image_->MetaRect, (gdi::TRect{0, 0, 2000, 1000}));
  EXPECT_EQ(image_->PictureRect, (gdi::TRect{0, 0, 200, 100}));
  EXPECT_EQ(image_->FrameRect, (gdi::TRect{40, 30, 120, 90}));
  EXPECT_EQ(image_->MetaFile->Frame(), (gdi::TRect{0, 0, 2000, 1000}));
}

// 4000 by 3000 at zoom 10 would be 400 by 300; it is cut to the 200 by 100 picture.
TEST_F(NavigationArithmetic, AViewLargerThanTheChartIsCutToThePicture) {
  image_->SetFrameRect({0, 0, 4000, 3000}, 0, 0);
  EXPECT_EQ(image_->FrameRect, (gdi::TRect{0, 0, 200, 100}));
}

// The press at (50, 40) lies inside the frame. Moving 60 pixels left takes Left from 40 to -20,
// and the release pushes it back to 0.
TEST_F(NavigationArithmetic, AFrameDroppedHalfOutsideComesBackInBeforeTheChartScrolls) {
  QTest::mousePress(W(), Qt::LeftButton, {}, {50, 40});
  ASSERT_TRUE(image_->Dragging);
  QTest::mouseMove(W(), {20, 40});
  QTest::mouseMove(W(), {-10, 40});
  EXPECT_EQ(image_->FrameRect.Left, -20);
  EXPECT_TRUE(moves_.empty());  // the chart does not move while dragging
  QTest::mouseRelease(W(), Qt::LeftButton, {}, {-10, 40});
  EXPECT_EQ(image_->FrameRect, (gdi::TRect{0, 30, 80, 90}));
  // One move on release, in chart pixels: (0 * 10, 30 * 10).
  EXPECT_EQ(moves_, (std::vector<std::pair<int, int>>{{0, 300}}));
  EXPECT_FALSE(image_->Dragging);
}

// (150, 95) lies outside {40, 30, 120, 90}, so the press starts no drag.
TEST_F(NavigationArithmetic, APressOutsideTheFrameStartsNothing) {
  QTest::mousePress(W(), Qt::LeftButton, {}, {150, 95});
  QTest::mouseMove(W(), {100, 60});
  QTest::mouseRelease(W(), Qt::LeftButton, {}, {100, 60});
  EXPECT_EQ(image_->FrameRect, (gdi::TRect{40, 30, 120, 90}));
  EXPECT_TRUE(moves_.empty());
}

TEST_F(NavigationArithmetic, ADoubleClickNearTheEdgeCentresTheFrameWithoutClamping) {
  // The double click is given the screen cursor at that client point through the mouse override.
  const vcl::TPoint at = image_->ClientToScreen({195, 95});
  vcl::Mouse->SetOverride(at);
  QTest::mouseDClick(W(), Qt::LeftButton, {}, {195, 95});
  // Frame centred on (195, 95): 195 - 40 = 155 and 95 - 30 = 65, with the 80 by 60 size kept even
  // past the 200 by 100 picture.
  EXPECT_EQ(image_->FrameRect, (gdi::TRect{155, 65, 235, 125}));
  ASSERT_FALSE(moves_.empty());
  EXPECT_EQ(moves_.back(), (std::pair<int, int>{1550, 650}));
}

// With zero width and height, zoom stays 1, the picture is empty, CalcFrameMove reports nothing,
// and the repaint runs on the zero size.
TEST_F(NavigationArithmetic, AWindowWithoutAreaKeepsZoomOneShowsAndMovesNothing) {
  image_->SetBounds(150, 10, 0, 0);
  EXPECT_DOUBLE_EQ(image_->ZoomX, 1.0);
  EXPECT_TRUE(image_->PictureRect.IsEmpty());
  image_->CalFrameMove();
  EXPECT_TRUE(moves_.empty());
  image_->ShowNavigationPicture(chart_);
  EXPECT_DOUBLE_EQ(image_->ZoomX, 1.0);
  image_->Repaint();
}

TEST_F(NavigationArithmetic, AnEmptyPictureIsAWhiteWindowWithoutFrame) {
  // A zero width leaves no picture, so MetaFile is null and both the inside and the corner stay
  // white.
  chart_->width = 0;
  image_->ShowNavigationPicture(chart_);
  EXPECT_EQ(image_->MetaFile, nullptr);
  QApplication::processEvents();
  const QImage img = W()->grab().toImage();
  EXPECT_EQ(img.pixelColor(40, 50), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::white));
}

TEST_F(NavigationArithmetic, PaintingWaitsUntilAResizeSettles) {
  // Zoom becomes the larger of 2000/250 = 8 and 1000/160 = 6.25. That gives a 250 by 125 picture
  // and a frame of 400/8 = 50, 300/8 = 37, 1200/8 = 150 and 900/8 = 112.
  chart_->SetBounds(0, 0, 800, 600);
  image_->SetBounds(150, 10, 250, 160);
  EXPECT_EQ(image_->ResizeTimer->Tag, 1);
  ASSERT_EQ(image_->ChartClientRect, (gdi::TRect{0, 0, 800, 600}));  // the chart's view, read again
  EXPECT_EQ(image_->PictureRect, (gdi::TRect{0, 0, 250, 125}));
  EXPECT_EQ(image_->FrameRect, (gdi::TRect{50, 37, 150, 112}));
  const QColor yellow(255, 255, 0);
  EXPECT_EQ(W()->grab().toImage().pixelColor(50, 50), QColor(Qt::white));  // white meanwhile
  EXPECT_TRUE(QTest::qWaitFor([&] { return image_->ResizeTimer->Tag == 0; }, 2000));
  // (50, 50) lies on the frame's left edge, which is yellow once the timer has fired.
  EXPECT_EQ(W()->grab().toImage().pixelColor(50, 50), yellow);
}

// Deleting the chart clears the image's chart and its OnFrameMove; the later press, release and
// repaint then run with no chart.
TEST_F(NavigationArithmetic, AChartDestroyedFirstIsNeverCalledAgain) {
  delete chart_;
  EXPECT_EQ(image_->Chart(), nullptr);
  EXPECT_FALSE(image_->OnFrameMove);
  QTest::mousePress(W(), Qt::LeftButton, {}, {50, 40});
  QTest::mouseRelease(W(), Qt::LeftButton, {}, {10, 40});
  image_->Repaint();
}

// The image fed and followed by a double-code chart.
class DoubleCodeNavigation : public ::testing::Test {
 protected:
  // Counts SetSelect calls, showing that rendering the picture changes no selection.
  class TSelectWatch : public TVXPrjDataChangeLink {
   public:
    using TVXPrjDataChangeLink::TVXPrjDataChangeLink;
    void SetSelect(TVXPrjObject*, TVXPrjObject*) override { ++calls; }
    int calls = 0;
  };

  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 700, 500);
    chart_ = new TVXDblCode(form_);
    chart_->SetParent(form_);
    chart_->SetBounds(0, 0, 400, 300);
    chart_->Font()->SetName(gdi::kTestFontFace);
    chart_->Font()->SetHeight(-12);
    image_ = new TNavigationImage(form_);
    image_->SetBounds(420, 10, 200, 150);
    image_->SetShowing(true);
    chart_->SetNavigationImage(image_);
    // The fifteen extra rows make the chart tall enough to scroll; the first test needs a vertical
    // position above 0.
    std::vector<std::string> plan = {"A 0 3", "B 3 4 A", "C 3 2 A"};
    for (int i = 0; i < 15; ++i) plan.push_back("X" + std::to_string(i) + " " + std::to_string(i * 3) + " 20");
    testing::BuildDcPlan(project_, plan);
    // B is selected beforehand, so its selection mark would show as Invert records in the picture.
    project_.SetSelected(project_.ObjByID("B"));
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override { delete form_; }

  TVXProject project_;
  vcl::TForm* form_ = nullptr;
  TVXDblCode* chart_ = nullptr;
  TNavigationImage* image_ = nullptr;
};

TEST_F(DoubleCodeNavigation, TheChartRendersItsPictureWithoutSelectionOrHeaderAndFollowsScrolling) {
  TSelectWatch watch(&project_);
  chart_->SetProject(&project_);
  ASSERT_NE(image_->MetaFile, nullptr);
  EXPECT_EQ(image_->Chart(), chart_);
  EXPECT_EQ(image_->MetaRect, (gdi::TRect{0, 0, chart_->GetTotalWidth(), chart_->GetTotalHeight()}));
  EXPECT_EQ(watch.calls, 0);
  EXPECT_EQ(project_.Selected, project_.ObjByID("B"));
  // No Invert record means the selected row's mark stayed out of the picture.
  for (const gdi::Record& r : image_->MetaFile->Records()) EXPECT_NE(r.kind, gdi::RecordKind::Invert);
  EXPECT_FALSE(chart_->DrawingNavigation);
  ASSERT_TRUE(image_->OnFrameMove);

  chart_->VertBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  const int v = chart_->VertPos();
  ASSERT_GT(v, 0);
  // The frame top follows the scroll: position divided by the zoom, truncated.
  EXPECT_EQ(image_->FrameRect.Top, static_cast<int>(v / image_->ZoomX));

  // Dragging the frame back to the top scrolls the chart there.
  QWidget* w = image_->Widget();
  const QPoint inside(image_->FrameRect.Left + 5, image_->FrameRect.Top + 5);
  QTest::mousePress(w, Qt::LeftButton, {}, inside);
  // The drag moves 200 pixels up, past the top; the release clamps the frame to 0 and scrolls the
  // chart there.
  QTest::mouseMove(w, inside - QPoint(0, 200));
  QTest::mouseRelease(w, Qt::LeftButton, {}, inside - QPoint(0, 200));
  EXPECT_EQ(image_->FrameRect.Top, 0);
  EXPECT_EQ(chart_->VertPos(), 0);
}

TEST_F(DoubleCodeNavigation, TheYellowFrameOverThePicture) {
  chart_->SetProject(&project_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return image_->ResizeTimer->Tag == 0; }, 2000));
  image_->Repaint();
  QApplication::processEvents();
  const QImage img = image_->Widget()->grab().toImage();
  const gdi::TRect f = image_->FrameRect;
  const QColor yellow(255, 255, 0);
  // Two pixels wide: the frame's own edge and one up and left of it.
  EXPECT_EQ(img.pixelColor(f.Left, f.Top + 10), yellow);
  EXPECT_EQ(img.pixelColor(f.Left + 10, f.Bottom - 1), yellow);
  EXPECT_EQ(img.pixelColor(f.Right - 1, f.Top + 10), yellow);
  EXPECT_EQ(img.pixelColor(f.Right - 2, f.Top + 10), yellow);
  // The third pixel in from the right is no longer part of the frame.
  EXPECT_NE(img.pixelColor(f.Right - 3, f.Top + 10), yellow);
  // Beside the picture the window is white.
  EXPECT_EQ(img.pixelColor(image_->Width() - 1, image_->Height() - 1), QColor(Qt::white));
}

// Deleting the image first clears the chart's pointer, so later scrolling and SetProject run with
// no image.
TEST_F(DoubleCodeNavigation, AnImageDestroyedFirstIsForgottenByTheChart) {
  chart_->SetProject(&project_);
  delete image_;
  EXPECT_EQ(chart_->GetNavigationImage(), nullptr);
  chart_->VertBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  chart_->SetProject(&project_);
}

}  // namespace
}  // namespace KWPrjStruct
