#pragma once
// Controls over Qt widgets: TControl, TWinControl, TGraphicControl and
// TCustomControl. Each control owns one Qt widget and adds the class
// library's properties and hooks, run in the class library's order: the
// inherited (Qt) handling first, then the control's virtuals. Exceptions
// raised by a hook never cross Qt's event dispatch: they go to
// Application->HandleException.

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/component.h"
#include "platform/vcl/graphics.h"

class QKeyEvent;

namespace vcl {

class TWinControl;
class TCustomForm;

using BaseHandler = std::function<bool(QEvent*)>;

// Control styles that change what the facade does for a control.
enum TControlStyleFlag : unsigned {
  csClickEvents = 1u << 0,  // a press and release inside make Click
  csOpaque = 1u << 1,       // Paint covers everything: no erase with Color
  csCaptureMouse = 1u << 2,
  csDoubleClicks = 1u << 3,
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  QWidget* Widget() const { return widget_; }

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* AParent);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return {Left(), Top(), Left() + Width(), Top() + Height()}; }
  // The client area: inside the border (and a scrolling window's bars).
  virtual int ClientWidth() const { return Width() - 2 * BorderInset(); }
  virtual int ClientHeight() const { return Height() - 2 * BorderInset(); }
  void SetClientWidth(int v) { SetWidth(v + 2 * BorderInset()); }
  void SetClientHeight(int v) { SetHeight(v + 2 * BorderInset()); }
  TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }
  // Screen position of the client area's top-left corner (inside the border).
  TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible together with every parent.
  bool Showing() const;
  virtual bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool v);
  bool Enabled() const { return GetEnabled(); }

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TFont* Font() const { return font_.get(); }
  void SetFont(const TFont& f) { font_->Assign(f); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);

  std::string Caption() const { return GetText(); }
  void SetCaption(const std::string& s) { SetText(s); }
  std::string Text() const { return GetText(); }
  void SetTextProp(const std::string& s) { SetText(s); }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h);
  bool ShowHint = false;
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  unsigned ControlStyle = csClickEvents | csCaptureMouse | csDoubleClicks;

  void Invalidate();
  void Repaint();
  void Update();
  void Refresh() { Repaint(); }
  void BringToFront();
  void SendToBack();

  // Window messages the system sends to controls (WM_CLOSE, WM_NEXTDLGCTL,
  // EM_SETMARGINS, WM_LBUTTONUP...); unknown messages answer 0.
  virtual intptr_t Perform(unsigned Msg, intptr_t WParam, intptr_t LParam);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnResize;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

  // The facade's entry for every event of the widget (public for the widget
  // adaptors; not for callers).
  bool DispatchEvent(QEvent* e, const BaseHandler& base);
  // The same for the paint of a scrolling control's viewport (its client area).
  bool DispatchViewportPaint(QEvent* e, const BaseHandler& base);

 protected:
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void CMMouseEnter();  // the mouse entered (after the base handling)
  virtual void CMMouseLeave();
  virtual void Resize();        // WM_SIZE, after the base handling
  virtual void CMColorChanged() { Invalidate(); }
  virtual void CMFontChanged() { Invalidate(); }
  virtual void CMEnabledChanged() { Invalidate(); }
  virtual void CMTextChanged() { Invalidate(); }

  virtual std::string GetText() const { return text_; }
  virtual void SetText(const std::string& s);

  // Installs the widget (constructors of subclasses).
  void SetWidget(QWidget* w);
  // Width of the border the facade draws (Ctl3D: 2, single: 1, none: 0).
  virtual int BorderInset() const { return 0; }
  virtual void ApplyColor();
  virtual void ApplyFont();
  virtual void ApplyText() {}
  // The event handling of the control kind; the default runs the base and
  // the hooks above.
  virtual bool HandleEvent(QEvent* e, const BaseHandler& base);
  // Paints after the base: a window's WM_PAINT handler, graphic and custom
  // controls' Paint. Called with the Canvas attached.
  virtual void PaintHook(QEvent* e, const BaseHandler& base);
  virtual void ViewportPaintHook(QEvent* e, const BaseHandler& base) { base(e); }
  // Colour and font of children that follow the parent.
  void ParentColorChanged();
  void ParentFontChanged();

  std::unique_ptr<TCanvas> canvas_;

 private:
  friend class TWinControl;
  void DetachFromParent();
  int ParentInset() const;
  QPointer<QWidget> widget_;
  TWinControl* parent_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  std::string text_;
  std::string hint_;
  TCursor cursor_ = crDefault;
  TAlign align_ = alNone;
  bool pressedInside_ = false;
  bool applyingParent_ = false;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int i) const { return controls_.at(static_cast<std::size_t>(i)); }
  bool ContainsControl(const TControl* c) const;

  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v);
  int TabOrder() const;
  void SetTabOrder(int v);
  virtual void SetFocus();
  bool Focused() const;
  virtual bool CanFocus() const;
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool v);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle v);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int v);
  // Qt paints every widget through a back buffer: kept for stored settings.
  bool DoubleBuffered = false;
  // The window exists as soon as the control does.
  bool HandleAllocated() const { return Widget() != nullptr; }
  void RecreateWnd() { Invalidate(); }

  intptr_t Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) override;

  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

  // Children in tab order (public for forms).
  const std::vector<TWinControl*>& TabList() const { return tabList_; }

 protected:
  // Stage 1 of a key: may clear Key; fires OnKeyDown.
  virtual void KeyDown(WORD& Key, TShiftState Shift);
  // Stage 3: a character; may replace it or set it to 0; fires OnKeyPress.
  virtual void KeyPress(WideChar& Key);
  virtual void KeyUp(WORD& Key, TShiftState Shift);
  // The focus moved here from another control of the form / to another one.
  virtual void DoEnter();
  virtual void DoExit();
  // WM_SETFOCUS / WM_KILLFOCUS after the base handling (every focus change,
  // also to and from other windows).
  virtual void WMSetFocus() {}
  virtual void WMKillFocus() {}
  // WM_PAINT after the default painting, on the client area (a scrolling
  // control's viewport).
  virtual void WMPaint(TCanvas& Canvas) { (void)Canvas; }
  // WM_NCPAINT after the default frame: the whole window, origin at its
  // top-left corner, before WMPaint.
  virtual void WMNCPaint(TCanvas& Canvas) { (void)Canvas; }
  // In MouseDown: whether the control had the focus before this press (Qt
  // moves the focus before the press arrives; the class library after).
  bool HadFocusAtPress() const { return hadFocusAtPress_; }

  // Stage 2: the control's own action for a key without a character
  // (arrows, Delete, Home...). Stage 4: insertion or the action of a control
  // character. Defaults: the base widget's handling.
  virtual void DefaultKeyAction(QKeyEvent* e, const BaseHandler& base);
  // Whether the control takes Enter and Esc itself (a memo); otherwise they
  // are dialog keys first: the form's default or cancel button gets them.
  virtual bool WantsAllKeys() const { return false; }
  virtual void DefaultCharAction(WideChar Key, QKeyEvent* e, const BaseHandler& base);
  virtual void AlignControls();
  // The client rectangle that aligned children share (subclasses shrink it).
  virtual void AdjustClientRect(TRect& Rect);
  // Auto-sizing: the size that reaches the right and bottom edges of the
  // visible children; nothing when there is none.
  void SizeToChildren();

  // The frame the facade draws (2 sunken, 1 single, 0 none) and, inside it,
  // BorderWidth: together the non-client border around the client area.
  int FrameInset() const;
  int BorderInset() const override;
  void ChangeFrame(const std::function<void()>& change);
  bool HandleEvent(QEvent* e, const BaseHandler& base) override;
  void PaintHook(QEvent* e, const BaseHandler& base) override;
  void ViewportPaintHook(QEvent* e, const BaseHandler& base) override;
  void DrawBorder(TCanvas& canvas);

 private:
  friend class TControl;
  friend class TCustomForm;
  bool HandleKeyPress(QKeyEvent* e, const BaseHandler& base);
  void HandleCommittedText(const QString& text, const BaseHandler& base);
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  bool tabStop_ = false;
  bool focusByMouse_ = false;
  bool hadFocusAtPress_ = false;
  bool ctl3D_ = true;
  TBorderStyle borderStyle_ = bsNone;
  int borderWidth_ = 0;
};

