/*
 * Draws a flat speed button: a graphic control that paints a bordered box whose fill follows hover
 * and press, then lays out a glyph from a strip of up to four cells and a caption with an Alt
 * accelerator. The mouse handlers move state_ among up, down, exclusive and disabled and set hot_
 * and tracking_, which Paint reads, and Paint first makes state_ agree with Enabled. Buttons with
 * the same GroupIndex under one parent act as a group: a button going down makes any down peer
 * come up through UpdateExclusive and ButtonPressed. The colour helpers lighten, grey and mask
 * glyph images. The timer subclass repeats Click while the left button is held.
 */
#include "tools/controls/xp_button.h"

#include <QApplication>
#include <QCursor>
#include <QShortcut>

#include <algorithm>
#include <cmath>

using namespace vcl;

namespace {

// Truncates and clamps to 0..255, so a darkening step below zero or a rounding above 255 cannot
// wrap.
int Channel(double v) { return std::clamp(static_cast<int>(v), 0, 255); }

QRgb ToRgb(gdi::COLORREF c) { return qRgb(gdi::GetRValue(c), gdi::GetGValue(c), gdi::GetBValue(c)); }

// Pixels of the key colour become transparent.
QImage Masked(const QImage& cell, QRgb key) {
  // Every pixel that matches the key colour in RGB, ignoring alpha, becomes fully transparent.
  QImage out = cell.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if ((out.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF)) out.setPixel(x, y, 0);
  return out;
}

// The bottom-left pixel serves as the background colour of a glyph cell.
QRgb BottomLeft(const QImage& image) { return image.pixel(0, image.height() - 1); }

}  // namespace

// Moves each channel toward 255 by percent of its distance, capped at 100; a negative percent
// darkens. Channel 100 at 68 gives 100 + 105 = 205. At -70 it gives 100 - 108 = -8, which clamps
// to 0.
TColor LightColor(TColor color, int percent) {
  const double p = std::min(percent, 100);
  const gdi::COLORREF c = ColorToRGB(color);
  auto move = [p](int ch) { return Channel(ch + std::nearbyint((255 - ch) * p / 100.0)); };
  return static_cast<TColor>(gdi::GetNearestColor(gdi::RGB(move(gdi::GetRValue(c)), move(gdi::GetGValue(c)), move(gdi::GetBValue(c)))));
}

TColor GrayColor(TColor color, int percent) {
  const int p = std::min(percent, 100);
  const gdi::COLORREF c = ColorToRGB(color);
  // The channel mean plus the percent, capped at 240 so the grey never reaches white. For example,
  // (30 + 60 + 90) / 3 + 60 = 120.
  const int v = std::min((gdi::GetRValue(c) + gdi::GetGValue(c) + gdi::GetBValue(c)) / 3 + p, 240);
  return static_cast<TColor>(gdi::GetNearestColor(gdi::RGB(v, v, v)));
}

void GrayBitmap(QImage& image, int percent) {
  QRgb last = 0;
  QRgb grey = 0;
  // A run of equal pixels calls GrayColor once. The first flag makes the first pixel compute too,
  // even when it equals the initial 0.
  bool first = true;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb px = image.pixel(x, y) & 0xFFFFFF;
      if (first || px != last) {
        const TColor g = GrayColor(static_cast<TColor>(gdi::RGB(qRed(px), qGreen(px), qBlue(px))), percent);
        grey = ToRgb(static_cast<gdi::COLORREF>(g));
        last = px;
        first = false;
      }
      // Every pixel is written opaque and grey, so any transparency is lost; callers mask
      // afterwards.
      image.setPixel(x, y, grey | 0xFF000000u);
    }
}

void DrawGlyphShadow(const QImage& image, TCanvas& canvas, int x, int y, TColor color) {
  if (image.isNull()) return;
  const QRgb background = BottomLeft(image);
  for (int row = 0; row < image.height(); ++row)
    for (int col = 0; col < image.width(); ++col) {
      const QRgb px = image.pixel(col, row);
      // Skips transparent pixels and the background colour, so the shadow has the shape of the
      // glyph only.
      if (qAlpha(px) == 0 || px == background) continue;
      canvas.SetPixel(x + col, y + row, color);
    }
}

