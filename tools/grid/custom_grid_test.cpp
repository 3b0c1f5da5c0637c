// The grid base on a real form (offscreen): geometry, keys, mouse selection
// with drag scrolling, sizing and moving, scroll bars, painting through a
// recording Dc, and the English messages.
#include "tools/grid/custom_grid.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <map>
#include <set>

#include "platform/gdi/fonts.h"
#include "platform/gdi/metafile.h"
#include "platform/vcl/filer.h"
#include "platform/vcl/forms.h"
#include "tools/grid/draw_grid.h"
#include "tools/grid/grid_test_support.h"

namespace vcl {
namespace {

using grid_test::BarsAsSeen;
using grid_test::GridForm;

std::string Str(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

TEST_F(GridForm, DefaultsOfANewGrid) {
  auto* g = Make<TDrawGrid>();
  EXPECT_EQ(g->ColCount(), 5);
  EXPECT_EQ(g->RowCount(), 5);
  EXPECT_EQ(g->FixedCols(), 1);
  EXPECT_EQ(g->FixedRows(), 1);
  EXPECT_EQ(g->DefaultColWidth(), 64);
  EXPECT_EQ(g->DefaultRowHeight(), 24);
  EXPECT_EQ(g->GridLineWidth(), 1);
  EXPECT_EQ(g->Options(), (TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect}));
  EXPECT_EQ(g->ScrollBars(), ssBoth);
  EXPECT_EQ(g->FixedColor(), clBtnFace);
  EXPECT_EQ(g->Color(), clWindow);
  EXPECT_TRUE(g->DefaultDrawing());
  EXPECT_TRUE(g->TabStop());
  EXPECT_EQ(g->BorderStyle(), bsSingle);
  EXPECT_EQ(g->Col(), 1);
  EXPECT_EQ(g->Row(), 1);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 1, 1}));
  EXPECT_EQ(g->ColWidths(3), 64);
  EXPECT_EQ(g->RowHeights(99), 24) << "past the count the default answers";
  EXPECT_EQ(g->GridState(), gsNormal);
}

// A 200 x 100 cell area, 64 x 24 cells, line width 1, one fixed row and
// column: columns 1-2 and rows 1-3 are fully visible.
TEST_F(GridForm, CellRectTable) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  SetClientSize(g, 200, 100);
  struct Row {
    const char* what;
    TGridOptions options;
    int left, top;
    int col, row;
    const char* rect;
  } rows[] = {
      {"fixed corner", kDefaultGridOptions, 1, 1, 0, 0, "0,0,64,24"},
      {"first scrolled cell", kDefaultGridOptions, 1, 1, 1, 1, "65,25,129,49"},
      {"fixed row", kDefaultGridOptions, 1, 1, 2, 0, "130,0,194,24"},
      {"fixed column", kDefaultGridOptions, 1, 1, 0, 3, "0,75,64,99"},
      {"partly visible: cut at the area", kDefaultGridOptions, 1, 1, 3, 1, "195,25,200,49"},
      {"beyond the view", kDefaultGridOptions, 1, 1, 4, 1, "0,0,0,0"},
      {"no lines: pitch is the extent", TGridOptions{goRangeSelect}, 1, 1, 1, 1, "64,24,128,48"},
      {"no lines: third row", TGridOptions{goRangeSelect}, 1, 1, 1, 3, "64,72,128,96"},
      {"scrolled: new first cell", kDefaultGridOptions, 2, 3, 2, 3, "65,25,129,49"},
      {"scrolled out", kDefaultGridOptions, 2, 3, 1, 1, "0,0,0,0"},
      {"scrolled: fixed column follows", kDefaultGridOptions, 2, 3, 0, 3, "0,25,64,49"},
      {"top row past the largest", kDefaultGridOptions, 1, 4, 1, 4, "65,25,129,49"},
  };
  for (const Row& r : rows) {
    g->SetOptions(r.options);
    g->SetLeftCol(r.left);
    g->SetTopRow(r.top);
    EXPECT_EQ(g->TopRow(), r.top) << r.what;
    EXPECT_EQ(Str(g->CellRect(r.col, r.row)), r.rect) << r.what;
  }
  g->SetOptions(kDefaultGridOptions);
  g->SetLeftCol(1);
  g->SetTopRow(1);
  EXPECT_EQ(g->VisibleColCount(), 2);
  EXPECT_EQ(g->VisibleRowCount(), 3);
  g->SetTopRow(4);
  EXPECT_EQ(g->TopRow(), 4) << "a program may put the last row at the top";
  EXPECT_EQ(g->VisibleRowCount(), 1);
  g->SetTopRow(9);
  EXPECT_EQ(g->TopRow(), 4) << "never past the last row";
}

