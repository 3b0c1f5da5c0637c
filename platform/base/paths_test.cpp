/*
 * Checks the path helpers inside a temporary folder. It covers which outside names are accepted
 * and how they are rewritten, and that the user root is created and kept at mode 0700. It also
 * checks that files, links and another user's folders are refused, and that atomic writes replace
 * content, keep permissions and leave no temporary files.
 */
#include "platform/base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/base/exception.h"
#include "platform/base/test_folder.h"

namespace sys {
namespace {

using testing_support::TestFolder;

TEST(Paths, RelativeNamesFromOutside) {
  // Each case pairs an outside name with the expected path text, or with nullptr when the name
  // must be refused.
  struct Case {
    const char* name;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"update.dll", "update.dll"},
      {"csUpdate\\module.dll", "csUpdate/module.dll"},
      {"a/b/c.txt", "a/b/c.txt"},
      {"数据/文件.txt", "数据/文件.txt"},
      {"..\\evil.dll", nullptr},
      {"a/../../etc/passwd", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"C:\\Windows\\x.dll", nullptr},
      {"C:x.dll", nullptr},
      {"file.txt:stream", nullptr},
      {"a//b", nullptr},
      {"a/", nullptr},
      {".", nullptr},
      {"a/./b", nullptr},
      {"", nullptr},
      {"a\nb", nullptr},
      {"..", nullptr},
  };
  for (const Case& c : cases) {
    // Tags any failure with the case name, since every case runs inside one test.
    SCOPED_TRACE(c.name);
    const auto checked = CheckRelativeName(c.name);
    if (c.path) {
      ASSERT_TRUE(checked.has_value());
      EXPECT_EQ(checked->string(), c.path);
    } else {
      EXPECT_FALSE(checked.has_value());
    }
  }
  // Backslashes become separators, so "x\\y" joins as "/base/x/y".
  EXPECT_EQ(SafeJoin("/base", "x\\y"), std::filesystem::path("/base/x/y"));
  try {
    SafeJoin("/base", "../x");
    FAIL();
  } catch (const EPathError& e) {
    EXPECT_EQ(e.message(), "Invalid file name: '../x'");
  }
}

TEST(Paths, UserRootIsPrivate) {
  TestFolder folder;
  // Points the user root inside the test folder for this test only. The previous root returns when
  // root goes out of scope.
  ScopedUserRoot root(folder / "VessaBS");
  const std::filesystem::path made = UserRoot();
  EXPECT_EQ(made, folder / "VessaBS");
  struct stat info {};
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(made.c_str(), 0755);  // loosened by someone: tightened again
  // A root loosened to 0755 must be tightened back to 0700 by the next UserRoot call.
  UserRoot();
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Paths, UserRootRefusesWhatIsNotOwnPrivateFolder) {
  TestFolder folder;
  WriteFileAtomic(folder / "file", "x");
  EXPECT_THROW(EnsurePrivateFolder(folder / "file"), EPathError);
  // A link to a real folder must still be refused, because EnsurePrivateFolder inspects the link
  // itself.
  std::filesystem::create_directory_symlink(folder.path(), folder / "link");
  EXPECT_THROW(EnsurePrivateFolder(folder / "link"), EPathError);
  // Only the superuser can hand a folder to another owner with chown, so the ownership check runs
  // only in that case.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(folder / "other");
    ASSERT_EQ(::chown((folder / "other").c_str(), 12345, 12345), 0);
    try {
      EnsurePrivateFolder(folder / "other");
      FAIL();
    } catch (const EPathError& e) {
      EXPECT_NE(e.message().find("belongs to another user"), std::string::npos);
    }
  }
}

TEST(Paths, AtomicWritesReplaceWholeFiles) {
  TestFolder folder;
  const auto file = folder / "data.bin";
  WriteFileAtomic(file, "first version");
  // The second, shorter write must leave none of the first write's trailing bytes.
  WriteFileAtomic(file, "second");
  EXPECT_EQ(ReadFileBytes(file), "second");
  ::chmod(file.c_str(), 0600);
  // After chmod 0600, the replacement must keep 0600 rather than the default mode of a new file.
  WriteFileAtomic(file, "third");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // a replaced file keeps its permissions
  int entries = 0;
  // Counts the entries in the folder. Only data.bin should remain after three writes.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left behind
  EXPECT_EQ(TryReadFileBytes(folder / "missing"), std::nullopt);
  EXPECT_THROW(ReadFileBytes(folder / "missing"), EFOpenError);
  // The parent folder "no" does not exist, so creating the temporary file fails.
  EXPECT_THROW(WriteFileAtomic(folder / "no" / "dir.bin", "x"), EFCreateError);
}

}  // namespace
}  // namespace sys
