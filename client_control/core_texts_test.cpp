/*
 * Table-driven checks of the core texts: each builder's exact bytes, including GBK bytes and the
 * separators left by empty fields, and the exact refusal message for each kind of bad field.
 */
#include "client_control/core_texts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct FormCase {
  const char* name;
  std::function<std::string()> make;
  std::string bytes;
};

TEST(CoreTexts, EachFormHasItsFieldsOneALineInGbk) {
  // Empty fields still keep their CR LF separators, so the core reads fields at fixed positions.
  // Show-form texts also end with CR LF after the last field, while the others do not.
  const FormCase cases[] = {
      {"init", [] { return MakeInitText("erp.example", 1, 5150, 21, "/vessa"); },
       "erp.example\r\n1\r\n5150\r\n21\r\n/vessa"},
      {"init with empty fields", [] { return MakeInitText("", 0, 0, 0, ""); }, "\r\n0\r\n0\r\n0\r\n"},
      {"add host", [] { return MakeAddHostText("10.0.0.2", 6000, "ftp.example", 2121, "http://w/bs"); },
       "10.0.0.2\r\n6000\r\nftp.example\r\n2121\r\nhttp://w/bs"},
      {"login", [] { return MakeLoginText("admin", "p w", "001"); }, "admin\r\np w\r\n001"},
      {"login in Chinese", [] { return MakeLoginText("张三", "密", "账套"); },
       "\xD5\xC5\xC8\xFD\r\n\xC3\xDC\r\n\xD5\xCB\xCC\xD7"},
      {"show form", [] { return MakeShowFormText(1240302, "id=7", 1, 0); }, "1240302\r\nid=7\r\n1\r\n0\r\n"},
      {"show form, Chinese parameter with a TAB", [] { return MakeShowFormText(-5, "中文\t参数", 0, -1); },
       "-5\r\n\xD6\xD0\xCE\xC4\t\xB2\xCE\xCA\xFD\r\n0\r\n-1\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.make(), c.bytes) << c.name;
}

struct Refusal {
  std::function<void()> call;
  const char* message;
};

TEST(CoreTexts, BreaksOfTheLineStructureAndCharactersGbkLacksAreRefused) {
  // Each message names the refused field. A TAB is refused in sBsUrlPostfix and sLoginCode but
  // accepted in sParam. Invalid UTF-8 and characters without a GBK form both give the GBK message.
  const Refusal cases[] = {
      {[] { MakeInitText("a\r\nb", 1, 1, 1, ""); }, "参数sWebHost含有不允许的控制字符"},
      {[] { MakeInitText("a", 1, 1, 1, "x\ty"); }, "参数sBsUrlPostfix含有不允许的控制字符"},
      {[] { MakeAddHostText("h", 1, "f\n", 1, "u"); }, "参数sFtp含有不允许的控制字符"},
      {[] { MakeAddHostText("h", 1, "f", 1, std::string("u\0v", 3)); }, "参数sBsUrl含有不允许的控制字符"},
      {[] { MakeLoginText("a", "p\r", "c"); }, "参数sPassword含有不允许的控制字符"},
      {[] { MakeLoginText("a\t", "p", "c"); }, "参数sLoginCode含有不允许的控制字符"},
      {[] { MakeLoginText("a", "p", "😀"); }, "参数sAccID含有GBK编码无法表示的字符"},
      {[] { MakeShowFormText(1, "a\nb", 0, 0); }, "参数sParam含有不允许的控制字符"},
      {[] { MakeShowFormText(1, "\xFF", 0, 0); }, "参数sParam含有GBK编码无法表示的字符"},
      {[] { MakeShowFormText(1, "\xEA\xB0\x80", 0, 0); }, "参数sParam含有GBK编码无法表示的字符"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // This is reached only when the call returned without throwing.
      ADD_FAILURE() << "accepted; expected " << c.message;
    } catch (const EKwBSArgument& e) {
      // Any exception other than EKwBSArgument escapes the loop and fails the test.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CoreTexts, WipingEmptiesTheText) {
  // Only the emptied result is observable here. The overwrite happens before clear and leaves no
  // visible trace in the string.
  std::string secret = "password";
  WipeText(secret);
  EXPECT_TRUE(secret.empty());
}

} // namespace
