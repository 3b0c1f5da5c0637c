// The project grid beside a real Gantt chart on the offscreen platform:
// binding and heights, scrolling in step both ways, the press table, search,
// folding, cell drawing on a recording Dc, printing, pixels and both
// destruction orders.
#include "tools/charts/prj_grid.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>

#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "tools/charts/gantt_test_plan.h"
#include "tools/charts/move_task_dlg.h"
#include "tools/model/project.h"

namespace KWPrjStruct {
namespace {

using testing::TGanttPlan;

// Fixture with a 900 by 420 form holding the grid at the left (0 to 400) and the chart to its
// right (400 to 880). Both are created with the form as owner, so deleting the form in TearDown
// destroys both, whichever way they are bound.
class PrjGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 900, 420);
    gantt_ = new TVXGantt(form_);
    gantt_->SetParent(form_);
    gantt_->SetBounds(400, 0, 480, 300);
    grid_ = new TPrjGrid(form_);
    grid_->SetParent(form_);
    grid_->SetBounds(0, 0, 400, 300);
    grid_->Font()->SetName(gdi::kTestFontFace);
    form_->Show();
    // Mouse events and pixel grabs later on need a shown window; the assert ends the test here
    // when the form is never exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override {
    delete form_;
    vcl::Mouse->ClearOverride();
  }
  // The plan and `extra` tasks below it, on the chart, the grid bound.
  void Bind(int extra = 0) {
    // The extra tasks go in under the A, B, M, S plan inside one update scope. The chart gets the
    // project before the grid binds the chart, because the grid then shows the chart's project.
    // processEvents lets the queued layout and paint work run.
    plan_.project.BeginUpdate();
    for (int i = 0; i < extra; ++i) TGanttPlan::Add(&plan_.project, ttTask, "X" + std::to_string(i), 8, 9);
    plan_.project.EndUpdate();
    gantt_->SetProject(&plan_.project);
    grid_->SetGantt(gantt_);
    QApplication::processEvents();
  }
  // The grid widget is a scroll area. Presses and grabs go to its viewport, whose coordinates are
  // the grid's client coordinates.
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(grid_->Widget())->viewport(); }
  void Click(int x, int y, Qt::KeyboardModifiers m = {}) {
    QTest::mousePress(Viewport(), Qt::LeftButton, m, QPoint(x, y));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, m, QPoint(x, y));
  }
  // The client y of the middle of a grid row.
  int RowY(int row) {
    // Column 1's rectangle gives the row's vertical extent. For example, Top 30 and Bottom 52 give
    // y 41.
    const gdi::TRect r = grid_->CellRect(1, row);
    return (r.Top + r.Bottom) / 2;
  }
  std::vector<std::string> SelectionNames() {
    // Names come in the project's selection order. The tests compare them against lists in outline
    // order.
    std::vector<std::string> names;
    for (int i = 0; i < plan_.project.Selection.Count(); ++i) names.push_back(plan_.project.Selection[i]->Name);
    return names;
  }

  TGanttPlan plan_;
  vcl::TForm* form_ = nullptr;
  TVXGantt* gantt_ = nullptr;
  TPrjGrid* grid_ = nullptr;
};

TEST_F(PrjGridTest, ConstructorLayoutAndBinding) {
  // Unbound, the grid has two rows (header and spare) and six columns.
  EXPECT_EQ(grid_->RowCount(), 2);
  EXPECT_EQ(grid_->ColCount(), 6);
  EXPECT_EQ(grid_->FixedRows(), 0);
  EXPECT_EQ(grid_->ColWidths(0), 50);
  EXPECT_EQ(grid_->ColWidths(1), 150);
  EXPECT_EQ(grid_->RowHeights(1), 32);
  EXPECT_EQ(grid_->Options(), vcl::TGridOptions{vcl::goRangeSelect});
  EXPECT_EQ(grid_->OddGridColor(), 0xEFF1F1u);
  EXPECT_TRUE(grid_->CanDragTask());
  // Setting the project alone changes no layout; only binding a chart (Bind) re-lays out the grid.
  grid_->SetProject(&plan_.project);
  EXPECT_EQ(grid_->RowCount(), 2) << "bound by its project only, the grid keeps its layout";
  EXPECT_EQ(grid_->ColCount(), 6);

  Bind();
  EXPECT_EQ(plan_.project.Selected, nullptr) << "binding selects nothing";
  EXPECT_EQ(grid_->GetProject(), &plan_.project);
  EXPECT_EQ(gantt_->BindGrid, grid_);
  EXPECT_EQ(grid_->RowCount(), 4 + 2) << "A, B, M, folded S, plus header and spare";
  EXPECT_EQ(grid_->ColCount(), 8);
  EXPECT_EQ(grid_->FixedRows(), 1);
  EXPECT_EQ(grid_->DefaultRowHeight(), gantt_->RowHeight());
  EXPECT_EQ(grid_->RowHeights(0), gantt_->CalendarHeight());
  EXPECT_EQ(grid_->FixedColor(), gantt_->GetCalendarBkColor());
  // Grid column c shows task column ids[c]. Index 20 equals kColumnMapSize, the first index past
  // the map.
  const int ids[] = {0, 1, 31, 3, 35, 4, 5, 34};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(grid_->ColumnId(c), ids[c]) << c;
  EXPECT_EQ(grid_->ColumnId(20), -1) << "past the map: no column";
  // The chart's heights are pushed into the grid while they stay bound.
  gantt_->SetRowHeight(30);
  EXPECT_EQ(grid_->DefaultRowHeight(), 30) << "the chart's heights reach the grid";
  gantt_->SetCalendarHeight(44);
  EXPECT_EQ(grid_->RowHeights(0), 44);
}