// A change that leaves the bars' state as it was sets them again when
// something else moved the thumb in the meantime.
TEST_F(GridForm, BarsMovedByOthersAreSetAgain) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssBoth);
  g->SetRowCount(100);
  SetClientSize(g, 200, 100);
  ASSERT_EQ(g->VertBar()->value(), 0);
  g->VertBar()->setValue(g->VertBar()->maximum() / 2);
  g->SetRowCount(101);
  EXPECT_EQ(g->ScrollBarState(SB_VERT).Position, 0);
  EXPECT_EQ(g->VertBar()->value(), 0);
}

// The draw info is kept between changes: after each change, a grid that
// went through all of them places every cell where a new grid set up with
// the same final state does.
TEST_F(GridForm, GeometryFollowsEveryChange) {
  struct State {
    int cols = 6, rows = 30, fixedCols = 1, fixedRows = 1, left = 1, top = 1, lineWidth = 1, defWidth = 64,
        defHeight = 24, width = 200, height = 100;
    TGridOptions options = kDefaultGridOptions;
    std::map<int, int> widths, heights;
  } state;
  auto apply = [](TDrawGrid* g, const State& s) {
    g->SetScrollBars(ssBoth);
    g->SetColCount(s.cols);
    g->SetRowCount(s.rows);
    g->SetFixedCols(s.fixedCols);
    g->SetFixedRows(s.fixedRows);
    g->SetGridLineWidth(s.lineWidth);
    g->SetOptions(s.options);
    g->SetDefaultColWidth(s.defWidth);
    g->SetDefaultRowHeight(s.defHeight);
    for (auto [c, w] : s.widths) g->SetColWidths(c, w);
    for (auto [r, h] : s.heights) g->SetRowHeights(r, h);
    SetClientSize(g, s.width, s.height);
    g->SetLeftCol(s.left);
    g->SetTopRow(s.top);
  };
  auto* g = Make<TDrawGrid>();
  apply(g, state);
  struct Step {
    const char* what;
    std::function<void(State&)> change;
  } steps[] = {
      {"a row height", [](State& s) { s.heights[2] = 40; }},
      {"a hidden row", [](State& s) { s.heights[3] = -1; }},
      {"a column width", [](State& s) { s.widths[1] = 20; }},
      {"the top row", [](State& s) { s.top = 4; }},
      {"the left column", [](State& s) { s.left = 2; }},
      {"more rows", [](State& s) { s.rows = 40; }},
      {"fewer columns", [](State& s) { s.cols = 4; }},
      {"fixed rows", [](State& s) { s.fixedRows = 2; }},
      {"line width", [](State& s) { s.lineWidth = 3; }},
      {"no lines", [](State& s) { s.options = TGridOptions{goRangeSelect}; }},
      {"default height", [](State& s) { s.defHeight = 17; }},
      {"a larger area", [](State& s) { s.width = 260, s.height = 150; }},
  };
  for (const Step& step : steps) {
    step.change(state);
    apply(g, state);
    auto* fresh = Make<TDrawGrid>();
    apply(fresh, state);
    ASSERT_EQ(g->TopRow(), fresh->TopRow()) << step.what;
    ASSERT_EQ(g->LeftCol(), fresh->LeftCol()) << step.what;
    EXPECT_EQ(g->VisibleRowCount(), fresh->VisibleRowCount()) << step.what;
    EXPECT_EQ(g->VisibleColCount(), fresh->VisibleColCount()) << step.what;
    for (int bar : {SB_HORZ, SB_VERT}) {
      const TGridScrollBar a = g->ScrollBarState(bar), b = fresh->ScrollBarState(bar);
      EXPECT_TRUE(a == b) << step.what << ": bar " << bar << " " << a.Visible << "/" << b.Visible << " "
                          << a.Max << "/" << b.Max << " " << a.Position << "/" << b.Position;
      // The window's bars show the same, not only the grid's record of them.
      const QScrollBar* qa = bar == SB_VERT ? g->VertBar() : g->HorzBar();
      const QScrollBar* qb = bar == SB_VERT ? fresh->VertBar() : fresh->HorzBar();
      EXPECT_EQ(qa->value(), qb->value()) << step.what << ": bar " << bar;
      EXPECT_EQ(qa->maximum(), qb->maximum()) << step.what << ": bar " << bar;
      EXPECT_EQ(qa->isEnabled(), qb->isEnabled()) << step.what << ": bar " << bar;
      EXPECT_EQ(g->ClientWidth(), fresh->ClientWidth()) << step.what;
      EXPECT_EQ(g->ClientHeight(), fresh->ClientHeight()) << step.what;
    }
    for (int c = 0; c < state.cols; ++c)
      for (int r = 0; r < state.rows; ++r)
        ASSERT_EQ(Str(g->CellRect(c, r)), Str(fresh->CellRect(c, r))) << step.what << ": cell " << c << "," << r;
    delete fresh;
  }
}

