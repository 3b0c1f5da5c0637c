// A form on the offscreen platform for grid tests, and mouse input at client
// coordinates of a grid.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTest>

#include <string>

#include "platform/vcl/forms.h"
#include "tools/grid/custom_grid.h"

namespace vcl::grid_test {

// Each test gets a shown 640 x 480 form. Exceptions that reach the application's OnException are
// collected, and TearDown fails the test if any were collected.
class GridForm : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    // Errors are recorded instead of going to the default handler. TearDown clears the handler
    // again, because it captures this fixture.
    EnsureApplication()->OnException = [this](TObject*, const std::exception& e) { errors_.push_back(e.what()); };
    form_ = new TForm(nullptr);
    form_->SetBounds(20, 20, 640, 480);
    form_->Show();
    // Waits until the window is exposed, so sizes and mouse input act on a mapped window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override {
    delete form_;
    EnsureApplication()->OnException = nullptr;
    Mouse->ClearOverride();
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }

  template <class G>
  G* Make() {
    // The grid has the form as both owner and parent, at 8,8 and 324 x 124 pixels.
    auto* g = new G(form_);
    g->SetParent(form_);
    g->SetBounds(8, 8, 324, 124);
    return g;
  }
  // The client area (without bars) of the given size.
  static void SetClientSize(TCustomGrid* g, int w, int h) {
    // Frame is the outer size minus the client size, on each axis.
    const int frame = (g->Width() - g->ClientWidth());
    const int frameV = (g->Height() - g->ClientHeight());
    g->SetBounds(g->Left(), g->Top(), w + frame, h + frameV);
    QApplication::processEvents();
    // A second pass with the frame measured again: the first resize can show or hide scroll bars,
    // which changes the client size. Events are processed after each pass so the new layout is in
    // place.
    g->SetBounds(g->Left(), g->Top(), w + (g->Width() - g->ClientWidth()), h + (g->Height() - g->ClientHeight()));
    QApplication::processEvents();
  }
  // Mouse events go to the viewport of the scroll area, whose coordinates are the grid's client
  // coordinates.
  static QWidget* Viewport(TCustomGrid* g) { return static_cast<QAbstractScrollArea*>(g->Widget())->viewport(); }
  static void Press(TCustomGrid* g, int x, int y, Qt::KeyboardModifiers m = {}) {
    QTest::mousePress(Viewport(g), Qt::LeftButton, m, QPoint(x, y));
  }
  static void Move(TCustomGrid* g, int x, int y) {
    // Built by hand so that the left button is held: between Press and Release, the move reads as
    // a drag. A move has no button of its own, so the button argument is NoButton.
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

// What a reader of the bars sees: the grid's record of them, the window's
// bars as GetScrollInfo and the Qt bars give them, the client area and the
// view.
inline std::string BarsAsSeen(TCustomGrid* g) {
  std::string s;
  for (int bar : {SB_HORZ, SB_VERT}) {
    const TGridScrollBar b = g->ScrollBarState(bar);
    TScrollInfo info;
    info.fMask = SIF_ALL;
    g->GetScrollInfo(bar, info);
    const QScrollBar* q = bar == SB_VERT ? g->VertBar() : g->HorzBar();
    // One field group per bar, in this order: the grid's record (visible/max/position), then
    // GetScrollInfo (min-max@pos), then the Qt bar (visible/enabled/maximum@value).
    s += std::string(bar == SB_VERT ? " vert " : "horz ") + std::to_string(b.Visible) + "/" + std::to_string(b.Max) +
         "/" + std::to_string(b.Position) + " info " + std::to_string(info.nMin) + "-" + std::to_string(info.nMax) +
         "@" + std::to_string(info.nPos) + " qt " + std::to_string(q->isVisibleTo(g->Widget())) + "/" +
         std::to_string(q->isEnabled()) + "/" + std::to_string(q->maximum()) + "@" + std::to_string(q->value());
  }
  return s + " client " + std::to_string(g->ClientWidth()) + "x" + std::to_string(g->ClientHeight()) + " top-left " +
         std::to_string(g->LeftCol()) + "," + std::to_string(g->TopRow()) + " visible " +
         std::to_string(g->VisibleColCount()) + "x" + std::to_string(g->VisibleRowCount());
}

}  // namespace vcl::grid_test
