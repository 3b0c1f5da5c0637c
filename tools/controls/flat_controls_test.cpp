// The flat look of the input controls (colours by event, frames and faces in
// grabbed images), the flat buttons' clicks, the XP button, and the small
// tables of fonts, the bound label and the picture panel.
#include "tools/controls/flat_controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "platform/vcl/forms.h"
#include "tools/controls/combo_box.h"
#include "tools/controls/date_edit.h"
#include "tools/controls/thin_controls.h"
#include "tools/controls/vx_edit.h"
#include "tools/controls/xp_button.h"

using namespace vcl;

namespace {

// Passes the colour through ColorToRGB first, so a system colour constant becomes concrete bytes,
// then repacks red, green and blue with qRgb, which sets alpha to 255. That makes it equal to a
// pixel from Grab.
QRgb Rgb(TColor c) {
  const gdi::COLORREF r = ColorToRGB(c);
  return qRgb(gdi::GetRValue(r), gdi::GetGValue(r), gdi::GetBValue(r));
}

// Pending events are processed first, so a paint queued by Invalidate lands before the grab.
// Converting to RGB32 gives every pixel an opaque alpha, so pixel() compares directly with qRgb
// values.
QImage Grab(TControl* c) {
  QApplication::processEvents();
  return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Sends a synthetic enter event synchronously at local point (3, 3). The real cursor never moves,
// so only the control's own enter handling runs.
void Enter(TControl* c) {
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), c->Widget()->mapToGlobal(QPointF(3, 3)));
  QCoreApplication::sendEvent(c->Widget(), &enter);
}
// The matching synchronous leave event; with Enter it drives the Hovered flag without a real
// mouse.
void Leave(TControl* c) {
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(c->Widget(), &leave);
}

// Each test gets a fresh, active form holding an edit, sink_, that can take focus away. Controls
// are created with form_ as owner, and TearDown deletes only the form.
class ControlsFlatForm : public ::testing::Test {
 protected:
  // The form must be the active window before any focus assertion, since SetFocus only takes
  // effect in an active window. A failing ASSERT here skips the test body.
  void SetUp() override {
    EnsureApplication();
    form_ = new TForm(nullptr);
    form_->SetBounds(50, 50, 420, 320);
    form_->SetColor(0x00E0F0E8);  // a plain colour, easy to tell from the others
    sink_ = new TEdit(form_);
    sink_->SetParent(form_);
    sink_->SetBounds(300, 280, 60, 21);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
  }
  void TearDown() override { delete form_; }
  // Parent is set before bounds so the bounds are taken in the form's client coordinates. The same
  // pointer is returned, so creating and placing fit in one expression.
  template <class T>
  T* Place(T* c, int x, int y, int w, int h) {
    c->SetParent(form_);
    c->SetBounds(x, y, w, h);
    return c;
  }
  // Focus moves through the event loop, so this waits until Focused() reports true. An ASSERT
  // failure here only returns from this helper, and the calling test goes on.
  static void Focus(TWinControl* c) {
    c->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->Focused(); }));
  }

  TForm* form_ = nullptr;
  TEdit* sink_ = nullptr;  // takes the focus away
};

