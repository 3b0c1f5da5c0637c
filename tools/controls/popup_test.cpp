// The drop-down edit's pop-up and the combo box with its tree pop-up, on a
// real form under a pinned screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "platform/base/exception.h"
#include "platform/vcl/forms.h"
#include "tools/controls/combo_box.h"
#include "tools/controls/drop_down.h"

using namespace vcl;

namespace {

// A drop-down edit and a combo box sit on an active form. TearDown removes any screen override, so
// a pinned work area does not affect later tests.
class ControlsPopupForm : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    form_ = new TForm(nullptr);
    form_->SetBounds(40, 40, 360, 220);
    drop_ = new TVXDropDown(form_);
    drop_->SetParent(form_);
    drop_->SetBounds(10, 10, 150, 21);
    drop_->SetButtonVisible(true);
    combo_ = new TVXComboBox(form_);
    combo_->SetParent(form_);
    combo_->SetBounds(10, 50, 150, 21);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
  }
  void TearDown() override {
    delete form_;
    Screen->ClearOverride();
  }
  // A screen whose bottom lies `below` pixels under the drop-down's client
  // origin and whose right edge `right` pixels right of it.
  void PinScreen(int below, int right) {
    // Screen rectangle and work area are pinned to the same size, measured from the drop-down's
    // client origin.
    const TPoint o = drop_->ClientOrigin();
    Screen->SetOverride({0, 0, o.x + right, o.y + below}, {0, 0, o.x + right, o.y + below});
  }
  void ClickButton(TVXEdit* e) { QTest::mouseClick(e->Button()->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }

  TForm* form_ = nullptr;
  TVXDropDown* drop_ = nullptr;
  TVXComboBox* combo_ = nullptr;
};

// Behaviour 8 for the drop-down edit.
TEST_F(ControlsPopupForm, DropDownCreatesOncePlacesAndHidesOnDeactivation) {
  // Records the callback order; initialisation should run only on the first opening.
  std::vector<std::string> log;
  drop_->OnInitData = [&](TVXDropDown* d, TMYPopupForm* p) {
    EXPECT_EQ(d, drop_);
    EXPECT_EQ(p->Width(), drop_->Width());
    EXPECT_EQ(p->Height(), 100);
    log.push_back("init");
  };
  drop_->OnDropDown = [&](TVXDropDown*, TMYPopupForm*) { log.push_back("drop"); };
  // The pop-up is 100 high on a 21-high control. below = 149 is the edge case: 100 + 50 = 150 >
  // 149, so it opens above, as with 120. With 200 it opens below. right = 140 is less than 150 +
  // 50, so the pop-up is right-aligned.
  struct Place {
    int below, right;
    bool above, rightAligned;
  } places[] = {{200, 600, false, false}, {120, 600, true, false}, {200, 140, false, true}, {149, 600, true, false}};
  TMYPopupForm* first = nullptr;
  for (const Place& p : places) {
    PinScreen(p.below, p.right);
    ClickButton(drop_);
    TMYPopupForm* popup = drop_->Popup();
    ASSERT_NE(popup, nullptr);
    if (!first) first = popup;
    EXPECT_EQ(popup, first) << "the same form serves every opening";
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup->Widget()));
    const TPoint o = drop_->ClientOrigin();
    EXPECT_EQ(popup->Top(), p.above ? o.y - 100 - 5 : o.y + drop_->Height()) << p.below;
    EXPECT_EQ(popup->Left(), p.rightAligned ? o.x + drop_->Width() - popup->Width() : o.x) << p.right;
    EXPECT_TRUE(popup->Widget()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(popup->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    // Activating the main form deactivates the pop-up, which closes itself by hiding.
    form_->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->Visible(); })) << "losing activation hides it";
  }
  EXPECT_EQ(log, (std::vector<std::string>{"init", "drop", "drop", "drop", "drop"}));
  EXPECT_EQ(drop_->RightMargin(), 18);
  int clicks = 0;
  drop_->OnButtonClick = [&](TObject*) { ++clicks; };
  ClickButton(drop_);
  EXPECT_EQ(clicks, 1);
  // Once OnButtonClick is set, the button click calls it instead of opening the pop-up, so the log
  // stays at five entries.
  EXPECT_EQ(log.size(), 5u) << "an own OnButtonClick replaces the opening";
}

