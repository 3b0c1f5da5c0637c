// The network chart control on the offscreen platform: metrics and zoom,
// scroll ranges, the change link, presses, drags, menus, paint composition
// and pixels.
#include "tools/charts/net_chart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "tools/charts/charts_test_support.h"

namespace KWPrjStruct {
namespace {

using testing::OfKind;
using testing::Raised;

// WMPaint is lifted into the public section so the fixture's Paint() can run one paint into a
// metafile DC and read back its records.
class PaintableNetChart : public TVXNetChart {
 public:
  using TVXNetChart::TVXNetChart;
  using TVXNetChart::WMPaint;
};

// A → B → D, A → C (critical), D inside the summary S, E alone.
struct TNetPlan {
  // D is S's only child, so folding S hides D and takes D's link out of the drawing; the other
  // nodes sit directly under the project.
  TNetPlan() {
    a = Add(&project, ttTask, "A");
    b = Add(&project, ttTask, "B");
    c = Add(&project, ttTask, "C");
    s = Add(&project, ttAbstractTask, "S");
    d = Add(s, ttTask, "D");
    e = Add(&project, ttTask, "E");
    // Predecessors are named by the task ID that Add set, so each link is made only after both
    // ends exist.
    b->AddFrontTaskImpl("A");
    c->AddFrontTaskImpl("A");
    d->AddFrontTaskImpl("B");
    // Only A and C are critical, so A → C is the one link the pixel test expects in the critical
    // pen, and A → B in the plain one.
    a->Critical = c->Critical = true;
    // S is expanded by its visible index so that D is visible, laid out and routed before any test
    // folds it.
    project.ExpandFoldIterator.Expand(s->VisibleIndex);
  }
  // Appends at the end of the parent's children; the name "任务"+id is what FindTaskByName searches
  // for.
  static TVXPrjObject* Add(TVXPrjObject* parent, TTaskType kind, const std::string& id) {
    TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), kind);
    n->SetTaskID(id);
    n->SetName("任务" + id);
    return n;
  }
  // Each node here has at most one predecessor, so index 0 is its only incoming link.
  TVXTaskLink* LinkTo(TVXPrjObject* successor) const { return successor->GetFrontTask(0); }

  TVXProject project;
  TVXPrjObject *a, *b, *c, *s, *d, *e;
};

class NetChart : public ::testing::Test {
 protected:
  // The 12-pixel test font fixes the metrics the tests compute: a 16-pixel line and a 66-pixel
  // task height at zoom 8.
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 640, 400);
    chart_ = new PaintableNetChart(form_);
    chart_->SetParent(form_);
    // The chart is narrower than the form; the paint test relies on this 500-pixel width when it
    // checks that nodes right of the window are culled.
    chart_->SetBounds(0, 0, 500, 300);
    chart_->Font()->SetName(gdi::kTestFontFace);
    chart_->Font()->SetHeight(-12);
    form_->Show();
    // Waits until the window is exposed, so the mouse events and grabs below reach a shown
    // viewport.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override {
    delete form_;
    // Clears the cursor position pinned by the menu test, so it does not carry over into later
    // tests.
    vcl::Mouse->ClearOverride();
  }

  // SetProject lays nothing out, hence the AutoAlign; processEvents lets the resulting repaint and
  // scroll updates run.
  void Show() {
    chart_->SetProject(&plan_.project);
    chart_->AutoAlign();
    QApplication::processEvents();
  }
  // Mouse events are sent to the scroll area's viewport, which receives them, not to the outer
  // widget.
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(chart_->Widget())->viewport(); }
  TNCMetrics Metrics() {
    return {chart_->TaskWidth(), chart_->TaskHeight(), chart_->ColDistance(), chart_->RowDistance()};
  }
  // The box is in chart coordinates; Inside subtracts both scroll positions to turn it into a
  // viewport point.
  TRect Box(const TVXPrjObject* n) { return NCTaskClientRect(Metrics(), n); }
  // A client point inside the node's box.
  QPoint Inside(const TVXPrjObject* n, int dx = 20, int dy = 20) {
    const TRect b = Box(n);
    return {b.Left + dx - chart_->GetScrollPos(vcl::SB_HORZ), b.Top + dy - chart_->GetScrollPos(vcl::SB_VERT)};
  }
  std::vector<gdi::Record> Paint() {
    gdi::MetafileDc dc;
    vcl::TCanvas canvas;
    canvas.SetHandle(&dc);
    chart_->WMPaint(canvas);
    return dc.Records();
  }

  TNetPlan plan_;
  vcl::TForm* form_ = nullptr;
  PaintableNetChart* chart_ = nullptr;
};

