// The double-code chart control on the offscreen platform: paint layers and
// pixels, scroll ranges, dragging a task to another row, double clicks.
#include "tools/charts/dc_chart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "tools/charts/charts_test_support.h"
#include "tools/charts/dc_chart_test_plan.h"

namespace KWPrjStruct {
namespace {

using testing::BuildDcPlan;
using testing::OfKind;

// Inherits the constructors and makes WMPaint callable from the fixture, which paints through it
// into a recording DC.
class PaintableDblCode : public TVXDblCode {
 public:
  using TVXDblCode::TVXDblCode;
  using TVXDblCode::WMPaint;
};

// Each test gets a shown 700×460 form holding a 600×400 chart in the test font face at height -12;
// SetUp waits until the form is exposed, as the pixel grabs and simulated mouse events below act
// on a visible window.
class DoubleCodeControl : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 700, 460);
    chart_ = new PaintableDblCode(form_);
    chart_->SetParent(form_);
    chart_->SetBounds(0, 0, 600, 400);
    chart_->Font()->SetName(gdi::kTestFontFace);
    chart_->Font()->SetHeight(-12);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override { delete form_; }

  // A chain with a fork, the critical path A-B-D.
  void Show(int extraRows = 0) {
    std::vector<std::string> plan = {"A 0 3", "B 3 4 A", "C 3 2 A", "D 7 3 B C"};
    // Each extra task has no predecessors, starting on day 0 for 20 days; they enlarge the plan
    // for the scrolling and finding tests.
    for (int i = 0; i < extraRows; ++i) plan.push_back("X" + std::to_string(i) + " 0 20");
    BuildDcPlan(project_, plan);
    // BuildDcPlan leaves Critical unset, so the critical path is marked here before the chart
    // receives the project.
    for (const char* id : {"A", "B", "D"}) project_.ObjByID(id)->Critical = true;
    chart_->SetProject(&project_);
    QApplication::processEvents();
  }
  TVXPrjObject* Task(const char* id) { return project_.ObjByID(id); }
  // The chart's widget is a scroll area; mouse events and grabs go to its viewport, which holds
  // the drawn content.
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(chart_->Widget())->viewport(); }
  const TDCArrow& ArrowOf(const char* id) {
    return chart_->Layout()->Layout().Arrows[static_cast<size_t>(project_.TaskIterator.TaskIndexOf(Task(id)))];
  }
  // A client point on the task's arrow.
  QPoint On(const char* id) {
    const TDCArrow& a = ArrowOf(id);
    // Arrow coordinates are in content space; subtracting the scroll positions gives viewport
    // coordinates at the middle of the arrow's span.
    return {(a.LeftX + a.RightX) / 2 - chart_->HorzPos(), a.Y - chart_->VertPos()};
  }
  // Paints one frame through a canvas into a metafile DC and returns its records, each carrying
  // the origin it was drawn at.
  std::vector<gdi::Record> PaintRecords() {
    gdi::MetafileDc dc;
    vcl::TCanvas canvas;
    canvas.SetHandle(&dc);
    chart_->WMPaint(canvas);
    return dc.Records();
  }

  TVXProject project_;
  vcl::TForm* form_ = nullptr;
  PaintableDblCode* chart_ = nullptr;
};

TEST_F(DoubleCodeControl, ANewControlPaintsOnlyTheHeader) {
  const auto records = PaintRecords();
  EXPECT_FALSE(records.empty());
  EXPECT_TRUE(OfKind(records, gdi::RecordKind::Ellipse).empty());
  // With no project and no scrolling, every record is drawn at the unshifted origin and there are
  // no event circles.
  for (const auto& r : records) EXPECT_EQ(r.origin, (gdi::TPoint{0, 0}));
  const QImage img = Viewport()->grab().toImage();
  EXPECT_EQ(img.pixelColor(310, 300), QColor(Qt::white));  // between the scale's lines
}

