/*
 * Bridges components to Qt widgets. TControl owns a QWidget and maps geometry, colour, font, text,
 * cursor and mouse events onto it. TWinControl adds child and tab lists, focus, frame insets,
 * alignment, and the translation of key events into virtual-key and character events. Qt events
 * arrive through DispatchEvent, which calls the virtual HandleEvent with a callback to the
 * widget's own handling; exceptions go to the application. Client coordinates differ from widget
 * coordinates by the border inset. TGraphicControl and TCustomControl paint through a TCanvas that
 * is lent a device context for the length of each paint event.
 */
#include "platform/vcl/controls.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "platform/vcl/forms.h"

namespace vcl {

namespace {

// The modifiers of the key event being handled, for GetKeyState.
thread_local int g_keyDepth = 0;
// This value is meaningful only while g_keyDepth is above zero, that is, inside a KeyScope.
thread_local Qt::KeyboardModifiers g_keyModifiers;

// Scopes nest: each saves the outer modifiers and restores them on exit, so a key event handled
// inside another leaves the outer state intact.
struct KeyScope {
  explicit KeyScope(Qt::KeyboardModifiers m) {
    ++g_keyDepth;
    saved = g_keyModifiers;
    g_keyModifiers = m;
  }
  ~KeyScope() {
    --g_keyDepth;
    g_keyModifiers = saved;
  }
  Qt::KeyboardModifiers saved;
};

// The flags combine: Ctrl+Shift with the left button held yields ssShift, ssCtrl and ssLeft
// together.
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton) {
  TShiftState s;
  if (m & Qt::ShiftModifier) s << ssShift;
  if (m & Qt::ControlModifier) s << ssCtrl;
  if (m & Qt::AltModifier) s << ssAlt;
  if (b & Qt::LeftButton) s << ssLeft;
  if (b & Qt::RightButton) s << ssRight;
  if (b & Qt::MiddleButton) s << ssMiddle;
  return s;
}

TMouseButton ButtonOf(Qt::MouseButton b) {
  // Any button other than right or middle, including extra buttons, reports as mbLeft.
  return b == Qt::RightButton ? mbRight : b == Qt::MiddleButton ? mbMiddle : mbLeft;
}

}  // namespace

WORD VirtualKeyOf(const QKeyEvent* e) {
  const int k = e->key();
  // Letters give the upper-case code whatever the Shift state, e.g. Key_C gives 'A' + 2, which is
  // 'C'.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<WORD>('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) {
    // Digits typed on the keypad map to the numpad range, e.g. keypad 7 gives VK_NUMPAD0 + 7;
    // other digits give their ASCII code.
    if (e->modifiers() & Qt::KeypadModifier) return static_cast<WORD>(VK_NUMPAD0 + (k - Qt::Key_0));
    return static_cast<WORD>('0' + (k - Qt::Key_0));
  }
  // The F keys are contiguous in both schemes, so F5 gives VK_F1 + 4.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<WORD>(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    // Minus and period pick a different code depending on whether they came from the keypad.
    case Qt::Key_Minus: return (e->modifiers() & Qt::KeypadModifier) ? VK_SUBTRACT : 0xBD;
    case Qt::Key_Period: return (e->modifiers() & Qt::KeypadModifier) ? VK_DECIMAL : 0xBE;
    case Qt::Key_Slash: return VK_DIVIDE;
    // A key with no entry passes on the low 16 bits of its Qt code.
    default: return static_cast<WORD>(k & 0xFFFF);
  }
}

namespace {

// The characters a key makes, as WM_CHAR would deliver them: Ctrl+letter
// as its control character, Backspace 8, Enter 13, Esc 27; Alt combinations
// and keys without text make none.
std::u16string CharsOf(const QKeyEvent* e) {
  // Alt combinations make no characters at all.
  const auto m = e->modifiers();
  if (m & Qt::AltModifier) return {};
  const int k = e->key();
  // Ctrl with a letter gives the letter's control character: Ctrl+C gives 1 + 2 = 3.
  if ((m & Qt::ControlModifier) && k >= Qt::Key_A && k <= Qt::Key_Z)
    return std::u16string(1, static_cast<char16_t>(1 + (k - Qt::Key_A)));
  // Ctrl with anything other than a letter makes no characters.
  if (m & Qt::ControlModifier) return {};
  switch (k) {
    case Qt::Key_Backspace: return u"\b";
    case Qt::Key_Return:
    case Qt::Key_Enter: return u"\r";
    case Qt::Key_Escape: return u"\x1b";
    default: break;
  }
  std::u16string out;
  // Control codes below space and DEL are dropped from the event's text. A character outside the
  // basic plane passes as its two UTF-16 units.
  for (QChar c : e->text())
    if (c.unicode() >= 0x20 && c.unicode() != 0x7F) out += static_cast<char16_t>(c.unicode());
  return out;
}

// One paint event's drawing through a control's canvas: a device context on
// the widget whose pixel reads answer the given background (the only one a
// widget has), lent to the canvas until the event ends.
class CanvasPaintScope {
 public:
  // Members are built in declaration order, so the painter exists before the device context that
  // draws through it. Every pixel read returns the background, whatever the coordinates.
  CanvasPaintScope(QWidget* target, TCanvas& canvas, TColor background)
      : painter_(target), dc_(painter_, gdi::ScreenInfo(), true), canvas_(canvas) {
    dc_.Device().SetPixelReader([background](int, int) { return ColorToRGB(background); });
    canvas_.SetHandle(&dc_);
  }
  CanvasPaintScope(const CanvasPaintScope&) = delete;
  CanvasPaintScope& operator=(const CanvasPaintScope&) = delete;
  // The canvas is detached before the painter ends, so it keeps no handle to a finished paint.
  ~CanvasPaintScope() { canvas_.SetHandle(nullptr); }

