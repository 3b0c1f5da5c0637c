#include "platform/win/library.h"

#include <dlfcn.h>

#include <filesystem>

namespace win {
namespace {

thread_local std::string lastError;

void Remember(const char* fallback) {
  const char* text = ::dlerror();
  lastError = text ? text : fallback;
}

} // namespace

HMODULE LoadLibrary(const std::string& path) {
  ::dlerror();
  HMODULE module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module)
    Remember("cannot load library");
  return module;
}

void* GetProcAddress(HMODULE module, const std::string& name) {
  if (!module) {
    lastError = "no library";
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(module, name.c_str());
  // A symbol may lawfully be null; dlerror tells a missing one apart.
  if (const char* text = ::dlerror()) {
    lastError = text;
    return nullptr;
  }
  if (!address)
    lastError = "symbol " + name + " is null";
  return address;
}

bool FreeLibrary(HMODULE module) {
  if (!module)
    return false;
  ::dlerror();
  if (::dlclose(module) != 0) {
    Remember("cannot unload library");
    return false;
  }
  return true;
}

std::string GetLibraryError() { return lastError; }

std::string GetModuleFileName(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname)
    return {};
  std::error_code ec;
  // The main program reports the name it was started by; make it whole.
  const auto full = std::filesystem::weakly_canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : full.string();
}

} // namespace win
