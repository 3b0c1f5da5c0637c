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

// Not flat and not Ctl3D: the left, top and right client edges in the
// control's colour.
void ClearCtrlBorder(vcl::TCanvas& canvas, const vcl::TRect& client, vcl::TColor color);
