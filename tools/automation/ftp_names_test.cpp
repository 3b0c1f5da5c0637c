/*
 * Table tests of the name functions: the UUID shape, the parts taken from local paths, what the
 * checks refuse and accept, and the strict code page conversion.
 */
#include "tools/automation/ftp_names.h"

#include <gtest/gtest.h>

namespace ftpnames {
namespace {

TEST(FtpNames, UuidText) {
  // Braces, one character short or long, a dash moved by one place, a "/" in place of a hex digit,
  // and a path-shaped text all fail.
  const std::pair<const char*, bool> cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-7086772895/e", false},
      {"../../../../etc/passwd-aaaaaaaaaaaaaa", false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(IsUuidText(text), ok) << text;
}

TEST(FtpNames, NamesFromAFilePath) {
  struct Case {
    const char* path;
    const char* part;
    const char* attach;
    const char* ext;
  } cases[] = {
      {"C:\\docs\\report.final.pdf", "report.final.pdf", "report", ".pdf"},
      {"/home/u/说明", "说明", "说明", ""},
      {"a/b\\c:d.txt", "d.txt", "d", ".txt"},
      {".profile", ".profile", "", ".profile"},
      {"dir/", "", "", ""},
  };
  // ".profile" has its only dot first, so its attachment name is empty and its extension is the
  // whole name; "dir/" ends in a separator and gives three empty parts.
  for (const auto& c : cases) {
    EXPECT_EQ(NamePart(c.path), c.part) << c.path;
    EXPECT_EQ(AttachNameOf(NamePart(c.path)), c.attach) << c.path;
    EXPECT_EQ(ExtensionOf(NamePart(c.path)), c.ext) << c.path;
  }
  EXPECT_EQ(RemoteName("report", "I", ".pdf"), "reportI.pdf");
}

TEST(FtpNames, RefusedNamesAndTexts) {
  // "\xFF" is not valid UTF-8 and "a\tb" holds a control character; among the accepted names,
  // "...x" shows that only the exact "." and ".." are refused.
  for (const char* bad : {"", ".", "..", "a\x01", "a\tb", "a\x7F", "a/b", "a\\b", "c:d", "\xFF"})
    EXPECT_TRUE(CheckFileName(bad)) << bad;
  for (const char* good : {"a.pdf", "说明 书.docx", "...x"}) EXPECT_FALSE(CheckFileName(good)) << good;
  // The NUL case needs the length-taking string constructor; otherwise the string would stop at
  // "a".
  for (const std::string& bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)})
    EXPECT_TRUE(CheckCommandText(bad));
  EXPECT_FALSE(CheckCommandText("/a b/c d"));
  EXPECT_EQ(CheckTypedAttachName("a.b"), "附件名称不能包含 . / \\ 或控制字符");
  EXPECT_EQ(CheckTypedAttachName(""), "附件名称不能为空");
  EXPECT_FALSE(CheckTypedAttachName("新附件"));
}

TEST(FtpNames, ServerTextIsStrict) {
  EXPECT_EQ(ToServerText("报告", ServerCodePage::Gbk), "\xB1\xA8\xB8\xE6");
  // A "?" in the input passes unchanged, while the four-byte character below is refused rather
  // than replaced.
  EXPECT_EQ(ToServerText("a?b", ServerCodePage::Gbk), "a?b");
  EXPECT_FALSE(ToServerText("\xF0\x9F\x98\x80", ServerCodePage::Gbk));  // no GBK form
  EXPECT_EQ(ToServerText("\xF0\x9F\x98\x80", ServerCodePage::Utf8), "\xF0\x9F\x98\x80");
  EXPECT_FALSE(ToServerText("\xFF", ServerCodePage::Utf8));
}

}  // namespace
}  // namespace ftpnames
