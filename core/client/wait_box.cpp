/*
 * Manages one shared wait dialog for every remote wait. ShowWaitBox creates it or resets it and
 * records the start time. The waiting loop then calls PollWaitBox over and over. PollWaitBox
 * returns 0 to go on waiting, 1 after a cancel, 2 when the program ends and 3 when retry is
 * requested. It shows the box only once delayMs has passed and pumps the GUI events. HideWaitBox
 * ends a wait, and CancelWaitBox ends it from outside.
 */
#include "core/client/wait_box.h"

#include <QCoreApplication>
#include <QTimer>

#include <optional>

#include "core/runtime/client_query.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/window.h"

namespace {

// Kept until the process ends, never freed: Qt's widgets may not outlive the
// application object, and static destruction comes after it.
TfrmWaitBox* instance = nullptr;
// This is the time of the last ShowWaitBox, which the show delay counts from.
win::DWORD startTick = 0;
std::optional<win::DWORD> lastStep;  // the indeterminate bar's last step

// The program's end, as the remote queries see it too (the core marks it
// when it is asked to quit).
bool Terminating() {
  // Any one of these means the program is ending, and each one ends the wait with code 2.
  return !QCoreApplication::instance() || (vcl::Application && vcl::Application->Terminated()) ||
         QCoreApplication::closingDown() || (QueryUi().Terminated && QueryUi().Terminated());
}

}  // namespace

TfrmWaitBox::TfrmWaitBox(vcl::TComponent* owner, const std::string& hint, bool retry) : vcl::TForm(owner) {
  SetCaption("请稍候");
  SetBorderStyle(vcl::bsToolWindow);
  SetFormStyle(vcl::fsStayOnTop);
  SetColor(vcl::clBtnFace);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);
  SetClientWidth(331);
  // The window height is set so that the client area is 112 pixels high, whatever the frame adds.
  SetHeight(112 + Height() - ClientHeight());

  lblHint = new vcl::TLabel(this);
  lblHint->SetParent(this);
  lblHint->SetBounds(8, 24, 185, 13);
  lblHint->Font()->SetName("宋体");
  lblHint->Font()->SetCharset(134);  // GB2312
  lblHint->Font()->SetHeight(-13);
  lblHint->Font()->SetColor(vcl::clBlue);
  lblHint->SetCaption("Vessa系统正在处理，请您稍候...");
  lblHint->SetVisible(false);

  ProgressBar = new vcl::TProgressBar(this);
  ProgressBar->SetParent(this);
  ProgressBar->SetBounds(8, 40, 321, 16);
  ProgressBar->SetRange(0, 100);

  btnRetry = new vcl::TButton(this);
  btnRetry->SetParent(this);
  btnRetry->SetCaption("重试");
  btnRetry->SetBounds(88, 72, 75, 25);
  // The button stays disabled until PollWaitBox reports the request and enables it again, so
  // repeated clicks count once.
  btnRetry->OnClick = [this](vcl::TObject*) {
    RetryRequested = true;
    btnRetry->SetEnabled(false);
  };

  btnCancel = new vcl::TButton(this);
  btnCancel->SetParent(this);
  btnCancel->SetCaption("取消");
  btnCancel->SetBounds(168, 72, 75, 25);
  btnCancel->OnClick = [this](vcl::TObject*) { Close(); };

  // Closing only hides the box, so the same box serves the next wait; the flag tells the poller
  // the user gave up.
  OnClose = [this](vcl::TObject*, vcl::TCloseAction& action) {
    action = vcl::caHide;
    Cancelled = true;
  };
  // The box is raised again when it loses focus, so it stays in front during the wait.
  OnDeactivate = [this](vcl::TObject*) {
    if (Visible())
      BringToFront();
  };

  SetRetryVisible(retry);
  SetHint(hint);
}

void TfrmWaitBox::SetHint(const std::string& text) {
  lblHint->SetCaption(text);
  lblHint->SetVisible(!text.empty());
}

void TfrmWaitBox::SetRetryVisible(bool visible) { btnRetry->SetVisible(visible); }

void TfrmWaitBox::SetProgress(int position, int maximum) {
  // With a known maximum the bar shows the real position.
  if (maximum > 0) {
    ProgressBar->SetRange(ProgressBar->Min(), maximum);
    ProgressBar->SetPosition(position);
    return;
  }
  const win::DWORD now = win::GetTickCount();
  if (!lastStep)
    lastStep = now;
  // Otherwise the bar steps at most once per 50 ms. The unsigned subtraction still gives the right
  // gap when the tick count wraps.
  if (static_cast<win::DWORD>(now - *lastStep) <= 50)
    return;
  const std::int64_t next = ProgressBar->Position() + 1;
  // The bar wraps around. For example, at position 99 with maximum 100, next is 100, so the bar
  // returns to 0.
  ProgressBar->SetPosition(next >= ProgressBar->Max() ? 0 : next);
  lastStep = now;
}

// This clears the previous wait's flags, so an old cancel or retry does not end the new wait.
void TfrmWaitBox::Reset() {
  Cancelled = false;
  RetryRequested = false;
  ProgressBar->SetRange(0, 100);
  ProgressBar->SetPosition(0);
}

void ShowWaitBox(bool retry, const std::string& hint) {
  startTick = win::GetTickCount();
  if (instance) {
    instance->Reset();
    instance->SetHint(hint);
    instance->SetRetryVisible(retry);
  } else {
    instance = new TfrmWaitBox(nullptr, hint, retry);
  }
}

int PollWaitBox(int position, int maximum, unsigned delayMs) {
  if (Terminating())
    return 2;
  if (instance) {
    if (instance->Cancelled)
      return 1;
    if (instance->RetryRequested) {
      instance->RetryRequested = false;
      instance->btnRetry->SetEnabled(true);
      return 3;
    }
    // A quick wait ends before delayMs and never shows the box.
    if (instance->Visible())
      instance->SetProgress(position, maximum);
    else if (static_cast<win::DWORD>(win::GetTickCount() - startTick) > delayMs)
      instance->Show();
  }
  // Waits for the next event; the timer makes sure the caller looks at its own
  // condition again even when nothing arrives, without spinning.
  QTimer tick;
  // The 20 ms timer wakes the blocked processEvents, so the caller checks again at least that
  // often.
  tick.setSingleShot(true);
  tick.start(20);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return 0;
}

void HideWaitBox() {
  if (instance)
    instance->Hide();
}

void CancelWaitBox() {
  if (instance && !instance->Cancelled) {
    // A visible box closes through OnClose, which sets the flag; a hidden box has the flag set
    // directly.
    if (instance->Visible())
      instance->Close();
    else
      instance->Cancelled = true;
  }
}

TfrmWaitBox* WaitBox() { return instance; }
