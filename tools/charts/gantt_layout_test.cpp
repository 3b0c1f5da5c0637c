// The Gantt layout without a window: styles by status and schedule, row
// geometry, the progress point, the date range, the rows and links of a
// drawing, the hit test and the reactions to model notifications.
#include "tools/charts/gantt_layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/date_time.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"
#include "tools/charts/gantt_test_plan.h"
#include "platform/gdi/fonts.h"
#include "tools/controls/flat_controls.h"
#include "tools/charts/charts_test_support.h"

namespace KWPrjStruct {
namespace {

using testing::Raised;
using testing::OfKind;

using testing::TGanttPlan;

class FakeHost : public TGanttHost {
 public:
  int changed = 0, adjusted = 0;
  bool visible = true;
  std::vector<std::string> selected;
  void ChartChanged() override { ++changed; }
  void AdjustScrollBar() override { ++adjusted; }
  bool IsVisible() const override { return visible; }
  void TaskSelected(TVXProject*, TVXPrjObject* n) override { selected.push_back(n ? n->TaskID : "-"); }
};

// A layout on the test plan with the control's default styles: week scale
// from Sunday 7 January 2024, rows of 24 under a 32-pixel header.
class GanttLayout : public ::testing::Test {
 protected:
  GanttLayout() : layout(&host) {
    layout.View.Font.SetName(gdi::kTestFontFace);
    layout.View.Font.SetHeight(-12);
    layout.NotStartDraw.Shape = 2;
    layout.NotStartDraw.Pattern = 2;
    layout.NotStartDraw.Color = 0xFF0000;
    layout.StartedDraw.ActualBar.Shape = 4;
    layout.OveredDraw.ActualBar.Shape = 4;
    layout.LateShowString.SetDefineString("[名称]");
    layout.SetProject(&plan.project);
    layout.Calendar.StartDay = TGanttPlan::Day(7);
  }
  TGanttPlan plan;
  FakeHost host;
  TGTProject layout;
};

TEST_F(GanttLayout, StylesByTypeStatusAndScheduleAreCopies) {
  TVXPrjObject* t = plan.b;
  layout.StartedDraw.Pattern = 6;
  layout.CriticalStartedDraw.Pattern = 7;
  struct Case {
    int status;
    bool critical, milestone;
    double fact, planned;
    int pattern;
    TColor actual;
  } cases[] = {
      {1, false, false, 50, 45, 6, 0x008000},  // 5 points apart: on schedule
      {1, false, false, 51, 45, 6, 0xFF0000},  // 6 ahead
      {1, true, false, 39, 45, 7, 0x0000FF},   // 6 behind, critical style
  };
  for (const Case& c : cases) {
    // Fields set directly: the model's setters derive status from progress.
    t->FactWorkLoad = c.fact;
    t->PlanWorkLoad = c.planned;
    t->TaskStatus = static_cast<TTaskStatus>(c.status);
    t->Critical = c.critical;
    const T2BarDraw s = layout.ObjectBarDraw(t);
    EXPECT_EQ(s.Pattern, c.pattern);
    EXPECT_EQ(s.ActualBar.Color, c.actual);
    EXPECT_EQ(s.ActualBar.BorderColor, c.actual);
  }
  // Finished: the end compared in whole days.
  t->Critical = false;
  t->TaskStatus = tsFinished;
  const struct {
    double factEnd;
    TColor colour;
  } ends[] = {{TGanttPlan::Day(12) + 0.7, 0x008000}, {TGanttPlan::Day(11), 0xFF0000}, {TGanttPlan::Day(13), 0x0000FF}};
  for (const auto& e : ends) {
    t->FactEndDate = e.factEnd;
    EXPECT_EQ(layout.ObjectBarDraw(t).ActualBar.Color, e.colour);
  }
  // A finished milestone colours its own copy; the configured style and the
  // next unfinished milestone keep their colours.
  plan.m->TaskStatus = tsFinished;
  plan.m->FactEndDate = TGanttPlan::Day(13);
  EXPECT_EQ(layout.ObjectBarDraw(plan.m).Head.Color, 0x0000FF);
  EXPECT_EQ(layout.MarkerDraw.Head.Color, 0);
  plan.m->TaskStatus = tsStarted;
  EXPECT_EQ(layout.ObjectBarDraw(plan.m).Head.Color, 0);

  EXPECT_EQ(layout.ObjectBarDraw(plan.s).Pattern, layout.AbstractDraw.Pattern);
  EXPECT_EQ(Raised([&] { layout.ObjectBarDraw(&plan.project); }), "任务类型错误");
  t->TaskStatus = tsStopped;
  EXPECT_EQ(Raised([&] { layout.ObjectBarDraw(t); }), "任务状态错误");
}

TEST_F(GanttLayout, RowGeometry) {
  TGTProject::TObjDrawInfo g;
  layout.ObjectDrawInfo(g, plan.b);
  EXPECT_EQ(g.PlanLeft, 40);
  EXPECT_EQ(g.PlanRight, 120);
  EXPECT_EQ(g.CentreY, 32 + 24 + 12);
  EXPECT_EQ(g.FactLeft, g.PlanLeft);  // never started: no actual bar
  EXPECT_EQ(g.FactRight, g.PlanLeft);
  plan.b->SetFactCostDays(2);
  plan.b->SetProcessDate(TGanttPlan::Day(10));
  layout.ObjectDrawInfo(g, plan.b);
  EXPECT_EQ(g.FactRight, g.FactLeft);  // still no actual start
  plan.b->SetFactStartDate(TGanttPlan::Day(9));
  layout.ObjectDrawInfo(g, plan.b);
  EXPECT_EQ(g.FactLeft, 40);
  EXPECT_EQ(g.FactRight, 80);  // to the progress date
  plan.b->SetFactEndDate(TGanttPlan::Day(11));
  layout.ObjectDrawInfo(g, plan.b);
  EXPECT_EQ(g.FactRight, 100);
  layout.ObjectDrawInfo(g, plan.m);
  EXPECT_EQ(g.PlanRight, g.PlanLeft);  // no duration: a point
  EXPECT_EQ(layout.YAtRow(31), -1);     // the header is no row
  EXPECT_EQ(layout.YAtRow(32), 0);
  EXPECT_EQ(layout.YAtTask(32 + 3 * 24), plan.s);
  EXPECT_EQ(layout.YAtTask(32 + 4 * 24), nullptr);
}

TEST_F(GanttLayout, ProgressPointByStateDate) {
  TVXPrjObject* t = plan.b;  // 9..12, x 40..120
  t->SetFactWorkLoad(50);
  struct Case {
    int stateDay, status;
    double work;
    int x;
  } cases[] = {
      {13, 2, 50, 140},  // due and done: the state date
      {13, 1, 50, 80},   // due, behind: its progress
      {13, 1, 96, 140},  // due, within the tolerance
      {10, 1, 50, 80},   // under way
      {10, 2, 50, 120},  // done early: its end
      {8, 1, 50, 80},    // not due, progress made
      {8, 0, 0, 40},     // not due, nothing done: the state date
  };
  for (const Case& c : cases) {
    layout.StateDate = TGanttPlan::Day(c.stateDay);
    t->TaskStatus = static_cast<TTaskStatus>(c.status);
    t->FactWorkLoad = c.work;
    const gdi::TPoint p = layout.StatePointByObject(t);
    EXPECT_EQ(p.x, c.x) << c.stateDay << " " << c.status;
    EXPECT_EQ(p.y, 32 + 24 + 8);
  }
}

TEST_F(GanttLayout, DateRangeFromTheVisibleRows) {
  // Week scale, 20 px a day; margins: labels plus 24 px in whole columns plus one.
  const int label = gdi::MeasureText(CreateFontByTFont(&layout.View.Font)->Font(), "M").cx;
  layout.AutoAlign();
  EXPECT_EQ(layout.Calendar.StartDay, TGanttPlan::Day(8) - (24 / 20 + 1));
  EXPECT_EQ(layout.Calendar.EndDay, TGanttPlan::Day(12) + ((label + 24) / 20 + 1));
  // Corrupt dates do not stretch the chart.
  plan.a->SetEndDate(1e7);
  plan.a->SetStartDate(-5e6);
  layout.AutoAlign();
  EXPECT_EQ(layout.Calendar.StartDay, TGanttPlan::Day(8) - 2);  // the summary starts on the 8th
  // The state date widens the range when its lines are shown.
  layout.View.StateDateType = sdtManual;
  layout.View.ManualStateDate = TGanttPlan::Day(30);
  layout.View.ShowPgViewLine = true;
  layout.AutoAlign();
  EXPECT_GE(layout.Calendar.EndDay, TGanttPlan::Day(31));
  EXPECT_GT(host.adjusted, 0);

  layout.View.ShowPgViewLine = false;
  sys::ScopedClock clock(sys::EncodeDate(2025, 6, 1) + 0.5);
  layout.SetProject(nullptr);  // a new empty project of its own
  EXPECT_TRUE(layout.OwnsProject);
  EXPECT_EQ(layout.Calendar.StartDay, sys::EncodeDate(2025, 6, 1) - 2);
  EXPECT_EQ(layout.Calendar.EndDay, sys::EncodeDate(2025, 6, 2) + 2);
}

// A progress date stretches the range only for a started task.
TEST_F(GanttLayout, AProgressDatePastTheEndsCountsForStartedTasksOnly) {
  const int label = gdi::MeasureText(CreateFontByTFont(&layout.View.Font)->Font(), "M").cx;
  const struct {
    TTaskStatus status;
    int progressDay;
    int lastDay;
  } cases[] = {{tsStarted, 20, 20}, {tsNotStarted, 20, 12}, {tsFinished, 20, 12}, {tsStarted, 11, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.status} << " " << c.progressDay);
    plan.b->SetTaskStatus(c.status);
    plan.b->SetProcessDate(TGanttPlan::Day(c.progressDay));
    layout.AutoAlign();
    EXPECT_EQ(layout.Calendar.EndDay, TGanttPlan::Day(c.lastDay) + ((label + 24) / 20 + 1));
  }
}

// Label widths are kept from one layout to the next, yet a label edited
// without any announcement, or drawn in another font, is measured again.
TEST_F(GanttLayout, EditedLabelsAndANewFontAreMeasuredAgain) {
  auto endDayFor = [&](const std::string& widest) {
    const int label = gdi::MeasureText(CreateFontByTFont(&layout.View.Font)->Font(), widest).cx;
    return TGanttPlan::Day(12) + ((label + 24) / 20 + 1);
  };
  layout.AutoAlign();
  const std::string wide(40, 'W');
  plan.a->SetName(wide);
  layout.AutoAlign();
  EXPECT_EQ(layout.Calendar.EndDay, endDayFor(wide));
  layout.View.Font.SetHeight(-24);
  layout.AutoAlign();
  EXPECT_EQ(layout.Calendar.EndDay, endDayFor(wide));
  plan.a->SetName("M");
  layout.AutoAlign();
  EXPECT_EQ(layout.Calendar.EndDay, endDayFor("M"));
}

// A kept width is trusted while the node's edit count stands only for
// templates whose fields setters alone write; a label of other fields
// follows a direct write, and a new template is measured anew.
TEST_F(GanttLayout, KeptLabelWidthsFollowEveryKindOfEdit) {
  auto endDayFor = [&](const std::string& widest) {
    const int label = gdi::MeasureText(CreateFontByTFont(&layout.View.Font)->Font(), widest).cx;
    return TGanttPlan::Day(12) + ((label + 24) / 20 + 1);
  };
  const std::string wide(40, 'W');
  struct Case {
    const char* define;
    std::function<void(TVXPrjObject&)> edit;
    std::string widest;
  } cases[] = {
      {"[名称]", [&](TVXPrjObject& n) { n.SetName(wide); }, wide},
      {"[描述]", [&](TVXPrjObject& n) { n.SetDesc(wide); }, wide},
      {"[工期]天", [](TVXPrjObject& n) { n.SetCostDays(123456789); }, "123456789天"},
      {"[WBS]", [&](TVXPrjObject& n) { n.WBS = wide; }, wide},             // written directly
      {"[序号]", [](TVXPrjObject& n) { n.Index = 123456789; }, "123456789"},  // as renumbering does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.define);
    TGanttPlan fresh;
    layout.SetProject(&fresh.project);
    layout.LateShowString.SetDefineString(c.define);
    layout.AutoAlign();
    c.edit(*fresh.b);
    layout.AutoAlign();
    EXPECT_EQ(layout.Calendar.EndDay, endDayFor(c.widest));
    layout.LateShowString.SetDefineString(std::string(c.define) + c.define);
    layout.AutoAlign();
    EXPECT_EQ(layout.Calendar.EndDay, endDayFor(c.widest + c.widest));
  }
  layout.SetProject(&plan.project);
}

// Nodes that go without a deletion notice to the chart (a cleared plan)
// leave no width behind for new nodes, wherever those are made.
TEST_F(GanttLayout, AClearedPlanKeepsNoLabelWidths) {
  const std::string wide(40, 'W');
  plan.b->SetName(wide);
  layout.AutoAlign();
  plan.project.Clear();
  // Edited as often as the wide one, so that one of them may well take its
  // place in the node pool with the same edit count; laid out once, at the end.
  plan.project.BeginUpdate();
  for (const char* id : {"A", "B", "C", "D", "E"}) TGanttPlan::Add(&plan.project, ttTask, id, 8, 12)->SetName("M");
  plan.project.EndUpdate();
  const int label = gdi::MeasureText(CreateFontByTFont(&layout.View.Font)->Font(), "M").cx;
  EXPECT_EQ(layout.Calendar.EndDay, TGanttPlan::Day(12) + ((label + 24) / 20 + 1));
}

TEST_F(GanttLayout, FoldingTheGroupWithTheEarliestTaskNarrowsTheRange) {
  plan.hidden->SetStartDate(TGanttPlan::Day(1));  // inside the folded group
  plan.s->SetStartDate(TGanttPlan::Day(8));
  layout.AutoAlign();
  EXPECT_EQ(layout.Calendar.StartDay, TGanttPlan::Day(8) - 2);
  plan.project.ExpandFoldIterator.Expand(plan.s);
  EXPECT_EQ(layout.Calendar.StartDay, TGanttPlan::Day(1) - 2);
  plan.project.ExpandFoldIterator.Fold(plan.s->VisibleIndex);
  EXPECT_EQ(layout.Calendar.StartDay, TGanttPlan::Day(8) - 2);
}

TEST_F(GanttLayout, DrawingCullsRowsAndDrawsLinksMeetingThem) {
  // Only row 2 in view: the link from row 1 into it is drawn, the link to
  // the folded task is not.
  gdi::MetafileDc dc;
  layout.Draw(dc, {0, 32 + 2 * 24, 400, 32 + 3 * 24 - 1});
  std::vector<std::string> texts;
  for (const auto& r : OfKind(dc, gdi::RecordKind::DrawText)) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"M", "S"}));  // rows 2 and the next one
  const auto lines = OfKind(dc, gdi::RecordKind::Stroke);
  ASSERT_EQ(lines.size(), 1u);  // b -> m; a -> b lies above the view
  EXPECT_EQ(lines[0].points.back().x, 100);  // back into the milestone from the left
  EXPECT_FALSE(layout.Busy);
}

