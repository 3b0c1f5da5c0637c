#include "platform/base/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace sys {
namespace {

// iconv itself, as the reference the tables must agree with.
std::string IconvToGbk(const std::string& utf8, bool& ok) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in_ptr = const_cast<char*>(utf8.data());
  char* out_ptr = out.data();
  std::size_t in_left = utf8.size(), out_left = out.size();
  ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

TEST(Gbk, RoundTripsAndLengths) {
  struct Case {
    const char* utf8;
    std::size_t gbk_length;
  } cases[] = {
      {"", 0},
      {"abc 123", 7},
      {"数据类型未定义", 14},
      {"宋体", 4},
      {"Vessa项目管理系统BS版增强工具", 29},
      {"混合 text，全角标点。", 21},
      {"“引号”《书名》", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    const std::string gbk = ToGbk(c.utf8);
    EXPECT_EQ(gbk.size(), c.gbk_length);
    EXPECT_EQ(GbkLength(c.utf8), c.gbk_length);
    EXPECT_EQ(FromGbk(gbk), c.utf8);
    bool ok = false;
    EXPECT_EQ(gbk, IconvToGbk(c.utf8, ok));
    EXPECT_TRUE(ok);
  }
}

// A Chinese character at every offset of a longer ASCII text: the ASCII runs are
// scanned eight bytes at a time, and each offset meets a word at another place.
TEST(Gbk, ChineseAmongAsciiAtEveryOffset) {
  const std::string ascii(20, 'a');
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii(ascii));
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    const std::string utf8 = ascii.substr(0, at) + "中" + ascii.substr(at);
    const std::string gbk = ascii.substr(0, at) + "\xD6\xD0" + ascii.substr(at);
    SCOPED_TRACE(at);
    EXPECT_FALSE(IsAscii(utf8));
    EXPECT_FALSE(IsAscii(gbk));
    EXPECT_EQ(ToGbk(utf8), gbk);
    EXPECT_EQ(FromGbk(gbk), utf8);
    EXPECT_EQ(GbkLength(utf8), gbk.size());
  }
}

// ASCII is the same in both code pages; the conversions pass it by without
// their tables, and must give what the tables give: pure ASCII of lengths
// around the eight-byte words (NUL and DEL included), and ASCII runs that
// end in Chinese, in characters GBK lacks and in broken bytes.
TEST(Gbk, AsciiAndWhatFollowsIt) {
  struct Case {
    std::string utf8;
    std::string gbk;
    bool lossless;
  } cases[] = {
      {"", "", true},
      {"a", "a", true},
      {std::string("\0\x7F", 2), std::string("\0\x7F", 2), true},
      {"exactly8", "exactly8", true},
      {"Arial Narrow 12", "Arial Narrow 12", true},
      {std::string("sixteen\0bytes +1", 16), std::string("sixteen\0bytes +1", 16), true},
      {"abcdefgh中", "abcdefgh\xD6\xD0", true},
      {"中abcdefgh", "\xD6\xD0" "abcdefgh", true},
      {"abcdefgh😀", "abcdefgh?", false},
      {"abcdefghijklmno\xFF", "abcdefghijklmno?", false},
      {"abcdefgh\xE4\xB8", "abcdefgh??", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToGbk(c.utf8), c.gbk);
    EXPECT_EQ(GbkLength(c.utf8), c.gbk.size());
    EXPECT_EQ(TryToGbk(c.utf8), c.lossless ? std::optional<std::string>(c.gbk) : std::nullopt);
    if (c.lossless) {
      EXPECT_EQ(FromGbk(c.gbk), c.utf8);
    }
  }
  EXPECT_EQ(FromGbk("abcdefgh\xD6"), "abcdefgh?");  // a lead byte at the end of a run
}

TEST(Gbk, KnownBytes) {
  EXPECT_EQ(ToGbk("中"), "\xD6\xD0");
  EXPECT_EQ(FromGbk("\xD6\xD0\xCE\xC4"), "中文");
}

// Text that GBK cannot hold becomes one '?' per character; broken bytes one '?'
// per byte; the length always matches the converted bytes.
TEST(Gbk, UnconvertibleInput) {
  struct Case {
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {"a😀b", "a?b"},  // outside the BMP
      {"한", "?"},     // Hangul is not in GBK
      {"a\xFF"
       "b",
       "a?b"},                  // not UTF-8
      {"\xE4\xB8", "??"},       // truncated sequence
      {"\xC0\x80", "??"},       // overlong NUL
      {"\xED\xA0\x80", "???"},  // surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToGbk(c.utf8), c.gbk);
    EXPECT_EQ(GbkLength(c.utf8), c.gbk.size());
  }
}

