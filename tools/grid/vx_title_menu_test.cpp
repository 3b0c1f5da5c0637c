// The title menu of the data-entry grid: which items a column allows, what
// each choice does to the grid, the items' size and pixels, and the menu's
// hold on a grid that goes away or that another grid replaces.
#include "tools/grid/vx_title_menu.h"

#include <QAction>
#include <QMenu>

#include "platform/base/registry.h"
#include "platform/base/test_folder.h"
#include "tools/grid/grid_test_support.h"
#include "tools/grid/vx_grid.h"

namespace vcl {
namespace {

using grid_test::GridForm;
namespace texts = title_menu_texts;

// The menu is one per process, so TearDown closes a pop-up a test left open before the next test
// starts.
class TitleMenu : public GridForm {
 protected:
  void TearDown() override {
    if (TTitleMenu* m = TTitleMenu::Existing(); m && m->Menu() && m->Menu()->ShownMenu())
      m->Menu()->ShownMenu()->hide();
    GridForm::TearDown();
  }
  // A grid of cols columns, each width wide, the control total wide.
  TVXGrid* Grid(int cols, int width, int total) {
    auto* g = Make<TVXGrid>();
    g->SetColCount(cols);
    for (int c = 0; c < cols; ++c) g->SetColWidths(c, width);
    g->SetBounds(g->Left(), g->Top(), total, 200);
    return g;
  }
  static TTitleMenu& Menu() { return TTitleMenu::Instance(); }
  static TMenuItem* Item(TTitleMenu::TItemIndex i) { return Menu().Item(i); }
  // The shown menu's action of item i.
  static QAction* Action(TTitleMenu::TItemIndex i) {
    const QList<QAction*> actions = Menu().Menu()->ShownMenu()->actions();
    return actions.at(static_cast<int>(i));
  }
  static QMenu* Shown() { return Menu().Menu()->ShownMenu(); }
  static void Choose(TVXGrid* g, int col, TTitleMenu::TItemIndex i) {
    ShowTitleMenu(*g, col, {100, 100});
    // Asserting the action is enabled makes a choice that Prepare disabled fail the test rather
    // than run anyway.
    ASSERT_TRUE(Action(i)->isEnabled());
    Action(i)->trigger();
  }
};

// Each case sums the widths of columns 0..col against the grid's width and compares FixedCols with
// col + 1.
TEST_F(TitleMenu, OpeningDecidesWhichItemsAreUsableAndHowTheFixItemReads) {
  struct Case {
    int col, fixedCols, width;  // grid of 5 columns 64 wide
    bool hide, fix;
    const char* fixCaption;  // null: not checked (the caption stays as it was)
  } cases[] = {
      {-1, 1, 500, false, false, nullptr},            // right of the last column
      {5, 1, 500, false, false, nullptr},             // past ColCount
      {4, 1, 500, true, false, texts::kFixColumns},   // the last column
      {1, 1, 500, true, true, texts::kFixColumns},    //
      {2, 3, 500, true, true, texts::kUnfixColumns},  // FixedCols = c + 1
      {0, 1, 500, true, true, texts::kUnfixColumns},  //
      {3, 1, 256, true, false, texts::kFixColumns},   // 4 x 64 = 256 fills the grid
      {2, 1, 256, true, true, texts::kFixColumns},    // 192 does not
  };
  for (const Case& c : cases) {
    // Each case gets a fresh grid, deleted at the end, so the menu rebinds every time.
    TVXGrid* g = Grid(5, 64, c.width);
    g->SetFixedCols(c.fixedCols);
    ShowTitleMenu(*g, c.col, {100, 100});
    const std::string at = "column " + std::to_string(c.col) + ", width " + std::to_string(c.width);
    EXPECT_EQ(Menu().Grid(), g) << at;
    EXPECT_EQ(Menu().Column(), c.col) << at;
    EXPECT_EQ(Item(TTitleMenu::miHideColumn)->Enabled, c.hide) << at;
    EXPECT_EQ(Item(TTitleMenu::miFixColumns)->Enabled, c.fix) << at;
    EXPECT_TRUE(Item(TTitleMenu::miShowAllColumns)->Enabled) << at;
    EXPECT_TRUE(Item(TTitleMenu::miForgetWidths)->Enabled) << at;
    if (c.fixCaption) {
      EXPECT_EQ(Item(TTitleMenu::miFixColumns)->Caption, c.fixCaption) << at;
    }
    ASSERT_TRUE(Shown() && Shown()->isVisible()) << at;
    // The item's Enabled must reach the Qt action the user actually clicks.
    EXPECT_EQ(Action(TTitleMenu::miFixColumns)->isEnabled(), c.fix)
        << "the shown menu follows the items, " << at;
    delete g;
  }
  // The fix item's caption is left out, since each opening rewrites it.
  EXPECT_EQ(Item(TTitleMenu::miHideColumn)->Caption, texts::kHideColumn);
  EXPECT_EQ(Item(TTitleMenu::miShowAllColumns)->Caption, texts::kShowAllColumns);
  EXPECT_EQ(Item(TTitleMenu::miForgetWidths)->Caption, texts::kForgetWidths);
  EXPECT_EQ(Menu().Menu()->Owner(), Application);
  EXPECT_EQ(Menu().Images()->Owner(), Application);
  EXPECT_EQ(Menu().Images()->Count(), 3);
}

TEST_F(TitleMenu, ARightClickOnATitleOpensTheMenuForThatColumn) {
  TVXGrid* g = Grid(5, 64, 500);
  // x falls 20 pixels into column 1, past column 0's 64 pixels plus one; y 5 is in the title row.
  QTest::mouseClick(Viewport(g), Qt::RightButton, {}, QPoint(64 + 1 + 20, 5));
  ASSERT_TRUE(Shown() && Shown()->isVisible());
  EXPECT_EQ(Menu().Grid(), g);
  EXPECT_EQ(Menu().Column(), 1);
}

TEST_F(TitleMenu, FixingAndUnfixingColumns) {
  TVXGrid* g = Grid(6, 64, 500);
  // Fixing from column 2 fixes three columns; reopening there shows the unfix text, which clears
  // them.
  Choose(g, 2, TTitleMenu::miFixColumns);
  EXPECT_EQ(g->FixedCols(), 3);
  ShowTitleMenu(*g, 2, {100, 100});
  EXPECT_EQ(Item(TTitleMenu::miFixColumns)->Caption, texts::kUnfixColumns);
  Action(TTitleMenu::miFixColumns)->trigger();
  EXPECT_EQ(g->FixedCols(), 0);
}

TEST_F(TitleMenu, ForgettingWidthsDeletesTheSavedOnesAndConfirms) {
  sys::testing_support::TestFolder folder;
  // The registry is redirected to a scratch folder, and the handler records each message box and
  // answers OK, so no dialog waits for input.
  sys::ScopedRegistryFolder store{folder.path()};
  std::vector<MessageBoxRequest> boxes;
  const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return IDOK;
  });
  form_->SetName("frmMenu");
  TVXGrid* g = Grid(3, 64, 500);
  g->SetName("Grid1");
  g->SetReadSaveWidth(true);
  g->SaveProperty();
  // The stored key joins the grid's key prefix with the form's and the grid's names.
  const std::string key = std::string(TVXGrid::kSavedWidthsKey) + "frmMenuGrid1";
  ASSERT_TRUE(sys::TRegistry().KeyExists(key));
  Choose(g, 1, TTitleMenu::miForgetWidths);
  SetMessageBoxHandler(previous);
  EXPECT_FALSE(sys::TRegistry().KeyExists(key));
  EXPECT_FALSE(g->ReadSaveWidth());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "下次打开该窗体时生效！");
  EXPECT_EQ(boxes[0].Caption, "提示");
}

