/*
 * Tests TRegistry with the store pointed at the fixture's TestFolder for each test. RestartStore
 * makes later reads come from the files, so values must survive the escaped file format. Other
 * writers are simulated by rewriting the file directly, by threads, and by a forked process. The
 * last two tests drive registry::Hive directly, for damaged input and for the path limits.
 */
#include "platform/base/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/base/registry_store.h"
#include "platform/base/string_list.h"
#include "platform/base/test_folder.h"

namespace sys {
namespace {

using testing_support::TestFolder;

class RegistryTest : public testing::Test {
 protected:
  // Forgets the cached hives: the next access reads the files as a new process would.
  void RestartStore() { SetRegistryFolder(folder_.path()); }

  TestFolder folder_;
  // Declared after folder_, so it is built after the folder and destroyed before it.
  ScopedRegistryFolder store_{folder_.path()};
};

TEST_F(RegistryTest, ValuesSurviveARestartOfTheStore) {
  // Only 8 bytes are given; the other 28 are zero, so trailing zero bytes must survive as well.
  const unsigned char record[36] = {1, 2, 3, 0, 255, 9, 10, 13};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE", false));  // present in every user's hive
    ASSERT_TRUE(reg.OpenKey("Vessaest", true));
    // TAB, quotes, CR, LF and a literal "%41" must all be escaped and come back unchanged.
    reg.WriteString("Title", "项目\t\"管理\"\r\n%41");
    // Negative, so the sign must survive the little-endian bytes and the decimal text.
    reg.WriteInteger("Width", -120);
    reg.WriteBinaryData("HGSettingPanel1HouseGrid1", record, sizeof record);
    reg.WriteString("", "default value");
  }
  RestartStore();
  TRegistry reg;
  // A leading '\\' makes the path absolute; the different case still finds "Vessaest".
  ASSERT_TRUE(reg.OpenKey("\\Software\\VESSAEST", false));
  EXPECT_EQ(reg.ReadString("title"), "项目\t\"管理\"\r\n%41");
  EXPECT_EQ(reg.ReadInteger("WIDTH"), -120);
  unsigned char back[36] = {};
  EXPECT_EQ(reg.ReadBinaryData("hgsettingpanel1housegrid1", back, sizeof back), 36);
  EXPECT_EQ(std::memcmp(back, record, sizeof record), 0);
  EXPECT_EQ(reg.ReadString(""), "default value");
  EXPECT_EQ(reg.GetDataType("Width"), RegDataType::Integer);
  EXPECT_EQ(reg.GetDataSize("HGSettingPanel1HouseGrid1"), 36);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "HKEY_CURRENT_USER.reg"));
}

TEST_F(RegistryTest, KeysAreCaseInsensitiveAndDeleteRecursively) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Quillmark\\VXGRID\\grid1", true));
  reg.WriteInteger("Col0", 64);
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("\\software\\quillmark\\vxgrid\\GRID1"));
  EXPECT_FALSE(reg.OpenKey("\\Software\\Quillmark\\VXGRID\\grid2", false));
  ASSERT_TRUE(reg.OpenKey("Software\\Quillmark", false));
  // Relative to Software\\Quillmark; CurrentPath joins both as written.
  ASSERT_TRUE(reg.OpenKey("VXGRID\\grid2", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Quillmark\\VXGRID\\grid2");
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey("\\Software\\Quillmark\\VXGRID", false));
  TStringList names;
  reg.GetKeyNames(names);
  // Names keep the case they were created with.
  EXPECT_EQ(names.ToVector(), (std::vector<std::string>{"grid1", "grid2"}));
  EXPECT_TRUE(reg.HasSubKeys());
  reg.CloseKey();
  // A different case still deletes the whole subtree; deleting again fails, and "\\" is the root,
  // which cannot be deleted.
  EXPECT_TRUE(reg.DeleteKey("\\Software\\QUILLMARK"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Quillmark\\VXGRID\\grid1"));
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Quillmark"));
  EXPECT_FALSE(reg.DeleteKey("\\"));
  RestartStore();
  EXPECT_FALSE(reg.KeyExists("\\Software\\Quillmark"));
  EXPECT_TRUE(reg.KeyExists("\\Software"));
}

TEST_F(RegistryTest, ValueNamesAndDeletion) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Test", true));
  reg.WriteString("b", "2");
  reg.WriteString("A", "1");
  TStringList names;
  reg.GetValueNames(names);
  // Ordered by upper-case name, not by write order: "b" was written first.
  EXPECT_EQ(names.ToVector(), (std::vector<std::string>{"A", "b"}));
  EXPECT_TRUE(reg.ValueExists("a"));
  EXPECT_TRUE(reg.DeleteValue("a"));
  EXPECT_FALSE(reg.DeleteValue("a"));
  EXPECT_FALSE(reg.ValueExists("A"));
  EXPECT_EQ(reg.ReadString("missing"), "");
  EXPECT_EQ(reg.GetDataSize("missing"), -1);
}

TEST_F(RegistryTest, TypeMismatchesAndClosedKeysRaise) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Test", true));
  reg.WriteString("Text", "x");
  reg.WriteInteger("Number", 1);
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { reg.ReadInteger("Text"); }, "Invalid data type for 'Text'"},
      {[&] { reg.ReadString("Number"); }, "Invalid data type for 'Number'"},
      {[&] { reg.ReadInteger("Missing"); }, "Failed to get data for 'Missing'"},
      {[&] {
         char b[1];
         reg.ReadBinaryData("Text", b, 1);
       },
       "Invalid data type for 'Text'"},
  };
  // Every call must raise; one that returns is reported with its expected message.
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  reg.CloseKey();
  // With no key open, writes raise; a read-only key raises on write but still reads.
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Test"));
  EXPECT_THROW(reg.WriteInteger("x", 1), ERegistryException);
  EXPECT_EQ(reg.ReadString("Text"), "x");
}

