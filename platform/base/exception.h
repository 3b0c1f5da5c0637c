// Exceptions of the class library: every error the platform layer raises is a
// sys::Exception whose message is UTF-8 text meant for the user or the log.
#pragma once

#include <exception>
#include <string>

namespace sys {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

#define KW_SYS_EXCEPTION(Name, Base) \
  class Name : public Base {         \
   public:                           \
    using Base::Base;                \
  };

// A silent exception: handlers that show errors to the user ignore it.
KW_SYS_EXCEPTION(EAbort, Exception)
// Text that does not convert to a number, a date or a time.
KW_SYS_EXCEPTION(EConvertError, Exception)
// Streams: a short read or write, or a file that does not open.
KW_SYS_EXCEPTION(EStreamError, Exception)
KW_SYS_EXCEPTION(EReadError, EStreamError)
KW_SYS_EXCEPTION(EWriteError, EStreamError)
KW_SYS_EXCEPTION(EFOpenError, EStreamError)
KW_SYS_EXCEPTION(EFCreateError, EStreamError)
// A value outside its range (for example a month of 13).
KW_SYS_EXCEPTION(ERangeError, Exception)
// Lists: an index out of bounds, a duplicate where none is allowed.
KW_SYS_EXCEPTION(EListError, Exception)
KW_SYS_EXCEPTION(EStringListError, EListError)
// Date and time values that do not encode.
KW_SYS_EXCEPTION(EInvalidDate, EConvertError)
KW_SYS_EXCEPTION(EIniFileException, Exception)
KW_SYS_EXCEPTION(ERegistryException, Exception)
// A name from outside that may not become a path, or a folder that may not be used.
KW_SYS_EXCEPTION(EPathError, Exception)

#undef KW_SYS_EXCEPTION

// A failed system call; code is the errno value.
class EOSError : public Exception {
 public:
  EOSError(std::string message, int code) : Exception(std::move(message)), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// Raises EAbort (the class library's Abort).
[[noreturn]] void Abort();

// Raises EOSError with "<what>: <strerror(code)>".
[[noreturn]] void RaiseOSError(const std::string& what, int code);

}  // namespace sys