// ---------------------------------------------------------------- metrics

TEST_F(NetChart, MetricsAreKeptUnzoomedAndZoomedOnesDerived) {
  // Zoom is in eighths: at 16 the shown width doubles to 600 while the stored width stays 300, and
  // the distances 80/40 become 160/80.
  EXPECT_EQ(chart_->GetTaskWidth(), 300);
  chart_->SetShowZoom(16);
  EXPECT_EQ(chart_->TaskWidth(), 600);
  EXPECT_EQ(chart_->GetTaskWidth(), 300);
  EXPECT_EQ(chart_->ColDistance(), 160);
  EXPECT_EQ(chart_->RowDistance(), 80);
  // At zoom 4 a stored width of 40 shows as 20; 39 is below the minimum and is refused.
  chart_->SetShowZoom(4);
  chart_->SetTaskWidth(39);
  EXPECT_EQ(chart_->GetTaskWidth(), 300) << "below 40 ignored";
  chart_->SetTaskWidth(40);
  EXPECT_EQ(chart_->TaskWidth(), 20);
  chart_->SetTaskWidth(300);
  // Zooms 0, −1 and 128 are refused, so the zoom set last, 4, stays.
  for (int z : {0, -1, 128}) {
    chart_->SetShowZoom(z);
    EXPECT_EQ(chart_->ShowZoom(), 4) << z << " ignored";
  }
  chart_->SetShowZoom(8);
  // At zoom 3 the width 300 does not scale to a whole number (300·3/8 = 112.5); because the
  // unzoomed value is kept, returning to 8 gives exactly 300 again.
  chart_->SetShowZoom(3);
  chart_->SetShowZoom(8);
  EXPECT_EQ(chart_->TaskWidth(), 300) << "no drift through zoom 3";
  EXPECT_EQ(chart_->ColDistance(), 80);
  // Negative distances are ignored, but a row distance of 0 is accepted.
  chart_->SetColDistance(-5);
  chart_->SetRowDistance(-1);
  EXPECT_EQ(chart_->GetColDistance(), 80) << "negative distances ignored";
  EXPECT_EQ(chart_->GetRowDistance(), 40);
  chart_->SetRowDistance(0);
  EXPECT_EQ(chart_->RowDistance(), 0);
}

// Height = 4 lines × 16 + 2 = 66; at zoom 16 the line measures 28, giving 114, and the unzoomed
// value is half of that, 57.
TEST_F(NetChart, TaskHeightIsFourTextLinesOfTheZoomedFont) {
  // The fixed test font at 12 pixels: "测试" is 12 high, a line 16.
  gdi::MetafileDc dc;
  EXPECT_EQ(chart_->CalcTaskHeight(dc), 4 * 16 + 2);
  EXPECT_EQ(chart_->CriticalNotStartDraw()->LineHeight, 16);
  chart_->SetShowZoom(16);
  EXPECT_EQ(chart_->TaskHeight(), 4 * 28 + 2) << "measured again at the new zoom";
  EXPECT_EQ(chart_->GetTaskHeight(), (4 * 28 + 2) / 2);
}