// Rows added one at a time (the way a grid is filled): after each, the bars
// show what they show on a new grid set up with the same rows, whichever way
// the view stands, also when the program scrolled, changed a height or moved
// a bar in between.
TEST_F(GridForm, BarsFollowRowsAddedOneAtATime) {
  struct Case {
    const char* what;
    TScrollStyle bars;
    int cols, colWidth;
    // Done to the filled grid before row n comes (and to the new grid).
    std::function<void(TDrawGrid*, int n)> before;
  } cases[] = {
      {"at the top", ssBoth, 3, 50, nullptr},
      {"both bars", ssBoth, 8, 50, nullptr},
      {"vertical bar only", ssVertical, 8, 50, nullptr},
      {"one column scrolled by pixels", ssBoth, 1, 500, nullptr},
      {"scrolled down", ssBoth, 8, 50, [](TDrawGrid* g, int n) { if (n >= 12) g->SetTopRow(3); }},
      {"scrolled down and right", ssBoth, 8, 50,
       [](TDrawGrid* g, int n) {
         if (n >= 12) g->SetTopRow(n / 3);
         g->SetLeftCol(2);
       }},
      {"top row past the largest", ssBoth, 3, 50, [](TDrawGrid* g, int n) { if (n >= 15) g->SetTopRow(13); }},
      {"a height set between", ssBoth, 3, 50, [](TDrawGrid* g, int n) { if (n >= 10) g->SetRowHeights(8, 60); }},
      {"a hidden row", ssBoth, 3, 50, [](TDrawGrid* g, int n) { if (n >= 7) g->SetRowHeights(5, -1); }},
  };
  for (const Case& c : cases) {
    auto setUp = [&](TDrawGrid* g, int rows) {
      g->SetScrollBars(c.bars);
      g->SetColCount(c.cols);
      if (c.cols == 1) g->SetFixedCols(0);
      g->SetDefaultColWidth(c.colWidth);
      g->SetRowCount(rows);
      // The same window on both: the client area is what the bars leave.
      g->SetBounds(8, 8, 220, 120);
      QApplication::processEvents();
    };
    auto* g = Make<TDrawGrid>();
    setUp(g, 2);
    for (int n = 3; n <= 30; ++n) {
      if (c.before) c.before(g, n);
      // Something else moves the thumb in between: the next row sets it again.
      if (n == 20) g->VertBar()->setValue(g->VertBar()->maximum());
      g->SetRowCount(n);
      auto* fresh = Make<TDrawGrid>();
      setUp(fresh, n);
      if (c.before) c.before(fresh, n);
      ASSERT_EQ(BarsAsSeen(g), BarsAsSeen(fresh)) << c.what << ", " << n << " rows";
      delete fresh;
    }
    delete g;
  }
}

TEST_F(GridForm, MouseToCellTable) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  SetClientSize(g, 200, 100);
  struct Row {
    TGridOptions options;
    int x, y;
    int col, row;
  } rows[] = {
      {kDefaultGridOptions, 10, 10, 0, 0},
      {kDefaultGridOptions, 64, 10, 0, 0},  // a line belongs to the cell before it
      {kDefaultGridOptions, 65, 30, 1, 1},
      {kDefaultGridOptions, 199, 99, 3, 3},
      {kDefaultGridOptions, 250, 30, 3, 1},  // past the area, cells continue
      {kDefaultGridOptions, 400, 30, -1, -1},
      {kDefaultGridOptions, 65, 200, -1, -1},
      {TGridOptions{goRangeSelect}, 64, 24, 1, 1},
      {TGridOptions{goRangeSelect}, 127, 47, 1, 1},
      {TGridOptions{goRangeSelect}, 128, 48, 2, 2},
  };
  for (const Row& r : rows) {
    g->SetOptions(r.options);
    int col = -9, row = -9;
    g->MouseToCell(r.x, r.y, col, row);
    EXPECT_EQ(col, r.col) << r.x << "," << r.y;
    EXPECT_EQ(row, r.row) << r.x << "," << r.y;
  }
}

// Rows of negative height take no pixel, line included; hit tests and
// painting pass over them.
TEST_F(GridForm, HiddenRowsTakeNoSpace) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  g->SetRowCount(10);
  SetClientSize(g, 200, 150);
  g->SetRowHeights(2, -1);
  g->SetRowHeights(3, -1);
  EXPECT_EQ(Str(g->CellRect(1, 4)), "65,50,129,74");
  int col, row;
  g->MouseToCell(70, 55, col, row);
  EXPECT_EQ(row, 4);
  std::set<int> painted;
  g->OnDrawCell = [&](TObject*, int, int r, const TRect&, TGridDrawState) { painted.insert(r); };
  gdi::MetafileDc dc;
  g->PaintTo(dc);
  EXPECT_EQ(painted, (std::set<int>{0, 1, 4, 5, 6, 7}));
}

