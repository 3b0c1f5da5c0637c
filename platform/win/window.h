// Windows as message targets: handles, message windows, posted and sent
// messages within a thread, between threads and between processes.
//
// A window belongs to the thread that made it, and its procedure always runs
// on that thread. Messages reach the owner thread through its Qt event loop
// (modal loops, QEventLoop waits and processEvents included) or through
// PumpMessages on a thread without one. Between processes, a process that
// owns windows listens on a Unix socket in the user's private runtime folder;
// see remote.h for the folder and the window records.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/messages.h"
#include "platform/win/types.h"

namespace win {

// Error codes of GetLastError (the system's numbers).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

// The last error of the calling thread.
DWORD GetLastError();
void SetLastError(DWORD code);

// Makes a window owned by the calling thread, with a class name and a title
// that FindWindow matches (in this and every other process of the user).
HWND CreateMessageWindow(std::string_view className, std::string_view title, WindowProc proc);
// The class library's hidden utility window: class "TPUtilWindow", no title,
// the method receives every message and sets its Result.
HWND AllocateHWnd(TWndMethod method);
void DeallocateHWnd(HWND hwnd);
// Removes the window; its queued messages are dropped and sends waiting on it
// answer 0. Call it on the owner thread (a procedure may destroy its own window).
bool DestroyWindow(HWND hwnd);

// The default procedure: answers 0 and does nothing (WM_CLOSE included;
// forms handle closing themselves).
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Subclassing: puts proc in place of the window's procedure and gives the
// previous one (empty when hwnd is not a window of this process).
WindowProc SetWindowProc(HWND hwnd, WindowProc proc);
LRESULT CallWindowProc(const WindowProc& proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

bool SetWindowText(HWND hwnd, std::string_view title);
// Title and class of a window of this process ("" otherwise).
std::string GetWindowText(HWND hwnd);
std::string GetClassName(HWND hwnd);

// Whether hwnd names a live window, in this or another process of the user.
bool IsWindow(HWND hwnd);
// The first window whose class and title equal the given ones (compared
// without regard to ASCII case); nothing matches any. An empty title matches
// only windows without a title.
HWND FindWindow(std::optional<std::string_view> className, std::optional<std::string_view> title);
// The owner's system thread id (0 for a window of another process) and its
// process id.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// Queues the message for the window's thread and returns at once, from any
// thread or process. False (see GetLastError) when hwnd is no window, for
// WM_COPYDATA (its data must be sent), or when another process does not take
// the message within a short time.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Same thread: calls the procedure. Other thread: queues the message for the
// owner and waits for its result, handling messages sent to the calling
// thread's own windows meanwhile. Other process: over the layer's socket,
// waiting at most the cross-process time-out; WM_COPYDATA's data are copied
// to the receiver, other pointer arguments do not cross. 0 when hwnd is no
// window or the time-out passed (GetLastError tells ERROR_TIMEOUT).
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// True while the calling thread handles a message sent from another process.
// Only WM_COPYDATA's data cross between processes: a procedure whose messages
// carry pointers (buffers to fill, texts) ignores such messages from there.
bool InSendMessageFromOtherProcess();
// The process that sent or posted the message the calling thread handles now,
// as the kernel reported it when that process connected (SO_PEERCRED); 0 for
// a message of this process.
DWORD MessageSenderProcessId();

// As SendMessage, waiting at most timeoutMs for another thread or process.
// False on time-out or when hwnd is no window; *result holds the answer.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeoutMs,
                        LRESULT* result);
// The limit of a cross-process SendMessage (default 5000 ms).
void SetCrossProcessTimeout(UINT ms);
UINT GetCrossProcessTimeout();

// The pre-dispatch hook of the calling thread (the class library's
// Application->OnMessage): sees every posted message and WM_TIMER of the
// thread before its window does, and input messages that the controls hand
// to RunMessageHook; setting handled swallows the message. Returns the
// previous hook so that a wait can put it back.
TMessageEvent SetMessageHook(TMessageEvent hook);
// For the controls: runs the calling thread's hook on an input message;
// true when the hook handled (swallowed) it.
bool RunMessageHook(MSG& msg);

// Delivers the messages queued for the calling thread now; for threads
// without a Qt event loop. Returns at once when nothing is queued. A thread
// that made windows before it had an event loop (the main thread before the
// application object) is served by the loop from its next call of this
// layer on (IsWindow, a post, a send, a window, a timer, this).
void PumpMessages();

// Handles what other threads and processes have sent to the calling thread's
// windows and are waiting on; returns at once, true when it handled any. For
// waits that are not message loops (joining threads that may be sending to
// this one), so that they hold no sender up.
bool HandleSentMessages();

// Where exceptions escaping a window procedure go (the class library sets
// its application's handler); by default their text goes to OutputDebugString.
using DispatchExceptionHandler = std::function<void(std::exception_ptr)>;
DispatchExceptionHandler SetDispatchExceptionHandler(DispatchExceptionHandler handler);

// WM_TIMER (wParam = id) to the window every elapseMs, on the owner thread's
// Qt loop. Call on the owner thread; 0 when hwnd is not a window of this
// thread or the thread has no event loop. Setting an id again restarts it.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
bool KillTimer(HWND hwnd, UINT_PTR id);

// Milliseconds of the monotonic clock (the tick count).
DWORD GetTickCount();

} // namespace win
