// The flow chart: placement and ids of new boxes, deletion downstream,
// setter limits, drawing, and presses, drags, focus and the wheel on the
// offscreen platform.
#include "tools/charts/flow_chart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "platform/win/window.h"

namespace KWPrjStruct {
namespace {

// Makes the protected WMPaint callable from the tests; the base constructors are inherited
// unchanged.
class PaintableFlow : public TVXFlowChartEx {
 public:
  using TVXFlowChartEx::TVXFlowChartEx;
  using TVXFlowChartEx::WMPaint;
};

// Each test gets a 640 by 400 form holding a 400 by 300 chart with a fixed test font, so box
// positions and drawn records come out the same on every run.
class FlowChart : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 640, 400);
    chart_ = new PaintableFlow(form_);
    chart_->SetParent(form_);
    chart_->SetBounds(0, 0, 400, 300);
    chart_->Font()->SetName(gdi::kTestFontFace);
    // Time for the chart comes from tick_, so a test moves the clock by adding to it; TearDown
    // clears the source before the form is deleted.
    win::SetTickSource([this] { return tick_; });
    form_->Show();
    // Stops the test when the window is never exposed, since the mouse tests need a mapped
    // viewport.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override {
    win::SetTickSource(nullptr);
    delete form_;
  }
  // Mouse and wheel events go to the scroll area's viewport, the widget that receives them, not to
  // the outer widget.
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(chart_->Widget())->viewport(); }
  static std::string At(const TVXFlowNodeEx* n) { return std::to_string(n->X) + "," + std::to_string(n->Y); }
  // A move with the left button held and no button change, as during a drag after a press.
  void Move(QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, Viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &e);
  }

  std::uint32_t tick_ = 1000;
  vcl::TForm* form_ = nullptr;
  PaintableFlow* chart_ = nullptr;
};

// Worked placement with the defaults: the first centre is margin 20 plus half of 100 by 20 plus
// half of 50, giving 70,45. The next box is 100 + 60 to the right at 230,45. A second successor of
// the first finds that row taken and goes down 50 + 20 to 230,115.
TEST_F(FlowChart, NewBoxesRunRightOnTheirRowAndASecondSuccessorGoesDown) {
  TVXFlowNodeEx* first = chart_->NewFlowNode();
  EXPECT_EQ(At(first), "70,45");
  EXPECT_EQ(first->Text, "节点1");
  TVXFlowNodeEx* second = chart_->NewFlowNode();
  EXPECT_EQ(At(second), "230,45");
  EXPECT_TRUE(second->IsPrevNode(first));
  chart_->SetSelectedNode(first);
  TVXFlowNodeEx* third = chart_->NewFlowNode();
  EXPECT_EQ(At(third), "230,115");
  EXPECT_EQ(first->GetNextCount(), 2);
  chart_->SetSelectedNode(nullptr);
  // With three boxes and none selected there is no box to follow, so nothing is made.
  EXPECT_EQ(chart_->NewFlowNode(), nullptr);
  EXPECT_EQ(chart_->GetNodeCount(), 3);
  // Ids stay unique after a deletion.
  chart_->DelFlowNode("2");
  chart_->SetSelectedNode(first);
  EXPECT_EQ(chart_->NewFlowNode()->Id, "4");
  // The first box has no previous boxes, so index 0 is out of range.
  EXPECT_THROW(first->GetPrevNode(0), sys::EListError);
}

// Chain a, b, c with the join x after b and a cycle back into a. Deleting b reaches c, x and a,
// each once, leaving no boxes and no selection.
TEST_F(FlowChart, DeletingABoxTakesEverythingDownstreamOnceEvenInACycle) {
  TVXFlowNodeEx* a = chart_->NewFlowNode();
  TVXFlowNodeEx* b = chart_->NewFlowNode();
  chart_->NewFlowNode();
  auto* other = new TVXFlowNodeEx(chart_, "x", 600, 400, "x");
  chart_->AddFlowNode(other);
  other->AddPrevNode(b);  // a join: deleted with b
  a->AddPrevNode(b);      // a cycle a -> b -> a
  chart_->DelFlowNode(b);
  EXPECT_EQ(chart_->GetNodeCount(), 0);
  EXPECT_EQ(chart_->SelectedNode(), nullptr);

  // A long chain goes without deep recursion.
  for (int i = 0; i < 5000; ++i) chart_->NewFlowNode();
  // Each new box follows the selected last one, so index 0 heads a 5000-long chain.
  chart_->DelFlowNode(0);
  EXPECT_EQ(chart_->GetNodeCount(), 0);
  // An unknown id and an index past the end do nothing and do not throw.
  chart_->DelFlowNode("nobody");
  chart_->DelFlowNode(7);
}

TEST_F(FlowChart, SettersKeepTheGeometrySound) {
  // 15 is below 2 * ArrowLen = 20, so it is ignored. Below, 31 exceeds NodeHDis / 2 = 30 and is
  // ignored, while 30 is taken.
  chart_->SetNodeHDis(15);
  EXPECT_EQ(chart_->NodeHDis(), 60);
  chart_->SetArrowLen(4);
  EXPECT_EQ(chart_->ArrowLen(), 10);
  chart_->SetArrowLen(31);
  EXPECT_EQ(chart_->ArrowLen(), 10);
  chart_->SetArrowLen(30);
  EXPECT_EQ(chart_->ArrowLen(), 30);
  chart_->SetNodeWidth(0);
  chart_->SetNodeHeight(-3);
  chart_->SetNodeVDis(-1);
  EXPECT_EQ(chart_->NodeWidth(), 100);
  EXPECT_EQ(chart_->NodeHeight(), 50);
  EXPECT_EQ(chart_->NodeVDis(), 20);
  chart_->SetNodeVDis(0);
  EXPECT_EQ(chart_->NodeVDis(), 0);
}