// A control without a window of its own: painted over its parent, which
// shows through wherever it does not paint.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  TCanvas* Canvas() const { return canvas_.get(); }

 protected:
  virtual void Paint() {}
  void PaintHook(QEvent* e, const BaseHandler& base) override;
};

// A windowed control that paints itself on its Canvas in Paint.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  TCanvas* Canvas() const { return canvas_.get(); }

 protected:
  virtual void Paint() {}
  void PaintHook(QEvent* e, const BaseHandler& base) override;
};

// The form a control sits on (walking up the parents), or null.
TCustomForm* GetParentForm(const TControl* c);

// Posts a message to a control: Perform runs later from the event loop, and
// not at all if the control has gone by then.
void PostMessage(TControl* target, unsigned Msg, intptr_t WParam, intptr_t LParam);

// The virtual-key code of a Qt key event.
WORD VirtualKeyOf(const QKeyEvent* e);

// Runs f and hands any exception to Application->HandleException.
void Protect(TObject* sender, const std::function<void()>& f);

// The link from a widget back to its control; cut when the control goes.
class BridgeLink {
 public:
  virtual ~BridgeLink() = default;
  TControl* control_ = nullptr;
};

// The widget adaptor: routes every event of a Qt widget class through its
// control.
template <class Base>
class Bridge : public Base, public BridgeLink {
 public:
  template <class... A>
  explicit Bridge(TControl* control, A&&... args) : Base(std::forward<A>(args)...) {
    control_ = control;
  }
  bool BaseEvent(QEvent* e) { return Base::event(e); }

