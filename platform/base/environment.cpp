/*
 * Wraps getenv, setenv and unsetenv behind one mutex, rejecting names that are empty or hold '='
 * or a NUL before touching the environment.
 */
#include "platform/base/environment.h"

#include <cstdlib>
#include <mutex>

namespace sys {
namespace {

// setenv and getenv are not safe against each other across threads; every
// access of the store's code goes through this lock.
std::mutex& EnvironmentMutex() {
  static std::mutex mutex;
  return mutex;
}

bool ValidName(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

bool SetEnvText(std::string_view name, std::string_view value) {
  if (!ValidName(name) || value.find('\0') != std::string_view::npos) return false;
  // The copies give the C calls NUL-terminated strings.
  const std::string key(name), text(value);
  std::lock_guard lock(EnvironmentMutex());
  return ::setenv(key.c_str(), text.c_str(), 1) == 0;
}

std::optional<std::string> FindEnvText(std::string_view name) {
  if (!ValidName(name)) return std::nullopt;
  const std::string key(name);
  std::lock_guard lock(EnvironmentMutex());
  const char* value = std::getenv(key.c_str());
  if (!value) return std::nullopt;
  // The value is copied while the lock is held, since a later setenv may replace the storage
  // getenv pointed to.
  return std::string(value);
}

std::string GetEnvText(std::string_view name) { return FindEnvText(name).value_or(std::string()); }

bool DeleteEnvText(std::string_view name) {
  if (!ValidName(name)) return false;
  const std::string key(name);
  std::lock_guard lock(EnvironmentMutex());
  return ::unsetenv(key.c_str()) == 0;
}

}  // namespace sys