// Keys through the window, with a veto on one cell.
TEST_F(GridForm, KeyTable) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  g->SetColCount(10);
  g->SetRowCount(20);
  SetClientSize(g, 200, 100);
  g->OnSelectCell = [](TObject*, int col, int row, bool& can) { can = !(col == 2 && row == 4); };
  struct Row {
    const char* what;
    int col, row;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool tabs;
    int toCol, toRow;
  } rows[] = {
      {"down", 2, 2, Qt::Key_Down, {}, false, 2, 3},
      {"up", 2, 2, Qt::Key_Up, {}, false, 2, 1},
      {"up at the fixed rows", 2, 1, Qt::Key_Up, {}, false, 2, 1},
      {"right", 2, 2, Qt::Key_Right, {}, false, 3, 2},
      {"left at the fixed columns", 1, 2, Qt::Key_Left, {}, false, 1, 2},
      {"page down by the rows in view less one", 2, 1, Qt::Key_PageDown, {}, false, 2, 3},
      {"page down at the end", 2, 19, Qt::Key_PageDown, {}, false, 2, 19},
      {"page up", 5, 10, Qt::Key_PageUp, {}, false, 5, 8},
      {"home", 5, 5, Qt::Key_Home, {}, false, 1, 5},
      {"end", 5, 5, Qt::Key_End, {}, false, 9, 5},
      {"ctrl home", 5, 5, Qt::Key_Home, Qt::ControlModifier, false, 1, 1},
      {"ctrl end", 5, 5, Qt::Key_End, Qt::ControlModifier, false, 9, 19},
      {"tab wraps to the next row", 9, 5, Qt::Key_Tab, {}, true, 1, 6},
      {"shift tab wraps back", 1, 6, Qt::Key_Backtab, Qt::ShiftModifier, true, 9, 5},
      {"tab skips a column without a tab stop", 1, 5, Qt::Key_Tab, {}, true, 3, 5},
      {"tab without goTabs leaves the grid alone", 1, 5, Qt::Key_Tab, {}, false, 1, 5},
      {"veto: the cell refuses", 2, 3, Qt::Key_Down, {}, false, 2, 3},
  };
  g->SetTabStops(2, false);
  for (const Row& r : rows) {
    TGridOptions o = kDefaultGridOptions;
    if (r.tabs) o << goTabs;
    g->SetOptions(o);
    g->SetCol(r.col);
    g->SetRow(r.row);
    ASSERT_EQ(g->Col(), r.col) << r.what;
    ASSERT_EQ(g->Row(), r.row) << r.what;
    QTest::keyClick(g->Widget(), r.key, r.mods);
    EXPECT_EQ(g->Col(), r.toCol) << r.what;
    EXPECT_EQ(g->Row(), r.toRow) << r.what;
  }
  // Shift extends the selection from the anchor.
  g->SetOptions(kDefaultGridOptions);
  g->SetCol(3);
  g->SetRow(5);
  QTest::keyClick(g->Widget(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(g->Widget(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(g->Selection(), (TGridRect{3, 5, 4, 6}));
}

// Whole-row selection, Ctrl+arrows scrolling the view, the wheel moving the
// current row, and a press on a refused cell.
TEST_F(GridForm, RowSelectScrollKeysWheelAndVetoedPress) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  g->SetColCount(12);
  g->SetRowCount(40);
  SetClientSize(g, 200, 100);
  g->SetOptions(kDefaultGridOptions + TGridOptions{goRowSelect});
  g->SetRow(3);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 3, 11, 3})) << "the row, every column";
  QTest::keyClick(g->Widget(), Qt::Key_Right);
  EXPECT_EQ(g->LeftCol(), 2) << "Right scrolls the columns in row mode";
  EXPECT_EQ(g->Row(), 3);
  QTest::keyClick(g->Widget(), Qt::Key_End);
  EXPECT_EQ(g->Row(), 39) << "End goes to the last row in row mode";
  QTest::keyClick(g->Widget(), Qt::Key_Home);
  EXPECT_EQ(g->Row(), 1);
  std::map<std::pair<int, int>, TGridDrawState> cells;
  g->OnDrawCell = [&](TObject*, int c, int r, const TRect&, TGridDrawState st) { cells[{c, r}] = st; };
  gdi::MetafileDc dc;
  g->PaintTo(dc);
  EXPECT_TRUE(cells[std::make_pair(3, 1)].Contains(gdSelected));
  EXPECT_FALSE(cells[std::make_pair(3, 2)].Contains(gdSelected));

  g->SetOptions(kDefaultGridOptions);
  QTest::keyClick(g->Widget(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(g->TopRow(), 2) << "Ctrl+Down scrolls without moving the current cell";
  EXPECT_EQ(g->Row(), 1);
  QTest::keyClick(g->Widget(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(g->Row(), 4) << "Ctrl+PgDn goes to the last row in view";

  QWheelEvent down(QPointF(50, 50), Viewport(g)->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Viewport(g), &down);
  EXPECT_EQ(g->Row(), 5);

  g->OnSelectCell = [](TObject*, int, int row, bool& can) { can = row != 2; };
  g->SetTopRow(1);
  g->SetRow(1);
  Press(g, 70, 55);  // row 2
  Release(g, 70, 55);
  EXPECT_EQ(g->Row(), 1) << "a refused cell is not selected by the mouse either";
}

TEST_F(GridForm, WantSpecialKeyAnswers) {
  auto* g = Make<TDrawGrid>();
  EXPECT_EQ(g->Perform(CM_WANTSPECIALKEY, VK_TAB, 0), 0);
  EXPECT_EQ(g->Perform(CM_WANTSPECIALKEY, VK_RETURN, 0), 0);
  g->SetOptions(kDefaultGridOptions + TGridOptions{goTabs, goEditing});
  EXPECT_EQ(g->Perform(CM_WANTSPECIALKEY, VK_TAB, 0), 1);
  EXPECT_EQ(g->Perform(CM_WANTSPECIALKEY, VK_RETURN, 0), 1);
  EXPECT_EQ(g->Perform(CM_WANTSPECIALKEY, VK_ESCAPE, 0), 1);
}

// A drag from one cell past the bottom edge: the selection grows by one row
// each tick of the timer while the mouse stays outside.
TEST_F(GridForm, MouseRangeSelectionScrollsOnTheTimer) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  g->SetColCount(6);
  g->SetRowCount(30);
  SetClientSize(g, 300, 100);
  std::vector<int> tops;
  g->OnTopLeftChanged = [&](TObject*) { tops.push_back(g->TopRow()); };
  Press(g, 70, 30);  // cell (1, 1)
  EXPECT_EQ(g->GridState(), gsSelecting);
  EXPECT_TRUE(g->TimerRunning());
  Move(g, 140, 80);  // cell (2, 3)
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 2, 3}));
  // Outside below: the timer (fired here) scrolls one row a tick.
  Mouse->SetOverride(g->ClientToScreen({140, 160}));
  for (int i = 0; i < 4; ++i) g->Perform(WM_TIMER, 1, 0);
  Mouse->ClearOverride();
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 2, 7}));
  EXPECT_EQ(g->TopRow(), 5);
  EXPECT_EQ(tops, (std::vector<int>{2, 3, 4, 5}));
  // A release made by the program ends the drag as the mouse would.
  g->Perform(WM_LBUTTONUP, 0, 140 | (160 << 16));
  EXPECT_EQ(g->GridState(), gsNormal);
  EXPECT_FALSE(g->TimerRunning());
  Release(g, 140, 160);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 2, 7}));
  // Shift+press extends from the current cell.
  g->SetTopRow(1);
  Press(g, 210, 60, Qt::ShiftModifier);  // cell (3, 2)
  Release(g, 210, 60, Qt::ShiftModifier);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 1, 3, 2}));
  // Without goRangeSelect a drag moves the current cell.
  g->SetOptions(TGridOptions{goVertLine, goHorzLine});
  Press(g, 70, 30);
  Move(g, 140, 80);
  Release(g, 140, 80);
  EXPECT_EQ(g->Selection(), (TGridRect{2, 3, 2, 3}));
}

