// The double-code chart's layout object: what a (re)assigned project
// rebuilds, dragging a task to another row, and what Draw records.
#include "tools/charts/dc_chart_project.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tools/charts/charts_test_support.h"
#include "tools/charts/dc_chart_test_plan.h"

namespace KWPrjStruct {
namespace {

using testing::BuildDcPlan;
using testing::kDcDay0;
using testing::OfKind;

class TFakeHost : public TDCChartHost {
 public:
  void ChartChanged() override { ++repaints; }
  void AdjustScrollBar() override { ++adjusts; }
  std::unique_ptr<gdi::Dc> GetDrawDc() override { return std::make_unique<gdi::MetafileDc>(); }
  int repaints = 0, adjusts = 0;
};

// Columns of 20 pixels, the fixed-metrics test font everywhere.
void UseTestMetrics(TDCProject& layout) {
  layout.Calendar.ColWidth = 20;
  for (vcl::TFont* f : {&layout.Font, &layout.LabelFont, layout.EventDraw.Font.get()}) {
    f->SetName(gdi::kTestFontFace);
    f->SetHeight(-12);
  }
  layout.TopShowString.SetDefineString("[名称]");
}

class DoubleCodeProject : public ::testing::Test {
 protected:
  void SetUp() override { UseTestMetrics(layout_); }
  TVXPrjObject* Task(const char* id) { return project_.ObjByID(id); }
  std::vector<int> Rows() {
    std::vector<int> rows;
    for (int i = 0; i < project_.TaskIterator.Count(); ++i) rows.push_back(project_.TaskIterator[i]->DcRow);
    return rows;
  }
  std::vector<gdi::Record> Paint(bool selectionMarks = true) {
    gdi::MetafileDc dc;
    layout_.Draw(dc, 0, 0, 2000, 1000, selectionMarks);
    return dc.Records();
  }
  // A point on the task's arrow, in chart coordinates.
  std::pair<int, int> On(const char* id) {
    const int i = project_.TaskIterator.TaskIndexOf(Task(id));
    const TDCArrow& a = layout_.Layout().Arrows[static_cast<size_t>(i)];
    return {(a.LeftX + a.RightX) / 2, a.Y};
  }

  TFakeHost host_;
  TDCProject layout_{&host_};
  TVXProject project_;
};

TEST_F(DoubleCodeProject, ReassigningRebuildsOnlyWhatChanged) {
  BuildDcPlan(project_, {"A 0 3", "B 3 2 A", "C 3 2 A", "D 8 2 C"});
  project_.SetTaskID("P1");
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Everything);
  EXPECT_EQ(layout_.OldProjectTaskID, "P1");
  EXPECT_EQ(layout_.Layout().Arrows.size(), 4u);
  EXPECT_EQ(layout_.Dummies().size(), 3u);

  const int repaints = host_.repaints;
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Repaint);
  EXPECT_EQ(host_.repaints, repaints + 1);

  // A later date: positions again, rows and numbers kept even where the
  // plain rules would now place the task elsewhere.
  Task("C")->DcRow = 3;
  const int dNumber = Task("D")->StartEventNo;
  TVXPrjObject* d = Task("D");
  d->StartDate = d->ASAP_StartDate = d->ALAP_StartDate = kDcDay0 + 9;
  d->EndDate = d->ASAP_EndDate = d->ALAP_EndDate = kDcDay0 + 10;
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Positions);
  EXPECT_EQ(Task("C")->DcRow, 3);
  EXPECT_EQ(d->StartEventNo, dNumber);
  EXPECT_EQ(d->FFStartDate, kDcDay0 + 9);  // the free-float window follows the dates
  EXPECT_EQ(layout_.Layout().Arrows[3].SolidStartX, layout_.Calendar.GetDayLeft(kDcDay0 + 9));

  // Another link type: everything, rows from the rules again.
  project_.TaskLinkIterator[2]->Type = ftStartStart;
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Everything);
  EXPECT_NE(Task("C")->DcRow, 3);

  // A scale the user chose: positions only.
  layout_.Calendar.ScaleType = 1;
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Positions);
  // Another TaskID asked for by the module: everything.
  layout_.OldProjectTaskID = "other";
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Everything);
}

