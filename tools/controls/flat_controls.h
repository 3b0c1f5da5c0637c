// Flat-styled standard controls: bit button, button, check box, list box and
// memo with hover and focus colours and a flat frame; and CreateFontByTFont,
// the font of their captions and of the charts' text.
#pragma once

#include "platform/gdi/objects.h"
#include "platform/vcl/stdctrls.h"
#include "tools/controls/flat_look.h"

// The logical font of a font object: height, weight 700 or 400, italic,
// underline and strike-out, character set, default precisions and quality,
// pitch 2/1/0, and the face name cut to 31 bytes (in the server's code page)
// on a character boundary. The caller owns the handle.
gdi::LogFont LogFontOfTFont(const vcl::TFont& font);
gdi::HFONT CreateFontByTFont(const vcl::TFont* font);

constexpr vcl::TColor kFlatButtonBorder = 0x8396A0;
constexpr vcl::TColor kFlatButtonHover = 0x7DCDF9;
// The flat controls start from the edit-like controls' colours; the buttons
// also take the hover colour as their focused colour.
static_assert(kFlatButtonBorder == kFlatBorderColor && kFlatButtonHover == kFlatHoverColor);

// The two flat buttons share their face and press tracking.
class FlatButtonFace {
 public:
  bool pressed = false;
  // Ends a press released at (X, Y) in the control's client coordinates; true
  // when the release lands inside the control, which makes it a click.
  bool Release(const vcl::TControl& control, int X, int Y);
  // Draws the background, frame and pressed lines in the look's colours; the
  // caption between them comes from drawCaption(dc, textColor).
  void Draw(const FlatLook& look, vcl::TCanvas& canvas, int w, int h, bool focused, vcl::TColor background,
            const vcl::TFont& font, const std::function<void(gdi::Dc&, gdi::COLORREF)>& drawCaption) const;
};

class TVXButton : public FlatLookControl<vcl::TButton, FlatRedraw::Now> {
 public:
  explicit TVXButton(vcl::TComponent* AOwner);
  void SetButtonFlat(bool v);
  bool Pressed() const { return face_.pressed; }
  virtual void DrawButtonFlat(vcl::TCanvas& Canvas);

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void Click() override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMPaint(vcl::TCanvas& Canvas) override;
  FlatButtonFace face_;
};

class TVXBitBtn : public FlatLookControl<vcl::TBitBtn, FlatRedraw::Now> {
 public:
  explicit TVXBitBtn(vcl::TComponent* AOwner);
  void SetBitBtnFlat(bool v);
  bool Pressed() const { return face_.pressed; }
  // The glyph cell the face shows in the current state.
  int GlyphCell() const;
  virtual void DrawBitBtnFlat(vcl::TCanvas& Canvas);

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void Click() override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMPaint(vcl::TCanvas& Canvas) override;
  FlatButtonFace face_;
};

class TVXCheckBox : public FlatLookControl<vcl::TCheckBox, FlatRedraw::Now> {
 public:
  explicit TVXCheckBox(vcl::TComponent* AOwner);
  void SetCheckBoxFlat(bool v);
  // FocusedColor is stored only: the box shows no focus colour.
  void SetChecked(bool v) override;
  // The 13-pixel box: at the right for a left-justified caption.
  vcl::TRect BoxRect() const;
  void DrawFlatCheckBox(vcl::TCanvas& Canvas, const vcl::TRect& box);

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void WMSetFocus() override { Invalidate(); }
  void WMKillFocus() override { Invalidate(); }
  void WMPaint(vcl::TCanvas& Canvas) override;
  void Resize() override;
};

class TVXListBox : public FlatLookControl<vcl::TListBox, FlatRedraw::Now> {
 public:
  explicit TVXListBox(vcl::TComponent* AOwner);
  void SetListFlat(bool v);
  virtual void DrawListFlat(vcl::TCanvas& Canvas);

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMNCPaint(vcl::TCanvas& Canvas) override;
};

class TVXMemo : public FlatLookControl<vcl::TMemo, FlatRedraw::Now> {
 public:
  explicit TVXMemo(vcl::TComponent* AOwner);
  void SetMemoFlat(bool v);
  virtual void DrawMemoFlat(vcl::TCanvas& Canvas);

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMPaint(vcl::TCanvas& Canvas) override;
};
