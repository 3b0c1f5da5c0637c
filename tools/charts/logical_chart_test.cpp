// The logical chart on the offscreen platform: the layout of one task's
// neighbourhood, following the selection, deletions of the current task or
// of the summary holding it, presses, scrolling through the task list, and
// its page printer tiling the whole picture without the focus frame.
#include "tools/charts/logical_chart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractScrollArea>
#include <QTest>

#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "tools/charts/charts_test_support.h"
#include "tools/charts/print_charts.h"

namespace KWPrjStruct {
namespace {

using testing::OfKind;
using testing::Raised;

// Inherits the constructors and makes the scroll handlers callable from the tests without window
// messages.
class Logical : public TVXLogical {
 public:
  using TVXLogical::TVXLogical;
  using TVXLogical::WMHScroll;
  using TVXLogical::WMVScroll;
};

// P1, P2, P3 -> C -> S; a summary G holding T; E on its own.
struct Plan {
  TVXProject project;
  // Nodes owned by project; they stay valid until a test deletes them.
  TVXPrjObject *p1, *p2, *p3, *c, *s, *g, *t, *e;
  Plan() {
    // The links name their predecessors by task ID, so they come after every Add has set those
    // IDs.
    project.BeginUpdate();
    p1 = Add(&project, "P1");
    p2 = Add(&project, "P2");
    p3 = Add(&project, "P3");
    c = Add(&project, "C");
    s = Add(&project, "S");
    // G is a summary with only an ID; T becomes its child, while T's predecessor E lies outside G.
    g = project.InsertChild(project.ChildCount(), ttAbstractTask);
    g->SetTaskID("G");
    t = Add(g, "T");
    e = Add(&project, "E");
    c->AddFrontTaskImpl("P1");
    c->AddFrontTaskImpl("P2");
    c->AddFrontTaskImpl("P3");
    s->AddFrontTaskImpl("C");
    t->AddFrontTaskImpl("E");
    project.EndUpdate();
  }
  // Appends at the end of the parent's children, with ID and name alike and one shared date span,
  // so only the links shape the layout.
  static TVXPrjObject* Add(TVXPrjObject* parent, const std::string& id) {
    TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), ttTask);
    n->SetTaskID(id);
    n->SetName(id);
    n->SetStartDate(45000);
    n->SetEndDate(45002);
    return n;
  }
};

class LogicalChart : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 700, 500);
    chart_ = new Logical(form_);
    chart_->SetParent(form_);
    chart_->SetBounds(0, 0, 600, 420);
    form_->Show();
    // Waits until the window is shown, so the client sizes read next are real.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
    // A client area 400 high and boxes 30 high: the test font's "AText" is 9 high.
    chart_->SetBounds(0, 0, 600, 400 + chart_->Height() - chart_->ClientHeight());
    chart_->Font()->SetName(gdi::kTestFontFace);
    chart_->Font()->SetHeight(-9);
    chart_->SetTaskRowDistance(4);
    chart_->SetProject(&plan_.project);
  }
  // The chart has form_ as its owner and goes with it; TearDown runs before plan_ is destroyed, so
  // the chart never outlives the project it watches.
  void TearDown() override { delete form_; }
  int Top(const TVXPrjObject* n) const { return n->ChartRect.Top; }

  Plan plan_;
  vcl::TForm* form_ = nullptr;
  Logical* chart_ = nullptr;
};

TEST_F(LogicalChart, ThreePredecessorsAndOneSuccessor) {
  chart_->SetCurrTask(plan_.c);
  // 30 high in a 400 high client area: C's top is (400 - 30) / 2 = 185.
  ASSERT_EQ(chart_->TaskHeight(), 30);
  ASSERT_EQ(chart_->ClientHeight(), 400);
  EXPECT_EQ(chart_->GetCurrTask(), plan_.c);
  EXPECT_EQ(Top(plan_.c), 185);
  // Three boxes centred on C's row, 70 apart (30 high plus a 40 px gap): 185 - 70 = 115 and 185 +
  // 70 = 255.
  EXPECT_EQ(std::vector<int>({Top(plan_.p1), Top(plan_.p2), Top(plan_.p3)}), std::vector<int>({115, 185, 255}));
  EXPECT_EQ(Top(plan_.s), 185);
  // A 140 wide box centred in the client width; neighbouring columns lie 140 + 40 = 180 px away.
  const int left = (chart_->ClientWidth() - 140) / 2;
  EXPECT_EQ(plan_.c->ChartRect.Left, left);
  EXPECT_EQ(plan_.p1->ChartRect.Left, left - 140 - 40);
  EXPECT_EQ(plan_.s->ChartRect.Left, left + 140 + 40);
  // The arrows: from the middle of a box's right edge to 8 px before the next box.
  gdi::MetafileDc dc;
  chart_->Draw(dc);
  const auto heads = OfKind(dc, gdi::RecordKind::Polygon);
  // Four heads: three into C and one into S.
  ASSERT_EQ(heads.size(), 4u);
  // The first head's tip lies on C's left edge at mid-height, 185 + 15 = 200.
  EXPECT_EQ(heads[0].points[2], (gdi::TPoint{left, 185 + 15}));
}

