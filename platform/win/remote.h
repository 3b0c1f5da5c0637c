// Window messages between processes of the same user.
//
// The runtime folder is $XDG_RUNTIME_DIR/VessaBS/ or, when XDG_RUNTIME_DIR is
// not set, the "run" folder under the per-user root (~/.cache/VessaBS/run/);
// either is made with mode 0700 and refused when it belongs to another user.
// In it:
//   win-<pid>.sock  the Unix socket on which process <pid> takes messages for
//                   its windows (made with its first window, removed at exit);
//   windows/<hwnd>  one record per window (window_records.h).
// Both ends check the peer's user id (SO_PEERCRED): another user's process
// can neither send to a window nor pose as one.
// A listener thread accepts the connections and reads them at first. A
// connection that has carried messages for the windows of one thread only,
// while that thread runs a Qt loop, is read by that thread itself from then
// on (in its loops and its waits), so a message wakes no thread but the one
// that handles it; a message for another thread's window gives it back to
// the listener, and so does the thread's end. The listener reads for a
// thread that has left bytes unread for a while (kLookAtHandedOver).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/win/types.h"

namespace win {

// The runtime folder; raises sys::EPathError when it cannot be used.
std::filesystem::path RuntimeFolder();

namespace detail::remote {

// Make the window known to the user's other processes (again, after a new
// title); the first call starts this process's listener.
void Publish(HWND hwnd, std::string_view className, std::string_view title);
void Withdraw(HWND hwnd);

bool Post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
bool Send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeoutMs, LRESULT* result);
bool IsWindow(HWND hwnd);
HWND Find(std::optional<std::string_view> className, std::optional<std::string_view> title);

} // namespace detail::remote
} // namespace win
