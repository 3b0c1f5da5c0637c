/*
 * Paints and drives four controls: a bevelled panel, an image, a timer and a speed button. It also
 * builds the published property tables for the panel and the button. Frame3D is shared by the
 * panel and button painting. It draws raised or lowered edges and shrinks the rectangle it is
 * given, so the caller paints inside what is left. The image and the button repaint through their
 * bitmap's OnChange. The timer restarts its Qt timer whenever its enabled state, interval or
 * handler changes.
 */
#include "platform/vcl/extctrls.h"

#include <QPainter>
#include <QTimer>

#include "platform/gdi/painter_device.h"

namespace vcl {

// Each pass draws a one-pixel ring and moves every side inward by one. r = {0,0,10,10} with width
// 2 ends as {2,2,8,8}. r is moved even with no canvas, so callers still get the inner rectangle.
void Frame3D(TCanvas* canvas, TRect& r, TColor topColor, TColor bottomColor, int width) {
  gdi::Dc* dc = canvas ? canvas->Handle() : nullptr;
  for (int i = 0; i < width; ++i) {
    // Right and bottom are pulled in first, so those edges are drawn on the last pixels inside r.
    r.Right -= 1;
    r.Bottom -= 1;
    if (dc) {
      {
        gdi::SelectGuard pen(*dc, gdi::CreatePen(gdi::PS_SOLID, 1, ColorToRGB(topColor)));
        dc->MoveToEx(r.Left, r.Bottom);
        dc->LineTo(r.Left, r.Top);
        dc->LineTo(r.Right, r.Top);
      }
      gdi::SelectGuard pen(*dc, gdi::CreatePen(gdi::PS_SOLID, 1, ColorToRGB(bottomColor)));
      // The current position carries on from the top-right corner, so the bottom color draws the
      // right and bottom edges. Left - 1 makes the last line reach the left column, since LineTo
      // stops short of its end point.
      dc->LineTo(r.Right, r.Bottom);
      dc->LineTo(r.Left - 1, r.Bottom);
    }
    r.Left += 1;
    r.Top += 1;
  }
}

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelInner(TBevelCut v) {
  bevelInner_ = v;
  Invalidate();
}
void TPanel::SetBevelOuter(TBevelCut v) {
  bevelOuter_ = v;
  Invalidate();
}
void TPanel::SetBevelWidth(int v) {
  // A width below 1 becomes 1.
  bevelWidth_ = std::max(1, v);
  Invalidate();
}

void TPanel::AdjustSize() {
  if (!AutoSize) return;
  SizeToChildren();
}

void TPanel::Paint() {
  TRect r = ClientRect();
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    const TColor top = cut == bvLowered ? clBtnShadow : clBtnHighlight;
    const TColor bottom = cut == bvLowered ? clBtnHighlight : clBtnShadow;
    // bvSpace draws both edges in the panel's own color, so it only takes up room.
    Frame3D(Canvas(), r, cut == bvSpace ? Color() : top, cut == bvSpace ? Color() : bottom, bevelWidth_);
  };
  bevel(bevelOuter_);
  // BorderWidth separates the two bevels. With a 100 by 40 client, a width-1 outer bevel and
  // BorderWidth 2, the inner bevel starts at {3,3,97,37}.
  r.Left += BorderWidth();
  r.Top += BorderWidth();
  r.Right -= BorderWidth();
  r.Bottom -= BorderWidth();
  bevel(bevelInner_);
  const std::string caption = Caption();
  if (caption.empty()) return;
  gdi::Dc* dc = Canvas()->Handle();
  gdi::SelectGuard font(*dc, Font()->Handle());
  dc->SetTextColor(ColorToRGB(Font()->Color()));
  dc->SetBkMode(gdi::TRANSPARENT);
  unsigned flags = gdi::DT_SINGLELINE | gdi::DT_VCENTER;
  flags |= Alignment == taCenter ? gdi::DT_CENTER : Alignment == taRightJustify ? gdi::DT_RIGHT : gdi::DT_LEFT;
  // The caption is drawn inside what both bevels and the border leave.
  dc->DrawText(caption, r, flags);
}

// ---------------------------------------------------------------- TImage

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), picture_(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 105, 105);
  picture_->OnChange = [this](TObject*) {
    // An empty picture keeps the current size.
    if (AutoSize && !picture_->Empty()) SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    Invalidate();
  };
}

