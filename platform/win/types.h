// The basic types of window messages: handles, message parameters and the
// records that travel with them, named as the system's code knows them.
#pragma once

#include <cstdint>
#include <functional>

namespace win {

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = int;
// Message parameters are 64 bits wide, so a window handle fits in either.
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using UINT_PTR = std::uint64_t;

// A window handle: 64 bits, unique on the machine while the owning process
// lives. The owning process id stands in the high 32 bits, a per-process
// serial number (from 1) in the low 32 bits; 0 is no window. Handles are
// printed and read as unsigned decimal numbers; every handle made here stays
// below 2^63, so signed 64-bit parsing reads it too.
using HWND = std::uint64_t;

// A window procedure. Every window has one; subclassing replaces it and may
// call the previous one through CallWindowProc.
using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// The class library's message record, handed to a window method made with
// AllocateHWnd; the method sets Result.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};
using TWndMethod = std::function<void(TMessage&)>;

// A queued message as the pre-dispatch hook sees it.
struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;  // GetTickCount when it was queued, to the clock's tick (a few ms)
  DWORD senderProcess = 0;  // the posting process when it is another one, else 0
};

// The pre-dispatch hook of a thread; setting handled swallows the message.
using TMessageEvent = std::function<void(MSG& msg, bool& handled)>;

// WM_COPYDATA's record (lParam points to it). The receiver may read lpData
// only during the call and must copy what it keeps.
struct COPYDATASTRUCT {
  std::uint64_t dwData = 0;
  DWORD cbData = 0;
  const void* lpData = nullptr;
};

} // namespace win
