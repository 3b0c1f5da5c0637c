/*
 * Tests the file functions on real folders under a temporary test folder. Make builds a tree from
 * a compact notation and Tree reads it back in the same notation, so each test compares the trees
 * after the call. Links get absolute or relative targets outside the tree to check that nothing
 * beyond it is touched. Lock and Unlock make one file undeletable to test partial deletion.
 */
#include "core/client/file_functions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/base/exception.h"
#include "platform/base/test_folder.h"

namespace fs = std::filesystem;

namespace {

// Builds a tree from entries: "a/" a folder, "a/b" a file holding its own
// name, "l@target" a link named l pointing at target.
void Make(const fs::path& root, const std::set<std::string>& entries) {
  for (const std::string& entry : entries) {
    // The '@' test comes first, so a link target holding '/' is never read as a folder entry.
    const size_t at = entry.find('@');
    if (at != std::string::npos) {
      fs::create_directories((root / entry.substr(0, at)).parent_path());
      // The target is stored as written, so a relative target resolves against the link's own
      // folder.
      fs::create_symlink(entry.substr(at + 1), root / entry.substr(0, at));
    } else if (entry.back() == '/') {
      fs::create_directories(root / entry);
    } else {
      fs::create_directories((root / entry).parent_path());
      // Each file holds its own entry text, e.g. "plan.dll" holds "plan.dll", which the tests read
      // back.
      std::ofstream(root / entry) << entry;
    }
  }
}

// The tree below root in Make's notation (links without their targets).
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    // recursive_directory_iterator does not follow links by default, so a link shows as "name@"
    // and its target's contents never appear.
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink())
      entries.insert(name + "@");
    else
      entries.insert(it->is_directory() ? name + "/" : name);
  }
  return entries;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes a file undeletable: immutable where the file system allows it (also
// for root), else by a read-only folder. False when neither holds.
bool Lock(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  int flags = 0;
  // The comma operator sets the immutable bit in flags and then writes them back; locked holds
  // only when both ioctl calls succeed.
  bool locked = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0)
    ::close(fd);
  // Root ignores folder permissions, so the read-only folder is tried only for other users; mode
  // 0500 forbids removing entries from that folder.
  if (!locked && ::geteuid() != 0)
    locked = ::chmod(file.parent_path().c_str(), 0500) == 0;
  return locked;
}

void Unlock(const fs::path& file) {
  ::chmod(file.parent_path().c_str(), 0700);
  const int fd = ::open(file.c_str(), O_RDONLY);
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  if (fd >= 0)
    ::close(fd);
}

}  // namespace

TEST(FileFunctions, CopyDirCopiesTheTreeWithTimesAndNoLinks) {
  sys::testing_support::TestFolder folder;
  const fs::path source = folder / "cache", target = folder / "instance";
  Make(source, {"plan.dll", "sub/a.txt", "sub/deeper/b.bin", "empty/", "link@/etc/passwd", "dirlink@/etc"});
  Make(target, {"plan.dll", "sub/"});
  std::ofstream(target / "plan.dll") << "old and longer content";
  // Thirty hours back gives a time plainly different from the target's, so equal times show that
  // the copy carried them.
  const auto stamp = fs::last_write_time(source / "plan.dll") - std::chrono::hours(30);
  fs::last_write_time(source / "plan.dll", stamp);

  // The target already holds a longer plan.dll; reading back just "plan.dll" below shows that the
  // copy truncated it.
  CopyDir(source, target);

  // Neither link appears, not even the one to a folder, while the empty folder does.
  EXPECT_EQ(Tree(target), (std::set<std::string>{"plan.dll", "sub/", "sub/a.txt", "sub/deeper/", "sub/deeper/b.bin",
                                                  "empty/"}));
  EXPECT_EQ(Read(target / "plan.dll"), "plan.dll");
  EXPECT_EQ(fs::last_write_time(target / "plan.dll"), stamp);
}

