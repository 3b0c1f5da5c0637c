// The flat look shared by the edit-like controls: the three colours, the
// hovered and focused flags, and the colour each mouse and focus event gives.
#pragma once

#include "platform/vcl/controls.h"

constexpr vcl::TColor kFlatBorderColor = 8623776;  // RGB(160, 150, 131)
constexpr vcl::TColor kFlatHoverColor = 8244729;   // RGB(249, 205, 125)

struct FlatLook {
  vcl::TColor BorderColor = kFlatBorderColor;
  vcl::TColor FocusedColor = vcl::clWhite;
  vcl::TColor HoverColor = kFlatHoverColor;
  bool Flat = false;
  bool Focused = false;
  bool Hovered = false;

  // The colour rules of the edit-like controls; each does nothing while Flat is off.
  void MouseEnter(vcl::TControl& c);
  void MouseLeave(vcl::TControl& c);
  void FocusGained(vcl::TControl& c);
  void FocusLost(vcl::TControl& c);
  // After the default painting: the parent's colour when neither hovered nor
  // focused, then a one-pixel BorderColor frame on the client rectangle.
  void PaintFrame(vcl::TControl& c, vcl::TCanvas& canvas, const vcl::TRect& client);
};

// How a control shows a changed colour: the flat buttons, check box, list box
// and memo repaint at once, the edit-like controls ask for a later paint.
enum class FlatRedraw { Now, Later };

// A vcl control with the flat look's published Flat flag and three colours,
// kept in look_. Each control keeps its own Flat setter and its own mouse and
// focus handlers, since turning the look on and reacting to hover and focus
// differ from control to control.
template <class Base, FlatRedraw kRedraw>
class FlatLookControl : public Base {
 public:
  explicit FlatLookControl(vcl::TComponent* AOwner) : Base(AOwner) {}

  bool Flat() const { return look_.Flat; }
  vcl::TColor BorderColor() const { return look_.BorderColor; }
  void SetBorderColor(vcl::TColor c) { SetLookColor(look_.BorderColor, c); }
  vcl::TColor FocusedColor() const { return look_.FocusedColor; }
  void SetFocusedColor(vcl::TColor c) { SetLookColor(look_.FocusedColor, c); }
  vcl::TColor HoverColor() const { return look_.HoverColor; }
  void SetHoverColor(vcl::TColor c) { SetLookColor(look_.HoverColor, c); }

 protected:
  FlatLook look_;

 private:
  void SetLookColor(vcl::TColor& slot, vcl::TColor c) {
    slot = c;
    if constexpr (kRedraw == FlatRedraw::Now)
      this->Repaint();
    else
      this->Invalidate();
  }
};

// Not flat and not Ctl3D: the left, top and right client edges in the
// control's colour.
void ClearCtrlBorder(vcl::TCanvas& canvas, const vcl::TRect& client, vcl::TColor color);
