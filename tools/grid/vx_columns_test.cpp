// Grid columns and row fonts against a recording stand-in for the grid.
#include "tools/grid/vx_columns.h"

#include <gtest/gtest.h>

#include <map>

#include "tools/controls/combo_box.h"

namespace vcl {
namespace {

// Records what the columns ask of the grid. It counts repaints and recalculations, keeps widths
// and titles per column, and serves footer and AutoCal flags that the tests flip between steps.
class FakeGrid : public TVXColumnsHost {
 public:
  void Invalidate() override { ++invalidates; }
  // A column with no stored width answers 64, the same as DefaultColWidth. So a fresh column's
  // ColumnWidth reads 64 while its SavedWidth reads 50.
  int ColWidth(int ACol) const override {
    auto it = widths.find(ACol);
    return it == widths.end() ? 64 : it->second;
  }
  void SetColWidth(int ACol, int Value) override { widths[ACol] = Value; }
  void SetTitleCell(int ACol, const std::string& Text) override { titles[ACol] = Text; }
  // The arguments are ignored. Only how often a cal-type change asks for recalculation is checked.
  void ReCalculate(int, int) override { ++recalcs; }
  bool HasFooter() const override { return hasFooter; }
  bool AutoCal() const override { return autoCal; }
  int DefaultColWidth() const override { return 64; }
  const TFont& Font() const override { return font; }
  int ColCount() const override { return colCount; }
  void SetColCount(int Value) override { colCount = Value; }

