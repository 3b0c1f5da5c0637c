// The data-entry grid's own behaviour: columns with the grid, footers,
// editing permission, navigation over shown cells, mouse actions, tree rows
// and the pager strip.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/gdi/metafile.h"
#include "tools/grid/grid_test_support.h"
#include "tools/grid/vx_footer.h"
#include "tools/grid/vx_grid.h"
#include "tools/grid/vx_pager.h"

namespace vcl {
namespace {

using grid_test::BarsAsSeen;
using grid_test::GridForm;

// Runs f and returns the text of the std::exception it throws, or "nothing" when it returns
// normally, so one EXPECT_EQ can check both that a call is refused and the refusal's wording. An
// exception not derived from std::exception is not caught here.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "nothing";
}

// The permission checks, callable from the tests.
struct OpenGrid : TVXGrid {
  using TVXGrid::TVXGrid;
  using TVXGrid::CanEditAcceptKey;
  using TVXGrid::CanEditModify;
};

// Fixture shared by the tests below: grid construction on top of GridForm, plus mouse and key
// input that goes to the widgets the grid really listens on.
class VXGrid : public GridForm {
 protected:
  // A grid of the given data rows under one title row, no scroll bars.
  template <class G = TVXGrid>
  G* Grid(int cols, int dataRows, int w = 400, int h = 300) {
    // Built through Make<G>, so a test can ask for OpenGrid and reach the protected permission
    // checks.
    auto* g = Make<G>();
    g->SetScrollBars(ssNone);
    g->SetColCount(cols);
    // Row 0 is the title row, so Grid(4, 3) gives RowCount 4 with data rows 1 to 3.
    g->SetRowCount(dataRows + 1);
    SetClientSize(g, w, h);
    return g;
  }
  // Sent to the viewport, so x and y are viewport pixels, the same coordinates CellRect returns.
  static void DoubleClick(TCustomGrid* g, int x, int y) {
    QTest::mouseDClick(Viewport(g), Qt::LeftButton, {}, QPoint(x, y));
  }
  static void Key(TCustomGrid* g, Qt::Key k) { QTest::keyClick(g->Widget(), k); }
};

// A grid filled by AddItem shows, between any two rows, the bars a new grid
// with the same rows shows: with the footer band below the cells, with the
// view scrolled, with columns wider than the window.
TEST_F(VXGrid, BarsBetweenTwoAddItemsAreThoseOfTheRowsSoFar) {
  // One scenario per entry. The two grids in it differ only in how their rows arrive.
  struct Case {
    const char* what;
    int cols;
    bool footer;
    int top;  // the top row set once there are rows enough, 0: none
  } cases[] = {
      {"narrow", 2, false, 0},
      {"wide, both bars", 6, false, 0},
      {"footer band", 6, true, 0},
      {"scrolled down", 6, true, 4},
  };
  // Each case builds one grid filled row by row and, after every row, a fresh grid with the same
  // rows set at once.
  for (const Case& c : cases) {
    // The same settings go to both grids. processEvents runs after the bounds change so each grid
    // starts from the same laid-out state.
    auto setUp = [&](TVXGrid* g) {
      g->SetScrollBars(ssBoth);
      g->SetColCount(c.cols);
      if (c.footer) {
        g->Columns()->GetColumn(1)->SetCalType(ctSum);
        g->SetHasFooter(true);
        g->SetAutoCal(true);
      }
      g->SetBounds(8, 8, 260, 150);
      QApplication::processEvents();
    };
    auto* g = Make<TVXGrid>();
    setUp(g);
    // Only the title row, so the first AddItem below creates row 1.
    g->SetRowCount(1);
    for (int n = 1; n <= 25; ++n) {
      if (c.top && n > c.top + 1) g->SetTopRow(c.top);
      // Column 0 holds n and column 1 holds 3n. For n = 2 the text is "2\t6\t".
      const std::string row = std::to_string(n) + "\t" + std::to_string(n * 3) + "\t";
      g->AddItem(row, -1);
      auto* fresh = Make<TVXGrid>();
      setUp(fresh);
      // The reference grid: RowCount first, then every row text written directly, with no AddItem.
      fresh->SetRowCount(n + 1);
      for (int k = 1; k <= n; ++k) fresh->SetRowString(k, std::to_string(k) + "\t" + std::to_string(k * 3) + "\t");
      if (c.top && n > c.top + 1) fresh->SetTopRow(c.top);
      // ASSERT stops the case at the first row count whose bars differ. The message names the case
      // and the row count.
      ASSERT_EQ(BarsAsSeen(g), BarsAsSeen(fresh)) << c.what << ", " << n << " rows";
      ASSERT_EQ(g->GetRowString(n), fresh->GetRowString(n)) << c.what;
      // The reference is rebuilt from scratch each round.
      delete fresh;
    }
    delete g;
  }
}

TEST_F(VXGrid, ColumnsFollowColCountAndMovesWithTheirData) {
  TVXGrid* g = Grid(5, 4);
  EXPECT_EQ(g->Columns()->Count(), 5);
  g->Columns()->GetColumn(4)->SetEditType(vxEdit);
  g->SetColCount(3);
  EXPECT_EQ(g->Columns()->Count(), 3);
  g->SetColCount(5);
  EXPECT_EQ(g->Columns()->Count(), 5);
  EXPECT_EQ(g->Columns()->GetColumn(4)->EditType(), vxNone) << "added columns start with initial settings";
  EXPECT_EQ(Raised([&] { g->SetColCount(0); }), "Columns count can't less than 1!");
  EXPECT_EQ(g->ColCount(), 5);

  // The grid keeps its own fixed count apart from the count in force in the base. In the cases
  // shown, an own count of 3 with 2 columns leaves 1 in force, and 6 columns bring back 3.
  g->SetFixedCols(3);
  g->SetColCount(2);
  EXPECT_EQ(g->FixedCols(), 3) << "the own count stays";
  EXPECT_EQ(g->TCustomGrid::FixedCols(), 1) << "one column fixed in force";
  g->SetColCount(6);
  EXPECT_EQ(g->TCustomGrid::FixedCols(), 3);
  g->SetFixedCols(1);

  // Same split for rows: the own count stays 1 while the base has 0 fixed rows on a one-row grid.
  g->SetRowCount(1);
  EXPECT_EQ(g->FixedRows(), 1);
  EXPECT_EQ(g->TCustomGrid::FixedRows(), 0) << "no fixed row in force on a one-row grid";
  g->SetRowCount(5);
  EXPECT_EQ(g->TCustomGrid::FixedRows(), 1);

  // A column move takes the column's settings with its cells and numbers.
  g->Columns()->GetColumn(1)->SetCalType(ctSum);
  g->Columns()->GetColumn(1)->SetName("qty");
  g->SetCells(1, 2, "7");
  g->SetDoubleData(1, 2, 2.5);
  // After the move, the cell text, the double data, the name and the calculation kind are all
  // found at column 4.
  g->MoveColumn(1, 4);
  EXPECT_EQ(g->Cells(4, 2), "7");
  EXPECT_EQ(g->GetDoubleData(4, 2), 2.5);
  EXPECT_EQ(g->Columns()->GetColumn(4)->Name(), "qty");
  EXPECT_EQ(g->Columns()->GetColumn(4)->CalType(), ctSum);
  // Name lookups follow the column to its new index.
  EXPECT_EQ(g->GetCellText("qty", 2), "7");
  g->SetCellText("qty", 3, "8");
  EXPECT_EQ(g->Cells(4, 3), "8");
  // An unknown name. Nothing catches here, so the call must return without throwing.
  g->SetCellText("none", 3, "x");

  // An empty column list is refused and the grid keeps its columns.
  TVXColumns empty(nullptr);
  EXPECT_EQ(Raised([&] { g->SetColumns(empty); }), "Columns count can't less than 1!");
  // Six columns remain from SetColCount(6) above.
  EXPECT_EQ(g->Columns()->Count(), 6);
}

TEST_F(VXGrid, FooterKindsDigitsAndFormatting) {
  TVXGrid* g = Grid(4, 3);
  g->SetHasFooter(true);
  // Row 2 is empty in columns 1 and 2. The averages and counts below still include it.
  const char* texts[] = {"10", "", "20"};
  for (int r = 0; r < 3; ++r) {
    g->SetCells(1, r + 1, texts[r]);
    g->SetCells(2, r + 1, texts[r]);
    // Rows 1 and 3 of column 3 hold mixed text and row 2 holds a currency amount. The expected sum
    // shows how the footer reads such text.
    g->SetCells(3, r + 1, r == 1 ? "¥1,234.50" : "12a3");
  }
  struct Case {
    int col;
    TCalculateType kind;
    int digLen;
    const char* text;
  } cases[] = {
      {1, ctAvg, 0, "10"},  // three rows counted
      {2, ctCount, 1, "3.0"},
      {3, ctSum, 2, "1480.50"},  // 123 + 1234.5 + 123
      {1, ctSum, 3, "30.000"},
  };
  for (const Case& c : cases) {
    TVXColumn* column = g->Columns()->GetColumn(c.col);
    column->SetCalType(c.kind);
    column->SetDigLen(c.digLen);
    g->ReCalculate(c.col, -1);
    EXPECT_EQ(column->FootText(), c.text) << c.col << " " << c.kind;
  }
  // The handler replaces the formatted text. Column 1 is still ctSum with value 30, which gives
  // "1:30".
  g->OnFormatFootText = [](int ACol, int, double Value, std::string& Text) {
    Text = std::to_string(ACol) + ":" + std::to_string(static_cast<int>(Value));
  };
  g->ReCalculate(-1, -1);
  EXPECT_EQ(g->Columns()->GetColumn(1)->FootText(), "1:30");
  EXPECT_EQ(g->Columns()->GetColumn(0)->FootText(), "") << "ctNone columns are not computed";
  // With two fixed rows only rows 2 and 3 are data. Column 2 then counts 2 rows, and column 1 sums
  // "" + "20" = 20.
  g->SetFixedRows(2);
  EXPECT_EQ(g->CalcauteFootSum(2, ctCount), 2) << "the data rows start under the own fixed rows";
  EXPECT_EQ(g->CalcauteFootSum(1, ctSum), 20);
  EXPECT_EQ(g->CalcauteFootSum(1, ctNone), 0);
}

// Rows loaded under AutoCal total the columns the footer computes at each
// row, found again after whatever may change them: a kind set, a column
// moved, a column back to its defaults.
TEST_F(VXGrid, FooterTotalsTheColumnsComputedAtEachRow) {
  // No data rows: only the title row exists until add() appends.
  TVXGrid* g = Grid(4, 0);
  g->SetHasFooter(true);
  g->SetAutoCal(true);
  TVXColumn* summed = g->Columns()->GetColumn(1);
  summed->SetCalType(ctSum);
  // Column 0 gets a, column 1 gets 1, column 2 gets 10 and column 3 gets 100.
  auto add = [&] { g->AddItem("a\t1\t10\t100", -1); };
  auto foot = [&](int c) { return g->Columns()->GetColumn(c)->FootText(); };
  add();
  add();
  // Two rows, each with 1 in column 1: the sum is 2.
  EXPECT_EQ(foot(1), "2");
  g->MoveColumn(1, 3);  // the column's settings follow its data
  ASSERT_EQ(g->Columns()->GetColumn(3), summed);
  add();
  // The two moved rows carry 1 each into column 3, and the new row puts 100 there: 1 + 1 + 100 =
  // 102.
  EXPECT_EQ(foot(3), "102");
  // Column 1 now holds the column that was at index 2. It has no calculation kind.
  EXPECT_EQ(foot(1), "") << "the column moved into place is not computed";
  summed->SetDefaultValue();
  add();
  EXPECT_EQ(foot(3), "") << "a column back to its defaults is computed no more";
  g->Columns()->GetColumn(2)->SetCalType(ctCount);
  add();
  // Five rows appended so far, all counted.
  EXPECT_EQ(foot(2), "5");
}

// Random writes, inserts, moves and deletes: the kept sums equal a plain
// row-order loop bit for bit.
TEST_F(VXGrid, FooterSumsEqualAPlainRecomputation) {
  TVXGrid* g = Grid(3, 40);
  g->SetHasFooter(true);
  g->SetAutoCal(true);
  g->Columns()->GetColumn(1)->SetCalType(ctSum);
  g->Columns()->GetColumn(2)->SetCalType(ctAvg);
  g->Columns()->GetColumn(0)->SetCalType(ctCount);
  // Seventeen digits make the avg footer text show nearly all of the double's precision.
  g->Columns()->GetColumn(2)->SetDigLen(17);
  // A fixed seed, so the step number in a failure message reproduces the same sequence.
  std::mt19937 rng(7);
  auto number = [&] {
    // Shapes cover negatives, a currency sign with a thousands comma, letters around digits, empty
    // text and a trailing letter, so ReadFootNumber sees readable and unreadable cells.
    const char* shapes[] = {"%d.%d", "-%d.%d", "¥%d,%d", "x%dy%d", "", "%d.%de"};
    char buf[64];
    std::snprintf(buf, sizeof buf, shapes[rng() % 6], static_cast<int>(rng() % 100000), static_cast<int>(rng() % 1000));
    return std::string(buf);
  };
  // The reference: a row-order loop from the first data row. Unreadable cells count as 0.
  auto plain = [&](int c) {
    double sum = 0;
    for (int r = g->FixedRows(); r < g->RowCount(); ++r) sum += ReadFootNumber(g->Cells(c, r)).value_or(0);
    return sum;
  };
  for (int step = 0; step < 600; ++step) {
    const int rows = g->RowCount();
    const unsigned op = rng() % 8;
    switch (op) {
      case 0: g->AddItem("a\t" + number() + "\t" + number(), -1); break;
      case 1: g->AddItem("b\t" + number(), 1 + static_cast<int>(rng() % rows)); break;
      case 2:
        // Removal only while at least two data rows exist. One data row therefore always stays,
        // and rows - 1 in the other operations never reaches 0 as a modulus.
        if (rows > 2) g->RemoveItem(1 + static_cast<int>(rng() % (rows - 1)));
        break;
      case 3: g->MoveRow(1 + static_cast<int>(rng() % (rows - 1)), 1 + static_cast<int>(rng() % (rows - 1))); break;
      case 4: g->InsertRow(1 + static_cast<int>(rng() % (rows - 1))); break;
      case 5: g->ChangeItem("c\t" + number() + "\t" + number(), 1 + static_cast<int>(rng() % (rows - 1))); break;
      case 6:
        // A row text stored while the totals do not follow each write.
        g->SetAutoCal(false);
        g->SetRowString(1 + static_cast<int>(rng() % (rows - 1)), "d\t" + number() + "\t" + number());
        g->SetAutoCal(true);
        break;
      // Op 7: a direct cell write to column 1 or 2 of a random data row.
      default: g->SetCells(1 + static_cast<int>(rng() % 2), 1 + static_cast<int>(rng() % (rows - 1)), number());
    }
    const double sum = plain(1);
    const double kept = g->CalcauteFootSum(1, ctSum);
    // Compares the bytes of the doubles, not their values. Floating addition depends on its order,
    // so the kept sum must add the rows in the same order as plain. This check also tells 0.0 from
    // -0.0.
    ASSERT_EQ(std::memcmp(&sum, &kept, sizeof sum), 0) << step;
    // Zero when the column sums to zero, otherwise the sum over RowCount - 1 data rows, since one
    // fixed row sits above them.
    const double avg = plain(2) == 0 ? 0 : plain(2) / (g->RowCount() - 1);
    ASSERT_EQ(g->CalcauteFootSum(2, ctAvg), avg) << step;
    // Footer texts are checked only after an append, the operation this test pairs with AutoCal's
    // footer update.
    if (op == 0) {
      // A row appended under AutoCal: the footers show those figures.
      ASSERT_EQ(g->Columns()->GetColumn(1)->FootText(), FormatFootTotal(sum, 0)) << step;
      ASSERT_EQ(g->Columns()->GetColumn(2)->FootText(), FormatFootTotal(avg, 17)) << step;
      // The count column shows the number of data rows as a whole number.
      ASSERT_EQ(g->Columns()->GetColumn(0)->FootText(), std::to_string(g->RowCount() - 1)) << step;
    }
  }
}

TEST_F(VXGrid, EditingPermission) {
  OpenGrid* g = Grid<OpenGrid>(4, 3);
  std::vector<std::string> boxes;
  auto previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    boxes.push_back(r.Text + "|" + r.Caption);
    return IDOK;
  });
  g->SetOptions(g->Options() + TGridOptions{goEditing});
  g->Columns()->GetColumn(2)->SetEditType(vxEdit);
  struct Case {
    const char* what;
    bool readOnly;
    int col;
    bool show;
  } cases[] = {
      {"read-only", true, 2, false},
      {"an edit column", false, 2, true},
      {"no editor kind", false, 1, false},
  };
  for (const Case& c : cases) {
    g->SetReadOnly(c.readOnly);
    // Column 3 first, so moving to c.col is a real change of cell and the editor decision is made
    // again.
    g->SetCol(3);
    g->SetCol(c.col);
    g->SetRow(1);
    // The editor shows only where the column's EditType is vxEdit and the grid is not read-only.
    EXPECT_EQ(g->InplaceEditor() != nullptr && g->InplaceEditor()->Visible(), c.show) << c.what;
  }
  // Switching read-only on hides a shown editor.
  g->SetCol(2);
  ASSERT_TRUE(g->InplaceEditor() && g->InplaceEditor()->Visible());
  g->SetReadOnly(true);
  EXPECT_FALSE(g->InplaceEditor()->Visible());
  // A column past the collection asks to reset ColCount and refuses.
  g->SetReadOnly(false);
  // The collection drops to three columns while ColCount stays 4, so column 3 has no column
  // object.
  g->Columns()->Delete(3);
  g->SetCol(3);
  OpenGrid* open = g;
  EXPECT_FALSE(open->CanEditAcceptKey('a'));
  EXPECT_FALSE(open->CanEditModify());
  // Each of the two refused checks shows the hint box once.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Please Reset property [ColCount].|Hint",
                                             "Please Reset property [ColCount].|Hint"}));
  g->SetCol(2);
  EXPECT_TRUE(open->CanEditModify());
  g->SetReadOnly(true);
  EXPECT_FALSE(open->CanEditModify());
  SetMessageBoxHandler(previous);
}