TEST_F(PrjGridTest, ScrollingInStepBothWays) {
  Bind(40);
  // Grid row 0 is the header, so grid row r shows outline node r - 1. Top row 10 makes node 9 the
  // chart's top task, and top task 20 puts the grid at row 21.
  grid_->SetTopRow(10);
  ASSERT_NE(gantt_->GetTopTask(), nullptr);
  EXPECT_EQ(gantt_->GetTopTask()->VisibleIndex, 9) << "the chart follows the grid";
  gantt_->SetTopTask(plan_.project.ExpandFoldIterator[20]);
  EXPECT_EQ(grid_->TopRow(), 21) << "the grid follows the chart";
}

// Presses on the index, name and other cells, with no key, Ctrl or Shift.
TEST_F(PrjGridTest, PressTable) {
  Bind(4);
  // Column 0 is 50 wide and column 1 is 150, so x 20 hits the index cell, x 60 the name cell, and
  // x 220 column 2. The rows are 1 A, 2 B, 3 M, 4 S, 5 X0, 6 X1.
  const int index = 20, name = 60, other = 50 + 150 + 20;
  Click(other, RowY(2));
  EXPECT_EQ(plan_.project.Selected, plan_.b);
  EXPECT_EQ(grid_->SelectedColumn(), 2);
  EXPECT_TRUE(grid_->CellIsSelected(2, 2));
  EXPECT_FALSE(grid_->CellIsSelected(1, 2)) << "only the clicked cell of the row";
  Click(index, RowY(2));
  EXPECT_EQ(grid_->SelectedColumn(), 0);
  EXPECT_TRUE(grid_->CellIsSelected(1, 2)) << "the index cell gives the whole row";
  // Ctrl presses on rows 4 and 5 add S and X0 next to B.
  Click(index, RowY(4), Qt::ControlModifier);
  Click(index, RowY(5), Qt::ControlModifier);
  EXPECT_EQ(plan_.project.Selected, plan_.b) << "Ctrl keeps the selected node";
  EXPECT_EQ(SelectionNames(), (std::vector<std::string>{"B", "S", "X0"}));
  Click(index, RowY(4), Qt::ControlModifier);
  EXPECT_EQ(SelectionNames(), (std::vector<std::string>{"B", "X0"})) << "a second Ctrl press removes";
  // X0 was selected by its index cell, so every cell of row 5 counts as selected, column 3
  // included.
  EXPECT_TRUE(grid_->CellIsSelected(3, 5));
  // Shift spans from the selected node B (row 2) to row 6.
  Click(index, RowY(6), Qt::ShiftModifier);
  EXPECT_EQ(SelectionNames(), (std::vector<std::string>{"B", "M", "S", "X0", "X1"})) << "Shift: the range";
  // A plain press on a name cell replaces the multi-selection with that one node.
  Click(name, RowY(3));
  EXPECT_EQ(plan_.project.Selected, plan_.m);
  EXPECT_EQ(grid_->SelectedColumn(), 1);
  EXPECT_EQ(SelectionNames(), (std::vector<std::string>{"M"}));
}

TEST_F(PrjGridTest, BoxZoneFoldsAndExpandsWithTheVeto) {
  Bind();
  int asked = 0;
  bool allow = false;
  // Counts each ask, checks that the asked node is S, and answers with the current value of allow.
  grid_->OnExpand = [&](TVXProject*, TVXPrjObject* n, bool& can) {
    ++asked;
    EXPECT_EQ(n, plan_.s);
    can = allow;
  };
  const gdi::TRect cell = grid_->CellRect(1, 4);  // S, layer 1: the box zone is (left, left + 20)
  // With S at layer 1, x = left + 21 lies just past the 20-pixel box zone, and left + 10 lies
  // inside it.
  Click(cell.Left + 21, RowY(4));
  EXPECT_EQ(asked, 0) << "outside the box zone nothing folds";
  Click(cell.Left + 10, RowY(4));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(plan_.s->Expanded) << "vetoed";
  allow = true;
  // Expanding S shows its child H, so there are five outline rows.
  Click(cell.Left + 10, RowY(4));
  EXPECT_TRUE(plan_.s->Expanded);
  EXPECT_EQ(grid_->RowCount(), 5 + 2);
  EXPECT_EQ(grid_->GridState(), vcl::gsNormal) << "the press was ended before the rows changed";
  Click(cell.Left + 10, RowY(4));
  EXPECT_FALSE(plan_.s->Expanded);
  EXPECT_EQ(grid_->RowCount(), 4 + 2);
}

