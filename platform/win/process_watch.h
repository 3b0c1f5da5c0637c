// Watching a child process without polling: the end of a process becomes a
// message to a window, delivered by the owner thread's Qt loop.
#pragma once

#include "platform/win/process.h"
#include "platform/win/types.h"

namespace win {

// Once the process has ended, posts msg to hwnd with wParam = its exit code
// (as GetExitCodeProcess gives it) and lParam = the process handle, so that
// a window watching several processes in turn can tell whose end it is.
// Call on the thread that owns hwnd; that thread's Qt loop watches the
// process (a process that has already ended is reported on its next turn).
// False when hwnd is not a window of the calling thread, the thread has no
// event loop, or process is no process handle. Nothing is posted when the
// handle has been closed before the process ended.
bool NotifyProcessExit(HANDLE process, HWND hwnd, UINT msg);

namespace detail {
// A descriptor of its own that turns readable when the process ends (-1 for
// a bad handle); the caller closes it.
int DuplicateProcessFd(HANDLE process);
} // namespace detail

} // namespace win