TEST_F(TitleMenu, HidingAColumnAndShowingThemAllAgain) {
  TVXGrid* g = Grid(5, 64, 600);
  // Widened so the saved width differs from the other columns' 64.
  g->SetColWidths(1, 80);
  Choose(g, 1, TTitleMenu::miHideColumn);
  EXPECT_EQ(g->ColWidths(1), -1);
  EXPECT_EQ(g->Columns()->GetColumn(1)->SavedWidth(), 80);
  EXPECT_TRUE(g->Columns()->GetColumn(1)->ColumnVisible()) << "the column's visibility is not changed";

  // A column the program hides has ColumnVisible false, which is what ShowAllColumnsClick skips.
  g->Columns()->GetColumn(3)->SetColumnVisible(false);  // hidden by the program
  Choose(g, 0, TTitleMenu::miShowAllColumns);
  EXPECT_EQ(g->ColWidths(1), 80);
  EXPECT_EQ(g->ColWidths(3), -1) << "a column the program hid stays hidden";
}

// A grid that counts how often its column widths change.
class WidthCountingGrid : public TVXGrid {
 public:
  using TVXGrid::TVXGrid;
  int widthChanges = 0;

 protected:
  // Counts each change, then passes it on so the grid still reacts.
  void ColWidthsChanged() override {
    ++widthChanges;
    TVXGrid::ColWidthsChanged();
  }
};

