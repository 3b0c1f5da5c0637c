// The data-entry grid's base: the footer and pager bands, the recalculation
// they trigger, the fixed-row height and default sizes that keep the sizes
// set so far, and the editor's change events.
#include "tools/grid/kw_grid.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "platform/gdi/metafile.h"
#include "tools/grid/grid_test_support.h"
#include "tools/grid/kw_string_grid.h"

namespace vcl {
namespace {

using grid_test::GridForm;

class CountingGrid : public TKWDrawGrid {
 public:
  using TKWDrawGrid::TKWDrawGrid;
  void ReCalculate(int ACol, int ARow) override { calls.push_back({ACol, ARow}); }
  std::vector<TGridCoord> calls;
};

TEST_F(GridForm, GridBandsTakeTheirHeightFromTheCells) {
  auto* g = Make<CountingGrid>();
  g->SetScrollBars(ssNone);
  g->SetRowCount(30);
  SetClientSize(g, 300, 200);
  g->SetHasFooter(true);
  TGridDrawInfo di;
  g->CalcDrawInfo(di);
  EXPECT_EQ(di.Vert.GridExtent, 180);
  EXPECT_EQ(di.Vert.LastFullVisibleCell, 6);
  EXPECT_EQ(di.Vert.GridBoundary, 180) << "row 7 is clipped at the footer";
  EXPECT_EQ(g->CellRect(1, 7).Bottom, 180);
  EXPECT_TRUE(g->CellRect(1, 8).Right <= g->CellRect(1, 8).Left) << "row 8 lies under the footer: out of view";
  g->SetFocus();
  QTest::keyClick(g->Widget(), Qt::Key_PageDown);
  EXPECT_EQ(g->Row(), 6) << "Page Down steps by the fully visible rows less one";

  // Band hits: the rows continue past the extent, so a point in the footer
  // maps to the row that would lie there.
  struct Hit {
    int y;
    int row;
  } hits[] = {{170, 6}, {185, 7}, {199, 7}};
  g->SetTopRow(1);
  for (const Hit& h : hits) {
    int col = -9, row = -9;
    g->MouseToCell(70, h.y, col, row);
    EXPECT_EQ(row, h.row) << h.y;
  }
  g->SetRowCount(4);
  int col = -9, row = -9;
  g->MouseToCell(70, 190, col, row);
  EXPECT_EQ(row, -1) << "no row continues into the footer";

  g->SetHasPager(true);
  g->CalcDrawInfo(di);
  EXPECT_EQ(di.Vert.GridExtent, 160);
  g->SetPagerHeight(30);
  g->CalcDrawInfo(di);
  EXPECT_EQ(di.Vert.GridExtent, 150);
}

TEST_F(GridForm, GridBandsRecalculateAndReturnToTheFirstCell) {
  auto* g = Make<CountingGrid>();
  g->SetRowCount(10);
  g->SetAutoCal(true);
  EXPECT_TRUE(g->calls.empty()) << "AutoCal without a footer recalculates nothing";
  g->SetHasFooter(true);
  ASSERT_EQ(g->calls.size(), 1u);
  EXPECT_EQ(g->calls[0], (TGridCoord{-1, -1}));
  g->SetHasFooter(true);
  EXPECT_EQ(g->calls.size(), 1u) << "an unchanged value does nothing";
  g->SetAutoCal(false);
  g->SetAutoCal(true);
  EXPECT_EQ(g->calls.size(), 2u);

  g->SetCol(3);
  g->SetRow(7);
  g->SetHasPager(true);
  EXPECT_EQ(g->Col(), 1);
  EXPECT_EQ(g->Row(), 1);
  g->SetRow(5);
  g->SetPagerHeight(40);
  EXPECT_EQ(g->Row(), 1) << "a shown band's height returns to the first cell";
  g->SetHasPager(false);
  g->SetRow(5);
  g->SetPagerHeight(20);
  EXPECT_EQ(g->Row(), 5) << "a hidden band's height changes nothing";
}

TEST_F(GridForm, SizeTablesKeepSetSizes) {
  auto* g = Make<TKWDrawGrid>();
  // Without a table every column shows a new default.
  g->SetDefaultColWidth(80);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(g->ColWidths(c), 80);
  g->SetDefaultColWidth(64);
  g->SetColWidths(1, 100);
  g->SetDefaultColWidth(80);
  EXPECT_EQ(g->ColWidths(1), 100);
  EXPECT_EQ(g->ColWidths(2), 64) << "an existing column keeps its width";
  g->SetColCount(7);
  EXPECT_EQ(g->ColWidths(6), 80) << "a column added afterwards takes the new default";

  // Columns that come back start with the default, also when they had a width.
  g->SetColCount(10);
  g->SetColWidths(5, 33);
  g->SetColCount(3);
  g->SetColCount(10);
  for (int c = 3; c < 10; ++c) EXPECT_EQ(g->ColWidths(c), 80) << c;

  // Fixed rows take the fixed-row height; the others keep theirs.
  g->SetFixedRows(2);
  EXPECT_EQ(g->RowHeights(0), 20);
  EXPECT_EQ(g->RowHeights(1), 20);
  EXPECT_EQ(g->RowHeights(2), 24);
  g->SetFixedRowHeight(30);
  EXPECT_EQ(g->RowHeights(1), 30);
  g->SetDefaultRowHeight(18);
  EXPECT_EQ(g->RowHeights(0), 30);
  EXPECT_EQ(g->RowHeights(2), 24) << "the row-height table exists: rows keep theirs";
  g->SetRowCount(8);
  EXPECT_EQ(g->RowHeights(7), 18);

  struct Bad {
    int value;
    const char* text;
  } bads[] = {{-1, "Grid index out of range"}, {10, "Fixed column count must be less than column count"}};
  for (const Bad& b : bads) {
    try {
      g->SetFixedCols(b.value);
      ADD_FAILURE() << b.value;
    } catch (const EInvalidGridOperation& e) {
      EXPECT_STREQ(e.what(), b.text);
    }
    EXPECT_EQ(g->FixedCols(), 1) << "the grid is unchanged";
  }
}

// Every change the user makes reaches OnEditControlChange once, with the
// cell; loading and leaving a cell do not.
class KWGridEditing : public GridForm {
 protected:
  void SetUp() override {
    GridForm::SetUp();
    form_->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
    grid_ = Make<TKWStringGrid>();
    grid_->SetOptions(kDefaultGridOptions + TGridOptions{goEditing});
    grid_->SetCells(1, 1, "ab");
    grid_->SetCells(2, 1, "cd");
    grid_->OnEditControlChange = [this](TObject*, int c, int r, const std::string& t) {
      changes_.push_back(std::to_string(c) + "," + std::to_string(r) + "=" + t);
    };
    grid_->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid_->Focused(); }));
  }
  TKWInplaceEdit* Editor() const { return dynamic_cast<TKWInplaceEdit*>(grid_->InplaceEditor()); }

  TKWStringGrid* grid_ = nullptr;
  std::vector<std::string> changes_;
};

