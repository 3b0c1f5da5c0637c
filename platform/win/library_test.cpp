/*
 * Tests the dlopen-based library calls against the library named by KW_WIN_TEST_LIBRARY and
 * against the test program itself.
 */
#include "platform/win/library.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace win {
namespace {

TEST(WinLibrary, LoadsALibraryAndCallsItsExportedFunction) {
  HMODULE library = LoadLibrary(KW_WIN_TEST_LIBRARY);
  ASSERT_NE(library, nullptr) << GetLibraryError();
  using Add = int (*)(int, int);
  auto add = reinterpret_cast<Add>(GetProcAddress(library, "kw_test_add"));
  ASSERT_NE(add, nullptr) << GetLibraryError();
  EXPECT_EQ(add(2, 3), 5);
  // The name found from an exported function's address is the library's canonical path.
  EXPECT_EQ(std::filesystem::path(GetModuleFileName(reinterpret_cast<const void*>(add))),
            std::filesystem::canonical(KW_WIN_TEST_LIBRARY));
  EXPECT_EQ(GetProcAddress(library, "kw_no_such_function"), nullptr);
  // A missing symbol yields nullptr, and the stored error text names the symbol.
  EXPECT_NE(GetLibraryError().find("kw_no_such_function"), std::string::npos) << GetLibraryError();
  EXPECT_TRUE(FreeLibrary(library));
}

TEST(WinLibrary, AMissingLibraryGivesTheLoadersText) {
  const std::string path = "/nonexistent/kw/libmissing.dll";
  EXPECT_EQ(LoadLibrary(path), nullptr);
  const std::string error = GetLibraryError();
  EXPECT_NE(error.find(path), std::string::npos) << error;
  // The error is the loader's own text, which includes the path and the system's "No such file"
  // message.
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(WinLibrary, ModuleFileNameOfTheProgramItself) {
  // For a function of the program itself, the name must equal the canonical path of
  // /proc/self/exe.
  EXPECT_EQ(std::filesystem::path(GetModuleFileName(reinterpret_cast<const void*>(&GetModuleFileName))),
            std::filesystem::canonical("/proc/self/exe"));
  EXPECT_EQ(GetModuleFileName(nullptr), "");
}

} // namespace
} // namespace win