TEST_F(PrjGridTest, SearchAndExpandAll) {
  Bind();
  // The search looks from the current cell onward and wraps round past the last row.
  grid_->FindTask("B");
  EXPECT_EQ(plan_.project.Selected, plan_.b) << "nothing selected: the search starts at row 0";
  EXPECT_EQ(grid_->SelectedColumn(), 1);
  grid_->FindTask("B");
  EXPECT_EQ(plan_.project.Selected, plan_.b) << "the current cell itself is never matched";
  EXPECT_EQ(grid_->SelectedColumn(), 1);
  grid_->FindTask("A");
  EXPECT_EQ(plan_.project.Selected, plan_.a) << "wrapped round";
  grid_->FindTask("no such text");
  EXPECT_EQ(plan_.project.Selected, plan_.a);
  grid_->FindTaskByName("");
  EXPECT_EQ(plan_.project.Selected, plan_.s) << "the bottom-most match";

  // A summary T with child D is nested under S, giving two levels of summaries.
  TVXPrjObject* inner = TGanttPlan::Add(plan_.s, ttAbstractTask, "T", 8, 9);
  TGanttPlan::Add(inner, ttTask, "D", 8, 9);
  int asked = 0;
  // The handler leaves CanExpand as passed in, and the fold at ExpandAllTask(false) still happens.
  grid_->OnExpand = [&](TVXProject*, TVXPrjObject*, bool&) { ++asked; };
  grid_->ExpandAllTask(true, 1);
  EXPECT_TRUE(plan_.s->Expanded);
  EXPECT_FALSE(inner->Expanded) << "level 1: only nodes directly under the project";
  // The rows are A, B, M, S, H and T, with T folded.
  EXPECT_EQ(grid_->RowCount(), 6 + 2) << "S shows H and the folded T";
  grid_->ExpandAllTask(false);
  EXPECT_FALSE(plan_.s->Expanded);
  EXPECT_GE(asked, 1);
}

// Listens to a project, noting every event but scopes nested in another.
class TRecordingLink : public TVXPrjDataChangeLink {
 public:
  explicit TRecordingLink(TVXProject* p) : TVXPrjDataChangeLink(p) {}
  void BeginUpdate() override {
    if (depth_++ == 0) heard += "begin ";
  }
  void EndUpdate() override {
    if (--depth_ == 0) heard += "end ";
  }
  void SetSelect(TVXPrjObject* n, TVXPrjObject*) override { heard += "select " + (n ? n->Name : "-") + " "; }
  void AfterTaskChange(TVXPrjObject* n) override { heard += "change " + n->Name + " "; }
  std::string heard;

 private:
  int depth_ = 0;
};

// Folding all rows through the grid leaves the rows, expand states,
// selection, top row and what a change link hears that folding the rows one
// by one from the top in one model scope leaves, with nested summaries.
TEST_F(PrjGridTest, FoldingAllLeavesWhatFoldingRowByRowLeaves) {
  Bind(30);
  // T (with D) sits inside S, and V (with W) inside the new summary U, so folding a summary hides
  // further summaries that are still expanded.
  TVXPrjObject* t = TGanttPlan::Add(plan_.s, ttAbstractTask, "T", 8, 9);
  TGanttPlan::Add(t, ttTask, "D", 8, 9);
  TVXPrjObject* u = TGanttPlan::Add(&plan_.project, ttAbstractTask, "U", 8, 9);
  TGanttPlan::Add(TGanttPlan::Add(u, ttAbstractTask, "V", 8, 9), ttTask, "W", 8, 9);
  TGanttPlan::Add(&plan_.project, ttTask, "Z", 8, 9);
  auto& outline = plan_.project.ExpandFoldIterator;
  // Rows are walked top-down. Expanding row r inserts its children after r, so the loop reaches
  // them and nested summaries open as well. B is then selected and the top row set to 3, so every
  // run starts from the same state.
  auto expandAll = [&] {
    for (int r = 0; r < outline.Count(); ++r)
      if (!outline[r]->Expanded && outline.CanExpandFold(r)) outline.Expand(r);
    plan_.project.SetSelected(plan_.b);
    grid_->SetTopRow(3);
  };
  auto snapshot = [&](const std::string& heard) {
    // The snapshot holds what the link heard, each node's name, visible index and +/- expand
    // state, the grid's row count and top row, the chart's top task, and the selection.
    std::string s = heard + "|";
    for (TVXPrjObject* n : plan_.project.PreorderNodes())
      s += n->Name + ":" + std::to_string(n->VisibleIndex) + (n->Expanded ? "+ " : "- ");
    s += "| rows " + std::to_string(grid_->RowCount()) + " top " + std::to_string(grid_->TopRow()) + " chart top " +
         (gantt_->GetTopTask() ? gantt_->GetTopTask()->Name : "-") + " |";
    for (const std::string& name : SelectionNames()) s += " " + name;
    return s;
  };

  expandAll();
  std::string oneByOne;
  {
    TRecordingLink link(&plan_.project);
    plan_.project.BeginUpdate();
    // Count() is read on every pass because folding shrinks the outline. Folding a row removes its
    // descendants from the walk, so T and V are never reached and stay expanded.
    for (int r = 0; r < outline.Count(); ++r)
      if (outline[r]->Expanded && outline.CanExpandFold(r)) outline.Fold(r);
    plan_.project.EndUpdate();
    QApplication::processEvents();
    oneByOne = snapshot(link.heard);
  }
  EXPECT_TRUE(t->Expanded && u->GetChild(0)->Expanded) << "summaries inside folded ones keep their state";

  // Each level of ExpandAllTask(false, level) must leave exactly the snapshot that the row-by-row
  // fold left.
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    expandAll();
    TRecordingLink link(&plan_.project);
    grid_->ExpandAllTask(false, level);
    QApplication::processEvents();
    EXPECT_EQ(snapshot(link.heard), oneByOne);
  }
}