// Each date, the duration, the plan type, the milestone mark and a link's
// lag, changed alone, lays the positions out again; nothing changed repaints.
TEST_F(DoubleCodeProject, EachValueThePositionsReadChangedAloneLaysThemOutAgain) {
  BuildDcPlan(project_, {"A 0 3", "B 3 2 A", "C 6 2 B"});
  auto later = [](TDateTime& d) { d = d + 1; };
  const std::vector<std::pair<const char*, std::function<void(TVXPrjObject&)>>> edits = {
      {"StartDate", [&](TVXPrjObject& t) { later(t.StartDate); }},
      {"EndDate", [&](TVXPrjObject& t) { later(t.EndDate); }},
      {"ASAP_StartDate", [&](TVXPrjObject& t) { later(t.ASAP_StartDate); }},
      {"ASAP_EndDate", [&](TVXPrjObject& t) { later(t.ASAP_EndDate); }},
      {"ALAP_StartDate", [&](TVXPrjObject& t) { later(t.ALAP_StartDate); }},
      {"ALAP_EndDate", [&](TVXPrjObject& t) { later(t.ALAP_EndDate); }},
      {"CostDays", [](TVXPrjObject& t) { t.CostDays = t.CostDays + 1; }},
      {"PlanType", [](TVXPrjObject& t) { t.PlanType = t.PlanType == ptALAP ? ptASAP : ptALAP; }},
      {"MileStone", [](TVXPrjObject& t) { t.MileStone = !t.MileStone; }},
      {"FreeTime", [&](TVXPrjObject&) { project_.TaskLinkIterator[1]->FreeTime = project_.TaskLinkIterator[1]->FreeTime + 1; }},
  };
  layout_.SetProject(&project_);
  for (const auto& [what, edit] : edits) {
    layout_.SetProject(&project_);
    ASSERT_EQ(layout_.LastRebuild(), TDCRebuild::Repaint) << what;
    edit(*Task("B"));
    layout_.SetProject(&project_);
    EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Positions) << what;
  }
}

TEST_F(DoubleCodeProject, AProjectWithAnEmptyTaskIDIsLaidOutOnceAndRepaintedAfter) {
  BuildDcPlan(project_, {"A 0 3", "B 3 2 A"});
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Everything);
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Repaint);
  // Another project object with the same (empty) TaskID is laid out from scratch.
  TVXProject other;
  BuildDcPlan(other, {"X 0 3"});
  layout_.SetProject(&other);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Everything);
  EXPECT_EQ(layout_.Layout().Arrows.size(), 1u);
}

TEST_F(DoubleCodeProject, NoProjectIsAnEmptyOne) {
  BuildDcPlan(project_, {"A 0 3"});
  layout_.SetProject(&project_);
  layout_.SetProject(nullptr);
  ASSERT_NE(layout_.Project, nullptr);
  EXPECT_TRUE(layout_.OwnsProject);
  EXPECT_EQ(layout_.Project->TaskIterator.Count(), 0);
  EXPECT_TRUE(Paint().empty());
  EXPECT_EQ(layout_.TaskAt(0, 80), nullptr);
  EXPECT_EQ(layout_.GetTotalHeight(), 32 + 48 * 2);
  gdi::MetafileDc dc;
  layout_.DrawCalendar(dc, 0, 300);
  EXPECT_FALSE(dc.Records().empty());
}

TEST_F(DoubleCodeProject, ADraggedRowSurvivesALayoutFromScratch) {
  BuildDcPlan(project_, {"A 0 3", "B 3 2 A", "Z 0 9"});
  layout_.SetProject(&project_);
  const auto [x, y] = On("B");
  layout_.BeginDrag(x, y);
  ASSERT_EQ(layout_.DragTask, Task("B"));
  EXPECT_EQ(project_.Selected, Task("B"));
  layout_.DragMove(y + 5);
  EXPECT_EQ(layout_.DragLastY, -1);  // no band within 10 pixels
  layout_.DragMove(y + 3 * 48);
  EXPECT_EQ(layout_.DragLastY, y + 3 * 48);
  const int number = Task("B")->EndEventNo;
  layout_.EndDrag(y + 3 * 48);
  EXPECT_EQ(Task("B")->DcRow, 3);
  EXPECT_EQ(Task("B")->EndEventNo, number);
  EXPECT_EQ(layout_.Layout().Arrows[1].Y, layout_.RowY(3));
  EXPECT_EQ(layout_.MaxRow(), 3);  // the chart grows to the dragged row
  EXPECT_EQ(layout_.GetTotalHeight(), 32 + 48 * 5);
  EXPECT_FALSE(layout_.Dragging);

  // A new link lays everything out again; B keeps the row it was dragged to.
  ASSERT_NE(Task("Z")->AddFrontTaskImpl("A"), nullptr);
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Everything);
  EXPECT_EQ(Task("B")->DcRow, 3);
}

