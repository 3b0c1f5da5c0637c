#include "core/client/elf_needed.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/paths.h"

namespace {

const std::string kCompanion = std::string(KW_MODULES_DIR) + "/kwcompanion.dll";

}  // namespace

TEST(ElfNeeded, AModuleListsItsNeedsInOrder) {
  const std::string bytes = sys::ReadFileBytes(kCompanion);
  const std::vector<std::string> needed = ElfNeededLibraries(bytes);
  // A sanitizer build links its runtime ahead of everything the module names.
  std::vector<std::string> named;
  for (const std::string& name : needed)
    if (name.rfind("libasan", 0) != 0 && name.rfind("libubsan", 0) != 0 && name.rfind("libtsan", 0) != 0)
      named.push_back(name);
  ASSERT_GE(named.size(), 2u);
  EXPECT_EQ(named[0], "libkwplatform.so");
  EXPECT_EQ(named[1], "kwhelper.dll");

  const int fd = ::open(kCompanion.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ElfNeededLibrariesOfFile(fd), needed);
  ::close(fd);
}

// Whatever the bytes, nothing is read outside them: no ELF, another class,
// and every cut of a real library give nothing or what they still hold.
TEST(ElfNeeded, DamagedOrForeignBytesGiveNothing) {
  const std::string bytes = sys::ReadFileBytes(kCompanion);
  std::string thirtyTwo = bytes;
  thirtyTwo[4] = 1;  // ELFCLASS32
  std::string bigEndian = bytes;
  bigEndian[5] = 2;
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""}, {"text", "not a library"}, {"magic only", "\x7f" "ELF"},
      {"32-bit", thirtyTwo}, {"big-endian", bigEndian}, {"header only", bytes.substr(0, 64)},
  };
  for (const auto& [what, content] : cases)
    EXPECT_EQ(ElfNeededLibraries(content), std::vector<std::string>{}) << what;
  const std::vector<std::string> whole = ElfNeededLibraries(bytes);
  for (size_t cut = 0; cut < bytes.size(); cut += 97) {
    const std::vector<std::string> part = ElfNeededLibraries(std::string_view(bytes).substr(0, cut));
    EXPECT_TRUE(part.empty() || part == whole) << cut;
  }
}
