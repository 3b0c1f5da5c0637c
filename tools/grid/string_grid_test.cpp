// The string grid: cells, objects, row and column views, data that follows
// moves, and in-place editing driven by keys on a real form.
#include "tools/grid/string_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "platform/gdi/metafile.h"
#include "tools/grid/grid_test_support.h"
#include "tools/grid/inplace_edit.h"

namespace vcl {
namespace {

using grid_test::GridForm;

class Thing : public TObject {};

TEST_F(GridForm, CellsObjectsAndViews) {
  auto* g = Make<TStringGrid>();
  Thing a, b;
  EXPECT_EQ(g->Cells(2, 3), "") << "a cell never set reads empty";
  EXPECT_EQ(g->Objects(2, 3), nullptr);
  g->SetCells(2, 3, "x");
  g->SetObjects(2, 3, &a);
  EXPECT_EQ(g->Cells(2, 3), "x");
  EXPECT_EQ(g->Objects(2, 3), &a);

  TStringGridStrings row = g->Rows(3);
  EXPECT_EQ(row.Count(), 5);
  EXPECT_EQ(row.Strings(2), "x");
  EXPECT_EQ(row.Add(""), 0) << "Add fills the first empty string";
  EXPECT_EQ(g->Cells(0, 3), " ") << "an empty text is stored as a blank";
  EXPECT_EQ(row.Add("y"), 1);
  sys::TStringList list;
  list.AddObject("p", &b);
  list.Add("q");
  g->Cols(4).Assign(list);
  EXPECT_EQ(g->Cells(4, 0), "p");
  EXPECT_EQ(g->Objects(4, 0), &b);
  EXPECT_EQ(g->Cells(4, 1), "q");
  EXPECT_EQ(g->Cols(4).Count(), 5);
  g->Rows(1).Assign(g->Rows(3));
  EXPECT_EQ(g->Cells(2, 1), "x");
  for (const auto& f : {std::function<void()>([&] { g->Rows(1).Insert(0, "z"); }),
                        std::function<void()>([&] { g->Cols(1).Delete(0); })}) {
    try {
      f();
      FAIL();
    } catch (const EInvalidGridOperation& e) {
      EXPECT_STREQ(e.what(), "Cannot insert or delete rows from grid");
    }
  }
  EXPECT_THROW(row.Strings(5), sys::EListError);
  EXPECT_THROW(g->SetCells(5, 0, "out"), EInvalidGridOperation);
  // Rows that fall away take their cells.
  g->SetRowCount(3);
  g->SetRowCount(5);
  EXPECT_EQ(g->Cells(2, 3), "");
  EXPECT_EQ(g->Cells(2, 1), "x");
}

TEST_F(GridForm, DataFollowsRowAndColumnMoves) {
  auto* g = Make<TStringGrid>();
  g->SetRowCount(6);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 5; ++c) g->SetCells(c, r, std::to_string(c) + ":" + std::to_string(r));
  std::vector<std::string> events;
  g->OnRowMoved = [&](TObject*, int f, int t) { events.push_back("row " + std::to_string(f) + ">" + std::to_string(t)); };
  g->MoveRow(1, 4);
  EXPECT_EQ(g->Cells(2, 4), "2:1");
  EXPECT_EQ(g->Cells(2, 1), "2:2");
  EXPECT_EQ(g->Cells(2, 3), "2:4");
  g->MoveRow(4, 1);
  EXPECT_EQ(g->Cells(2, 1), "2:1");
  g->MoveColumn(3, 1);
  EXPECT_EQ(g->Cells(1, 2), "3:2");
  EXPECT_EQ(g->Cells(2, 2), "1:2");
  g->DeleteRow(2);
  EXPECT_EQ(g->RowCount(), 5);
  EXPECT_EQ(g->Cells(0, 2), "0:3");
  EXPECT_EQ(events, (std::vector<std::string>{"row 1>4", "row 4>1", "row 2>5"}));