// ---------------------------------------------------------------- TVXXPButton

TVXXPButton::TVXXPButton(TComponent* AOwner) : TGraphicControl(AOwner), glyph_(std::make_unique<TBitmap>()) {
  // Default size is 23 by 22.
  SetBounds(0, 0, 23, 22);
  ControlStyle = csCaptureMouse | csDoubleClicks;  // Click comes from the release below
  SetParentColor(false);
  SetColor(clBtnFace);
  selectedColor_ = LightColor(clHighlight, 68);
  // Joins the owner as parent only when the owner is a windowed control.
  if (auto* owner = dynamic_cast<TWinControl*>(AOwner)) SetParent(owner);
}

TVXXPButton::~TVXXPButton() { BeginDestroy(); }

void TVXXPButton::SetGlyph(const TBitmap& b) {
  glyph_->Assign(b);
  // A strip whose width is a whole multiple of its height sets the cell count. A 64x16 glyph gives
  // 4 cells, while an 80x16 glyph gives 5, which becomes 1. Other widths keep the previous
  // NumGlyphs.
  if (glyph_->Height() > 0 && glyph_->Width() % glyph_->Height() == 0) {
    const int cells = glyph_->Width() / glyph_->Height();
    numGlyphs_ = cells <= 4 ? cells : 1;
  }
  Invalidate();
}

void TVXXPButton::SetNumGlyphs(int v) {
  // Values above 4 are capped, and zero or negative values are ignored.
  v = std::min(v, 4);
  if (v != numGlyphs_ && v > 0) numGlyphs_ = v;
  Invalidate();
}
void TVXXPButton::SetLayout(TButtonLayout v) {
  layout_ = v;
  Invalidate();
}
void TVXXPButton::SetMargin(int v) {
  // -1 means the margin is computed in Paint; values below -1 are ignored.
  if (v != margin_ && v >= -1) margin_ = v;
  Invalidate();
}
void TVXXPButton::SetSpacing(int v) {
  spacing_ = v;
  Invalidate();
}
void TVXXPButton::SetGroupIndex(int v) {
  if (v == groupIndex_) return;
  groupIndex_ = v;
  // Peers in the group pick up the change at once.
  UpdateExclusive();
}
void TVXXPButton::SetAllowAllUp(bool v) {
  if (v == allowAllUp_) return;
  allowAllUp_ = v;
  UpdateExclusive();
}
void TVXXPButton::SetSelectedColor(TColor c) {
  selectedColor_ = c;
  Invalidate();
}
void TVXXPButton::SetBorderColor(TColor c) {
  borderColor_ = c;
  Invalidate();
}
void TVXXPButton::SetHotBorderColor(TColor c) {
  hotBorderColor_ = c;
  Invalidate();
}

void TVXXPButton::SetDown(bool v) {
  // A button outside any group is never down. A down button comes up only when AllowAllUp is set.
  // Going down notifies the peers.
  if (groupIndex_ == 0) v = false;
  if (v == down_ || (down_ && !allowAllUp_)) return;
  down_ = v;
  if (v) {
    if (state_ == xsUp) Invalidate();
    state_ = xsExclusive;
    UpdateExclusive();
  } else {
    state_ = xsUp;
    Repaint();
  }
}

void TVXXPButton::UpdateExclusive() {
  if (groupIndex_ == 0 || !Parent()) return;
  // Every sibling button under the same parent is told, and only those in the same group react.
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (auto* other = dynamic_cast<TVXXPButton*>(Parent()->Controls(i)); other && other != this)
      other->ButtonPressed(groupIndex_, this);
}

void TVXXPButton::ButtonPressed(int group, TVXXPButton* sender) {
  if (group != groupIndex_) return;
  // A down peer comes up when the sender is down, and every member copies the sender's AllowAllUp,
  // so the group shares one setting.
  if (sender->down_ && down_) {
    down_ = false;
    state_ = xsUp;
    Invalidate();
  }
  allowAllUp_ = sender->allowAllUp_;
}