TEST_F(VXGrid, NavigationSkipsHiddenColumnsAndRows) {
  TVXGrid* g = Grid(6, 6);
  // Three ways a cell is hidden: column 2 through its column setting, column 4 by width -1, row 3
  // by height -1.
  g->Columns()->GetColumn(2)->SetColumnVisible(false);
  g->SetColWidths(4, -1);  // hidden the way the title menu hides
  g->SetRowHeights(3, -1);
  g->SetFocus();
  struct Case {
    const char* what;
    int col, row;
    Qt::Key key;
    int toCol, toRow;
  } cases[] = {
      {"right over a hidden column", 1, 1, Qt::Key_Right, 3, 1},
      {"right over a zero-width column", 3, 1, Qt::Key_Right, 5, 1},
      {"left back over both", 5, 1, Qt::Key_Left, 3, 1},
      {"left stops at the fixed columns", 1, 1, Qt::Key_Left, 1, 1},
      {"down over a folded row", 1, 2, Qt::Key_Down, 1, 4},
      {"up over a folded row", 1, 4, Qt::Key_Up, 1, 2},
      {"enter: the next shown column", 1, 1, Qt::Key_Return, 3, 1},
      {"enter at the row end: the next shown row", 5, 2, Qt::Key_Return, 1, 4},
      {"page down lands on a shown row", 1, 1, Qt::Key_End, 5, 1},
  };
  // Each case starts from its own cell and checks where one key press lands.
  for (const Case& c : cases) {
    g->SetCol(c.col);
    g->SetRow(c.row);
    Key(g, c.key);
    EXPECT_EQ(g->Col(), c.toCol) << c.what;
    EXPECT_EQ(g->Row(), c.toRow) << c.what;
  }
  // Moves of the base that land on a hidden row go on to a shown one.
  g->SetRow(3);
  EXPECT_NE(g->Row(), 3);
}