TEST_F(KWGridEditing, InplaceEditBaseReportsUserChangesOnly) {
  QTest::keyClick(grid_->Widget(), Qt::Key_F2);
  ASSERT_NE(Editor(), nullptr) << "the grid's editor is the data-entry editor";
  EXPECT_TRUE(changes_.empty()) << "loading the cell's text is no change";
  QTest::keyClick(Editor()->Widget(), Qt::Key_End);
  QTest::keyClick(Editor()->Widget(), Qt::Key_X);
  EXPECT_EQ(Editor()->SavedText(), "ab") << "the text from before the key";
  QTest::keyClick(Editor()->Widget(), Qt::Key_Y);
  EXPECT_EQ(Editor()->SavedText(), "abx");
  EXPECT_EQ((std::vector<std::string>{"1,1=abx", "1,1=abxy"}), changes_);
  EXPECT_EQ(grid_->Cells(1, 1), "abxy") << "each change is written back as it happens";

  // Ctrl+Delete stays in the editor.
  QTest::keyClick(Editor()->Widget(), Qt::Key_Home);
  QTest::keyClick(Editor()->Widget(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(grid_->Col(), 1);
  EXPECT_EQ(grid_->Row(), 1);

  // Tab hands over to the grid; moving loads the next cell without a change.
  changes_.clear();
  grid_->SetOptions(grid_->Options() + TGridOptions{goTabs});
  const std::string before = grid_->Cells(1, 1);
  QTest::keyClick(Editor()->Widget(), Qt::Key_Tab);
  EXPECT_EQ(grid_->Col(), 2);
  EXPECT_TRUE(changes_.empty());
  EXPECT_EQ(grid_->Cells(1, 1), before) << "leaving writes nothing more";
}

// The edit menu's paste, cut, delete and undo change the cell only where the
// grid may modify it.
struct GatedGrid : TKWStringGrid {
  using TKWStringGrid::TKWStringGrid;
  bool allow = true;
  bool CanEditModify() override { return allow && TKWStringGrid::CanEditModify(); }
};

TEST_F(KWGridEditing, InplaceEditBaseMenuEditsObeyModify) {
  auto* g = Make<GatedGrid>();
  g->SetCells(1, 1, "ab");
  g->SetOptions(kDefaultGridOptions + TGridOptions{goEditing, goAlwaysShowEditor});
  g->SetCol(2);
  g->SetCol(1);
  TInplaceEdit* e = g->InplaceEditor();
  ASSERT_TRUE(e && e->Visible());
  QGuiApplication::clipboard()->setText("zz");
  struct Case {
    const char* what;
    std::function<void()> edit;
    bool allow;
    const char* cell;
  } cases[] = {
      {"cut refused", [&] { e->CutToClipboard(); }, false, "ab"},
      {"delete refused", [&] { e->ClearSelection(); }, false, "ab"},
      {"paste refused", [&] { e->PasteFromClipboard(); }, false, "ab"},
      {"paste allowed", [&] { e->PasteFromClipboard(); }, true, "zz"},
      {"undo refused", [&] { e->Undo(); }, false, "zz"},
      {"delete allowed", [&] { e->ClearSelection(); }, true, ""},
  };
  for (const Case& c : cases) {
    e->SelectAll();
    g->allow = c.allow;
    c.edit();
    EXPECT_EQ(g->Cells(1, 1), c.cell) << c.what;
  }
}

// Sizing starts on fixed cells too and is refused when the fixed part would
// fill the grid; rows move from any data cell with a veto; Left and Right
// step rows with goRowSelect; the horizontal bar follows the widths.
TEST_F(GridForm, SizingAndMovingOfTheDataEntryBase) {
  auto* g = Make<TKWDrawGrid>();
  g->SetScrollBars(ssNone);
  g->SetRowCount(12);
  SetClientSize(g, 300, 260);
  g->SetOptions(kDefaultGridOptions + TGridOptions{goColSizing, goRowSizing});
  struct Drag {
    const char* what;
    int x0, y0, x1;
    TGridState state;
    int width0;  // column 0's width afterwards
  } drags[] = {
      {"the right edge of fixed column 0, in the fixed row", 64, 10, 94, gsColSizing, 94},
      {"refused: the fixed part would fill the grid", 94, 10, 320, gsColSizing, 94},
      {"a row edge inside the fixed column sizes nothing with both options", 10, 48, 10, gsNormal, 94},
  };
  for (const Drag& d : drags) {
    Press(g, d.x0, d.y0);
    EXPECT_EQ(g->GridState(), d.state) << d.what;
    Move(g, d.x1, d.y0);
    Release(g, d.x1, d.y0);
    EXPECT_EQ(g->ColWidths(0), d.width0) << d.what;
  }
  g->SetOptions(kDefaultGridOptions + TGridOptions{goRowSizing});
  Press(g, 10, 48);  // row 1's bottom edge, column sizing off
  EXPECT_EQ(g->GridState(), gsRowSizing);
  Move(g, 10, 58);
  Release(g, 10, 58);
  EXPECT_EQ(g->RowHeights(1), 34);

  // Row moves from a data cell, with the veto.
  g->SetOptions(kDefaultGridOptions + TGridOptions{goRowMoving});
  g->SetRowHeights(1, 24);
  std::vector<std::string> asked;
  bool allow = true;
  g->OnBeforeRowMoved = [&](TObject*, int from, int to, bool& can) {
    asked.push_back(std::to_string(from) + ">" + std::to_string(to));
    can = allow;
  };
  std::vector<std::string> moved;
  g->OnRowMoved = [&](TObject*, int from, int to) { moved.push_back(std::to_string(from) + ">" + std::to_string(to)); };
  auto rowY = [&](int r) { return g->CellRect(3, r).Top + 5; };
  const int x = g->CellRect(3, 5).Left + 5;
  for (bool a : {false, true}) {
    allow = a;
    Press(g, x, rowY(5));
    EXPECT_EQ(g->GridState(), gsRowMoving);
    Move(g, x, rowY(8));
    Release(g, x, rowY(8));
  }
  Press(g, x, rowY(5));
  Release(g, x, rowY(5));  // where it started: no question
  EXPECT_EQ(asked, (std::vector<std::string>{"5>8", "5>8"}));
  EXPECT_EQ(moved, (std::vector<std::string>{"5>8"}));

  // goRowSelect: Right and Left step rows, kept within the data rows.
  g->SetOptions(kDefaultGridOptions + TGridOptions{goRowSelect});
  g->SetFocus();
  g->SetRow(4);
  QTest::keyClick(g->Widget(), Qt::Key_Right);
  EXPECT_EQ(g->Row(), 5);
  QTest::keyClick(g->Widget(), Qt::Key_Left);
  QTest::keyClick(g->Widget(), Qt::Key_Left);
  EXPECT_EQ(g->Row(), 3);
  g->SetRow(11);
  QTest::keyClick(g->Widget(), Qt::Key_Right);
  EXPECT_EQ(g->Row(), 11);

  // The horizontal bar: only when the widths exceed the client width.
  g->SetScrollBars(ssHorizontal);
  g->SetColWidths(0, 64);
  g->SetLeftCol(2);
  g->SetColCount(4);
  EXPECT_FALSE(g->ScrollBarState(SB_HORZ).Visible);
  EXPECT_EQ(g->LeftCol(), 1);
  g->SetColWidths(2, 200);
  EXPECT_TRUE(g->ScrollBarState(SB_HORZ).Visible);
  EXPECT_EQ(g->ScrollBarState(SB_HORZ).Max, 127);
}

// With the editor shown, the cell beneath it is still drawn.
TEST_F(GridForm, SizingAndMovingPaintsUnderTheEditor) {
  auto* g = Make<TKWDrawGrid>();
  g->SetOptions(kDefaultGridOptions + TGridOptions{goEditing, goAlwaysShowEditor});
  g->SetFocus();
  g->SetCol(2);
  ASSERT_TRUE(g->InplaceEditor() && g->InplaceEditor()->Visible());
  int drawn = 0;
  g->OnDrawCell = [&](TObject*, int c, int r, const TRect&, TGridDrawState) { drawn += c == 2 && r == 1; };
  gdi::MetafileDc dc;
  g->PaintTo(dc);
  EXPECT_EQ(drawn, 1);
}

}  // namespace
}  // namespace vcl