// One cell on a recording Dc: indentation 20 x layer, the box left of the
// text, fonts by vital level, the header caption.
TEST_F(PrjGridTest, DrawACellGeometry) {
  Bind();
  // Vital level 2 makes B bold, which is checked through the font weight 700.
  plan_.b->SetVitalLevel(2);
  gdi::MetafileDc dc;
  // Rectangle 50..200 by 30..52. Less 1 pixel, the text starts at x 51; the middle is y 41.
  const gdi::TRect r{50, 30, 200, 52};
  grid_->DrawACell(dc, 1, 4, r, {}, false);  // S, folded, layer 1
  grid_->DrawACell(dc, 1, 2, r, {}, false);  // B, bold
  grid_->DrawACell(dc, 2, 0, r, {}, false);  // header "WBS"
  std::vector<const gdi::Record*> texts;
  bool box = false;
  for (const gdi::Record& rec : dc.Records()) {
    if (rec.kind == gdi::RecordKind::DrawText) texts.push_back(&rec);
    // A 5-point stroke is a closed square outline. Point 0 is its top-left and point 2 its
    // bottom-right, giving an 8-pixel box around the centre (61, 41).
    if (rec.kind == gdi::RecordKind::Stroke && rec.points.size() == 5)
      box = rec.points[0] == gdi::TPoint{61 - 4, 41 - 4} && rec.points[2] == gdi::TPoint{61 + 4, 41 + 4};
  }
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->text, "S");
  // S is at layer 1: 51 + 20 x 1 = 71.
  EXPECT_EQ(texts[0]->rect.Left, 51 + 20) << "the text rectangle less 1 pixel, indented 20 x layer";
  EXPECT_TRUE(box) << "the box centred at (text left + indent - 10, middle) = (61, 41)";
  EXPECT_EQ(texts[1]->attrs.font.lfWeight, 700);
  EXPECT_EQ(texts[0]->attrs.font.lfWeight, 400);
  EXPECT_EQ(texts[2]->text, "WBS");
}

TEST_F(PrjGridTest, PrintTenRowsIntoTwentyRowsHeight) {
  // Bind(6) adds six tasks to the four outline rows A, B, M, S, giving ten.
  Bind(6);  // 10 outline rows
  ASSERT_EQ(grid_->OutlineCount(), 10);
  const int h0 = grid_->RowHeights(0), h = grid_->DefaultRowHeight();
  gdi::MetafileDc dc;
  // The height holds the header plus 20 rows, but only 10 rows have tasks.
  grid_->Print(dc, {0, 0, 1000, h0 + 20 * h});
  int framed = 0, texts = 0;
  for (const gdi::Record& rec : dc.Records()) {
    if (rec.kind == gdi::RecordKind::Rectangle) ++framed;
    if (rec.kind == gdi::RecordKind::DrawText && !rec.text.empty()) ++texts;
  }
  // Every one of the 21 bands is framed in both printed columns, filled or not.
  EXPECT_EQ(framed, 2 * 21) << "header and 20 rows, two columns";
  EXPECT_EQ(texts, 2 + 2 * 10) << "captions, then index and name of the 10 filled rows";
  gdi::MetafileDc none;
  // A rectangle 200 wide (the default widths 50 + 150) produces no records at all.
  grid_->Print(none, {0, 0, 200, 500});
  EXPECT_TRUE(none.Records().empty()) << "nothing when the columns do not fit";
}

TEST_F(PrjGridTest, PixelsStripesAndSelection) {
  Bind();
  // A TColor value; ColorToRGB turns it into the pixel value for comparison.
  grid_->SetSelectColor(0x0000FF);
  grid_->FindTaskByName("B");
  grid_->Invalidate();
  QApplication::processEvents();
  const QImage image = Viewport()->grab().toImage();
  auto at = [&](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return gdi::RGB(qRed(p), qGreen(p), qBlue(p));
  };
  // Row 2 is B, selected by the search, and row 1 (A) keeps the even stripe colour.
  EXPECT_EQ(at(100, RowY(2)), gdi::ColorToRGB(0x0000FF)) << "the selected row";
  EXPECT_EQ(at(100, RowY(1)), gdi::ColorToRGB(grid_->EvenGridColor()));
  const gdi::TRect last = grid_->CellRect(1, grid_->RowCount() - 1);
  // Half a row below the spare row, the next stripe is painted even though no row exists there.
  const int below = last.Bottom + 1 + grid_->DefaultRowHeight() / 2;
  ASSERT_LT(below, grid_->ClientHeight());
  EXPECT_EQ(at(100, below), gdi::ColorToRGB(grid_->EvenGridColor() == grid_->OddGridColor() ? 0 : grid_->OddGridColor()))
      << "stripes continue below the last row";
  // x 50 is the boundary between column 0 (50 wide) and column 1, inside the header.
  EXPECT_EQ(at(50, 5), gdi::ColorToRGB(0xC0C0C0)) << "header separator";
}