TEST_F(VXGrid, MouseActionsSortSwallowAndTreeClicks) {
  TVXGrid* g = Grid(4, 6);
  g->SetAllowSort(true);
  // Column 2 alone has a sort field. Column 3 starts marked descending.
  g->Columns()->GetColumn(2)->SetSortField("qty");
  g->Columns()->GetColumn(3)->SetColSort(csDesc);
  std::vector<TColSort> sorts;
  // Records the clicked column's sort state after each sort.
  g->OnSort = [&](TVXGrid*, TVXColumn* c) { sorts.push_back(c->ColSort()); };
  int dbl = 0;
  g->OnDblClick = [&](TObject*) { ++dbl; };
  // The double-click walk adds widths without lines: column 2 starts at 128.
  const int x2 = 2 * g->DefaultColWidth();
  // Three double-clicks on column 2's title cycle its state from none to ascending, descending and
  // ascending again.
  for (int i = 0; i < 3; ++i) DoubleClick(g, x2 + 20, 5);
  EXPECT_EQ(sorts, (std::vector<TColSort>{csAsc, csDesc, csAsc}));
  EXPECT_EQ(g->Columns()->GetColumn(3)->ColSort(), csNone) << "the other marks are cleared";
  DoubleClick(g, x2 + 3, 5);  // inside the 5-pixel edge: no sort click
  DoubleClick(g, g->CellRect(1, 0).Left + 20, 5);  // no sort field
  EXPECT_EQ(sorts.size(), 3u);
  // None of the title double-clicks above, including those that did not sort, counted as a
  // double-click.
  EXPECT_EQ(dbl, 0) << "double-clicks on titles never reach the base";
  DoubleClick(g, x2 + 20, g->CellRect(2, 3).Top + 5);
  EXPECT_EQ(dbl, 1) << "a data cell's double-click does";

  // Tree clicks: only in the tree column, inside the box column of the layer.
  g->SetExpandFoldColIndex(1);
  // Row 1 at layer 0 and row 2 at layer 1 make row 2 a child of row 1. Row 3 at layer 0 ends that
  // subtree.
  g->SetLayer(1, 0);
  g->SetLayer(2, 1);
  g->SetLayer(3, 0);
  int expands = 0;
  g->OnExpand = [&](TObject*, int, int, bool&) { ++expands; };
  const TRect c1 = g->CellRect(1, 1);
  // Ten pixels into the tree column of row 1 lands on its box. The first press folds and the
  // second expands.
  Press(g, c1.Left + 10, c1.Top + 5);
  Release(g, c1.Left + 10, c1.Top + 5);
  EXPECT_EQ(g->RowHeights(2), -1) << "a press on the box folds";
  Press(g, c1.Left + 10, c1.Top + 5);
  Release(g, c1.Left + 10, c1.Top + 5);
  EXPECT_EQ(g->RowHeights(2), g->DefaultRowHeight()) << "and expands";
  // Only the expand raised OnExpand; the fold did not.
  EXPECT_EQ(expands, 1);
  g->SetIsFilled(3, 0);  // an unfilled row: its other cells are ordinary
  const TRect c2 = g->CellRect(2, 3);
  Press(g, c2.Left + 10, c2.Top + 5);
  Release(g, c2.Left + 10, c2.Top + 5);
  EXPECT_EQ(expands, 1);
  // Twenty pixels in is past the box, where the veto test below shows that +10 and +19 act. Row 2
  // stays shown.
  Press(g, c1.Left + 20, c1.Top + 5);  // on the box column's right end
  Release(g, c1.Left + 20, c1.Top + 5);
  EXPECT_EQ(g->RowHeights(2), g->DefaultRowHeight());

  int listClicks = 0;
  g->OnListClick = [&](TObject* s) { listClicks += s == g; };
  // The list-click message reaches OnListClick with the grid as sender.
  g->Perform(kWMListClick, 0, 0);
  EXPECT_EQ(listClicks, 1);
}