// Hiding keeps the width in SavedWidth and narrows the column in one step,
// without passing through other widths on the way.
TEST_F(TitleMenu, HidingAColumnChangesItsWidthOnce) {
  // A column the program hid already has width -1, so SavedWidth takes -1 and setting -1 again
  // counts no change.
  const struct {
    const char* what;
    int width;
    bool visible;
    int saved, changes;
  } cases[] = {
      {"shown", 80, true, 80, 1},
      {"narrow", 3, true, 3, 1},
      {"hidden by the program", 70, false, -1, 0},
  };
  for (const auto& c : cases) {
    auto* g = Make<WidthCountingGrid>();
    g->SetColCount(4);
    g->SetColWidths(1, c.width);
    g->Columns()->GetColumn(1)->SetColumnVisible(c.visible);
    // Reset after setup, so only the hide itself is counted.
    g->widthChanges = 0;
    Choose(g, 1, TTitleMenu::miHideColumn);
    EXPECT_EQ(g->ColWidths(1), -1) << c.what;
    EXPECT_EQ(g->Columns()->GetColumn(1)->SavedWidth(), c.saved) << c.what;
    EXPECT_EQ(g->Columns()->GetColumn(1)->ColumnVisible(), c.visible) << c.what;
    EXPECT_EQ(g->widthChanges, c.changes) << c.what;
    delete g;
  }
}

TEST_F(TitleMenu, ShowingAllColumnsCutsTheFixedColumnsBackToTheGridsWidth) {
  TVXGrid* g = Grid(6, 100, 250);
  g->SetFixedCols(4);
  Choose(g, 0, TTitleMenu::miShowAllColumns);
  EXPECT_EQ(g->FixedCols(), 2) << "100 + 100 + 100 reaches 250 at column 2";
}

TEST_F(TitleMenu, ItemsMeasureTheirCaptionAndShortcut) {
  // The 1 x 1 image only gives a DC to measure text with.
  QImage scratch(1, 1, QImage::Format_RGB32);
  gdi::ImageDc dc(scratch);
  TCanvas canvas;
  canvas.SetHandle(&dc);
  TMenuItem* hide = Item(TTitleMenu::miHideColumn);
  int w = 0, h = 0;
  Menu().MeasureItem(hide, &canvas, w, h);
  EXPECT_EQ(w, canvas.TextWidth(texts::kHideColumn) + 40);
  EXPECT_EQ(h, 22);
  // A stand-alone item with a shortcut checks the extra width of the shortcut text plus 10.
  TMenuItem probe(nullptr);
  probe.Caption = "Probe";
  probe.ShortCut = scCtrl | 'H';
  Menu().MeasureItem(&probe, &canvas, w, h);
  EXPECT_EQ(w, canvas.TextWidth("Probe") + 40 + canvas.TextWidth("Ctrl+H") + 10);
  // The canvas lets go of the stack DC before the test moves on.
  canvas.SetHandle(nullptr);

  TVXGrid* g = Grid(5, 64, 500);
  ShowTitleMenu(*g, 1, {100, 100});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Shown()));
  // The shown menu's action heights show the measured 22 pixels reach Qt.
  for (auto i : {TTitleMenu::miHideColumn, TTitleMenu::miForgetWidths})
    EXPECT_EQ(Shown()->actionGeometry(Action(i)).height(), 22) << i;
}