TEST_F(PrjGridTest, ModelNotifications) {
  // Bind(40) gives 44 outline rows.
  Bind(40);
  // Nested update scopes: one re-layout, at the end of the outermost.
  plan_.project.BeginUpdate();
  plan_.project.BeginUpdate();
  TGanttPlan::Add(&plan_.project, ttTask, "N1", 8, 9);
  TGanttPlan::Add(&plan_.project, ttTask, "N2", 8, 9);
  plan_.project.EndUpdate();
  EXPECT_EQ(grid_->RowCount(), 44 + 2) << "not yet";
  plan_.project.EndUpdate();
  EXPECT_EQ(grid_->RowCount(), 46 + 2);

  // A selection made by the program scrolls the grid to it, the first row
  // included.
  grid_->SetTopRow(20);
  // Node 0 is grid row 1; the chart's top task follows the grid's top row.
  plan_.project.SetSelected(plan_.project.ExpandFoldIterator[0]);
  EXPECT_EQ(grid_->TopRow(), 1);
  EXPECT_EQ(gantt_->GetTopTask(), plan_.project.ExpandFoldIterator[0]);
  plan_.project.SetSelected(plan_.project.ExpandFoldIterator[40]);
  // Node 40 is grid row 41, so it ends up as the last visible row.
  EXPECT_EQ(grid_->TopRow() + grid_->VisibleRowCount() - 1, 41) << "scrolled until the row is the last in view";

  // A grid that is not shown does not re-lay-out on a deletion.
  grid_->Hide();
  // Index 45 is the last of the 46 nodes. With the grid hidden, its row count stays at 48.
  TVXPrjObject* last = plan_.project.ExpandFoldIterator[45];
  last->Parent()->DeleteChild(last);
  EXPECT_EQ(grid_->RowCount(), 46 + 2);
  grid_->Show();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // The filter returns false so the widget still gets its paint; it only counts.
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    count += e->type() == QEvent::Paint;
    return false;
  }
  int count = 0;
};

// After each model event the grid and the chart are painted once each.
TEST_F(PrjGridTest, OneRepaintAfterEachModelEvent) {
  Bind(40);
  PaintCounter gridPaints(Viewport());
  PaintCounter chartPaints(static_cast<QAbstractScrollArea*>(gantt_->Widget())->viewport());
  TVXProject& p = plan_.project;
  struct Event {
    const char* what;
    std::function<void()> run;
  } events[] = {
      {"a task added in an update scope",
       [&] {
         p.BeginUpdate();
         TGanttPlan::Add(&p, ttTask, "N1", 8, 9);
         p.EndUpdate();
       }},
      {"a task deleted", [&] { p.ExpandFoldIterator[3]->Parent()->DeleteChild(p.ExpandFoldIterator[3]); }},
      {"a selection", [&] { p.SetSelected(p.ExpandFoldIterator[2]); }},
      {"another selection", [&] { p.SetSelected(p.ExpandFoldIterator[5]); }},
      {"a nested scope of two additions",
       [&] {
         p.BeginUpdate();
         p.BeginUpdate();
         TGanttPlan::Add(&p, ttTask, "N2", 8, 9);
         p.EndUpdate();
         // N3 is added in the outer scope after the inner one has closed, and this still must give
         // one paint.
         TGanttPlan::Add(&p, ttTask, "N3", 8, 9);
         p.EndUpdate();
       }},
  };
  // Pending work is flushed and the counters zeroed before each event. Then the loop waits up to 2
  // s for both widgets to paint, and two extra event passes let any second paint arrive before the
  // counts are checked against 1.
  for (const Event& e : events) {
    QApplication::processEvents();
    gridPaints.count = chartPaints.count = 0;
    e.run();
    QElapsedTimer waited;
    waited.start();
    while ((gridPaints.count == 0 || chartPaints.count == 0) && waited.elapsed() < 2000)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Whatever else is pending is handled before counting.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(gridPaints.count, 1) << e.what;
    EXPECT_EQ(chartPaints.count, 1) << e.what;
  }
}

// Selecting a node scrolls the chart to 3 days before its start (day scales),
// cut to 8 pixels.
TEST_F(PrjGridTest, SelectionScrollsTheChartToTheStart) {
  TVXPrjObject* late = TGanttPlan::Add(&plan_.project, ttTask, "Late", 8, 9);
  // Late starts 60 days after the plan's day 8, far to the right of the view.
  late->SetStartDate(TGanttPlan::Day(8) + 60);
  late->SetEndDate(TGanttPlan::Day(8) + 61);
  TVXPrjObject* far = TGanttPlan::Add(&plan_.project, ttTask, "Far", 8, 9);
  far->SetEndDate(TGanttPlan::Day(8) + 200);  // room to scroll past the late task
  Bind();
  // Scale types from 2 up are day scales, where the 3-day lead applies.
  ASSERT_GE(gantt_->GetCalendar()->ScaleType, 2);
  // Grid row = visible index + 1, because row 0 is the header.
  grid_->SetSelectWithRow(late->VisibleIndex + 1);
  EXPECT_EQ(plan_.project.Selected, late);
  // Integer division cuts the day's left edge down to a multiple of 8: for example, 1237 gives
  // 1232.
  const int expected = gantt_->Layout()->GetDayLeft(late->StartDate - 3) / 8 * 8;
  EXPECT_GT(expected, 0);
  EXPECT_EQ(gantt_->Layout()->View.HorzPos, expected);
  // Row 0 is the header; selecting it clears the project's selection.
  grid_->SetSelectWithRow(0);
  EXPECT_EQ(plan_.project.Selected, nullptr);
}