TEST_F(VXGrid, TreeRowsFoldExpandAndBand) {
  TVXGrid* g = Grid(3, 5);
  EXPECT_EQ(g->ExpandFoldMark(1), 0) << "without layers no row has a box";
  EXPECT_EQ(g->GetIsFilled(1), 1);
  const int layers[] = {0, 1, 2, 1, 0};
  // Rows 1 to 5 get layers 0, 1, 2, 1, 0.
  for (int i = 0; i < 5; ++i) g->SetLayer(i + 1, layers[i]);
  // A negative layer is not stored: row 1 keeps layer 0.
  g->SetLayer(1, -1);
  // Row 6 is past the last row (RowCount is 6). The call only has to return.
  g->SetRowState(6, 3);
  EXPECT_EQ(g->GetLayer(1), 0);
  // Folding row 1 hides rows 2 to 4, the rows deeper than it, up to row 5 back at layer 0.
  g->Fold(1);
  EXPECT_EQ((std::vector<int>{g->RowHeights(2), g->RowHeights(3), g->RowHeights(4), g->RowHeights(5)}),
            (std::vector<int>{-1, -1, -1, 18}));
  EXPECT_EQ(g->ExpandFoldMark(1), 2);
  g->ReIndexRowIndex();
  EXPECT_EQ(g->ExpandGetRowIndex(5), 2) << "the banding continues over the folded rows";
  EXPECT_EQ(g->Cells(kBandingCol, 3), "");
  // Row 2 is folded first, so expanding row 1 shows row 2 and row 4 but leaves row 3, row 2's
  // child, hidden.
  g->Fold(2);
  g->Expand(1);
  EXPECT_EQ((std::vector<int>{g->RowHeights(2), g->RowHeights(3), g->RowHeights(4)}),
            (std::vector<int>{18, -1, 18}))
      << "row 2 stays folded";
  EXPECT_EQ(g->ExpandFoldMark(2), 2);
  g->SetIsFilled(2, 0);
  EXPECT_EQ(g->ExpandFoldMark(2), 1) << "an unfilled row shows a minus";
  g->SetIsFilled(3, 0);
  EXPECT_EQ(g->GetIsFilled(3), 0);
  // A banding cell holding non-numeric text.
  g->EnsureDataRow(4).StoreText(kBandingCol, "x");
  EXPECT_EQ(g->ExpandGetRowIndex(4), 4) << "a banding cell without a number reads the row's index";

  TFont red;
  red.SetColor(clRed);
  g->RowFonts()->SetFontItem(0, TRowFontItem(nullptr));
  g->SetRowState(4, 1);
  EXPECT_EQ(&g->RowStateFont(4), &g->RowFonts()->GetFontItem(0)->Font());
  g->SetRowState(4, 3);
  EXPECT_EQ(&g->RowStateFont(4), g->Font()) << "a state without a font item";

  // A 10 000-deep chain folds and opens without recursion.
  g->SetRowCount(10002);
  for (int r = 1; r < 10002; ++r) g->SetLayer(r, r - 1);
  g->Fold(1);
  EXPECT_EQ(g->RowHeights(10001), -1);
  // With every row unfilled, expanding row 1 opens each level down to row 10 001.
  for (int r = 1; r < 10001; ++r) g->SetIsFilled(r, 0);  // unfilled: every level opens its children
  g->Expand(1);
  EXPECT_EQ(g->RowHeights(10001), 18);
}

