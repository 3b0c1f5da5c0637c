/*
 * Implements forms as top-level Qt windows, together with the message boxes, the application
 * object and the screen and mouse objects they rely on. A form maps its style, border and
 * app-window setting to Qt window flags, centres itself on first show when Position asks for it,
 * and runs a nested event loop for ShowModal; Close, SetModalResult, hiding and destruction all
 * end that loop. Every close request, whether from the window manager, WM_CLOSE or code, goes
 * through Close, which asks OnCloseQuery and OnClose and then hides, minimises or frees the form;
 * closing the main form terminates the application. Message boxes go to a replaceable handler or a
 * QMessageBox on the GUI thread, with other threads blocking until it answers. Screen and mouse
 * read Qt's primary screen and cursor unless tests pin them.
 */
#include "platform/vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QCursor>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <mutex>

#include "platform/base/exception.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/activation.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace vcl {

// Set by EnsureApplication and cleared by TApplication's destructor; null until the first
// EnsureApplication call.
TApplication* Application = nullptr;

namespace {
TScreen g_screen;
TMouse g_mouse;
}  // namespace
// Point at file-level instances, so Screen and Mouse are usable before any Qt application exists.
TScreen* Screen = &g_screen;
TMouse* Mouse = &g_mouse;

// ---------------------------------------------------------------- TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  // A parentless widget with Qt::Window is a top-level window of its own.
  auto* w = new Bridge<QWidget>(this, nullptr, Qt::Window);
  // Qt must not delete the widget on close, because Close decides whether the form is hidden or
  // freed.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  SetWidget(w);
  TControl::SetVisible(false);
  w->hide();
  // A form built in code starts hidden at the origin with a 320 by 240 size.
  SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
  // The activator is removed before the handle is destroyed, so the raise action no longer runs
  // for this form.
  if (handle_ != 0) {
    win::SetWindowActivator(handle_, nullptr);
    win::DestroyWindow(handle_);
  }
  BeginDestroy();
  // Ends a ShowModal still waiting; ShowModal then finds its widget gone and answers mrCancel.
  if (modalLoop_) modalLoop_->quit();
  // Keeps Close and Run from reaching a deleted main form.
  if (Application && Application->MainForm == this) Application->MainForm = nullptr;
}

std::string TCustomForm::GetText() const {
  return Widget() ? Widget()->windowTitle().toStdString() : std::string();
}

void TCustomForm::SetText(const std::string& s) {
  if (Widget()) Widget()->setWindowTitle(QString::fromStdString(s));
  // Keeps the handle's window text in step with the title.
  if (handle_ != 0) win::SetWindowText(handle_, s);
}

// Made lazily and reused. Only a WM_CLOSE for which MessageSenderProcessId answers 0 closes the
// form; every other message goes to DefWindowProc.
win::HWND TCustomForm::Handle() {
  if (handle_ != 0) return handle_;
  handle_ = win::CreateMessageWindow("TForm", GetText(),
                                     [this](win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
                                       if (msg == win::WM_CLOSE && win::MessageSenderProcessId() == 0) {
                                         Close();
                                         return win::LRESULT{0};
                                       }
                                       return win::DefWindowProc(hwnd, msg, wparam, lparam);
                                     });
  // A guarded pointer, so the raise action does nothing once the widget is gone.
  QPointer<QWidget> widget = Widget();
  win::SetWindowActivator(handle_, [widget] {
    if (!widget) return;
    widget->raise();
    widget->activateWindow();
  });
  return handle_;
}

void TCustomForm::SetAppWindow(bool v) {
  appWindow_ = v;
  ApplyWindowFlags();
}

// Rebuilds the flags from scratch on every change, so style, border and appWindow_ combine without
// leftovers. For example, fsStayOnTop gives Tool with StaysOnTop; with appWindow_ set, the type
// becomes Window and StaysOnTop is kept.
void TCustomForm::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w) return;
  const bool wasVisible = w->isVisible();
  Qt::WindowFlags f = Qt::Window;
  if (formStyle_ == fsStayOnTop) f = Qt::Tool | Qt::WindowStaysOnTopHint;
  if (formBorder_ == bsNone) f |= Qt::FramelessWindowHint;
  if (formBorder_ == bsToolWindow || formBorder_ == bsSizeToolWin) f |= Qt::Tool;
  if (formBorder_ == bsDialog) f |= Qt::Dialog;
  // A tool window has no taskbar entry; an application window keeps its
  // hints but is a plain window.
  if (appWindow_ && (f & Qt::WindowType_Mask) == Qt::Tool) f = (f & ~Qt::WindowType_Mask) | Qt::Window;
  // Qt hides a window when its flags change, so a window that was visible is shown again.
  w->setWindowFlags(f);
  if (wasVisible) w->show();
}

