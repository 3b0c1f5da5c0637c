// The libraries that an ELF shared object names as needed (its DT_NEEDED
// entries): the dynamic loader maps them with it, so before a module library
// is loaded its companions in the module folder are checked as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Reads size bytes at offset into into; false when it cannot.
using TElfRead = std::function<bool(uint64_t offset, void* into, size_t size)>;

// The needed names in the order listed, of a file of fileSize bytes read
// through read. Empty when the file is no 64-bit little-endian ELF file or
// its dynamic section does not read; every offset is checked against the
// file's size, so any bytes are safe to read.
std::vector<std::string> ElfNeededLibraries(uint64_t fileSize, const TElfRead& read);
// Of bytes in memory.
std::vector<std::string> ElfNeededLibraries(std::string_view bytes);
// Of an open file.
std::vector<std::string> ElfNeededLibrariesOfFile(int fd);