TEST_F(NetChart, TotalSizeMeasuresTheTaskHeightFirst) {
  Show();
  // Width takes NCMaxLeft + 2 columns of 300 + 80 each, or none when no node is visible.
  const int columns = plan_.project.ExpandFoldIterator.Count() > 0 ? NCMaxLeft(plan_.project) + 2 : 0;
  EXPECT_EQ(chart_->GetTotalWidth(), columns * (300 + 80));
  const int painted = (NCMaxTop(plan_.project) + 2) * (66 + 40);
  // SetDefault leaves the task height unmeasured (−1); GetTotalHeight must measure it first
  // instead of using −1, so its result matches what a paint uses.
  chart_->SetDefault();
  EXPECT_EQ(chart_->TaskHeight(), -1);
  EXPECT_EQ(chart_->GetTotalHeight(), painted) << "as tall as the paint draws it";
}

TEST_F(NetChart, ScrollRangesGrowUnlessForcedAndNeverGoNegative) {
  // An empty chart is two columns, 2 × 380 = 760, narrower than 1000, so the range is clamped to 0
  // rather than going negative.
  chart_->SetBounds(0, 0, 1000, 300);
  chart_->AutoAlign();
  vcl::TScrollInfo si{vcl::SIF_RANGE};
  chart_->GetScrollInfo(vcl::SB_HORZ, si);
  EXPECT_EQ(si.nMax, 0) << "an empty chart, two columns, narrower than the window";
  chart_->SetBounds(0, 0, 500, 300);
  Show();
  // The range is the total width minus the client width; a frame move far past the end clamps the
  // position to it.
  const int wide = (NCMaxLeft(plan_.project) + 2) * 380 - chart_->ClientWidth();
  chart_->GetScrollInfo(vcl::SB_HORZ, si);
  EXPECT_EQ(si.nMax, wide);
  chart_->AdjustOnFrameMove(100000, 100000);
  EXPECT_EQ(chart_->GetScrollPos(vcl::SB_HORZ), wide);
  // Narrower boxes: the range stays until a forced adjustment.
  chart_->SetTaskWidth(100);
  chart_->AdjustScrollBar(false);
  chart_->GetScrollInfo(vcl::SB_HORZ, si);
  EXPECT_EQ(si.nMax, wide);
  chart_->AutoAlign();
  chart_->GetScrollInfo(vcl::SB_HORZ, si);
  EXPECT_EQ(si.nMax, std::max(0, (NCMaxLeft(plan_.project) + 2) * 180 - chart_->ClientWidth()));
  EXPECT_LE(chart_->GetScrollPos(vcl::SB_HORZ), si.nMax);
}

TEST_F(NetChart, DefaultsGiveEachStyleItsShapeAndTheLinksTheirPens) {
  struct Row {
    TFrameDraw* style;
    TColor frame;
    int shape, crossLines;
  };
  // Six of the styles are checked for frame colour, shape and cross lines; all six share one fill
  // and pattern 1.
  for (const Row& r : {Row{chart_->NotStartDraw(), 0xFF0000, 1, 0}, Row{chart_->CriticalStartedDraw(), 0x0000FF, 0, 1},
                       Row{chart_->CriticalOveredDraw(), 0x0000FF, 3, 2}, Row{chart_->MarkerDraw(), 0xFF0000, 3, 0},
                       Row{chart_->CriticalForeignNotStartDraw(), 0xFF0000, 3, 0},
                       Row{chart_->ForeignOveredDraw(), 0xFF0000, 3, 2}}) {
    EXPECT_EQ(r.style->FrameColor, r.frame);
    EXPECT_EQ(r.style->Shape, r.shape);
    EXPECT_EQ(r.style->CrossLines, r.crossLines);
    EXPECT_EQ(r.style->FillColor, 0xFDE7E3u);
    EXPECT_EQ(r.style->Pattern, 1);
  }
  EXPECT_EQ(chart_->CriticalLinkDraw()->Color, 0x0000FFu);
  // The critical link pen is 2 pixels wide and the plain one 1, the widths the pixel test
  // measures.
  EXPECT_EQ(chart_->CriticalLinkDraw()->Width, 2);
  EXPECT_EQ(chart_->LinkDraw()->Width, 1);
}

