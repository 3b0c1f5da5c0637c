/*
 * Declares four controls: a panel that paints its own bevels, an image that owns a bitmap, a timer
 * driven by a QTimer, and a speed button without a window that keeps its own up or down state.
 * TPanel and TSpeedButton override Published() to return their class's static ClassPublished()
 * table, so a lookup made through a base reference reaches the derived table. Each object owns its
 * bitmap or timer through a unique_ptr.
 */
#pragma once
// Panel, image, timer and speed button.

#include <memory>

#include "platform/vcl/controls.h"

class QTimer;

namespace vcl {

// Draws a one-pixel 3-D frame of the given width inside r and shrinks r.
void Frame3D(TCanvas* canvas, TRect& r, TColor topColor, TColor bottomColor, int width);

// By default the outer bevel is raised, the inner bevel is none and the bevel width is 1.
class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut v);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut v);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int v);
  TAlignment Alignment = taCenter;
  bool AutoSize = false;
  // Fits the panel to its visible children (when AutoSize).
  virtual void AdjustSize();
  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void Paint() override;
  // A change of text only repaints the panel, because Paint draws the caption.
  void CMTextChanged() override { Invalidate(); }

 private:
  TBevelCut bevelInner_ = bvNone;
  TBevelCut bevelOuter_ = bvRaised;
  int bevelWidth_ = 1;
};

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner);
  TBitmap* Picture() const { return picture_.get(); }
  bool Stretch = false;
  bool Center = false;
  bool Transparent = false;
  bool AutoSize = false;

 protected:
  void Paint() override;

 private:
  // Owned by the image, so the pointer from Picture() lives as long as the TImage.
  std::unique_ptr<TBitmap> picture_;
};

// A timer on the event loop; it runs while Enabled, Interval > 0 and OnTimer
// is assigned. An exception from OnTimer goes to the application's handler.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  // Declared here and defined elsewhere, because QTimer is only forward declared and unique_ptr
  // needs the complete type where it is destroyed.
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  TNotifyEvent OnTimer() const { return onTimer_; }
  void SetOnTimer(TNotifyEvent handler);

 protected:
  virtual void Timer();

 private:
  // Private helper, called from the setters of Enabled, Interval and OnTimer.
  void UpdateTimer();
  std::unique_ptr<QTimer> timer_;
  bool enabled_ = true;
  // Milliseconds; a new timer is enabled with a 1000 ms interval.
  unsigned interval_ = 1000;
  TNotifyEvent onTimer_;
};

enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
enum TSpeedButtonLayout { blSpeedGlyphLeft, blSpeedGlyphRight, blSpeedGlyphTop, blSpeedGlyphBottom };

// A self-painted button without a window: it sits inside edits.
class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  TBitmap* Glyph() const { return glyph_.get(); }
  // Copies into the existing bitmap through Assign, so a pointer already taken from Glyph() keeps
  // pointing at the button's glyph.
  void SetGlyph(const TBitmap& b) { glyph_->Assign(b); }
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int n);
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  bool Down() const { return down_; }
  void SetDown(bool v);
  int GroupIndex = 0;
  bool AllowAllUp = false;
  int Margin = -1;
  int Spacing = 4;
  TButtonState State() const { return state_; }
  bool MouseInControl() const { return hot_; }
  // Accessors for the public GroupIndex field; they read and write that same field.
  int GetGroupIndex() const { return GroupIndex; }
  void SetGroupIndex(int v) { GroupIndex = v; }
  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void Click() override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void CMEnabledChanged() override;

 private:
  std::unique_ptr<TBitmap> glyph_;
  int numGlyphs_ = 1;
  bool flat_ = false;
  bool transparent_ = true;
  bool down_ = false;
  bool hot_ = false;
  // Starts as bsUp; State() is the only way to read it.
  TButtonState state_ = bsUp;
};

}  // namespace vcl
