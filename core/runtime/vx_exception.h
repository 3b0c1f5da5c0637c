// The exception of the core's protocol, socket, thread and lock code: the
// class library's exception plus a numeric error code and the place where it
// was raised ("TvxLockMgr::Get()", "TwsThread::Start() - _beginthreadex").
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/exception.h"

class TvxException : public sys::Exception {
public:
  // The message is the system's text for the code (GetSysErrorText).
  TvxException(std::string location, int code);
  // A fixed message; the code is 0.
  TvxException(std::string location, std::string message);

  std::int32_t ErrorCode() const noexcept { return error_code_; }
  const std::string& Location() const noexcept { return location_; }

private:
  std::int32_t error_code_;
  std::string location_;
};
