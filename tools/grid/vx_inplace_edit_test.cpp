// The data-entry grid's cell editor on a real form: its buttons and margins
// by edit type, its keys, the one editing gate over every path that changes
// a cell, and its pop-ups (placement, choices, lifetimes).
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "platform/base/date_time.h"
#include "platform/vcl/extctrls.h"
#include "tools/controls/drop_down.h"
#include "tools/controls/flat_controls.h"
#include "tools/controls/thin_controls.h"
#include "tools/grid/grid_test_support.h"
#include "tools/grid/vx_grid.h"
#include "tools/grid/vx_grid_popups.h"
#include "tools/grid/vx_inplace_edit.h"

namespace vcl {
namespace {

// Columns of the test grid, one per edit type.
enum : int { kEdit = 1, kCombo, kDate, kTime, kList, kDrop, kDots, kCols };

// One test column: its index, the edit type SetUp gives it, and the text SetUp writes into rows 1
// to 4. kDots has the same type as kEdit; only the ellipsis button turned on in SetUp sets it
// apart.
struct ColumnSetup {
  int col;
  TEditType type;
  const char* text;  // the cell's text in every data row
};
// Later tests rely on these texts: the calendar opens on 2024-05-08, carets 4 and 7 of that date
// sit on its separators, the time picker shows 10:20:30, and "A1" in kList is the first list
// item's key while "12" in kCombo matches no key.
constexpr ColumnSetup kSetup[] = {{kEdit, vxEdit, "12"},        {kCombo, vxComboBox, "12"},
                                  {kDate, vxDateTime, "2024-05-08"}, {kTime, vxTime, "10:20:30"},
                                  {kList, vxComboList, "A1"},    {kDrop, vxDropGrid, "dg"},
                                  {kDots, vxEdit, "x"}};

// Fixture for every test here: one grid on the GridForm's form with one column per edit type,
// editing on and read-only off. It fixes the screen and work area so that pop-up placement depends
// only on the values these tests set.
class EditorForm : public grid_test::GridForm {
 protected:
  void SetUp() override {
    GridForm::SetUp();
    // Open calls SetFocus and several tests wait on focus, so the form's window has to be active
    // before any test starts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
    // The screen rect and the work area are both 1600x1200. PlacementAtTheScreenEdges shrinks them
    // per case.
    Screen->SetOverride({0, 0, 1600, 1200}, {0, 0, 1600, 1200});
    grid_ = Make<TVXGrid>();
    // Column 0 at 20 plus seven columns at 70 is 510 pixels, which fits in 600 with no scroll
    // bars, so every column has a place on the grid.
    grid_->SetBounds(8, 8, 600, 160);
    grid_->SetScrollBars(ssNone);
    // kCols is 8: column 0, which the Left case treats as fixed, and data columns 1 to 7.
    grid_->SetColCount(kCols);
    grid_->SetRowCount(5);
    grid_->SetReadOnly(false);
    // The gate tests turn ReadOnly on for single steps and set it back to false after each one.
    grid_->SetOptions(grid_->Options() + TGridOptions{goEditing});
    for (int c = 0; c < kCols; ++c) grid_->SetColWidths(c, c == 0 ? 20 : 70);
    for (const ColumnSetup& s : kSetup) {
      TVXColumn* column = grid_->Columns()->GetColumn(s.col);
      column->SetEditType(s.type);
      // Only rows 1 to 4 are filled; row 0 is left as the title row.
      for (int r = 1; r < 5; ++r) grid_->SetCells(s.col, r, s.text);
    }
    // The combo and list columns share two items, keyed "A1" and "B2" and shown as "first" and
    // "second". The other five fields stay empty.
    for (int c : {kCombo, kList}) {
      TVXColumn* column = grid_->Columns()->GetColumn(c);
      column->AddListItem("A1", "first", "", "", "", "", "");
      column->AddListItem("B2", "second", "", "", "", "", "");
    }
    // Turning this on gives kDots the ellipsis button while its type stays vxEdit.
    grid_->Columns()->GetColumn(kDots)->SetEditButtonVisible(true);
    // Lets the events queued by the setup run before the test body starts.
    QApplication::processEvents();
  }
  // The date, time and drop-grid forms come from shared getters and outlive each grid (see
  // AnEditorDestroyedUnderItsPopUp). Hiding them here keeps a pop-up left open by one test from
  // showing in the next.
  void TearDown() override {
    for (TGridPopupForm* p : std::initializer_list<TGridPopupForm*>{GetDateSelectForm(), GetTimeSelectForm(),
                                                                    GetDropGridForm()})
      p->Hide();
    Screen->ClearOverride();
    GridForm::TearDown();
  }

  // Opens the editor on a cell, the caret at the end of its text.
  TVXInplaceEdit* Open(int col, int row = 1) {
    // Focuses the grid, moves its current cell and switches editor mode on, so the editor's
    // BoundsChanged binds this column and row. If the editor is not a TVXInplaceEdit, it records a
    // failure and returns null.
    grid_->SetFocus();
    grid_->SetCol(col);
    grid_->SetRow(row);
    grid_->SetEditorMode(true);
    auto* e = dynamic_cast<TVXInplaceEdit*>(grid_->InplaceEditor());
    EXPECT_NE(e, nullptr);
    EXPECT_TRUE(e && e->Visible());
    // Keys that QTest sends to the editor's widget are then handled as typed in the editor.
    if (e) e->SetFocus();
    return e;
  }
  // Looked up again on each call, because Enter and the pop-up choices move the current cell
  // between calls.
  TVXInplaceEdit* Editor() const { return dynamic_cast<TVXInplaceEdit*>(grid_->InplaceEditor()); }
  // A new form and grid for the next case of a test.
  void Restart() {
    // Deleting the form takes its grid with it. SetUp then builds a new form and assigns grid_
    // again. Tests set grid_ to null before this when they have already deleted it.
    delete form_;
    form_ = nullptr;
    SetUp();
  }
  // One press and release of k, with modifiers m, on the editor's widget.
  static void Key(TVXInplaceEdit* e, Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(e->Widget(), k, m); }
  // Sets only the start of the selection. Tests call it on a freshly opened editor, where the
  // caret sits at the end with no selection.
  static void Caret(TVXInplaceEdit* e, int at) { e->SetSelStart(at); }
  std::string Cell(int col, int row = 1) const { return grid_->Cells(col, row); }