TEST_F(GridForm, ColumnAndRowSizingWithTheMouse) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  SetClientSize(g, 300, 150);
  g->SetOptions(kDefaultGridOptions + TGridOptions{goColSizing, goRowSizing});
  // The right edge of column 1 inside the fixed row.
  Press(g, 129, 10);
  EXPECT_EQ(g->GridState(), gsColSizing);
  Move(g, 159, 10);
  // The sizing line is drawn at the end of each paint, inverted.
  gdi::MetafileDc dc;
  g->PaintTo(dc);
  ASSERT_FALSE(dc.Records().empty());
  EXPECT_EQ(dc.Records().back().kind, gdi::RecordKind::Invert);
  EXPECT_EQ(dc.Records().back().rect, (TRect{159, 0, 160, 150}));
  Release(g, 159, 10);
  EXPECT_EQ(g->ColWidths(1), 94);
  gdi::MetafileDc after;
  g->PaintTo(after);
  EXPECT_NE(after.Records().back().kind, gdi::RecordKind::Invert) << "no line once released";
  // A size of 1 pixel or less is refused.
  Press(g, 65 + 94, 10);
  EXPECT_EQ(g->GridState(), gsColSizing);
  Move(g, 60, 10);
  Release(g, 60, 10);
  EXPECT_EQ(g->ColWidths(1), 94);
  EXPECT_EQ(g->GridState(), gsNormal);
  // The bottom edge of row 2 inside the fixed column.
  Press(g, 10, 74);
  EXPECT_EQ(g->GridState(), gsRowSizing);
  Move(g, 10, 90);
  Release(g, 10, 90);
  EXPECT_EQ(g->RowHeights(2), 40);
  // A press on a cell edge outside the fixed part sizes nothing.
  Press(g, 129, 60);
  EXPECT_NE(g->GridState(), gsColSizing);
  Release(g, 129, 60);
}

