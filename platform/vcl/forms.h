#pragma once
// Forms, the application object, the screen and message boxes.

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/vcl/controls.h"
#include "platform/win/types.h"

class QEventLoop;

namespace vcl {

enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
 public:
  // A form built in code (the class library's CreateNew): hidden, no controls.
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle v);
  TBorderStyle BorderStyle() const { return formBorder_; }
  void SetBorderStyle(TBorderStyle v);
  TPosition Position = poDesigned;
  bool KeyPreview = false;
  bool AutoSize = false;
  // Scroll bars: forms built here never show them; kept so that forms can still set them.
  bool HorzScrollBarVisible = false;
  bool VertScrollBarVisible = false;

  void Show();
  void Hide() { SetVisible(false); }
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult v);
  bool Modal() const { return modalLoop_ != nullptr; }
  // Asks OnCloseQuery and OnClose, then does what the action says.
  void Close();
  // Frees the form once the event loop is back (caFree, Release).
  void Release();
  bool Active() const;
  TWindowState WindowState() const;
  void SetWindowState(TWindowState v);

  // The form's window handle, made on first use and destroyed with the form.
  // Its procedure gets WM_ACTIVATE (wParam WA_ACTIVE or WA_INACTIVE) each time
  // the form is activated or deactivated, so a subclassing procedure sees
  // activations; WM_CLOSE from this process closes the form. Its raise action
  // (win::BringWindowToTop, SetForegroundWindow, SetFocus) raises and
  // activates the form.
  win::HWND Handle();
  bool HandleMade() const { return handle_ != 0; }
  // A top-level window with a taskbar entry, also when its style would make
  // it a tool window.
  void SetAppWindow(bool v);
  bool AppWindow() const { return appWindow_; }

  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* c);
  // Focus to the next (or previous) control after CurControl in tab order:
  // enabled, showing, and with TabStop when CheckTabStop.
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop) const;
  // Sets the client size to hold the visible controls (AutoSize).
  void AdjustSize();

  intptr_t Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) override;
  // CM_DIALOGKEY: Enter clicks the focused button, or else the default
  // button; Esc the cancel button (visible and enabled ones); true when a
  // button took the key.
  bool DialogKey(WORD Key, TWinControl* Focused = nullptr);

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

 protected:
  friend class TWinControl;
  friend class TControl;
  virtual void Activate();
  virtual void Deactivate();
  // WM_ACTIVATE after the base handling.
  virtual void WMActivate(bool Active) { (void)Active; }
  virtual bool CloseQuery();
  virtual void DoClose(TCloseAction& Action);
  void SetFocusedControl(TWinControl* c);
  bool HandleEvent(QEvent* e, const BaseHandler& base) override;
  int BorderInset() const override { return 0; }
  std::string GetText() const override;
  void SetText(const std::string& s) override;

 private:
  void ApplyWindowFlags();
  void PlaceOnShow();
  TFormStyle formStyle_ = fsNormal;
  TBorderStyle formBorder_ = bsSizeable;
  TModalResult modalResult_ = mrNone;
  QEventLoop* modalLoop_ = nullptr;
  TWinControl* activeControl_ = nullptr;
  bool closing_ = false;
  win::HWND handle_ = 0;
  bool appWindow_ = false;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// ---------------------------------------------------------------- message boxes

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
  std::string Text;
  std::string Caption;
  unsigned Flags = MB_OK;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a message box on the GUI thread and answers the button pressed.
// Callable from any thread: another thread waits while the GUI thread shows
// it. (A thread that the GUI thread is itself waiting for must not call it.)
int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags);
// Shows a message box on the GUI thread later and returns at once, from any
// thread; closed (optional) runs on the GUI thread with the button pressed.
// Without an application object the box is shown at once on the caller's
// thread.
void QueueMessageBox(const std::string& Text, const std::string& Caption, unsigned Flags,
                     std::function<void(int)> closed = {});
// Replaces what shows the box (tests record); returns the previous handler.
// An empty handler restores the Qt message box.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
void ShowMessage(const std::string& Text);

// ---------------------------------------------------------------- application

struct TMsg {
  unsigned message = 0;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
  TControl* target = nullptr;
};

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
using TMessageEvent = std::function<void(TMsg& Msg, bool& Handled)>;

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  std::string Title = "";
  // Shows the exception in flight (called inside a catch): OnException when
  // assigned, else a message box with its text under the title. EAbort is
  // silent.
  void HandleException(TObject* Sender);
  void ShowException(const std::exception& E);
  void ProcessMessages();
  bool Terminated() const { return terminated_; }
  void Terminate();
  void Run();
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
    return vcl::MessageBox(Text, Caption.empty() ? Title : Caption, Flags);
  }
  TCustomForm* MainForm = nullptr;

  TExceptionEvent OnException;
  // Key presses of every widget of the process (WM_KEYDOWN, then WM_CHAR per
  // character for the class library's controls) before the control sees
  // them; Handled swallows the message.
  TMessageEvent OnMessage;

 private:
  bool terminated_ = false;
};

// The application object of the process; made on first use on the GUI thread.
extern TApplication* Application;
TApplication* EnsureApplication();

// ---------------------------------------------------------------- screen

class TScreen : public TObject {
 public:
  int Width() const;
  int Height() const;
  TRect WorkAreaRect() const;
  // The work area of the monitor showing the control.
  TRect MonitorWorkArea(const TControl* c) const;
  int PixelsPerInch() const;
  TCursor Cursor = crDefault;
  TCustomForm* ActiveForm() const;
  // The font of icon titles: the application's default font (black, at the
  // screen's pixels per inch).
  TFont IconFont() const;
  // Tests pin the screen: the whole area and the work area.
  void SetOverride(TRect screen, TRect workArea);
  void ClearOverride() { overridden_ = false; }
  // Tests pin the icon font; a null pointer returns to the application's.
  void SetIconFontOverride(const TFont* font);

 private:
  bool overridden_ = false;
  TRect screen_{}, work_{};
  std::shared_ptr<const TFont> iconFont_;
};

extern TScreen* Screen;

// ---------------------------------------------------------------- mouse

class TMouse : public TObject {
 public:
  // The mouse position in screen coordinates; setting it moves the pointer.
  TPoint CursorPos() const;
  void SetCursorPos(TPoint p);
  // Tests pin the position: CursorPos answers it, SetCursorPos moves it.
  void SetOverride(TPoint p);
  void ClearOverride() { overridden_ = false; }

 private:
  bool overridden_ = false;
  TPoint pos_{};
};

extern TMouse* Mouse;

}  // namespace vcl