void TCustomForm::SetFormStyle(TFormStyle v) {
  formStyle_ = v;
  ApplyWindowFlags();
}

void TCustomForm::SetBorderStyle(TBorderStyle v) {
  formBorder_ = v;
  ApplyWindowFlags();
}

void TCustomForm::PlaceOnShow() {
  // Every other Position keeps the form's bounds as they are.
  if (Position != poScreenCenter && Position != poDesktopCenter && Position != poMainFormCenter &&
      Position != poOwnerFormCenter)
    return;
  const TRect area = Screen->WorkAreaRect();
  // The form to centre on: for poOwnerFormCenter the owner, or the form the
  // owning control sits on; else (or without one) the main form; without
  // that too, the screen.
  const TCustomForm* centre = nullptr;
  if (Position == poOwnerFormCenter) {
    centre = dynamic_cast<const TCustomForm*>(Owner());
    if (const auto* control = dynamic_cast<const TControl*>(Owner()); !centre && control)
      centre = GetParentForm(control);
  }
  if (!centre && (Position == poMainFormCenter || Position == poOwnerFormCenter) && Application)
    centre = Application->MainForm;
  if (!centre || centre == this) {
    // Centres on the work area. For example, a 1920 by 1040 area at the origin and a 320 by 240
    // form give (800, 400).
    SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(), Height());
    return;
  }
  // Over the centre form, but not above or left of the work area.
  const int x = centre->Left() + (centre->Width() - Width()) / 2;
  const int y = centre->Top() + (centre->Height() - Height()) / 2;
  // Only the left and top are clamped. For example, a 200 by 100 main form at the work area's
  // corner centres a 320 by 240 form at (-60, -70), which moves to the area's left and top; the
  // form may still run past the right or bottom.
  SetBounds(std::max(x, area.Left), std::max(y, area.Top), Width(), Height());
}

void TCustomForm::Show() {
  // Sizing comes before placement, so centring uses the new size.
  if (AutoSize) AdjustSize();
  // Only a hidden form is placed, so showing an already visible form does not move it.
  if (!Visible()) PlaceOnShow();
  SetVisible(true);
  if (Widget()) {
    Widget()->raise();
    Widget()->activateWindow();
  }
}

void TCustomForm::AdjustSize() {
  SizeToChildren();
}

TModalResult TCustomForm::ShowModal() {
  // Clears any earlier result, so a leftover value does not end the new loop at once.
  modalResult_ = mrNone;
  // Blocks input to all other windows while the loop runs.
  if (Widget()) Widget()->setWindowModality(Qt::ApplicationModal);
  Show();
  QEventLoop loop;
  modalLoop_ = &loop;
  QPointer<QWidget> alive = Widget();
  // Show may already have closed the form or set a result (for example from OnShow); the loop is
  // then skipped.
  if (modalResult_ == mrNone && Visible()) loop.exec();
  if (!alive) return mrCancel;  // the form went while it was shown
  // Cleared before hiding, so the Hide handler does not quit a loop that has already returned and
  // Modal() answers false again.
  modalLoop_ = nullptr;
  SetVisible(false);
  // Restores modeless behaviour for a later Show.
  Widget()->setWindowModality(Qt::NonModal);
  return modalResult_;
}

void TCustomForm::SetModalResult(TModalResult v) {
  modalResult_ = v;
  // Outside a modal loop the value is only stored. Inside one, Close runs and OnCloseQuery may
  // still refuse it.
  if (v != mrNone && modalLoop_) Close();
}

void TCustomForm::Release() {
  QPointer<QWidget> w = Widget();
  // Deletion waits until control returns to the event loop, so the form is not freed inside its
  // own handler. The guarded pointer skips the delete when the widget, and so the form, was
  // already destroyed.
  QTimer::singleShot(0, QCoreApplication::instance(), [w, this] {
    if (w) delete this;
  });
}

bool TCustomForm::Active() const { return Widget() && Widget()->isActiveWindow(); }

TWindowState TCustomForm::WindowState() const {
  if (!Widget()) return wsNormal;
  if (Widget()->isMinimized()) return wsMinimized;
  if (Widget()->isMaximized()) return wsMaximized;
  return wsNormal;
}