TEST_F(GridForm, RowAndColumnMovingWithTheMouse) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  g->SetRowCount(8);
  SetClientSize(g, 400, 220);
  g->SetOptions(kDefaultGridOptions + TGridOptions{goRowMoving, goColMoving});
  std::vector<std::string> moves;
  g->OnRowMoved = [&](TObject*, int from, int to) { moves.push_back("row " + std::to_string(from) + ">" + std::to_string(to)); };
  g->OnColumnMoved = [&](TObject*, int from, int to) {
    moves.push_back("col " + std::to_string(from) + ">" + std::to_string(to));
  };
  g->SetRowHeights(2, 30);
  // Row 2 from the fixed column to row 4.
  Press(g, 10, 60);
  EXPECT_EQ(g->GridState(), gsRowMoving);
  Move(g, 10, 120);
  Release(g, 10, 120);
  // Column 1 from the fixed row to column 3.
  Press(g, 80, 10);
  EXPECT_EQ(g->GridState(), gsColMoving);
  Move(g, 220, 10);
  Release(g, 220, 10);
  // Released where it started: nothing moves.
  Press(g, 10, 60);
  Release(g, 10, 60);
  // Dragged past the right edge, the columns scroll on the timer and the
  // column lands at the last one in view.
  Press(g, 80, 10);
  Mouse->SetOverride(g->ClientToScreen({395, 10}));
  g->SetColCount(12);
  for (int i = 0; i < 3; ++i) g->Perform(WM_TIMER, 1, 0);
  Mouse->ClearOverride();
  EXPECT_EQ(g->LeftCol(), 3);
  Release(g, 395, 10);
  EXPECT_EQ(moves, (std::vector<std::string>{"row 2>4", "col 1>3", "col 1>7"}));
  EXPECT_EQ(g->RowHeights(4), 30) << "the height travels with its row";
  EXPECT_EQ(g->RowHeights(2), 24);
}

TEST_F(GridForm, ScrollBarsMapTheTopRowOntoTheirRange) {
  auto* g = Make<TDrawGrid>();
  g->SetRowCount(101);
  SetClientSize(g, 400, 200);
  const TGridScrollBar& v = g->ScrollBarState(SB_VERT);
  EXPECT_TRUE(v.Visible);
  EXPECT_EQ(v.Max, 127);
  EXPECT_EQ(v.Position, 0);
  EXPECT_FALSE(g->ScrollBarState(SB_HORZ).Visible) << "five columns fit 400 pixels less a bar";
  const int visible = g->VisibleRowCount();
  const int maxTop = 100 - visible + 1;
  g->ScrollRequest(SB_VERT, SB_BOTTOM, 0);
  EXPECT_EQ(g->TopRow(), maxTop);
  EXPECT_EQ(v.Position, 127);
  g->ScrollRequest(SB_VERT, SB_TOP, 0);
  EXPECT_EQ(g->TopRow(), 1);
  g->ScrollRequest(SB_VERT, SB_LINEDOWN, 0);
  EXPECT_EQ(g->TopRow(), 2);
  g->ScrollRequest(SB_VERT, SB_PAGEDOWN, 0);
  EXPECT_EQ(g->TopRow(), 2 + visible - 1);
  g->ScrollRequest(SB_VERT, SB_THUMBPOSITION, 64);
  EXPECT_EQ(g->TopRow(), 1 + (64 * (maxTop - 1) + 63) / 127);
  g->ScrollRequest(SB_VERT, SB_THUMBTRACK, 10);
  EXPECT_EQ(g->TopRow(), 1 + (64 * (maxTop - 1) + 63) / 127) << "tracking needs goThumbTracking";
  // The window's own bar shows the same.
  TScrollInfo si{SIF_ALL};
  g->GetScrollInfo(SB_VERT, si);
  EXPECT_EQ(si.nMax, 127);
  EXPECT_EQ(si.nPos, v.Position);
}

// A grid of one column scrolls it by pixels: the bar's range is the part of
// the column that does not fit, and the column is drawn that far left.
TEST_F(GridForm, OneColumnScrollsByPixels) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssHorizontal);
  g->SetColCount(1);
  g->SetRowCount(3);
  g->SetColWidths(0, 500);
  SetClientSize(g, 300, 100);
  const TGridScrollBar& h = g->ScrollBarState(SB_HORZ);
  ASSERT_TRUE(h.Visible);
  EXPECT_EQ(h.Max, 200);
  const int digit = gdi::MeasureText(g->Font()->LogFont(), "0").cx;
  ASSERT_GT(digit, 0);
  struct Step {
    const char* what;
    int code, pos, offset;
  } steps[] = {
      {"a line is a digit's width", SB_LINEDOWN, 0, digit},
      {"a page is the area's width, cut at the end", SB_PAGEDOWN, 0, 200},
      {"the thumb gives pixels", SB_THUMBPOSITION, 150, 150},
      {"tracking needs goThumbTracking", SB_THUMBTRACK, 20, 150},
      {"line up", SB_LINEUP, 0, 150 - digit},
      {"top", SB_TOP, 0, 0},
      {"nothing left of the column", SB_LINEUP, 0, 0},
      {"bottom", SB_BOTTOM, 0, 200},
  };
  for (const Step& s : steps) {
    g->ScrollRequest(SB_HORZ, s.code, s.pos);
    EXPECT_EQ(h.Position, s.offset) << s.what;
  }
  EXPECT_EQ(g->LeftCol(), 0);
  std::vector<TRect> drawn;
  g->OnDrawCell = [&](TObject*, int, int, const TRect& r, TGridDrawState) { drawn.push_back(r); };
  gdi::MetafileDc dc;
  g->PaintTo(dc);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(Str(drawn[1]), "-200,25,300,49");
  EXPECT_EQ(Str(g->CellRect(0, 1)), "0,25,300,49") << "the cell cut at the area's edge";
  EXPECT_EQ(g->MouseCoord(10, 30), (TGridCoord{0, 1}));

  // A wider area takes the offset back; a second column ends pixel scrolling.
  SetClientSize(g, 450, 100);
  EXPECT_EQ(h.Max, 50);
  EXPECT_EQ(h.Position, 50);
  g->SetColCount(2);
  drawn.clear();
  g->PaintTo(dc);
  EXPECT_EQ(drawn.front().Left, 0);
  g->SetColCount(1);
  SetClientSize(g, 600, 100);
  EXPECT_FALSE(h.Visible);
}