TEST_F(GanttLayout, ALinkSpanningTheViewIsDrawnAndOneIntoAFoldedGroupIsNot) {
  TVXPrjObject* z = TGanttPlan::Add(&plan.project, ttTask, "Z", 20, 21);  // row 4
  z->AddFrontTaskImpl("A");                                                 // spans rows 0..4
  layout.AutoAlign();
  layout.Calendar.StartDay = TGanttPlan::Day(7);
  gdi::MetafileDc dc;
  layout.Draw(dc, {0, 32 + 2 * 24, 800, 32 + 3 * 24 - 1});  // rows 2 and 3 only
  const auto lines = OfKind(dc, gdi::RecordKind::Stroke);
  ASSERT_EQ(lines.size(), 2u);  // b -> m and a -> z; never a -> the hidden task
  EXPECT_EQ(lines[1].points.front().y, 32 + 12 - 4);   // from row 0's bar middle
  EXPECT_EQ(lines[1].points.back().y, 32 + 4 * 24 + 4);  // into row 4's top
}

TEST_F(GanttLayout, AnOddRowDrawsInTheNotStartedStyleAndPaintGoesOn) {
  sys::ScopedDebugCapture log;
  plan.a->TaskStatus = tsStopped;
  plan.b->TaskStatus = static_cast<TTaskStatus>(9);
  gdi::MetafileDc dc;
  layout.Draw(dc, {0, 32, 400, 32 + 4 * 24});
  EXPECT_EQ(OfKind(dc, gdi::RecordKind::DrawText).size(), 4u);
  const auto rects = OfKind(dc, gdi::RecordKind::Rectangle);
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects[0].attrs.textColor, 0xFF0000u);  // the not-started fill
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Contains("任务状态错误"));
}