TEST_F(ControlsPopupForm, DropDownPictureAndGridList) {
  // The drop-down button's glyph is 17x17, while a plain edit's button glyph is 9x16.
  EXPECT_EQ(drop_->Button()->Glyph()->Width(), 17);
  EXPECT_EQ(drop_->Button()->Glyph()->Height(), 17);
  TVXEdit plain(form_);
  EXPECT_EQ(plain.Button()->Glyph()->Width(), 9);
  EXPECT_EQ(plain.Button()->Glyph()->Height(), 16);
  int loads = 0;
  drop_->OnLoadPicture = [&](TVXDropDown*, TBitmap* b) {
    ++loads;
    EXPECT_EQ(b->Width(), 17);
  };
  TBitmap b;
  drop_->LoadButtonBitmap(&b);
  EXPECT_EQ(loads, 1);
  sys::TStringList items;
  items.Add("甲");
  items.Add("乙");
  // A pop-up built directly from a string list gets a list box filled with those items.
  TMYPopupForm grid(drop_, items);
  ASSERT_NE(grid.ListBox(), nullptr);
  EXPECT_EQ(grid.ListBox()->Items().Count(), 2);
}

// Behaviour 9: the combo's tree.
TEST_F(ControlsPopupForm, ComboTreeShapeAndChoice) {
  // Level-0 items hang under the root, whose text is "列表". In the second case I3 at level 2 gets
  // parent I1, the latest level-1 node, even though level-0 I2 comes between them.
  struct Case {
    std::vector<int> levels;
    std::vector<std::string> parents;  // parent text of each item's node
  } cases[] = {
      {{0, 1, 1, 0, 1}, {"列表", "I0", "I0", "列表", "I3"}},
      {{0, 1, 0, 2}, {"列表", "I0", "列表", "I1"}},
  };
  for (const Case& c : cases) {
    combo_->ClearAll();
    for (std::size_t i = 0; i < c.levels.size(); ++i) combo_->AddItems("I" + std::to_string(i), "f" + std::to_string(i));
    for (std::size_t i = 0; i < c.levels.size(); ++i) combo_->SetLayer(static_cast<int>(i), c.levels[i]);
    combo_->SetItemIndex(-1);
    std::vector<TObject*> senders;
    combo_->OnChange = [&](TObject* s) { senders.push_back(s); };
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      combo_->SetDroppedDown(true);
      TComboPopupForm* popup = combo_->Popup();
      ASSERT_NE(popup, nullptr);
      ASSERT_TRUE(QTest::qWaitFor([&] { return popup->Visible(); }));
      TTreeNodes* nodes = popup->Tree()->Items();
      // One node per item plus the root, which is skipped by starting the search at index 1.
      ASSERT_EQ(nodes->Count(), static_cast<int>(c.levels.size()) + 1);
      TTreeNode* node = nullptr;
      for (int n = 1; n < nodes->Count(); ++n)
        if (nodes->Item(n)->Text() == "I" + std::to_string(i)) node = nodes->Item(n);
      ASSERT_NE(node, nullptr);
      ASSERT_NE(node->Parent(), nullptr);
      EXPECT_EQ(node->Parent()->Text(), c.parents[i]) << i;
      senders.clear();
      // Selecting a node picks that node's item, fires OnChange once with the pop-up as sender,
      // and closes the pop-up without leaving the combo dropped down.
      popup->Tree()->SetSelected(node);
      EXPECT_EQ(combo_->ItemIndex(), static_cast<int>(i)) << "the node's own item";
      EXPECT_EQ(senders, (std::vector<TObject*>{popup})) << "OnChange once, the pop-up as sender";
      ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->Visible(); }));
      EXPECT_FALSE(combo_->DroppedDown()) << "the tree stands in for the list";
    }
    // The root: no item.
    combo_->SetDroppedDown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo_->Popup()->Visible(); }));
    senders.clear();
    combo_->Popup()->Tree()->SetSelected(combo_->Popup()->Tree()->Items()->Item(0));
    EXPECT_EQ(combo_->ItemIndex(), -1);
    EXPECT_EQ(senders.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !combo_->Popup()->Visible(); }));
    // The handler captures senders, local to the loop body, so it is cleared before that variable
    // goes out of scope.
    combo_->OnChange = nullptr;
  }
  combo_->ClearAll();
  // ClearAll leaves tree mode. A new item reports layer -1 until SetLayer gives it one.
  EXPECT_FALSE(combo_->TreeMode());
  combo_->AddItems("x");
  EXPECT_EQ(combo_->GetLayer(0), -1) << "no tree without SetLayer";
}