// Keeps the records of one kind in the order they were drawn.
std::vector<gdi::Record> OfKind(const gdi::MetafileDc& dc, gdi::RecordKind kind) {
  std::vector<gdi::Record> out;
  for (const auto& r : dc.Records())
    if (r.kind == kind) out.push_back(r);
  return out;
}

// Two boxes give three polygons, one per box plus the arrow head. The first box spans 70 ± 50 by
// 45 ± 25. The arrow runs from the first box's right edge at 120 to the second box's left edge at
// 230 - 50 = 180. The selected second box is inverted.
TEST_F(FlowChart, DrawingBoxesTextsSelectionAndArrows) {
  gdi::MetafileDc empty;
  chart_->DrawFlow(empty);
  EXPECT_TRUE(empty.Records().empty());
  chart_->NewFlowNode();
  chart_->NewFlowNode();
  gdi::MetafileDc dc;
  chart_->DrawFlow(dc);
  const auto polys = OfKind(dc, gdi::RecordKind::Polygon);
  ASSERT_EQ(polys.size(), 3u);
  EXPECT_EQ(polys[0].points, (std::vector<gdi::TPoint>{{20, 20}, {120, 20}, {120, 70}, {20, 70}}));
  EXPECT_EQ(polys[0].attrs.pen.width, 2);
  // The head: tip at the box, base 10 behind, 5 to each side.
  EXPECT_EQ(polys[2].points, (std::vector<gdi::TPoint>{{180, 45}, {170, 50}, {170, 40}, {180, 45}}));
  const auto texts = OfKind(dc, gdi::RecordKind::DrawText);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "节点1");
  EXPECT_EQ(texts[0].rect.Left, 20);
  EXPECT_EQ(texts[0].rect.Right, 120);
  EXPECT_EQ(OfKind(dc, gdi::RecordKind::Invert)[0].rect, (gdi::TRect{180, 20, 280, 70}));
  EXPECT_EQ(OfKind(dc, gdi::RecordKind::Stroke)[0].points, (std::vector<gdi::TPoint>{{120, 45}, {180, 45}}));
}

// The press at 60,40 falls inside the first box (20..120, 20..70) and selects it. The stored
// offset is the centre less the press, 70-60, 45-40 = 10,5, so the move to 80,50 puts the centre
// at 90,55. The first move comes only 50 ticks after the press and moves nothing.
TEST_F(FlowChart, PressSelectsTheDragWaitsAHundredMillisecondsAndFollowsTheMouse) {
  TVXFlowNodeEx* a = chart_->NewFlowNode();
  TVXFlowNodeEx* b = chart_->NewFlowNode();
  std::vector<std::string> clicks;
  chart_->OnFlowNodeClick = [&](TVXFlowNodeEx* n) { clicks.push_back(n->Id); };
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, QPoint(60, 40));
  EXPECT_EQ(chart_->SelectedNode(), a);
  tick_ += 50;
  Move({70, 40});
  EXPECT_EQ(At(a), "70,45");  // too soon after the press
  tick_ += 50;
  Move({80, 50});
  EXPECT_EQ(At(a), "90,55");  // the pressed point stays under the mouse
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, QPoint(80, 50));
  EXPECT_FALSE(chart_->Dragging());
  // A press on empty space keeps the selection and still reports it.
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, QPoint(390, 290));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, QPoint(390, 290));
  EXPECT_EQ(clicks, (std::vector<std::string>{"1", "1"}));
  (void)b;
}

// Six boxes in a row put the last centre at 70 + 5 * 160 = 870, past the 400 wide view. The press
// point is that centre less both scroll positions, and 200 ticks pass the drag delay.
TEST_F(FlowChart, ADragWhileScrolledKeepsTheViewAndFocusLossEndsIt) {
  for (int i = 0; i < 6; ++i) chart_->NewFlowNode();
  TVXFlowNodeEx* last = chart_->SelectedNode();
  const int h = chart_->GetScrollPos(vcl::SB_HORZ);
  ASSERT_GT(h, 0);  // the selected box is brought into view at the right
  const QPoint press(last->X - h, last->Y - chart_->GetScrollPos(vcl::SB_VERT));
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, press);
  tick_ += 200;
  const int x0 = last->X;
  for (int step = 1; step <= 3; ++step) {
    Move(press + QPoint(10 * step, 0));
    EXPECT_EQ(chart_->GetScrollPos(vcl::SB_HORZ), h);  // the view does not chase the box
    EXPECT_EQ(last->X, x0 + 10 * step);
  }
  EXPECT_TRUE(chart_->Dragging());
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(chart_->Widget(), &out);
  EXPECT_FALSE(chart_->Dragging());
}

// One box with eight successors forms a column, tall enough to scroll more than two steps.
TEST_F(FlowChart, TheWheelTurnedAwayScrollsUp) {
  TVXFlowNodeEx* first = chart_->NewFlowNode();
  for (int i = 0; i < 8; ++i) {  // a column of successors going down
    chart_->SetSelectedNode(first);
    chart_->NewFlowNode();
  }
  chart_->VertBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  const int bottom = chart_->GetScrollPos(vcl::SB_VERT);
  ASSERT_GT(bottom, 40);
  // A positive angle delta of 120 is one notch turned away from the user; the view moves up 20.
  QWheelEvent away(QPointF(50, 50), Viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Viewport(), &away);
  EXPECT_EQ(chart_->GetScrollPos(vcl::SB_VERT), bottom - 20);
}

}  // namespace
}  // namespace KWPrjStruct