// Task dragging by synthetic mouse drags: where the drop lands, what the
// dialog answers, the WBS lock, foreign tasks, drops that change nothing.
class PrjGridDrag : public PrjGridTest {
 protected:
  void SetUp() override {
    PrjGridTest::SetUp();
    vcl::EnsureApplication()->OnException = [this](vcl::TObject*, const std::exception& e) {
      log_.push_back(std::string("error ") + e.what());
    };
    previousBox_ = vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& r) {
      log_.push_back("box " + r.Text + " / " + r.Caption);
      return vcl::IDOK;
    });
    previousAsk_ = SetMoveTaskAsk([this] {
      log_.push_back("dialog");
      return answer_;
    });
    plan_.project.OnRequestUpdate = [this](TVXProject*) { log_.push_back("refresh"); };
    grid_->OnEndDragTask = [this](TVXPrjObject* from, TVXPrjObject* to, TVXPrjObject* oldParent) {
      // An old parent with no parent is the project root and is logged as "project".
      log_.push_back("moved " + from->Name + " to " + to->Name + " from " +
                     (oldParent->Parent() ? oldParent->Name : std::string("project")));
    };
  }
  void TearDown() override {
    SetMoveTaskAsk(previousAsk_);
    vcl::SetMessageBoxHandler(previousBox_);
    vcl::EnsureApplication()->OnException = nullptr;
    PrjGridTest::TearDown();
  }
  // The y of the upper or lower half of a grid row (top row 1).
  int Half(int row, bool upper) {
    // This assumes the grid is not scrolled (top row 1). The point is 2 pixels inside the row's
    // top or bottom. Example: header 30, row 22, row 3: top 74, upper 76, lower 94.
    const int top = grid_->RowHeights(0) + (row - 1) * grid_->DefaultRowHeight();
    return upper ? top + 2 : top + grid_->DefaultRowHeight() - 2;
  }
  void MoveTo(int x, int y) {
    // The move carries the left button as held (button NoButton, buttons LeftButton), so MouseMove
    // sees a drag in progress.
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), Viewport()->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &e);
  }
  // Selects the source row by its index cell, then drags it by that cell.
  void DragRow(int source, int y, Qt::KeyboardModifiers m = {}) {
    // A task drag starts only from a press on the index cell of a row already selected as a whole
    // row, so the first click selects it that way.
    Click(20, Half(source, true));
    TVXProject* p = grid_->GetProject();
    ASSERT_EQ(grid_->DragMode(), 0) << "after the selecting click";
    ASSERT_EQ(p->Selected ? p->Selected->VisibleIndex : -9, source - 1)
        << grid_->SelectedColumn() << " top " << grid_->TopRow() << " h0 " << grid_->RowHeights(0) << " rh "
        << grid_->DefaultRowHeight();
    ASSERT_EQ(grid_->SelectedColumn(), 0);
    // The log is cleared so only the drag's own effects are compared.
    log_.clear();
    QTest::mousePress(Viewport(), Qt::LeftButton, m, QPoint(20, Half(source, true)));
    ASSERT_EQ(grid_->DragMode(), 1);
    MoveTo(20, y);
    QTest::mouseRelease(Viewport(), Qt::LeftButton, m, QPoint(20, y));
    EXPECT_EQ(grid_->DragMode(), 0);
  }
  std::string Order() {
    std::string names;
    for (int i = 0; i < plan_.project.ExpandFoldIterator.Count(); ++i)
      names += plan_.project.ExpandFoldIterator[i]->Name + (plan_.project.ExpandFoldIterator[i]->Layer() > 1 ? "'" : "") + " ";
    return names;
  }

  std::vector<std::string> log_;
  vcl::TModalResult answer_ = vcl::mrOk;
  vcl::MessageBoxHandler previousBox_;
  TMoveTaskAsk previousAsk_;
};

