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

// The two flat buttons share their face and press tracking.
class FlatButtonFace {
 public:
  FlatLook look{kFlatButtonBorder, kFlatButtonHover, kFlatButtonHover};
  bool pressed = false;
  // Draws the background, frame and pressed lines; the caption between them
  // comes from drawCaption(dc, textColor).
  void Draw(vcl::TCanvas& canvas, int w, int h, bool focused, vcl::TColor background, const vcl::TFont& font,
            const std::function<void(gdi::Dc&, gdi::COLORREF)>& drawCaption) const;
};

class TVXButton : public vcl::TButton {
 public:
  explicit TVXButton(vcl::TComponent* AOwner);
  bool Flat() const { return face_.look.Flat; }
  void SetButtonFlat(bool v);
  vcl::TColor BorderColor() const { return face_.look.BorderColor; }
  void SetBorderColor(vcl::TColor c);
  vcl::TColor FocusedColor() const { return face_.look.FocusedColor; }
  void SetFocusedColor(vcl::TColor c);
  vcl::TColor HoverColor() const { return face_.look.HoverColor; }
  void SetHoverColor(vcl::TColor c);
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

class TVXBitBtn : public vcl::TBitBtn {
 public:
  explicit TVXBitBtn(vcl::TComponent* AOwner);
  bool Flat() const { return face_.look.Flat; }
  void SetBitBtnFlat(bool v);
  vcl::TColor BorderColor() const { return face_.look.BorderColor; }
  void SetBorderColor(vcl::TColor c);
  vcl::TColor FocusedColor() const { return face_.look.FocusedColor; }
  void SetFocusedColor(vcl::TColor c);
  vcl::TColor HoverColor() const { return face_.look.HoverColor; }
  void SetHoverColor(vcl::TColor c);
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

class TVXCheckBox : public vcl::TCheckBox {
 public:
  explicit TVXCheckBox(vcl::TComponent* AOwner);
  bool Flat() const { return look_.Flat; }
  void SetCheckBoxFlat(bool v);
  vcl::TColor BorderColor() const { return look_.BorderColor; }
  void SetBorderColor(vcl::TColor c);
  vcl::TColor FocusedColor() const { return look_.FocusedColor; }  // stored only
  void SetFocusedColor(vcl::TColor c);
  vcl::TColor HoverColor() const { return look_.HoverColor; }
  void SetHoverColor(vcl::TColor c);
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

 private:
  FlatLook look_{kFlatButtonBorder, vcl::clWhite, kFlatButtonHover};
};

class TVXListBox : public vcl::TListBox {
 public:
  explicit TVXListBox(vcl::TComponent* AOwner);
  bool Flat() const { return look_.Flat; }
  void SetListFlat(bool v);
  vcl::TColor BorderColor() const { return look_.BorderColor; }
  void SetBorderColor(vcl::TColor c);
  vcl::TColor FocusedColor() const { return look_.FocusedColor; }
  void SetFocusedColor(vcl::TColor c);
  vcl::TColor HoverColor() const { return look_.HoverColor; }
  void SetHoverColor(vcl::TColor c);
  virtual void DrawListFlat(vcl::TCanvas& Canvas);

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMNCPaint(vcl::TCanvas& Canvas) override;

 private:
  FlatLook look_{kFlatButtonBorder, vcl::clWhite, kFlatButtonHover};
};

class TVXMemo : public vcl::TMemo {
 public:
  explicit TVXMemo(vcl::TComponent* AOwner);
  bool Flat() const { return look_.Flat; }
  void SetMemoFlat(bool v);
  vcl::TColor BorderColor() const { return look_.BorderColor; }
  void SetBorderColor(vcl::TColor c);
  vcl::TColor FocusedColor() const { return look_.FocusedColor; }
  void SetFocusedColor(vcl::TColor c);
  vcl::TColor HoverColor() const { return look_.HoverColor; }
  void SetHoverColor(vcl::TColor c);
  virtual void DrawMemoFlat(vcl::TCanvas& Canvas);

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void WMSetFocus() override;
  void WMKillFocus() override;
  void WMPaint(vcl::TCanvas& Canvas) override;

 private:
  FlatLook look_{kFlatButtonBorder, vcl::clWhite, kFlatButtonHover};
};
