// BSTR: UTF-16 text after a 4-byte length prefix (in bytes), followed by a
// zero unit. Embedded zeros are kept; a null BSTR is the empty text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/unknown.h"

namespace com {

BSTR SysAllocString(LPCOLESTR text);
// length units copied from text (zeros when text is null).
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

std::u16string_view BstrView(BSTR text);
BSTR BstrFromUtf8(std::string_view utf8);
std::string BstrToUtf8(BSTR text);
// The text in GBK, strict: nullopt when a character has no GBK code.
std::optional<std::string> BstrToGbk(BSTR text);
BSTR BstrFromGbk(std::string_view gbk);

// An owned BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : text_(BstrFromUtf8(utf8)) {}
  explicit Bstr(std::u16string_view utf16)
      : text_(SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()))) {}
  Bstr(const Bstr& other) : text_(other.text_ ? SysAllocStringLen(other.text_, other.Length()) : nullptr) {}
  Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ~Bstr() { SysFreeString(text_); }

  static Bstr Attach(BSTR text) {
    Bstr result;
    result.text_ = text;
    return result;
  }
  BSTR Detach() { return std::exchange(text_, nullptr); }
  BSTR Get() const { return text_; }
  BSTR* Put() {
    SysFreeString(std::exchange(text_, nullptr));
    return &text_;
  }
  UINT Length() const { return SysStringLen(text_); }
  std::u16string_view View() const { return BstrView(text_); }
  std::string Utf8() const { return BstrToUtf8(text_); }

 private:
  BSTR text_ = nullptr;
};

}  // namespace com
