// The data-entry grid's base: the footer and pager bands, the recalculation
// they trigger, the fixed-row height and default sizes that keep the sizes
// set so far, and the editor's change events.
#include "tools/grid/kw_grid.h"

#include <gtest/gtest.h>

#include <QTest>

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

}  // namespace
}  // namespace vcl