// Behaviour 10: colours by event, per class.
TEST_F(ControlsFlatForm, ColoursFollowMouseAndFocus) {
  // Read before any control is placed; the rows expect controls to fall back to exactly this
  // colour through ParentColor when neither hovered nor focused.
  const TColor parent = form_->Color();
  auto* edit = Place(new TVXEdit(form_), 10, 10, 120, 21);
  edit->SetEditFlat(true);
  auto* date = Place(new TVXDateEdit(form_), 10, 40, 120, 21);
  date->SetDateEditFlat(true);
  auto* button = Place(new TVXButton(form_), 10, 70, 75, 25);
  button->SetButtonFlat(true);
  auto* list = Place(new TVXListBox(form_), 150, 10, 100, 60);
  list->SetListFlat(true);
  auto* memo = Place(new TVXMemo(form_), 150, 80, 100, 60);
  memo->SetMemoFlat(true);
  auto* check = Place(new TVXCheckBox(form_), 10, 110, 100, 17);
  check->SetCheckBoxFlat(true);

  // Each row's events are replayed in order on every target.
  enum Ev { kEnter, kLeave, kFocus, kBlur };
  // Expected colour for the edit-like group, and separately for the check box, after a row's
  // events.
  struct Row {
    std::vector<Ev> events;
    TColor edits;  // edit, date edit, button, list box, memo
    TColor checkBox;
  };
  const TColor hoverEdit = kFlatHoverColor;
  // Focus beats hover while both hold. For {kFocus, kEnter, kLeave}, entering keeps white and
  // leaving restores the focused colour, not the parent's. For {kEnter, kFocus, kBlur}, hover
  // outlives the blur, so the hover colour returns.
  const Row rows[] = {
      {{kEnter}, hoverEdit, kFlatButtonHover},
      {{kEnter, kLeave}, parent, parent},
      {{kFocus}, clWhite, parent},
      {{kFocus, kEnter}, clWhite, kFlatButtonHover},
      {{kFocus, kEnter, kLeave}, clWhite, parent},
      {{kEnter, kFocus, kBlur}, hoverEdit, kFlatButtonHover},
      {{kFocus, kBlur}, parent, parent},
  };
  // The button flag marks targets whose focused and hovered colours both collapse to
  // kFlatButtonHover.
  struct Target {
    TWinControl* c;
    bool button;
  } targets[] = {{edit, false}, {date, false}, {button, true}, {list, false}, {memo, false}};
  // Before each row, focus goes to sink_ and a Leave is sent, so every target starts neither
  // focused nor hovered.
  for (const Row& r : rows) {
    for (const Target& t : targets) {
      Focus(sink_);
      Leave(t.c);
      for (Ev e : r.events) {
        switch (e) {
          case kEnter: Enter(t.c); break;
          case kLeave: Leave(t.c); break;
          case kFocus: Focus(t.c); break;
          case kBlur: Focus(sink_); break;
        }
      }
      // The table is written for the plain edits. Buttons show kFlatButtonHover both focused and
      // hovered. The list box and memo use it only for hover and keep white when focused.
      TColor expect = r.edits;
      if (t.button && expect == clWhite) expect = kFlatButtonHover;  // the buttons' focused colour
      if (t.button && expect == hoverEdit) expect = kFlatButtonHover;
      if ((t.c == list || t.c == memo) && expect == hoverEdit) expect = kFlatButtonHover;
      // ColorToRGB on both sides compares by value, whether a colour is a constant or a system
      // colour. The message names the Qt class and the row index.
      EXPECT_EQ(ColorToRGB(t.c->Color()), ColorToRGB(expect)) << t.c->Widget()->metaObject()->className() << " row "
                                                              << (&r - rows);
    }
    // The check box only receives enter and leave, so its column depends on those alone. For
    // example, row {kFocus, kEnter, kLeave} expects the parent's colour.
    Focus(sink_);
    Leave(check);
    for (Ev e : r.events) {
      if (e == kEnter) Enter(check);
      if (e == kLeave) Leave(check);
    }
    EXPECT_EQ(ColorToRGB(check->Color()), ColorToRGB(r.checkBox)) << "check box row " << (&r - rows);
  }
  // Ctl3D stays on for a control never made flat. Making a control flat clears Ctl3D, and for the
  // list box also sets a single border. Turning flat off again does not restore either setting.
  TVXEdit plain(form_);
  EXPECT_TRUE(plain.Ctl3D()) << "Flat off keeps the 3-D border";
  EXPECT_FALSE(edit->Ctl3D());
  EXPECT_FALSE(list->Ctl3D());
  EXPECT_EQ(list->BorderStyle(), bsSingle);
  list->SetListFlat(false);
  EXPECT_FALSE(list->Ctl3D()) << "turning Flat off keeps those settings";
}