void TVXXPButton::TrackAt(bool over) {
  // Routes through the enter and leave handlers, so hot_ changes the same way as with real mouse
  // events.
  if (over)
    CMMouseEnter();
  else
    CMMouseLeave();
}

void TVXXPButton::UpdateTracking() {
  if (!Enabled() || !Widget()) return;
  // Asks which widget is under the cursor right now.
  TrackAt(QApplication::widgetAt(QCursor::pos()) == Widget());
}

void TVXXPButton::CMMouseEnter() {
  TGraphicControl::CMMouseEnter();
  // No hover highlight while some widget holds the mouse grab.
  if (!hot_ && Enabled() && !QWidget::mouseGrabber()) {
    hot_ = true;
    Repaint();
  }
}

void TVXXPButton::CMMouseLeave() {
  TGraphicControl::CMMouseLeave();
  // A button being pressed stays hot when the pointer leaves.
  if (hot_ && Enabled() && !tracking_) {
    hot_ = false;
    Invalidate();
  }
}

void TVXXPButton::CMEnabledChanged() {
  // Re-enabling a down, grouped button restores the exclusive look. Disabling drops hover and any
  // press in progress.
  state_ = Enabled() ? (down_ && groupIndex_ ? xsExclusive : xsUp) : xsDisabled;
  if (!Enabled()) {
    hot_ = false;
    tracking_ = false;
  }
  Invalidate();
}

void TVXXPButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  // A button already down keeps its exclusive look while pressed again.
  if (!down_) {
    state_ = xsDown;
    Invalidate();
  }
  // tracking_ lets MouseMove and MouseUp follow this press even outside the button.
  tracking_ = true;
}

void TVXXPButton::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (tracking_) {
    TXPButtonState next = down_ ? xsExclusive : xsUp;
    // While tracking, the press shows only while the pointer is inside, and leaving shows the up
    // or exclusive look again.
    if (Inside(X, Y)) next = down_ ? xsExclusive : xsDown;
    if (next != state_) {
      state_ = next;
      Invalidate();
    }
  } else if (!hot_) {
    TrackAt(Inside(X, Y) && X < Width() && Y < Height());
  }
}

void TVXXPButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!tracking_) return;
  tracking_ = false;
  const bool inside = Inside(X, Y);
  // A button outside any group springs back up. A grouped one toggles Down only when released
  // inside; released outside, it keeps its previous look. Click fires only on a release inside.
  if (groupIndex_ == 0) {
    state_ = xsUp;
    hot_ = false;
    if (inside) Invalidate();
  } else if (inside) {
    SetDown(!down_);
    if (down_) Repaint();
  } else {
    if (down_) state_ = xsExclusive;
    Repaint();
  }
  if (inside) Click();
  // The hot flag follows the pointer where the release left it.
  TrackAt(X >= 0 && X < Width() && Y >= 0 && Y < Height());
}

void TVXXPButton::Click() { TGraphicControl::Click(); }

void TVXXPButton::CMTextChanged() {
  Invalidate();
  // The old shortcut is dropped first, so a caption without '&' leaves no accelerator.
  accelerator_.reset();
  const QKeySequence key = QKeySequence::mnemonic(QString::fromStdString(Caption()));
  if (key.isEmpty() || !Widget()) return;
  // Alt with the accelerator anywhere in the button's window.
  accelerator_ = std::make_unique<QShortcut>(key, Widget());
  accelerator_->setContext(Qt::WindowShortcut);
  QObject::connect(accelerator_.get(), &QShortcut::activated, Widget(), [this] {
    const QString text = QString::fromStdString(Caption());
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    if (amp >= 0 && amp + 1 < text.size()) Protect(this, [&] { DialogChar(text[amp + 1].unicode()); });
  });
}