void TImage::Paint() {
  if (picture_->Empty()) return;
  // Copied at each paint, so changing Transparent takes effect on the next repaint.
  picture_->Transparent = Transparent;
  if (Stretch) {
    Canvas()->StretchDraw(ClientRect(), *picture_);
  } else if (Center) {
    // A 65-pixel picture in the default 105-pixel width starts at (105 - 65) / 2 = 20. A larger
    // picture gives a negative offset and is cut on both sides.
    Canvas()->Draw((Width() - picture_->Width()) / 2, (Height() - picture_->Height()) / 2, *picture_);
  } else {
    Canvas()->Draw(0, 0, *picture_);
  }
}

// ---------------------------------------------------------------- TTimer

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
    if (!Destroying()) Protect(this, [this] { Timer(); });
  });
}

TTimer::~TTimer() {
  // Marks the timer as being destroyed first, so a timeout already queued does not call Timer.
  BeginDestroy();
  timer_->stop();
}

void TTimer::SetEnabled(bool v) {
  enabled_ = v;
  UpdateTimer();
}
void TTimer::SetInterval(unsigned ms) {
  interval_ = ms;
  UpdateTimer();
}
void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  timer_->stop();
  // Stopping first restarts the countdown on every property change. The timer runs only when
  // enabled, with an interval above 0 and a handler set.
  if (enabled_ && interval_ > 0 && onTimer_) timer_->start(static_cast<int>(interval_));
}

void TTimer::Timer() {
  if (onTimer_) onTimer_(this);
}

// ---------------------------------------------------------------- TSpeedButton

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), glyph_(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 23, 22);
  SetParentColor(false);
  SetColor(clBtnFace);
  glyph_->OnChange = [this](TObject*) {
    // Only a width that is a whole multiple of the height sets the count: 64 by 16 gives 4 cells,
    // 80 by 16 gives 1. Any other width keeps the earlier count.
    if (!glyph_->Empty() && glyph_->Height() > 0 && glyph_->Width() % glyph_->Height() == 0) {
      const int cells = glyph_->Width() / glyph_->Height();
      numGlyphs_ = cells <= 4 ? cells : 1;
    }
    Invalidate();
  };
}

void TSpeedButton::SetNumGlyphs(int n) {
  numGlyphs_ = std::clamp(n, 1, 4);
  Invalidate();
}
void TSpeedButton::SetFlat(bool v) {
  flat_ = v;
  Invalidate();
}
void TSpeedButton::SetTransparent(bool v) {
  transparent_ = v;
  Invalidate();
}

void TSpeedButton::SetDown(bool v) {
  // A button outside a group never stays down, and a down button without AllowAllUp refuses to
  // come up.
  if (GroupIndex == 0) v = false;
  if (v == down_ || (down_ && !AllowAllUp && !v)) return;
  down_ = v;
  state_ = v ? bsExclusive : bsUp;
  if (v && Parent()) {
    // The other buttons of the group come up.
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); other && other != this && other->GroupIndex == GroupIndex) {
        // The others are set directly rather than through SetDown, so they are not checked again
        // and do not loop back here.
        other->down_ = false;
        other->state_ = bsUp;
        other->Invalidate();
      }
  }
  Invalidate();
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && Enabled()) {
    // A button already down keeps bsExclusive while held.
    if (!down_) state_ = bsDown;
    Invalidate();
  }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft && state_ == bsDown) {
    state_ = down_ ? bsExclusive : bsUp;
    Invalidate();
  }
}

void TSpeedButton::Click() {
  // Only grouped buttons toggle; SetDown may refuse the change before the click handler runs.
  if (GroupIndex != 0) SetDown(!down_);
  TGraphicControl::Click();
}

void TSpeedButton::CMMouseEnter() {
  TGraphicControl::CMMouseEnter();
  hot_ = true;
  // Being hot changes only the flat button's drawing.
  if (flat_) Invalidate();
}

void TSpeedButton::CMMouseLeave() {
  TGraphicControl::CMMouseLeave();
  hot_ = false;
  if (flat_) Invalidate();
}

void TSpeedButton::CMEnabledChanged() {
  state_ = Enabled() ? (down_ ? bsExclusive : bsUp) : bsDisabled;
  Invalidate();
}

void TSpeedButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  const bool pressed = state_ == bsDown || state_ == bsExclusive;
  // A flat transparent button leaves its parent's background showing.
  if (!transparent_ || !flat_) {
    c->Brush->Color = Color();
    c->Brush->Style = bsSolid;
    c->FillRect(r);
  }
  if (!flat_ || hot_ || pressed) {
    TRect frame = r;
    Frame3D(c, frame, pressed ? clBtnShadow : clBtnHighlight, pressed ? clBtnHighlight : clBtnShadow, 1);
  }
  // Pressed content moves down and right by one pixel.
  const int offset = pressed ? 1 : 0;
  int textLeft = 0;
  if (!glyph_->Empty()) {
    const int cells = std::max(1, numGlyphs_);
    const int cw = glyph_->Width() / cells, ch = glyph_->Height();
    // Cells are up, disabled, pressed and down, in that order. A state past the glyph's cell count
    // falls back to the first cell: a 2-cell glyph pressed shows cell 0.
    int index = state_ == bsDisabled ? 1 : state_ == bsDown ? 2 : state_ == bsExclusive ? 3 : 0;
    if (index >= cells) index = 0;
    TBitmap cell;
    cell.LoadFromImage(glyph_->Image().copy(index * cw, 0, cw, ch));
    cell.Transparent = true;
    if (glyph_->TransparentMode == tmFixed) cell.SetTransparentColor(glyph_->TransparentColor());
    // With no caption the glyph is centered; otherwise it sits at Margin, or 4 when Margin is
    // negative.
    const int gx = Caption().empty() ? (Width() - cw) / 2 : (Margin >= 0 ? Margin : 4);
    c->Draw(gx + offset, (Height() - ch) / 2 + offset, cell);
    textLeft = gx + cw + Spacing;
  }
  if (!Caption().empty()) {
    gdi::Dc* dc = c->Handle();
    gdi::SelectGuard font(*dc, Font()->Handle());
    dc->SetTextColor(ColorToRGB(Enabled() ? Font()->Color() : clGrayText));
    dc->SetBkMode(gdi::TRANSPARENT);
    TRect tr{textLeft + offset, offset, Width() + offset, Height() + offset};
    // The caption is centered only when there is no glyph; otherwise it starts Spacing after the
    // glyph.
    dc->DrawText(Caption(), tr, gdi::DT_SINGLELINE | gdi::DT_VCENTER | (glyph_->Empty() ? gdi::DT_CENTER : 0));
  }
}

// ---------------------------------------------------------------- published tables

const TPropTable& TPanel::ClassPublished() {
  static const TPropTable table = [] {
    // Each table chains to the parent class's table.
    TPropTable t("TPanel", &TWinControl::ClassPublished());
    t.Add(IntProp<TPanel>("BevelInner", "TBevelCut", "0", &TPanel::BevelInner, &TPanel::SetBevelInner));
    t.Add(IntProp<TPanel>("BevelOuter", "TBevelCut", "2", &TPanel::BevelOuter, &TPanel::SetBevelOuter));
    t.Add(IntProp<TPanel>("BevelWidth", "int", "1", &TPanel::BevelWidth, &TPanel::SetBevelWidth));
    t.Add(IntProp<TPanel>("BorderWidth", "int", "0", &TPanel::BorderWidth, &TPanel::SetBorderWidth));
    return t;
  }();
  return table;
}

const TPropTable& TSpeedButton::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TSpeedButton", &TControl::ClassPublished());
    t.Add(IntProp<TSpeedButton>("GroupIndex", "int", "0", &TSpeedButton::GetGroupIndex, &TSpeedButton::SetGroupIndex));
    t.Add(BoolProp<TSpeedButton>("Down", false, &TSpeedButton::Down, &TSpeedButton::SetDown));
    t.Add(BoolProp<TSpeedButton>("Flat", false, &TSpeedButton::Flat, &TSpeedButton::SetFlat));
    t.Add(IntProp<TSpeedButton>("NumGlyphs", "int", "1", &TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs));
    t.Add(BoolProp<TSpeedButton>("Transparent", true, &TSpeedButton::Transparent, &TSpeedButton::SetTransparent));
    return t;
  }();
  return table;
}

}  // namespace vcl