// ---------------------------------------------------------------- change link

TEST_F(NetChart, TheEndOfAnUpdateAlignsOnceOrWhenNextShown) {
  Show();
  std::vector<std::string> selected;
  chart_->OnTaskSelect = [&](TVXProject*, TVXPrjObject* n) { selected.push_back(n ? n->TaskID : "-"); };
  // Two nested scopes: the inner EndUpdate must not align; only the outermost one places F one
  // column right of C and routes its link.
  plan_.project.BeginUpdate();
  plan_.project.BeginUpdate();
  TVXPrjObject* f = TNetPlan::Add(&plan_.project, ttTask, "F");
  f->AddFrontTaskImpl("C");
  plan_.project.EndUpdate();
  EXPECT_EQ(f->ChartLeft, 0) << "not yet: an outer scope is open";
  plan_.project.EndUpdate();
  EXPECT_EQ(f->ChartLeft, plan_.c->ChartLeft + 1);
  EXPECT_GE(plan_.LinkTo(f)->PointCount, 2);

  // While the chart is hidden the end of an update only sets the pending flag, leaving G's link
  // unrouted until Show lays it out.
  chart_->Hide();
  plan_.project.BeginUpdate();
  TVXPrjObject* g = TNetPlan::Add(&plan_.project, ttTask, "G");
  g->AddFrontTaskImpl("F");
  plan_.project.EndUpdate();
  EXPECT_EQ(plan_.LinkTo(g)->PointCount, 0);
  chart_->Show();
  EXPECT_EQ(g->ChartLeft, f->ChartLeft + 1) << "laid out when shown again";
  EXPECT_GE(plan_.LinkTo(g)->PointCount, 2);

  // A selection made in the model reaches OnTaskSelect through the change link.
  plan_.project.SetSelected(plan_.b);
  EXPECT_EQ(selected, (std::vector<std::string>{"B"}));
}

// ---------------------------------------------------------------- mouse

TEST_F(NetChart, ThePressOnTheSignFoldsAndTheTopEdgeDoesNot) {
  Show();
  const TRect s = Box(plan_.s);
  const int h = chart_->GetScrollPos(vcl::SB_HORZ), v = chart_->GetScrollPos(vcl::SB_VERT);
  // The box's top edge is part of the box: the press selects S without folding it; 6 pixels above,
  // inside the 15-pixel sign band, the press folds S.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(s.Left + 5 - h, s.Top - v));
  EXPECT_TRUE(plan_.s->Expanded) << "the top edge itself belongs to the box";
  EXPECT_EQ(plan_.project.Selected, plan_.s);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(s.Left + 5 - h, s.Top - 6 - v));
  EXPECT_FALSE(plan_.s->Expanded);
  EXPECT_EQ(plan_.d->VisibleIndex, -1);
  // Folding sets D's visible index to −1, so a search by name no longer finds it.
  EXPECT_FALSE(chart_->FindTaskByName("任务D")) << "hidden in the folded summary";
  EXPECT_EQ(chart_->Layout()->MouseAction, TNCProject::maNone);
  // Expanding again routes D's link once more.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(s.Left + 5 - h, s.Top - 6 - v));
  EXPECT_TRUE(plan_.s->Expanded);
  EXPECT_GE(plan_.LinkTo(plan_.d)->PointCount, 2) << "routed again";
}