// A dragged row belongs to the task dragged: a task made after that one was
// deleted (the node pool hands the freed memory to the next node) is placed
// where a chart that saw no drag places it.
TEST_F(DoubleCodeProject, ADeletedTasksDraggedRowGoesWithIt) {
  BuildDcPlan(project_, {"A 0 3", "B 3 2 A", "Z 0 9"});
  layout_.SetProject(&project_);
  const auto [x, y] = On("B");
  layout_.BeginDrag(x, y);
  layout_.EndDrag(y + 3 * 48);
  ASSERT_EQ(Task("B")->DcRow, 3);
  const TVXPrjObject* dragged = Task("B");
  project_.DeleteChild(Task("B"));
  BuildDcPlan(project_, {"C 3 2 A"});
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.LastRebuild(), TDCRebuild::Everything);
  const int row = Task("C")->DcRow;
  TFakeHost host;
  TDCProject undragged(&host);
  UseTestMetrics(undragged);
  undragged.SetProject(&project_);
  EXPECT_EQ(row, Task("C")->DcRow) << (Task("C") == dragged ? "C took B's memory" : "C has memory of its own");
}

TEST_F(DoubleCodeProject, AReleaseWithinTenPixelsKeepsTheRowEvenNearerTheNextLine) {
  layout_.RowHeight = 20;
  BuildDcPlan(project_, {"A 0 3", "B 3 2 A"});
  layout_.SetProject(&project_);
  const auto [x, y] = On("B");
  layout_.BeginDrag(x, y + 9);
  ASSERT_TRUE(layout_.Dragging);
  ASSERT_NE(layout_.RowAt(y + 19), Task("B")->DcRow);
  layout_.EndDrag(y + 19);
  EXPECT_EQ(Task("B")->DcRow, 0);
}

TEST_F(DoubleCodeProject, DeletingTheDraggedTaskOrItsSummaryCancelsTheDrag) {
  TVXPrjObject* summary = project_.InsertChild(0, ttAbstractTask);
  summary->SetTaskID("S");
  BuildDcPlan(project_, {"A 0 3"});
  TVXPrjObject* inner = summary->InsertChild(0, ttTask);
  inner->SetTaskID("I");
  inner->CostDays = 2;
  inner->StartDate = inner->ASAP_StartDate = inner->ALAP_StartDate = kDcDay0;
  inner->EndDate = inner->ASAP_EndDate = inner->ALAP_EndDate = kDcDay0 + 1;
  layout_.SetProject(&project_);
  const auto [x, y] = On("I");
  layout_.BeginDrag(x, y);
  ASSERT_EQ(layout_.DragTask, inner);
  project_.DeleteChild(summary);
  EXPECT_FALSE(layout_.Dragging);
  EXPECT_EQ(layout_.DragTask, nullptr);
  layout_.EndDrag(y + 100);  // nothing left to move
  // The layout is stale now: nothing is drawn or hit until the next SetProject.
  EXPECT_TRUE(Paint().empty());
  EXPECT_EQ(layout_.TaskAt(x, y), nullptr);
  layout_.SetProject(&project_);
  EXPECT_EQ(layout_.Layout().Arrows.size(), 1u);
}

