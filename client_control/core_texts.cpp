#include "client_control/core_texts.h"

#include <string.h>

#include "platform/base/text.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// One field's bytes. CR, LF and NUL would shift the core's fields; TAB too,
// except where the field is a module's tab-separated parameter.
std::string Field(std::string_view name, std::string_view value, bool tabAllowed = false) {
  for (const char c : value)
    if (c == '\r' || c == '\n' || c == '\0' || (c == '\t' && !tabAllowed))
      throw EKwBSArgument("参数" + std::string(name) + "含有不允许的控制字符");
  // Strict: a character GBK cannot hold refuses the text instead of becoming '?'.
  std::optional<std::string> gbk = sys::TryToGbk(value);
  if (!gbk)
    throw EKwBSArgument("参数" + std::string(name) + "含有GBK编码无法表示的字符");
  return std::move(*gbk);
}

} // namespace

std::string MakeInitText(std::string_view webHost, unsigned sameHost, unsigned port, unsigned ftpPort,
                         std::string_view urlPostfix) {
  std::string host = Field("sWebHost", webHost);
  std::string postfix = Field("sBsUrlPostfix", urlPostfix);
  std::string text;
  text.append(host).append(kLineBreak);
  text.append(std::to_string(sameHost)).append(kLineBreak);
  text.append(std::to_string(port)).append(kLineBreak);
  text.append(std::to_string(ftpPort)).append(kLineBreak);
  text.append(postfix);
  return text;
}

std::string MakeAddHostText(std::string_view host, unsigned port, std::string_view ftpHost, unsigned ftpPort,
                            std::string_view url) {
  std::string hostField = Field("sHost", host);
  std::string ftpField = Field("sFtp", ftpHost);
  std::string urlField = Field("sBsUrl", url);
  std::string text;
  text.append(hostField).append(kLineBreak);
  text.append(std::to_string(port)).append(kLineBreak);
  text.append(ftpField).append(kLineBreak);
  text.append(std::to_string(ftpPort)).append(kLineBreak);
  text.append(urlField);
  return text;
}

std::string MakeLoginText(std::string_view loginCode, std::string_view password, std::string_view accountId) {
  std::string code = Field("sLoginCode", loginCode);
  std::string secret = Field("sPassword", password);
  std::string account = Field("sAccID", accountId);
  std::string text;
  text.reserve(code.size() + secret.size() + account.size() + 2 * kLineBreak.size());
  text.append(code).append(kLineBreak).append(secret).append(kLineBreak).append(account);
  WipeText(secret);
  return text;
}

std::string MakeShowFormText(int moduleCode, std::string_view param, int modal, int edit) {
  std::string paramField = Field("sParam", param, true);
  std::string text;
  text.reserve(paramField.size() + 40);
  text.append(std::to_string(moduleCode)).append(kLineBreak);
  text.append(paramField).append(kLineBreak);
  text.append(std::to_string(modal)).append(kLineBreak);
  text.append(std::to_string(edit)).append(kLineBreak);
  return text;
}

void WipeText(std::string& text) {
  if (!text.empty())
    ::explicit_bzero(text.data(), text.size());
  text.clear();
}