TEST_F(NetChart, DraggingANodeMovesItAndItsLinks) {
  Show();
  TVXTaskLink* in = plan_.LinkTo(plan_.b);
  const QPoint from = Inside(plan_.b);
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, from);
  EXPECT_EQ(plan_.project.Selected, plan_.b);
  EXPECT_EQ(chart_->Layout()->MouseAction, TNCProject::maDragTask);
  // Within the node's own cell: no frame yet; one cell down: the frame.
  QTest::mouseMove(Viewport(), from + QPoint(10, 10));
  EXPECT_FALSE(chart_->Layout()->DragFrameShown);
  const int cell = chart_->TaskHeight() + chart_->RowDistance();
  const QPoint to = from + QPoint(0, 3 * cell);
  QTest::mouseMove(Viewport(), to);
  ASSERT_TRUE(chart_->Layout()->DragFrameShown);
  // The drag frame must be the last stroke, drawn with DrawFrame's green 3-pixel pen, so nothing
  // else covers it.
  const auto strokes = OfKind(Paint(), gdi::RecordKind::Stroke);
  ASSERT_FALSE(strokes.empty());
  EXPECT_EQ(strokes.back().attrs.pen.width, 3) << "the frame is painted last";
  EXPECT_EQ(strokes.back().attrs.pen.color, gdi::RGB(0, 128, 0));
  const int oldRow = plan_.b->ChartTop;
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, to);
  EXPECT_EQ(plan_.b->ChartTop, oldRow + 3);
  // After the drop, the incoming link's last point lies at the middle of B's new row.
  EXPECT_EQ(in->Points[in->PointCount - 1].y, NCPointYMiddle(Metrics(), oldRow + 3));
  EXPECT_EQ(chart_->Layout()->MouseAction, TNCProject::maNone);

  // Dropped back on its own cell: nothing is routed again.
  in->Points[0].x = 12345;
  const QPoint again = Inside(plan_.b);
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, again);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, again + QPoint(5, 5));
  EXPECT_EQ(in->Points[0].x, 12345);
}

TEST_F(NetChart, ADropOutsideTheGridLandsOnItsNearestCell) {
  Show();
  TNCProject& layout = *chart_->Layout();
  const TRect b = Box(plan_.b);
  // The drop far above and left clamps to cell (0, 0); one far below and right lands one past the
  // extent taken before it, at (maxLeft + 1, maxTop + 1).
  layout.MouseDown(vcl::mbLeft, b.Left + 5, b.Top + 5);
  layout.MouseMove(-5000, -5000);
  layout.MouseUp(vcl::mbLeft, -5000, -5000);
  EXPECT_EQ(plan_.b->ChartLeft, 0);
  EXPECT_EQ(plan_.b->ChartTop, 0);
  const int maxLeft = layout.MaxLeft(), maxTop = layout.MaxTop();
  layout.MouseDown(vcl::mbLeft, Box(plan_.c).Left + 5, Box(plan_.c).Top + 5);
  layout.MouseUp(vcl::mbLeft, 1 << 28, 1 << 28);
  EXPECT_EQ(plan_.c->ChartLeft, maxLeft + 1);
  EXPECT_EQ(plan_.c->ChartTop, maxTop + 1);
  // After both drops, every link is routed again.
  for (TVXPrjObject* n : {plan_.b, plan_.c, plan_.d}) EXPECT_GE(plan_.LinkTo(n)->PointCount, 2) << n->TaskID;
}

TEST_F(NetChart, ADoubleClickReportsTheNodeOfTheFirstPressOnce) {
  Show();
  std::vector<std::string> doubles;
  chart_->OnTaskDblClick = [&](TVXProject*, TVXPrjObject* n) { doubles.push_back(n->TaskID); };
  int clicks = 0;
  chart_->OnClick = [&](vcl::TObject*) { ++clicks; };
  // The double click's node, C, is reported exactly once, and the drag the first press began is
  // ended.
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, Inside(plan_.c));
  EXPECT_EQ(doubles, (std::vector<std::string>{"C"}));
  EXPECT_EQ(chart_->Layout()->MouseAction, TNCProject::maNone);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Inside(plan_.a));
  EXPECT_EQ(clicks, 0) << "the chart raises no click event";
}

