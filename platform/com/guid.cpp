/*
 * Converts GUIDs to and from their braced text form, makes random version 4 GUIDs from the
 * kernel's random source, and reads a CLSID from UTF-16 text through the same parser.
 */
#include <sys/random.h>

#include <cstdio>

#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/types.h"

namespace com {

std::string GuidToString(const GUID& g) {
  // 32 hex digits, 4 dashes and 2 braces make 38 characters, plus the terminating null.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::optional<GUID> GuidFromString(std::string_view text) {
  GUID g{};
  if (!detail::ParseGuid(text, g)) return std::nullopt;
  return g;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_POINTER;
  std::uint8_t bytes[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so it is called until all 16 are filled; an
  // error or a zero return fails the whole call with E_FAIL.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return E_FAIL;
    got += static_cast<std::size_t>(n);
  }
  std::memcpy(guid, bytes, sizeof bytes);
  guid->Data3 = static_cast<std::uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);       // version 4
  guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3F) | 0x80);     // variant 1
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  // Null or unparsable text stores a value-initialised GUID in *clsid and returns
  // CO_E_CLASSSTRING.
  const auto guid = text ? GuidFromString(sys::Utf16ToUtf8(text)) : std::nullopt;
  *clsid = guid.value_or(GUID{});
  return guid ? S_OK : CO_E_CLASSSTRING;
}

}  // namespace com