TEST_F(DoubleCodeProject, ColumnWidthChangedThenAutoAlignMovesTheArrows) {
  BuildDcPlan(project_, {"A 0 3", "B 3 2 A"});
  layout_.SetProject(&project_);
  const int before = layout_.Layout().Arrows[1].SolidStartX;
  layout_.Calendar.ColWidth = 40;
  layout_.AutoAlign();
  EXPECT_NE(layout_.Layout().Arrows[1].SolidStartX, before);
  EXPECT_EQ(layout_.Layout().Arrows[1].SolidStartX, layout_.Calendar.GetDayLeft(kDcDay0 + 3));
}

TEST_F(DoubleCodeProject, DrawRecordsArrowsConnectorLabelsEventsAndTheSelectedBand) {
  BuildDcPlan(project_, {"A 0 3", "B 3 2 A", "C 3 2 A", "M 5 0 B"});
  project_.TaskLinkIterator[1]->SetFreeTime(2.7);
  layout_.SetProject(&project_);
  project_.SetSelected(Task("B"));
  const auto records = Paint();
  std::vector<std::string> texts;
  for (const auto& r : OfKind(records, gdi::RecordKind::DrawText)) texts.push_back(r.text);
  auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  // Link label of the connector to C: its type and its lag truncated.
  EXPECT_TRUE(has("FS"));
  EXPECT_TRUE(has("2"));
  EXPECT_TRUE(has("A"));
  // The milestone's name is red.
  bool red = false;
  for (const auto& r : OfKind(records, gdi::RecordKind::DrawText))
    if (r.text == "M") red = r.attrs.textColor == gdi::RGB(255, 0, 0);
  EXPECT_TRUE(red);
  // Events, one circle each, drawn from the last to the first.
  const auto circles = OfKind(records, gdi::RecordKind::Ellipse);
  ASSERT_EQ(circles.size(), layout_.Layout().Events.size());
  const TDCEvent& last = layout_.Layout().Events.back();
  const int es = layout_.EventDraw.Radius;
  EXPECT_EQ(circles.front().rect, (gdi::TRect{last.X - es, last.Y - es, last.X + es + 1, last.Y + es + 1}));
  // The selected task's band, last.
  const auto bands = OfKind(records, gdi::RecordKind::Invert);
  ASSERT_EQ(bands.size(), 1u);
  const auto [l, r] = layout_.Span(Task("B"));
  EXPECT_EQ(bands[0].rect, (gdi::TRect{l, layout_.RowY(0) - 5, r, layout_.RowY(0) + 5}));
  EXPECT_TRUE(OfKind(Paint(false), gdi::RecordKind::Invert).empty());
  EXPECT_EQ(project_.Selected, Task("B"));
}

TEST_F(DoubleCodeProject, DummiesAreCulledByTheirRouteNotTheirEnds) {
  // The detour below the row is the only part inside a window under the row.
  BuildDcPlan(project_, {"A 0 3", "B 4 3", "C 10 3 A"});
  layout_.SetProject(&project_);
  for (const char* id : {"A", "B", "C"}) Task(id)->DcRow = 0;
  layout_.BuildLayout();
  ASSERT_TRUE(layout_.Dummies()[0].has_value());
  const TDCDummy& d = *layout_.Dummies()[0];
  ASSERT_EQ(d.Segments.size(), 3u);
  const int low = d.Segments[1].y1;
  gdi::MetafileDc dc;
  layout_.Draw(dc, 0, low - 2, 400, low + 2 + layout_.EventDraw.Radius);
  bool detourDrawn = false;
  for (const auto& r : OfKind(dc, gdi::RecordKind::Stroke))
    for (const auto& p : r.points) detourDrawn = detourDrawn || p.y == low;
  EXPECT_TRUE(detourDrawn);
}

TEST_F(DoubleCodeProject, ALabelThatNeverFitsStopsShrinkingAtOnePoint) {
  layout_.RowHeight = 4;
  layout_.TopShowString.SetDefineString("[名称]");
  BuildDcPlan(project_, {"A 0 30"});
  Task("A")->SetName(std::string(200, 'W'));
  layout_.SetProject(&project_);
  int smallest = 1000;
  for (const auto& r : OfKind(Paint(), gdi::RecordKind::DrawText))
    if (r.text == Task("A")->Name) smallest = std::min(smallest, std::abs(r.attrs.font.lfHeight));
  EXPECT_GE(smallest, 1);
  EXPECT_LT(smallest, 12);
}

