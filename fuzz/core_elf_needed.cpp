// Any bytes as a library whose needed libraries are read before it is loaded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/client/elf_needed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ElfNeededLibraries(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
