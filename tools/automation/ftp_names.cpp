/*
 * Pure string functions that split a path into the parts of a stored attachment name and judge
 * names and command texts. Each Check function answers the text of its refusal or nothing, and
 * ToServerText answers nothing rather than an altered text.
 */
#include "tools/automation/ftp_names.h"

#include "platform/base/text.h"

namespace ftpnames {
namespace {

bool HasControl(std::string_view text) {
  // The cast lets the bytes of UTF-8 sequences (0x80 and above) count as ordinary; as a signed
  // char they would be negative and so below 0x20.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

bool IsUuidText(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::string NamePart(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The first dot, unlike ExtensionOf's last: "report.final.pdf" gives "report" here and ".pdf"
// there, so ".final" never reaches the remote name.
std::string AttachNameOf(std::string_view file_name) { return std::string(file_name.substr(0, file_name.find('.'))); }

std::string ExtensionOf(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(file_name.substr(dot));
}

std::string RemoteName(std::string_view attach_name, std::string_view id, std::string_view extension) {
  std::string name(attach_name);
  name += id;
  name += extension;
  return name;
}

std::optional<std::string> CheckFileName(std::string_view name) {
  if (name.empty()) return "文件名为空";
  // Only these two exact names are refused; "...x" passes.
  if (name == "." || name == "..") return "文件名无效：" + std::string(name);
  if (HasControl(name)) return "文件名含有控制字符";
  if (name.find_first_of("/\\:") != std::string_view::npos) return "文件名含有路径分隔符";
  if (!sys::IsValidUtf8(name)) return "文件名不是有效的文字";
  return std::nullopt;
}

std::optional<std::string> CheckCommandText(std::string_view text) {
  // The three-character view keeps the NUL in the set; a plain literal would end before it.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return "含有回车、换行或空字符";
  if (!sys::IsValidUtf8(text)) return "不是有效的文字";
  return std::nullopt;
}

std::optional<std::string> CheckTypedAttachName(std::string_view name) {
  if (name.empty()) return "附件名称不能为空";
  if (HasControl(name) || name.find_first_of("./\\") != std::string_view::npos) return "附件名称不能包含 . / \\ 或控制字符";
  return std::nullopt;
}

std::optional<std::string> ToServerText(std::string_view utf8, ServerCodePage page) {
  // Invalid UTF-8 is refused for either page before any conversion.
  if (!sys::IsValidUtf8(utf8)) return std::nullopt;
  if (page == ServerCodePage::Utf8) return std::string(utf8);
  return sys::TryToGbk(utf8);
}

}  // namespace ftpnames
