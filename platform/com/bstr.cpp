/*
 * Allocates each BSTR as one malloc block: a 4-byte prefix holding the byte length, then the
 * UTF-16 units, then a zero unit. The pointer handed out is to the first unit, and PrefixOf steps
 * back to the block start to read the length or to free it. The conversions to and from UTF-8 and
 * GBK go through the sys text helpers.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/base/text.h"

namespace com {
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR text) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  // Keeps the byte count within the uint32 prefix field with room for the prefix and terminator.
  // For example, the largest accepted length, 2147483644, gives 4294967288 bytes.
  if (length > (std::numeric_limits<std::uint32_t>::max() - kPrefix) / 2 - 1) return nullptr;
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  // The prefix keeps the characters 4-byte aligned, as the platform's are.
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto byte_length = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &byte_length, kPrefix);
  auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (text)
    std::memcpy(chars, text, bytes);
  else
    std::memset(chars, 0, bytes);
  // The terminator is written even when text supplied embedded zeros, so the units can also be
  // read as a zero-terminated string.
  chars[length] = 0;
  return chars;
}

void SysFreeString(BSTR text) {
  if (text) std::free(PrefixOf(text));
}

// A null BSTR reads as 0 bytes, matching the rule that null is the empty text.
UINT SysStringByteLen(BSTR text) { return text ? *PrefixOf(text) : 0; }
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

std::u16string_view BstrView(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }

BSTR BstrFromUtf8(std::string_view utf8) {
  const std::u16string wide = sys::Utf8ToUtf16(utf8);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(BSTR text) { return sys::Utf16ToUtf8(BstrView(text)); }

std::optional<std::string> BstrToGbk(BSTR text) {
  const std::u16string_view view = BstrView(text);
  // A lone surrogate has no GBK code either; Utf16ToUtf8 would hide it as U+FFFD.
  for (std::size_t i = 0; i < view.size(); ++i) {
    const char16_t unit = view[i];
    if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;  // nothing outside the BMP is in GBK
  }
  // TryToGbk then refuses any BMP character that has no GBK code.
  return sys::TryToGbk(sys::Utf16ToUtf8(view));
}

BSTR BstrFromGbk(std::string_view gbk) { return BstrFromUtf8(sys::FromGbk(gbk)); }

}  // namespace com