  // A row dragged with the mouse takes its cells along.
  g->SetScrollBars(ssNone);
  SetClientSize(g, 400, 200);
  g->SetOptions(kDefaultGridOptions + TGridOptions{goRowMoving});
  Press(g, 10, 30);  // row 1
  Move(g, 10, 85);   // row 3
  Release(g, 10, 85);
  EXPECT_EQ(g->Cells(1, 3), "3:1");
  EXPECT_EQ(g->Cells(1, 1), "3:3");
}

TEST_F(GridForm, DefaultDrawingWritesTheTextTwoPixelsIn) {
  auto* g = Make<TStringGrid>();
  g->SetScrollBars(ssNone);
  SetClientSize(g, 300, 120);
  g->SetCells(1, 1, "abc");
  gdi::MetafileDc dc;
  g->PaintTo(dc);
  int found = 0;
  for (const gdi::Record& r : dc.Records())
    if (r.text == "abc") {
      ++found;
      EXPECT_EQ(r.rect.Left, 67);
      EXPECT_EQ(r.rect.Top, 27);
    }
  EXPECT_EQ(found, 1);
}

// Editing by keys: F2 opens, typing writes through, Esc takes it back,
// typing on the grid opens with the character, Enter keeps it.
class GridEditing : public GridForm {
 protected:
  void SetUp() override {
    GridForm::SetUp();
    form_->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
    grid_ = Make<TStringGrid>();
    grid_->SetOptions(kDefaultGridOptions + TGridOptions{goEditing});
    grid_->SetCells(1, 1, "old");
    grid_->OnSetEditText = [this](TObject*, int c, int r, const std::string& v) {
      edits_.push_back(std::to_string(c) + "," + std::to_string(r) + "=" + v);
    };
    grid_->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid_->Focused(); }));
  }
  TInplaceEdit* Editor() const { return grid_->InplaceEditor(); }
  bool EditorShown() const { return Editor() && Editor()->Visible(); }

  TStringGrid* grid_ = nullptr;
  std::vector<std::string> edits_;
};

TEST_F(GridEditing, F2TypingEnterAndEsc) {
  QTest::keyClick(grid_->Widget(), Qt::Key_F2);
  ASSERT_TRUE(EditorShown());
  EXPECT_TRUE(grid_->EditorMode());
  EXPECT_EQ(Editor()->Text(), "old");
  EXPECT_TRUE(edits_.empty()) << "loading the editor is no edit";
  QTest::keyClicks(Editor()->Widget(), "xy");
  EXPECT_EQ(grid_->Cells(1, 1), "oldxy") << "F2 puts the caret at the end; each change is written";
  EXPECT_EQ(edits_, (std::vector<std::string>{"1,1=oldx", "1,1=oldxy"}));
  QTest::keyClick(Editor()->Widget(), Qt::Key_Escape);
  EXPECT_EQ(grid_->Cells(1, 1), "old") << "Esc takes back what was typed";
  EXPECT_FALSE(EditorShown());
  EXPECT_FALSE(grid_->EditorMode());

  edits_.clear();
  QTest::keyClick(grid_->Widget(), Qt::Key_Z);
  ASSERT_TRUE(EditorShown()) << "typing on the grid opens the editor";
  EXPECT_EQ(Editor()->Text(), "z") << "the character replaces the text";
  QTest::keyClick(Editor()->Widget(), Qt::Key_Return);
  EXPECT_FALSE(EditorShown());
  EXPECT_EQ(grid_->Cells(1, 1), "z") << "Enter keeps the text";
  EXPECT_EQ(edits_.front(), "1,1=z");

  // Enter on the grid opens the editor again; a text set by the program
  // shows in it and is no edit.
  QTest::keyClick(grid_->Widget(), Qt::Key_Return);
  ASSERT_TRUE(EditorShown());
  edits_.clear();
  grid_->SetCells(1, 1, "from code");
  EXPECT_EQ(Editor()->Text(), "from code");
  EXPECT_TRUE(edits_.empty());
  // Down hands the key to the grid, which moves and closes the editor.
  QTest::keyClick(Editor()->Widget(), Qt::Key_Down);
  EXPECT_EQ(grid_->Row(), 2);
  EXPECT_FALSE(EditorShown());
}

// The editor stays open when the focus goes to it from the grid of a window
// that is not active yet: the form names the editor its active control
// before the application's focus follows.
TEST_F(GridEditing, TheEditorStaysWhenFocusedInAWindowNotYetActive) {
  QTest::keyClick(grid_->Widget(), Qt::Key_F2);
  ASSERT_TRUE(EditorShown());
  grid_->SetFocus();
  ASSERT_TRUE(EditorShown());
  TForm other(nullptr);
  other.SetBounds(700, 20, 200, 100);
  other.Show();
  other.Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(other.Widget()));
  Editor()->SetFocus();
  EXPECT_EQ(form_->ActiveControl(), Editor());
  EXPECT_TRUE(EditorShown());
}

