// Functions for module libraries: finding the core's communication window,
// asking it for the login text, and the module error pair by which a module
// library reports why it failed (environment variables MOVO_ERROR_CODE,
// decimal, and MOVO_ERROR_MSG).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/types.h"

namespace vcl {
class TCustomForm;
}

// The entry of a module library, exported as "_NewClientForm": the
// application window, the window code, the communication window, the module
// code, the parameter and the system parameters (texts UTF-8, never null).
// The form it makes, or null or (TCustomForm*)-1 on failure, with the reason
// left by SetModuleError.
extern "C" {
typedef vcl::TCustomForm* (*TNewClientForm)(win::HWND application, std::int32_t window_code, win::HWND comm_window,
                                            const char* module_code, const char* param, const char* sys_params);
}
// The name the entry is exported under.
inline constexpr const char* kNewClientFormName = "_NewClientForm";

// The handle whose decimal text stands in the environment variable
// ClientCommHandle. Unset: SetModuleError(0, "系统尚未初始化") and 0. A text
// that is not a number raises sys::EConvertError.
win::HWND GetClientCommHandle();

// The login record's text form, asked of the communication window with
// WM_CLIENTCOMM_GETLOGINFO (1236): wParam is the size of the buffer that
// lParam points to; the window copies at most wParam - 1 bytes and a zero
// byte, and returns the text's whole length, so a longer text is asked for
// again with a buffer that holds it. "" when there is no window.
std::string GetLogInfoText();

// The text buffer of the communication window's text-returning messages
// (1226-1228, 1237-1240): lParam points to it. The window copies at most
// Size - 1 bytes and a zero byte into Data and stores the whole text's length
// in Length, so a caller whose buffer was too small asks again with a larger
// one. Length stays 0 when there is no text.
struct TvxCommText {
  char* Data = nullptr;
  std::uint32_t Size = 0;
  std::uint32_t Length = 0;
};
// Asks the communication window for a text with a TvxCommText (wParam: a
// pointer to an int32, value in, flag out, as the message defines). flag
// receives that int32 after the call; "" when there is no window.
std::string GetCommText(win::UINT message, std::int32_t value, std::int32_t* flag = nullptr);
// The catalogue's texts of a module (1226 moduleRight, 1227 defRight, 1228
// defFunc); found tells whether the module exists.
std::string GetModuleRightText(std::int32_t moduleCode, win::UINT message, bool* found = nullptr);
// The synchronous texts (1237 class list, 1238 class fields, 1239 and 1240
// data sets); ok tells whether the server answered with success.
std::string GetSyncText(win::UINT message, bool* ok = nullptr);

void SetModuleError(int code, const std::string& text);
// When MOVO_ERROR_CODE is set: its value, and text = MOVO_ERROR_MSG ("" when
// unset). When it is not set: 0, and text is left as it was. A code that is
// not a number raises sys::EConvertError.
int GetModuleError(std::string& text);