TEST(FileFunctions, CopyDirEdgeCasesCopyNothing) {
  sys::testing_support::TestFolder folder;
  Make(folder.path(), {"src/a", "out/", "trap@/tmp"});
  // A link standing where a copy would go is not written through.
  Make(folder.path(), {"src2/trap/x", "src2/t2", "out2/t2@" + (folder / "victim").string()});

  // An absent source ends the listing with an error and copies nothing.
  CopyDir(folder / "absent", folder / "out");
  CopyDir(folder / "src", folder / "src");
  // t2 would be written through the link out2/t2; O_NOFOLLOW on the target makes that open fail,
  // so victim is never created.
  CopyDir(folder / "src2", folder / "out2");

  EXPECT_EQ(Tree(folder / "out"), std::set<std::string>{});
  EXPECT_EQ(Tree(folder / "src"), std::set<std::string>{"a"});
  // The link stays as it was, and the folder trap is copied beside it.
  EXPECT_EQ(Tree(folder / "out2"), (std::set<std::string>{"t2@", "trap/", "trap/x"}));
  EXPECT_FALSE(fs::exists(folder / "victim"));
}

TEST(FileFunctions, ForceFileDirsMakesTheFoldersOfAPath) {
  sys::testing_support::TestFolder folder;
  const std::string root = folder.path().string() + "/";
  struct Case {
    std::string path;
    std::set<std::string> tree;
  };
  // The cases run in order on one folder, so each expected tree holds the folders of earlier
  // cases; "x" names only a file and adds none.
  const Case cases[] = {
      {"a/b/file.dll", {"a/", "a/b/"}},                      // the file's name is no folder
      {"a/b/c/", {"a/", "a/b/", "a/b/c/"}},                  // a trailing '/' makes the last folder
      {"x", {"a/", "a/b/", "a/b/c/"}},                       // no folder at all
  };
  for (const Case& c : cases) {
    ForceFileDirs(root + c.path);
    EXPECT_EQ(Tree(folder.path()), c.tree) << c.path;
  }
  // "plain" is a file, so the prefix "plain/" cannot be made and the exception names it with the
  // root in front.
  Make(folder.path(), {"plain"});
  try {
    ForceFileDirs(root + "plain/sub/f");
    ADD_FAILURE() << "no exception";
  } catch (const sys::Exception& e) {
    EXPECT_EQ(e.message(), "无法目录[" + root + "plain/]");
  }
}

TEST(FileFunctions, DeleteSubdirsExceptKeepsListedFoldersAndFiles) {
  sys::testing_support::TestFolder folder;
  const fs::path root = folder / "VessaBS", outside = folder / "outside";
  Make(outside, {"keep.txt"});
  // folderlink points at a folder outside the root, and filelink points relatively at
  // history.data.
  Make(root, {"csUpdate/plan.dll", "1234/x/y", "999/f", "Param.ini", "history.data",
              "folderlink@" + outside.string(), "filelink@history.data"});

  // The kept names differ in case from those on disk, to test matching without regard to letter
  // case.
  DeleteSubdirsExcept(root, {"CSUPDATE", "999"});

  // 1234 goes with its nested folders, folderlink goes as a link, and filelink stays because it
  // points at a file.
  EXPECT_EQ(Tree(root), (std::set<std::string>{"csUpdate/", "csUpdate/plan.dll", "999/", "999/f", "Param.ini",
                                                "history.data", "filelink@"}));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));  // the link went, not its target
}

TEST(FileFunctions, DeleteTreeLeavesOnlyWhatCannotBeDeleted) {
  sys::testing_support::TestFolder folder;
  const fs::path tree = folder / "inst";
  Make(tree, {"a/b/locked", "a/b/other", "a/c/x", "top", "tmp@" + folder.path().string()});
  Make(folder.path(), {"beside"});
  // Skips when neither the immutable flag nor the read-only folder can be set, as for root on a
  // file system without that flag.
  if (!Lock(tree / "a/b/locked"))
    GTEST_SKIP() << "no way to make an undeletable file here";

  DeleteTree(tree);
  const std::set<std::string> left = Tree(folder.path());
  // Unlock runs before the checks, so the tree can still be removed when an expectation fails.
  Unlock(tree / "a/b/locked");

  // tmp points at the test folder itself, so following it would have deleted beside as well; only
  // the locked file and its folders remain.
  EXPECT_EQ(left, (std::set<std::string>{"beside", "inst/", "inst/a/", "inst/a/b/", "inst/a/b/locked"}));
  // Once unlocked, a second call removes the rest.
  DeleteTree(tree);
  EXPECT_EQ(Tree(folder.path()), std::set<std::string>{"beside"});
}
