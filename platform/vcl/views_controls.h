#pragma once
// Small controls the calendar views place on their panels.

#include "platform/vcl/controls.h"

namespace vcl {

// A graphic control that leaves its painting to its owner: OnPaint runs in
// the box's own paint event with the box's Canvas ready to draw on.
class TPaintBox : public TGraphicControl {
 public:
  explicit TPaintBox(TComponent* AOwner);
  TNotifyEvent OnPaint;

 protected:
  void Paint() override;
};

}  // namespace vcl