// The sizes travel with the stored form: a table that exists is stored, one
// 32-bit little-endian number a cell; a short or long list is read as far as
// both go.
TEST_F(GridForm, StoredFormKeepsWidthsAndHeights) {
  auto* g = Make<TDrawGrid>();
  g->SetColCount(3);
  g->SetColWidths(1, 80);
  g->SetColWidths(2, -1);
  const std::string text = ComponentToText(*g);
  EXPECT_NE(text.find("ColWidths = hex 4000000050000000FFFFFFFF"), std::string::npos) << text;
  EXPECT_EQ(text.find("RowHeights"), std::string::npos) << "no row height was set";

  struct Case {
    const char* what;
    std::string line;
    std::vector<int> widths;
  } cases[] = {
      {"as stored", "ColWidths = hex 4000000050000000ffffffff", {64, 80, -1}},
      {"a broken last entry is left", "ColWidths = hex 2100000022000000230000", {33, 34, 64}},
      {"entries past the count are left", "ColWidths = hex 0a0000000b0000000c0000000d000000", {10, 11, 12}},
  };
  for (const Case& c : cases) {
    auto* h = Make<TDrawGrid>();
    h->SetColCount(3);
    ReadComponentText(*h, c.line + "\nRowHeights = hex 1e000000\n");
    EXPECT_EQ((std::vector<int>{h->ColWidths(0), h->ColWidths(1), h->ColWidths(2)}), c.widths) << c.what;
    EXPECT_EQ(h->RowHeights(0), 30) << c.what;
    EXPECT_EQ(h->RowHeights(1), 24) << c.what;
    delete h;
  }
}

// Painting visits the visible cells only, with their draw states, whatever
// the row count and wherever the view is.
TEST_F(GridForm, PaintDrawsOnlyTheVisibleCells) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  g->SetRowCount(1000000);
  SetClientSize(g, 200, 100);
  std::map<std::pair<int, int>, TGridDrawState> cells;
  g->OnDrawCell = [&](TObject*, int c, int r, const TRect&, TGridDrawState s) { cells[{c, r}] = s; };
  gdi::MetafileDc dc;
  g->PaintTo(dc);
  EXPECT_EQ(cells.size(), 4u * 4u) << "columns 0-3 (the last cut) by rows 0-3";
  EXPECT_TRUE(cells[std::make_pair(0, 0)].Contains(gdFixed));
  EXPECT_TRUE(cells[std::make_pair(1, 1)].Contains(gdSelected));
  EXPECT_FALSE(cells[std::make_pair(2, 2)].Contains(gdSelected));
  cells.clear();
  g->SetTopRow(500000);
  g->PaintTo(dc);
  EXPECT_EQ(cells.size(), 16u);
  EXPECT_EQ(cells.count({1, 500002}), 1u);
  EXPECT_EQ(cells.count({1, 500003}), 0u);
  EXPECT_EQ(cells.count({1, 499999}), 0u);
  // Lines: the fixed ones black, the others silver; the background below.
  bool black = false, silver = false;
  for (const gdi::Record& r : dc.Records())
    if (r.kind == gdi::RecordKind::FillRect) {
      black |= r.rect == TRect{64, 0, 65, 25} && r.attrs.brush.color == 0;
      silver |= r.rect.Left == 129 && r.rect.Right == 130 && r.rect.Top == 25 &&
                r.attrs.brush.color == gdi::ColorToRGB(clSilver);
    }
  EXPECT_TRUE(black);
  EXPECT_TRUE(silver);
}