TEST_F(VXGrid, ExpandVetoKeepsRows) {
  TVXGrid* g = Grid(3, 3);
  g->SetExpandFoldColIndex(1);
  g->SetLayer(1, 0);
  g->SetLayer(2, 1);
  g->Fold(1);
  // The handler vetoes every expand.
  g->OnExpand = [](TObject*, int, int, bool& can) { can = false; };
  const TRect r = g->CellRect(1, 1);
  // Called directly with pixel coordinates. The vetoed expand leaves row 2 hidden and the state
  // cell at "2".
  g->ExpandMouseDown(1, 1, r.Left + 10, r.Top);
  EXPECT_EQ(g->RowHeights(2), -1);
  EXPECT_EQ(g->Cells(kExpandStateCol, 1), "2");
  g->ExpandMouseDown(1, 1, r.Left, r.Top);  // exactly on the left edge: nothing
  g->OnExpand = nullptr;
  // With no handler, +19 is still on the box: row 2 shows and the state cell reads "1".
  g->ExpandMouseDown(1, 1, r.Left + 19, r.Top);
  EXPECT_EQ(g->RowHeights(2), 18);
  EXPECT_EQ(g->Cells(kExpandStateCol, 1), "1");
}

TEST_F(VXGrid, PagerIndexRulesLabelAndLayouts) {
  TVXGrid* g = Grid(3, 3);
  TvxPagerPanel* p = g->Pager();
  std::vector<int> pages;
  g->OnPage = [&](TVXGrid*, int page) { pages.push_back(page); };
  p->NextPage();
  p->LastPage();
  EXPECT_EQ(p->LabelText(), "1页/1页");
  g->SetPageCount(10);
  EXPECT_EQ(p->PageIndex(), 0);
  p->NextPage();
  p->NextPage();
  // The label is one-based: index 2 shows as page 3 of 10.
  EXPECT_EQ(p->LabelText(), "3页/10页");
  // Shrinking to two pages pulls index 2 back to the last page, index 1.
  g->SetPageCount(2);
  EXPECT_EQ(p->PageIndex(), 1);
  g->SetPageCount(2);
  EXPECT_EQ(p->PageIndex(), 1) << "the same count leaves the list";
  // Already on the last page, NextPage and LastPage fire nothing. PriorPage after FirstPage fires
  // nothing either.
  p->NextPage();
  p->LastPage();
  p->FirstPage();
  p->PriorPage();
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(p->LabelText(), "1页/2页");

  // The strip is 400 wide. The controls take 192 pixels: four 23-pixel buttons and a 100-pixel
  // list, 169 + 23 = 192.
  p->SetStripWidth(400);
  struct Case {
    TAlign align;
    int first, prev, list, next, last;
  } cases[] = {
      {alLeft, 0, 23, 46, 146, 169},
      {alRight, 208, 231, 254, 354, 377},
      {alClient, 104, 127, 150, 250, 273},
  };
  for (const Case& c : cases) {
    g->SetPagerAlign(c.align);
    EXPECT_EQ((std::vector<int>{p->Button(0)->Left(), p->Button(1)->Left(), p->List()->Left(), p->Button(2)->Left(),
                                p->Button(3)->Left()}),
              (std::vector<int>{c.first, c.prev, c.list, c.next, c.last}))
        << c.align;
  }
  p->ShowList();
  EXPECT_FALSE(p->LabelShowing());
  // A press anywhere in the grid turns the list back into the label.
  Press(g, 100, 50);
  Release(g, 100, 50);
  EXPECT_TRUE(p->LabelShowing()) << "a press in the grid turns the list back into the label";
  // The pager is not shown until HasPager is on and a paint has placed it.
  EXPECT_FALSE(p->Shown());
  g->SetHasPager(true);
  gdi::MetafileDc dc;
  // Painting into a metafile runs Paint, whose last step places the pager.
  g->PaintTo(dc);
  EXPECT_TRUE(p->Shown());
  EXPECT_EQ(p->Top(), g->ClientHeight() - g->PagerHeight());
}