  gdi::PainterDc& Dc() { return dc_; }

 private:
  QPainter painter_;
  gdi::PainterDc dc_;
  TCanvas& canvas_;
};

}  // namespace

short GetKeyState(int vk) {
  // Inside a key event the event's own modifiers are used; elsewhere the application's current
  // modifiers are.
  const Qt::KeyboardModifiers m = g_keyDepth > 0 ? g_keyModifiers : QGuiApplication::keyboardModifiers();
  bool down = false;
  switch (vk) {
    case VK_SHIFT:
    // Left and plain variants report the same modifier, so a left key cannot be told from a right
    // one.
    case VK_LSHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL:
    case VK_LCONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    case VK_LBUTTON: down = QGuiApplication::mouseButtons() & Qt::LeftButton; break;
    case VK_RBUTTON: down = QGuiApplication::mouseButtons() & Qt::RightButton; break;
    default: break;
  }
  // A key that is down sets only the high bit; toggle state is never reported. Keys without a case
  // always read as up.
  return down ? static_cast<short>(0x8000) : 0;
}

// Exceptions thrown by f are reported through the application and never reach the caller.
void Protect(TObject* sender, const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    EnsureApplication()->HandleException(sender);
  }
}

void PostMessage(TControl* target, unsigned Msg, intptr_t WParam, intptr_t LParam) {
  if (!target || !target->Widget()) return;
  QPointer<QWidget> w = target->Widget();
  // A zero-delay timer delivers the message on a later turn of the event loop. Because the timer
  // is tied to the widget, the message is dropped if the widget is destroyed first.
  QTimer::singleShot(0, w, [w, Msg, WParam, LParam] {
    auto* link = dynamic_cast<BridgeLink*>(w.data());
    // The destructor clears control_, so a message for a control already being torn down is
    // dropped.
    if (!link || !link->control_) return;
    TControl* c = link->control_;
    Protect(c, [&] { c->Perform(Msg, WParam, LParam); });
  });
}

TCustomForm* GetParentForm(const TControl* c) {
  // The control itself is checked first, so a form returns itself.
  while (c) {
    if (auto* f = dynamic_cast<const TCustomForm*>(c)) return const_cast<TCustomForm*>(f);
    c = c->Parent();
  }
  return nullptr;
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), canvas_(std::make_unique<TCanvas>()) {
  font_ = std::make_unique<TFont>();
  font_->OnChange = [this](TObject*) {
    // A change not made by ParentFontChanged ends inheriting the parent's font. Children that do
    // inherit then follow this font, and their own change handlers pass it further down.
    if (!applyingParent_) parentFont_ = false;
    ApplyFont();
    for (TControl* c : (dynamic_cast<TWinControl*>(this) ? dynamic_cast<TWinControl*>(this)->controls_
                                                          : std::vector<TControl*>{}))
      c->ParentFontChanged();
    Protect(this, [this] { CMFontChanged(); });
  };
}

TControl::~TControl() {
  // The control is marked as being destroyed before it leaves its parent and its widget is
  // deleted.
  BeginDestroy();
  DetachFromParent();
  if (widget_) {
    // Clearing the widget's back pointer before deleting it keeps late events and posted messages
    // away from a half-destroyed control.
    if (auto* link = dynamic_cast<BridgeLink*>(widget_.data())) link->control_ = nullptr;
    delete widget_.data();
  }
}

void TControl::SetWidget(QWidget* w) {
  widget_ = w;
  w->setMouseTracking(true);
  w->setAcceptDrops(false);
  w->setAttribute(Qt::WA_Hover, false);
  // A new widget takes the current colour and font at once.
  ApplyColor();
  ApplyFont();
}