// Behaviour 10: frames, fills and faces in grabbed images.
TEST_F(ControlsFlatForm, FlatFramesAndFacesInPixels) {
  // The form colour as a pixel value, the expected fill of an idle flat control.
  const QRgb parent = Rgb(form_->Color());
  auto* edit = Place(new TVXEdit(form_), 10, 10, 120, 21);
  edit->SetEditFlat(true);
  Focus(sink_);
  QImage img = Grab(edit);
  // The window's single border, then the flat frame on the client edges.
  const QRgb border = Rgb(kFlatBorderColor);
  for (int x = 1; x < 119; x += 7) {
    EXPECT_EQ(img.pixel(x, 1), border) << x;
    EXPECT_EQ(img.pixel(x, 19), border) << x;
  }
  for (int y = 1; y < 20; y += 3) {
    EXPECT_EQ(img.pixel(1, y), border) << y;
    EXPECT_EQ(img.pixel(118, y), border) << y;
  }
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(2, 2), parent) << "neither hovered nor focused: the parent's colour";
  // Focusing changes only the fill to white; the frame pixel at (1, 10) keeps the border colour.
  Focus(edit);
  img = Grab(edit);
  EXPECT_EQ(img.pixel(2, 2), qRgb(255, 255, 255)) << "focused fill";
  EXPECT_EQ(img.pixel(1, 10), border);

  // The date edit has the same inset frame. Its 18-wide button ends at 119, one pixel short of the
  // 120-wide control, so the frame's right column stays visible.
  auto* date = Place(new TVXDateEdit(form_), 150, 130, 120, 21);
  date->SetDateEditFlat(true);
  Focus(sink_);
  img = Grab(date);
  for (int x = 1; x < 100; x += 9) {
    EXPECT_EQ(img.pixel(x, 1), border) << "date edit top " << x;
    EXPECT_EQ(img.pixel(x, 19), border) << "date edit bottom " << x;
  }
  EXPECT_EQ(img.pixel(1, 10), border);
  EXPECT_EQ(date->Button()->Left() + date->Button()->Width(), 120 - 1) << "the button ends at the client's right edge";
  EXPECT_EQ(date->Button()->Width(), 18);

  auto* combo = Place(new TVXComboBox(form_), 10, 50, 120, 21);
  combo->SetComboBoxFlat(true);
  Focus(sink_);
  img = Grab(combo);
  // Here m = 10, so the triangle's top row is int(8.5) = 8 and its tip row is int(11.5) - 1 = 10,
  // both at x = 110. The button face is sampled at x = 105 and the divider at x = 101.
  const int Rt = 120, B = 21, m = B / 2;
  EXPECT_EQ(img.pixel(Rt - 15, 3), qRgb(217, 214, 197)) << "button face";
  EXPECT_EQ(img.pixel(Rt - 19, 5), border) << "divider";
  // Unlike the edit, the combo's frame lies on the outermost pixels: columns 0 and 119, rows 0 and
  // 20.
  EXPECT_EQ(img.pixel(0, 5), border);
  EXPECT_EQ(img.pixel(Rt - 1, 5), border);
  EXPECT_EQ(img.pixel(5, 0), border);
  EXPECT_EQ(img.pixel(5, B - 1), border);
  EXPECT_EQ(img.pixel(Rt - 10, static_cast<int>(m - 1.5)), qRgb(0, 0, 0)) << "triangle top row";
  EXPECT_EQ(img.pixel(Rt - 10, static_cast<int>(m + 1.5) - 1), qRgb(0, 0, 0)) << "triangle tip";
  EXPECT_EQ(img.pixel(Rt - 15, static_cast<int>(m - 1.5)), qRgb(217, 214, 197)) << "left of the triangle";

  auto* check = Place(new TVXCheckBox(form_), 10, 90, 100, 17);
  check->SetCheckBoxFlat(true);
  check->SetAlignment(taLeftJustify);
  check->SetChecked(true);
  img = Grab(check);
  // With the caption left-justified the box goes to the right: Left = 100 - 13 = 87, and Top = 17
  // / 2 - 6 = 8 - 6 = 2 by integer division.
  const TRect box = check->BoxRect();
  EXPECT_EQ(box.Left, 100 - 13);
  EXPECT_EQ(box.Top, 17 / 2 - 6);
  EXPECT_EQ(img.pixel(box.Left, box.Top + 5), border) << "box at the right";
  EXPECT_EQ(img.pixel(box.Right - 1, box.Top + 5), border);
  // Offsets inside the box where the tick must be black. (6, 8), checked next, must stay unpainted
  // because line ends are not drawn.
  const int ticks[][2] = {{2, 4}, {5, 7}, {2, 5}, {2, 6}, {8, 2}, {5, 5}, {8, 4}};
  for (const auto& t : ticks) EXPECT_EQ(img.pixel(box.Left + t[0], box.Top + t[1]), qRgb(0, 0, 0)) << t[0] << "," << t[1];
  EXPECT_NE(img.pixel(box.Left + 6, box.Top + 8), qRgb(0, 0, 0)) << "segment ends are not drawn";

  // The list box frame is on the outer rectangle 0..99 by 0..59, not inset like the edit's.
  auto* list = Place(new TVXListBox(form_), 150, 10, 100, 60);
  list->SetListFlat(true);
  img = Grab(list);
  EXPECT_EQ(img.pixel(0, 30), border) << "frame on the outer rectangle";
  EXPECT_EQ(img.pixel(99, 30), border);
  EXPECT_EQ(img.pixel(50, 0), border);
  EXPECT_EQ(img.pixel(50, 59), border);

  // Idle, the button has a border-coloured outer frame and a face in the parent's colour. Hovering
  // fills the face with kFlatButtonHover and redraws the edges as a white top line and a shadow
  // right line.
  auto* button = Place(new TVXButton(form_), 150, 90, 75, 25);
  button->SetButtonFlat(true);
  img = Grab(button);
  EXPECT_EQ(img.pixel(0, 10), border);
  EXPECT_EQ(img.pixel(74, 10), border);
  EXPECT_EQ(img.pixel(3, 3), parent) << "normal face: the parent's colour";
  Enter(button);
  img = Grab(button);
  EXPECT_EQ(img.pixel(3, 3), Rgb(kFlatButtonHover));
  EXPECT_EQ(img.pixel(10, 0), qRgb(255, 255, 255)) << "hover: white top line";
  EXPECT_EQ(img.pixel(74, 10), Rgb(clBtnShadow)) << "hover: shadow right line";
}

