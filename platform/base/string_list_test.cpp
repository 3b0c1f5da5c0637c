/*
 * Tests TStringList as its callers use it: lookups with and without case, sorted inserts under
 * each Duplicates setting, and objects that stay attached to their items. They also cover the Text
 * and CommaText forms, with fixed cases and seeded random round trips, plus name=value access,
 * files in UTF-8 and GBK with a byte order mark, and change events batched by
 * BeginUpdate/EndUpdate. Most tests build lists with ListOf, which adds items to an unsorted list
 * so they keep the order given.
 */
#include "platform/base/string_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/base/exception.h"
#include "platform/base/memory_stream.h"
#include "platform/base/paths.h"

namespace sys {
namespace {

TStringList ListOf(std::initializer_list<const char*> items) {
  TStringList list;
  for (const char* item : items) list.Add(item);
  return list;
}

TEST(StringList, IndexOfIgnoresCase) {
  // Case folding covers ASCII letters only, so the multi-byte item matches only byte for byte, and
  // the prefix "alph" does not match "Alpha".
  const TStringList list = ListOf({"Alpha", "beta", "GAMMA", "中文"});
  struct Case {
    const char* text;
    int index;
  } cases[] = {{"alpha", 0}, {"ALPHA", 0},  {"Beta", 1}, {"gamma", 2},
               {"中文", 3},  {"delta", -1}, {"alph", -1}};
  for (const Case& c : cases) EXPECT_EQ(list.IndexOf(c.text), c.index) << c.text;

  // The copy keeps the items, so only the CaseSensitive setting differs between the two lookups.
  TStringList exact = list;
  exact.SetCaseSensitive(true);
  EXPECT_EQ(exact.IndexOf("alpha"), -1);
  EXPECT_EQ(exact.IndexOf("Alpha"), 0);
}

TEST(StringList, SortedListsAndDuplicates) {
  TStringList list;
  list.SetSorted(true);
  // Step by step: "Apple" goes before "pear", then "fig" goes between them. "apple" equals "Apple"
  // when case is ignored, so the default dupIgnore drops it.
  for (const char* s : {"pear", "Apple", "fig", "apple"}) list.Add(s);
  EXPECT_EQ(list.ToVector(),
            (std::vector<std::string>{"Apple", "fig", "pear"}));  // dupIgnore, case-insensitive
  // "PEAR" is a duplicate of "pear", so dupIgnore returns the existing index 2 instead of adding
  // it.
  EXPECT_EQ(list.Add("PEAR"), 2);
  int index = -1;
  EXPECT_TRUE(list.Find("FIG", index));
  EXPECT_EQ(index, 1);
  // A failed Find still reports a position: "grape" would go between "fig" (1) and "pear" (2).
  EXPECT_FALSE(list.Find("grape", index));
  EXPECT_EQ(index, 2);

  list.SetDuplicates(dupAccept);
  list.Add("fig");
  EXPECT_EQ(list.Count(), 4);
  list.SetDuplicates(dupError);
  // Under dupError, "FIG" counts as a duplicate of "fig" because case is ignored.
  EXPECT_THROW(list.Add("FIG"), EStringListError);
  // Insert is refused on any sorted list, whatever the Duplicates setting.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
}

TEST(StringList, ObjectsFollowTheirItems) {
  int a = 1, b = 2;
  TStringList list;
  list.AddObject("b", &b);
  list.AddObject("a", &a);
  // Sort moves each object with its text, so "a" and &a end up together at index 0.
  list.Sort();
  EXPECT_EQ(list.Objects(0), &a);
  EXPECT_EQ(list.IndexOfObject(&b), 1);
  list.Delete(0);
  EXPECT_EQ(list.Objects(0), &b);
  // FAIL is reached only when Strings does not raise. The catch then checks the exact message,
  // which includes the bad index.
  try {
    list.Strings(5);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.message(), "List index out of bounds (5)");
  }
}

TEST(StringList, TextReadsEveryLineEnd) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"", {}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(list.ToVector(), c.items) << c.text;
  }
  // Text ends every line with CR LF, the last one included.
  EXPECT_EQ(ListOf({"a", "b"}).Text(), "a\r\nb\r\n");
}