TEST_F(NetChart, RightReleaseShowsTheTaskMenuWhileANodeIsSelected) {
  Show();
  vcl::TPopupMenu task(form_), link(form_), none(form_);
  // The cursor is pinned so the popup menus open at a known place, independent of the real
  // pointer.
  vcl::Mouse->SetOverride({100, 100});
  chart_->NoneTaskPopMenu = &none;
  chart_->TaskLinkPopMenu = &link;
  const QPoint empty(chart_->ClientWidth() - 5, chart_->ClientHeight() - 5);
  // With nothing selected, a right release on empty space shows the menu for no task.
  QTest::mouseClick(Viewport(), Qt::RightButton, {}, empty);
  ASSERT_NE(none.ShownMenu(), nullptr);
  none.ShownMenu()->close();
  chart_->TaskPopMenu = &task;
  QTest::mouseClick(Viewport(), Qt::RightButton, {}, Inside(plan_.a));
  ASSERT_NE(task.ShownMenu(), nullptr);
  task.ShownMenu()->close();
  // After A is selected, empty space keeps the selection, so the task menu shows again; the link
  // menu is never shown.
  QTest::mouseClick(Viewport(), Qt::RightButton, {}, empty);
  EXPECT_EQ(plan_.project.Selected, plan_.a) << "empty space keeps the selection";
  EXPECT_TRUE(task.ShownMenu()->isVisible());
  task.ShownMenu()->close();
  EXPECT_EQ(link.ShownMenu(), nullptr);
}

TEST_F(NetChart, FindingANodeSelectsItAndCentresIt) {
  Show();
  EXPECT_FALSE(chart_->FindTaskByName("任务X"));
  EXPECT_TRUE(chart_->FindTaskByName("任务D"));
  EXPECT_EQ(plan_.project.Selected, plan_.d);
  const TRect d = Box(plan_.d);
  vcl::TScrollInfo si{vcl::SIF_RANGE};
  chart_->GetScrollInfo(vcl::SB_HORZ, si);
  // The horizontal scroll puts D's centre at mid-window, clamped to the range 0 to nMax; the
  // layout's own search answers the box centre in chart coordinates.
  EXPECT_EQ(chart_->GetScrollPos(vcl::SB_HORZ),
            std::clamp((d.Left + d.Right) / 2 - chart_->Width() / 2, 0, si.nMax));
  EXPECT_EQ(chart_->Layout()->FindTaskByName("任务A"),
            (gdi::TPoint{(Box(plan_.a).Left + Box(plan_.a).Right) / 2, (Box(plan_.a).Top + Box(plan_.a).Bottom) / 2}));
}

TEST_F(NetChart, ArrowKeysScrollByTwentyPixels) {
  Show();
  chart_->SetFocus();
  // Two presses right and one left leave a net 20 pixels; Up at position 0 stays at 0.
  QTest::keyClick(chart_->Widget(), Qt::Key_Right);
  QTest::keyClick(chart_->Widget(), Qt::Key_Right);
  QTest::keyClick(chart_->Widget(), Qt::Key_Left);
  EXPECT_EQ(chart_->GetScrollPos(vcl::SB_HORZ), 20);
  QTest::keyClick(chart_->Widget(), Qt::Key_Up);
  EXPECT_EQ(chart_->GetScrollPos(vcl::SB_VERT), 0);
}

// ---------------------------------------------------------------- paint