// Cell, row and whole-grid repaints reach the client area inside the border,
// at the cells' client coordinates.
TEST_F(GridForm, RepaintsReachTheClientAreaWhereTheCellsAre) {
  auto* g = Make<TDrawGrid>();
  ASSERT_GT(g->Width(), g->ClientWidth()) << "a border around the client area";
  struct Painted : QObject {
    QRegion region;
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        region += static_cast<QPaintEvent*>(e)->region();
        ++count;
      }
      return false;
    }
  } painted;
  Viewport(g)->installEventFilter(&painted);
  auto rect = [](const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); };
  const QRect cell = rect(g->CellRect(2, 1)), rowStart = rect(g->CellRect(0, 2)), rowEnd = rect(g->CellRect(3, 2));
  // The last row shows only its top, cut by the bottom of the area.
  ASSERT_EQ(g->VisibleRowCount(), 3);
  const QRect cutStart = rect(g->CellRect(0, 4)), cutEnd = rect(g->CellRect(3, 4));
  ASSERT_FALSE(cutStart.isEmpty());
  const struct {
    const char* what;
    std::function<void()> invalidate;
    QRect mustCover, mayCover;
  } cases[] = {
      {"a cell", [&] { g->InvalidateCell(2, 1); }, cell, cell.adjusted(0, 0, 1, 1)},
      {"a row", [&] { g->InvalidateRow(2); }, rowStart.united(rowEnd),
       QRect(0, rowStart.top(), g->ClientWidth(), rowStart.height() + 1)},
      {"a row cut by the bottom", [&] { g->InvalidateRow(4); }, cutStart.united(cutEnd),
       QRect(0, cutStart.top(), g->ClientWidth(), g->ClientHeight() - cutStart.top())},
      {"the grid", [&] { g->InvalidateGrid(); }, Viewport(g)->rect(), Viewport(g)->rect()},
  };
  for (const auto& c : cases) {
    QApplication::processEvents();
    painted.region = {};
    painted.count = 0;
    c.invalidate();
    QElapsedTimer waited;
    waited.start();
    while (painted.count == 0 && waited.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(painted.region.contains(c.mustCover)) << c.what;
    EXPECT_TRUE(QRegion(c.mayCover).contains(painted.region.boundingRect())) << c.what;
  }
}

// The window paints the same picture: fixed cells, lines, the selected cell
// highlighted, the rest in the window colour, the space below the last row.
TEST_F(GridForm, WindowPixels) {
  auto* g = Make<TDrawGrid>();
  g->SetScrollBars(ssNone);
  g->SetRowCount(3);
  SetClientSize(g, 300, 120);
  const QImage image = Viewport(g)->grab().toImage();
  auto at = [&](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return gdi::RGB(qRed(p), qGreen(p), qBlue(p));
  };
  EXPECT_EQ(at(30, 12), gdi::ColorToRGB(clBtnFace)) << "fixed cell";
  EXPECT_EQ(at(64, 40), gdi::ColorToRGB(clBlack)) << "fixed column line";
  EXPECT_EQ(at(129, 60), gdi::ColorToRGB(clSilver)) << "cell line";
  EXPECT_EQ(at(100, 40), gdi::ColorToRGB(clHighlight)) << "the selected cell";
  EXPECT_EQ(at(160, 60), gdi::ColorToRGB(clWindow)) << "a plain cell";
  EXPECT_EQ(at(160, 100), gdi::ColorToRGB(clWindow)) << "below the last row";
  EXPECT_EQ(at(290, 40), gdi::ColorToRGB(clWindow)) << "right of the last column";
}

TEST_F(GridForm, EnglishMessages) {
  auto* g = Make<TDrawGrid>();
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const EInvalidGridOperation& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { g->SetFixedCols(-1); }), "Grid index out of range");
  EXPECT_EQ(g->FixedCols(), 1) << "a refused value changes nothing";
  EXPECT_EQ(message([&] { g->SetFixedCols(5); }), "Fixed column count must be less than column count");
  EXPECT_EQ(message([&] { g->SetFixedRows(5); }), "Fixed row count must be less than row count");
  EXPECT_EQ(message([&] { g->SetColWidths(5, 10); }), "Grid index out of range");
  EXPECT_EQ(message([&] { g->MoveRow(1, 7); }), "Grid index out of range");
  g->SetRowHeights(1, 30);
  EXPECT_EQ(message([&] { g->SetRowCount(200000000); }), "Grid too large for operation");
  EXPECT_EQ(g->RowCount(), 5);
}

TEST_F(GridForm, CountsClampAndFixedCountsFollow) {
  auto* g = Make<TDrawGrid>();
  g->SetColCount(10);
  g->SetColWidths(7, 100);
  g->SetColCount(3);
  g->SetColCount(10);
  EXPECT_EQ(g->ColWidths(7), 64) << "a column that comes back has the default width";
  g->SetRowCount(0);
  EXPECT_EQ(g->RowCount(), 1);
  EXPECT_EQ(g->FixedRows(), 0);
  g->SetCol(8);
  g->SetColCount(4);
  EXPECT_EQ(g->Col(), 3) << "the current cell stays inside";
  g->SetColWidths(1, 100);
  g->SetDefaultColWidth(80);
  EXPECT_EQ(g->ColWidths(1), 80) << "a new default applies to every column";
}

}  // namespace
}  // namespace vcl
