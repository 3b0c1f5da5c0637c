// Pop-up menus with shortcut texts, pictures and items their owner measures
// and paints, inside a menu that still answers its keys.
#include "platform/vcl/menu_draw.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <map>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"

namespace vcl {
namespace {

// Each case pairs a code with its expected text, including a modifier over a key that has no name.
TEST(MenuShortCut, NamesModifiersThenTheKey) {
  const struct {
    TShortCut value;
    const char* text;
  } cases[] = {
      {0, ""},
      {scCtrl | 'C', "Ctrl+C"},
      {scShift | scCtrl | scAlt | (VK_F1 + 1), "Shift+Ctrl+Alt+F2"},
      {VK_DELETE, "Del"},
      {scShift | VK_RETURN, "Shift+Enter"},
      {scCtrl | '5', "Ctrl+5"},
      {scCtrl | 0xE5, ""},  // a key without a name
  };
  for (const auto& c : cases) EXPECT_EQ(ShortCutToText(c.value), c.text) << c.value;
}

// Builds an owner-drawn pop-up with Copy (shortcut, picture 0, click counter), a disabled Cut, a
// "-" separator and a checked Wrap. Every item measures itself as 150 by 30 and paints lime, or
// red when selected, and the last state each item was drawn with is recorded.
class OwnerDrawnMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    menu_ = std::make_unique<TPopupMenu>(nullptr);
    menu_->OwnerDraw = true;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    TBitmap bitmap;
    bitmap.LoadFromImage(picture);
    // A single blue picture, index 0, in a list of the default 16 by 16 size.
    images_.Add(bitmap);
    menu_->Images = &images_;
    copy_ = AddItem("Copy");
    copy_->ShortCut = scCtrl | 'C';
    copy_->ImageIndex = 0;
    copy_->OnClick = [this](TObject*) { ++copied_; };
    cut_ = AddItem("Cut");
    cut_->Enabled = false;
    AddItem("-");
    wrap_ = AddItem("Wrap");
    wrap_->Checked = true;
  }

  TMenuItem* AddItem(const std::string& caption) {
    auto* item = new TMenuItem(menu_.get());
    item->Caption = caption;
    item->OnMeasureItem = [](TObject*, TCanvas* canvas, int& width, int& height) {
      // The measuring canvas must be able to measure text, so TextWidth of a word is above zero.
      ASSERT_NE(canvas, nullptr);
      EXPECT_GT(canvas->TextWidth("Copy"), 0);
      width = 150;
      height = 30;
    };
    item->OnAdvancedDrawItem = [this](TObject* sender, TCanvas* canvas, const TRect& r, TOwnerDrawState state) {
      states_[static_cast<TMenuItem*>(sender)] = state;
      canvas->Brush->Color = state.Contains(odSelected) ? clRed : clLime;
      canvas->FillRect(r);
    };
    menu_->Items()->Add(item);
    return item;
  }

  // The action text carries the shortcut after a tab, so only the part before the tab is compared.
  QAction* ActionOf(const std::string& caption) const {
    for (QAction* a : menu_->ShownMenu()->actions())
      if (a->text().section(QLatin1Char('\t'), 0, 0) == QString::fromStdString(caption)) return a;
    return nullptr;
  }

  // Masking off alpha lets colours be compared as 0xRRGGBB, for example lime as 0x00FF00.
  QRgb CentreOf(const std::string& caption) const {
    const QImage shot = menu_->ShownMenu()->grab().toImage();
    return shot.pixel(menu_->ShownMenu()->actionGeometry(ActionOf(caption)).center()) & 0xFFFFFF;
  }

  std::unique_ptr<TPopupMenu> menu_;
  TImageList images_;
  TMenuItem* copy_ = nullptr;
  TMenuItem* cut_ = nullptr;
  TMenuItem* wrap_ = nullptr;
  std::map<TMenuItem*, TOwnerDrawState> states_;
  int copied_ = 0;
};

TEST_F(OwnerDrawnMenu, MeasuresAndPaintsEachItemWithItsState) {
  menu_->Popup(100, 100);
  QMenu* shown = menu_->ShownMenu();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
  EXPECT_EQ(ActionOf("Copy")->text(), "Copy\tCtrl+C");
  // Copy shows the picture from its ImageIndex, and Cut, with none set, shows no icon.
  EXPECT_FALSE(ActionOf("Copy")->icon().isNull());
  EXPECT_TRUE(ActionOf("Cut")->icon().isNull());
  for (const char* caption : {"Copy", "Cut", "Wrap"}) {
    const QRect r = shown->actionGeometry(ActionOf(caption));
    // The height is exactly the measured 30; the width may exceed 150 because all items share the
    // menu's width.
    EXPECT_EQ(r.height(), 30) << caption;
    EXPECT_GE(r.width(), 150) << caption;
    // Lime at the centre shows that the handler painted over the whole item.
    EXPECT_EQ(CentreOf(caption), 0x00FF00u) << caption;
  }
  EXPECT_TRUE(states_[cut_].Contains(odDisabled));
  EXPECT_TRUE(states_[cut_].Contains(odGrayed));
  EXPECT_TRUE(states_[wrap_].Contains(odChecked));
  // Copy is enabled, unchecked and not yet selected, so it gets an empty state.
  EXPECT_EQ(states_[copy_], TOwnerDrawState{});

  // The menu's own keys move the selection and choose, skipping the
  // disabled item and the separator.
  QTest::keyClick(shown, Qt::Key_Down);
  EXPECT_EQ(shown->activeAction(), ActionOf("Copy"));
  // Once selected, Copy is painted again in red with odSelected.
  EXPECT_EQ(CentreOf("Copy"), 0xFF0000u);
  EXPECT_TRUE(states_[copy_].Contains(odSelected));
  QTest::keyClick(shown, Qt::Key_Down);
  EXPECT_EQ(shown->activeAction(), ActionOf("Wrap"));
  // Up from Wrap skips the separator and the disabled Cut and returns to Copy, and Enter fires its
  // OnClick once.
  QTest::keyClick(shown, Qt::Key_Up);
  QTest::keyClick(shown, Qt::Key_Return);
  EXPECT_EQ(copied_, 1);
}

TEST_F(OwnerDrawnMenu, PlainMenuKeepsTheStyleSize) {
  menu_->OwnerDraw = false;
  menu_->Popup(100, 100);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_->ShownMenu()));
  // Without owner drawing the style's own height, below 30, is kept and no draw handler runs.
  EXPECT_LT(menu_->ShownMenu()->actionGeometry(ActionOf("Copy")).height(), 30);
  EXPECT_TRUE(states_.empty());
  EXPECT_EQ(ActionOf("Copy")->text(), "Copy\tCtrl+C");
}

}  // namespace
}  // namespace vcl