void TCustomForm::SetWindowState(TWindowState v) {
  QWidget* w = Widget();
  // Does nothing when the form has no widget or is already in the requested state.
  if (!w || v == WindowState()) return;
  if (v == wsMinimized) w->showMinimized();
  else if (v == wsMaximized) w->showMaximized();
  else w->showNormal();
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::Close() {
  // Guards against re-entry, for example when OnClose or a Hide handler calls Close again.
  if (closing_) return;
  closing_ = true;
  // Clears closing_ on every way out of Close, including an exception from a handler.
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{closing_};
  if (!CloseQuery()) return;
  // Default action: caHide. A modal form with no result gets mrCancel, and the main form shown
  // modelessly defaults to caFree.
  TCloseAction action = caHide;
  if (modalLoop_) {
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
  } else if (Application && Application->MainForm == this) {
    action = caFree;
  }
  DoClose(action);
  switch (action) {
    case caNone:
      // Cancelling a modal close clears the result, so the loop keeps running.
      if (modalLoop_) modalResult_ = mrNone;
      return;
    case caMinimize:
      if (Widget()) Widget()->showMinimized();
      return;
    case caHide:
    case caFree:
      // Hiding also sends a Hide event that quits the modal loop; the explicit quit covers a form
      // that was already hidden.
      SetVisible(false);
      if (modalLoop_) modalLoop_->quit();
      // Closing the main form ends the application even when the action is caHide.
      if (Application && Application->MainForm == this) Application->Terminate();
      if (action == caFree) Release();
      return;
  }
}

void TCustomForm::SetActiveControl(TWinControl* c) {
  // Focus moves now only when the control has a widget and the form is showing; otherwise the
  // control is stored for later.
  if (c && c->Widget() && Showing()) {
    c->SetFocus();
  } else {
    activeControl_ = c;
  }
}

// The new control is recorded before DoExit runs, so exit handlers already see it.
void TCustomForm::SetFocusedControl(TWinControl* c) {
  if (c == activeControl_) return;
  TWinControl* previous = activeControl_;
  activeControl_ = c;
  if (previous) previous->DoExit();
  // DoEnter is skipped when DoExit moved focus somewhere else.
  if (c && activeControl_ == c) c->DoEnter();
}

namespace {
// Depth-first, pre-order: each control is followed by its own tab list.
void CollectTabOrder(const TWinControl* parent, std::vector<TWinControl*>& out) {
  for (TWinControl* c : parent->TabList()) {
    out.push_back(c);
    CollectTabOrder(c, out);
  }
}
}  // namespace

TWinControl* TCustomForm::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop) const {
  std::vector<TWinControl*> order;
  CollectTabOrder(this, order);
  if (order.empty()) return nullptr;
  const int n = static_cast<int>(order.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (order[static_cast<std::size_t>(i)] == CurControl) start = i;
  // An unknown current control makes the first step land on index 0 going forward, or on n - 1
  // going back.
  if (start < 0) start = GoForward ? n - 1 : 0;
  int i = start;
  // At most one full turn, wrapping at both ends. For example, with order [panel, edit1, edit2],
  // forward from edit2: the panel has children and no TabStop, so it is skipped, and edit1 is
  // returned.
  for (int step = 0; step < n; ++step) {
    i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = order[static_cast<std::size_t>(i)];
    // Coming back round to the current control means no other control qualifies.
    if (c == CurControl) break;
    const bool leaf = c->TabList().empty();
    // A container qualifies only with TabStop, even when CheckTabStop is false; a leaf needs
    // TabStop only when CheckTabStop is true.
    if (c->CanFocus() && (!CheckTabStop || c->TabStop()) && (leaf || c->TabStop())) return c;
  }
  return nullptr;
}

void TCustomForm::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  if (TWinControl* next = FindNextControl(CurControl, GoForward, CheckTabStop)) next->SetFocus();
}

intptr_t TCustomForm::Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) {
  switch (Msg) {
    case WM_NEXTDLGCTL:
      // A non-zero LParam means WParam carries the control to focus. Otherwise a zero WParam moves
      // forward and any other value moves back.
      if (LParam != 0) {
        if (auto* c = reinterpret_cast<TWinControl*>(WParam)) c->SetFocus();
      } else {
        SelectNext(activeControl_, WParam == 0, true);
      }
      return 0;
    case WM_CLOSE: Close(); return 0;
    default: return TWinControl::Perform(Msg, WParam, LParam);
  }
}