TEST_F(NetChart, APaintDrawsTheVisibleNodesAtTheScrollOriginWithPatternsKeptInPlace) {
  Show();
  // Scrolled to (13, 5): every record is drawn at origin (−13, −5), and the brush origin 8 − 13 %
  // 8 = 3 and 8 − 5 % 8 = 3 keeps the 8-pixel patterns fixed to the chart.
  chart_->AdjustOnFrameMove(13, 5);
  const auto records = Paint();
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) {
    EXPECT_EQ(r.origin, (gdi::TPoint{-13, -5}));
    EXPECT_EQ(r.attrs.brushOrg, (gdi::TPoint{8 - 13 % 8, 8 - 5 % 8}));
  }
  // Nodes right of the window are left out; so are links beyond it.
  int polygons = 0;
  // A polygon starting at or beyond 500 + 13 lies right of the window, so every polygon recorded
  // must start before it.
  for (const auto& r : OfKind(records, gdi::RecordKind::Polygon)) polygons += r.points.front().x < 500 + 13;
  EXPECT_EQ(polygons, static_cast<int>(OfKind(records, gdi::RecordKind::Polygon).size()));
  plan_.project.SetSelected(plan_.a);
  // Selecting A adds exactly one inverted box; a picture drawn with selection marks off has none
  // and leaves the selection as it was.
  EXPECT_EQ(OfKind(Paint(), gdi::RecordKind::Invert).size(), 1u);
  gdi::MetafileDc picture;
  chart_->Draw(picture, {0, 0, chart_->GetTotalWidth(), chart_->GetTotalHeight()}, false);
  EXPECT_TRUE(OfKind(picture, gdi::RecordKind::Invert).empty()) << "pictures carry no selection";
  EXPECT_EQ(plan_.project.Selected, plan_.a);
}

TEST_F(NetChart, AnOddNodeIsDrawnInTheWarningStyleAndThePaintGoesOn) {
  Show();
  // Status 7 is outside the statuses the styles cover; the paint raises nothing and still draws
  // one polygon per visible node.
  plan_.b->TaskStatus = static_cast<TTaskStatus>(7);
  std::vector<gdi::Record> records;
  EXPECT_EQ(Raised([&] { records = Paint(); }), "");
  EXPECT_EQ(OfKind(records, gdi::RecordKind::Polygon).size(), static_cast<std::size_t>(plan_.project.ExpandFoldIterator.Count()));
  // Frame kind 3 is not defined and raises.
  EXPECT_EQ(Raised([&] { chart_->Layout()->DrawFrame(*chart_->GetDrawDc(), {}, 3); }), "任务框架类型未定义");
}

TEST_F(NetChart, GrabbedPixelsOfOutlinesAndTheCriticalLink) {
  // Column distance 40 is the gap width these pixel coordinates assume.
  chart_->SetColDistance(40);
  Show();
  const QImage img = Viewport()->grab().toImage();
  // A: critical and not started, the box slanted right in red, its top
  // edge 2 pixels wide (the row above the edge and the edge's row).
  const TRect a = Box(plan_.a);
  EXPECT_EQ(img.pixelColor(a.Right - 10, a.Top - 1), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(a.Right - 10, a.Top), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(a.Right - 10, a.Top + 1), QColor(255, 255, 255));
  // The top edge is 2 pixels thick: the rows Top − 1 and Top are coloured, Top + 1 and Top − 2 are
  // white.
  EXPECT_EQ(img.pixelColor(a.Right - 10, a.Top - 2), QColor(255, 255, 255));
  // B: the same shape in blue.
  const TRect b = Box(plan_.b);
  EXPECT_EQ(img.pixelColor(b.Left + chart_->TaskHeight() / 2 + 8, b.Top), QColor(0, 0, 255));
  // Pixels of one colour across a link, on a line through (x, y).
  const auto across = [&](int x, int y, bool vertical, QColor colour) {
    int n = 0;
    // Counts pixels of one colour on a 9-pixel line across a link centred at (x, y), giving the
    // link's drawn width.
    for (int d = -4; d <= 4; ++d) n += img.pixelColor(vertical ? x + d : x, vertical ? y : y + d) == colour;
    return n;
  };
  // The critical link A → C goes down the gap in red, 2 pixels wide.
  const TVXTaskLink* ac = plan_.LinkTo(plan_.c);
  ASSERT_EQ(ac->PointCount, 4);
  // The midpoint between points 1 and 2 lies on the vertical run down the gap.
  EXPECT_EQ(across(ac->Points[1].x, (ac->Points[1].y + ac->Points[2].y) / 2, true, QColor(255, 0, 0)), 2);
  // A → B is black and one pixel wide.
  const TVXTaskLink* ab = plan_.LinkTo(plan_.b);
  ASSERT_GE(ab->PointCount, 2);
  const tagPOINT end = ab->Points[ab->PointCount - 1];
  // Measured 12 pixels back from the link's end.
  EXPECT_EQ(across(end.x - 12, end.y, false, QColor(0, 0, 0)), 1);
}