TEST_F(DoubleCodeControl, DefaultsOfAModule) {
  EXPECT_EQ(chart_->GetRowHeight(), 60);
  EXPECT_EQ(chart_->GetCalendarHeight(), 32);
  EXPECT_EQ(chart_->GetTopShowString()->DefineString, "[名称]");
  EXPECT_EQ(chart_->GetBottomShowString()->DefineString, "[工期]天");
  EXPECT_EQ(chart_->GetTaskDraw()->Color, 0x008000);
  // Colours keep red in the low byte: 0x0000FF is the red the pixel test reads on critical arrows,
  // 0x008000 the green of the others.
  EXPECT_EQ(chart_->GetCriticalDraw()->Color, 0x0000FF);
  EXPECT_EQ(chart_->GetVirtualDraw()->Style, 2);
  EXPECT_EQ(chart_->GetCalendarDraw()->BkColor, 0xB8D9E8);
  EXPECT_EQ(chart_->LabelFont()->Size(), 9);
  chart_->SetRowHeight(3);  // too small to draw a row: ignored
  EXPECT_EQ(chart_->GetRowHeight(), 60);
  chart_->SetRowHeight(4);
  EXPECT_EQ(chart_->GetRowHeight(), 4);
}

TEST_F(DoubleCodeControl, APaintDrawsHeaderNetworkHeaderAgain) {
  Show(12);
  chart_->AdjustOnFrameMove(40, 120);
  const int h = chart_->HorzPos(), v = chart_->VertPos();
  ASSERT_EQ(v, 120);
  // Consecutive records with the same origin merge into one layer: the header shifts only
  // sideways, the network both ways, and the header is painted again last, so it ends over the
  // network.
  std::vector<gdi::TPoint> layers;
  for (const auto& r : PaintRecords())
    if (layers.empty() || !(layers.back() == r.origin)) layers.push_back(r.origin);
  EXPECT_EQ(layers, (std::vector<gdi::TPoint>{{-h, 0}, {-h, -v}, {-h, 0}}));
}

TEST_F(DoubleCodeControl, ScrollingDownStopsAtAWholeNumberOfRows) {
  Show(12);
  vcl::TScrollInfo si{vcl::SIF_ALL};
  chart_->GetScrollInfo(vcl::SB_VERT, si);
  EXPECT_GE(si.nMax, 0);
  // The largest vertical position is a whole number of rows, and paging past the maximum stops
  // there.
  EXPECT_EQ(si.nMax % chart_->GetRowHeight(), 0);
  chart_->VertBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  chart_->VertBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(chart_->VertPos(), si.nMax);
  // A plan shorter than the window, and no plan, scroll nowhere.
  TVXProject small;
  BuildDcPlan(small, {"A 0 2"});
  chart_->SetProject(&small);
  chart_->GetScrollInfo(vcl::SB_VERT, si);
  EXPECT_EQ(si.nMax, 0);
  chart_->SetProject(&project_);
  // Clearing the project empties the vertical range and puts the position back to 0.
  chart_->SetProject(nullptr);
  chart_->GetScrollInfo(vcl::SB_VERT, si);
  EXPECT_EQ(si.nMax, 0);
  EXPECT_EQ(chart_->VertPos(), 0);
}

TEST_F(DoubleCodeControl, PrintingFontsOutsideOneToAThousandPointsAreNine) {
  Show();
  chart_->LabelFont()->SetSize(0);
  chart_->GetEventDraw()->Font->SetSize(2000);
  gdi::MetafileDc dc;
  // Drawing for print, here into a metafile, replaces the out-of-range sizes 0 and 2000 with 9.
  chart_->Draw(dc, {0, 0, 800, 400});
  EXPECT_EQ(chart_->LabelFont()->Size(), 9);
  EXPECT_EQ(chart_->GetEventDraw()->Font->Size(), 9);
}