TEST_F(ControlsPopupForm, ComboWithoutLevelsOpensOnlyItsList) {
  TVXComboBox plain(form_);
  plain.SetParent(form_);
  plain.AddItems("a");
  plain.SetDroppedDown(true);
  // Without levels no tree pop-up is created; dropping down opens only the combo's own list.
  EXPECT_EQ(plain.Popup(), nullptr);
  plain.SetDroppedDown(false);
}

// Behaviour 5 for the combo, its ReadOnly, and TItemObject.
TEST_F(ControlsPopupForm, ComboItemsKeysAndReadOnly) {
  // Keys match ignoring case, and a match selects the item.
  combo_->AddItems("Apple", "苹果");
  combo_->AddItems("Pear", "梨");
  EXPECT_TRUE(combo_->LocateKey("pEAR"));
  EXPECT_EQ(combo_->ItemIndex(), 1);
  EXPECT_EQ(combo_->GetItemData(1), "梨");
  sys::TStringList keys, names;
  keys.Add("Plum");
  names.Add("李");
  // AssignItems replaces both the keys and the items, so the old key "pear" no longer matches.
  combo_->AssignItems(&keys, &names);
  EXPECT_EQ(combo_->KeyList().Count(), 1) << "keys follow the assigned items";
  EXPECT_FALSE(combo_->LocateKey("pear"));
  EXPECT_TRUE(combo_->LocateKey("PLUM"));
  EXPECT_EQ(combo_->ItemIndex(), 0);
  EXPECT_EQ(combo_->GetItemData(1), "李");
  EXPECT_EQ(combo_->GetItemData(2), "");
  combo_->CaseSensitive = true;
  // Setting CaseSensitive does not stop the lowercase key from matching.
  EXPECT_TRUE(combo_->LocateKey("plum")) << "kept: the list's own comparison ignores case";
  // A single space as text clears the selection, so item 0's data reads empty.
  combo_->SetTextProp(" ");
  EXPECT_EQ(combo_->GetItemData(0), "");
  EXPECT_EQ(combo_->ItemIndex(), -1);

  combo_->SetItemIndex(0);
  combo_->SetReadOnly(true);
  combo_->SetFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo_->Focused(); }));
  QLineEdit* line = combo_->Combo()->lineEdit();
  line->setCursorPosition(2);
  // The clipboard is filled so that either paste shortcut would visibly change the text if it were
  // allowed.
  QGuiApplication::clipboard()->setText("zz");
  QTest::keyClick(combo_->Widget(), Qt::Key_Backspace);
  QTest::keyClick(combo_->Widget(), Qt::Key_A);
  QTest::keyClick(combo_->Widget(), Qt::Key_Delete);
  QTest::keyClick(combo_->Widget(), Qt::Key_Insert, Qt::ShiftModifier);
  QTest::keyClick(combo_->Widget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(combo_->Text(), "Plum") << "no editing path changes a read-only combo";
  combo_->SetItemIndex(-1);
  combo_->SetItemIndex(0);
  EXPECT_EQ(combo_->Text(), "Plum") << "choosing stays allowed";
  int clicks = 0;
  combo_->OnClick = [&](TObject*) { ++clicks; };
  // Return fires OnClick and moves focus on, even when read-only.
  QTest::keyClick(combo_->Widget(), Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(combo_->Focused()) << "Enter still moves on";

  TVXComboBox letters(form_);
  letters.SetParent(form_);
  letters.CharType = ctLetter;
  letters.CharCase = ccUpperCase;
  letters.SetFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return letters.Focused(); }));
  // With letters only and upper case, the digit and the hyphen are dropped: "a1-b" becomes "AB".
  QTest::keyClicks(letters.Widget(), "a1-b");
  EXPECT_EQ(letters.Text(), "AB");

  TItemObject item;
  // Index 6 is accepted and starts as an invalid QVariant; 7 and -1 throw ERangeError.
  EXPECT_FALSE(item.GetItem(6).isValid());
  item.SetItem(6, QVariant(QStringLiteral("七")));
  EXPECT_EQ(item.GetItem(6), QVariant(QStringLiteral("七")));
  EXPECT_THROW(item.SetItem(7, 1), sys::ERangeError);
  EXPECT_THROW(item.GetItem(-1), sys::ERangeError);
}

}  // namespace