TEST_F(NetChart, GrabbedPixelsOfAHopWhereALinkCrossesACriticalOne) {
  // P → Q critical, down the gap left of column 1 from row 0 to row 2;
  // R → T along row 1 across that gap. Cells as dragged there.
  TVXProject project;
  TVXPrjObject* p = TNetPlan::Add(&project, ttTask, "P");
  TVXPrjObject* q = TNetPlan::Add(&project, ttTask, "Q");
  TVXPrjObject* r = TNetPlan::Add(&project, ttTask, "R");
  TVXPrjObject* t = TNetPlan::Add(&project, ttTask, "T");
  q->AddFrontTaskImpl("P");
  t->AddFrontTaskImpl("R");
  p->Critical = q->Critical = true;
  chart_->SetColDistance(40);
  chart_->SetProject(&project);
  chart_->AutoAlign();
  // The cells are set by hand, and AlignLines routes the links from these positions as they stand.
  const std::pair<TVXPrjObject*, TNCCell> cells[] = {{p, {0, 0}}, {q, {1, 2}}, {r, {0, 1}}, {t, {2, 1}}};
  for (const auto& [n, cell] : cells) {
    n->ChartLeft = cell.Col;
    n->ChartTop = cell.Row;
  }
  chart_->AlignLines();
  chart_->Invalidate();
  QApplication::processEvents();
  const TVXTaskLink* pq = q->GetFrontTask(0);
  // The crossing gives P → Q one bridge, at column 1's left point on row 1's middle line.
  ASSERT_EQ(pq->BridgeCount, 1);
  const int x = pq->Bridges[0].x, y = pq->Bridges[0].y;
  EXPECT_EQ(x, NCPointLeft(Metrics(), 1));
  EXPECT_EQ(y, NCPointYMiddle(Metrics(), 1));
  const QImage img = Viewport()->grab().toImage();
  const QColor red(255, 0, 0), black(0, 0, 0);
  // The red line stops short of the crossing and goes round it on the left;
  // the black line runs straight through.
  EXPECT_EQ(img.pixelColor(x, y - 10), red);
  // The red line stops short of the crossing (±2 pixels) and goes round it in an arc to the left,
  // while the black line runs straight through.
  EXPECT_NE(img.pixelColor(x, y - 2), red);
  EXPECT_NE(img.pixelColor(x, y + 2), red);
  EXPECT_EQ(img.pixelColor(x + 3, y), black);
  int hop = 0;
  for (int dx = -7; dx <= -3; ++dx) hop += img.pixelColor(x + dx, y - 3) == red;
  EXPECT_GT(hop, 0) << "the hop's arc left of the line";
  // Detaches the local project, which is destroyed when this test body ends, before TearDown
  // deletes the chart.
  chart_->SetProject(nullptr);
}

TEST_F(NetChart, NoProjectShowsAnEmptyOne) {
  Show();
  // Null gives the chart an empty project of its own: two columns of 380, no nodes, no polygons.
  chart_->SetProject(nullptr);
  ASSERT_NE(chart_->GetProject(), nullptr);
  chart_->AutoAlign();
  EXPECT_EQ(chart_->GetTotalWidth(), 2 * 380);
  EXPECT_FALSE(chart_->FindTaskByName("任务A"));
  EXPECT_TRUE(OfKind(Paint(), gdi::RecordKind::Polygon).empty());
  // The plan's change link is gone after the swap, so selecting in the plan must not reach the
  // chart.
  plan_.project.SetSelected(plan_.b);  // the plan no longer talks to the chart
}

}  // namespace
}  // namespace KWPrjStruct
