// Bringing a window to the top. A window id made for a top-level widget
// carries a raise action, set by whoever made the id; raising the window of
// another process asks that process to run its action.
#pragma once

#include <functional>

#include "platform/win/types.h"

namespace win {

// What raises and activates the widget behind hwnd. It runs on the window's
// own thread (the GUI thread); an empty action removes it.
using WindowActivator = std::function<void()>;
void SetWindowActivator(HWND hwnd, WindowActivator activator);

// A window of this process: runs its raise action (at once on the window's
// own thread, otherwise queued to that thread); false when it has none. A
// window of another process of the user: asks the owner to run the action;
// false when the owner cannot be reached. False for anything that is no window.
bool BringWindowToTop(HWND hwnd);

// The foreground window and the keyboard focus, for windows of this process:
// both run the window's raise action (which raises and activates it, and so
// gives it the focus). False for a window of another process, which this one
// may not take the foreground from, and as BringWindowToTop otherwise.
bool SetForegroundWindow(HWND hwnd);
bool SetFocus(HWND hwnd);

namespace detail {
// The message that asks the thread of a window to raise it, whether from
// another thread or (as a frame) from another process. The window's queue
// runs the raise action; it never reaches a window procedure.
inline constexpr UINT kRaiseWindowFrame = 0x7FFF0001;
// Runs hwnd's raise action; on the window's own thread.
void RaiseForPeer(HWND hwnd);
} // namespace detail

} // namespace win