// The strict form fails where the lossy one writes '?', and agrees elsewhere.
TEST(Gbk, TryToGbkFailsOnWhatGbkCannotHold) {
  for (const char* text : {"", "abc", "中文 text", "项目管理系统"}) EXPECT_EQ(TryToGbk(text), ToGbk(text)) << text;
  for (const char* text : {"a😀b", "한", "a\xFF", "\xE4\xB8", "\xED\xA0\x80", "a?b中한"})
    EXPECT_EQ(TryToGbk(text), std::nullopt) << text;
}

TEST(Utf16, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // embedded zero kept
      {"é中", u"\u00E9\u4E2D"},
      {"😀", u"\xD83D\xDE00"},  // a surrogate pair
      {"\xEF\xBF\xBF", u"\xFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf16, BrokenInputBecomesReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\xFFFD" "b");
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\xFFFD\xFFFD");    // truncated sequence
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\xFFFD\xFFFD\xFFFD");  // encoded surrogate
  EXPECT_EQ(Utf16ToUtf8(u"\xD83D"), "\xEF\xBF\xBD");               // lone high surrogate
  EXPECT_EQ(Utf16ToUtf8(u"\xDE00x"), "\xEF\xBF\xBDx");             // lone low surrogate
  EXPECT_EQ(Utf16ToUtf8(u"\xD83D\xD83D\xDE00"), "\xEF\xBF\xBD😀");  // high, then a pair
}

TEST(Gbk, BrokenGbkBytesBecomeQuestionMarks) {
  EXPECT_EQ(FromGbk("\xD6"), "?");      // lead byte at the end
  EXPECT_EQ(FromGbk("\xD6 x"), "? x");  // lead byte before a byte that cannot trail
  EXPECT_EQ(FromGbk("\xFF"
                    "x"),
            "?x");  // never a lead byte
}

TEST(Gbk, EveryTwoByteCodeAgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  int checked = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char out[8];
      char* in_ptr = in;
      char* out_ptr = out;
      std::size_t in_left = 2, out_left = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) continue;
      ASSERT_EQ(FromGbk(std::string_view(in, 2)), std::string(out, sizeof out - out_left))
          << lead << "," << trail;
      ++checked;
    }
  iconv_close(cd);
  EXPECT_GT(checked, 21000);
}

// Every character of the Basic Multilingual Plane converts as iconv converts
// it, or to '?' where iconv refuses it.
TEST(Gbk, EveryCharacterEncodesAsIconv) {
  iconv_t cd = iconv_open("GBK", "UTF-32LE");
  int encoded = 0;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char out[8];
    char* in_ptr = reinterpret_cast<char*>(&cp);
    char* out_ptr = out;
    std::size_t in_left = 4, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
    std::string utf8;
    if (cp < 0x800) {
      utf8 = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    }
    const std::string expected = ok ? std::string(out, sizeof out - out_left) : "?";
    ASSERT_EQ(ToGbk(utf8), expected) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(GbkLength(utf8), expected.size()) << std::hex << static_cast<unsigned>(cp);
    if (ok) {
      ASSERT_EQ(FromGbk(expected), utf8) << std::hex << static_cast<unsigned>(cp);
      ++encoded;
    }
  }
  iconv_close(cd);
  EXPECT_GT(encoded, 21000);
}

TEST(Text, CompareTextFoldsAsciiOnly) {
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "abd"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_TRUE(SameText("Software", "SOFTWARE"));
  EXPECT_FALSE(SameText("中", "中文"));
  // '_' sorts after letters once they are upper case, as in the class library
  EXPECT_LT(CompareText("a", "_"), 0);
  EXPECT_EQ(UpperCase("abc中z"), "ABC中Z");
  EXPECT_EQ(LowerCase("ABC中Z"), "abc中z");
}

TEST(Text, TrimAndPositions) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Pos("b", "abcb"), 2);
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(PosEx("b", "abcb", 3), 4);
  EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Copy("abc", 3, 10), "c");
  EXPECT_EQ(Copy("abc", 4, 1), "");
  EXPECT_EQ(LastDelimiter("\\/", "a/b\\c.txt"), 4);
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
}

TEST(Text, StringReplace) {
  EXPECT_EQ(StringReplace("a-b-c", "-", "+"), "a+b+c");
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfNone), "a+b-c");
  EXPECT_EQ(StringReplace("xAbxab", "ab", "!", rfReplaceAll | rfIgnoreCase), "x!x!");
  EXPECT_EQ(StringReplace("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(StringReplace("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace sys
