/*
 * Builds a temporary module folder holding a large file, a nested file, a priority list and a
 * symbolic link, then checks what ModuleFiles lists and how it slices blocks, and what the signing
 * helpers write. The listing test traces a payload through Block and inflates the joined blocks
 * back to the original bytes. The signing test checks the secret key's permissions, the signature
 * size, and that a second signing pass skips the signatures written by the first.
 */
#include "devserver/module_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/runtime/compress.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;

class ModuleFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps two test processes from sharing one folder.
    folder_ = fs::path(::testing::TempDir()) / ("kw_modules_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "a");
    Write("Plan.dll", std::string(3000, 'p'));
    Write("a/b.txt", "b");
    // Mixed case, CR LF endings, a blank line and a ".." name: Plan.dll must still get priority 1
    // from "PLAN.DLL".
    Write("priority.txt", "PLAN.DLL\r\n\r\n..\\x\n");
    // A link must not be listed; Count below expects only Plan.dll and a/b.txt.
    fs::create_symlink("/etc/passwd", folder_ / "link.dll");
  }
  void TearDown() override { fs::remove_all(folder_); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  fs::path folder_;
};

TEST_F(ModuleFilesTest, ListsRegularFilesWithPriorityAndBlocks) {
  // A 10-byte block size makes the compressed payload span several blocks.
  ModuleFiles files(folder_, 10);
  files.Rescan();
  ASSERT_EQ(files.Count(), 2u);  // no link, no priority.txt
  const ModuleFile* plan = files.Find("CSUPDATE\\plan.dll");
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->ListedName, "csUpdate\\Plan.dll");
  EXPECT_EQ(plan->Priority, 1);
  const std::int64_t blocks = files.BlockCount(*plan);
  // Ceiling division: a 25-byte payload gives (25 + 9) / 10 = 3 blocks.
  EXPECT_EQ(blocks, static_cast<std::int64_t>((plan->Payload.size() + 9) / 10));
  std::string joined;
  for (std::int64_t i = 0; i < blocks; ++i) joined += *files.Block(*plan, i);
  TvxCompress compress;
  EXPECT_EQ(compress.Inflate(joined), std::string(3000, 'p'));
  // An index equal to the count and a negative index are both out of range.
  EXPECT_FALSE(files.Block(*plan, blocks));
  EXPECT_FALSE(files.Block(*plan, -1));
  // The list is sorted by lower-case name, and "csupdate\a\b.txt" sorts before
  // "csupdate\plan.dll", so b.txt's name is the first line.
  EXPECT_EQ(files.ListText().substr(0, files.ListText().find("\r\n")), "csUpdate\\a\\b.txt");
}

TEST_F(ModuleFilesTest, SigningWritesSignaturesOfTheListedNameAndBytes) {
  GenerateSigningKey(folder_ / "key");
  EXPECT_EQ(fs::status(folder_ / "key").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(folder_ / "link.dll");
  fs::create_directories(folder_ / "mods");
  std::ofstream(folder_ / "mods" / "x.dll") << "x";
  EXPECT_EQ(SignFolder(folder_ / "key", folder_ / "mods"), 1);
  EXPECT_EQ(fs::file_size(folder_ / "mods" / "x.dll.sig"), 64u);
  // Still 1: only x.dll is counted, not the x.dll.sig written by the first pass.
  EXPECT_EQ(SignFolder(folder_ / "key", folder_ / "mods"), 1);  // .sig files are not signed again
  // Only the listed name is lower-cased; the bytes stay as given.
  EXPECT_EQ(SignedMessage("csUpdate\\X.dll", "b"), std::string(kSignatureDomain) + "\ncsupdate\\x.dll\nb");
}

}  // namespace
}  // namespace devserver