void TControl::DetachFromParent() {
  if (parent_) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
      auto& tabs = parent_->tabList_;
      tabs.erase(std::remove(tabs.begin(), tabs.end(), self), tabs.end());
    }
    if (TCustomForm* form = GetParentForm(parent_)) {
      if (auto* self = dynamic_cast<TWinControl*>(this)) {
        if (form->activeControl_ && (form->activeControl_ == self || self->ContainsControl(form->activeControl_)))
          form->activeControl_ = nullptr;
      }
    }
  }
  parent_ = nullptr;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == parent_) return;
  // Positions are kept in client coordinates of whichever parent holds the control.
  const TRect bounds = BoundsRect();
  // Bounds are read before detaching because Left and Top subtract the old parent's inset.
  // Reapplying them keeps the client position: widget x 12 under an inset of 2 gives Left 10, and
  // under an inset of 0 the widget then sits at x 10.
  DetachFromParent();
  parent_ = AParent;
  if (widget_) {
    widget_->setParent(AParent ? AParent->Widget() : nullptr);
    SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    // A control without a parent stays hidden even when Visible is set.
    widget_->setVisible(visible_ && AParent);
  }
  if (AParent) {
    AParent->controls_.push_back(this);
    if (auto* self = dynamic_cast<TWinControl*>(this)) AParent->tabList_.push_back(self);
    // A control that inherits colour or font takes the new parent's values as it joins; an aligned
    // control makes the new parent lay out its children again.
    if (parentColor_) ParentColorChanged();
    if (parentFont_) ParentFontChanged();
    if (align_ != alNone) AParent->AlignControls();
  }
}

int TControl::ParentInset() const { return parent_ ? parent_->BorderInset() : 0; }

// Widget positions include the parent's border inset; these accessors remove it to give client
// coordinates.
int TControl::Left() const { return widget_ ? widget_->x() - ParentInset() : 0; }
int TControl::Top() const { return widget_ ? widget_->y() - ParentInset() : 0; }
int TControl::Width() const { return widget_ ? widget_->width() : 0; }
int TControl::Height() const { return widget_ ? widget_->height() : 0; }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (!widget_) return;
  const int inset = ParentInset();
  // Negative sizes are clamped to zero.
  widget_->setGeometry(ALeft + inset, ATop + inset, std::max(0, AWidth), std::max(0, AHeight));
}

TPoint TControl::ClientOrigin() const { return ClientToScreen({0, 0}); }

TPoint TControl::ClientToScreen(TPoint p) const {
  if (!widget_) return p;
  // The control's own border inset moves client point (0,0) inside the frame before mapping it to
  // the screen.
  const QPoint g = widget_->mapToGlobal(QPoint(p.x + BorderInset(), p.y + BorderInset()));
  return {g.x(), g.y()};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  if (!widget_) return p;
  const QPoint l = widget_->mapFromGlobal(QPoint(p.x, p.y));
  return {l.x() - BorderInset(), l.y() - BorderInset()};
}

void TControl::SetVisible(bool v) {
  visible_ = v;
  // Hiding always reaches the widget. Showing a parentless control that is not a form only records
  // the flag.
  if (widget_ && (parent_ || !v || dynamic_cast<TCustomForm*>(this))) widget_->setVisible(v);
}

bool TControl::Showing() const { return widget_ && widget_->isVisible(); }

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  if (widget_) widget_->setEnabled(v);
  Protect(this, [this] { CMEnabledChanged(); });
}

void TControl::SetColor(TColor c) {
  // Unchanged values do nothing: paint handlers set colours inside paint.
  if (c == color_ && !parentColor_) return;
  // Even with an unchanged value, an inheriting control goes on so that an explicit set can end
  // the inheritance.
  color_ = c;
  // Only a value set from outside ParentColorChanged stops following the parent.
  if (!applyingParent_) parentColor_ = false;
  ApplyColor();
  // Children that inherit colour are updated in turn, so the change runs down the whole inheriting
  // subtree.
  if (auto* w = dynamic_cast<TWinControl*>(this))
    for (TControl* child : w->controls_)
      if (child->parentColor_) child->ParentColorChanged();
  Protect(this, [this] { CMColorChanged(); });
}

void TControl::SetParentColor(bool v) {
  if (v == parentColor_) return;
  parentColor_ = v;
  if (v) ParentColorChanged();
}

void TControl::ParentColorChanged() {
  if (!parent_ || !parentColor_) return;
  // The flag tells SetColor that this value comes from the parent, so the control keeps
  // inheriting. SetColor is skipped when the colours already match.
  applyingParent_ = true;
  if (parent_->Color() != color_) SetColor(parent_->Color());
  applyingParent_ = false;
}

void TControl::SetParentFont(bool v) {
  if (v == parentFont_) return;
  parentFont_ = v;
  if (v) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!parent_ || !parentFont_) return;
  applyingParent_ = true;
  // Assign fires the font's OnChange, which sees the flag, keeps parentFont_ set, and passes the
  // font on to grandchildren.
  if (!(*font_ == *parent_->Font())) font_->Assign(*parent_->Font());
  applyingParent_ = false;
}

void TControl::ApplyColor() {
  if (!widget_) return;
  QPalette pal = widget_->palette();
  const QColor c = gdi::ToQColor(ColorToRGB(color_));
  // The colour covers both the window and button roles, so plain and button-like widgets both show
  // it.
  pal.setColor(QPalette::Window, c);
  pal.setColor(QPalette::Button, c);
  widget_->setPalette(pal);
}

