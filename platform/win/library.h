// Dynamic libraries: loaded by path, each with its own symbols (no library
// sees another's), all references resolved at load time.
#pragma once

#include <string>

namespace win {

using HMODULE = void*;

// nullptr when the library cannot be loaded; GetLibraryError then tells why
// (the loader's own text).
HMODULE LoadLibrary(const std::string& path);
// The address of the exported symbol; nullptr (and the loader's text) when
// the library has none of that name.
void* GetProcAddress(HMODULE module, const std::string& name);
bool FreeLibrary(HMODULE module);
// The loader's text about the calling thread's last failed call here.
std::string GetLibraryError();

// The full file name of the library (or program) that holds address; "" when
// none does. A library finds its own file through one of its functions.
std::string GetModuleFileName(const void* address);

} // namespace win