TEST(StringList, CommaText) {
  struct Case {
    std::vector<std::string> items;
    const char* text;
  } writes[] = {
      {{"a", "b c", "d"}, "a,\"b c\",d"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"x,y"}, "\"x,y\""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a,,b"},
      {{"中文", "数据"}, "中文,数据"},
  };
  for (const Case& c : writes) {
    TStringList list;
    for (const std::string& item : c.items) list.Add(item);
    EXPECT_EQ(list.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(back.ToVector(), c.items) << c.text;
  }
  struct Read {
    const char* text;
    std::vector<std::string> items;
  } reads[] = {
      {"a b,c", {"a", "b", "c"}},  // blanks separate unquoted items
      {" a , b ", {"a", "b"}},    {"a,", {"a", ""}}, {"\"unclosed", {"unclosed"}}, {"", {}},
  };
  for (const Read& r : reads) {
    TStringList list;
    list.SetCommaText(r.text);
    EXPECT_EQ(list.ToVector(), r.items) << r.text;
  }
}

// Any list without NUL bytes survives CommaText, and any list without line
// breaks survives Text (seeded random lists of awkward characters).
TEST(StringList, TextFormsRoundTripRandomLists) {
  std::mt19937 random(20231);
  // The alphabet holds every character that forces quoting or splitting, plus DEL. It is indexed
  // byte by byte, so items can hold single bytes of the multi-byte character and need not be valid
  // UTF-8. It has no CR or LF, which keeps the Text round trip possible.
  const std::string alphabet = std::string("ab ,\"'\t;=") + "中" + "\x7F";
  for (int round = 0; round < 500; ++round) {
    TStringList list;
    // Lists hold zero to four items of zero to five bytes each, so empty lists and single empty
    // items both come up.
    const int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      std::string item;
      const int length = static_cast<int>(random() % 6);
      for (int k = 0; k < length; ++k) item += alphabet[random() % alphabet.size()];
      list.Add(item);
    }
    TStringList comma;
    comma.SetCommaText(list.CommaText());
    // ASSERT stops at the first failing list and prints its comma form.
    ASSERT_EQ(comma.ToVector(), list.ToVector()) << list.CommaText();
    TStringList lines;
    lines.SetText(list.Text());
    ASSERT_EQ(lines.ToVector(), list.ToVector());
  }
}

TEST(StringList, NamesAndValues) {
  TStringList list = ListOf({"Host=127.0.0.1", "Port=8080", "plain", "Empty="});
  EXPECT_EQ(list.Names(0), "Host");
  // An item with no separator has an empty name and an empty value.
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.Values("host"), "127.0.0.1");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.ValueFromIndex(1), "8080");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.IndexOfName("PORT"), 1);
  // The whole item is rewritten with the name as passed, so the key's spelling changes to "port".
  list.SetValues("port", "9090");
  EXPECT_EQ(list.Strings(1), "port=9090");
  // An absent name is appended, here as the fifth item.
  list.SetValues("User", "wang");
  EXPECT_EQ(list.Strings(4), "User=wang");
  list.SetValues("Host", "");
  EXPECT_EQ(list.IndexOfName("Host"), -1);
}

TEST(StringList, FilesInUtf8AndGbk) {
  const auto folder = std::filesystem::path(testing::TempDir()) / "string_list_test";
  std::filesystem::create_directories(folder);
  const TStringList list = ListOf({"数据类型未定义", "plain"});
  for (CodePage page : {CodePage::Utf8, CodePage::Gbk}) {
    const auto file = folder / (page == CodePage::Gbk ? "gbk.txt" : "utf8.txt");
    list.SaveToFile(file, page);
    TStringList back;
    back.LoadFromFile(file, page);
    EXPECT_EQ(back.ToVector(), list.ToVector());
  }
  // The seven Chinese characters take two bytes each in GBK, "plain" takes five, and each line has
  // a CR LF.
  EXPECT_EQ(ReadFileBytes(folder / "gbk.txt").size(), 14u + 2 + 5 + 2);

  // A UTF-8 byte order mark before "x": loading with the default code page must skip it.
  WriteFileAtomic(folder / "bom.txt", "\xEF\xBB\xBFx\r\ny");
  TStringList bom;
  bom.LoadFromFile(folder / "bom.txt");
  EXPECT_EQ(bom.ToVector(), (std::vector<std::string>{"x", "y"}));
  EXPECT_THROW(bom.LoadFromFile(folder / "missing.txt"), EFOpenError);
  std::filesystem::remove_all(folder);
}

TEST(StringList, ChangeEventsWaitForEndUpdate) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  list.Add("a");
  EXPECT_EQ(changes, 1);
  list.BeginUpdate();
  // Inside BeginUpdate/EndUpdate the two Adds raise no events; EndUpdate then reports a single
  // change.
  list.Add("b");
  list.Add("c");
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
  // SetText replaces the whole list yet counts as one change.
  list.SetText("x\ny");
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace sys