// A seeded plan: every link type, milestones (some marked against their
// duration), every plan type, and a foreign project whose tasks link among themselves and with the plan.
// How a seeded plan's links end: a foreign project linked in (links with an
// end outside the task order), a link added last to a task in the middle
// (its serial out of step with its successor's place), or the first link
// deleted (a gap in the serials).
enum class TSeededLinks { Foreign, AddedLate, OneDeleted };

void SeededPlan(TVXProject& project, unsigned seed, TSeededLinks links = TSeededLinks::Foreign) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* const kTypes[] = {"", "", "SS:", "FF:", "SF:"};
  const int n = 10 + static_cast<int>(seed * 17 % 160);
  std::vector<std::string> plan;
  for (int i = 0; i < n; ++i) {
    std::string line =
        "T" + std::to_string(i) + " " + std::to_string(pick(0, 60)) + " " + std::to_string(pick(0, 6) == 0 ? 0 : pick(1, 12));
    for (int k = i == 0 ? 0 : pick(0, 3); k > 0; --k)
      line += std::string(" ") + kTypes[pick(0, 4)] + "T" + std::to_string(pick(0, i - 1));
    plan.push_back(line);
  }
  BuildDcPlan(project, plan);
  for (int i = 0; i < project.TaskIterator.Count(); ++i) {
    TVXPrjObject* t = project.TaskIterator[i];
    t->PlanType = static_cast<TPlanType>(pick(1, 8));
    t->ALAP_StartDate = t->ASAP_StartDate + pick(0, 3);
    t->ALAP_EndDate = t->ASAP_EndDate + pick(0, 3);
    if (pick(0, 9) == 0) t->MileStone = !t->MileStone;  // the mark and the duration disagree
  }
  if (links == TSeededLinks::AddedLate) {
    static_cast<TVXTask*>(project.TaskIterator[n / 2])->AddFrontTaskImpl("T0");
    return;
  }
  if (links == TSeededLinks::OneDeleted) {
    if (project.TaskLinkIterator.Count() > 0) project.TaskLinkIterator[0]->Task->DelFrontTask(project.TaskLinkIterator[0]);
    return;
  }
  TVXPrjObject* f = testing::AddLinkedForeignProject(project);
  f->CostDays = 1;
  f->StartDate = f->ASAP_StartDate = f->ALAP_StartDate = f->FFStartDate = kDcDay0 + 3;
  f->EndDate = f->ASAP_EndDate = f->ALAP_EndDate = f->FFEndDate = kDcDay0 + 3;
}

// What SetProject laid out (from its one walk's table) is what the steps
// give reading the tasks and links themselves, rows and numbers as it left them.
void ExpectTheStepsFromTheTasks(TDCProject& chart, TVXProject& project, const std::string& at) {
  const TDCGeometry g = chart.Geometry();
  const TDCLayout layout = DCBuildLayout(project, chart.Calendar, g);
  const TDCIndex index(layout, g.EventRadius);
  const TDCDummies dummies = DCRouteLinks(project, index, chart.Calendar, g, chart.BridgeGap);
  ASSERT_EQ(chart.Layout().Events, layout.Events) << at;
  ASSERT_EQ(chart.Layout().Arrows, layout.Arrows) << at;
  ASSERT_EQ(chart.Layout().EventOrder, layout.EventOrder) << at;
  ASSERT_EQ(chart.Dummies().size(), dummies.size()) << at;
  auto points = [](auto&& list) {
    std::vector<std::tuple<int, int, int, int>> out;
    for (const auto& p : list) {
      if constexpr (requires { p.x1; })
        out.push_back({p.x1, p.y1, p.x2, p.y2});
      else
        out.push_back({p.x, p.y, 0, 0});
    }
    return out;
  };
  for (size_t i = 0; i < dummies.size(); ++i) {
    const std::optional<TDCDummy>& a = chart.Dummies()[i];
    const std::optional<TDCDummy>& b = dummies[i];
    ASSERT_EQ(a.has_value(), b.has_value()) << at << " link " << i;
    if (!a) continue;
    EXPECT_EQ(std::tuple(a->Arrow, a->Thin, a->From.x, a->From.y, a->To.x, a->To.y, a->LabelFrom.x, a->LabelFrom.y,
                         a->LabelTo.x, a->LabelTo.y, a->Bounds.Left, a->Bounds.Top, a->Bounds.Right, a->Bounds.Bottom),
              std::tuple(b->Arrow, b->Thin, b->From.x, b->From.y, b->To.x, b->To.y, b->LabelFrom.x, b->LabelFrom.y,
                         b->LabelTo.x, b->LabelTo.y, b->Bounds.Left, b->Bounds.Top, b->Bounds.Right, b->Bounds.Bottom))
        << at << " link " << i;
    EXPECT_EQ(points(a->Segments), points(b->Segments)) << at << " link " << i;
    EXPECT_EQ(points(a->Crossings), points(b->Crossings)) << at << " link " << i;
  }
}