TEST_F(LogicalChart, ATaskWithoutNeighboursIsCentred) {
  // The string overload looks the task up by its ID.
  chart_->SetCurrTask(std::string("E"));
  EXPECT_EQ(chart_->GetCurrTask(), plan_.e);
  // E has no links, so it is laid out alone in the middle, (400 - 30) / 2 = 185 from the top.
  EXPECT_EQ(Top(plan_.e), (400 - 30) / 2);
  EXPECT_EQ(plan_.e->ChartRect.Left, (chart_->ClientWidth() - 140) / 2);
  chart_->SetCurrTask(std::string("none"));
  EXPECT_EQ(chart_->GetCurrTask(), nullptr) << "an unknown ID empties the chart";
}

TEST_F(LogicalChart, FollowsTheSelection) {
  chart_->SetCurrTask(plan_.c);
  plan_.project.SetSelected(plan_.p2);
  EXPECT_EQ(chart_->GetCurrTask(), plan_.c) << "a neighbour only repaints";
  plan_.project.SetSelected(plan_.g);
  EXPECT_EQ(chart_->GetCurrTask(), plan_.c) << "a summary elsewhere changes nothing";
  plan_.project.SetSelected(plan_.e);
  EXPECT_EQ(chart_->GetCurrTask(), plan_.e) << "a task elsewhere re-centres";
  plan_.project.SetSelected(nullptr);
  EXPECT_EQ(chart_->GetCurrTask(), nullptr);
  // The end of an update picks the selected task, or the first one.
  plan_.project.SetSelected(plan_.s);
  // An empty update pair is enough: with nothing current, its end takes the selected S.
  plan_.project.BeginUpdate();
  plan_.project.EndUpdate();
  EXPECT_EQ(chart_->GetCurrTask(), plan_.s);
}

TEST_F(LogicalChart, DeletingTheCurrentTaskOrItsSummaryEmptiesTheChart) {
  chart_->SetCurrTask(plan_.t);
  ASSERT_EQ(chart_->GetCurrTask(), plan_.t);
  plan_.project.DeleteChild(plan_.g);  // only G is announced; T goes with it
  EXPECT_EQ(chart_->GetCurrTask(), nullptr);
  // Paints once with nothing current, after the deleted tasks are gone.
  chart_->Repaint();
  QApplication::processEvents();

  chart_->SetCurrTask(plan_.c);
  plan_.project.DeleteChild(plan_.c);
  EXPECT_EQ(chart_->GetCurrTask(), nullptr);
  gdi::MetafileDc dc;
  chart_->Draw(dc);
  // An empty chart records nothing at all, not even a background.
  EXPECT_TRUE(dc.Records().empty());
}

TEST_F(LogicalChart, WidthShowsAtTheNextLayoutAndPressesSelectBoxesByTheirEdges) {
  chart_->SetCurrTask(plan_.c);
  const TRect before = plan_.c->ChartRect;
  chart_->SetTaskWidth(300);
  // A new width keeps the present layout unchanged.
  EXPECT_EQ(plan_.c->ChartRect.Right - plan_.c->ChartRect.Left, before.Right - before.Left);
  chart_->SetTaskWidth(30);
  EXPECT_EQ(chart_->TaskWidth(), 300) << "below 40 is ignored";
  // Setting the same task again lays the chart out anew, so the 300 px width shows.
  chart_->SetCurrTask(plan_.c);
  EXPECT_EQ(plan_.c->ChartRect.Right - plan_.c->ChartRect.Left, 300);

  chart_->SetTaskWidth(140);
  chart_->SetCurrTask(plan_.c);
  const TRect p3 = plan_.p3->ChartRect;
  // The press lands exactly on the box's bottom-right corner, so the hit test counts the right and
  // bottom edges as inside.
  QTest::mouseClick(static_cast<QAbstractScrollArea*>(chart_->Widget())->viewport(), Qt::LeftButton, {},
                    QPoint(p3.Right, p3.Bottom));
  EXPECT_EQ(plan_.project.Selected, plan_.p3);
}

