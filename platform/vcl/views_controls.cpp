/*
 * Implements a paint box that hands painting to its OnPaint handler, a radio button over a Qt
 * radio button, and a captioned group box. The radio button keeps its own checked state, and both
 * SetChecked and the Qt clicked signal go through it. Checking a button unchecks every other radio
 * button under the same parent, then calls Click.
 */
#include "platform/vcl/views_controls.h"

#include <QRadioButton>

#include "platform/vcl/extctrls.h"

namespace vcl {

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 105, 105); }

void TPaintBox::Paint() {
  if (OnPaint) OnPaint(this);
}

// ---------------------------------------------------------------- TRadioButton

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner) {
  // Qt's auto-exclusion is turned off on the next line because Qt would uncheck siblings without
  // updating their checked_ flags.
  button_ = new Bridge<QRadioButton>(this);
  // Exclusion is the control's own (siblings of the same parent), not Qt's.
  button_->setAutoExclusive(false);
  SetWidget(button_);
  // With csClickEvents cleared, Click is only called from SetChecked, so a press on an already
  // checked button adds no OnClick.
  ControlStyle &= ~csClickEvents;
  SetBounds(0, 0, 113, 17);
  // A press on a checked button leaves it checked.
  QObject::connect(button_, &QRadioButton::clicked, button_, [this] {
    // The signal can arrive while the control is being torn down; nothing is touched then.
    if (Destroying()) return;
    Protect(this, [this] {
      // With auto-exclusion off, Qt's own toggle has just unchecked the widget, so it is
      // re-checked directly. SetChecked would return early here because checked_ has not changed.
      if (checked_) {
        button_->setChecked(true);
        return;
      }
      SetChecked(true);
    });
  });
}

void TRadioButton::SetChecked(bool v) {
  // This early return means re-checking fires no second Click, and the SetChecked(false) calls
  // from TurnSiblingsOff stop at buttons that are already off.
  if (v == checked_) return;
  checked_ = v;
  SetTabStop(v);
  button_->setChecked(v);
  if (!v) return;
  // Siblings are turned off before Click, so OnClick sees exactly one checked button in the group.
  TurnSiblingsOff();
  Click();
}

void TRadioButton::TurnSiblingsOff() {
  TWinControl* parent = Parent();
  if (!parent) return;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    // Only TRadioButton siblings are touched; other controls under the same parent are skipped.
    auto* other = dynamic_cast<TRadioButton*>(parent->Controls(i));
    if (other && other != this) other->SetChecked(false);
  }
}

void TRadioButton::SetAlignment(TAlignment a) {
  alignment_ = a;
  // Left-justified puts the text left of the indicator by flipping the layout direction.
  button_->setLayoutDirection(a == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
  Invalidate();
}

std::string TRadioButton::GetText() const { return button_->text().toStdString(); }
void TRadioButton::SetText(const std::string& s) { button_->setText(QString::fromStdString(s)); }

const TPropTable& TRadioButton::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TRadioButton", &TWinControl::ClassPublished());
    t.Add(IntProp<TRadioButton>("Alignment", "TAlignment", "1", &TRadioButton::Alignment,
                                &TRadioButton::SetAlignment));
    t.Add(BoolProp<TRadioButton>("Checked", false, &TRadioButton::Checked, &TRadioButton::SetChecked));
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------- TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  Canvas()->Font->Assign(*Font());
  // One text line is reserved at the top for the caption, and one pixel on each other side for the
  // frame.
  Rect.Top += Canvas()->TextHeight("0");
  Rect.Left += 1;
  Rect.Right -= 1;
  Rect.Bottom -= 1;
}

void TGroupBox::Paint() {
  TCanvas& c = *Canvas();
  c.Font->Assign(*Font());
  const int h = c.TextHeight("0");
  // Etched frame: a shadow line with a highlight one pixel right and below.
  TRect r{0, h / 2 - 1, Width(), Height()};
  TRect outer = r;
  outer.Left += 1;
  outer.Top += 1;
  Frame3D(&c, outer, clBtnHighlight, clBtnHighlight, 1);
  r.Right -= 1;
  r.Bottom -= 1;
  Frame3D(&c, r, clBtnShadow, clBtnShadow, 1);
  const std::string caption = Caption();
  if (caption.empty()) return;
  // The caption is drawn on the control's colour at x = 8, covering the frame line behind it.
  c.Brush->Color = Color();
  c.TextOut(8, 0, caption);
}

// The caption is painted in Paint, so a text change only needs a repaint.
void TGroupBox::CMTextChanged() { Invalidate(); }

const TPropTable& TGroupBox::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TGroupBox", &TWinControl::ClassPublished());
    return t;
  }();
  return table;
}

}  // namespace vcl
