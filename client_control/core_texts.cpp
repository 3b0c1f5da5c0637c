#include "client_control/core_texts.h"

#include <string.h>

#include <cstdint>
#include <cstring>

#include "platform/base/text.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";

bool IsBreak(char c, bool tabAllowed) {
  return c == '\r' || c == '\n' || c == '\0' || (c == '\t' && !tabAllowed);
}

// Whether the text holds a byte that breaks a line structure. Eight bytes at
// a time: control characters are rare, and parameters may be large.
bool HasBreak(std::string_view text, bool tabAllowed) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A byte below 0x20 sets its high bit here (bytes of 0x80 and up are masked out).
    if (((word - kOnes * 0x20) & ~word & kHighs) == 0)
      continue;
    for (std::size_t k = i; k < i + 8; ++k)
      if (IsBreak(text[k], tabAllowed))
        return true;
  }
  for (; i < text.size(); ++i)
    if (IsBreak(text[i], tabAllowed))
      return true;
  return false;
}

// Appends one field's bytes. CR, LF and NUL would shift the core's fields;
// TAB too, except where the field is a module's tab-separated parameter.
// Nothing is appended when the field is refused.
void AppendField(std::string& out, std::string_view name, std::string_view value, bool tabAllowed = false) {
  if (HasBreak(value, tabAllowed))
    throw EKwBSArgument("参数" + std::string(name) + "含有不允许的控制字符");
  if (sys::IsAscii(value)) {
    out.append(value);
    return;
  }
  // Strict: a character GBK cannot hold refuses the text instead of becoming '?'.
  std::optional<std::string> gbk = sys::TryToGbk(value);
  if (!gbk)
    throw EKwBSArgument("参数" + std::string(name) + "含有GBK编码无法表示的字符");
  out.append(*gbk);
  WipeText(*gbk);
}

void AppendNumber(std::string& out, long long value) { out.append(std::to_string(value)).append(kLineBreak); }

} // namespace

std::string MakeInitText(std::string_view webHost, unsigned sameHost, unsigned port, unsigned ftpPort,
                         std::string_view urlPostfix) {
  std::string text;
  AppendField(text, "sWebHost", webHost);
  text.append(kLineBreak);
  AppendNumber(text, sameHost);
  AppendNumber(text, port);
  AppendNumber(text, ftpPort);
  AppendField(text, "sBsUrlPostfix", urlPostfix);
  return text;
}

std::string MakeAddHostText(std::string_view host, unsigned port, std::string_view ftpHost, unsigned ftpPort,
                            std::string_view url) {
  std::string text;
  AppendField(text, "sHost", host);
  text.append(kLineBreak);
  AppendNumber(text, port);
  AppendField(text, "sFtp", ftpHost);
  text.append(kLineBreak);
  AppendNumber(text, ftpPort);
  AppendField(text, "sBsUrl", url);
  return text;
}

std::string MakeLoginText(std::string_view loginCode, std::string_view password, std::string_view accountId) {
  std::string text;
  // Room for the GBK form (at most as long as the UTF-8 one): no copy of the
  // password is left behind by a reallocation.
  text.reserve(loginCode.size() + password.size() + accountId.size() + 2 * kLineBreak.size());
  try {
    AppendField(text, "sLoginCode", loginCode);
    text.append(kLineBreak);
    AppendField(text, "sPassword", password);
    text.append(kLineBreak);
    AppendField(text, "sAccID", accountId);
  } catch (...) {
    WipeText(text);
    throw;
  }
  return text;
}

void MakeShowFormText(std::string& text, int moduleCode, std::string_view param, int modal, int edit) {
  text.clear();
  AppendNumber(text, moduleCode);
  AppendField(text, "sParam", param, true);
  text.append(kLineBreak);
  AppendNumber(text, modal);
  AppendNumber(text, edit);
}

std::string MakeShowFormText(int moduleCode, std::string_view param, int modal, int edit) {
  std::string text;
  MakeShowFormText(text, moduleCode, param, modal, edit);
  return text;
}

void WipeText(std::string& text) {
  if (!text.empty())
    ::explicit_bzero(text.data(), text.size());
  text.clear();
}
