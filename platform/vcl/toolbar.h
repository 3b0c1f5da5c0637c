#pragma once
// Tool buttons: flat buttons of a tool bar with their caption beside the
// (absent) image. Each button places itself after the buttons already on its
// tool bar, ButtonWidth wide, as a tool bar sized to its buttons shows them.

#include <string>

#include "platform/vcl/comctrls.h"

class QToolButton;

namespace vcl {

class TToolButton : public TWinControl {
 public:
  explicit TToolButton(TComponent* AOwner);
  // Puts the button after the tool bar's other buttons.
  void SetParent(TWinControl* AParent) override;
  static constexpr int ButtonWidth = 51;
  static constexpr int ButtonHeight = 22;
  // Clicks as the user does (OnClick when enabled).
  void Click() override;

 protected:
  std::string GetText() const override;
  void SetText(const std::string& s) override;

 private:
  QToolButton* button_;
};

}  // namespace vcl