  int invalidates = 0, recalcs = 0, colCount = 0;
  bool hasFooter = false, autoCal = false;
  std::map<int, int> widths;
  std::map<int, std::string> titles;
  TFont font;
};

// Runs f and answers the message of any std::exception it throws, or "nothing" when it returns.
// One EXPECT_EQ then checks both that a call throws and with which message.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "nothing";
}

struct ColumnsFixture : ::testing::Test {
  FakeGrid grid;
  // Declared after grid, so it is built after and destroyed before the grid it points to.
  TVXColumns columns{&grid};
  TVXColumn* Add() {
    // Raises the grid's column count to one past the current count before adding. For example,
    // with 2 columns colCount becomes 3 and the new column takes index 2.
    grid.colCount = columns.Count() + 1;
    return columns.AddColumn();
  }
};

TEST_F(ColumnsFixture, ColumnsNewColumnDefaults) {
  TVXColumn* c = Add();
  EXPECT_EQ(c->ColHorAlign(), haLeft);
  EXPECT_EQ(c->RowVerAlign(), vaMiddle);
  EXPECT_EQ(c->RowMergeCount(), 1);
  EXPECT_EQ(c->ColMergeCount(), 1);
  EXPECT_TRUE(c->ColumnVisible());
  EXPECT_EQ(c->SavedWidth(), 50);
  EXPECT_EQ(c->ColumnWidth(), 64);  // the grid's width, not the saved one
  EXPECT_EQ(c->LocatedIndex(), -1);
  EXPECT_EQ(c->ColumnFont().Name(), "宋体");
  EXPECT_EQ(c->ColumnFont().Charset(), 134);
  EXPECT_EQ(c->ColumnFont().Size(), 9);
  EXPECT_TRUE(c->FootFont() == c->ColumnFont());
  // Equal in value but a separate object: changing one font must not change the other.
  EXPECT_NE(&c->FootFont(), &c->ColumnFont());
}

TEST(Columns, CharTypeSetsValidChars) {
  const std::string letters = "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz";
  struct Case {
    TCharType type;
    std::string chars;  // "keep": ValidChar stays as set
  } cases[] = {
      {gtNormal, "keep"},
      {gtSelfDefine, "keep"},
      {gtLetter, letters},
      {gtID, letters + "0123456789-"},
      {gtPlus, "0123456789"},
      {gtNegative, "-0123456789"},
      {gtInteger, "-0123456789"},
      {gtPlusFloat, ".0123456789"},
      {gtNegativeFloat, "-.0123456789"},
      {gtFloat, "-.0123456789"},
  };
  for (const auto& tc : cases) {
    // A column with no grid: setting the char type needs none here. ValidChar is preset to "xyz"
    // so cases that leave it alone show "xyz".
    TVXColumn c(nullptr);
    c.SetValidChar("xyz");
    c.SetCharType(tc.type);
    EXPECT_EQ(c.CharType(), tc.type);
    EXPECT_EQ(c.ValidChar(), tc.chars == "keep" ? "xyz" : tc.chars) << int(tc.type);
  }
  TVXColumn c(nullptr);
  c.SetCharType(gtCharacter);
  // For gtCharacter the set holds 93 characters, opening with the letters and a space. 'd' occurs
  // once (find equals rfind) although the letters already hold it.
  EXPECT_EQ(c.ValidChar().size(), 93u);
  EXPECT_EQ(c.ValidChar().substr(0, 53), letters + " ");
  EXPECT_NE(c.ValidChar().find('e'), std::string::npos);
  EXPECT_EQ(c.ValidChar().find('d'), c.ValidChar().rfind('d'));
  for (char ch : std::string("`\"\\/?.>,<[]{}'~")) EXPECT_NE(c.ValidChar().find(ch), std::string::npos) << ch;
  // A type value outside the listed cases throws, and the next line checks that CharType keeps
  // gtCharacter.
  EXPECT_EQ(Raised([&] { c.SetCharType(static_cast<TCharType>(11)); }), "数据类型未定义");
  EXPECT_EQ(c.CharType(), gtCharacter);
}

TEST_F(ColumnsFixture, ColumnsSettersStoreAndRepaint) {
  TVXColumn* c = Add();
  struct Case {
    const char* what;
    std::function<void()> set;
    bool footer;   // the grid's HasFooter while setting
    int repaints;  // grid repaints caused
  } cases[] = {
      {"edit type", [&] { c->SetEditType(vxComboBox); }, false, 1},
      {"same edit type", [&] { c->SetEditType(vxComboBox); }, false, 0},
      {"title font, no footer", [&] { TFont f; f.SetSize(12); c->SetColumnFont(f); }, false, 1},
      {"foot font, no footer", [&] { TFont f; f.SetSize(14); c->SetFootFont(f); }, false, 1},
      {"same font object", [&] { c->SetFootFont(c->FootFont()); }, false, 0},
      {"foot text, no footer", [&] { c->SetFootText("sum"); }, false, 0},
      {"foot text, footer", [&] { c->SetFootText("total"); }, true, 1},
      {"alignment", [&] { c->SetColHorAlign(haLeft); }, false, 1},
      {"same order", [&] { c->SetRowMergeOrder(0); }, false, 0},
      {"title", [&] { c->SetTitle("Qty"); }, false, 1},
      {"sort field", [&] { c->SetSortField("qty"); }, false, 0},
  };
  // The cases share one column, so each "same" case relies on the value the case before it set,
  // and their order matters. Repaints are zeroed per case. The alignment case sets haLeft, the
  // default, and still expects a repaint. Foot text repaints only while the grid has a footer, but
  // foot fonts repaint without one.
  for (const auto& tc : cases) {
    grid.hasFooter = tc.footer;
    grid.invalidates = 0;
    tc.set();
    EXPECT_EQ(grid.invalidates, tc.repaints) << tc.what;
  }
  // Values are stored even when no repaint followed: "total" replaced "sum".
  EXPECT_EQ(c->ColumnFont().Size(), 12);
  EXPECT_EQ(c->FootFont().Size(), 14);
  EXPECT_EQ(c->FootText(), "total");
  EXPECT_EQ(grid.titles[0], "Qty");
}

// A total shows as the formatted text, a text set afterwards replaces it,
// and only a total of other bits or digits repaints.
TEST_F(ColumnsFixture, FootTotalsReadAsTheirFormattedText) {
  TVXColumn* c = Add();
  grid.hasFooter = true;
  struct Case {
    const char* what;
    std::function<void()> set;
    const char* text;
    int repaints;
  } cases[] = {
      {"total", [&] { c->SetFootTotal(1234.5, 2); }, "1234.50", 1},
      {"same total", [&] { c->SetFootTotal(1234.5, 2); }, "1234.50", 0},
      {"other digits", [&] { c->SetFootTotal(1234.5, 0); }, "1234", 1},
      {"zero", [&] { c->SetFootTotal(0.0, 1); }, "0.0", 1},
      {"negative zero", [&] { c->SetFootTotal(-0.0, 1); }, "-0.0", 1},
      {"text over a total", [&] { c->SetFootText("n/a"); }, "n/a", 1},
      {"same text", [&] { c->SetFootText("n/a"); }, "n/a", 0},
      {"total over a text", [&] { c->SetFootTotal(-2.125, 2); }, "-2.12", 1},
      {"text equal to the total", [&] { c->SetFootText("-2.12"); }, "-2.12", 0},
      {"digits clamped", [&] { c->SetFootTotal(1.0, -3); }, "1", 1},
  };
  // Traced cases: -3 digits clamp to 0, so 1.0 reads "1". -0.0 after 0.0 repaints and reads "-0.0"
  // although the two compare equal. -2.125 with 2 digits is expected as "-2.12". Setting the text
  // "-2.12" over that total changes no text and repaints nothing.
  for (const auto& tc : cases) {
    grid.invalidates = 0;
    tc.set();
    EXPECT_EQ(grid.invalidates, tc.repaints) << tc.what;
    EXPECT_EQ(c->FootText(), tc.text) << tc.what;
  }
  grid.invalidates = 0;
  // With the third argument false, the call answers whether the total changed and leaves the
  // repaint to the caller.
  EXPECT_TRUE(c->SetFootTotal(3, 1, false));
  EXPECT_FALSE(c->SetFootTotal(3, 1, false)) << "the same total";
  EXPECT_EQ(grid.invalidates, 0) << "the caller repaints";
  EXPECT_EQ(c->FootText(), "3.0");
  c->SetFootTotal(7, 1);
  // A total set but never read through FootText is dropped by SetDefaultValue, leaving "".
  c->SetDefaultValue();
  EXPECT_EQ(c->FootText(), "") << "defaults forget a total not yet read";
}

TEST_F(ColumnsFixture, ColumnsMergeDigLenVisibilityAndCalType) {
  TVXColumn* c = Add();
  // A negative merge count throws and keeps the count at 1.
  EXPECT_EQ(Raised([&] { c->SetRowMergeCount(-1); }), "Invalidate property value.");
  EXPECT_EQ(c->RowMergeCount(), 1);
  c->SetColMergeCount(0);
  // With ColMergeCount 0, order 3 reads back 0. Row order 2 is kept under the default
  // RowMergeCount 1.
  c->SetColMergeOrder(3);
  EXPECT_EQ(c->ColMergeOrder(), 0);
  c->SetRowMergeOrder(2);
  EXPECT_EQ(c->RowMergeOrder(), 2);

  c->SetDigLen(5);
  EXPECT_EQ(c->DigLen(), 5);  // MaxLen 0 does not limit
  c->SetDigLen(0);
  c->SetMaxLen(6);
  // Worked numbers: with MaxLen 0, DigLen 5 is kept. With MaxLen 6, 5 + 1 is not below 6, so 5 is
  // refused and DigLen stays 0 (see the 2 + 1 < 4 case below).
  c->SetDigLen(5);
  EXPECT_EQ(c->DigLen(), 0);

  struct Case {
    int width, restored;
  } widths[] = {{80, 80}, {4, 64}, {6, 6}};
  // Hiding reports width -1 and keeps the width in SavedWidth. Showing restores 80 and 6 as set,
  // but 4 comes back as the grid's 64.
  for (const auto& tc : widths) {
    c->SetColumnWidth(tc.width);
    c->SetColumnVisible(false);
    EXPECT_EQ(c->ColumnWidth(), -1);
    EXPECT_EQ(c->SavedWidth(), tc.width);
    c->SetColumnVisible(true);
    EXPECT_EQ(c->ColumnWidth(), tc.restored) << tc.width;
  }

  // Under AutoCal only the first change to ctSum recalculates. Repeating ctSum and switching to
  // ctNone add no recalculation.
  grid.autoCal = true;
  c->SetCalType(ctSum);
  c->SetCalType(ctSum);
  c->SetCalType(ctNone);
  EXPECT_EQ(grid.recalcs, 1);
}

TEST_F(ColumnsFixture, ColumnsListItemsAndLookup) {
  TVXColumn* c = Add();
  // Seven fields per item. The key is the third field under cbItem3 and matches without regard to
  // case, whether given as a QString or a QByteArray.
  c->AddListItem("a1", "b1", "ABC", "", "", "", "");
  c->AddListItem("a2", "b2", "def", "", "", "", "7");
  c->SetKeyItem(cbItem3);
  EXPECT_EQ(c->LocateComboxByKey(QVariant(QString("abc"))), 0);
  // The successful lookup above makes item 0 current, so field 1 reads "b1". Field 7 is out of
  // range and reads 0.
  EXPECT_EQ(c->GetComboxItems(1).toString(), "b1");
  EXPECT_EQ(c->GetComboxItems(7), QVariant(0));
  EXPECT_EQ(c->LocateComboxByKey(QVariant(QByteArray("DEF"))), 1);
  EXPECT_EQ(c->LocateComboxByKey(QVariant(QString("none"))), -1);
  // The failed lookup of "none" left no current item, so every field reads 0.
  EXPECT_EQ(c->GetComboxItems(0), QVariant(0));
  EXPECT_EQ(c->ListItems()[1], "a2");
  c->SetLocatedIndex(1);
  EXPECT_EQ(c->GetComboxItems(1).toString(), "b2");
  // Indices 2 and -2 fall outside the two items. -1 is accepted below and clears the current item.
  EXPECT_EQ(Raised([&] { c->SetLocatedIndex(2); }), "Index overflow!");
  EXPECT_EQ(Raised([&] { c->SetLocatedIndex(-2); }), "Index overflow!");
  EXPECT_EQ(c->LocatedIndex(), 1) << "a refused index changes nothing";
  c->SetLocatedIndex(-1);
  EXPECT_EQ(c->GetComboxItems(0), QVariant(0));

  TVXColumn* copy = Add();
  // Assign copies the list items separately: deleting from c afterwards leaves copy with 2 items,
  // while c's single remaining item refuses index 1.
  copy->Assign(*c);
  c->DeleteListItem(0);
  EXPECT_EQ(Raised([&] { c->DeleteListItem(1); }), "Index overflow!");
  ASSERT_EQ(copy->ListItemCount(), 2);
  copy->SetKeyItem(cbItem7);
  EXPECT_EQ(copy->LocateComboxByKey(QVariant(QString("7"))), 1);
  EXPECT_EQ(copy->GetComboxItems(0).toString(), "a2");
}

TEST_F(ColumnsFixture, ColumnsAssignCopiesWhatItShould) {
  TVXColumn* src = Add();
  src->SetMaxLen(4);
  src->SetDigLen(2);  // 2 + 1 < 4: kept
  src->SetCharType(gtFloat);
  src->SetTitle("Price");
  src->SetColumnWidth(90);
  src->SetColMergeCount(2);
  src->SetColMergeOrder(1);
  src->SetCalType(ctAvg);
  src->SetName("price");
  src->SetFootText("avg");
  src->SetKeyItem(cbItem2);
  bool pressed = false;
  // The handler is copied with the other settings: calling dst's handler sets this flag.
  src->OnButtonDown = [&](TVXGrid*, TVXColumn*, bool&) { pressed = true; };

  TVXColumn* dst = Add();
  dst->Assign(*src);
  EXPECT_EQ(dst->MaxLen(), 4);
  EXPECT_EQ(dst->DigLen(), 2);  // limited by the copied MaxLen, as the source
  EXPECT_EQ(dst->ValidChar(), "-.0123456789");
  EXPECT_EQ(dst->TitleString(), "Price");
  // Assign writes the title into the grid cell of dst's own index 1.
  EXPECT_EQ(grid.titles[1], "Price");
  EXPECT_EQ(dst->ColumnWidth(), 90);
  EXPECT_EQ(dst->ColMergeOrder(), 1);
  EXPECT_EQ(dst->CalType(), ctAvg);
  bool unused = true;
  dst->OnButtonDown(nullptr, dst, unused);
  EXPECT_TRUE(pressed);
  // Not copied: names, footer text, key item.
  EXPECT_EQ(dst->Name(), "");
  EXPECT_EQ(dst->FootText(), "");
  EXPECT_EQ(dst->KeyItem(), cbItem1);
}

TEST_F(ColumnsFixture, ColumnsCollectionAssignAndNames) {
  FakeGrid otherGrid;
  TVXColumns five(&otherGrid);
  for (int i = 0; i < 5; ++i) five.AddColumn()->SetName("c" + std::to_string(i));
  five.GetColumn(4)->SetCharType(gtPlus);
  for (int i = 0; i < 3; ++i) Add();
  // The message carries the refused index, and the grid here has 3 columns.
  EXPECT_EQ(Raised([&] { columns.GetColumn(3); }), "List index out of bounds (3)");

  columns.Assign(five);  // 5 onto 3: two more, with the source's settings
  EXPECT_EQ(columns.Count(), 5);
  // Assign keeps the grid's column count in step with the new column count.
  EXPECT_EQ(grid.colCount, 5);
  EXPECT_EQ(columns.GetColumn(4)->ValidChar(), "0123456789");
  EXPECT_EQ(columns.GetColumn(4)->Name(), "");  // names stay the target's own

  TVXColumns empty(nullptr);
  // An empty source throws before anything changes: both counts stay 5.
  EXPECT_EQ(Raised([&] { columns.Assign(empty); }), "Columns count can't less than 1!");
  EXPECT_EQ(columns.Count(), 5);
  EXPECT_EQ(grid.colCount, 5);

  TVXColumns three(nullptr);
  for (int i = 0; i < 3; ++i) three.AddColumn();
  columns.Assign(three);
  EXPECT_EQ(columns.Count(), 3);
  EXPECT_EQ(grid.colCount, 3);

  columns.GetColumn(1)->SetName("Qty");
  EXPECT_EQ(columns.GetColIndex("Qty"), 1);
  // Names match case-sensitively.
  EXPECT_EQ(columns.GetColIndex("qty"), -1);
  EXPECT_EQ(columns.GetColumnByName("none"), nullptr);
  TVXColumn model(nullptr);
  model.SetTitle("ignored");
  model.SetCharType(gtInteger);
  // An unknown name changes no column. A known name assigns the model's settings to that column.
  columns.SetColumnByName("none", model);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(columns.GetColumn(i)->CharType(), gtNormal);
  columns.SetColumnByName("Qty", model);
  EXPECT_EQ(columns.GetColumn(1)->CharType(), gtInteger);
}

TEST(Columns, RowFonts) {
  FakeGrid grid;
  grid.font.SetSize(11);
  TRowFonts fonts(&grid);
  fonts.Add();
  fonts.Add();
  EXPECT_EQ(fonts.GetFontItem(0)->Font().Size(), 11);  // a copy of the grid's font
  // Out-of-range indices answer nullptr instead of throwing, unlike GetColumn.
  EXPECT_EQ(fonts.GetFontItem(2), nullptr);
  EXPECT_EQ(fonts.GetFontItem(-1), nullptr);

  TRowFonts other(nullptr);
  auto* bold = static_cast<TRowFontItem*>(other.Add());
  TFont f;
  f.SetStyle(fsBold);
  bold->SetRowFont(f);
  // An index past the end appends one item: the count becomes 3, not 11, and item 2 takes the bold
  // font.
  fonts.SetFontItem(10, *bold);
  ASSERT_EQ(fonts.Count(), 3);
  EXPECT_EQ(fonts.GetFontItem(2)->Font().Style(), fsBold);

  grid.invalidates = 0;
  fonts.GetFontItem(0)->SetRowFont(f);
  // An item created with a grid repaints that grid when its font is set.
  EXPECT_EQ(grid.invalidates, 1);

  // Assign replaces the items so the count matches the source's single item.
  fonts.Assign(other);
  ASSERT_EQ(fonts.Count(), 1);
  EXPECT_EQ(fonts.GetFontItem(0)->Font().Style(), fsBold);
}

}  // namespace
}  // namespace vcl