  TVXGrid* grid_ = nullptr;
};

// ---------------------------------------------------------------- GridEditor

using GridEditor = EditorForm;

// For each column: which of the two buttons shows, the right margin (18 when a button shows, 0 for
// the plain edit column) and MaxLength. The shown button is 15 wide, ends at the client's right
// edge and has the full client height, leaving 18 - 15 = 3 pixels between text and button.
TEST_F(GridEditor, ButtonsAndMarginsByEditType) {
  // Only kEdit gets a limit, so the loop expects MaxLength 0 in every other column.
  grid_->Columns()->GetColumn(kEdit)->SetMaxLen(6);
  struct Case {
    int col;
    bool drop, dots;
    int margin;
  } cases[] = {{kEdit, false, false, 0}, {kCombo, true, false, 18}, {kDate, true, false, 18},
               {kTime, true, false, 18}, {kList, true, false, 18},  {kDrop, true, false, 18},
               {kDots, false, true, 18}};
  for (const Case& c : cases) {
    TVXInplaceEdit* e = Open(c.col);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Column(), grid_->Columns()->GetColumn(c.col));
    EXPECT_EQ(e->EditRow(), 1);
    EXPECT_EQ(e->DropDownButton()->Visible(), c.drop) << c.col;
    EXPECT_EQ(e->EllipsisButton()->Visible(), c.dots) << c.col;
    EXPECT_EQ(e->RightMargin(), c.margin) << c.col;
    // A drop-down button takes precedence in this check; only kDots, with no drop-down button, is
    // checked on its ellipsis.
    TSpeedButton* shown = c.drop ? e->DropDownButton() : c.dots ? e->EllipsisButton() : nullptr;
    if (shown) {
      EXPECT_EQ(shown->Parent(), e);
      EXPECT_EQ(shown->Width(), 15);
      EXPECT_EQ(shown->Left() + shown->Width(), e->ClientWidth()) << "at the right edge";
      EXPECT_EQ(shown->Height(), e->ClientHeight());
      EXPECT_EQ(shown->Cursor(), crHandPoint);
    }
    EXPECT_EQ(e->MaxLength(), c.col == kEdit ? 6 : 0);
  }
  // Editor() here is still the kDots editor from the loop's last step.
  EXPECT_EQ(Editor()->DropDownButton()->Glyph()->Width(), 9);
  EXPECT_EQ(Editor()->EllipsisButton()->Glyph()->Height(), 16);

