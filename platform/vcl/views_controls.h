#pragma once
// Small controls the calendar views and their dialogs place on their panels.

#include "platform/vcl/controls.h"
#include "platform/vcl/stdctrls.h"

class QRadioButton;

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

// A radio button. Checking one (by code, mouse or space key) turns off the
// other radio buttons of the same parent and then fires OnClick; unchecking
// fires nothing. A checked button is the group's tab stop.
class TRadioButton : public TWinControl {
 public:
  explicit TRadioButton(TComponent* AOwner);
  bool Checked() const { return checked_; }
  virtual void SetChecked(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  QRadioButton* Button() const { return button_; }
  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

 protected:
  std::string GetText() const override;
  void SetText(const std::string& s) override;

 private:
  void TurnSiblingsOff();
  QRadioButton* button_;
  bool checked_ = false;
  TAlignment alignment_ = taRightJustify;
};

// A captioned frame around a group of controls: the caption sits on the top
// edge, the frame is etched below its middle.
class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& Rect) override;
  void CMTextChanged() override;
};

}  // namespace vcl
