/*
 * Wraps a Qt tool button as a class-library control with a flat, focusless, text-beside-icon look.
 * The Qt clicked signal is routed into Click, which passes clicks on only while the button is
 * enabled. SetParent lines each button up after the others on its tool bar.
 */
#include "platform/vcl/toolbar.h"

#include <QToolButton>

namespace vcl {

TToolButton::TToolButton(TComponent* AOwner) : TWinControl(AOwner) {
  button_ = new Bridge<QToolButton>(this);
  button_->setAutoRaise(true);
  button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button_->setFocusPolicy(Qt::NoFocus);
  SetWidget(button_);
  ControlStyle &= ~csClickEvents;  // the button's clicked signal makes Click
  SetBounds(0, 0, ButtonWidth, ButtonHeight);
  QObject::connect(button_, &QToolButton::clicked, button_, [this] {
    // A click that arrives while the control is being destroyed is ignored.
    if (!Destroying()) Protect(this, [this] { Click(); });
  });
}

void TToolButton::SetParent(TWinControl* AParent) {
  // x ends as the right edge of the rightmost other tool button on the new parent, or 0 if there
  // is none. For example, after a 51-wide button at 0, the next button goes to x 51.
  int x = 0;
  if (AParent)
    for (int i = 0; i < AParent->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TToolButton*>(AParent->Controls(i)); b && b != this)
        x = std::max(x, b->Left() + b->Width());
  TWinControl::SetParent(AParent);
  SetBounds(x, 2, ButtonWidth, ButtonHeight);
}

void TToolButton::Click() {
  if (Enabled()) TWinControl::Click();
}

std::string TToolButton::GetText() const { return button_->text().toStdString(); }
void TToolButton::SetText(const std::string& s) { button_->setText(QString::fromStdString(s)); }

}  // namespace vcl