TEST_F(VXGrid, HasHScrollAndModAndProperties) {
  TVXGrid* g = Grid(3, 3, 300, 200);
  EXPECT_FALSE(g->HasHScroll());
  g->SetColWidths(1, 400);
  // Grid() set ssNone, so a column wider than the window still gives no bar.
  EXPECT_FALSE(g->HasHScroll()) << "no bars allowed";
  g->SetScrollBars(ssHorizontal);
  EXPECT_TRUE(g->HasHScroll());
  struct Case {
    double x, y, mod;
  } cases[] = {{5, 2, 1}, {4, 2, 0}, {-3, 2, -3}, {1, 2, 1}, {7, 0, 7}, {7, -1, 7}, {1e15 + 1, 2, 1}};
  for (const Case& c : cases) EXPECT_EQ(TVXGrid::Mod(c.x, c.y), c.mod) << c.x << " " << c.y;
  EXPECT_EQ(g->SelectColor(), 0x0E5B78);
  EXPECT_EQ(g->FooterColor(), g->FixedColor());
  EXPECT_EQ(g->FixedColor(), 0xB8D9E8);
  EXPECT_EQ(g->DefaultRowHeight(), 18);
  EXPECT_FALSE(g->Options().Contains(goRangeSelect));
  // Index 7 is past the three columns and is stored as -1.
  g->SetExpandFoldColIndex(7);
  EXPECT_EQ(g->ExpandFoldColIndex(), -1);
  EXPECT_EQ(g->FormatStr(), "");
}