void TControl::ApplyFont() {
  if (!widget_) return;
  widget_->setFont(gdi::QFontFromLogFont(font_->LogFont()));
  QPalette pal = widget_->palette();
  const QColor c = gdi::ToQColor(ColorToRGB(font_->Color()));
  // The font colour goes to all three text roles the widgets use.
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  pal.setColor(QPalette::ButtonText, c);
  widget_->setPalette(pal);
}

void TControl::SetText(const std::string& s) {
  // Setting the same text does nothing, so CMTextChanged runs only on a real change.
  if (s == text_) return;
  text_ = s;
  ApplyText();
  Protect(this, [this] { CMTextChanged(); });
}

void TControl::SetHint(const std::string& h) {
  hint_ = h;
  if (widget_) widget_->setToolTip(QString::fromStdString(h));
}

void TControl::SetCursor(TCursor c) {
  cursor_ = c;
  if (!widget_) return;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (c) {
    case crHandPoint: shape = Qt::PointingHandCursor; break;
    case crIBeam: shape = Qt::IBeamCursor; break;
    case crCross: shape = Qt::CrossCursor; break;
    case crHourGlass: shape = Qt::WaitCursor; break;
    case crSizeWE: shape = Qt::SizeHorCursor; break;
    default: break;
  }
  // crDefault removes the widget's own cursor so the parent's shows. Cursors without a case show
  // the arrow.
  if (c == crDefault)
    widget_->unsetCursor();
  else
    widget_->setCursor(shape);
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->AlignControls();
}

namespace {

// The client area of a scrolling control: an opaque viewport that a paint of
// the frame around it leaves as it was.
QWidget* ViewportOf(QWidget* w) {
  auto* area = qobject_cast<QAbstractScrollArea*>(w);
  return area ? area->viewport() : nullptr;
}

}  // namespace

void TControl::Invalidate() {
  if (!widget_) return;
  widget_->update();
  // A scroll area's viewport is a separate widget, and refreshing the frame does not refresh it,
  // so both are asked.
  if (QWidget* vp = ViewportOf(widget_)) vp->update();
}
void TControl::Repaint() {
  if (!widget_) return;
  widget_->repaint();
  if (QWidget* vp = ViewportOf(widget_)) vp->repaint();
}
// Update repaints at once, just as Repaint does.
void TControl::Update() { Repaint(); }
void TControl::BringToFront() {
  if (widget_) widget_->raise();
}
void TControl::SendToBack() {
  if (widget_) widget_->lower();
}

intptr_t TControl::Perform(unsigned Msg, intptr_t, intptr_t LParam) {
  if (Msg == WM_LBUTTONUP) {
    // LParam carries x in the low 16 bits and y in the next 16, each sign-extended: 0x0014000A
    // gives x 10 and y 20, and 0xFFFF gives -1.
    const int x = static_cast<short>(LParam & 0xFFFF), y = static_cast<short>((LParam >> 16) & 0xFFFF);
    // Clearing the pressed flag means a later real release cannot turn this into a Click.
    pressedInside_ = false;
    MouseUp(mbLeft, TShiftState(), x, y);
  }
  return 0;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::CMMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::CMMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}

bool TControl::DispatchEvent(QEvent* e, const BaseHandler& base) {
  bool result = true;
  bool ran = false;
  try {
    // If HandleEvent throws, the exception goes to the application and the event counts as
    // handled, because result keeps its initial true.
    result = HandleEvent(e, [&](QEvent* ev) {
      ran = true;
      return base(ev);
    });
  } catch (...) {
    EnsureApplication()->HandleException(this);
  }
  (void)ran;
  return result;
}

bool TControl::DispatchViewportPaint(QEvent* e, const BaseHandler& base) {
  try {
    ViewportPaintHook(e, base);
  } catch (...) {
    EnsureApplication()->HandleException(this);
  }
  // Viewport paints always count as handled, even when the hook threw.
  return true;
}

