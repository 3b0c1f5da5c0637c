/*
 * Checks the login record's text form: the column order and default values that SaveToText writes,
 * a lossless round trip through ParseLogInfo, which columns a partial or malformed text leaves at
 * their defaults, and that values passed through LogInfoValue cannot add columns.
 */
#include "core/client/log_info.h"

#include <gtest/gtest.h>

namespace {

// Everything after the first CR LF, so the values row keeps its own closing CR LF.
std::string ValuesLine(const std::string& text) {
  const auto first = text.find("\r\n");
  return text.substr(first + 2);
}

TEST(LogInfo, FreshRecordWritesTheDefaultsInColumnOrder) {
  const std::string text = TLogInfo().SaveToText();
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "IsSystemer\tAgentIP\tAgentPort\tAppIP\tAppPort\tProjectLevel\tUserCode\tLogonCode\tAccBookID\tUserName\t"
            "Password\tAccBookName\tVersion\tSoftName\tEmail\tHomePage\tQQID\tQQPassword\tIsRemoter\tUserID\t"
            "IsBSClient\tFtpHost\tFtpPort\tEmbedBsUrl");
  // After ProjectLevel's 10, thirteen TABs bound the twelve empty text columns from UserCode to
  // QQPassword; bools print as False and FtpPort as 21.
  EXPECT_EQ(ValuesLine(text), "False\t\t0\t\t0\t10" + std::string(12, '\t') + "\tFalse\t\tFalse\t\t21\t\r\n");
}

TEST(LogInfo, RoundTripKeepsEveryField) {
  TLogInfo info;
  info.IsSystemer = true;
  info.AgentIP = "10.0.0.1";
  info.AgentPort = 81;
  info.AppIP = "10.0.0.2";
  info.AppPort = 82;
  info.ProjectLevel = 3;
  info.AccBookID = "7";
  info.AccBookName = "账套";
  info.UserCode = "u01";
  info.Password = "secret";
  info.UserID = "42";
  info.LogonCode = "zhang";
  info.UserName = "张三";
  info.Version = "1";
  info.SoftName = "s";
  info.Email = "a@b";
  info.HomePage = "http://x";
  info.QQID = "q";
  info.QQPassword = "qp";
  info.IsRemoter = true;
  info.IsBSClient = true;
  info.FtpHost = "ftp";
  info.FtpPort = 2121;
  info.EmbedBsUrl = "http://h/app";
  auto read = ParseLogInfo(info.SaveToText());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, info);
}

TEST(LogInfo, MissingColumnsKeepDefaultsAndUnreadableNumbersReadAsZero) {
  struct Case {
    const char* text;
    int projectLevel;
    int ftpPort;
  };
  // With only a UserCode column both numbers keep their defaults; with unreadable numbers
  // ProjectLevel reads 0, but FtpPort falls back to 21.
  const Case cases[] = {
      {"UserCode\r\nu\r\n", 10, 21},
      {"ProjectLevel\tFtpPort\r\nabc\txyz\r\n", 0, 21},
      {"ProjectLevel\tFtpPort\r\n5\t2100\r\n", 5, 2100},
  };
  for (const Case& c : cases) {
    auto info = ParseLogInfo(c.text);
    ASSERT_TRUE(info) << c.text;
    EXPECT_EQ(info->ProjectLevel, c.projectLevel) << c.text;
    EXPECT_EQ(info->FtpPort, c.ftpPort) << c.text;
  }
}

TEST(LogInfo, TextWithoutValuesReadsAsNothing) {
  EXPECT_FALSE(ParseLogInfo(""));
  EXPECT_FALSE(ParseLogInfo("IsSystemer\tUserCode\r\n"));
}

TEST(LogInfo, OutsideValuesCannotShiftColumns) {
  TLogInfo info;
  info.UserName = LogInfoValue("a\tUserID\r\nb");
  auto read = ParseLogInfo(info.SaveToText());
  ASSERT_TRUE(read);
  // TAB, CR and LF each became one blank, so the injected UserID stayed inside UserName.
  EXPECT_EQ(read->UserName, "a UserID  b");
  EXPECT_EQ(read->UserID, "");
}

} // namespace
