// Functions for module libraries: finding the core's communication window,
// asking it for the login text, and the module error pair by which a module
// library reports why it failed (environment variables MOVO_ERROR_CODE,
// decimal, and MOVO_ERROR_MSG).
#pragma once

#include <string>

#include "platform/win/types.h"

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