TEST_F(PrjGridDrag, DropTable) {
  struct Row {
    const char* what;
    int source;
    int row;
    bool upper;
    bool lock;
    vcl::TModalResult answer;
    const char* order;
    std::vector<std::string> log;
  } rows[] = {
      {"upper half of its own row", 2, 2, true, false, vcl::mrOk, "A B M S X0 X1 ", {}},
      {"lower half of its own row", 2, 2, false, false, vcl::mrOk, "A B M S X0 X1 ", {}},
      {"upper half of the next row", 2, 3, true, false, vcl::mrOk, "A B M S X0 X1 ", {}},
      {"lower half of the row above: itself", 2, 1, false, false, vcl::mrOk, "A B M S X0 X1 ", {}},
      {"upper half of the first row", 2, 1, true, false, vcl::mrOk, "B A M S X0 X1 ",
       {"moved B to A from project", "refresh"}},
      {"onto a summary: cancel", 2, 3, false, false, vcl::mrCancel, "A B M S X0 X1 ", {"dialog"}},
      {"onto a summary: its place", 2, 3, false, false, vcl::mrOk, "A M B S X0 X1 ",
       {"dialog", "moved B to S from project", "refresh"}},
      {"onto a summary: a child", 2, 3, false, false, vcl::mrAll, "A M S H' B' X0 X1 ",
       {"dialog", "moved B to S from project", "refresh"}},
      {"summary under the WBS lock, same parent", 2, 3, false, true, vcl::mrOk, "A M B S X0 X1 ",
       {"moved B to S from project", "refresh"}},
      {"lower half of the last row", 2, 6, false, false, vcl::mrOk, "A B M S X0 X1 ", {}},
      {"from below onto a summary", 6, 4, true, false, vcl::mrOk, "A B M X1 S X0 ",
       {"dialog", "moved X1 to S from project", "refresh"}},
  };
  for (const Row& r : rows) {
    TGanttPlan plan;
    plan.project.BeginUpdate();
    TGanttPlan::Add(&plan.project, ttTask, "X0", 8, 9);
    TGanttPlan::Add(&plan.project, ttTask, "X1", 8, 9);
    plan.project.EndUpdate();
    // With LockWBS, a drop onto a summary with the same parent moves the task without asking, as
    // the lock row shows.
    plan.project.LockWBS = r.lock;
    plan.project.OnRequestUpdate = [this](TVXProject*) { log_.push_back("refresh"); };
    gantt_->SetProject(&plan.project);
    grid_->SetGantt(gantt_);
    QApplication::processEvents();
    answer_ = r.answer;
    DragRow(r.source, Half(r.row, r.upper));
    std::string order;
    for (int i = 0; i < plan.project.ExpandFoldIterator.Count(); ++i)
      order += plan.project.ExpandFoldIterator[i]->Name + (plan.project.ExpandFoldIterator[i]->Layer() > 1 ? "'" : "") + " ";
    EXPECT_EQ(order, r.order) << r.what;
    std::vector<std::string> log = log_;
    // A move made refreshes once more through the model's own request.
    log.erase(std::unique(log.begin(), log.end()), log.end());
    EXPECT_EQ(log, r.log) << r.what;
    // The grid and chart are unbound before the loop-local plan is destroyed at the end of the
    // iteration.
    grid_->SetGantt(nullptr);
    gantt_->SetProject(nullptr);
  }
}

TEST_F(PrjGridDrag, WbsLockAcrossParentsAndForeignTasks) {
  Bind(1);
  // With the lock on, B (under the project) cannot be dropped before H (under S). The raised error
  // reaches OnException before any move.
  plan_.project.LockWBS = true;
  grid_->ExpandAllTask(true);
  ASSERT_EQ(Order(), "A B M S H' X0 ");
  DragRow(2, Half(5, true));  // before H, under S
  EXPECT_EQ(log_, (std::vector<std::string>{"error 只能在同一PCWBS内拖动"}));
  EXPECT_EQ(Order(), "A B M S H' X0 ") << "raised before any move";
  plan_.project.LockWBS = false;

  // A task of a foreign project neither moves nor takes a drop.
  TVXPrjObject* foreign = TGanttPlan::Add(&plan_.project, ttForeignProject, "F", 8, 9);
  TGanttPlan::Add(foreign, ttTask, "FT", 8, 9);
  grid_->ExpandAllTask(true);
  ASSERT_EQ(Order(), "A B M S H' X0 F FT' ");
  const std::string box = "box 外部工程的子任务不支持此操作！ / 信息";
  DragRow(2, Half(8, true));  // before FT
  EXPECT_EQ(log_, (std::vector<std::string>{box}));
  DragRow(8, Half(1, true));  // FT before A
  EXPECT_EQ(log_, (std::vector<std::string>{box}));
  EXPECT_EQ(Order(), "A B M S H' X0 F FT' ");
}

