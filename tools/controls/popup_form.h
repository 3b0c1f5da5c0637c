// The pop-ups of the input controls: borderless stay-on-top forms built in
// code that close themselves once they lose activation and are hidden, not
// freed, on closing.
#pragma once

#include "platform/vcl/forms.h"

class TClosingPopupForm : public vcl::TForm {
 public:
  explicit TClosingPopupForm(vcl::TComponent* AOwner);

 protected:
  void WMActivate(bool Active) override;
  void DoClose(vcl::TCloseAction& Action) override;
  // After the close action was set to hide.
  virtual void Closing() {}
};

// Where a pop-up of the given size opens for a control: under it, or above
// it when it would come within 50 pixels of the bottom of the work area of
// the control's screen; left-aligned, or right-aligned (less rightShift) when
// it would come within 50 pixels of the right edge.
vcl::TPoint PopupPlace(const vcl::TControl& anchor, int width, int height, int rightShift);
