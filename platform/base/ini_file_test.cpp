/*
 * Tests TIniFile against real files in a temporary folder: round trips through a new instance,
 * case-insensitive names, listing and deletion, rewrites of foreign files that keep comments and
 * order (LF endings, quotes, GBK), defaults for a missing file, and the exception for a path that
 * cannot be written.
 */
#include "platform/base/ini_file.h"

#include <gtest/gtest.h>

#include "platform/base/exception.h"
#include "platform/base/ini_document.h"
#include "platform/base/paths.h"
#include "platform/base/string_list.h"
#include "platform/base/test_folder.h"
#include "platform/base/text.h"

namespace sys {
namespace {

using testing_support::TestFolder;

TEST(IniFile, RoundTripThroughANewInstance) {
  TestFolder folder;
  const auto file = folder / "Param.ini";
  {
    // Written in an inner scope so the reads below go through a fresh instance and must come from
    // the file.
    TIniFile ini(file);
    ini.WriteString("Server", "Host", "192.168.1.10");
    ini.WriteInteger("Server", "Port", 8080);
    ini.WriteBool("Options", "Compress", true);
    ini.WriteBool("Options", "Trace", false);
    ini.WriteString("用户", "名称", "王小明");
  }
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("server", "HOST", ""), "192.168.1.10");
  EXPECT_EQ(ini.ReadInteger("SERVER", "port", 0), 8080);
  EXPECT_TRUE(ini.ReadBool("options", "compress", false));
  EXPECT_FALSE(ini.ReadBool("Options", "Trace", true));
  EXPECT_EQ(ini.ReadString("用户", "名称", ""), "王小明");
  EXPECT_EQ(ini.ReadString("Server", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("Server", "Host", -1), -1);  // not a number
  EXPECT_EQ(ReadFileBytes(file).find("Compress=1\r\nTrace=0\r\n") != std::string::npos, true);
}

TEST(IniFile, SectionsKeysAndDeletion) {
  TestFolder folder;
  TIniFile ini(folder / "a.ini");
  ini.WriteString("A", "x", "1");
  ini.WriteString("A", "y", "2");
  ini.WriteString("B", "z", "3");
  // A different case of the same key, so this replaces x in place; the key takes the new spelling
  // "X" and stays before y.
  ini.WriteString("a", "X", "one");  // same key, other case
  TStringList list;
  ini.ReadSections(list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"A", "B"}));
  ini.ReadSection("a", list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"X", "y"}));
  ini.ReadSectionValues("A", list);
  EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"X=one", "y=2"}));
  EXPECT_TRUE(ini.SectionExists("b"));
  EXPECT_TRUE(ini.ValueExists("A", "Y"));
  ini.DeleteKey("A", "Y");
  EXPECT_FALSE(ini.ValueExists("A", "y"));
  ini.EraseSection("B");
  EXPECT_FALSE(ini.SectionExists("B"));
  // Only the surviving section and key remain, written with CR LF.
  EXPECT_EQ(ReadFileBytes(folder / "a.ini"), "[A]\r\nX=one\r\n");
}

TEST(IniFile, KeepsCommentsAndReadsForeignFiles) {
  TestFolder folder;
  const auto file = folder / "old.ini";
  WriteFileAtomic(file, "; settings\n[Main]\nName = \"  padded  \"\ngarbage line\n\n[Next]\nk=v\n");
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("Main", "Name", ""), "  padded  ");
  // The new key goes after Name and before "garbage line" and the blank line, which are not keys
  // and stay with [Next]; every LF is rewritten as CR LF.
  ini.WriteString("Main", "Added", "1");
  EXPECT_EQ(
      ReadFileBytes(file),
      "; settings\r\n[Main]\r\nName = \"  padded  \"\r\nAdded=1\r\ngarbage line\r\n\r\n[Next]\r\nk=v\r\n");

  // GBK bytes are not valid UTF-8, so the reader converts them back.
  WriteFileAtomic(folder / "gbk.ini", ToGbk("[数据]\r\n类型=未定义\r\n"));
  EXPECT_EQ(TIniFile(folder / "gbk.ini").ReadString("数据", "类型", ""), "未定义");
}

TEST(IniFile, MissingFileReadsDefaultsAndValuesStayOneLine) {
  TestFolder folder;
  TIniFile ini(folder / "none.ini");
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
  EXPECT_FALSE(ini.SectionExists("S"));
  ini.EraseSection("S");
  // EraseSection on a missing file changes nothing, so no file is created.
  EXPECT_FALSE(std::filesystem::exists(folder / "none.ini"));  // nothing to change, nothing written
  ini.WriteString("S", "K", "two\r\nlines");
  EXPECT_EQ(ini.ReadString("S", "K", ""), "two  lines");
}

TEST(IniFile, UnwritableFileRaises) {
  TestFolder folder;
  // The folder does not exist, so the atomic write fails and surfaces as EIniFileException.
  TIniFile ini(folder / "missing_dir" / "x.ini");
  EXPECT_THROW(ini.WriteString("S", "K", "v"), EIniFileException);
}

}  // namespace
}  // namespace sys