TEST_F(LogicalChart, TheHorizontalBarWalksTheTaskList) {
  chart_->SetCurrTask(plan_.p1);
  // One step right moves to the next task in the task list, P1 to P2.
  chart_->WMHScroll(vcl::SB_LINERIGHT, 0);
  EXPECT_EQ(chart_->GetCurrTask(), plan_.p2);
  chart_->WMHScroll(vcl::SB_RIGHT, 0);
  EXPECT_EQ(chart_->GetCurrTask(), plan_.project.TaskIterator[plan_.project.TaskIterator.Count() - 1]);
  // A thumb position past the list's end stays on the last task.
  chart_->WMHScroll(vcl::SB_THUMBPOSITION, 1000);
  EXPECT_EQ(chart_->GetCurrTask(), plan_.project.TaskIterator[plan_.project.TaskIterator.Count() - 1]);
  chart_->WMHScroll(vcl::SB_LEFT, 0);
  EXPECT_EQ(chart_->GetCurrTask(), plan_.project.TaskIterator[0]);
  chart_->WMVScroll(vcl::SB_LINEDOWN, 0);
  EXPECT_EQ(chart_->VertPos(), 0) << "nothing to scroll: the picture fits";
}

TEST_F(LogicalChart, FrameKindsAndTheFocusFrame) {
  chart_->SetCurrTask(plan_.c);
  plan_.project.SetSelected(plan_.c);
  gdi::MetafileDc dc;
  // A frame kind that is not defined, 3 here, raises this message.
  EXPECT_EQ(Raised([&] { chart_->Layout()->DrawFrame(dc, {0, 0, 10, 10}, 3); }), "任务框架类型未定义");
  // Counts the strokes in the focus colour with a 2 px pen, the mark drawn round the selected box.
  auto focusFrames = [&](bool marks) {
    gdi::MetafileDc rec;
    chart_->Draw(rec, marks);
    int n = 0;
    for (const gdi::Record& r : OfKind(rec, gdi::RecordKind::Stroke))
      n += r.attrs.pen.color == gdi::ColorToRGB(chart_->FocusColor()) && r.attrs.pen.width == 2;
    return n;
  };
  // C is selected, so one frame with marks and none without.
  EXPECT_EQ(focusFrames(true), 1);
  EXPECT_EQ(focusFrames(false), 0);
}

TEST_F(LogicalChart, ThePrinterTilesTheWholePictureWithoutTheFocusFrame) {
  // A narrow control: the side columns lie left and right of it.
  chart_->SetBounds(0, 0, 200, 400 + chart_->Height() - chart_->ClientHeight());
  chart_->SetCurrTask(plan_.c);
  plan_.project.SetSelected(plan_.c);
  // The narrow control puts the left column at negative x.
  ASSERT_LT(plan_.p1->ChartRect.Left, 0);
  TVXLogicalPrint& p = *chart_->GetPrintHandle();
  // Each call hands back the same printer.
  EXPECT_EQ(chart_->GetPrintHandle(), &p);
  EXPECT_EQ(p.GetName(), "Logical");
  const gdi::TRect b = chart_->PictureBounds();
  // The picture reaches 6 px beyond the outermost boxes on each side.
  EXPECT_EQ(b.Left, plan_.p1->ChartRect.Left - 6);
  EXPECT_EQ(b.Right, plan_.s->ChartRect.Right + 6);
  p.LeftMarginMm = p.RightMarginMm = 80;  // a printable width smaller than the picture
  p.InitPrintPage();
  // Pages across are rounded up: a picture 500 wide over 300 printable pixels gives (500 + 299) /
  // 300 = 2.
  EXPECT_EQ(p.XLength(), (b.Width() + p.PrintableWidthPx - 1) / p.PrintableWidthPx);
  ASSERT_GE(p.XLength(), 2);
  // The first page starts at the leftmost box's background: its box 6 px in.
  int leftmost = 1 << 30;
  for (const gdi::Record& r : OfKind(p.MakeMetalFile(0)->Records(), gdi::RecordKind::FillRect))
    if (r.attrs.brush.color == gdi::ColorToRGB(chart_->SubRowColor1)) leftmost = std::min(leftmost, r.rect.Left);
  // Left margin, then the 6 px border, then one pixel to the fill.
  EXPECT_EQ(leftmost, p.LeftMarginPx + 6 + 1);
  // Even with C selected, no page draws a stroke in the focus colour.
  for (int page = 0; page < p.GetPageCount(); ++page)
    for (const gdi::Record& r : OfKind(p.MakeMetalFile(page)->Records(), gdi::RecordKind::Stroke))
      EXPECT_NE(r.attrs.pen.color, gdi::ColorToRGB(chart_->FocusColor()));
}

}  // namespace
}  // namespace KWPrjStruct
