/*
 * Reads the DT_NEEDED names of a 64-bit little-endian ELF file through a reader the caller
 * supplies. The header leads to the program headers, and the first PT_DYNAMIC segment gives the
 * dynamic entries. DT_STRTAB is a virtual address, so it is mapped back to a file offset through
 * the PT_LOAD segments before any name is read. Every read goes through the at wrapper, which
 * checks the range against the file size first, and any failure gives an empty list rather than a
 * partial one. The in-memory and open-file variants differ only in their reader.
 */
#include "core/client/elf_needed.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Bounds that no real library comes near: a damaged file costs little.
constexpr uint64_t kMaxDynamicEntries = 1 << 16;
// A name longer than this has no terminator inside the window read and is refused.
constexpr size_t kMaxName = 4096;

// The file offset of a virtual address, through the loadable segment that
// holds it in the file.
std::optional<uint64_t> FileOffset(const std::vector<Elf64_Phdr>& segments, uint64_t address) {
  for (const Elf64_Phdr& segment : segments)
    if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz)
      return segment.p_offset + (address - segment.p_vaddr);
  return std::nullopt;
}

bool Inside(uint64_t fileSize, uint64_t offset, uint64_t size) {
  // Written as a subtraction so that offset plus size cannot wrap; with fileSize 100, offset 90
  // and size 16 the check fails.
  return offset <= fileSize && size <= fileSize - offset;
}

} // namespace

std::vector<std::string> ElfNeededLibraries(uint64_t fileSize, const TElfRead& read) {
  auto at = [&](uint64_t offset, void* into, size_t size) {
    return Inside(fileSize, offset, size) && read(offset, into, size);
  };
  Elf64_Ehdr header;
  if (!at(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_phentsize < sizeof(Elf64_Phdr))
    return {};

  std::vector<Elf64_Phdr> segments;
  segments.reserve(header.e_phnum);
  std::optional<Elf64_Phdr> dynamic;
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!at(header.e_phoff + i * header.e_phentsize, &segment, sizeof segment))
      return {};
    segments.push_back(segment);
    if (segment.p_type == PT_DYNAMIC && !dynamic)
      dynamic = segment;
  }
  if (!dynamic)
    return {};

  std::vector<uint64_t> needed;
  std::optional<uint64_t> strtab;
  uint64_t strsz = 0;
  // The count is capped, and the loop also stops at the first DT_NULL.
  const uint64_t entries = std::min(dynamic->p_filesz / sizeof(Elf64_Dyn), kMaxDynamicEntries);
  for (uint64_t i = 0; i < entries; ++i) {
    Elf64_Dyn entry;
    if (!at(dynamic->p_offset + i * sizeof entry, &entry, sizeof entry))
      return {};
    if (entry.d_tag == DT_NULL)
      break;
    if (entry.d_tag == DT_NEEDED)
      needed.push_back(entry.d_un.d_val);
    else if (entry.d_tag == DT_STRTAB)
      strtab = entry.d_un.d_ptr;
    else if (entry.d_tag == DT_STRSZ)
      strsz = entry.d_un.d_val;
  }
  if (needed.empty())
    return {};
  // strsz stays 0 when DT_STRSZ is absent, so every name offset then fails the check below.
  const std::optional<uint64_t> table = strtab ? FileOffset(segments, *strtab) : std::nullopt;
  if (!table || !Inside(fileSize, *table, strsz))
    return {};

  std::vector<std::string> names;
  for (uint64_t offset : needed) {
    if (offset >= strsz)
      return {};
    // Reads only up to the end of the string table: strsz 300 and offset 290 read 10 bytes, and
    // the terminator must lie within them.
    std::string name(static_cast<size_t>(std::min<uint64_t>(strsz - offset, kMaxName)), '\0');
    if (!at(*table + offset, name.data(), name.size()))
      return {};
    const size_t end = name.find('\0');
    // One unterminated or empty name makes the whole result empty.
    if (end == std::string::npos || end == 0)
      return {};
    name.resize(end);
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> ElfNeededLibraries(std::string_view bytes) {
  return ElfNeededLibraries(bytes.size(), [bytes](uint64_t offset, void* into, size_t size) {
    // No range check here: the reader is called only after Inside has passed with fileSize equal
    // to bytes.size().
    std::memcpy(into, bytes.data() + offset, size);
    return true;
  });
}

std::vector<std::string> ElfNeededLibrariesOfFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 0)
    return {};
  return ElfNeededLibraries(static_cast<uint64_t>(info.st_size), [fd](uint64_t offset, void* into, size_t size) {
    auto* out = static_cast<char*>(into);
    while (size > 0) {
      const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
      // A read interrupted by a signal is retried, and a short read continues where it stopped;
      // end of file or an error fails the read.
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        return false;
      out += got;
      offset += static_cast<uint64_t>(got);
      size -= static_cast<size_t>(got);
    }
    return true;
  });
}
