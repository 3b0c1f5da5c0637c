// A form on the offscreen platform for grid tests, and mouse input at client
// coordinates of a grid.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QTest>

#include "platform/vcl/forms.h"
#include "tools/grid/custom_grid.h"

namespace vcl::grid_test {

class GridForm : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    EnsureApplication()->OnException = [this](TObject*, const std::exception& e) { errors_.push_back(e.what()); };
    form_ = new TForm(nullptr);
    form_->SetBounds(20, 20, 640, 480);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override {
    delete form_;
    EnsureApplication()->OnException = nullptr;
    Mouse->ClearOverride();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  template <class G>
  G* Make() {
    auto* g = new G(form_);
    g->SetParent(form_);
    g->SetBounds(8, 8, 324, 124);
    return g;
  }
  // The client area (without bars) of the given size.
  static void SetClientSize(TCustomGrid* g, int w, int h) {
    const int frame = (g->Width() - g->ClientWidth());
    const int frameV = (g->Height() - g->ClientHeight());
    g->SetBounds(g->Left(), g->Top(), w + frame, h + frameV);
    QApplication::processEvents();
    g->SetBounds(g->Left(), g->Top(), w + (g->Width() - g->ClientWidth()), h + (g->Height() - g->ClientHeight()));
    QApplication::processEvents();
  }
  static QWidget* Viewport(TCustomGrid* g) { return static_cast<QAbstractScrollArea*>(g->Widget())->viewport(); }
  static void Press(TCustomGrid* g, int x, int y, Qt::KeyboardModifiers m = {}) {
    QTest::mousePress(Viewport(g), Qt::LeftButton, m, QPoint(x, y));
  }
  static void Move(TCustomGrid* g, int x, int y) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), Viewport(g)->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(g), &e);
  }
  static void Release(TCustomGrid* g, int x, int y, Qt::KeyboardModifiers m = {}) {
    QTest::mouseRelease(Viewport(g), Qt::LeftButton, m, QPoint(x, y));
  }

  TForm* form_ = nullptr;
  std::vector<std::string> errors_;
};

}  // namespace vcl::grid_test
