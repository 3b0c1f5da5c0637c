/*
 * Builds the core's exception from a system error code, whose text becomes the message, or from a
 * fixed message with code 0.
 */
#include "core/runtime/vx_exception.h"

#include "core/runtime/common_functions.h"

TvxException::TvxException(std::string location, int code)
    : sys::Exception(GetSysErrorText(code)), error_code_(code), location_(std::move(location)) {}

TvxException::TvxException(std::string location, std::string message)
    : sys::Exception(std::move(message)), error_code_(0), location_(std::move(location)) {}
