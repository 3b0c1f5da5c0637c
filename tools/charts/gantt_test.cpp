// The Gantt chart control on the offscreen platform: paint composition and
// pixels, presses, menus, scrolling and the top-task event.
#include "tools/charts/gantt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "tools/charts/gantt_test_plan.h"

namespace KWPrjStruct {
namespace {

using testing::TGanttPlan;

class PaintableGantt : public TVXGantt {
 public:
  using TVXGantt::TVXGantt;
  using TVXGantt::WMPaint;
};

class GanttControl : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 640, 400);
    gantt_ = new PaintableGantt(form_);
    gantt_->SetParent(form_);
    gantt_->SetBounds(0, 0, 500, 300);
    gantt_->ChartFont()->SetName(gdi::kTestFontFace);
    gantt_->ChartFont()->SetHeight(-12);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override {
    delete form_;
    vcl::Mouse->ClearOverride();
  }

  // The plan and `extra` more tasks below it, shown.
  void Show(int extra) {
    plan_.project.BeginUpdate();
    for (int i = 0; i < extra; ++i) TGanttPlan::Add(&plan_.project, ttTask, "X" + std::to_string(i), 8, 9);
    // One long task makes the chart wider than the window.
    TVXPrjObject* longest = TGanttPlan::Add(&plan_.project, ttTask, "L", 8, 9);
    longest->SetEndDate(TGanttPlan::Day(8) + 90);
    plan_.project.EndUpdate();
    gantt_->SetProject(&plan_.project);
    QApplication::processEvents();
  }
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(gantt_->Widget())->viewport(); }
  // The client point over the middle of a node's plan bar.
  QPoint OnBar(TVXPrjObject* n) {
    TGTProject::TObjDrawInfo g;
    gantt_->Layout()->ObjectDrawInfo(g, n);
    return {(g.PlanLeft + g.PlanRight) / 2 - gantt_->Layout()->View.HorzPos, g.CentreY - 3 - gantt_->Layout()->View.VertPos};
  }
  void Drag(QScrollBar* bar, int to) {
    bar->setSliderDown(true);
    bar->setSliderPosition(to);
    bar->setSliderDown(false);
  }

  TGanttPlan plan_;
  vcl::TForm* form_ = nullptr;
  PaintableGantt* gantt_ = nullptr;
};

TEST_F(GanttControl, APaintDrawsHeaderRowsHeaderAgainWithTheOriginsOfEachLayer) {
  Show(40);
  Drag(gantt_->HorzBar(), 45);
  Drag(gantt_->VertBar(), 50);
  const int h = gantt_->GetScrollPos(vcl::SB_HORZ), v = gantt_->GetScrollPos(vcl::SB_VERT);
  ASSERT_EQ(h, 40);
  ASSERT_EQ(v, 48);
  gdi::MetafileDc dc;
  vcl::TCanvas canvas;
  canvas.SetHandle(&dc);
  gantt_->WMPaint(canvas);
  std::vector<gdi::TPoint> layers;
  for (const auto& r : dc.Records())
    if (layers.empty() || !(layers.back() == r.origin)) layers.push_back(r.origin);
  EXPECT_EQ(layers, (std::vector<gdi::TPoint>{{-h, 0}, {-h, -v}, {-h, 0}}));
  gdi::TPoint end;
  dc.GetViewportOrgEx(&end);
  EXPECT_EQ(end, (gdi::TPoint{0, 0}));
  EXPECT_EQ(dc.Records().back().kind, gdi::RecordKind::DrawText);  // the header's last caption is on top
  // Rows culled to the window: those from row 2 to one past the bottom.
  int rowTexts = 0;
  for (const auto& r : dc.Records())
    if (r.kind == gdi::RecordKind::DrawText && r.origin == gdi::TPoint{-h, -v}) ++rowTexts;
  const int visible = (gantt_->ClientHeight() - 32) / 24;
  EXPECT_GE(rowTexts, visible);
  EXPECT_LE(rowTexts, visible + 2);
}

TEST_F(GanttControl, PixelsOfHeaderMilestoneProgressAndStateDateLines) {
  gantt_->SetStateDateType(sdtManual);
  gantt_->SetManualStateDate(TGanttPlan::Day(10));
  gantt_->SetShowProgressLine(true);
  gantt_->SetShowPgViewLine(true);
  Show(40);
  Drag(gantt_->VertBar(), 24);
  const QImage img = Viewport()->grab().toImage();
  TGTProject& p = *gantt_->Layout();
  // The header stays over the scrolled rows.
  EXPECT_EQ(img.pixelColor(gantt_->ClientWidth() - 30, 8), QColor(0xE8, 0xD9, 0xB8));
  // The milestone's diamond (row 2, one row scrolled away).
  TGTProject::TObjDrawInfo g;
  p.ObjectDrawInfo(g, plan_.m);
  EXPECT_EQ(img.pixelColor(g.PlanLeft, g.CentreY - 24), QColor(Qt::black));
  // State-date line one pixel right of the state day's end, in red.
  const int s = p.GetDayRight(TGanttPlan::Day(10));
  EXPECT_EQ(img.pixelColor(s + 1, 32 + 24 * 6 + 5), QColor(255, 0, 0));
  // Task B (row 1, started by plan on the state date, no progress) gets a
  // circle at its start in the progress line's green.
  const gdi::TPoint point = p.StatePointByObject(plan_.b);
  EXPECT_EQ(img.pixelColor(point.x - 4, point.y - 24), QColor(0, 0x80, 0));
}