// The rows, link-end counts and event numbers SetProject left in the tasks
// (kept in its table while it laid out) are those the steps give over the
// tasks themselves, rows on the weeks scale.
void ExpectTheStepsRowsAndNumbers(TDCProject& chart, TVXProject& project, const std::string& at) {
  std::vector<TDCChartFields> left;
  for (int i = 0; i < project.TaskIterator.Count(); ++i) left.push_back(DCChartFieldsOf(*project.TaskIterator[i]));
  TCalendarDraw weeks = chart.Calendar;
  weeks.ScaleType = 2;
  const int w = weeks.GetColWidth();
  weeks.AutoAlignStartEnd(project.ASAP_StartDate, project.ALAP_EndDate, 2 * w, 2 * w);
  DCAssignRows(project, weeks);
  DCNumberEvents(project);
  for (int i = 0; i < project.TaskIterator.Count(); ++i)
    ASSERT_TRUE(DCChartFieldsOf(*project.TaskIterator[i]) == left[static_cast<size_t>(i)]) << at << " task " << i;
}

// Seeds 1-30 link a foreign project in; 31-60 take their links in the walk
// (a link added late) or from the link order (a gap in the serials).
TEST(DoubleCodeProjectWalk, OneWalkLaysOutWhatTheTasksAndLinksSay) {
  int foreign = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    TFakeHost host;
    TDCProject chart(&host);
    UseTestMetrics(chart);
    TVXProject project;
    const TSeededLinks links =
        seed <= 30 ? TSeededLinks::Foreign : seed % 2 ? TSeededLinks::AddedLate : TSeededLinks::OneDeleted;
    SeededPlan(project, seed, links);
    const std::string at = "seed " + std::to_string(seed);
    chart.SetProject(&project);
    ASSERT_EQ(chart.LastRebuild(), TDCRebuild::Everything) << at;
    ExpectTheStepsFromTheTasks(chart, project, at);
    ExpectTheStepsRowsAndNumbers(chart, project, at);
    for (const auto& d : chart.Dummies()) foreign += d ? 0 : 1;
    // The walk's fingerprint is the one a later SetProject takes.
    chart.SetProject(&project);
    ASSERT_EQ(chart.LastRebuild(), TDCRebuild::Repaint) << at;
    // Later dates: positions from a new walk, rows and numbers kept.
    for (int i = 0; i < project.TaskIterator.Count(); i += 3) {
      TVXPrjObject* t = project.TaskIterator[i];
      t->ASAP_StartDate = t->ASAP_StartDate + 2;
      t->ASAP_EndDate = t->ASAP_EndDate + 2;
    }
    chart.SetProject(&project);
    ASSERT_EQ(chart.LastRebuild(), TDCRebuild::Positions) << at;
    ExpectTheStepsFromTheTasks(chart, project, at + " moved");
  }
  EXPECT_GT(foreign, 30);  // links among or into the foreign project's tasks, and links within one event
}

