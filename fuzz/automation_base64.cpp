// Base64 of page scripts: any text decodes or is refused, never read or
// written out of bounds; what decodes encodes back to text that decodes to
// the same bytes, and any bytes survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/exception.h"
#include "tools/automation/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string target(Base64DecodeBufSize(text, size), '\0');
  const std::size_t n = Base64Decode(text, size, target.data());
  try {
    const std::string decoded = Base64Decode(text, size);
    if (decoded != target.substr(0, n)) std::abort();
    if (Base64ToStr(StrToBase64(decoded)) != decoded) std::abort();
  } catch (const sys::EConvertError&) {
    if (n != 0) std::abort();  // the pointer form refuses the same texts
  }
  const std::string bytes(text, size);
  if (Base64ToStr(StrToBase64(bytes)) != bytes) std::abort();
  return 0;
}