TEST_F(GridEditing, ClickOnTheCurrentCellOpensTheEditorAndTabMoves) {
  grid_->SetScrollBars(ssNone);
  SetClientSize(grid_, 300, 120);
  grid_->SetOptions(kDefaultGridOptions + TGridOptions{goEditing, goTabs});
  Press(grid_, 70, 30);
  Release(grid_, 70, 30);
  ASSERT_TRUE(EditorShown());
  EXPECT_EQ(Editor()->BoundsRect(), (TRect{65, 25, 129, 49})) << "the editor covers the cell";
  QTest::keyClick(Editor()->Widget(), Qt::Key_Tab);
  EXPECT_EQ(grid_->Col(), 2);
  EXPECT_EQ(grid_->Row(), 1);
  // A click on another cell moves there; the editor follows only in editor mode.
  Press(grid_, 140, 60);
  Release(grid_, 140, 60);
  EXPECT_EQ(grid_->Col(), 2);
  EXPECT_EQ(grid_->Row(), 2);
}

// The focused cell of a selection is drawn plain with a focus frame, unless
// goDrawFocusSelected asks for it highlighted like the rest.
TEST_F(GridEditing, FocusedCellAndDrawFocusSelected) {
  grid_->SetScrollBars(ssNone);
  SetClientSize(grid_, 300, 120);
  grid_->SetOptions(kDefaultGridOptions);
  grid_->SetSelection({1, 1, 2, 2});
  auto fillOf = [&](const TRect& cell) {
    gdi::MetafileDc dc;
    grid_->PaintTo(dc);
    COLORREF color = 0xFFFFFFFF;
    bool framed = false;
    for (const gdi::Record& r : dc.Records()) {
      if (r.kind == gdi::RecordKind::FillRect && r.rect == cell) color = r.attrs.brush.color;
      if (r.kind == gdi::RecordKind::Invert && r.rect.Left == cell.Left && r.rect.Top == cell.Top) framed = true;
    }
    return std::make_pair(color, framed);
  };
  const TRect focused{130, 50, 194, 74}, other{65, 25, 129, 49};
  EXPECT_EQ(fillOf(focused), std::make_pair(gdi::ColorToRGB(clWindow), true));
  EXPECT_EQ(fillOf(other).first, gdi::ColorToRGB(clHighlight));
  grid_->SetOptions(kDefaultGridOptions + TGridOptions{goDrawFocusSelected});
  EXPECT_EQ(fillOf(focused).first, gdi::ColorToRGB(clHighlight));
}

// A grid whose cells take digits only, and whose column 3 is read-only.
class DigitGrid : public TStringGrid {
 public:
  using TStringGrid::TStringGrid;

 protected:
  bool CanEditAcceptKey(WideChar Key) override { return Key >= '0' && Key <= '9'; }
  bool CanEditModify() override { return Col() != 3; }
};

TEST_F(GridEditing, AlwaysShownEditorHandsArrowsOverAtItsEdgesAndFiltersKeys) {
  auto* g = Make<DigitGrid>();
  g->SetCells(1, 1, "123");
  g->SetCells(3, 1, "777");
  g->SetOptions(kDefaultGridOptions + TGridOptions{goEditing, goAlwaysShowEditor});
  ASSERT_TRUE(g->InplaceEditor() && g->InplaceEditor()->Visible()) << "shown without being asked";
  TInplaceEdit* e = g->InplaceEditor();
  EXPECT_EQ(e->Text(), "123");
  e->SetFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return e->Focused(); }));
  e->SetSelStart(1);
  e->SetSelLength(0);
  QTest::keyClick(e->Widget(), Qt::Key_Right);
  EXPECT_EQ(g->Col(), 1) << "inside the text the caret moves";
  e->SelectAll();
  QTest::keyClick(e->Widget(), Qt::Key_Right);
  EXPECT_EQ(g->Col(), 2) << "with the whole text selected the grid moves";
  EXPECT_TRUE(e->Visible());
  QTest::keyClicks(e->Widget(), "a4b5");
  EXPECT_EQ(g->Cells(2, 1), "45") << "refused characters do not reach the cell";
  QTest::keyClick(e->Widget(), Qt::Key_Right);
  EXPECT_EQ(g->Col(), 3) << "the caret at the end hands Right over";
  QTest::keyClicks(e->Widget(), "9");
  QTest::keyClick(e->Widget(), Qt::Key_Backspace);
  QTest::keyClick(e->Widget(), Qt::Key_Delete);
  EXPECT_EQ(g->Cells(3, 1), "777") << "a cell the grid may not modify keeps its text";
}

}  // namespace
}  // namespace vcl
