/*
 * Turns a TLogInfo into two tab-separated CR LF rows, field names then values, and reads such text
 * back through TCsDataSet. Parsing reads the first record and sets each field by its column name.
 * Unknown names are ignored, and missing columns keep the field's default. LogInfoValue turns tabs
 * and line breaks into spaces, so a value cannot break the rows.
 */
#include "core/client/log_info.h"

#include "core/runtime/cs_data_set.h"
#include "core/runtime/module_side.h"
#include "platform/base/numbers.h"
#include "platform/base/text.h"

namespace {

// Writes the words ReadBool reads back.
const char* Bool(bool value) { return value ? "True" : "False"; }

// The class library's text-to-boolean rule: "True", "False" or a number.
bool ReadBool(const std::string& text) {
  if (sys::SameText(text, "True"))
    return true;
  if (sys::SameText(text, "False"))
    return false;
  // Any other text counts as a number: "1" gives true, while "0" and unparseable text give false.
  return sys::StrToIntDef(text, 0) != 0;
}

} // namespace

std::string TLogInfo::SaveToText() const {
  // The names and the values array are in the same order, 24 of each; a field added to one must go
  // at the same place in the other.
  static constexpr const char* kNames =
      "IsSystemer\tAgentIP\tAgentPort\tAppIP\tAppPort\tProjectLevel\tUserCode\tLogonCode\tAccBookID\tUserName\t"
      "Password\tAccBookName\tVersion\tSoftName\tEmail\tHomePage\tQQID\tQQPassword\tIsRemoter\tUserID\t"
      "IsBSClient\tFtpHost\tFtpPort\tEmbedBsUrl\r\n";
  std::string text = kNames;
  // Values are written as they stand, so callers keep tabs and line breaks out of them, as
  // LogInfoValue does.
  const std::string values[] = {Bool(IsSystemer), AgentIP,  std::to_string(AgentPort),
                                AppIP,            std::to_string(AppPort), std::to_string(ProjectLevel),
                                UserCode,         LogonCode, AccBookID,
                                UserName,         Password,  AccBookName,
                                Version,          SoftName,  Email,
                                HomePage,         QQID,      QQPassword,
                                Bool(IsRemoter),  UserID,    Bool(IsBSClient),
                                FtpHost,          std::to_string(FtpPort), EmbedBsUrl};
  // Tabs go between values only, never before the first.
  bool first = true;
  for (const std::string& value : values) {
    if (!first)
      text += '\t';
    text += value;
    first = false;
  }
  text += "\r\n";
  return text;
}

std::unique_ptr<TLogInfo> ParseLogInfo(std::string_view text) {
  // Empty text, or text whose data set has no record, gives null, never a default TLogInfo.
  if (text.empty())
    return nullptr;
  TCsDataSet set;
  set.LoadFromText(text);
  if (set.RecordCount() == 0)
    return nullptr;
  set.First();
  auto info = std::make_unique<TLogInfo>();
  for (int i = 0; i < set.FieldCount(); ++i) {
    const std::string name = set.FieldName(i);
    const std::string value = set.GetFieldValueByIndex(i);
    if (name == "IsSystemer") info->IsSystemer = ReadBool(value);
    else if (name == "AgentIP") info->AgentIP = value;
    else if (name == "AgentPort") info->AgentPort = sys::StrToIntDef(value, 0);
    else if (name == "AppIP") info->AppIP = value;
    else if (name == "AppPort") info->AppPort = sys::StrToIntDef(value, 0);
    else if (name == "ProjectLevel") info->ProjectLevel = sys::StrToIntDef(value, 0);
    else if (name == "UserCode") info->UserCode = value;
    else if (name == "LogonCode") info->LogonCode = value;
    else if (name == "AccBookID") info->AccBookID = value;
    else if (name == "UserName") info->UserName = value;
    else if (name == "Password") info->Password = value;
    else if (name == "AccBookName") info->AccBookName = value;
    else if (name == "Version") info->Version = value;
    else if (name == "SoftName") info->SoftName = value;
    else if (name == "Email") info->Email = value;
    else if (name == "HomePage") info->HomePage = value;
    else if (name == "QQID") info->QQID = value;
    else if (name == "QQPassword") info->QQPassword = value;
    else if (name == "IsRemoter") info->IsRemoter = ReadBool(value);
    else if (name == "UserID") info->UserID = value;
    else if (name == "IsBSClient") info->IsBSClient = ReadBool(value);
    else if (name == "FtpHost") info->FtpHost = value;
    else if (name == "FtpPort") info->FtpPort = sys::StrToIntDef(value, 21);
    else if (name == "EmbedBsUrl") info->EmbedBsUrl = value;
  }
  return info;
}

// Null when the stored text is empty or holds no record.
std::unique_ptr<TLogInfo> GetLogInfo() { return ParseLogInfo(GetLogInfoText()); }

std::string LogInfoValue(std::string_view text) {
  std::string value(text);
  // "a\tb\r\n" becomes "a b  ": each tab, CR and LF is replaced by one space, so the length is
  // kept.
  for (char& c : value)
    if (c == '\t' || c == '\r' || c == '\n')
      c = ' ';
  return value;
}
