/*
 * Two helpers that raise the library's exceptions, one turning an errno code into its message
 * text.
 */
#include "platform/base/exception.h"

#include <cstring>

namespace sys {

void Abort() { throw EAbort("Operation aborted"); }

void RaiseOSError(const std::string& what, int code) {
  throw EOSError(what + ": " + std::strerror(code), code);
}

}  // namespace sys