bool TControl::HandleEvent(QEvent* e, const BaseHandler& base) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // The widget's own handling runs before the component events, so handlers see its effects.
      const bool r = base(e);
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint p = m->position().toPoint();
      // Widget coordinates become client coordinates by removing the border inset.
      const int x = p.x() - BorderInset(), y = p.y() - BorderInset();
      TShiftState s = ShiftOf(m->modifiers(), m->buttons());
      if (e->type() == QEvent::MouseButtonDblClick) s << ssDouble;
      // A left press is recorded so that a release can tell whether the press began in this
      // control.
      if (m->button() == Qt::LeftButton) pressedInside_ = true;
      MouseDown(ButtonOf(m->button()), s, x, y);
      // A double click reports MouseDown with ssDouble first and then, for the left button only,
      // DblClick.
      if (e->type() == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton) DblClick();
      return r;
    }
    case QEvent::MouseButtonRelease: {
      const bool r = base(e);
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint p = m->position().toPoint();
      const int x = p.x() - BorderInset(), y = p.y() - BorderInset();
      MouseUp(ButtonOf(m->button()), ShiftOf(m->modifiers(), m->buttons()), x, y);
      if (m->button() == Qt::LeftButton) {
        const bool inside = widget_ && widget_->rect().contains(p);
        // Click needs a left press and release both inside the widget's rectangle, and the
        // csClickEvents style.
        if (pressedInside_ && inside && (ControlStyle & csClickEvents)) Click();
        pressedInside_ = false;
      }
      return r;
    }
    case QEvent::MouseMove: {
      const bool r = base(e);
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint p = m->position().toPoint();
      MouseMove(ShiftOf(m->modifiers(), m->buttons()), p.x() - BorderInset(), p.y() - BorderInset());
      return r;
    }
    case QEvent::Enter: {
      const bool r = base(e);
      CMMouseEnter();
      return r;
    }
    case QEvent::Leave: {
      const bool r = base(e);
      CMMouseLeave();
      return r;
    }
    case QEvent::Resize: {
      const bool r = base(e);
      // Children are laid out again before OnResize runs, so the handler sees their new bounds.
      if (auto* w = dynamic_cast<TWinControl*>(this)) w->AlignControls();
      Resize();
      return r;
    }
    // Paint events always go through PaintHook and count as handled.
    case QEvent::Paint: PaintHook(e, base); return true;
    case QEvent::DragEnter:
    case QEvent::Drop: e->ignore(); return true;  // drops are refused
    default: return base(e);
  }
}

void TControl::PaintHook(QEvent* e, const BaseHandler& base) { base(e); }