// The table's link ends, taken in the walk or by a pass over the link order,
// are each link's ends in the link order, and the fingerprint it takes is
// the chart's.
TEST(DoubleCodeProjectWalk, LinkEndsInTheLinkOrderHoweverTheyAreTaken) {
  for (const TSeededLinks links : {TSeededLinks::Foreign, TSeededLinks::AddedLate, TSeededLinks::OneDeleted})
    for (unsigned seed = 1; seed <= 6; ++seed) {
      TVXProject project;
      SeededPlan(project, seed, links);
      const std::string at = "links " + std::to_string(static_cast<int>(links)) + " seed " + std::to_string(seed);
      TDCFingerprint walked, read;
      const TDCTaskTable table(project, TDCTaskTable::kLinkOrder, &walked);
      const TTaskIterator& tasks = project.TaskIterator;
      const TTaskLinkIterator& order = project.TaskLinkIterator;
      ASSERT_EQ(table.LinkEnds().size(), static_cast<size_t>(order.Count())) << at;
      for (int i = 0; i < order.Count(); ++i) {
        const TDCLinkEnds& e = table.LinkEnds()[static_cast<size_t>(i)];
        EXPECT_EQ(std::tuple(e.pred, e.succ, e.type),
                  std::tuple(tasks.TaskIndexOf(order[i]->FrontTask), tasks.TaskIndexOf(order[i]->Task),
                             static_cast<int>(order[i]->Type)))
            << at << " link " << i;
      }
      for (int i = 0; i < tasks.Count(); ++i) read.AddTask(*tasks[i]);
      for (int i = order.Count() - 1; i >= 0; --i) read.AddLink(*order[i]);
      EXPECT_EQ(walked.Structure(), read.Structure()) << at;
      EXPECT_EQ(walked.Data(), read.Data()) << at;
    }
}

// A table takes the arrays the last one left (bigger, and holding what it
// held) and holds what a table with arrays of its own holds, whichever way
// its links are taken; the chart fields start empty.
TEST(DoubleCodeProjectWalk, ATableOnTheArraysOfALargerOneHoldsWhatAFreshOneHolds) {
  TVXProject large;
  SeededPlan(large, 9);
  const unsigned flags = TDCTaskTable::kSumFreeFloat | TDCTaskTable::kLinkOrder | TDCTaskTable::kKeepChartFields;
  auto record = [](const TDCTaskTable& table, int v) {
    const TDCTaskRecord& r = table.Record(v);
    const TDCTaskPlanDates& d = table.PlanDates(v);
    return std::tuple(r.FFStartDate, r.FFEndDate, d.ASAP_StartDate, d.ASAP_EndDate, d.ALAP_StartDate, d.ALAP_EndDate,
                      r.CostDays, r.PlanType, r.MileStone, r.HasFrontLinks, r.HasLateLinks);
  };
  auto edges = [](TDCTaskTable::Edges list) {
    std::vector<std::pair<int, int>> out;
    for (const TDCTaskTable::Edge& e : list) out.push_back({e.node, e.type});
    return out;
  };
  for (const TSeededLinks links : {TSeededLinks::Foreign, TSeededLinks::AddedLate, TSeededLinks::OneDeleted})
    for (const unsigned extra : {flags, unsigned{TDCTaskTable::kNothing}}) {
      {
        const TDCTaskTable left(large, flags);
        left.TakeChartFields();
        left.PutChartFields({.Row = 7});
      }
      TVXProject project;
      SeededPlan(project, 2, links);
      const std::string at = "links " + std::to_string(static_cast<int>(links)) + " extra " + std::to_string(extra);
      TDCFingerprint reusedPrint, freshPrint;
      const TDCTaskTable reused(project, extra, &reusedPrint);
      const TDCTaskTable fresh(project, extra, &freshPrint);  // the spare arrays are taken
      ASSERT_EQ(reused.Size(), fresh.Size()) << at;
      EXPECT_FALSE(reused.HasChartFields()) << at;
      for (int v = 0; v < fresh.Size(); ++v) {
        ASSERT_EQ(reused.Task(v), fresh.Task(v)) << at << " node " << v;
        EXPECT_EQ(record(reused, v), record(fresh, v)) << at << " node " << v;
        EXPECT_EQ(edges(reused.Preds(v)), edges(fresh.Preds(v))) << at << " node " << v;
        EXPECT_EQ(edges(reused.Succs(v)), edges(fresh.Succs(v))) << at << " node " << v;
      }
      ASSERT_EQ(reused.LinkEnds().size(), fresh.LinkEnds().size()) << at;
      for (size_t i = 0; i < fresh.LinkEnds().size(); ++i) {
        const TDCLinkEnds& a = reused.LinkEnds()[i];
        const TDCLinkEnds& b = fresh.LinkEnds()[i];
        EXPECT_EQ(std::tuple(a.pred, a.succ, a.type), std::tuple(b.pred, b.succ, b.type)) << at << " link " << i;
      }
      EXPECT_EQ(reusedPrint.Structure(), freshPrint.Structure()) << at;
      EXPECT_EQ(reusedPrint.Data(), freshPrint.Data()) << at;
    }
}

