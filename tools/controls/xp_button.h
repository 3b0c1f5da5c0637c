// TVXXPButton: a self-drawn flat push button without a window of its own,
// with a tint of the highlight colour under the mouse and while pressed, a
// glyph of up to four cells that lifts over a shadow when hot, and the speed
// button's groups. TVXTimerXPButton repeats Click while it is held.
#pragma once

#include <QImage>

#include <memory>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

// Colour helpers. LightColor moves each channel toward 255 by percent (a
// negative percent darkens), clamped to 0..255; GrayColor is the channels'
// mean plus percent, at most 240.
vcl::TColor LightColor(vcl::TColor color, int percent);
vcl::TColor GrayColor(vcl::TColor color, int percent);
// Every pixel replaced by GrayColor of itself.
void GrayBitmap(QImage& image, int percent);
// Paints every pixel that differs from the bottom-left one in colour at (x, y).
void DrawGlyphShadow(const QImage& image, vcl::TCanvas& canvas, int x, int y, vcl::TColor color);

enum TXPButtonState { xsUp, xsDisabled, xsDown, xsExclusive };

class TVXXPButton : public vcl::TGraphicControl {
 public:
  explicit TVXXPButton(vcl::TComponent* AOwner);
  ~TVXXPButton() override;

  vcl::TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(const vcl::TBitmap& b);
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int v);
  vcl::TButtonLayout Layout() const { return layout_; }
  void SetLayout(vcl::TButtonLayout v);
  int Margin() const { return margin_; }
  void SetMargin(int v);
  int Spacing() const { return spacing_; }
  void SetSpacing(int v);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int v);
  bool Down() const { return down_; }
  void SetDown(bool v);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool v);
  vcl::TColor SelectedColor() const { return selectedColor_; }
  void SetSelectedColor(vcl::TColor c);
  vcl::TColor BorderColor() const { return borderColor_; }
  void SetBorderColor(vcl::TColor c);
  vcl::TColor HotBorderColor() const { return hotBorderColor_; }
  void SetHotBorderColor(vcl::TColor c);
  bool ShowBorder = true;

  TXPButtonState State() const { return state_; }
  bool Hot() const { return hot_; }
  bool Tracking() const { return tracking_; }
  void UpdateTracking();
  void UpdateExclusive();
  // The glyph picture of a state (transparent where masked); null when none.
  QImage GlyphImage(TXPButtonState state) const;

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }
 protected:
  void Paint() override;
  void Click() override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void CMEnabledChanged() override;
  void CMTextChanged() override;
  // The caption's accelerator (the character after "&"): Click when the
  // button is enabled and showing.
  bool DialogChar(char16_t key);

 private:
  void ButtonPressed(int group, TVXXPButton* sender);
  bool Inside(int x, int y) const { return x >= 0 && x < Width() && y >= 0 && y <= Height(); }
  void TrackAt(bool over);
  std::unique_ptr<vcl::TBitmap> glyph_;
  int numGlyphs_ = 1;
  vcl::TButtonLayout layout_ = vcl::blGlyphLeft;
  int margin_ = -1;
  int spacing_ = 4;
  int groupIndex_ = 0;
  bool down_ = false;
  bool allowAllUp_ = false;
  vcl::TColor selectedColor_;
  vcl::TColor borderColor_ = vcl::clBtnShadow;
  vcl::TColor hotBorderColor_ = vcl::clHighlight;
  TXPButtonState state_ = xsUp;
  bool hot_ = false;
  bool tracking_ = false;
  std::unique_ptr<class QShortcut> accelerator_;
};

enum TTimeBtnStateFlag : unsigned { tbFocusRect = 1, tbAllowTimer = 2 };

class TVXTimerXPButton : public TVXXPButton {
 public:
  explicit TVXTimerXPButton(vcl::TComponent* AOwner);
  ~TVXTimerXPButton() override;
  unsigned TimeBtnState = 0;
  // The repeat waits this long after the press, then repeats at the shorter interval.
  static constexpr unsigned kFirstDelay = 400;
  static constexpr unsigned kRepeat = 50;
  vcl::TTimer* RepeatTimer() const { return timer_; }

 protected:
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

 private:
  void TimerExpired();
  vcl::TTimer* timer_ = nullptr;  // owned by the button
};
