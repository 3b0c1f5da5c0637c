#pragma once
// The pattern picker (a graphic control showing one fill pattern that opens
// a pop-up list of all fourteen when clicked) and the plain chart control.

#include <functional>

#include "platform/vcl/forms.h"

namespace KWPrjStruct {

using TPatternSelectEvent = std::function<void(vcl::TObject* Sender, int Value)>;

// The pop-up list of the fourteen patterns, built at run time.
class TfrmPatternSelect : public vcl::TForm {
 public:
  explicit TfrmPatternSelect(vcl::TComponent* AOwner);
  int HotIndex = 0;       // under the mouse, drawn highlighted
  int SelectedIndex = 0;  // chosen when the window closes

  // The pattern row at a client y; -1 outside or while the rows have no height.
  int RowAt(int y) const;

 protected:
  void WMPaint(vcl::TCanvas& Canvas) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void Click() override;
  void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
};

class TPatternSelect : public vcl::TGraphicControl {
 public:
  explicit TPatternSelect(vcl::TComponent* AOwner) : vcl::TGraphicControl(AOwner) { SetColor(vcl::clWindow); }

  int Pattern() const { return pattern_; }
  // 0..13 only; other values change nothing.
  void SetPattern(int index);
  TPatternSelectEvent OnSelect;

  // Shows the pop-up at the mouse (above it near the bottom of the screen)
  // and takes what the user picks. Runs a modal loop.
  void Click() override;

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void Paint() override;

 private:
  int pattern_ = 0;
};

// A windowed control for module libraries that want a chart area of their
// own; it adds nothing to the class library's windowed control.
class TVXChart : public vcl::TCustomControl {
 public:
  using vcl::TCustomControl::TCustomControl;
};

}  // namespace KWPrjStruct