// A link's other end is found from its preorder position: straight where
// the positions run on with the task order, else from every task's position.
// A summary's tasks (at the top, in the middle, at the end) or a foreign
// project's break the run; each task's links in the table are its own, in
// its own order, and the link ends those of the link order, wherever it breaks.
TEST(DoubleCodeProjectWalk, LinkEndsWhereverThePositionsRunBreaks) {
  auto edges = [](TDCTaskTable::Edges list) {
    std::vector<std::pair<int, int>> out;
    for (const TDCTaskTable::Edge& e : list) out.push_back({e.node, e.type});
    return out;
  };
  constexpr int kNone = -1, kAtEnd = -2;
  for (const int summaryAt : {kNone, 0, 9, kAtEnd})
    for (const bool foreign : {false, true}) {
      TVXProject project;
      SeededPlan(project, 3, TSeededLinks::AddedLate);
      const std::string last = "T" + std::to_string(project.TaskIterator.Count() - 1);
      if (summaryAt != kNone) {
        TVXPrjObject* s = project.InsertChild(summaryAt == kAtEnd ? project.ChildCount() : summaryAt, ttAbstractTask);
        s->SetTaskID("S");
        for (int k = 0; k < 3; ++k) {
          TVXPrjObject* c = s->InsertChild(k, ttTask);
          c->SetTaskID("S" + std::to_string(k));
          static_cast<TVXTask*>(c)->AddFrontTaskImpl("T" + std::to_string(2 * k));
          static_cast<TVXTask*>(project.ObjByID(last))->AddFrontTaskImpl(c->TaskID);
        }
      }
      if (foreign) testing::AddLinkedForeignProject(project);
      const std::string at = "summary at " + std::to_string(summaryAt) + (foreign ? " foreign" : "");
      const TDCTaskTable table(project, TDCTaskTable::kLinkOrder);
      const TTaskIterator& tasks = project.TaskIterator;
      ASSERT_EQ(table.Size(), tasks.Count()) << at;
      auto nodeOf = [&](const TVXPrjObject* t) { return tasks.TaskIndexOf(t); };
      for (int v = 0; v < tasks.Count(); ++v) {
        std::vector<std::pair<int, int>> preds, succs;
        for (const TVXTaskLink* l : tasks[v]->FrontLinks)
          if (nodeOf(l->FrontTask) >= 0) preds.push_back({nodeOf(l->FrontTask), l->Type});
        for (const TVXTaskLink* l : tasks[v]->LateLinks)
          if (nodeOf(l->Task) >= 0) succs.push_back({nodeOf(l->Task), l->Type});
        EXPECT_EQ(edges(table.Preds(v)), preds) << at << " task " << v;
        EXPECT_EQ(edges(table.Succs(v)), succs) << at << " task " << v;
      }
      const TTaskLinkIterator& order = project.TaskLinkIterator;
      ASSERT_EQ(table.LinkEnds().size(), static_cast<size_t>(order.Count())) << at;
      int outside = 0;
      for (int i = 0; i < order.Count(); ++i) {
        const TDCLinkEnds& e = table.LinkEnds()[static_cast<size_t>(i)];
        EXPECT_EQ(std::tuple(e.pred, e.succ, e.type),
                  std::tuple(nodeOf(order[i]->FrontTask), nodeOf(order[i]->Task), static_cast<int>(order[i]->Type)))
            << at << " link " << i;
        outside += e.pred < 0 || e.succ < 0 ? 1 : 0;
      }
      EXPECT_EQ(outside, foreign ? 1 : 0) << at;  // FI after T0
    }
}

}  // namespace
}  // namespace KWPrjStruct