TEST_F(GanttLayout, APressSelectsTheRowWhoseBarIsUnderIt) {
  const int rowB = 32 + 24 + 5;
  layout.MouseDown(0, 50, rowB);
  EXPECT_EQ(plan.project.Selected, plan.b);
  EXPECT_EQ(host.selected, (std::vector<std::string>{"B"}));
  // Off the spans: back to the previous node alone, silently.
  plan.project.Selection.Add(plan.a);
  layout.MouseDown(0, 300, 32 + 5);
  EXPECT_EQ(plan.project.Selected, plan.b);
  EXPECT_EQ(plan.project.Selection.Count(), 1);
  EXPECT_EQ(host.selected.size(), 1u);
  layout.MouseDown(0, 50, 32 + 10 * 24);  // below the rows: nothing
  EXPECT_EQ(plan.project.Selected, plan.b);
  EXPECT_FALSE(layout.Busy);

  // Coarse scale: a bar Wednesday to Friday inside a 7-day column is hit where drawn.
  layout.Calendar.ScaleType = 4;
  plan.a->SetStartDate(TGanttPlan::Day(10));
  plan.a->SetEndDate(TGanttPlan::Day(12));
  TGTProject::TObjDrawInfo g;
  layout.ObjectDrawInfo(g, plan.a);
  layout.MouseDown(0, (g.PlanLeft + g.PlanRight) / 2, 32 + 5);
  EXPECT_EQ(plan.project.Selected, plan.a);
}