  // The type changes after the editor is already laid out, so LayoutButtons is called directly.
  // ADD_FAILURE runs only if that call returns without raising.
  grid_->Columns()->GetColumn(kDots)->SetEditType(static_cast<TEditType>(7));
  try {
    Editor()->LayoutButtons();
    ADD_FAILURE() << "an undefined edit type is refused";
  } catch (const sys::Exception& x) {
    EXPECT_STREQ(x.what(), "TVXColumn EditType not defined!");
  }
}

// Even colour green, odd colour blue. Rows 1 and 2 take green and blue. After row 2 is folded and
// the index rebuilt, row 3 takes the colour row 2 had, so the editor follows the banding index and
// not the row number.
TEST_F(GridEditor, RowColourFollowsTheBandingIndex) {
  grid_->SetEvenGridColor(0x00FF00);
  grid_->SetOddGridColor(0x0000FF);
  EXPECT_EQ(Open(kEdit, 1)->Color(), 0x00FF00) << "index 1 is odd: the even colour, as the row paints";
  EXPECT_EQ(Open(kEdit, 2)->Color(), 0x0000FF);
  grid_->SetRowHeights(2, -1);
  grid_->ReIndexRowIndex();
  EXPECT_EQ(Open(kEdit, 3)->Color(), 0x0000FF) << "the tree's banding index counts";
  grid_->SetEvenGridColor(clWindow);
  // clWindow is a system colour, and the editor holds it converted to RGB, hence the ColorToRGB on
  // the expected side.
  EXPECT_EQ(Open(kEdit, 1)->Color(), static_cast<TColor>(ColorToRGB(clWindow))) << "system colours as RGB";
}

// OnButtonDown receives the grid, the column and DoDefault set to true, and clearing DoDefault
// stops the pop-up. The grid records the date form as CurrentPopup before the event runs, so it is
// set even when vetoed. The log "3", "3", "7" is two date clicks (kDate is 3) and one ellipsis
// click (kDots is 7).
TEST_F(GridEditor, ButtonDownEventAndItsVeto) {
  std::vector<std::string> log;
  bool veto = true;
  for (int c : {kDate, kDots})
    grid_->Columns()->GetColumn(c)->OnButtonDown = [&, c](TVXGrid* g, TVXColumn* column, bool& DoDefault) {
      EXPECT_EQ(g, grid_);
      EXPECT_EQ(column, grid_->Columns()->GetColumn(c));
      EXPECT_TRUE(DoDefault);
      log.push_back(std::to_string(c));
      if (veto) DoDefault = false;
    };
  TVXInplaceEdit* e = Open(kDate);
  // (5, 5) lies inside the 15-pixel button.
  QTest::mouseClick(e->DropDownButton()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(grid_->CurrentPopup(), GetDateSelectForm()) << "recorded before the event";
  EXPECT_FALSE(GetDateSelectForm()->Visible()) << "vetoed";
  veto = false;
  QTest::mouseClick(e->DropDownButton()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(GetDateSelectForm()->Visible());
  GetDateSelectForm()->Hide();

  e = Open(kDots);
  QTest::mouseClick(e->EllipsisButton()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(log, (std::vector<std::string>{"3", "3", "7"}));
  EXPECT_FALSE(GetDateSelectForm()->Visible()) << "the ellipsis opens nothing itself";
}

// Every column counts its OnButtonDown. In kEdit, Ctrl+Down fires nothing, since that column has
// no pop-up. In kDate it fires once and shows the date form. The grid's row staying 1 shows the
// Down key was not passed on to move the row.
TEST_F(GridEditor, CtrlDownOpensThePopUpOfItsColumnOnly) {
  int downs = 0;
  for (int c = 1; c < kCols; ++c)
    grid_->Columns()->GetColumn(c)->OnButtonDown = [&](TVXGrid*, TVXColumn*, bool&) { ++downs; };
  TVXInplaceEdit* e = Open(kEdit);
  Key(e, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(downs, 0) << "an edit column has no pop-up";
  e = Open(kDate);
  Key(e, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(downs, 1);
  EXPECT_TRUE(GetDateSelectForm()->Visible());
  EXPECT_EQ(grid_->Row(), 1) << "the key went no further";
  ASSERT_TRUE(QTest::qWaitForWindowActive(GetDateSelectForm()->Widget()));
  // The pop-up takes the active window, yet the editor it belongs to stays shown.
  EXPECT_TRUE(Editor()->Visible()) << "the editor stays under its pop-up";
}

// kDate is hidden, kTime has width -1 and row 2 is folded. Starting from (kEdit, 1), Enter goes
// through kCombo, kList, kDrop and kDots (2, 5, 6, 7), then wraps to kEdit on row 3, skipping row
// 2. From kDots on row 4, the last shown cell, Enter stays put.
TEST_F(GridEditor, EnterMovesToTheNextShownCell) {
  grid_->Columns()->GetColumn(kDate)->SetColumnVisible(false);
  grid_->SetColWidths(kTime, -1);  // hidden by the title menu
  grid_->SetRowHeights(2, -1);     // folded
  struct Step {
    int col, row;
  } path[] = {{kCombo, 1}, {kList, 1}, {kDrop, 1}, {kDots, 1}, {kEdit, 3}};
  Open(kEdit);
  for (const Step& s : path) {
    Key(Editor(), Qt::Key_Return);
    EXPECT_EQ(grid_->Col(), s.col);
    EXPECT_EQ(grid_->Row(), s.row);
  }
  Open(kDots, 4);
  Key(Editor(), Qt::Key_Return);
  EXPECT_EQ(grid_->Col(), kDots) << "nothing after the last cell";
  EXPECT_EQ(grid_->Row(), 4);
}

// goAlwaysShowEditor keeps an editor open as the grid's column moves. On "12" in kCombo, Left
// moves the grid when the caret is at 0 or the whole text is selected. Right moves it when the
// caret or the selection ends at 2. A caret at 1, or the selection 0+1, moves only the caret.
// kDate, at width 0, is skipped, and Left from kEdit stays because column 0 is fixed.
TEST_F(GridEditor, LeftAndRightAtTheEdgesMoveOneColumnOnce) {
  grid_->SetOptions(grid_->Options() + TGridOptions{goAlwaysShowEditor});
  grid_->SetColWidths(kDate, 0);
  struct Case {
    int col, selStart, selLength;
    Qt::Key key;
    int to;
  } cases[] = {
      {kCombo, 0, 0, Qt::Key_Left, kEdit},   // caret at 0
      {kCombo, 1, 0, Qt::Key_Left, kCombo},  // inside: the caret moves
      {kCombo, 0, 2, Qt::Key_Left, kEdit},   // the whole text selected: the grid's move
      {kCombo, 2, 0, Qt::Key_Right, kTime},  // at the end; the zero-width column skipped
      {kCombo, 0, 2, Qt::Key_Right, kTime},  // a selection ending at the end
      {kCombo, 0, 1, Qt::Key_Right, kCombo},
      {kEdit, 0, 0, Qt::Key_Left, kEdit},  // the fixed column refuses
  };
  for (const Case& c : cases) {
    TVXInplaceEdit* e = Open(c.col);
    // The asserts make sure each case starts from the selection it describes before the key is
    // sent.
    e->SetSelStart(c.selStart);
    e->SetSelLength(c.selLength);
    ASSERT_EQ(e->SelStart(), c.selStart);
    ASSERT_EQ(e->SelLength(), c.selLength);
    Key(e, c.key);
    EXPECT_EQ(grid_->Col(), c.to) << c.col << " " << c.selStart << "+" << c.selLength;
  }
}

// On "2024-05-08", with separators at 4 and 7, a caret starting at 4 or 7 steps two places: 4 Left
// gives 2, 4 Right gives 6, 7 Left gives 5, 7 Right gives 9. From 5 Left and from 3 Right it steps
// one place, to 4.
TEST_F(GridEditor, DateCellsSkipSeparatorsAndKeepTheirText) {
  struct Case {
    int caret;
    Qt::Key key;
    int after;
  } cases[] = {{4, Qt::Key_Left, 2}, {7, Qt::Key_Left, 5}, {4, Qt::Key_Right, 6},
               {7, Qt::Key_Right, 9}, {5, Qt::Key_Left, 4}, {3, Qt::Key_Right, 4}};
  for (const Case& c : cases) {
    TVXInplaceEdit* e = Open(kDate);
    Caret(e, c.caret);
    Key(e, c.key);
    EXPECT_EQ(e->SelStart(), c.after) << c.caret;
  }
  TVXInplaceEdit* e = Open(kDate);
  Caret(e, 0);
  // Delete at the start and Backspace at the end leave both the editor and the cell holding the
  // full date.
  Key(e, Qt::Key_Delete);
  Caret(e, 10);
  Key(e, Qt::Key_Backspace);
  EXPECT_EQ(e->Text(), "2024-05-08");
  EXPECT_EQ(Cell(kDate), "2024-05-08");
}

// The clock is fixed at noon on 2026-03-14. In an empty date cell, "2" fills in that date with the
// caret at 1. Enter keeps the date and moves to kTime, with one OnEditControlChange, whose Sender
// is the grid, and one column OnChange.
TEST_F(GridEditor, TextSetByTheKeysIsWrittenOnce) {
  sys::ScopedClock clock(sys::EncodeDate(2026, 3, 14) + 0.5);
  std::vector<std::string> changes;
  int columnChanges = 0;
  grid_->OnEditControlChange = [&](TObject* Sender, int ACol, int ARow, const std::string& Text) {
    EXPECT_EQ(Sender, grid_);
    changes.push_back(std::to_string(ACol) + "," + std::to_string(ARow) + " " + Text);
  };
  for (int c : {kDate, kCombo}) grid_->Columns()->GetColumn(c)->OnChange = [&](TObject*) { ++columnChanges; };

  // "2" and Enter in an empty date cell: the date stays in the cell.
  grid_->SetCells(kDate, 3, "");
  TVXInplaceEdit* e = Open(kDate, 3);
  ASSERT_EQ(e->Text(), "");
  Key(e, Qt::Key_2);
  EXPECT_EQ(e->Text(), "2026-03-14");
  EXPECT_EQ(e->SelStart(), 1);
  Key(Editor(), Qt::Key_Return);
  EXPECT_EQ(Cell(kDate, 3), "2026-03-14");
  EXPECT_EQ(grid_->Col(), kTime) << "Enter moved on";
  EXPECT_EQ(changes, (std::vector<std::string>{"3,3 2026-03-14"}));
  EXPECT_EQ(columnChanges, 1);

  // Further digits rebuild the date around the caret.
  e = Open(kDate, 3);
  // Position 8 is the first day digit of "2026-03-14". Typing 3 would make day 34, so the cell
  // gets 30. The next key, 1, fills the second digit and gives 31.
  Caret(e, 8);
  Key(e, Qt::Key_3);
  EXPECT_EQ(Cell(kDate, 3), "2026-03-30") << "a day of 34 is no day";
  Key(e, Qt::Key_1);
  EXPECT_EQ(Cell(kDate, 3), "2026-03-31");
  Key(e, Qt::Key_A);
  EXPECT_EQ(Cell(kDate, 3), "2026-03-31") << "letters do nothing";

  // A date the typing cannot complete: the error goes to the application,
  // text and cell stay.
  grid_->SetCells(kDate, 4, "1650-05-01");
  e = Open(kDate, 4);
  Caret(e, 2);
  Key(e, Qt::Key_5);
  EXPECT_EQ(errors_, (std::vector<std::string>{"日期格式错误"}));
  errors_.clear();
  EXPECT_EQ(e->Text(), "1650-05-01");
  EXPECT_EQ(Cell(kDate, 4), "1650-05-01");

  // The minus the filter puts in front comes with the digit, in one change.
  changes.clear();
  columnChanges = 0;
  TVXColumn* combo = grid_->Columns()->GetColumn(kCombo);
  combo->SetCharType(gtNegative);
  e = Open(kCombo, 2);
  Key(e, Qt::Key_3);
  EXPECT_EQ(e->Text(), "-123");
  EXPECT_EQ(e->SelStart(), 4);
  EXPECT_EQ(Cell(kCombo, 2), "-123");
  EXPECT_EQ(changes, (std::vector<std::string>{"2,2 -123"}));
  EXPECT_EQ(columnChanges, 1);
  Key(e, Qt::Key_Minus);
  Key(e, Qt::Key_X);
  EXPECT_EQ(Cell(kCombo, 2), "-123") << "refused keys change nothing";

  // Loading and emptying the editor are silent.
  Open(kEdit, 2);
  grid_->HideEditor();
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(Cell(kCombo, 2), "-123");
}

// kEdit takes positive decimals with at most 2 digits after the point and 8 characters. Enter from
// (kDots, 1) leaves the editor on (kEdit, 2) with the grid focused. X typed on the grid is refused
// and the cell keeps "12". Then 4 replaces the text and hands focus to the editor, where x is
// refused and a third decimal is refused.
TEST_F(GridEditor, KeysTypedOnTheGridPassTheFilter) {
  TVXColumn* edit = grid_->Columns()->GetColumn(kEdit);
  edit->SetCharType(gtPlusFloat);
  edit->SetDigLen(2);
  edit->SetMaxLen(8);
  TVXInplaceEdit* e = Open(kDots);
  Key(e, Qt::Key_Return);  // the focus to the grid, the editor on to (kEdit, 2)
  ASSERT_EQ(grid_->Col(), kEdit);
  ASSERT_EQ(grid_->Row(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return grid_->Focused(); }));
  QTest::keyClick(grid_->Widget(), Qt::Key_X);
  EXPECT_EQ(Cell(kEdit, 2), "12") << "typed on the grid, filtered as in the editor";
  QTest::keyClick(grid_->Widget(), Qt::Key_4);
  EXPECT_EQ(Cell(kEdit, 2), "4") << "the first key replaces the text";
  ASSERT_TRUE(Editor()->Focused()) << "and the editor takes the rest";
  QTest::keyClicks(Editor()->Widget(), ".5x6");
  EXPECT_EQ(Cell(kEdit, 2), "4.56");
  QTest::keyClicks(Editor()->Widget(), "7.");
  EXPECT_EQ(Cell(kEdit, 2), "4.56") << "the decimals are full";
}

// ---------------------------------------------------------------- GridPopups

using GridPopups = EditorForm;

// The list pop-up is 150 wide and as high as two items plus 2. The date pop-up is 267x153. With
// the screen ending h+50 below and w+50 right of the editor's client origin o, the pop-up opens
// below at o.x. At h+49 it opens above, at o.y - h - 5. At w+49 it is right-aligned to the editor,
// 5 pixels further left for the date form.
TEST_F(GridPopups, PlacementAtTheScreenEdges) {
  struct Place {
    int below, right;
    bool above, rightAligned;
  };
  for (int col : {kCombo, kDate}) {
    TVXInplaceEdit* e = Open(col);
    const TPoint o = e->ClientOrigin();
    const bool list = col == kCombo;
    TCustomForm* popup = list ? static_cast<TCustomForm*>(e->ListPopup()) : GetDateSelectForm();
    e->ButtonClick(e->DropDownButton());
    const int w = popup->Width(), h = popup->Height();
    // Measured on the first click, while the 1600x1200 screen leaves room on every side.
    EXPECT_EQ(w, list ? 150 : 267);
    EXPECT_EQ(h, list ? 2 * e->ListPopup()->ListBox()->ItemHeight() + 2 : 153);
    popup->Hide();
    const Place places[] = {{h + 50, w + 50, false, false},
                            {h + 49, w + 200, true, false},
                            {h + 200, w + 49, false, true},
                            {h, w, true, true}};
    for (const Place& p : places) {
      // The screen rect and the work area both end at o plus the case's distances.
      Screen->SetOverride({0, 0, o.x + p.right, o.y + p.below}, {0, 0, o.x + p.right, o.y + p.below});
      e->ButtonClick(e->DropDownButton());
      EXPECT_TRUE(popup->Visible());
      EXPECT_EQ(popup->Top(), p.above ? o.y - h - 5 : o.y + e->Height()) << col << " " << p.below;
      EXPECT_EQ(popup->Left(), p.rightAligned ? o.x + e->Width() - w - (list ? 0 : 5) : o.x) << col << " " << p.right;
      popup->Hide();
    }
  }
}

// Editor width 60 gives an 80-wide form with OK at 0 and Cancel at 40. Width 200 gives a 200-wide
// form with OK at 60 and Cancel at 100. The picker width always equals the form width.
TEST_F(GridPopups, TimePopUpSizedByTheEditorAndItsChoice) {
  std::vector<std::string> log;
  grid_->OnEditControlChange = [&](TObject* Sender, int ACol, int ARow, const std::string& Text) {
    EXPECT_EQ(Sender, GetTimeSelectForm());
    log.push_back(std::to_string(ACol) + "," + std::to_string(ARow) + " " + Text);
  };
  TTimeSelectForm* popup = GetTimeSelectForm();
  struct Case {
    int width, formWidth, ok, cancel;
  } cases[] = {{60, 80, 0, 40}, {200, 200, 60, 100}};
  for (const Case& c : cases) {
    grid_->SetColWidths(kTime, c.width);
    TVXInplaceEdit* e = Open(kTime);
    ASSERT_EQ(e->Width(), c.width);
    e->ButtonClick(e->DropDownButton());
    ASSERT_TRUE(popup->Visible());
    EXPECT_EQ(popup->Width(), c.formWidth);
    EXPECT_EQ(popup->Picker()->Width(), c.formWidth);
    EXPECT_EQ(popup->OkButton()->Left(), c.ok);
    EXPECT_EQ(popup->CancelButton()->Left(), c.cancel);
    EXPECT_EQ(sys::FormatDateTime("HH:MM:SS", popup->Picker()->Time()), "10:20:30") << "the cell's time";
  }
  // OK writes 08:09:10 to the cell, the editor text and the saved text, and fires one change with
  // the time form as Sender. Choosing the same time again fires nothing, and Cancel writes
  // nothing.
  popup->Picker()->SetTime(sys::EncodeTime(8, 9, 10, 0));
  QTest::mouseClick(popup->OkButton()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(Cell(kTime), "08:09:10");
  EXPECT_EQ(Editor()->Text(), "08:09:10");
  EXPECT_EQ(Editor()->SavedText(), "08:09:10");
  EXPECT_EQ(popup->CommitGrid(), grid_);
  EXPECT_EQ(log, (std::vector<std::string>{"4,1 08:09:10"}));

  Editor()->ButtonClick(Editor()->DropDownButton());
  QTest::mouseClick(popup->OkButton()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(log.size(), 1u) << "the same time changes nothing";
  Editor()->ButtonClick(Editor()->DropDownButton());
  popup->Picker()->SetTime(sys::EncodeTime(1, 0, 0, 0));
  QTest::mouseClick(popup->CancelButton()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(Cell(kTime), "08:09:10");

  // Text the picker cannot read: it opens on the current time, within 2 / 86400 of a day, which is
  // two seconds.
  Editor()->SetTextSilently("not a time");
  Editor()->ButtonClick(Editor()->DropDownButton());
  EXPECT_NEAR(popup->Picker()->Time(), sys::Time(), 2.0 / 86400) << "the current time";
  popup->Hide();

  // The grid records another pop-up, then goes: the time pop-up forgets it.
  TVXInplaceEdit* e = Open(kCombo);
  e->ButtonClick(e->DropDownButton());
  EXPECT_EQ(grid_->CurrentPopup(), e->ListPopup());
  delete grid_;
  grid_ = nullptr;
  EXPECT_EQ(popup->CommitGrid(), nullptr);
}

// The calendar opens on the cell's date. Return on that same date closes it with no event. Return
// on 2024-06-01 writes "2024-06-01", fires with the date form as Sender and gives focus back to
// the editor. Esc closes without writing.
TEST_F(GridPopups, CalendarChoiceAndItsEvent) {
  std::vector<TObject*> senders;
  grid_->OnEditControlChange = [&](TObject* Sender, int, int, const std::string&) { senders.push_back(Sender); };
  TVXInplaceEdit* e = Open(kDate);
  e->ButtonClick(e->DropDownButton());
  TDateSelectForm* popup = GetDateSelectForm();
  ASSERT_TRUE(popup->Visible());
  EXPECT_EQ(popup->Calendar()->Date(), sys::EncodeDate(2024, 5, 8));
  QTest::keyClick(popup->Calendar()->Calendar(), Qt::Key_Return);
  EXPECT_FALSE(popup->Visible());
  EXPECT_TRUE(senders.empty()) << "the same date fires nothing";
  e->ButtonClick(e->DropDownButton());
  popup->Calendar()->Calendar()->setSelectedDate(QDate(2024, 6, 1));
  QTest::keyClick(popup->Calendar()->Calendar(), Qt::Key_Return);
  EXPECT_EQ(Cell(kDate), "2024-06-01");
  EXPECT_EQ(senders, (std::vector<TObject*>{popup}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Editor()->Focused(); }));

  e->ButtonClick(e->DropDownButton());
  QTest::keyClick(popup->Calendar()->Calendar(), Qt::Key_Escape);
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(Cell(kDate), "2024-06-01");
}

// Items may share a key: the one chosen is the one located, not the first
// with its key.
TEST_F(GridPopups, ListChoiceLocatesTheChosenItemAmongEqualKeys) {
  // Item 2 is the key, and both items have "same" there. Choosing row 1 gives LocatedIndex 1,
  // whose item 2 is "second", and the cell takes "B2", so the first item with the key is not the
  // one used.
  TVXColumn* column = grid_->Columns()->GetColumn(kList);
  column->ClearListItem();
  column->AddListItem("A1", "same", "first", "", "", "", "");
  column->AddListItem("B2", "same", "second", "", "", "", "");
  column->SetKeyItem(cbItem2);
  TVXInplaceEdit* e = Open(kList);
  e->ButtonClick(e->DropDownButton());
  TListBox* list = e->ListPopup()->ListBox();
  ASSERT_TRUE(e->ListPopup()->Visible());
  list->SetItemIndex(1);
  QTest::keyClick(list->Widget(), Qt::Key_Return);
  EXPECT_EQ(column->LocatedIndex(), 1);
  EXPECT_EQ(column->GetComboxItems(2).toString(), "second");
  EXPECT_EQ(Cell(kList), "B2");
}

// OnListClick logs the cell's text after each choice. "12" matches no key, so nothing is
// preselected. Pressing the second row writes "B2" before the click is logged, and the editor
// shows "B2". The list hides once the grid takes focus.
TEST_F(GridPopups, ListChoiceWithAndWithoutTheChangeEvent) {
  std::vector<std::string> log;
  grid_->OnListClick = [&](TObject* Sender) {
    EXPECT_EQ(Sender, grid_);
    log.push_back("click " + Cell(kCombo));
  };
  TVXInplaceEdit* e = Open(kCombo);
  TMYPopupForm* popup = e->ListPopup();
  TListBox* list = popup->ListBox();
  TVXColumn* column = grid_->Columns()->GetColumn(kCombo);

  // Without OnEditControlChange: the cell changes; the editor shows what
  // the grid gives the cell.
  e->ButtonClick(e->DropDownButton());
  ASSERT_TRUE(popup->Visible());
  EXPECT_EQ(list->ItemIndex(), -1) << "the cell's text is no key";
  // Move, then press alone at the row's centre; the press is what makes the choice.
  const QRect second = list->List()->visualItemRect(list->List()->item(1));
  QTest::mouseMove(list->List()->viewport(), second.center());
  QTest::mousePress(list->List()->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(log, (std::vector<std::string>{"click B2"})) << "sent, not posted, after the choice";
  EXPECT_EQ(Cell(kCombo), "B2");
  EXPECT_EQ(column->LocatedIndex(), 1);
  EXPECT_EQ(column->GetComboxItems(1).toString(), "second");
  EXPECT_EQ(Editor()->Text(), "B2");
  EXPECT_TRUE(Editor()->Visible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->Visible(); })) << "the grid took the focus";

  // With it: fired once with the list as Sender; the saved text follows.
  std::vector<std::string> changes;
  grid_->OnEditControlChange = [&](TObject* Sender, int ACol, int ARow, const std::string& Text) {
    EXPECT_EQ(Sender, popup);
    changes.push_back(std::to_string(ACol) + "," + std::to_string(ARow) + " " + Text);
  };
  e = Open(kCombo, 2);
  e->ButtonClick(e->DropDownButton());
  ASSERT_TRUE(QTest::qWaitForWindowActive(popup->Widget()));
  list->SetItemIndex(0);
  QTest::keyClick(list->Widget(), Qt::Key_Return);
  EXPECT_EQ(changes, (std::vector<std::string>{"2,2 A1"}));
  EXPECT_EQ(Editor()->SavedText(), "A1");
  EXPECT_EQ(Cell(kCombo, 2), "A1");
  Open(kDate, 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->Visible(); }));
  EXPECT_TRUE(Editor()->Visible()) << "an editor opened while the list's window was still active stays";

  // The same value again fires nothing; no selection still clicks.
  e = Open(kCombo, 2);
  e->ButtonClick(e->DropDownButton());
  EXPECT_EQ(list->ItemIndex(), 0) << "the cell's item is selected";
  QTest::keyClick(list->Widget(), Qt::Key_Return);
  e->ButtonClick(e->DropDownButton());
  list->SetItemIndex(-1);
  QTest::keyClick(list->Widget(), Qt::Key_Return);
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(log.size(), 4u);

  // Esc closes without a choice; a column without items shows no list.
  e->ButtonClick(e->DropDownButton());
  list->SetItemIndex(1);
  QTest::keyClick(list->Widget(), Qt::Key_Escape);
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(Cell(kCombo, 2), "A1");
  column->ClearListItem();
  e->ButtonClick(e->DropDownButton());
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(grid_->CurrentPopup(), popup);
}

// Deleting the grid clears the date form's editor and hides it. The later Return in its calendar
// then has no editor to write to.
TEST_F(GridPopups, AnEditorDestroyedUnderItsPopUp) {
  TVXInplaceEdit* e = Open(kDate);
  e->ButtonClick(e->DropDownButton());
  TDateSelectForm* date = GetDateSelectForm();
  ASSERT_TRUE(date->Visible());
  EXPECT_EQ(date->Editor(), e);
  EXPECT_EQ(grid_->CurrentPopup(), date);
  delete grid_;
  grid_ = nullptr;
  EXPECT_EQ(date->Editor(), nullptr);
  EXPECT_FALSE(date->Visible()) << "a pop-up whose editor goes hides";
  date->Calendar()->Calendar()->setSelectedDate(QDate(2024, 6, 1));
  QTest::keyClick(date->Calendar()->Calendar(), Qt::Key_Return);

  // The editor goes between the pop-up's deactivation and its posted close.
  Restart();
  e = Open(kTime);
  e->ButtonClick(e->DropDownButton());
  TTimeSelectForm* time = GetTimeSelectForm();
  ASSERT_TRUE(QTest::qWaitForWindowActive(time->Widget()));
  // Activating the main form deactivates the time pop-up, which posts its close. The grid is
  // deleted before processEvents runs that close, which must then leave the form hidden with no
  // editor.
  form_->Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !time->Active(); }));
  delete grid_;
  grid_ = nullptr;
  QApplication::processEvents();
  EXPECT_FALSE(time->Visible());
  EXPECT_EQ(time->Editor(), nullptr);

  // The list pop-up goes with its editor, its posted close with it.
  Restart();
  e = Open(kCombo);
  e->ButtonClick(e->DropDownButton());
  ASSERT_TRUE(QTest::qWaitForWindowActive(e->ListPopup()->Widget()));
  form_->Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e->ListPopup()->Active(); }));
  delete grid_;
  grid_ = nullptr;
  QApplication::processEvents();
}

