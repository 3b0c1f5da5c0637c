// Row data of the data-entry grid's string grid: the record, numbers and
// objects of each row travel with it through inserts, moves and deletes.
#include "tools/grid/kw_string_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/grid/grid_test_support.h"

namespace vcl {
namespace {

using grid_test::GridForm;

class CountingStringGrid : public TKWStringGrid {
 public:
  using TKWStringGrid::TKWStringGrid;
  void ReCalculate(int, int) override { ++calls; }
  int calls = 0;
};

class Thing : public TObject {};

TEST_F(GridForm, RowDataFollowsInsertMoveAndDelete) {
  auto* g = Make<TKWStringGrid>();
  Thing t;
  for (int r = 0; r < 5; ++r) {
    g->SetCells(1, r, "r" + std::to_string(r));
    g->SetRecNo(r, 100 + r);
    g->SetDoubleData(2, r, r * 1.5);
  }
  g->SetObjects(3, 2, &t);
  g->SetData(2, "two");

  g->InsertRow(2);
  EXPECT_EQ(g->RowCount(), 6);
  EXPECT_EQ(g->Cells(1, 2), "");
  EXPECT_EQ(g->GetRecNo(2), -1);
  EXPECT_EQ(g->Cells(1, 3), "r2");
  EXPECT_EQ(g->GetRecNo(3), 102);
  EXPECT_EQ(g->GetDoubleData(2, 3), 3.0);
  EXPECT_EQ(g->Objects(3, 3), &t);
  EXPECT_EQ(g->GetData(3), "two");

  g->DeleteRow(1);
  EXPECT_EQ(g->RowCount(), 5);
  EXPECT_EQ(g->Cells(1, 1), "") << "the inserted row moved up";
  EXPECT_EQ(g->GetRecNo(2), 102);

  g->MoveRow(2, 4);
  EXPECT_EQ(g->GetRecNo(4), 102);
  EXPECT_EQ(g->Cells(1, 4), "r2");

  // A column move keeps texts, objects and numbers, and every data row gets
  // an item in the target column.
  g->SetDoubleData(1, 4, 8);
  g->MoveColumn(1, 3);
  EXPECT_EQ(g->Cells(3, 4), "r2");
  EXPECT_EQ(g->GetDoubleData(1, 3), 6.0) << "column 2 shifts to column 1 with its numbers";
  EXPECT_EQ(g->Cells(1, 0), "");
  EXPECT_EQ(g->GetDoubleData(3, 4), 8.0) << "the moved cell keeps its number";
  EXPECT_EQ(g->GetDoubleData(1, 4), 3.0) << "the shifted column keeps its numbers";
}

// Rows freed by deletes and shrinking go back to the grid's row store and
// come out again for new rows; rows made at another width have rooms of
// another size, and rows too wide for the store live on the heap. Every row
// keeps exactly its own texts (the checker sees freed rooms as freed).
TEST_F(GridForm, RowsKeepTheirTextsAsTheirRoomsAreFreedAndReused) {
  auto* g = Make<TKWStringGrid>();
  std::vector<std::map<int, std::string>> model;
  auto fill = [&](int from, int to, std::vector<int> cols) {
    for (int r = from; r < to; ++r)
      for (int c : cols) {
        // Texts on both sides of the inline size: long ones hold blocks the
        // row frees when it goes.
        std::string t = "r" + std::to_string(r) + "c" + std::to_string(c) + (r % 2 ? "-a-text-past-inline" : "");
        g->SetCells(c, r, t);
        model[static_cast<std::size_t>(r)][c] = t;
      }
  };
  auto check = [&](const char* step) {
    ASSERT_EQ(g->RowCount(), static_cast<int>(model.size())) << step;
    for (int r = 0; r < g->RowCount(); ++r)
      for (int c = 0; c < g->ColCount(); ++c) {
        const auto& row = model[static_cast<std::size_t>(r)];
        const auto it = row.find(c);
        ASSERT_EQ(g->Cells(c, r), it == row.end() ? "" : it->second) << step << ": row " << r << ", column " << c;
      }
  };
  auto setRows = [&](int n) {
    g->SetRowCount(n);
    model.resize(static_cast<std::size_t>(n));
  };

  g->SetColCount(5);
  setRows(400);
  fill(0, 400, {1, 4});
  check("filled");
  for (int r = 399; r >= 0; r -= 3) {
    g->DeleteRow(r);
    model.erase(model.begin() + r);
  }
  check("every third row deleted");
  const int kept = g->RowCount();
  setRows(kept + 150);
  fill(kept, kept + 150, {0, 2});
  check("new rows in the freed rooms");
  for (auto [from, to] : {std::pair{3, 250}, {300, 7}, {0, kept + 149}}) {
    g->MoveRow(from, to);
    auto moved = std::move(model[static_cast<std::size_t>(from)]);
    model.erase(model.begin() + from);
    model.insert(model.begin() + to, std::move(moved));
  }
  check("moved");

  g->SetColCount(30);
  setRows(g->RowCount() + 50);
  fill(0, g->RowCount(), {25});
  check("wider rows beside narrower ones");
  g->SetColCount(1024);
  setRows(g->RowCount() + 3);
  fill(g->RowCount() - 6, g->RowCount(), {3, 1000});
  check("rows too wide for the store");

  setRows(20);
  check("shrunk");
  setRows(300);
  fill(20, 300, {1, 29});
  check("grown again");
}

TEST(RowStore, AFreedRoomIsReusedOnlyForARowOfItsSize) {
  TKWRowStore store;
  TKWDataRow::Owned wide = TKWDataRow::Make(20, &store);
  wide->StoreText(19, "a text longer than inline");
  wide->RecNo = 7;
  const void* room = wide.get();
  wide.reset();
  TKWDataRow::Owned narrow = TKWDataRow::Make(3, &store);
  EXPECT_NE(narrow.get(), room);
  TKWDataRow::Owned again = TKWDataRow::Make(20, &store);
  EXPECT_EQ(again.get(), room);
  EXPECT_EQ(again->RecNo, -1) << "a reused room holds a new row";
  EXPECT_EQ(again->Text(19), "");
  again->StoreText(19, "x");
  narrow->StoreText(2, "y");
  EXPECT_EQ(again->Text(19), "x");
  EXPECT_EQ(narrow->Text(2), "y");
}

// A row left undestroyed when its store goes must hold nothing outside the
// store's memory; under the address checker a wrong answer leaks.
TEST(RowStore, ARowIsLeftToItsStoreOnlyWhenItHoldsNothingElsewhere) {
  Thing thing;
  const std::string longText = "a text longer than inline";
  struct Case {
    const char* what;
    std::function<void(TKWDataRow&)> give;
    bool alone;
  };
  const Case cases[] = {
      {"short texts and marks", [](TKWDataRow& r) { r.StoreText(0, "12.5"); r.StoreFarText(17708, "1"); }, true},
      {"a long text", [&](TKWDataRow& r) { r.StoreText(3, longText); }, false},
      {"a long text given and taken back", [&](TKWDataRow& r) { r.StoreText(3, longText); r.StoreText(3, "x"); }, false},
      {"a long far text", [&](TKWDataRow& r) { r.StoreFarText(17708, longText); }, false},
      {"a long text past the dense cells", [&](TKWDataRow& r) { r.StoreText(2000, longText); }, false},
      {"cells past its own", [](TKWDataRow& r) { r.StoreText(40, "x"); }, false},
      {"three far cells", [](TKWDataRow& r) { for (int c : {17705, 17706, 17707}) r.StoreFarText(c, "1"); }, false},
      {"an object", [&](TKWDataRow& r) { r.StoreObject(1, &thing); }, false},
      {"a number", [](TKWDataRow& r) { r.StoreDoubleData(1, 2.5); }, false},
      {"a long record text", [&](TKWDataRow& r) { r.SetData(longText); }, false},
      {"everything, then cleared", [&](TKWDataRow& r) { r.StoreText(3, longText); r.StoreObject(1, &thing); r.Clear(); }, true},
  };
  TKWRowStore store;
  std::vector<TKWDataRow::Owned> rows;
  for (const Case& c : cases) {
    TKWDataRow::Owned row = TKWDataRow::Make(20, &store);
    c.give(*row);
    EXPECT_EQ(row->HeldByStoreAlone(), c.alone) << c.what;
    if (row->HeldByStoreAlone()) static_cast<void>(row.release());  // as a grid going does
    rows.push_back(std::move(row));
  }
  EXPECT_FALSE(TKWDataRow::Make(20)->HeldByStoreAlone()) << "a row from the heap";
  rows.clear();  // before the store
}

TEST_F(GridForm, RowDataTextRuleAndUnsetRows) {
  auto* g = Make<TKWStringGrid>();
  Thing t;
  g->SetCells(1, 1, "x");
  g->SetDoubleData(1, 1, 7);
  g->SetCells(1, 1, "");
  EXPECT_EQ(g->GetDoubleData(1, 1), 0.0) << "an empty text without object drops the number";
  g->SetObjects(2, 1, &t);
  g->SetDoubleData(2, 1, 5);
  g->SetCells(2, 1, "");
  EXPECT_EQ(g->GetDoubleData(2, 1), 5.0) << "a cell with an object keeps its item";
  // Far columns: numbers some grids keep beyond the last column.
  g->SetDoubleData(17705, 1, 9);
  g->SetDoubleData(17709, 1, 4);
  EXPECT_EQ(g->GetDoubleData(17705, 1), 9.0);
  EXPECT_EQ(g->GetDoubleData(17709, 1), 4.0);
  EXPECT_EQ(g->GetDoubleData(17706, 1), 0.0);
  // Rows without data read the initial record.
  EXPECT_EQ(g->GetRecNo(40), -1);
  EXPECT_FALSE(g->GetFilledRow(40));
  EXPECT_EQ(g->Cells(1, 40), "");
  EXPECT_THROW(g->SetRecNo(40, 1), EInvalidGridOperation) << "a setter needs the row to exist";
  // Views over the rows are the string grid's.
  EXPECT_EQ(g->Rows(1).Count(), 5);
  EXPECT_EQ(g->Rows(3).Add("a"), 0);
  EXPECT_EQ(g->Cells(0, 3), "a");
}

TEST_F(GridForm, RowDataCountChangesRecalculateAsTheFooterExpects) {
  auto* g = Make<CountingStringGrid>();
  g->SetRowCount(10);
  g->SetHasFooter(true);
  g->SetAutoCal(true);
  for (int r = 4; r < 10; ++r) g->SetRecNo(r, r);
  g->calls = 0;
  g->SetRowCount(4);
  EXPECT_EQ(g->calls, 2) << "once when AutoCal is restored, once at the end";
  g->calls = 0;
  g->SetRowCount(10);
  EXPECT_EQ(g->calls, 1);
  for (int r = 4; r < 10; ++r) EXPECT_EQ(g->GetRecNo(r), -1) << "rows that come back are new";

  // Heights move with their rows on insert, and the totals follow.
  g->SetRowHeights(3, 40);
  g->calls = 0;
  g->InsertRow(2);
  EXPECT_EQ(g->RowHeights(4), 40);
  EXPECT_EQ(g->RowHeights(2), 24);
  EXPECT_EQ(g->calls, 1);
  g->SetCells(1, 1, "5");
  EXPECT_EQ(g->calls, 2) << "a cell write under AutoCal recalculates";
}

// Column searches see every change made since the last search: writes,
// rows changed in place, inserts, moves, deletes and count changes.
TEST_F(GridForm, FindTextFollowsEveryChange) {
  auto* g = Make<TKWStringGrid>();
  g->SetRowCount(6);
  for (int r = 0; r < 6; ++r) g->SetCells(2, r, "r" + std::to_string(r));
  struct Step {
    const char* what;
    std::function<void()> change;
    int col;
    std::string value;
    bool ignoreCase;
    int from, found;
  } steps[] = {
      {"as written", [] {}, 2, "r3", false, 0, 3},
      {"case matters unless ignored", [] {}, 2, "R3", false, 0, -1},
      {"case ignored", [] {}, 2, "R3", true, 0, 3},
      {"from a later row", [] {}, 2, "r3", false, 4, -1},
      {"a prefix is no match", [] {}, 2, "r", false, 0, -1},
      {"no cell is empty", [] {}, 2, "", false, 0, -1},
      {"a write", [&] { g->SetCells(2, 5, "new"); }, 2, "new", false, 0, 5},
      {"a row changed in place", [&] { g->EnsureDataRow(1).StoreText(2, "kept"); }, 2, "kept", false, 0, 1},
      {"an insert moves the rows below", [&] { g->InsertRow(0); }, 2, "kept", false, 0, 2},
      {"the inserted row is empty", [] {}, 2, "", false, 0, 0},
      {"a row move", [&] { g->MoveRow(2, 6); }, 2, "kept", false, 0, 6},
      {"a column move takes the texts along", [&] { g->MoveColumn(2, 3); }, 3, "kept", false, 0, 6},
      {"and leaves the old place empty", [] {}, 2, "kept", false, 0, -1},
      {"a delete", [&] { g->DeleteRow(0); }, 3, "r0", false, 0, 0},
      {"a smaller count", [&] { g->SetRowCount(3); }, 3, "new", false, 0, -1},
      {"a column outside the grid", [] {}, 5, "", false, 0, -1},
      {"a negative column", [] {}, -1, "", false, 0, -1},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(g->FindText(s.col, s.value, s.ignoreCase, s.from), s.found) << s.what;
  }
}

// A row's cells against a plain map of items that follows the same rules:
// random writes, objects, numbers, removals, moves and clears over dense
// columns (both sides of 64), the last dense ones, far ones, and texts on
// both sides of the inline size, some taken from the row's own cells.
TEST(RowDataCells, RandomOperationsMatchAPlainMapOfItems) {
  struct Item {
    std::string text;
    TObject* object = nullptr;
    double number = 0;
  };
  using Plain = std::map<int, Item>;
  auto take = [](Plain& p, int c) {
    std::optional<Item> i;
    if (auto it = p.find(c); it != p.end()) {
      i = it->second;
      p.erase(it);
    }
    return i;
  };
  auto put = [&](Plain& p, int c, std::optional<Item> i) {
    if (i)
      p[c] = *i;
    else
      p.erase(c);
  };
  std::vector<int> cols;
  for (int c = 0; c < 70; ++c) cols.push_back(c);
  for (int c = 1018; c < 1030; ++c) cols.push_back(c);
  for (int c = 17705; c <= 17709; ++c) cols.push_back(c);
  Thing things[2];
  std::mt19937 rng(23);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto text = [&] {
    std::string t(pick(4) == 0 ? 0 : pick(3) == 0 ? 14 + pick(4) : 1 + pick(40), 'a');
    for (char& ch : t) ch = static_cast<char>('a' + pick(26));
    return t;
  };
  // A row on its own, and a grid's row with room for 20 cells in its own
  // allocation (moving to a block of their own past those).
  TKWDataRow alone;
  TKWDataRow::Owned made = TKWDataRow::Make(20);
  for (TKWDataRow* each : {&alone, made.get()}) {
    TKWDataRow& row = *each;
    row.SetWidthHint(20);
    Plain plain;
    for (int step = 0; step < 20000; ++step) {
      const int c = cols[pick(cols.size())];
      std::string what;
      switch (pick(8)) {
        case 0:
        case 1: {
          // From the row's own cells half the time, now and then a tail of
          // one (a cell given a piece of its own text overlaps it).
          const int from = pick(4) == 0 ? c : cols[pick(cols.size())];
          const bool own = pick(2) == 0;
          const std::size_t skip = pick(3) == 0 ? std::min<std::size_t>(pick(9), row.Text(from).size()) : 0;
          const std::string t = own ? std::string(row.Text(from).substr(skip)) : text();
          what = "text " + t;
          if (own)
            row.StoreText(c, row.Text(from).substr(skip));
          else if (c >= TKWDataRow::kDenseColumns && step % 2 == 0)
            row.StoreFarText(c, t);  // a text from outside the row, as marks are written
          else
            row.StoreText(c, t);
          if (t.empty() && (!plain.count(c) || !plain[c].object))
            plain.erase(c);
          else
            plain[c].text = t;
          break;
        }
        case 2: {
          TObject* o = pick(3) == 0 ? nullptr : &things[pick(2)];
          what = "object";
          row.StoreObject(c, o);
          plain[c].object = o;
          break;
        }
        case 3: {
          const double v = pick(3) == 0 ? 0.0 : pick(4) == 0 ? -0.0 : static_cast<double>(pick(1000)) / 8;
          what = "number";
          row.StoreDoubleData(c, v);
          plain[c].number = v;
          break;
        }
        case 4:
          what = "remove";
          row.Remove(c);
          plain.erase(c);
          break;
        case 5:
        case 6: {
          // Moves stay near: within the dense columns or around the last ones.
          const int to = c < 70 ? static_cast<int>(pick(70)) : 1018 + static_cast<int>(pick(12));
          const int from = c < 1030 ? c : 17705;
          const int target = c < 1030 ? to : 17705 + static_cast<int>(pick(5));
          what = "move " + std::to_string(from) + " to " + std::to_string(target);
          row.MoveCell(from, target);
          if (from != target) {
            std::optional<Item> moved = take(plain, from);
            const int dir = from < target ? 1 : -1;
            for (int k = from; k != target; k += dir) put(plain, k, take(plain, k + dir));
            put(plain, target, moved ? *moved : Item{});
          }
          break;
        }
        default:
          if (pick(50) == 0) {
            what = "clear";
            row.Clear();
            row.SetWidthHint(20);
            plain.clear();
          } else {
            what = "read";
          }
      }
      for (int k : cols) {
        const auto it = plain.find(k);
        const bool has = it != plain.end();
        ASSERT_EQ(row.Has(k), has) << "step " << step << " (" << what << ") column " << k;
        ASSERT_EQ(row.Text(k), has ? it->second.text : "") << "step " << step << " (" << what << ") column " << k;
        ASSERT_EQ(row.Object(k), has ? it->second.object : nullptr) << "step " << step << " column " << k;
        const double number = has ? it->second.number : 0.0;
        ASSERT_EQ(std::signbit(row.DoubleData(k)), std::signbit(number)) << "step " << step << " column " << k;
        ASSERT_EQ(row.DoubleData(k), number) << "step " << step << " column " << k;
      }
    }
  }
}

}  // namespace
}  // namespace vcl