// Items painted into a bitmap the way the menu paints them.
class TitleMenuPixels : public TitleMenu {
 protected:
  static constexpr int kW = 160, kH = 22;
  TColor At(int x, int y) { return static_cast<TColor>(gdi::ColorToRGB(bitmap_.Canvas()->Pixels(x, y))); }
  void Draw(TTitleMenu::TItemIndex i, TOwnerDrawState state) {
    bitmap_.SetSize(kW, kH);
    // Red marks any pixel the item fails to paint.
    bitmap_.Canvas()->Brush->Color = clRed;
    bitmap_.Canvas()->FillRect({0, 0, kW, kH});
    Menu().AdvancedDrawItem(Item(i), bitmap_.Canvas(), {0, 0, kW, kH}, state);
  }
  // The image's pixels (alpha > 0) in the list.
  static bool Covered(int index, int x, int y) {
    // Out-of-range coordinates read as uncovered, so the shadow test can look at offsets left of
    // or above the image.
    if (x < 0 || y < 0 || x >= 16 || y >= 16) return false;
    return qAlpha(Menu().Images()->Image(index).pixel(x, y)) > 0;
  }
  static TColor C(int r, int g, int b) { return static_cast<TColor>(gdi::RGB(r, g, b)); }
  TBitmap bitmap_;
};

TEST_F(TitleMenuPixels, APlainItemHasTheBackgroundTheStripAndItsImage) {
  Draw(TTitleMenu::miShowAllColumns, {});
  // x 157 lies right of the text rectangle, which ends at kW - 20 = 140, so only the background is
  // there.
  EXPECT_EQ(At(kW - 3, 2), TTitleMenu::kBackground);
  EXPECT_EQ(At(21, 0), TTitleMenu::kImageStrip);
  EXPECT_EQ(At(22, 0), TTitleMenu::kBackground) << "the strip is 22 pixels wide";
  int ink = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (Covered(1, x, y)) {
        ++ink;
        // A plain item's box starts at y 1, so the image is at (2, 3); both sides go through the
        // same colour conversion.
        EXPECT_EQ(At(2 + x, 3 + y), static_cast<TColor>(gdi::ColorToRGB(static_cast<TColor>(
                                        gdi::FromQColor(QColor(Menu().Images()->Image(1).pixel(x, y)))))))
            << "image at the box + 2: " << x << "," << y;
      }
  EXPECT_GT(ink, 20);
  EXPECT_FALSE(Covered(1, 0, 15) || Covered(1, 8, 15)) << "the strip's missing row is transparent";
  int grey = 0, black = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 30; x < kW - 20; ++x) {
      grey += At(x, y) == clGray;
      black += At(x, y) == clBlack;
    }
  EXPECT_GT(black, 10) << "an enabled caption is black";
  EXPECT_EQ(grey, 0);

  // The state says selected, but the disabled item must still be drawn plain; Enabled is restored
  // because the menu outlives the test.
  Item(TTitleMenu::miShowAllColumns)->Enabled = false;
  Draw(TTitleMenu::miShowAllColumns, TOwnerDrawState{} << odSelected << odDisabled);
  Item(TTitleMenu::miShowAllColumns)->Enabled = true;
  EXPECT_EQ(At(kW - 3, 2), TTitleMenu::kBackground) << "a disabled item is never drawn selected";
  grey = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 30; x < kW - 20; ++x) grey += At(x, y) == clGray;
  EXPECT_GT(grey, 10) << "a disabled caption is grey";
}

