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

void SetModuleError(int code, const std::string& text);
// When MOVO_ERROR_CODE is set: its value, and text = MOVO_ERROR_MSG ("" when
// unset). When it is not set: 0, and text is left as it was. A code that is
// not a number raises sys::EConvertError.
int GetModuleError(std::string& text);