TEST_F(DoubleCodeControl, DraggingATaskMovesItToTheRowUnderThePointer) {
  Show();
  const QPoint from = On("C");
  const int row = Task("C")->DcRow;
  const int number = Task("C")->EndEventNo;
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, from);
  EXPECT_EQ(project_.Selected, Task("C"));
  // Two moves of 60 pixels, one default row height each; the layout records the last pointer y in
  // content coordinates.
  QTest::mouseMove(Viewport(), from + QPoint(0, 60));
  QTest::mouseMove(Viewport(), from + QPoint(0, 120));
  EXPECT_EQ(chart_->Layout()->DragLastY, from.y() + 120 + chart_->VertPos());
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, from + QPoint(0, 120));
  // Released two rows lower, C lands two rows down and keeps its end-event number.
  EXPECT_EQ(Task("C")->DcRow, row + 2);
  EXPECT_EQ(Task("C")->EndEventNo, number);
  // A short move and release leaves the row.
  const QPoint again = On("C");
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, again);
  // An 8-pixel drag, far short of a 60-pixel row, leaves C where it was.
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, again + QPoint(0, 8));
  EXPECT_EQ(Task("C")->DcRow, row + 2);
}

TEST_F(DoubleCodeControl, DoubleClicksSelectTheTaskUnderThePointerAndReportIt) {
  Show();
  std::vector<TVXPrjObject*> reported;
  chart_->OnTaskDblClick = [&](TVXProject* p, TVXPrjObject* t) {
    EXPECT_EQ(p, &project_);
    reported.push_back(t);
  };
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, On("B"));
  EXPECT_EQ(reported, std::vector<TVXPrjObject*>{Task("B")});
  // The double click's own press must not leave a drag in progress.
  EXPECT_FALSE(chart_->Layout()->Dragging);
  // A double click on empty space clears the selection and reports nothing.
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, QPoint(590, 390));
  EXPECT_EQ(project_.Selected, nullptr);
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(DoubleCodeControl, FindingATaskByNameSelectsAndCentresIt) {
  Show(12);
  chart_->FindTaskByName("X11");
  EXPECT_EQ(project_.Selected, Task("X11"));
  const TDCArrow& a = ArrowOf("X11");
  // Centred means the arrow's y minus half the control's height, clamped to the scroll bar's
  // maximum.
  EXPECT_EQ(chart_->VertPos(), std::min(a.Y - chart_->Height() / 2, chart_->VertBar()->maximum()));
}

TEST_F(DoubleCodeControl, PixelsOfArrowsEventsAndTheConnector) {
  Show();
  QApplication::processEvents();
  const QImage img = Viewport()->grab().toImage();
  const int es = chart_->GetEventDraw()->Radius;
  // The critical arrow B: red, three pixels thick, on its row line.
  const TDCArrow& b = ArrowOf("B");
  const int bx = b.SolidStartX + 10 - chart_->HorzPos();  // mid-day, off the scale's lines
  for (int dy : {-1, 0, 1}) EXPECT_EQ(img.pixelColor(bx, b.Y + dy), QColor(255, 0, 0)) << dy;
  EXPECT_EQ(img.pixelColor(bx, b.Y + 2), QColor(Qt::white));
  // C is not critical: green.
  const TDCArrow& c = ArrowOf("C");
  EXPECT_EQ(img.pixelColor(c.SolidStartX + 10 - chart_->HorzPos(), c.Y), QColor(0, 0x80, 0));
  // A's start event: a black rim and grey fill left of the number.
  const TDCEvent& e = chart_->Layout()->Layout().Events.front();
  const int ex = e.X - chart_->HorzPos();
  EXPECT_EQ(img.pixelColor(ex - es, e.Y), QColor(Qt::black));
  // The rim sits exactly es left of the centre, and the fill is TEventDraw's default grey
  // 0xC0C0C0.
  EXPECT_EQ(img.pixelColor(ex - es + 2, e.Y), QColor(0xC0, 0xC0, 0xC0));
  // The connector from A's end down to the successor on the next row (B, the
  // longer one): critical, so red, and thin and solid as it has one event.
  const auto& dummies = chart_->Layout()->Dummies();
  ASSERT_NE(dummies[0].has_value(), dummies[1].has_value());
  const TDCDummy& d = dummies[0] ? *dummies[0] : *dummies[1];
  ASSERT_TRUE(d.Thin);
  const int dx = d.From.x - chart_->HorzPos(), my = (d.From.y + d.To.y) / 2;
  // One pixel wide, so its right neighbour is background.
  EXPECT_EQ(img.pixelColor(dx, my), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(dx + 1, my), QColor(Qt::white));
}

}  // namespace
}  // namespace KWPrjStruct