TEST_F(GanttLayout, NotificationsAlignOnceAtTheOutermostScopeAndRepaintWhenShown) {
  struct Case {
    const char* what;
    bool visible, tracking, busy;
    std::function<void()> act;
    int aligns, repaints;
  } cases[] = {
      {"add, shown", true, false, false, [&] { TGanttPlan::Add(&plan.project, ttTask, "N", 8, 8); }, 1, 1},
      {"add, hidden", false, false, false, [&] { TGanttPlan::Add(&plan.project, ttTask, "N2", 8, 8); }, 0, 0},
      {"add, hidden, tracking", false, true, false, [&] { TGanttPlan::Add(&plan.project, ttTask, "N3", 8, 8); }, 1, 1},
      {"nested scopes", false, false, false,
       [&] {
         plan.project.BeginUpdate();
         plan.project.BeginUpdate();
         TGanttPlan::Add(&plan.project, ttTask, "N4", 8, 8);
         plan.project.EndUpdate();
         TGanttPlan::Add(&plan.project, ttTask, "N5", 8, 8);
         plan.project.EndUpdate();
       },
       1, 1},
      {"select, shown", true, false, false, [&] { plan.project.SetSelected(plan.a); }, 0, 1},
      {"select, busy", true, false, true, [&] { plan.project.SetSelected(plan.b); }, 0, 0},
      {"expand", true, false, false, [&] { plan.project.ExpandFoldIterator.Expand(3); }, 1, 1},
      {"fold, busy", true, false, true, [&] { plan.project.ExpandFoldIterator.Fold(3); }, 0, 0},
      {"calculate, hidden", false, false, false,
       [&] {
         plan.project.SetStartDate(TGanttPlan::Day(8));
         plan.project.Calculate();
       },
       1, 1},
      {"delete, shown", true, false, false, [&] { plan.project.DeleteChild(plan.project.GetChild(4)); }, 0, 1},
  };
  for (const Case& c : cases) {
    host.visible = c.visible;
    plan.project.NeedEditStatus = c.tracking;
    layout.Busy = c.busy;
    const int aligns = layout.AutoAlignRuns(), repaints = host.changed;
    c.act();
    EXPECT_EQ(layout.AutoAlignRuns() - aligns, c.aligns) << c.what;
    EXPECT_EQ(host.changed - repaints, c.repaints) << c.what;
    layout.Busy = false;
  }
  EXPECT_EQ(layout.UpdateDepth, 0);
}

}  // namespace
}  // namespace KWPrjStruct