// A stored form sets the properties in the table's order; footers are not
// computed while it loads.
TEST_F(VXGrid, StoredPropertiesLoadInOrder) {
  TVXGrid* g = Grid(3, 2);
  g->Columns()->GetColumn(1)->SetCalType(ctSum);
  g->SetCells(1, 1, "4");
  // FixedRows is set before RowCount and the footer settings, in the order the list gives.
  g->LoadProperties({{"FixedRows", "2"}, {"AutoCal", "true"}, {"HasFooter", "true"}, {"RowCount", "10"},
                     {"SelectColor", "255"}, {"PageCount", "4"}, {"ExpandFoldColIndex", "2"}});
  EXPECT_EQ(g->RowCount(), 10);
  EXPECT_EQ(g->FixedRows(), 2);
  EXPECT_EQ(g->SelectColor(), 255);
  EXPECT_EQ(g->PageCount(), 4);
  EXPECT_EQ(g->ExpandFoldColIndex(), 2);
  // The loading state is cleared once the load ends.
  EXPECT_FALSE(g->ComponentState().Contains(csLoading));
  EXPECT_EQ(g->Columns()->GetColumn(1)->FootText(), "") << "nothing computed while loading";
  g->ReCalculate(-1, -1);
  // With two fixed rows, the "4" in row 1 sits in a title row, so the sum over the remaining rows
  // is 0.
  EXPECT_EQ(g->Columns()->GetColumn(1)->FootText(), "0") << "row 1 is a title row now";
  // The property is looked up by its lower-case name.
  const TPropInfo* p = g->Published().Find("oddgridcolor");
  ASSERT_NE(p, nullptr);
  // An empty Default means the value is always written out, whatever it is.
  EXPECT_EQ(p->Default, "") << "a colour whose declared default is not a new grid's is always stored";
  EXPECT_EQ(p->Get(*g), "15725559");
}

}  // namespace
}  // namespace vcl