TEST_F(PrjGridDrag, MarkerIsStateAndSurvivesARepaint) {
  Bind(2);
  Click(20, Half(2, true));
  // B is selected by the first click, so this press starts a task drag, and the move to row 4
  // places the marker.
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, QPoint(20, Half(2, true)));
  MoveTo(20, Half(4, true));
  ASSERT_TRUE(grid_->MarkerY().has_value());
  const auto band = grid_->MarkerBand(*grid_->MarkerY());
  ASSERT_TRUE(band.has_value());
  const int h0 = grid_->RowHeights(0), rh = grid_->DefaultRowHeight();
  // The band's top is y = h0 + 3 x rh, the top edge of row 4. It runs from 1 pixel above to 3
  // below, across the whole client width.
  EXPECT_EQ(*band, (gdi::TRect{0, h0 + 3 * rh - 1, grid_->ClientWidth(), h0 + 3 * rh + 3}));
  for (int paint = 0; paint < 2; ++paint) {
    gdi::MetafileDc dc;
    grid_->PaintTo(dc);
    int inverted = 0;
    for (const gdi::Record& r : dc.Records())
      if (r.kind == gdi::RecordKind::Invert) ++inverted;
    // Each paint draws the band again as its last record, so it survives a full repaint.
    EXPECT_EQ(inverted, 1) << "one band at each paint";
    EXPECT_EQ(dc.Records().back().rect, *band);
  }
  // On the window: the band inverts the row beneath it.
  grid_->Invalidate();
  QApplication::processEvents();
  const QImage shot = Viewport()->grab().toImage();
  const QRgb under = shot.pixel(2, band->Top + 2);
  // Row 4 has the odd stripe colour; inverting XORs it with white.
  const gdi::COLORREF row4 = gdi::ColorToRGB(grid_->OddGridColor());
  EXPECT_EQ(gdi::RGB(qRed(under), qGreen(under), qBlue(under)), row4 ^ 0xFFFFFFu);
  // The lower half of B's own row is a drop that changes nothing, so no band.
  MoveTo(20, Half(2, false));
  EXPECT_FALSE(grid_->MarkerBand(*grid_->MarkerY()).has_value()) << "no marker where a drop changes nothing";
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, QPoint(20, Half(2, false)));
  EXPECT_FALSE(grid_->MarkerY().has_value());
}

TEST_F(PrjGridDrag, DragSelectAndPressesThatStartNoDrag) {
  Bind(3);
  Click(20, Half(2, true));  // B selected, whole row
  // Row 3 (M) is not the selected row, so this press selects M and starts drag-selection (mode 2)
  // instead of a task drag.
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, QPoint(20, Half(3, true)));
  EXPECT_EQ(grid_->DragMode(), 2) << "another row's index cell selects and drag-selects";
  EXPECT_EQ(plan_.project.Selected, plan_.m);
  // Drag-selection covers rows 3 to 6: M, S, X0 and X1.
  MoveTo(20, Half(6, true));
  EXPECT_EQ(SelectionNames(), (std::vector<std::string>{"M", "S", "X0", "X1"}));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, QPoint(20, Half(6, true)));
  EXPECT_EQ(grid_->DragMode(), 0);
  EXPECT_EQ(plan_.project.Selected, plan_.m) << "the selected node stays";
  // With a name cell selected no task drag starts.
  Click(80, Half(3, true));
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, QPoint(20, Half(3, true)));
  EXPECT_NE(grid_->DragMode(), 1);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, QPoint(20, Half(3, true)));
  // Any keys held: a press on the selected row's index cell drags.
  QTest::mousePress(Viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, Half(3, true)));
  EXPECT_EQ(grid_->DragMode(), 1);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, Half(3, true)));
}

// The real dialog, its buttons clicked.
TEST_F(PrjGridDrag, TheDialogsButtons) {
  // With no ask handler set, the real dialog is shown modally.
  SetMoveTaskAsk(nullptr);
  Bind(1);
  std::string caption;
  // The timer fires inside the dialog's modal loop, records its title and clicks the button with
  // this caption. The resulting order matches the mrAll row of DropTable, where B becomes a child
  // of S.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    caption = modal->windowTitle().toStdString();
    for (QPushButton* b : modal->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8("作为该任务组的子任务")) b->click();
  });
  DragRow(2, Half(3, false));  // onto S
  EXPECT_EQ(caption, "您想把任务移动吗？");
  EXPECT_EQ(Order(), "A M S H' B' X0 ");
  TfrmMoveTaskDlg dlg(nullptr);
  // The dialog's geometry and button results, checked on a separately built instance.
  EXPECT_EQ(dlg.BoundsRect(), (gdi::TRect{275, 213, 275 + 323, 213 + 165}));
  EXPECT_EQ(dlg.BitBtn1->BoundsRect(), (gdi::TRect{36, 12, 36 + 253, 12 + 35}));
  EXPECT_EQ(dlg.BitBtn2->ModalResult, vcl::mrAll);
  EXPECT_EQ(dlg.BitBtn3->Caption(), "我不想改变任务的位置");
}

TEST_F(PrjGridTest, ChartDestroyedFirst) {
  Bind();
  // Deleting the chart unbinds the grid. Its project falls back to its own, which was never set,
  // and the next paint runs with no project.
  delete gantt_;
  gantt_ = nullptr;
  EXPECT_EQ(grid_->GetGantt(), nullptr);
  EXPECT_EQ(grid_->GetProject(), nullptr) << "back to its own project (none)";
  grid_->Invalidate();
  QApplication::processEvents();
}

TEST_F(PrjGridTest, GridDestroyedFirst) {
  Bind();
  // Deleting the grid clears the chart's BindGrid and its top-task callback, so the later
  // SetTopTask reaches no deleted grid.
  delete grid_;
  grid_ = nullptr;
  EXPECT_EQ(gantt_->BindGrid, nullptr);
  EXPECT_FALSE(gantt_->OnTopTaskChanged);
  gantt_->SetTopTask(plan_.project.ExpandFoldIterator[1]);
}

}  // namespace
}  // namespace KWPrjStruct