namespace {
// Searches Controls depth-first and returns the first match; a button's own children are never
// searched.
TButton* FindDialogButton(const TWinControl* parent, bool wantDefault) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (auto* b = dynamic_cast<TButton*>(c)) {
      if ((wantDefault ? b->Default() : b->Cancel) && b->Showing() && b->Enabled()) return b;
    } else if (auto* w = dynamic_cast<TWinControl*>(c)) {
      if (TButton* found = FindDialogButton(w, wantDefault)) return found;
    }
  }
  return nullptr;
}
}  // namespace

bool TCustomForm::DialogKey(WORD Key, TWinControl* Focused) {
  if (Key != VK_RETURN && Key != VK_ESCAPE) return false;
  // A focused button is the active one for Enter, whichever is the default.
  auto* focusedButton = dynamic_cast<TButton*>(Focused);
  // Esc always searches for the cancel button, even when a button has focus.
  TButton* button = Key == VK_RETURN && focusedButton ? focusedButton : FindDialogButton(this, Key == VK_RETURN);
  if (!button) return false;
  button->PerformClick();
  return true;
}

void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}

void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

bool TCustomForm::HandleEvent(QEvent* e, const BaseHandler& base) {
  switch (e->type()) {
    case QEvent::Close: {
      // The window manager's close button, or Qt's close(): the class
      // library's Close decides what happens.
      e->ignore();
      Close();
      return true;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: {
      // Qt's handling runs first, then the form's events, then WMActivate.
      const bool r = base(e);
      const bool active = e->type() == QEvent::WindowActivate;
      if (active)
        Activate();
      else
        Deactivate();
      WMActivate(active);
      // Last: the procedure may hand the activation on, or close the form.
      if (handle_ != 0) win::SendMessage(handle_, win::WM_ACTIVATE, active ? win::WA_ACTIVE : win::WA_INACTIVE, 0);
      return r;
    }
    case QEvent::Show: {
      const bool r = base(e);
      if (OnShow) OnShow(this);
      return r;
    }
    case QEvent::Hide: {
      const bool r = base(e);
      if (OnHide) OnHide(this);
      // Hiding by any means ends a ShowModal in progress.
      if (modalLoop_) modalLoop_->quit();
      return r;
    }
    case QEvent::KeyPress: {
      // Keys that reach the form itself (no focused control).
      return TWinControl::HandleEvent(e, base);
    }
    default: return TWinControl::HandleEvent(e, base);
  }
}

const TPropTable& TCustomForm::ClassPublished() {
  // Built once on first use and chained to the base class's table.
  static const TPropTable table = [] {
    TPropTable t("TCustomForm", &TWinControl::ClassPublished());
    t.Add({"KeyPreview", "bool", "false",
           [](const TComponent& c) { return static_cast<const TCustomForm&>(c).KeyPreview ? "true" : "false"; },
           [](TComponent& c, const std::string& v) { static_cast<TCustomForm&>(c).KeyPreview = v == "true"; }});
    t.Add({"FormStyle", "TFormStyle", "0",
           [](const TComponent& c) { return std::to_string(static_cast<const TCustomForm&>(c).FormStyle()); },
           [](TComponent& c, const std::string& v) {
             // Enumerations are stored as numbers; std::stoi throws on text that is not a number.
             static_cast<TCustomForm&>(c).SetFormStyle(static_cast<TFormStyle>(std::stoi(v)));
           }});
    t.Add({"BorderStyle", "TBorderStyle", "2",
           [](const TComponent& c) { return std::to_string(static_cast<const TCustomForm&>(c).BorderStyle()); },
           [](TComponent& c, const std::string& v) {
             static_cast<TCustomForm&>(c).SetBorderStyle(static_cast<TBorderStyle>(std::stoi(v)));
           }});
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------- message boxes

namespace {

struct BoxHandler {
  std::mutex lock;
  MessageBoxHandler handler;
};
// A function-local static, so the handler exists before any caller uses it, whatever the static
// initialisation order.
BoxHandler& Boxes() {
  static BoxHandler b;
  return b;
}

int QtMessageBox(const MessageBoxRequest& r) {
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(r.Caption));
  box.setText(QString::fromStdString(r.Text));
  // The second nibble of Flags selects the icon and the low nibble selects the buttons; unknown
  // values give no icon, or a single OK button.
  switch (r.Flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct B {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<B> buttons;
  switch (r.Flags & 0xF) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons all;
  for (const B& b : buttons) all |= b.button;
  box.setStandardButtons(all);
  const int pressed = box.exec();
  for (const B& b : buttons)
    if (pressed == b.button) return b.id;
  // A result that matches no offered button answers IDOK for MB_OK and IDCANCEL otherwise.
  return (r.Flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
}

int ShowOnThisThread(const MessageBoxRequest& r) {
  MessageBoxHandler h;
  {
    std::lock_guard g(Boxes().lock);
    // The handler is copied under the lock and called outside it, so a slow handler or one that
    // calls SetMessageBoxHandler does not block or deadlock.
    h = Boxes().handler;
  }
  return h ? h(r) : QtMessageBox(r);
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard g(Boxes().lock);
  // Returns the previous handler, so a caller can restore it later.
  return std::exchange(Boxes().handler, std::move(handler));
}

int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
  const MessageBoxRequest request{Text, Caption, Flags};
  QCoreApplication* app = QCoreApplication::instance();
  // With no Qt application, or when already on its thread, the box is shown directly.
  if (!app || QThread::currentThread() == app->thread()) return ShowOnThisThread(request);
  // Another thread: the GUI thread shows the box while this one waits.
  int result = IDCANCEL;
  std::exception_ptr failure;
  // The caller waits until the GUI thread has run the lambda, so capturing the locals by reference
  // stays valid.
  QMetaObject::invokeMethod(
      app,
      [&] {
        // A failing handler is reported to the caller's thread, not to Qt.
        try {
          result = ShowOnThisThread(request);
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  // Rethrown here, so the caller sees the handler's exception as if the handler had run on its own
  // thread.
  if (failure) std::rethrow_exception(failure);
  return result;
}

void QueueMessageBox(const std::string& Text, const std::string& Caption, unsigned Flags,
                     std::function<void(int)> closed) {
  MessageBoxRequest request{Text, Caption, Flags};
  // The request and callback are moved into the lambda, so the caller's arguments may go away
  // before it runs.
  auto show = [request = std::move(request), closed = std::move(closed)] {
    int result = IDCANCEL;
    try {
      result = ShowOnThisThread(request);
    } catch (...) {
      // Runs inside the catch, so HandleException finds the exception in flight; the callback then
      // gets IDCANCEL.
      EnsureApplication()->HandleException(nullptr);
    }
    if (closed) closed(result);
  };
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    show();
    return;
  }
  // Queued to the application's thread, returning at once.
  QMetaObject::invokeMethod(app, std::move(show), Qt::QueuedConnection);
}

void ShowMessage(const std::string& Text) {
  // The caption is the application's title, or empty when there is no application object.
  MessageBox(Text, Application ? Application->Title : std::string(), MB_OK);
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  // Clears the global only when it points at this object.
  if (Application == this) Application = nullptr;
}

namespace {

// Sees every key press of the process's widgets before they do: the
// application's OnMessage (the core's Esc hook is one).
class KeyMessageFilter : public QObject {
 public:
  explicit KeyMessageFilter(QObject* app) : QObject(app) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Only key presses to widgets are seen, and only while OnMessage is assigned; everything else
    // passes through.
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType() || !Application || !Application->OnMessage)
      return false;
    bool handled = false;
    Protect(Application, [&] {
      TMsg msg{WM_KEYDOWN, VirtualKeyOf(static_cast<QKeyEvent*>(e)), 0, nullptr};
      // The target is the bridged control; for other widgets it stays null.
      if (auto* link = dynamic_cast<BridgeLink*>(watched)) msg.target = link->control_;
      Application->OnMessage(msg, handled);
    });
    // Returning true stops Qt from delivering the key to the widget.
    return handled;
  }
};

// Components the application owns hold widgets, which must go while Qt still
// runs: they are freed when the Qt application object is destroyed, not at
// the process's exit.
void FreeApplicationComponents() {
  if (!Application) return;
  while (Application->ComponentCount() > 0) delete Application->Components(Application->ComponentCount() - 1);
}
}  // namespace

TApplication* EnsureApplication() {
  if (!Application) {
    // A function-local static, created on the first call.
    static TApplication instance;
    Application = &instance;
    // Cleanup and the key filter are installed only if a Qt application exists at that first call.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      // Qt runs post routines while the application object is being destroyed.
      qAddPostRoutine(FreeApplicationComponents);
      app->installEventFilter(new KeyMessageFilter(app));  // a child of the application, freed with it
    }
  }
  return Application;
}

void TApplication::ShowException(const std::exception& E) {
  std::string text = E.what();
  vcl::MessageBox(text, Title, MB_OK | MB_ICONERROR);
}

void TApplication::HandleException(TObject* Sender) {
  const std::exception_ptr current = std::current_exception();
  // Does nothing when called outside a catch.
  if (!current) return;
  try {
    // Rethrows to dispatch on the exception's type.
    std::rethrow_exception(current);
  } catch (const sys::EAbort&) {
    // silent by design
  } catch (const std::exception& e) {
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e);
  } catch (...) {
    // Exceptions not derived from std::exception are reported as a runtime_error with a fixed
    // message.
    const std::runtime_error unknown("未知错误");
    if (OnException)
      OnException(Sender, unknown);
    else
      ShowException(unknown);
  }
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Terminate() {
  // The flag lets Run skip the event loop if Terminate came first, for example from the main
  // form's OnShow.
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::Run() {
  if (MainForm) MainForm->Show();
  // Skips the loop when Terminate was called while showing the main form.
  if (!terminated_) QApplication::exec();
  terminated_ = true;
}

// ---------------------------------------------------------------- TScreen

namespace {
QScreen* PrimaryScreen() {
  // Null when there is no GUI application, so each caller falls back to 1024 by 768.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
}
// Right and bottom are exclusive. For example, QRect(0, 0, 1920, 1040) becomes {0, 0, 1920, 1040}.
TRect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
}  // namespace

int TScreen::Width() const {
  if (overridden_) return screen_.Width();
  QScreen* s = PrimaryScreen();
  return s ? s->geometry().width() : 1024;
}

int TScreen::Height() const {
  if (overridden_) return screen_.Height();
  QScreen* s = PrimaryScreen();
  return s ? s->geometry().height() : 768;
}

TRect TScreen::WorkAreaRect() const {
  if (overridden_) return work_;
  QScreen* s = PrimaryScreen();
  return s ? ToRect(s->availableGeometry()) : TRect{0, 0, 1024, 768};
}

TRect TScreen::MonitorWorkArea(const TControl* c) const {
  // Without an override, a control or its widget, answers the primary screen's work area.
  if (overridden_ || !c || !c->Widget()) return WorkAreaRect();
  QScreen* s = c->Widget()->screen();
  return s ? ToRect(s->availableGeometry()) : WorkAreaRect();
}

int TScreen::PixelsPerInch() const { return gdi::ScreenInfo().dpiY; }

TFont TScreen::IconFont() const {
  // A pinned font overrides the application's font.
  if (iconFont_) return *iconFont_;
  TFont font;
  font.PixelsPerInch = PixelsPerInch();
  font.SetColor(clBlack);
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    const QFont app = QApplication::font();
    font.SetName(app.family().toStdString());
    // A pixel-sized application font becomes a negative height, meaning character height in
    // pixels. A point size is rounded and kept at least 1.
    if (app.pixelSize() > 0)
      font.SetHeight(-app.pixelSize());
    else
      font.SetSize(std::max(1, static_cast<int>(std::lround(app.pointSizeF()))));
    font.SetStyle((app.bold() ? TFontStyles{fsBold} : TFontStyles{0}) |
                  (app.italic() ? TFontStyles{fsItalic} : TFontStyles{0}));
  } else {
    // Without a QApplication the font keeps its default name at 9 points.
    font.SetSize(9);
  }
  return font;
}

void TScreen::SetIconFontOverride(const TFont* font) {
  // Copies the font, so the caller's object may go away afterwards.
  iconFont_ = font ? std::make_shared<const TFont>(*font) : nullptr;
}

TCustomForm* TScreen::ActiveForm() const {
  QWidget* w = QApplication::activeWindow();
  auto* link = dynamic_cast<BridgeLink*>(w);
  // Null when no window is active or the active one is not a bridged form.
  return link ? dynamic_cast<TCustomForm*>(link->control_) : nullptr;
}

void TScreen::SetOverride(TRect screen, TRect workArea) {
  overridden_ = true;
  screen_ = screen;
  work_ = workArea;
}

// ---------------------------------------------------------------- TMouse

TPoint TMouse::CursorPos() const {
  if (overridden_) return pos_;
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

void TMouse::SetCursorPos(TPoint p) {
  // While pinned, the stored position changes instead of the real pointer.
  if (overridden_)
    pos_ = p;
  else
    QCursor::setPos(p.x, p.y);
}

void TMouse::SetOverride(TPoint p) {
  overridden_ = true;
  pos_ = p;
}

}  // namespace vcl
