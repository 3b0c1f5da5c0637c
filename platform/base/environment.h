// The environment store: the process environment variables through which the
// core and the module libraries exchange small values. Every access goes
// through one lock, and every change is mirrored to the process environment
// (setenv), so code that reads it directly sees the same values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sys {

// Sets name to value (an empty value is a set, empty variable). Returns false
// when the name is empty or holds '=' or a NUL, or when setenv fails.
bool SetEnvText(std::string_view name, std::string_view value);
// The whole value; empty when the variable is unset.
std::string GetEnvText(std::string_view name);
// The value, or nothing when the variable is unset.
std::optional<std::string> FindEnvText(std::string_view name);
// Removes the variable; returns false for an invalid name.
bool DeleteEnvText(std::string_view name);

}  // namespace sys
