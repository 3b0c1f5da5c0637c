// FTP name rules: whatever a page passes, a name that passes the checks can
// neither leave the attachment folder nor add a command, and a name that
// reaches the server in GBK reads back as it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/text.h"
#include "tools/automation/ftp_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  const std::string part = ftpnames::NamePart(input);
  if (part.find_first_of("/\\:") != std::string::npos) std::abort();
  if (!ftpnames::CheckFileName(part)) {
    if (part.empty() || part == "." || part == "..") std::abort();
    for (const char c : part)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    const std::string name = ftpnames::AttachNameOf(part);
    const std::string ext = ftpnames::ExtensionOf(part);
    if (!ftpnames::CheckFileName(name)) {
      const std::string remote = ftpnames::RemoteName(name, "0f8fad5b-d9cb-469f-a165-70867728950e", ext);
      if (remote.find_first_of(std::string("/\\\r\n\0", 5)) != std::string::npos || remote == "..") std::abort();
    }
  }
  if (ftpnames::IsUuidText(input) && input.find_first_not_of("0123456789abcdefABCDEF-") != std::string::npos)
    std::abort();
  if (!ftpnames::CheckCommandText(input) && input.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    std::abort();
  if (const auto gbk = ftpnames::ToServerText(input, ftpnames::ServerCodePage::Gbk); gbk && sys::FromGbk(*gbk) != input)
    std::abort();
  (void)ftpnames::CheckTypedAttachName(input);
  return 0;
}