// Compares, ignoring case, with the character after the first '&': for "&Save", 's' matches. It
// clicks only when the button is enabled, visible and its parent is showing.
bool TVXXPButton::DialogChar(char16_t key) {
  const QString text = QString::fromStdString(Caption());
  const qsizetype amp = text.indexOf(QLatin1Char('&'));
  if (amp < 0 || amp + 1 >= text.size() || QChar(key).toUpper() != text[amp + 1].toUpper()) return false;
  if (!Enabled() || !Visible() || !Parent() || !Parent()->Showing()) return false;
  Click();
  return true;
}

QImage TVXXPButton::GlyphImage(TXPButtonState state) const {
  if (glyph_->Empty()) return {};
  const int cells = std::max(1, numGlyphs_);
  // The state's ordinal picks the cell when the strip has that many cells, and otherwise cell 0. A
  // strip of fewer than 3 cells shows the up cell when pressed.
  if (state == xsDown && cells < 3) state = xsUp;
  const int cw = glyph_->Width() / cells, ch = glyph_->Height();
  const int k = static_cast<int>(state) < cells ? static_cast<int>(state) : 0;
  QImage cell = glyph_->Image().copy(k * cw, 0, cw, ch).convertToFormat(QImage::Format_RGB32);
  // The key colour is the fixed TransparentColor when the mode is fixed, otherwise the cell's
  // bottom-left pixel.
  const QRgb key = glyph_->TransparentMode == tmFixed ? ToRgb(ColorToRGB(glyph_->TransparentColor())) : BottomLeft(cell);
  if (state != xsDisabled) return Masked(cell, key);
  // A disabled strip of at least two cells uses its own cell, recoloured: key to button face,
  // white to highlight, grey to shadow. A single cell is greyed instead. Either way the image is
  // then masked by its new bottom-left pixel.
  if (cells >= 2) {
    // Cell 1 in the system colours.
    const QRgb white = qRgb(255, 255, 255), grey = qRgb(128, 128, 128);
    for (int y = 0; y < cell.height(); ++y)
      for (int x = 0; x < cell.width(); ++x) {
        const QRgb px = cell.pixel(x, y) | 0xFF000000u;
        if (px == (key | 0xFF000000u))
          cell.setPixel(x, y, ToRgb(ColorToRGB(clBtnFace)));
        else if (px == white)
          cell.setPixel(x, y, ToRgb(ColorToRGB(clBtnHighlight)));
        else if (px == grey)
          cell.setPixel(x, y, ToRgb(ColorToRGB(clBtnShadow)));
      }
    return Masked(cell, BottomLeft(cell));
  }
  GrayBitmap(cell, 60);
  return Masked(cell, BottomLeft(cell));
}