 protected:
  bool event(QEvent* e) override {
    if (!control_) return Base::event(e);
    return control_->DispatchEvent(e, [this](QEvent* ev) { return Base::event(ev); });
  }
};

// The adaptor of scrolling widgets (list, memo, tree): their client area is
// a viewport, whose paint runs WMPaint and whose mouse events reach the
// control's hooks in client coordinates.
class ClientMargins {
 public:
  virtual ~ClientMargins() = default;
  virtual void SetClientMargins(int inset) = 0;
};

template <class Base>
class ScrollBridge : public Bridge<Base>, public ClientMargins {
 public:
  using Bridge<Base>::Bridge;
  // The viewport sits inside the facade's border.
  void SetClientMargins(int inset) override { this->setViewportMargins(inset, inset, inset, inset); }

 protected:
  bool viewportEvent(QEvent* e) override {
    TControl* c = this->control_;
    if (!c) return Base::viewportEvent(e);
    auto base = [this](QEvent* ev) { return Base::viewportEvent(ev); };
    switch (e->type()) {
      case QEvent::Paint: return c->DispatchViewportPaint(e, base);
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        // Seen by the hooks as if on the whole control; the base gets the original.
        auto* m = static_cast<QMouseEvent*>(e);
        const QPointF offset = this->viewport()->pos();
        QMouseEvent moved(m->type(), m->position() + offset, m->scenePosition(), m->globalPosition(), m->button(),
                          m->buttons(), m->modifiers());
        bool result = false;
        c->DispatchEvent(&moved, [&](QEvent*) {
          result = base(e);
          return result;
        });
        return result;
      }
      default: return Base::viewportEvent(e);
    }
  }
};

}  // namespace vcl
