// Names of attachments: what a page passes is checked here before any of it
// reaches the server or the file system.
//
// On the server an attachment is stored as N + I + E: the attachment name N
// (the file name up to its first "."), the id I (UUID text) and the extension
// E (from the file name's last ".", dot included).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ftpnames {

// 36 characters, hexadecimal digits of either case with "-" at the 9th, 14th,
// 19th and 24th place.
bool IsUuidText(std::string_view text);
// What follows the last "/", "\" or ":".
std::string NamePart(std::string_view path);
// The name part up to its first "." (the whole name when it has none).
std::string AttachNameOf(std::string_view file_name);
// From the last "." on, the dot included; "" when there is none.
std::string ExtensionOf(std::string_view file_name);
std::string RemoteName(std::string_view attach_name, std::string_view id, std::string_view extension);

// Why a name may not be used, or nothing when it may. A file name or an
// attachment name: not "", ".", "..", no control character (and none of
// "/", "\", ":", which NamePart has already cut). A setting that travels in
// a command (directory, user, password): no CR, LF or NUL.
std::optional<std::string> CheckFileName(std::string_view name);
std::optional<std::string> CheckCommandText(std::string_view text);
// The name typed in the name dialog (trimmed): not empty, no ".", "/", "\"
// or control character, so the attachment can be found again by its name.
std::optional<std::string> CheckTypedAttachName(std::string_view name);

// UTF-8 text in the server's code page; nothing when a character has no
// form there (GBK), so a name never reaches the server altered.
enum class ServerCodePage { Gbk, Utf8 };
std::optional<std::string> ToServerText(std::string_view utf8, ServerCodePage page);

}  // namespace ftpnames