void TVXXPButton::Paint() {
  TCanvas& c = *Canvas();
  gdi::Dc* dc = c.Handle();
  if (!dc) return;
  selectedColor_ = LightColor(clHighlight, 68);
  // A disabled button also drops any press in progress. A re-enabled one leaves the disabled state
  // here, even without CMEnabledChanged.
  if (!Enabled()) {
    state_ = xsDisabled;
    tracking_ = false;
  } else if (state_ == xsDisabled) {
    state_ = down_ && groupIndex_ != 0 ? xsExclusive : xsUp;
  }
  c.Font->Assign(*Font());
  const TRect R{0, 0, Width(), Height()};
  // Draws the outline with a clear brush, then fills one pixel inside it.
  auto box = [&](TColor pen, TColor fill) {
    c.Pen->Color = pen;
    c.Brush->Style = bsClear;
    c.Rectangle(R);
    c.Brush->Style = bsSolid;
    c.Brush->Color = fill;
    c.FillRect({R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1});
  };
  TColor shadow = 0;
  bool drawShadow = false;
  // Hot and up draws the selected fill with a raised, shadowed glyph. Pressed or exclusive uses
  // the fill darkened by 70. Otherwise a border is drawn only with ShowBorder.
  if (hot_ && state_ == xsUp) {
    box(hotBorderColor_, selectedColor_);
    shadow = clGray;
    drawShadow = true;
  } else if (state_ == xsDown || state_ == xsExclusive) {
    const TColor pressed = LightColor(selectedColor_, -70);
    box(hotBorderColor_, pressed);
    shadow = pressed;
  } else if (ShowBorder) {
    box(borderColor_, Color());
  }

  // The speed button's layout of glyph and caption in R.
  const QImage image = GlyphImage(state_);
  const int gw = image.isNull() ? 0 : image.width(), gh = image.isNull() ? 0 : image.height();
  TRect calc{0, 0, R.Width(), 0};
  gdi::SelectGuard font(*dc, Font()->Handle());
  if (!Caption().empty()) dc->DrawText(Caption(), calc, gdi::DT_CALCRECT | gdi::DT_CENTER | gdi::DT_SINGLELINE);
  const int tw = Caption().empty() ? 0 : calc.Width(), th = Caption().empty() ? 0 : calc.Height();
  const bool horizontal = layout_ == blGlyphLeft || layout_ == blGlyphRight;
  const int size = horizontal ? R.Width() : R.Height();
  const int gAxis = horizontal ? gw : gh, tAxis = horizontal ? tw : th;
  int spacing = spacing_, margin = margin_;
  // Spacing means nothing when either the glyph or the caption is missing.
  if (tw == 0 || gw == 0) spacing = 0;
  // For a horizontal button 60 wide with a 16-pixel glyph and 20-pixel text: margin -1 and spacing
  // 4 give (60 - 40 + 1) / 2 = 10. Both -1 give (60 - 36) / 3 = 8 for each. Margin 2 with spacing
  // -1 gives (60 - 38) / 2 = 11.
  if (margin == -1) {
    if (spacing == -1) {
      margin = spacing = (size - gAxis - tAxis) / 3;
    } else {
      margin = (size - (gAxis + spacing + tAxis) + 1) / 2;
    }
  } else if (spacing == -1) {
    spacing = (size - margin - gAxis - tAxis) / 2;
  }
  int gx = 0, gy = 0, tx = 0, ty = 0;
  if (horizontal) {
    // Centred on the cross axis, with +1 rounding an odd leftover pixel toward the far side.
    gy = (R.Height() - gh + 1) / 2;
    ty = (R.Height() - th + 1) / 2;
    if (layout_ == blGlyphLeft) {
      gx = margin;
      tx = margin + gw + spacing;
    } else {
      gx = R.Width() - margin - gw;
      tx = gx - spacing - tw;
    }
  } else {
    gx = (R.Width() - gw + 1) / 2;
    tx = (R.Width() - tw + 1) / 2;
    if (layout_ == blGlyphTop) {
      gy = margin;
      ty = margin + gh + spacing;
    } else {
      gy = R.Height() - margin - gh;
      ty = gy - spacing - th;
    }
  }
  if (!image.isNull()) {
    auto* pd = dynamic_cast<gdi::PainterDevice*>(&dc->GetDevice());
    // The raised look draws the shadow at +1,+1 and the image at -1,-1. LPtoDP converts logical to
    // device coordinates because the image is drawn on the painter directly.
    if (drawShadow) {
      DrawGlyphShadow(image, c, gx + 1, gy + 1, shadow);
      if (pd) pd->Painter().drawImage(dc->LPtoDP({gx - 1, gy - 1}).x, dc->LPtoDP({gx - 1, gy - 1}).y, image);
    } else if (pd) {
      pd->Painter().drawImage(dc->LPtoDP({gx, gy}).x, dc->LPtoDP({gx, gy}).y, image);
    }
  }
  if (!Caption().empty()) {
    dc->SetBkMode(gdi::TRANSPARENT);
    const TColor text = state_ == xsDisabled ? clGray : state_ == xsDown ? clWindow : Font()->Color();
    dc->SetTextColor(ColorToRGB(text));
    TRect tr{tx, ty, tx + tw, ty + th};
    dc->DrawText(Caption(), tr, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
}

// ---------------------------------------------------------------- TVXTimerXPButton

TVXTimerXPButton::TVXTimerXPButton(TComponent* AOwner) : TVXXPButton(AOwner) {}

TVXTimerXPButton::~TVXTimerXPButton() {
  BeginDestroy();
  // Stops a running repeat timer, so it cannot fire during destruction.
  if (timer_) timer_->SetEnabled(false);
}

void TVXTimerXPButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TVXXPButton::MouseDown(Button, Shift, X, Y);
  // Repeats only when TimeBtnState has tbAllowTimer and for the left button.
  if (!(TimeBtnState & tbAllowTimer) || Button != mbLeft) return;
  if (!timer_) {
    // Made on the first press with the button as owner, and reused for later presses.
    timer_ = new TTimer(this);
    timer_->SetEnabled(false);
    timer_->SetOnTimer([this](TObject*) { TimerExpired(); });
  }
  // A first delay, so that a quick click is one click.
  timer_->SetInterval(kFirstDelay);
  timer_->SetEnabled(true);
}

void TVXTimerXPButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TVXXPButton::MouseUp(Button, Shift, X, Y);
  // Releasing stops the repeat wherever the pointer is.
  if (timer_) timer_->SetEnabled(false);
}