TEST_F(GanttControl, PressesSelectBarsButNotThroughTheHeader) {
  Show(40);
  std::vector<std::string> selected;
  gantt_->OnTaskSelect = [&](TVXProject*, TVXPrjObject* n) { selected.push_back(n->TaskID); };
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, OnBar(plan_.b));
  EXPECT_EQ(plan_.project.Selected, plan_.b);
  EXPECT_EQ(selected, (std::vector<std::string>{"B"}));
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, OnBar(plan_.b));
  EXPECT_EQ(selected.size(), 1u);  // the same node again: no event

  // One row scrolled: row 0's bar lies under the header, where presses select nothing.
  Drag(gantt_->VertBar(), 24);
  QPoint underHeader = OnBar(plan_.a);
  ASSERT_LT(underHeader.y(), 32);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, underHeader);
  EXPECT_EQ(plan_.project.Selected, plan_.b);

  gantt_->IgnoreNextMouseDown = true;
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, OnBar(plan_.m));
  EXPECT_EQ(plan_.project.Selected, plan_.b);
  EXPECT_FALSE(gantt_->IgnoreNextMouseDown);

  std::vector<std::string> doubles;
  gantt_->OnTaskDblClick = [&](TVXProject*, TVXPrjObject* n) { doubles.push_back(n->TaskID); };
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, OnBar(plan_.b));
  EXPECT_EQ(doubles, (std::vector<std::string>{"B"}));
}

TEST_F(GanttControl, RightReleasePopsTheTaskMenuOnlyWithASelection) {
  Show(0);
  vcl::TPopupMenu task(form_), none(form_);
  vcl::Mouse->SetOverride({100, 100});
  gantt_->NoneTaskPopMenu = &none;
  QTest::mouseClick(Viewport(), Qt::RightButton, {}, QPoint(400, 200));
  EXPECT_NE(none.ShownMenu(), nullptr);
  none.ShownMenu()->close();
  plan_.project.SetSelected(plan_.a);
  gantt_->TaskPopMenu = &task;
  QTest::mouseClick(Viewport(), Qt::RightButton, {}, QPoint(400, 200));
  ASSERT_NE(task.ShownMenu(), nullptr);
  EXPECT_TRUE(task.ShownMenu()->isVisible());
  task.ShownMenu()->close();
}

TEST_F(GanttControl, ScrollPositionsSnapAndTheTopTaskEventFiresOncePerChange) {
  Show(40);
  std::vector<std::string> tops;
  gantt_->OnTopTaskChanged = [&](TVXProject*, TVXPrjObject* now, TVXPrjObject* before) {
    tops.push_back(now->TaskID + "<" + before->TaskID);
  };
  Drag(gantt_->HorzBar(), 13);
  EXPECT_EQ(gantt_->GetScrollPos(vcl::SB_HORZ), 8);
  gantt_->HorzBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_TRUE(tops.empty());
  Drag(gantt_->VertBar(), 50);
  EXPECT_EQ(gantt_->GetScrollPos(vcl::SB_VERT), 48);
  EXPECT_EQ(tops, (std::vector<std::string>{"M<A"}));
  gantt_->VertBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  gantt_->VertBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(tops, (std::vector<std::string>{"M<A", "S<M", "M<S"}));
  Drag(gantt_->VertBar(), 50);  // the same row: no event
  EXPECT_EQ(tops.size(), 3u);

  // The row height keeps the top node; a height below 5 is ignored.
  gantt_->SetRowHeight(30);
  EXPECT_EQ(gantt_->GetTopTask(), plan_.m);
  EXPECT_EQ(gantt_->GetScrollPos(vcl::SB_VERT), 60);
  gantt_->SetRowHeight(4);
  EXPECT_EQ(gantt_->RowHeight(), 30);

  // A resize recomputes the ranges: the whole chart stays as wide.
  const int total = gantt_->GetTotalWidth();
  gantt_->SetBounds(0, 0, 300, 300);
  QApplication::processEvents();
  EXPECT_EQ(gantt_->GetTotalWidth(), total);
  gantt_->SetLeftDay(TGanttPlan::Day(9) + 0.3);
  EXPECT_EQ(gantt_->GetScrollPos(vcl::SB_HORZ) % 8, 0);
}

TEST_F(GanttControl, ThreeThousandRowsScrollToTheEndWithoutWrapping) {
  Show(3000);
  gantt_->VertBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  const int bottom = gantt_->GetScrollPos(vcl::SB_VERT);
  EXPECT_GT(bottom, 65535);
  EXPECT_EQ(bottom % 24, 0);
  TVXPrjObject* last = plan_.project.ExpandFoldIterator[plan_.project.ExpandFoldIterator.Count() - 1];
  EXPECT_LT(last->VisibleIndex * 24 - bottom, gantt_->ClientHeight());
  TVXPrjObject* far = plan_.project.ExpandFoldIterator[2900];
  gantt_->SetTopTask(far);
  EXPECT_EQ(gantt_->GetTopTask(), far);
  Drag(gantt_->VertBar(), 70000);
  EXPECT_EQ(gantt_->GetScrollPos(vcl::SB_VERT), 70000 / 24 * 24);
}

TEST_F(GanttControl, PublishedDefaultsAreTheConstructorsValues) {
  const vcl::TPropTable& t = gantt_->Published();
  for (const char* name : {"RowHeight", "CalendarHeight", "CalendarBkColor", "CaldndarFontColor", "ShowLine"}) {
    const vcl::TPropInfo* p = t.Find(name);
    ASSERT_NE(p, nullptr) << name;
    const std::string value = p->Get(*gantt_);
    if (p->Type == "bool")
      EXPECT_EQ(value, p->Default) << name;
    else
      EXPECT_EQ(std::stoll(value), std::stoll(p->Default, nullptr, 0)) << name;
  }
}

}  // namespace
}  // namespace KWPrjStruct