TEST_F(TitleMenuPixels, ASelectedItemIsFramedAndItsImageCastsAShadow) {
  const TTitleMenu::TItemIndex item = TTitleMenu::miHideColumn;
  Draw(item, TOwnerDrawState{} << odSelected);
  EXPECT_EQ(At(0, 0), TTitleMenu::kSelectedFrame);
  EXPECT_EQ(At(kW - 1, kH - 1), TTitleMenu::kSelectedFrame);
  EXPECT_EQ(At(kW - 3, 2), TTitleMenu::kSelectedFill);
  // The box starts at (0, 1): the shadow at +3, the image at +1.
  const TColor dark = C(109, 113, 126);  // 182, 189, 210 times 60 / 100, rounded
  int shadow = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The box starts at (0, 1), so shadow pixel (x, y) lands at (3 + x, 4 + y), and the image
      // pixel over it is one column left and two rows up.
      const int px = 3 + x, py = 4 + y;
      if (Covered(0, px - 1, py - 2)) continue;  // the image lies over it
      EXPECT_EQ(At(px, py), Covered(0, x, y) ? dark : TTitleMenu::kSelectedFill) << x << "," << y;
      shadow += Covered(0, x, y);
    }
  EXPECT_GT(shadow, 5);
  // Row 19 is the shadow's bottom row, 4 + 15, which the image leaves clear.
  for (int x = 3; x < 19; ++x)
    EXPECT_EQ(At(x, 19), TTitleMenu::kSelectedFill) << "the shadow's missing row is clear, " << x;

  // A checked item frames its image box instead.
  Item(item)->Checked = true;
  Draw(item, TOwnerDrawState{} << odChecked);
  Item(item)->Checked = false;
  // The box is x 0..21 and y 1..21, both ends exclusive, so its frame ends at (20, 20) and x 21 is
  // strip again.
  EXPECT_EQ(At(0, 1), TTitleMenu::kSelectedFrame);
  EXPECT_EQ(At(20, 20), TTitleMenu::kSelectedFrame);
  EXPECT_EQ(At(21, 20), TTitleMenu::kImageStrip);
}

TEST_F(TitleMenuPixels, TheShownMenuIsPaintedByItsItems) {
  TVXGrid* g = Grid(5, 64, 500);
  ShowTitleMenu(*g, 1, {100, 100});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Shown()));
  const QImage shot = Shown()->grab().toImage();
  const QRect r = Shown()->actionGeometry(Action(TTitleMenu::miForgetWidths));
  // 20 pixels in lies within the 22-pixel strip; two pixels short of the right edge is plain
  // background.
  EXPECT_EQ(QColor(shot.pixel(r.left() + 20, r.top() + 2)),
            gdi::ToQColor(gdi::ColorToRGB(TTitleMenu::kImageStrip)));
  EXPECT_EQ(QColor(shot.pixel(r.right() - 2, r.top() + 2)),
            gdi::ToQColor(gdi::ColorToRGB(TTitleMenu::kBackground)));
}

TEST_F(TitleMenu, ADestroyedGridLeavesTheMenuWithoutAGrid) {
  TVXGrid* g = Grid(5, 64, 500);
  ShowTitleMenu(*g, 1, {100, 100});
  ASSERT_TRUE(Shown()->isVisible());
  // The action is kept before the grid dies, to stand for a click still on its way.
  QAction* hide = Action(TTitleMenu::miHideColumn);
  // Deleting the grid fires its free notification, and Forget clears the grid and closes the menu.
  delete g;
  EXPECT_EQ(Menu().Grid(), nullptr);
  EXPECT_FALSE(Shown()->isVisible()) << "the menu closes with its grid";
  hide->trigger();  // a choice still on its way does nothing
  Menu().ShowAllColumnsClick(nullptr);
  Menu().FixColumnsClick(nullptr);
  Menu().ForgetWidthsClick(nullptr);
}

TEST_F(TitleMenu, TwoGridsShareTheMenuAndEachOpeningRebindsIt) {
  TVXGrid* first = Grid(5, 64, 500);
  auto* other = new TForm(nullptr);
  other->SetBounds(300, 300, 400, 300);
  other->Show();
  // The second grid is owned by another form, so deleting that form destroys it too.
  auto* second = new TVXGrid(other);
  second->SetParent(other);
  second->SetBounds(0, 0, 380, 200);

  ShowTitleMenu(*first, 1, {100, 100});
  TTitleMenu* shared = &Menu();
  ShowTitleMenu(*second, 2, {400, 400});
  EXPECT_EQ(&Menu(), shared);
  EXPECT_EQ(Menu().Grid(), second);
  // The choice must reach only the grid bound last.
  Action(TTitleMenu::miHideColumn)->trigger();
  EXPECT_EQ(second->ColWidths(2), -1);
  EXPECT_EQ(first->ColWidths(2), 64);

  delete first;  // no longer served: the menu keeps its grid
  EXPECT_EQ(Menu().Grid(), second);
  // Deleting the form frees the served grid, and the notification clears the binding.
  delete other;
  EXPECT_EQ(Menu().Grid(), nullptr);
}

}  // namespace
}  // namespace vcl