void TVXTimerXPButton::TimerExpired() {
  // After the first delay, later ticks come at the repeat interval. Click runs only while the
  // press is tracked and the pointer is inside. If Click throws, the timer is stopped so it does
  // not keep firing, and the exception goes on.
  timer_->SetInterval(kRepeat);
  if (State() == xsDown && Tracking()) {
    try {
      Click();
    } catch (...) {
      timer_->SetEnabled(false);
      throw;
    }
  }
}

// ---------------------------------------------------------------- published properties

const TPropTable& TVXXPButton::ClassPublished() {
  // Built once. Entries follow the TControl table and are kept in the order of Add. SelectedColor
  // has no stored default, and ShowBorder, a plain field, gets its own getter and setter lambdas.
  static const TPropTable table = [] {
    TPropTable t("TVXXPButton", &TControl::ClassPublished());
    t.Add(IntProp<TVXXPButton>("NumGlyphs", "int", "1", &TVXXPButton::NumGlyphs, &TVXXPButton::SetNumGlyphs));
    t.Add(IntProp<TVXXPButton>("Layout", "TButtonLayout", "0", &TVXXPButton::Layout, &TVXXPButton::SetLayout));
    t.Add(IntProp<TVXXPButton>("Margin", "int", "-1", &TVXXPButton::Margin, &TVXXPButton::SetMargin));
    t.Add(IntProp<TVXXPButton>("Spacing", "int", "4", &TVXXPButton::Spacing, &TVXXPButton::SetSpacing));
    t.Add(IntProp<TVXXPButton>("GroupIndex", "int", "0", &TVXXPButton::GroupIndex, &TVXXPButton::SetGroupIndex));
    t.Add(BoolProp<TVXXPButton>("Down", false, &TVXXPButton::Down, &TVXXPButton::SetDown));
    t.Add(BoolProp<TVXXPButton>("AllowAllUp", false, &TVXXPButton::AllowAllUp, &TVXXPButton::SetAllowAllUp));
    t.Add(IntProp<TVXXPButton>("SelectedColor", "TColor", "", &TVXXPButton::SelectedColor, &TVXXPButton::SetSelectedColor));
    t.Add(IntProp<TVXXPButton>("BorderColor", "TColor", std::to_string(clBtnShadow), &TVXXPButton::BorderColor, &TVXXPButton::SetBorderColor));
    t.Add(IntProp<TVXXPButton>("HotBorderColor", "TColor", std::to_string(clHighlight), &TVXXPButton::HotBorderColor, &TVXXPButton::SetHotBorderColor));
    t.Add({"ShowBorder", "bool", "true", [](const TComponent& c) { return std::string(static_cast<const TVXXPButton&>(c).ShowBorder ? "true" : "false"); },
           [](TComponent& c, const std::string& v) { static_cast<TVXXPButton&>(c).ShowBorder = v == "true"; }});
    return t;
  }();
  return table;
}