// A hidden 220x90 grid on the form. Ctrl+Down moves it into the drop form, which takes its size
// and shows it. Esc returns it to the form, hidden again, and clears HostedGrid. Deleting it while
// shown hides the form and clears the column's DropGrid, after which the button shows nothing.
TEST_F(GridPopups, TheDropGridIsHostedAndReturned) {
  auto* drop = new TVXGrid(form_);
  drop->SetParent(form_);
  drop->SetBounds(10, 300, 220, 90);
  drop->SetVisible(false);
  TVXColumn* column = grid_->Columns()->GetColumn(kDrop);
  column->SetDropGrid(drop);
  TDropGridForm* popup = GetDropGridForm();

  TVXInplaceEdit* e = Open(kDrop);
  Key(e, Qt::Key_Down, Qt::ControlModifier);
  ASSERT_TRUE(popup->Visible());
  EXPECT_EQ(popup->HostedGrid(), drop);
  EXPECT_EQ(drop->Parent(), popup);
  EXPECT_TRUE(drop->Visible());
  EXPECT_EQ(popup->Width(), 220);
  EXPECT_EQ(popup->Height(), 90);
  QTest::keyClick(popup->Widget(), Qt::Key_Escape);
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(drop->Parent(), form_) << "back with its own parent";
  EXPECT_FALSE(drop->Visible()) << "and its own visibility";
  EXPECT_EQ(popup->HostedGrid(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Editor()->Focused(); }));

  // A drop grid that goes while shown: the pop-up hides, the column forgets it.
  e->ButtonClick(e->DropDownButton());
  ASSERT_TRUE(popup->Visible());
  delete drop;
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(popup->HostedGrid(), nullptr);
  EXPECT_EQ(column->DropGrid(), nullptr);
  e->ButtonClick(e->DropDownButton());
  EXPECT_FALSE(popup->Visible()) << "no drop grid, nothing to show";
}

