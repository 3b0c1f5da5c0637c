// Error information: one error object per thread, set by a failing member and
// read by its caller (GetErrorInfo hands it over and clears the slot). The
// slot lives in libkwplatform, so a server library and its host share it.
#pragma once

#include <string_view>

#include "platform/com/unknown.h"

namespace com {

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// S_FALSE and a null pointer when the thread has none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// The thread's error information, left in place (EXCEPINFO is filled from it
// while the caller may still read it).
ComPtr<IErrorInfo> PeekErrorInfo();

// Sets the thread's error information and returns DISP_E_EXCEPTION.
HRESULT ReportError(std::string_view description, std::string_view source, REFIID iid) noexcept;
// For catch blocks: the current exception's message (sys::Exception's text,
// std::exception's what(), or "unknown error") as the thread's error
// information; returns DISP_E_EXCEPTION. Never throws.
HRESULT ReportException(std::string_view source, REFIID iid) noexcept;

}  // namespace com
