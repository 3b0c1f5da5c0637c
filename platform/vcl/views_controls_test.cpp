// The small controls of the calendar views on the offscreen platform.
#include "platform/vcl/views_controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QTest>

#include "platform/vcl/forms.h"

namespace vcl {
namespace {

TEST(PaintBox, PaintsThroughOnPaintInItsOwnPaintEvent) {
  EnsureApplication();
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 120);
  auto* box = new TPaintBox(&form);
  box->SetParent(&form);
  box->SetBounds(10, 10, 80, 40);
  // Outside a paint event the canvas holds no handle.
  EXPECT_FALSE(box->Canvas()->HandleAllocated());
  int paints = 0;
  bool drawable = false;
  box->OnPaint = [&](TObject* sender) {
    ++paints;
    EXPECT_EQ(sender, box);
    drawable = box->Canvas()->HandleAllocated();
    box->Canvas()->Brush->Color = clRed;
    box->Canvas()->FillRect({0, 0, 20, 20});
  };
  form.Show();
  // Waiting for exposure ensures at least one paint has run before the form is grabbed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
  const QImage image = form.Widget()->grab().toImage();
  EXPECT_GT(paints, 0);
  EXPECT_TRUE(drawable);
  EXPECT_FALSE(box->Canvas()->HandleAllocated()) << "the canvas draws only inside the paint event";
  const QPoint inBox = box->Widget()->mapTo(form.Widget(), QPoint(5, 5));
  // The logical point is scaled by the device pixel ratio to find the matching image pixel on
  // high-DPI screens.
  EXPECT_EQ(image.pixelColor(inBox * image.devicePixelRatio()), QColor(255, 0, 0));
}

}  // namespace
}  // namespace vcl

namespace vcl {
namespace {

// All three buttons are parented to the group box, so they are siblings of one another and exclude
// each other. Each OnClick appends its own index, which records both which clicks fired and in
// what order.
struct RadioGroup {
  TForm form{nullptr};
  TGroupBox* group = new TGroupBox(&form);
  TRadioButton* buttons[3] = {new TRadioButton(&form), new TRadioButton(&form), new TRadioButton(&form)};
  std::vector<int> clicks;
  RadioGroup() {
    EnsureApplication();
    form.SetBounds(0, 0, 200, 160);
    group->SetParent(&form);
    group->SetBounds(10, 10, 113, 101);
    group->SetCaption("文字对齐方式");
    for (int i = 0; i < 3; ++i) {
      buttons[i]->SetParent(group);
      // The buttons sit at y = 19, 49 and 79 inside the group.
      buttons[i]->SetBounds(28, 19 + 30 * i, 113, 17);
      buttons[i]->OnClick = [this, i](TObject*) { clicks.push_back(i); };
    }
  }
};

TEST(RadioButton, CheckingTurnsSiblingsOffAndClicksOnlyTheCheckedOne) {
  RadioGroup g;
  g.buttons[1]->SetChecked(true);
  // Checking button 2 turns button 1 off again, in both checked_ and the Qt widget.
  g.buttons[2]->SetChecked(true);
  EXPECT_FALSE(g.buttons[0]->Checked());
  EXPECT_FALSE(g.buttons[1]->Checked());
  EXPECT_TRUE(g.buttons[2]->Checked());
  EXPECT_FALSE(g.buttons[1]->Button()->isChecked());
  EXPECT_TRUE(g.buttons[2]->TabStop());
  EXPECT_FALSE(g.buttons[1]->TabStop());
  // Unchecking button 1 fired nothing, so only the two checks are recorded.
  EXPECT_EQ(g.clicks, (std::vector<int>{1, 2}));
  g.buttons[2]->SetChecked(true);  // no change, no click
  EXPECT_EQ(g.clicks.size(), 2u);
}

TEST(RadioButton, MouseAndSpaceKeyCheckLikeCode) {
  RadioGroup g;
  g.form.Show();
  g.buttons[0]->SetChecked(true);
  g.clicks.clear();
  // The point (7, 8) lies on the indicator inside the 17-pixel-high button.
  QTest::mouseClick(g.buttons[2]->Button(), Qt::LeftButton, {}, QPoint(7, 8));
  EXPECT_TRUE(g.buttons[2]->Checked());
  EXPECT_FALSE(g.buttons[0]->Checked());
  // A press on the checked button keeps it checked.
  QTest::mouseClick(g.buttons[2]->Button(), Qt::LeftButton, {}, QPoint(7, 8));
  EXPECT_TRUE(g.buttons[2]->Checked());
  EXPECT_TRUE(g.buttons[2]->Button()->isChecked());
  // The space key checks button 1 through the same clicked path as the mouse.
  QTest::keyClick(g.buttons[1]->Button(), Qt::Key_Space);
  EXPECT_TRUE(g.buttons[1]->Checked());
  EXPECT_FALSE(g.buttons[2]->Checked());
  // The second press on button 2 added no click, leaving only 2, then 1.
  EXPECT_EQ(g.clicks, (std::vector<int>{2, 1}));
}

TEST(RadioButton, PublishedTable) {
  RadioGroup g;
  // Property values are strings: "0" gives taLeftJustify, and Caption comes from the inherited
  // table.
  g.buttons[0]->LoadProperties({{"Checked", "true"}, {"Alignment", "0"}, {"Caption", "靠左"}});
  EXPECT_TRUE(g.buttons[0]->Checked());
  EXPECT_EQ(g.buttons[0]->Alignment(), taLeftJustify);
  EXPECT_EQ(g.buttons[0]->Caption(), "靠左");
  // Lower-case names are found, so the lookup ignores case.
  const TPropInfo* checked = g.buttons[1]->Published().Find("checked");
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(checked->Default, "false");
  EXPECT_EQ(g.buttons[1]->Published().Find("alignment")->Default, "1");
  EXPECT_EQ(g.buttons[1]->Published().ClassName(), "TRadioButton");
  EXPECT_EQ(g.group->Published().ClassName(), "TGroupBox");
}

// This subclass makes the protected AdjustClientRect callable from the test.
struct OpenGroupBox : TGroupBox {
  using TGroupBox::AdjustClientRect;
  using TGroupBox::TGroupBox;
};

TEST(GroupBox, ClientRectLeavesTheCaptionLine) {
  EnsureApplication();
  TForm form(nullptr);
  auto* group = new OpenGroupBox(&form);
  group->SetParent(&form);
  group->SetBounds(20, 244, 193, 101);
  TRect r = group->ClientRect();
  group->AdjustClientRect(r);
  // The top edge depends on the font height, so the test only checks that it lies past the caption
  // line.
  EXPECT_GT(r.Top, 8);
  EXPECT_EQ(r.Left, 1);
  // For a 193 by 101 box, Right is 193 - 1 = 192 and Bottom is 101 - 1 = 100.
  EXPECT_EQ(r.Right, 192);
  EXPECT_EQ(r.Bottom, 100);
}

}  // namespace
}  // namespace vcl