// ---------------------------------------------------------------- GridEditGate

enum class Path { Typed, Backspace, Delete, CtrlV, ShiftInsert, MenuPaste, MenuCut, MenuDelete, Button, CtrlDown };

// Indexed by Path's value, so the ten names must stay in the enum's order.
const char* NameOf(Path p) {
  static const char* names[] = {"typed", "Backspace", "Delete", "Ctrl+V", "Shift+Insert",
                                "menu Paste", "menu Cut", "menu Delete", "button", "Ctrl+Down"};
  return names[static_cast<int>(p)];
}

// Runs one editing path at a time on row 1 of a column, with a writable or a read-only grid, and
// reports whether the cell changed.
class GridEditGate : public EditorForm {
 protected:
  // Takes the path on the cell of col (ReadOnly set just before the step
  // that would change the cell); true when the cell's text changed.
  bool Changes(Path path, int col, bool readOnly) {
    // The clipboard holds a date for the date column and "5" for the others. The cell's text is
    // saved so it can be restored at the end.
    const std::string before = Cell(col);
    QGuiApplication::clipboard()->setText(col == kDate ? "2023/1/2" : "5");
    TVXInplaceEdit* e = Open(col);
    // The grid is locked only just before the step that would change the cell. Opening the editor
    // and placing the caret happen while it is writable, so only the changing step meets the gate.
    auto lock = [&] {
      if (readOnly) grid_->SetReadOnly(true);
    };
    switch (path) {
      case Path::Typed:
        Caret(e, 0);
        lock();
        Key(e, Qt::Key_7);
        break;
      // No caret is set: Backspace acts at the end, where Open leaves the caret.
      case Path::Backspace:
        lock();
        Key(e, Qt::Key_Backspace);
        break;
      case Path::Delete:
        Caret(e, 0);
        lock();
        Key(e, Qt::Key_Delete);
        break;
      case Path::CtrlV:
        lock();
        Key(e, Qt::Key_V, Qt::ControlModifier);
        break;
      case Path::ShiftInsert:
        lock();
        Key(e, Qt::Key_Insert, Qt::ShiftModifier);
        break;
      case Path::MenuPaste:
        lock();
        e->PasteFromClipboard();
        break;
      case Path::MenuCut:
        // The text is selected while writable, so Cut and Clear have something to remove.
        e->SelectAll();
        lock();
        e->CutToClipboard();
        break;
      case Path::MenuDelete:
        e->SelectAll();
        lock();
        e->ClearSelection();
        break;
      case Path::Button:
        // Open while writable, then choose.
        e->ButtonClick(e->DropDownButton());
        lock();
        Choose(col);
        break;
      case Path::CtrlDown:
        lock();
        Key(e, Qt::Key_Down, Qt::ControlModifier);
        Choose(col);
        break;
    }
    const bool changed = Cell(col) != before;
    // Every pop-up is hidden, ReadOnly is reset and the text restored with SetCells, which is not
    // an edit, so each call starts from the same state.
    for (TCustomForm* p : {static_cast<TCustomForm*>(e->ListPopup()), static_cast<TCustomForm*>(GetDateSelectForm()),
                           static_cast<TCustomForm*>(GetTimeSelectForm())})
      p->Hide();
    grid_->SetReadOnly(false);
    grid_->SetCells(col, 1, before);
    return changed;
  }
  // The choice in the shown pop-up of the column, if one shows.
  void Choose(int col) {
    TVXInplaceEdit* e = Editor();
    if (col == kCombo || col == kList) {
      if (!e->ListPopup()->Visible()) return;
      e->ListPopup()->ListBox()->SetItemIndex(1);
      QTest::keyClick(e->ListPopup()->ListBox()->Widget(), Qt::Key_Return);
    } else if (col == kDate) {
      if (!GetDateSelectForm()->Visible()) return;
      GetDateSelectForm()->Calendar()->Calendar()->setSelectedDate(QDate(2022, 2, 2));
      QTest::keyClick(GetDateSelectForm()->Calendar()->Calendar(), Qt::Key_Return);
    } else if (col == kTime) {
      if (!GetTimeSelectForm()->Visible()) return;
      GetTimeSelectForm()->Picker()->SetTime(sys::EncodeTime(1, 2, 3, 0));
      QTest::mouseClick(GetTimeSelectForm()->OkButton()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    }
  }
};

// Table: for each path and column, whether a writable grid lets it change the cell.
TEST_F(GridEditGate, EveryPathAsksTheGrid) {
  // Whether each path changes a cell of a writable grid, per column type;
  // a read-only grid keeps every cell.
  struct Row {
    Path path;
    bool edit, combo, date, time, list;
  } table[] = {
      // path               edit   combo  date   time   list
      {Path::Typed,         true,  true,  true,  true,  false},
      {Path::Backspace,     true,  true,  false, true,  false},
      {Path::Delete,        true,  true,  false, true,  false},
      {Path::CtrlV,         true,  true,  false, true,  false},
      {Path::ShiftInsert,   true,  true,  true,  true,  false},
      {Path::MenuPaste,     true,  true,  true,  true,  false},
      {Path::MenuCut,       true,  true,  false, true,  false},
      {Path::MenuDelete,    true,  true,  false, true,  false},
      {Path::Button,        false, true,  true,  true,  true},
      {Path::CtrlDown,      false, true,  true,  true,  true},
  };
  for (const Row& r : table) {
    const std::pair<int, bool> cells[] = {
        {kEdit, r.edit}, {kCombo, r.combo}, {kDate, r.date}, {kTime, r.time}, {kList, r.list}};
    // Each path runs twice per column: writable, where the change must match the table, and
    // read-only, where it must not change the cell.
    for (auto [col, writable] : cells) {
      EXPECT_EQ(Changes(r.path, col, false), writable) << NameOf(r.path) << " in column " << col;
      EXPECT_FALSE(Changes(r.path, col, true)) << NameOf(r.path) << " in column " << col << ", read-only";
    }
  }
}

// The grid turns read-only after the editor opens. The button still fires OnButtonDown once per
// column, but no pop-up shows, and the drop grid stays on the form.
TEST_F(GridEditGate, AReadOnlyGridOpensNoPopUpButTellsTheButton) {
  auto* drop = new TVXGrid(form_);
  drop->SetParent(form_);
  drop->SetVisible(false);
  grid_->Columns()->GetColumn(kDrop)->SetDropGrid(drop);
  for (int col : {kCombo, kDate, kTime, kList, kDrop}) {
    int downs = 0;
    grid_->Columns()->GetColumn(col)->OnButtonDown = [&](TVXGrid*, TVXColumn*, bool&) { ++downs; };
    TVXInplaceEdit* e = Open(col);
    grid_->SetReadOnly(true);
    e->ButtonClick(e->DropDownButton());
    EXPECT_EQ(downs, 1) << col;
    for (TCustomForm* p : {static_cast<TCustomForm*>(e->ListPopup()), static_cast<TCustomForm*>(GetDateSelectForm()),
                           static_cast<TCustomForm*>(GetTimeSelectForm()), static_cast<TCustomForm*>(GetDropGridForm())})
      EXPECT_FALSE(p->Visible()) << col;
    EXPECT_EQ(drop->Parent(), form_);
    grid_->SetReadOnly(false);
  }
}

}  // namespace
}  // namespace vcl
