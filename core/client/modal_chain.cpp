/*
 * Keeps the latest modal module window's handle in LastestWnd and, in B/S mode, sends activations
 * of the window beneath it on to that latest window. ShowModalEx subclasses the previous latest
 * window unless it is already subclassed, and makes the form the latest. When the modal loop ends,
 * it undoes only the subclassing it made itself and restores the previous name. The
 * subclassed-window map is the state that subclassing, unsubclassing and ModalWndProc share.
 */
#include "core/client/modal_chain.h"

#include <map>
#include <optional>
#include <string>

#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "platform/base/environment.h"
#include "platform/base/numbers.h"
#include "platform/vcl/forms.h"
#include "platform/win/activation.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

constexpr const char* kLatestWndName = "LastestWnd";

// Previous procedures by window; GUI thread only.
std::map<win::HWND, win::WindowProc>& Subclassed() {
  // A function-local static is built on first use, whatever order the globals are initialised in.
  static std::map<win::HWND, win::WindowProc> map;
  return map;
}

// Stays empty until a login record has been read once; after that the cached flag is the only
// thing consulted.
std::optional<bool> bsClientMode;

} // namespace

win::HWND GetLatestWnd() {
  int64_t handle = 0;
  // A text that parses to zero or a negative number, such as "-5", also gives 0.
  return sys::TryStrToInt64(sys::GetEnvText(kLatestWndName), handle) && handle > 0 ? static_cast<win::HWND>(handle)
                                                                                   : 0;
}

void SetLatestWnd(win::HWND hwnd) { sys::SetEnvText(kLatestWndName, std::to_string(hwnd)); }

bool SubclassWindow(win::HWND hwnd) {
  if (hwnd == 0)
    return false;
  if (IsSubclassed(hwnd))
    return true;
  win::WindowProc previous = win::SetWindowProc(hwnd, ModalWndProc);
  // An empty previous procedure means the window could not be taken over, so nothing is recorded.
  if (!previous)
    return false;
  Subclassed().emplace(hwnd, std::move(previous));
  return true;
}

void UnsubclassWindow(win::HWND hwnd) {
  const auto found = Subclassed().find(hwnd);
  if (found == Subclassed().end())
    return;
  win::WindowProc previous = std::move(found->second);
  Subclassed().erase(found);
  win::SetWindowProc(hwnd, std::move(previous));
}

bool IsSubclassed(win::HWND hwnd) { return Subclassed().count(hwnd) != 0; }

win::LRESULT ModalWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  const auto found = Subclassed().find(hwnd);
  if (found == Subclassed().end())
    return 0;
  // The low word of wparam holds the activation state.
  if (msg == win::WM_ACTIVATE && (wparam & 0xFFFF) != win::WA_INACTIVE) {
    const win::HWND latest = GetLatestWnd();
    if (latest != 0 && latest != hwnd) {
      // One GUI thread: no input to attach.
      win::SetForegroundWindow(latest);
      win::SetFocus(latest);
      return 0;
    }
  }
  // A copy: the procedure may unsubclass this window.
  const win::WindowProc previous = found->second;
  return win::CallWindowProc(previous, hwnd, msg, wparam, lparam);
}

bool IsBSClientMode() {
  if (!bsClientMode) {
    if (!LogInfo)
      return false;
    bsClientMode = LogInfo->Snapshot().IsBSClient;
  }
  return *bsClientMode;
}

void ShowModalEx(vcl::TCustomForm* form) {
  if (!form)
    return;
  if (!IsBSClientMode()) {
    form->ShowModal();
    return;
  }
  const win::HWND previous = GetLatestWnd();
  // Only a subclassing made here is undone here.
  const bool subclassedHere = !IsSubclassed(previous) && SubclassWindow(previous);
  SetLatestWnd(form->Handle());
  // The destructor does the restoring, so it also runs if ShowModal ends by an exception.
  struct Restore {
    win::HWND previous;
    bool subclassedHere;
    ~Restore() {
      if (subclassedHere)
        UnsubclassWindow(previous);
      SetLatestWnd(previous);
    }
  } restore{previous, subclassedHere};
  form->ShowModal();
}
