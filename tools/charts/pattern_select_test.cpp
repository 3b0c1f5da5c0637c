// The pattern picker on the offscreen platform: placement of the pop-up,
// Enter, Esc, right click and a pick by mouse; the picker's own paint.
#include "tools/charts/pattern_select.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "tools/charts/bar_draw.h"

namespace KWPrjStruct {
namespace {

class PatternPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    // The screen and work-area rectangles are fixed, so the pop-up's placement does not depend on
    // the real display.
    vcl::Screen->SetOverride({0, 0, 1024, 768}, {0, 0, 1024, 740});
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 200, 100);
    picker_ = new TPatternSelect(form_);
    picker_->SetParent(form_);
    picker_->SetBounds(10, 10, 40, 20);
    // Starting at 5 lets a pick of 0 or 9 count as a change, and lets Escape be seen leaving 5 in
    // place.
    picker_->SetPattern(5);
    picker_->OnSelect = [this](vcl::TObject*, int v) { selected_.push_back(v); };
    form_->Show();
  }
  void TearDown() override {
    delete form_;
    vcl::Screen->ClearOverride();
    // The overrides on the global screen and mouse outlive the form, so they are cleared here;
    // otherwise the next test would inherit them.
    vcl::Mouse->ClearOverride();
  }

  // Clicks the picker; `act` runs on the pop-up once it is shown.
  void Pick(const std::function<void(TfrmPatternSelect&)>& act) {
    // The zero-delay timer fires inside the modal loop that Click starts, so act runs on the shown
    // pop-up. Click returns only after act closes it.
    QTimer::singleShot(0, [&] {
      auto* link = dynamic_cast<vcl::BridgeLink*>(QApplication::activeModalWidget());
      auto* popup = link ? dynamic_cast<TfrmPatternSelect*>(link->control_) : nullptr;
      ASSERT_NE(popup, nullptr);
      popupTop_ = popup->ClientOrigin().y;  // Top() counts the window frame
      popupHeight_ = popup->Height();
      act(*popup);
    });
    picker_->Click();
  }

  vcl::TForm* form_ = nullptr;
  TPatternSelect* picker_ = nullptr;
  std::vector<int> selected_;
  int popupTop_ = -1, popupHeight_ = 0;
};

TEST_F(PatternPicker, NearTheBottomItOpensAboveTheCursorAndEnterTakesTheHotPattern) {
  vcl::Mouse->SetOverride({300, 700});
  Pick([](TfrmPatternSelect& p) { QTest::keyClick(p.Widget(), Qt::Key_Return); });
  // At y 700 of 740 the pop-up opens upward with its bottom at the cursor, so its client top is
  // 700 minus its height.
  EXPECT_EQ(popupTop_, 700 - popupHeight_);
  EXPECT_EQ(picker_->Pattern(), 0);  // nothing hovered: pattern 0
  EXPECT_EQ(selected_, (std::vector<int>{0}));

  vcl::Mouse->SetOverride({300, 100});
  Pick([](TfrmPatternSelect& p) { QTest::keyClick(p.Widget(), Qt::Key_Return); });
  // At y 100 there is room below, so the client top sits at the cursor.
  EXPECT_EQ(popupTop_, 100);
  EXPECT_EQ(selected_.size(), 1u);  // the same pattern again: no event
}

TEST_F(PatternPicker, EscapeAndTheRightButtonLeaveThePattern) {
  vcl::Mouse->SetOverride({300, 100});
  Pick([](TfrmPatternSelect& p) { QTest::keyClick(p.Widget(), Qt::Key_Escape); });
  // These are two separate openings: Escape closes the first and a right press closes the second.
  Pick([](TfrmPatternSelect& p) { QTest::mousePress(p.Widget(), Qt::RightButton, {}, QPoint(10, 10)); });
  EXPECT_EQ(picker_->Pattern(), 5);
  EXPECT_TRUE(selected_.empty());
}

TEST_F(PatternPicker, HoverHighlightsAndALeftClickPicksTheRowUnderTheCursor) {
  vcl::Mouse->SetOverride({300, 100});
  int hot = -1;
  Pick([&](TfrmPatternSelect& p) {
    // With 20 px rows, row 3 spans y 60 to 79, and y 65 lies inside it.
    QTest::mouseMove(p.Widget(), QPoint(50, 3 * 20 + 5));
    hot = p.HotIndex;
    const vcl::TPoint origin = p.ClientOrigin();
    // The global cursor is set to the same point in screen coordinates (client origin plus 50,
    // 185), so the cursor and the click agree on row 9.
    vcl::Mouse->SetOverride({origin.x + 50, origin.y + 9 * 20 + 5});
    QTest::mouseClick(p.Widget(), Qt::LeftButton, {}, QPoint(50, 9 * 20 + 5));
  });
  EXPECT_EQ(hot, 3);
  EXPECT_EQ(picker_->Pattern(), 9);
  EXPECT_EQ(selected_, (std::vector<int>{9}));
}

TEST_F(PatternPicker, OnlyValidPatternsAreTakenAndTheControlPaintsIt) {
  // 14 and -1 lie outside 0..13.
  picker_->SetPattern(14);
  picker_->SetPattern(-1);
  EXPECT_EQ(picker_->Pattern(), 5);
  picker_->SetPattern(0);
  const QImage shot = picker_->Widget()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::black));  // the outline
  TfrmPatternSelect flat(nullptr);
  // 10 px shared by fourteen rows leaves each row under one pixel, so even y 5 inside the client
  // finds no row.
  flat.SetClientHeight(10);  // rows without height pick nothing
  EXPECT_EQ(flat.RowAt(5), -1);
  // A negative y lies above the first row.
  EXPECT_EQ(flat.RowAt(-1), -1);
}

}  // namespace
}  // namespace KWPrjStruct
