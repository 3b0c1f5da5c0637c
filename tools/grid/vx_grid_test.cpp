// The data-entry grid's row operations: rows as TAB-separated texts, checked
// indexes, title rows kept in place, and both ways of finding a row.
#include "tools/grid/vx_grid.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tools/grid/grid_test_support.h"

namespace vcl {
namespace {

using grid_test::GridForm;

std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "nothing";
}

// The grid keeps two fixed-row counts: its own setting, read by FixedRows(), and the count the
// base grid has in force, read by TCustomGrid::FixedRows(). The base count stays one below the row
// count while the own setting of 2 cannot fit. With 2 rows it is 1, and it reaches 2 only at 3
// rows.
TEST_F(GridForm, GrowingBelowTheOwnFixedRowsKeepsFewerFixedRowsThanRows) {
  auto* g = Make<TVXGrid>();
  g->SetFixedRows(2);
  g->SetRowCount(1);
  g->SetRowCount(2);  // once refused: the fixed rows in force were set first
  EXPECT_EQ(g->RowCount(), 2);
  EXPECT_EQ(g->TCustomGrid::FixedRows(), 1);
  EXPECT_EQ(g->FixedRows(), 2);
  g->SetRowCount(3);
  EXPECT_EQ(g->TCustomGrid::FixedRows(), 2);
}

TEST_F(GridForm, RowTextAddChangeAndRoundTrip) {
  auto* g = Make<TVXGrid>();
  g->SetRowCount(1);  // the title row alone
  // Fixed rows are dropped to 0 before growing and set to 1 afterwards, so the grid ends with one
  // title row over one data row.
  g->SetFixedRows(0);
  g->SetRowCount(2);
  g->SetFixedRows(1);
  g->SetColCount(3);
  g->SetCells(0, 1, "old");
  g->SetCells(2, 1, "keep");

  struct Case {
    const char* text;
    int index;
    int row;
    const char* cells;  // the row's text afterwards
  } cases[] = {
      {"a\tb\t", -1, 2, "a\tb\t\t"},  // the empty part after the last TAB is no field
      {"x\ty\tz\tw", -1, 3, "x\ty\tz\t"},
      {"t", 0, 1, "t\t\t\t"},  // inside the title rows: under them
      {"m", 2, 2, "m\t\t\t"},
  };
  // Index -1 appends the row. Index 0 lies inside the title rows, so the row lands at 1. Index 2
  // inserts there. Trace: after the third case the rows are title, t, old, a b, x y z; the fourth
  // case puts m at 2 and moves old to 3. Each added row gets filled flag "1" and row state "0".
  for (const Case& c : cases) {
    g->AddItem(c.text, c.index);
    EXPECT_EQ(g->GetRowString(c.row), c.cells) << c.text;
    EXPECT_EQ(g->EnsureDataRow(c.row).Text(kFilledFlagCol), "1");
    EXPECT_EQ(g->EnsureDataRow(c.row).Text(kRowStateCol), "0");
  }
  EXPECT_EQ(g->GetRowString(0), "\t\t\t") << "the title row stayed on top";
  EXPECT_EQ(g->GetRowString(3), "old\t\tkeep\t") << "rows added above pushed it down";

  // Unlike AddItem, ChangeItem treats the empty text after the last TAB as a field, so the third
  // cell, "keep", is emptied. The changed row also becomes current.
  g->ChangeItem("a\tb\t", 3);
  EXPECT_EQ(g->GetRowString(3), "a\tb\t\t") << "the part after the last TAB is a field, also empty";
  EXPECT_EQ(g->Row(), 3);

  // Round trip of a row with an empty middle cell.
  g->SetCells(0, 1, "x");
  g->SetCells(1, 1, "");
  g->SetCells(2, 1, "z");
  const std::string text = g->GetRowString(1);
  // Every cell is followed by a TAB, so three cells with an empty middle give two TABs in a row
  // and one at the end.
  EXPECT_EQ(text, "x\t\tz\t");
  g->SetRowString(2, text);
  EXPECT_EQ(g->GetRowString(2), text);
  g->SetRowString(2, "q");
  EXPECT_EQ(g->GetRowString(2), "q\t\tz\t") << "columns past the last field keep their text";
  // A row outside the grid is ignored when written and reads back as empty text.
  g->SetRowString(99, "ignored");
  EXPECT_EQ(g->GetRowString(99), "");
}

// Rows of every length through the three row stores, over cells holding no,
// short and long texts: each cell ends as a plain split of the row's text
// gives it (fields of any length whole, empty ones emptied, the rest kept).
TEST_F(GridForm, RowTextOfAnyLengthStoresAsAPlainSplit) {
  int cols = 7;  // then 9: rows made before have cells to make
  auto* g = Make<TVXGrid>();
  g->SetColCount(cols);
  g->SetRowCount(3);
  std::mt19937 rng(23);
  auto field = [&] {
    static const std::size_t sizes[] = {0, 1, 7, 8, 14, 15, 16, 17, 31, 40};
    std::string s(sizes[rng() % std::size(sizes)], ' ');
    for (char& ch : s) ch = static_cast<char>('a' + rng() % 26);
    return s;
  };
  // Models the row stores. Each field ended by a TAB replaces the next cell. The text after the
  // last TAB replaces a cell only when it is non-empty, or always when keepLast is set. Example:
  // "a\t" over cells {p, q} gives {a, q}; with keepLast it gives {a, ""}.
  auto split = [](const std::string& text, bool keepLast, std::vector<std::string> cells) {
    std::size_t start = 0, c = 0;
    for (std::size_t tab; c < cells.size() && (tab = text.find('\t', start)) != std::string::npos; ++c) {
      cells[c] = text.substr(start, tab - start);
      start = tab + 1;
    }
    if (c < cells.size() && (keepLast || start < text.size())) cells[c] = text.substr(start);
    return cells;
  };
  for (int step = 0; step < 600; ++step) {
    // Widening to 9 columns at step 300 makes existing rows gain cells, and those must also follow
    // the split.
    if (step == 300) g->SetColCount(cols = 9);
    std::string text;
    // Builds 0 to 10 random fields. Each field but the last is followed by a TAB; the last gets
    // one half the time.
    for (int i = 0, n = static_cast<int>(rng() % 11); i < n; ++i) text += field() + (i + 1 < n || rng() % 2 ? "\t" : "");
    int row = 1 + static_cast<int>(rng() % 2);
    std::vector<std::string> cells(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) cells[static_cast<std::size_t>(c)] = g->Cells(c, row);
    const int kind = static_cast<int>(rng() % 3);
    if (kind == 0) {
      g->SetRowString(row, text);
    } else if (kind == 1) {
      g->ChangeItem(text, row);
    } else {
      g->AddItem(text, -1);
      row = g->RowCount() - 1;
      // An appended row starts blank, so the expected cells are split from empty texts.
      cells.assign(static_cast<std::size_t>(cols), "");
    }
    // Only ChangeItem (kind 1) keeps the trailing empty field.
    cells = split(text, kind == 1, cells);
    for (int c = 0; c < cols; ++c)
      ASSERT_EQ(g->Cells(c, row), cells[static_cast<std::size_t>(c)]) << step << " column " << c << ": " << text;
  }
}

TEST_F(GridForm, RowTextBadIndexesChangeNothing) {
  auto* g = Make<TVXGrid>();
  g->SetCells(1, 2, "r2");
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {"add below -1", [&] { g->AddItem("a", -2); }, "Index overflow"},
      {"add past the end", [&] { g->AddItem("a", 6); }, "Index overflow"},
      {"remove past the end", [&] { g->RemoveItem(5); }, "Index overflow"},
      {"remove negative", [&] { g->RemoveItem(-1); }, "Index overflow"},
      {"change past the end", [&] { g->ChangeItem("a", 5); }, "Index overflow"},
      {"no rows", [&] { g->SetRowCount(0); }, "ColCount can not less 1"},
      {"negative rows", [&] { g->SetRowCount(-3); }, "Grid index out of range"},
      {"locate outside", [&] { g->LocateGrid(5, "x"); }, "Col index overflow"},
      {"locate list outside", [&] { g->LocateGrid("7", "x"); }, "Col index overflow"},
      {"locate list too long", [&] { g->LocateGrid("0", "a\tb\tc\td\te\tf"); }, "Col index overflow"},
      {"copy outside", [&] { g->CopyCols(0, 5); }, "Col index overflow"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Raised(c.call), c.text) << c.what;
    // The grid is made with 5 rows. Each refused call must leave the row count and a data cell
    // untouched.
    EXPECT_EQ(g->RowCount(), 5) << c.what;
    EXPECT_EQ(g->Cells(1, 2), "r2") << c.what;
  }
  // Removing the last row makes the row above it, row 3, current.
  g->RemoveItem(4);
  EXPECT_EQ(g->Row(), 3) << "past the end: the last row";
  g->RemoveItem(2);
  EXPECT_EQ(g->Cells(1, 2), "");
  // With no title rows, row 0 can be removed, down to the single row that remains.
  g->SetFixedRows(0);
  while (g->RowCount() > 1) g->RemoveItem(0);
  EXPECT_EQ(Raised([&] { g->RemoveItem(0); }), "ColCount can not less 1") << "the only row stays";
}