const TPropTable& TControl::ClassPublished() {
  static const TPropTable table = [] {
    // The base table is chained, so Name and Tag precede these in All().
    TPropTable t("TControl", &TComponent::ClassPublished());
    t.Add(IntProp<TControl>("Left", "int", "", &TControl::Left, &TControl::SetLeft));
    t.Add(IntProp<TControl>("Top", "int", "", &TControl::Top, &TControl::SetTop));
    t.Add(IntProp<TControl>("Width", "int", "", &TControl::Width, &TControl::SetWidth));
    t.Add(IntProp<TControl>("Height", "int", "", &TControl::Height, &TControl::SetHeight));
    t.Add(BoolProp<TControl>("Visible", true, &TControl::Visible, &TControl::SetVisible));
    t.Add(BoolProp<TControl>("Enabled", true, &TControl::Enabled, &TControl::SetEnabled));
    // The colour is stored as its integer value, which IntProp reads with base detection
    // (std::stoll with base 0).
    t.Add(IntProp<TControl>("Color", "TColor", "", &TControl::Color, &TControl::SetColor));
    t.Add(BoolProp<TControl>("ParentColor", false, &TControl::ParentColor, &TControl::SetParentColor));
    t.Add(BoolProp<TControl>("ParentFont", true, &TControl::ParentFont, &TControl::SetParentFont));
    t.Add(TextProp<TControl>("Hint", "", &TControl::Hint, &TControl::SetHint));
    t.Add(TextProp<TControl>("Caption", "", &TControl::Caption, &TControl::SetCaption));
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  BeginDestroy();
  // A parent takes its child controls with it, whoever owns them.
  while (!controls_.empty()) {
    // Each child's destructor removes it from controls_, and that is what ends the loop. Deleting
    // from the back frees the most recently added child first.
    TControl* c = controls_.back();
    delete c;
  }
  // The form's active control is cleared when it is this control, so the form holds no pointer to
  // it.
  if (TCustomForm* f = GetParentForm(this); f && f != this && f->activeControl_ == this) f->activeControl_ = nullptr;
}

bool TWinControl::ContainsControl(const TControl* c) const {
  // The walk starts at c itself, so a control contains itself.
  for (; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

void TWinControl::SetTabStop(bool v) {
  tabStop_ = v;
  // Without a tab stop the control can still take focus by a click.
  if (Widget()) Widget()->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
}

int TWinControl::TabOrder() const {
  // The result is the position in the parent's tab list, or -1 without a parent or when the
  // control is not in the list.
  if (!Parent()) return -1;
  const auto& tabs = Parent()->tabList_;
  auto it = std::find(tabs.begin(), tabs.end(), this);
  return it == tabs.end() ? -1 : static_cast<int>(it - tabs.begin());
}

void TWinControl::SetTabOrder(int v) {
  if (!Parent()) return;
  auto& tabs = Parent()->tabList_;
  tabs.erase(std::remove(tabs.begin(), tabs.end(), this), tabs.end());
  // The index is clamped after removal: with three other controls, 10 becomes 3, the end, and -1
  // becomes 0.
  v = std::clamp(v, 0, static_cast<int>(tabs.size()));
  tabs.insert(tabs.begin() + v, this);
}

void TWinControl::SetFocus() {
  if (!Widget()) return;
  QWidget* window = Widget()->window();
  // The window is activated first so that the focus request takes effect in it.
  if (window && !window->isActiveWindow()) window->activateWindow();
  Widget()->setFocus(Qt::OtherFocusReason);
  if (TCustomForm* f = GetParentForm(this)) {
    if (f != this) f->SetFocusedControl(this);
  }
}

bool TWinControl::Focused() const { return Widget() && Widget()->hasFocus(); }

bool TWinControl::CanFocus() const {
  // Every ancestor, and the control itself, must be visible and enabled.
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return Widget() != nullptr;
}

void TWinControl::ChangeFrame(const std::function<void()>& change) {
  std::vector<TRect> kept;
  // Child bounds are kept in client coordinates because a change of inset shifts the widget
  // coordinates they map to. They are reapplied after the change.
  for (TControl* c : controls_) kept.push_back(c->BoundsRect());
  change();
  if (Widget()) {
    const int i = BorderInset();
    // A widget with its own client margins gets the inset that way; any other widget gets content
    // margins.
    if (auto* scroll = dynamic_cast<ClientMargins*>(Widget()))
      scroll->SetClientMargins(i);
    else
      Widget()->setContentsMargins(i, i, i, i);
  }
  for (std::size_t k = 0; k < controls_.size(); ++k)
    controls_[k]->SetBounds(kept[k].Left, kept[k].Top, kept[k].Width(), kept[k].Height());
  AlignControls();
  Invalidate();
}

void TWinControl::SetCtl3D(bool v) {
  if (v != ctl3D_) ChangeFrame([&] { ctl3D_ = v; });
}

void TWinControl::SetBorderStyle(TBorderStyle v) {
  if (v != borderStyle_) ChangeFrame([&] { borderStyle_ = v; });
}

void TWinControl::SetBorderWidth(int v) {
  v = std::max(0, v);
  if (v != borderWidth_) ChangeFrame([&] { borderWidth_ = v; });
}

int TWinControl::FrameInset() const {
  if (borderStyle_ == bsNone) return 0;
  // The frame is 0 without a border, 2 with a 3D look and 1 when flat. BorderInset adds the border
  // width, so a 3D frame with width 3 gives 5.
  return ctl3D_ ? 2 : 1;
}

int TWinControl::BorderInset() const { return FrameInset() + borderWidth_; }

void TWinControl::AdjustClientRect(TRect& Rect) { (void)Rect; }

void TWinControl::SizeToChildren() {
  // The size covers the right and bottom edges of the visible children. With no visible child, or
  // a zero extent, the size is left alone.
  int w = 0, h = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    w = std::max(w, c->Left() + c->Width());
    h = std::max(h, c->Top() + c->Height());
  }
  if (w > 0 && h > 0) SetBounds(Left(), Top(), w, h);
}

void TWinControl::AlignControls() {
  if (!Widget()) return;
  TRect r = ClientRect();
  AdjustClientRect(r);
  // Each pass takes space from the remaining rectangle. On a 200x100 client, a top control 20 high
  // gets (0,0,200,20), a left control 50 wide then gets (0,20,50,80), and an alClient control gets
  // the rest, (50,20,150,80). Several alClient controls all receive the same rectangle.
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : controls_) {
      if (c->Align() != pass || !c->Visible()) continue;
      switch (pass) {
        case alTop: c->SetBounds(r.Left, r.Top, r.Width(), c->Height()); r.Top += c->Height(); break;
        case alBottom: c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height()); r.Bottom -= c->Height(); break;
        case alLeft: c->SetBounds(r.Left, r.Top, c->Width(), r.Height()); r.Left += c->Width(); break;
        case alRight: c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), r.Height()); r.Right -= c->Width(); break;
        case alClient: c->SetBounds(r.Left, r.Top, r.Width(), r.Height()); break;
        default: break;
      }
    }
  }
}