// Behaviour 11: the flat buttons' clicks and glyph cells.
TEST_F(ControlsFlatForm, FlatButtonsClickOnceAndPickGlyphCells) {
  auto* button = Place(new TVXButton(form_), 10, 10, 75, 25);
  button->SetButtonFlat(true);
  auto* bit = Place(new TVXBitBtn(form_), 10, 50, 75, 25);
  bit->SetBitBtnFlat(true);
  // Both classes run through the same checks as TButton. The handler asserts the sender is the
  // button under test.
  for (TButton* b : {static_cast<TButton*>(button), static_cast<TButton*>(bit)}) {
    int clicks = 0;
    b->OnClick = [&clicks, b](TObject* s) {
      EXPECT_EQ(s, b);
      ++clicks;
    };
    struct Row {
      QPoint press, release;
      int clicks;
    } rows[] = {{{10, 10}, {10, 10}, 1}, {{10, 10}, {100, 10}, 0}, {{10, 10}, {0, 10}, 0}, {{10, 10}, {10, 0}, 0},
                {{10, 10}, {74, 24}, 1}, {{10, 10}, {75, 10}, 0}};
    for (const Row& r : rows) {
      clicks = 0;
      QTest::mousePress(b->Widget(), Qt::LeftButton, Qt::NoModifier, r.press);
      QTest::mouseRelease(b->Widget(), Qt::LeftButton, Qt::NoModifier, r.release);
      EXPECT_EQ(clicks, r.clicks) << r.release.x() << "," << r.release.y();
    }
    // After the mouse cases, Space on the focused button must click exactly once.
    clicks = 0;
    Focus(b);
    QTest::keyClick(b->Widget(), Qt::Key_Space);
    EXPECT_EQ(clicks, 1) << "the keyboard still clicks";
    // The handler captures clicks, which lives inside the loop body, so it is cleared before that
    // variable goes out of scope.
    b->OnClick = nullptr;
  }
  // The focused look survives the mouse leaving.
  Focus(button);
  Enter(button);
  Leave(button);
  EXPECT_EQ(ColorToRGB(button->Color()), ColorToRGB(kFlatButtonHover));

  // The 32x16 bitmap holds cells side by side. Cell 0 is normal and cell 1 is disabled. With four
  // glyphs, cell 2 shows only while the mouse is pressed and cell 0 again after release.
  TBitmap two;
  two.SetSize(32, 16);
  bit->SetNumGlyphs(2);
  bit->SetGlyph(two);
  EXPECT_EQ(bit->GlyphCell(), 0);
  bit->SetEnabled(false);
  EXPECT_EQ(bit->GlyphCell(), 1);
  bit->SetEnabled(true);
  bit->SetNumGlyphs(4);
  EXPECT_EQ(bit->GlyphCell(), 0);
  QTest::mousePress(bit->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(bit->GlyphCell(), 2) << "cell 2 only while pressed";
  QTest::mouseRelease(bit->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(bit->GlyphCell(), 0);
}

// Behaviour 12: the XP button.
TEST(ControlsXPColours, LightAndGrayColours) {
  // Only the red byte of the result is checked. Percentages below zero and above 100 are included:
  // -100 gives 0 and 150 gives 255 for these inputs.
  struct Row {
    TColor in;
    int percent;
    int light;
  } light[] = {{0x000000, 68, 173}, {static_cast<TColor>(gdi::RGB(200, 200, 200)), -70, 162},
               {static_cast<TColor>(gdi::RGB(100, 100, 100)), -100, 0}, {static_cast<TColor>(gdi::RGB(10, 10, 10)), 150, 255}};
  for (const Row& r : light) EXPECT_EQ(gdi::GetRValue(ColorToRGB(LightColor(r.in, r.percent))), r.light) << r.percent;
  // Both inputs become a grey with equal channels: red at 60 gives 145, white gives 240.
  EXPECT_EQ(ColorToRGB(GrayColor(clRed, 60)), gdi::RGB(145, 145, 145));
  EXPECT_EQ(ColorToRGB(GrayColor(clWhite, 60)), gdi::RGB(240, 240, 240));
}

TEST_F(ControlsFlatForm, XPButtonStatesGroupsGlyphAndRepeat) {
  // Created with only an owner, the button takes the form as parent and a default size of 23x22.
  auto* xp = new TVXXPButton(form_);
  EXPECT_EQ(xp->Parent(), form_);
  EXPECT_EQ(xp->Width(), 23);
  EXPECT_EQ(xp->Height(), 22);
  xp->SetBounds(10, 10, 60, 24);
  xp->Show();
  int clicks = 0;
  xp->OnClick = [&](TObject*) { ++clicks; };
  QWidget* w = xp->Widget();
  // Pressing gives xsDown. Dragging outside shows xsUp and dragging back shows xsDown, while the
  // press is still held.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(xp->State(), xsDown);
  QTest::mouseMove(w, QPoint(80, 5));
  EXPECT_EQ(xp->State(), xsUp) << "out: up";
  QTest::mouseMove(w, QPoint(5, 5));
  EXPECT_EQ(xp->State(), xsDown) << "back in: down";
  // The button is 24 high, so y = 24 lies just below it, yet the release still clicks. x = 60 on
  // the 60-wide button does not.
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 24));
  EXPECT_EQ(clicks, 1) << "the bottom edge counts as inside";
  EXPECT_EQ(xp->State(), xsUp);
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(60, 5));
  EXPECT_EQ(clicks, 1) << "the right edge does not";
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(clicks, 2);
  // After a click through the mouse the button is hot again, as the cursor is still over it.
  EXPECT_TRUE(xp->Hot()) << "hot again right after the release";

  // Two buttons sharing group index 1 act as a radio pair. Clicking the down button again leaves
  // it down, in state xsExclusive, because AllowAllUp is off.
  auto* a = new TVXXPButton(form_);
  auto* b = new TVXXPButton(form_);
  a->SetBounds(100, 10, 30, 24);
  b->SetBounds(140, 10, 30, 24);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  QTest::mouseClick(a->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(a->Down());
  QTest::mouseClick(b->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down()) << "the other button of the group comes up";
  QTest::mouseClick(b->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(b->Down()) << "without AllowAllUp the down button stays down";
  EXPECT_EQ(b->State(), xsExclusive);

  // A one-cell glyph shown disabled is its grey version.
  TBitmap glyph;
  // White surrounds a red 8x8 square. The disabled image masks the white to alpha 0 and turns red
  // into grey 145, the same value GrayColor(clRed, 60) gave above.
  glyph.SetSize(16, 16);
  glyph.Canvas()->Brush->Color = clWhite;
  glyph.Canvas()->FillRect({0, 0, 16, 16});
  glyph.Canvas()->Brush->Color = clRed;
  glyph.Canvas()->FillRect({4, 4, 12, 12});
  xp->SetGlyph(glyph);
  const QImage disabled = xp->GlyphImage(xsDisabled);
  // Only the low 24 bits are compared, since the glyph image carries alpha.
  EXPECT_EQ(disabled.pixel(6, 6) & 0xFFFFFF, qRgb(145, 145, 145) & 0xFFFFFF);
  EXPECT_EQ(qAlpha(disabled.pixel(0, 15)), 0) << "the background is masked";
  xp->SetEnabled(false);
  const QImage shown = Grab(xp);
  // The glyph is centred with rounding up: gx = (60 - 16 + 1) / 2 = 22 and gy = (24 - 16 + 1) / 2
  // = 4. So the red square's pixel lands at (28, 10) on screen.
  const int gx = (60 - 16 + 1) / 2, gy = (24 - 16 + 1) / 2;
  EXPECT_EQ(shown.pixel(gx + 6, gy + 6), qRgb(145, 145, 145));
  xp->SetEnabled(true);
  xp->ShowBorder = false;
  Leave(xp);

  // The caption's accelerator clicks.
  xp->ShowBorder = true;
  // The & in the caption makes P the accelerator. Alt+P sent to the form clicks the button, but
  // not while it is disabled.
  xp->SetCaption("打印(&P)");
  clicks = 0;
  QTest::keyClick(form_->Widget(), Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(clicks, 1);
  xp->SetEnabled(false);
  QTest::keyClick(form_->Widget(), Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(clicks, 1) << "not while disabled";
  xp->SetEnabled(true);

  // Without tbAllowTimer a press creates no repeat timer and acts as a plain click on release.
  // With it, the press arms a timer at kFirstDelay without clicking yet.
  auto* timer = new TVXTimerXPButton(form_);
  timer->SetBounds(200, 10, 30, 24);
  int repeats = 0;
  timer->OnClick = [&](TObject*) { ++repeats; };
  QTest::mousePress(timer->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(timer->RepeatTimer(), nullptr) << "without tbAllowTimer it is a plain XP button";
  QTest::mouseRelease(timer->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(repeats, 1);
  timer->TimeBtnState = tbAllowTimer;
  repeats = 0;
  QTest::mousePress(timer->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_NE(timer->RepeatTimer(), nullptr);
  EXPECT_TRUE(timer->RepeatTimer()->Enabled());
  EXPECT_EQ(timer->RepeatTimer()->Interval(), TVXTimerXPButton::kFirstDelay) << "no repeat before the first delay";
  EXPECT_EQ(repeats, 0);
  // Ticks are fired by calling OnTimer directly instead of waiting. Each one clicks, and the
  // interval switches to kRepeat. The release stops the timer and adds one more click: 3 + 1 = 4.
  for (int tick = 0; tick < 3; ++tick) timer->RepeatTimer()->OnTimer()(timer->RepeatTimer());
  EXPECT_EQ(repeats, 3);
  EXPECT_EQ(timer->RepeatTimer()->Interval(), TVXTimerXPButton::kRepeat);
  QTest::mouseRelease(timer->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(timer->RepeatTimer()->Enabled());
  EXPECT_EQ(repeats, 4) << "the release still clicks";
}

// Stored forms: each published property's storage default is its initial
// value, and a loaded value reaches the control.
TEST_F(ControlsFlatForm, PublishedDefaultsAreTheInitialValues) {
  // Defaults are stored as decimal strings, so hex literals go through std::to_string. 0x7DCDF9
  // equals kFlatHoverColor, and both 0x8396A0 and "8623776" equal kFlatBorderColor.
  struct Row {
    const TPropTable* table;
    const char* name;
    std::string def;
  } rows[] = {
      {&TVXButton::ClassPublished(), "FocusedColor", std::to_string(0x7DCDF9)},
      {&TVXBitBtn::ClassPublished(), "BorderColor", std::to_string(0x8396A0)},
      {&TVXCheckBox::ClassPublished(), "FocusedColor", std::to_string(0xFFFFFF)},
      {&TVXListBox::ClassPublished(), "HoverColor", std::to_string(0x7DCDF9)},
      {&TVXMemo::ClassPublished(), "Flat", "false"},
      {&TVXComboBox::ClassPublished(), "BorderColor", "8623776"},
      {&TVXDateEdit::ClassPublished(), "ButtonFlat", "true"},
      {&TVXXPButton::ClassPublished(), "Spacing", "4"},
      {&TVXXPButton::ClassPublished(), "Margin", "-1"},
  };
  for (const Row& r : rows) {
    const TPropInfo* p = r.table->Find(r.name);
    ASSERT_NE(p, nullptr) << r.table->ClassName() << "." << r.name;
    EXPECT_EQ(p->Default, r.def) << r.table->ClassName() << "." << r.name;
  }
  auto* combo = Place(new TVXComboBox(form_), 10, 10, 120, 21);
  // Loading string pairs reaches the setters: "2" for CharType becomes ctLetter, and "255" becomes
  // the hover colour.
  combo->LoadProperties({{"Flat", "true"}, {"CharType", "2"}, {"HoverColor", "255"}, {"ReadOnly", "true"}});
  EXPECT_TRUE(combo->Flat());
  EXPECT_EQ(combo->CharType, ctLetter);
  EXPECT_EQ(combo->HoverColor(), 255);
  EXPECT_TRUE(combo->ReadOnly());
  auto* xp = new TVXXPButton(form_);
  // Down is expected to stick. That relies on GroupIndex being applied before Down, whatever order
  // the pairs are given in.
  xp->LoadProperties({{"GroupIndex", "2"}, {"AllowAllUp", "true"}, {"Down", "true"}, {"ShowBorder", "false"}});
  EXPECT_TRUE(xp->Down()) << "Down after GroupIndex, in declared order";
  EXPECT_FALSE(xp->ShowBorder);
}

// Behaviour 15: fonts, the bound label and the picture panel.
TEST(ControlsFonts, CreateFontByTFontFields) {
  // Bold maps to weight 700 and no bold to 400. Underline, italic and strike-out become 0 or 1
  // flags, and pitch maps to the gdi pitch constants.
  TFont f;
  f.SetStyle(fsBold | fsUnderline);
  f.SetHeight(-12);
  f.SetCharset(134);
  f.SetPitch(fpVariable);
  f.SetName("宋体");
  gdi::HFONT h = CreateFontByTFont(&f);
  ASSERT_TRUE(h);
  const gdi::LogFont& lf = h->Font();
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(lf.lfItalic, 0);
  EXPECT_EQ(lf.lfStrikeOut, 0);
  EXPECT_EQ(lf.lfCharSet, 134);
  EXPECT_EQ(lf.lfPitchAndFamily, gdi::VARIABLE_PITCH);
  EXPECT_EQ(lf.lfFaceName, "宋体");
  f.SetStyle(fsItalic | fsStrikeOut);
  f.SetPitch(fpFixed);
  // A 40-character name is cut to 31 bytes.
  f.SetName(std::string(40, 'A'));
  const gdi::LogFont lf2 = LogFontOfTFont(f);
  EXPECT_EQ(lf2.lfWeight, 400);
  EXPECT_EQ(lf2.lfItalic, 1);
  EXPECT_EQ(lf2.lfStrikeOut, 1);
  EXPECT_EQ(lf2.lfPitchAndFamily, gdi::FIXED_PITCH);
  EXPECT_EQ(lf2.lfFaceName, std::string(31, 'A'));
  // The replace empties the 20 NUL characters, so the name is "A" followed by the four-character
  // word four times. The expected result drops only the last whole character.
  f.SetName("A" + std::string(20, '\0').replace(0, 20, "") + "微软雅黑微软雅黑微软雅黑微软雅黑");
  EXPECT_EQ(LogFontOfTFont(f).lfFaceName, "A微软雅黑微软雅黑微软雅黑微软雅") << "31 bytes, never half a character";
  // A null font yields a null handle rather than a font.
  EXPECT_FALSE(CreateFontByTFont(nullptr));
}

// The label sits at (100, 50), 60x14, and the bound edit is 80x20. Right/middle with gap 3 gives
// left 100 + 60 + 3 = 163 and top 50 + (14 - 20) / 2 = 47. Bottom/max with gap 5 gives top 50 + 14
// + 5 = 69 and left 100 + 60 - 80 = 80.
TEST_F(ControlsFlatForm, BoundLabelAndPicturePanel) {
  auto* label = new TVXLabel(form_);
  label->SetParent(form_);
  label->SetAutoSize(false);
  label->SetBounds(100, 50, 60, 14);
  auto* bound = new TEdit(form_);
  bound->SetParent(form_);
  bound->SetBounds(0, 0, 80, 20);
  struct Row {
    TVXLBindPos pos;
    TVXLBindAlign align;
    int gap;
    int left, top;
  } rows[] = {
      {vbpRight, vbaMiddle, 3, 163, 47}, {vbpLeft, vbaMiddle, 3, 17, 47}, {vbpLeft, vbaMin, 0, 20, 50},
      {vbpLeft, vbaMax, 3, 17, 44},      {vbpTop, vbaMin, 3, 100, 27},    {vbpBottom, vbaMiddle, 3, 90, 67},
      {vbpBottom, vbaMax, 5, 80, 69},
  };
  // Bound once; each later setter moves the edit again at once.
  label->SetBindControl(bound);
  for (const Row& r : rows) {
    label->SetBindAlternation(r.gap);
    label->SetBindAlign(r.align);
    label->SetBindPos(r.pos);
    EXPECT_EQ(bound->Left(), r.left) << r.pos << "/" << r.align;
    EXPECT_EQ(bound->Top(), r.top) << r.pos << "/" << r.align;
  }
  label->SetBindPos(vbpLeft);
  // With the left position, the edit's right edge ends exactly the gap short of the label.
  EXPECT_EQ(bound->Left() + bound->Width(), label->Left() - label->BindAlternation());
  // Storage defaults are the initial values (vbaMiddle, 3).
  EXPECT_EQ(TVXLabel::ClassPublished().Find("BindAlign")->Default, "1");
  EXPECT_EQ(TVXLabel::ClassPublished().Find("BindAlternation")->Default, "3");
  // Deleting the edit clears the label's reference, so the following SetBindPos moves nothing.
  delete bound;
  EXPECT_EQ(label->BindControl(), nullptr) << "a destroyed bound control is forgotten";
  label->SetBindPos(vbpTop);

  // OnEnter and OnExit fire on every enter and leave. Super only decides whether the hover font
  // and cursor are swapped in, and both are restored on leave.
  int enters = 0, exits = 0;
  label->OnEnter = [&](TObject*) { ++enters; };
  label->OnExit = [&](TObject*) { ++exits; };
  TFont hover;
  hover.SetStyle(fsUnderline);
  label->SetHoverFont(hover);
  label->HoverCursor = crHandPoint;
  Enter(label);
  EXPECT_EQ(label->Font()->Style(), 0u) << "without Super the font stays";
  Leave(label);
  label->Super = true;
  Enter(label);
  EXPECT_EQ(label->Font()->Style(), static_cast<TFontStyles>(fsUnderline));
  EXPECT_EQ(label->Cursor(), crHandPoint);
  Leave(label);
  EXPECT_EQ(label->Font()->Style(), 0u);
  EXPECT_EQ(label->Cursor(), crDefault);
  EXPECT_EQ(enters, 2);
  EXPECT_EQ(exits, 2);

  // Tiling 30x20 over 100x50 needs 4 columns (0, 30, 60, 90) and 3 rows (0, 20, 40), so 12 copies.
  // The last one runs past the panel edge to (120, 60). Stretch gives one full rectangle and none
  // gives nothing.
  EXPECT_EQ(TVXPanel::PictureCopies(vxpsTile, 30, 20, 100, 50).size(), 12u);
  EXPECT_EQ(TVXPanel::PictureCopies(vxpsTile, 30, 20, 100, 50).back(), (TRect{90, 40, 120, 60}));
  EXPECT_EQ(TVXPanel::PictureCopies(vxpsStretch, 30, 20, 100, 50), (std::vector<TRect>{{0, 0, 100, 50}}));
  EXPECT_TRUE(TVXPanel::PictureCopies(vxpsNone, 0, 0, 100, 50).empty());

  auto* panel = new TVXPanel(form_);
  panel->SetParent(form_);
  panel->SetBounds(200, 150, 100, 50);
  TBitmap pic;
  pic.SetSize(30, 20);
  pic.Canvas()->Brush->Color = clBlue;
  pic.Canvas()->FillRect({0, 0, 30, 20});
  panel->SetPicture(pic);
  panel->SetStyle(vxpsTile);
  QImage img = Grab(panel);
  // (95, 45) falls only inside the last, clipped tile.
  EXPECT_EQ(img.pixel(95, 45), qRgb(0, 0, 255)) << "tiles reach the far corner";
  auto* a = new TEdit(form_);
  a->SetParent(panel);
  a->SetBounds(5, 5, 20, 10);
  auto* b = new TEdit(form_);
  b->SetParent(panel);
  b->SetBounds(50, 20, 30, 15);
  b->Hide();
  // While transparent, the panel's mask is the union of its visible children's rectangles. The
  // test calls SetWndRgn after each change of visibility; with no visible child the mask covers
  // none of the panel, and turning transparency off clears it.
  panel->SetTransparent(true);
  EXPECT_EQ(panel->Widget()->mask(), QRegion(5, 5, 20, 10));
  b->Show();
  panel->SetWndRgn();
  EXPECT_EQ(panel->Widget()->mask(), QRegion(5, 5, 20, 10) + QRegion(50, 20, 30, 15));
  a->Hide();
  b->Hide();
  panel->SetWndRgn();
  EXPECT_FALSE(panel->Widget()->mask().contains(QPoint(10, 10))) << "no visible child: nothing shows";
  panel->SetTransparent(false);
  EXPECT_TRUE(panel->Widget()->mask().isEmpty());
}

}  // namespace