TEST_F(GridForm, RowTextLocateGrid) {
  auto* g = Make<TVXGrid>();
  g->SetCells(1, 0, "title");
  g->SetCells(1, 2, "abc");
  g->SetCells(0, 3, "z");
  g->SetCells(2, 3, "y");
  g->SetCells(1, 3, "x");
  g->SetCells(0, 4, "z");
  g->SetCells(2, 4, "y");
  g->SetCells(1, 4, "x");
  // Column 0 of row 4 is overwritten with "x". Row 4 now matches "x" in column 0 and row 3 does
  // not, which the column-0 case relies on.
  g->SetCells(0, 4, "x");
  struct Case {
    const char* what;
    std::function<int()> call;
    int row;
  } cases[] = {
      {"letter case ignored", [&] { return g->LocateGrid(1, "ABC"); }, 2},
      {"the list compares exactly", [&] { return g->LocateGrid("1", "ABC"); }, -1},
      {"the list finds exact texts", [&] { return g->LocateGrid("1", "abc"); }, 2},
      {"a value without a column compares with column 0", [&] { return g->LocateGrid("1\t2", "x\ty\tx"); }, 4},
      {"a trailing empty value is dropped", [&] { return g->LocateGrid("1\t2\t", "x\ty\t"); }, 3},
      {"title rows are searched", [&] { return g->LocateGrid(1, "TITLE"); }, 0},
      {"a miss", [&] { return g->LocateGrid(1, "none"); }, -1},
  };
  // "1\t2" with "x\ty\tx" checks column 1 = x, column 2 = y and, with no third column, column 0 =
  // x, so only row 4 matches. "1\t2\t" with "x\ty\t" drops the empty parts, and row 3 is the first
  // match.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.row) << c.what;
  g->LocateGrid(1, "abc");
  EXPECT_EQ(g->Row(), 2) << "a found data row becomes current";
  // A column list that is not a number throws a conversion error rather than returning -1.
  EXPECT_THROW(g->LocateGrid("a", "x"), sys::EConvertError);
}

}  // namespace
}  // namespace vcl