intptr_t TWinControl::Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) {
  if (Msg == WM_NEXTDLGCTL || Msg == WM_CLOSE) {
    // Dialog navigation and close requests are handled by the form, so child controls pass them
    // on.
    if (TCustomForm* f = GetParentForm(this); f && f != this) return f->Perform(Msg, WParam, LParam);
  }
  return TControl::Perform(Msg, WParam, LParam);
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyPress(WideChar& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::KeyUp(WORD& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::DefaultKeyAction(QKeyEvent* e, const BaseHandler& base) { base(e); }

void TWinControl::DefaultCharAction(WideChar Key, QKeyEvent* e, const BaseHandler& base) {
  const QString text(QChar(static_cast<char16_t>(Key)));
  // When KeyPress left the character alone, the base gets the original event unchanged.
  if (e->text() == text) {
    base(e);
    return;
  }
  // The character was replaced: the base gets a key event carrying the new one.
  QKeyEvent replaced(QEvent::KeyPress, Key >= 0x20 ? 0 : e->key(), Key >= 0x20 ? Qt::NoModifier : e->modifiers(),
                     text);
  base(&replaced);
}

bool TWinControl::HandleKeyPress(QKeyEvent* e, const BaseHandler& base) {
  // The scope makes GetKeyState report this event's modifiers to every handler below.
  KeyScope scope(e->modifiers());
  TCustomForm* form = GetParentForm(this);
  TApplication* app = EnsureApplication();
  WORD key = VirtualKeyOf(e);
  const TShiftState shift = ShiftOf(e->modifiers());
  // Tab walks the form's tab order, as the dialog keys of the class library do.
  if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // Tab moves forward and Shift+Tab or Backtab moves backward. The event is consumed even when
    // there is no form.
    if (form) form->SelectNext(this, e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier), true);
    return true;
  }
  // Enter and Escape go to the form's dialog handling unless this control wants all keys or Alt is
  // held.
  if ((key == VK_RETURN || key == VK_ESCAPE) && form && !WantsAllKeys() && !(e->modifiers() & Qt::AltModifier) &&
      form->DialogKey(key, this))
    return true;
  // A form with KeyPreview sees the key first and can change it, or zero it, before this control
  // sees it.
  if (form && form != this && form->KeyPreview) form->KeyDown(key, shift);
  if (key) KeyDown(key, shift);
  // A zeroed key stops everything that follows: no characters and no default action.
  if (key == 0) return true;
  const std::u16string chars = CharsOf(e);
  // Keys without characters, such as arrows and Home, get the widget's default key handling.
  if (chars.empty()) {
    DefaultKeyAction(e, base);
    return true;
  }
  for (char16_t c : chars) {
    WideChar ch = c;
    if (app->OnMessage) {
      TMsg msg{WM_CHAR, ch, 0, this};
      bool handled = false;
      // The application hook sees each character as WM_CHAR; when it marks the character handled,
      // that character is skipped entirely.
      app->OnMessage(msg, handled);
      if (handled) continue;
    }
    if (form && form != this && form->KeyPreview) form->KeyPress(ch);
    // Each stage can zero the character to drop it; the form's preview runs before the control's
    // own KeyPress.
    if (ch) KeyPress(ch);
    if (ch) DefaultCharAction(ch, e, base);
  }
  return true;
}

void TWinControl::HandleCommittedText(const QString& text, const BaseHandler& base) {
  // Committed input-method text passes the key filter character by character.
  for (QChar c : text) {
    WideChar ch = c.unicode();
    KeyPress(ch);
    // A zeroed character is dropped. Each surviving one reaches the widget as a separate commit
    // event.
    if (!ch) continue;
    QInputMethodEvent one;
    one.setCommitString(QString(QChar(static_cast<char16_t>(ch))));
    base(&one);
  }
}

bool TWinControl::HandleEvent(QEvent* e, const BaseHandler& base) {
  switch (e->type()) {
    case QEvent::KeyPress: return HandleKeyPress(static_cast<QKeyEvent*>(e), base);
    case QEvent::KeyRelease: {
      auto* k = static_cast<QKeyEvent*>(e);
      KeyScope scope(k->modifiers());
      WORD key = VirtualKeyOf(k);
      KeyUp(key, ShiftOf(k->modifiers()));
      // A key zeroed by KeyUp never reaches the widget.
      return key ? base(e) : true;
    }
    case QEvent::InputMethod: {
      auto* im = static_cast<QInputMethodEvent*>(e);
      if (im->commitString().isEmpty()) return base(e);
      // Pre-edit text or a replacement is passed on in its own event before the committed
      // characters are filtered.
      if (!im->preeditString().isEmpty() || im->replacementLength() != 0) {
        QInputMethodEvent rest(im->preeditString(), im->attributes());
        base(&rest);
      }
      HandleCommittedText(im->commitString(), base);
      return true;
    }
    case QEvent::MouseButtonPress:
      // This is true only when the control already had focus before the press and that focus did
      // not come from a click; the mouse flag is consumed here.
      hadFocusAtPress_ = Focused() && !focusByMouse_;
      focusByMouse_ = false;
      return TControl::HandleEvent(e, base);
    case QEvent::FocusIn: {
      // The focus reason is recorded so the next press can tell focus gained by a click from focus
      // gained otherwise.
      focusByMouse_ = static_cast<QFocusEvent*>(e)->reason() == Qt::MouseFocusReason;
      const bool r = base(e);
      // The form learns of the new focused control before WMSetFocus runs.
      if (TCustomForm* f = GetParentForm(this); f && f != this) f->SetFocusedControl(this);
      WMSetFocus();
      return r;
    }
    case QEvent::FocusOut: {
      const bool r = base(e);
      WMKillFocus();
      return r;
    }
    default: return TControl::HandleEvent(e, base);
  }
}

void TWinControl::DrawBorder(TCanvas& canvas) {
  gdi::Dc* dc = canvas.Handle();
  if (!dc || BorderInset() == 0) return;
  const int w = Width(), h = Height();
  TPoint org;
  dc->GetViewportOrgEx(&org);
  // The border is drawn in widget coordinates, so the origin is reset and the caller's origin
  // restored on each exit.
  dc->SetViewportOrgEx(0, 0);
  if (borderWidth_ > 0) {
    // The border-width ring is part of the window's frame, in its colour.
    const int f = FrameInset(), b = borderWidth_;
    const gdi::HBRUSH brush = gdi::CreateSolidBrush(ColorToRGB(Color()));
    // The four strips lie between the frame and the client area: with w 100, f 2 and b 3, the top
    // strip is {2,2,98,5}.
    dc->FillRect({f, f, w - f, f + b}, brush);
    dc->FillRect({f, h - f - b, w - f, h - f}, brush);
    dc->FillRect({f, f, f + b, h - f}, brush);
    dc->FillRect({w - f - b, f, w - f, h - f}, brush);
  }
  if (FrameInset() == 0) {
    dc->SetViewportOrgEx(org.x, org.y);
    return;
  }
  if (ctl3D_) {
    // The sunken edge: shadow and dark shadow at the top left, highlight and
    // light at the bottom right.
    auto line = [&](TColor c, int x1, int y1, int x2, int y2, int x3, int y3) {
      gdi::SelectGuard g(*dc, gdi::CreatePen(gdi::PS_SOLID, 1, ColorToRGB(c)));
      dc->MoveToEx(x1, y1);
      dc->LineTo(x2, y2);
      dc->LineTo(x3, y3);
    };
    // Line ends run one pixel past the corner (w, -1) because LineTo does not draw its end point.
    line(clBtnShadow, 0, h - 1, 0, 0, w, 0);
    line(clBtnHighlight, 0, h - 1, w - 1, h - 1, w - 1, -1);
    line(cl3DDkShadow, 1, h - 2, 1, 1, w - 1, 1);
    line(cl3DLight, 1, h - 2, w - 2, h - 2, w - 2, 0);
  } else {
    // A flat frame is a one-pixel black rectangle.
    dc->FrameRect({0, 0, w, h}, gdi::GetStockObject(gdi::BLACK_BRUSH));
  }
  dc->SetViewportOrgEx(org.x, org.y);
}

void TWinControl::PaintHook(QEvent* e, const BaseHandler& base) {
  // The widget's own painting comes first, then the frame, then the non-client paint, then the
  // client paint with the origin moved inside the border.
  base(e);
  if (!Widget()) return;
  CanvasPaintScope scope(Widget(), *canvas_, Color());
  DrawBorder(*canvas_);
  WMNCPaint(*canvas_);
  // A scrolling control's client area is its viewport, painted on its own.
  if (qobject_cast<QAbstractScrollArea*>(Widget())) return;
  scope.Dc().SetViewportOrgEx(BorderInset(), BorderInset());
  WMPaint(*canvas_);
}

void TWinControl::ViewportPaintHook(QEvent* e, const BaseHandler& base) {
  base(e);
  auto* area = qobject_cast<QAbstractScrollArea*>(Widget());
  if (!area) return;
  CanvasPaintScope scope(area->viewport(), *canvas_, Color());
  // The viewport is the client area, so painting starts at its origin with no border offset.
  WMPaint(*canvas_);
}

const TPropTable& TWinControl::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TWinControl", &TControl::ClassPublished());
    t.Add(BoolProp<TWinControl>("TabStop", false, &TWinControl::TabStop, &TWinControl::SetTabStop));
    // TabOrder's storage default is -1, the value reported for a control without a parent.
    t.Add(IntProp<TWinControl>("TabOrder", "int", "-1", &TWinControl::TabOrder, &TWinControl::SetTabOrder));
    t.Add(BoolProp<TWinControl>("Ctl3D", true, &TWinControl::Ctl3D, &TWinControl::SetCtl3D));
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------- TGraphicControl

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {
  // Graphic controls never take focus, do not clear their background, and start out inheriting the
  // parent's colour.
  auto* w = new Bridge<QWidget>(this);
  w->setFocusPolicy(Qt::NoFocus);
  w->setAutoFillBackground(false);
  SetWidget(w);
  SetParentColor(true);
}

void TGraphicControl::PaintHook(QEvent*, const BaseHandler&) {
  // What shows through a graphic control is its parent.
  CanvasPaintScope scope(Widget(), *canvas_, Parent() ? Parent()->Color() : Color());
  canvas_->Font->Assign(*Font());
  Paint();
}

// ---------------------------------------------------------------- TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new Bridge<QWidget>(this);
  // With opaque paint events Qt does not clear the background, so PaintHook must cover the client
  // area.
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  w->setFocusPolicy(Qt::ClickFocus);
  SetWidget(w);
}

void TCustomControl::PaintHook(QEvent*, const BaseHandler&) {
  CanvasPaintScope scope(Widget(), *canvas_, Color());
  DrawBorder(*canvas_);
  scope.Dc().SetViewportOrgEx(BorderInset(), BorderInset());
  // With csOpaque the fill is skipped, and Paint must cover the whole client area itself.
  if (!(ControlStyle & csOpaque)) scope.Dc().FillRect(ClientRect(), gdi::CreateSolidBrush(ColorToRGB(Color())));
  canvas_->Font->Assign(*Font());
  canvas_->Brush->Color = Color();
  Paint();
}

}  // namespace vcl
