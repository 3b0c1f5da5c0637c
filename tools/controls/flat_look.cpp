/*
 * Implements FlatLook's colour rules: the hover and focus handlers update Hovered and Focused and
 * recolour the control, with focus taking precedence and the parent's colour used when neither
 * holds. PaintFrame reapplies that fallback before framing the client rectangle. ClearCtrlBorder
 * covers three client edges for non-flat, non-3-D controls.
 */
#include "tools/controls/flat_look.h"

using namespace vcl;

void FlatLook::MouseEnter(TControl& c) {
  if (!Flat) return;
  Hovered = true;
  c.SetColor(Focused ? FocusedColor : HoverColor);
}

void FlatLook::MouseLeave(TControl& c) {
  if (!Flat) return;
  Hovered = false;
  if (Focused)
    c.SetColor(FocusedColor);
  else
    c.SetParentColor(true);
}

void FlatLook::FocusGained(TControl& c) {
  if (!Flat) return;
  Focused = true;
  c.SetColor(FocusedColor);
}

void FlatLook::FocusLost(TControl& c) {
  if (!Flat) return;
  Focused = false;
  if (Hovered)
    c.SetColor(HoverColor);
  else
    c.SetParentColor(true);
}

void FlatLook::PaintFrame(TControl& c, TCanvas& canvas, const TRect& client) {
  if (!Flat || !canvas.Handle()) return;
  if (!Hovered && !Focused) c.SetParentColor(true);
  canvas.Handle()->FrameRect(client, gdi::CreateSolidBrush(ColorToRGB(BorderColor)));
}

void ClearCtrlBorder(TCanvas& canvas, const TRect& r, TColor color) {
  gdi::Dc* dc = canvas.Handle();
  if (!dc) return;
  gdi::SelectGuard pen(*dc, gdi::CreatePen(gdi::PS_SOLID, 1, ColorToRGB(color)));
  // Three lines, from bottom-left up, across the top and down the right, with no bottom edge.
  // Right - 1 and Bottom - 1 keep them inside r.
  const gdi::TPoint pts[] = {{r.Left, r.Bottom - 1}, {r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}};
  dc->Polyline(pts, 4);
}