TEST_F(RegistryTest, RootKeysAreSeparateFiles) {
  TRegistry classes(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(classes.OpenKey("\\CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32", true));
  classes.WriteString("", "/opt/lib/libKwBSTools.so");
  TRegistry user;
  // A default TRegistry uses HKEY_CURRENT_USER, whose file has no CLSID key.
  EXPECT_FALSE(user.KeyExists("\\CLSID"));
  EXPECT_FALSE(TRegistry(HKEY_CLASSES_ROOT).KeyExists("\\Software"));
  RestartStore();
  EXPECT_TRUE(TRegistry(HKEY_CLASSES_ROOT).KeyExists("\\clsid\\{00000000-0000-0000-0000-000000000001}"));
}

TEST_F(RegistryTest, ChangesOfAnotherWriterAreSeen) {
  TRegistry first, second;
  ASSERT_TRUE(first.OpenKey("\\Software\\Shared", true));
  ASSERT_TRUE(second.OpenKey("\\Software\\Shared", false));
  first.WriteInteger("n", 1);
  EXPECT_EQ(second.ReadInteger("n"), 1);
  // another process saving the file is seen on the next access
  const std::string bytes = ReadFileBytes(folder_ / "HKEY_CURRENT_USER.reg");
  WriteFileAtomic(folder_ / "HKEY_CURRENT_USER.reg", bytes + "key\tSoftware\\Shared\nvalue\tm\tdword\t2\n");
  EXPECT_EQ(second.ReadInteger("m"), 2);
}

// Writers in other threads and in another process each rewrite the whole
// file; none of them loses another's values.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  const auto write_values = [](const std::string& prefix) {
    TRegistry reg;
    if (!reg.OpenKey("\\Software\\Shared", true)) return false;
    for (int i = 0; i < 40; ++i) reg.WriteInteger(prefix + std::to_string(i), i);
    return true;
  };
  // The fork comes before this test starts its threads.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips atexit handlers and static destructors, so the child reports only through its exit
  // status.
  if (child == 0) ::_exit(write_values("process") ? 0 : 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] { write_values("thread" + std::to_string(t) + "_"); });
  for (std::thread& thread : threads) thread.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  RestartStore();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Shared", false));
  TStringList names;
  reg.GetValueNames(names);
  // 40 values from the child and 40 from each of the 3 threads.
  EXPECT_EQ(names.Count(), 4 * 40);
  EXPECT_EQ(reg.ReadInteger("process39"), 39);
  EXPECT_EQ(reg.ReadInteger("thread2_17"), 17);
}

TEST(RegistryHive, LoaderToleratesDamagedFiles) {
  // Only "root" and "ok" are valid values: "seven" is not decimal, "0G" not hex, "%4" a cut-off
  // escape, "short" has two fields, and "nonsense" and the bare "key" are unknown lines. The key
  // path's doubled and trailing backslashes make empty parts that are dropped.
  const registry::Hive hive = registry::Hive::Parse(
      "VessaBS registry 1\n"
      "value\troot\tsz\tat the root\n"
      "key\tA\\\\B\\\n"
      "value\tok\tdword\t7\n"
      "value\tbad\tdword\tseven\n"
      "value\tbadhex\tbinary\t0G\n"
      "value\tbadescape\tsz\t%4\n"
      "nonsense\n"
      "key\n"
      "value\tshort\n");
  const registry::Key* b = hive.Find("a\\b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->values.size(), 1u);
  EXPECT_EQ(b->values.count("OK"), 1u);
  EXPECT_EQ(hive.Find("")->values.count("ROOT"), 1u);
  const std::string text = hive.Serialize();
  // The serialized text parses back to a tree that serializes to the same text.
  EXPECT_EQ(registry::Hive::Parse(text).Serialize(), text);
}

TEST(RegistryHive, DepthIsLimited) {
  std::string deep;
  // 600 parts, over the 512-part limit.
  for (int i = 0; i < 600; ++i) deep += "k\\";
  registry::Hive hive;
  EXPECT_EQ(hive.Create(deep), nullptr);
  // One name of 200 bytes is within the 255-byte limit; 300 is not.
  EXPECT_NE(hive.Create(std::string(200, 'x')), nullptr);
  EXPECT_EQ(hive.Create(std::string(300, 'x')), nullptr);
}

}  // namespace
}  // namespace sys
