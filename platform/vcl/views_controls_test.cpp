// The small controls of the calendar views on the offscreen platform.
#include "platform/vcl/views_controls.h"

#include <gtest/gtest.h>

#include <QApplication>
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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
  const QImage image = form.Widget()->grab().toImage();
  EXPECT_GT(paints, 0);
  EXPECT_TRUE(drawable);
  EXPECT_FALSE(box->Canvas()->HandleAllocated()) << "the canvas draws only inside the paint event";
  const QPoint inBox = box->Widget()->mapTo(form.Widget(), QPoint(5, 5));
  EXPECT_EQ(image.pixelColor(inBox * image.devicePixelRatio()), QColor(255, 0, 0));
}

}  // namespace
}  // namespace vcl
