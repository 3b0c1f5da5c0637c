// Texts that scripts pass to component objects, coerced to every type a
// parameter can have. The first byte picks UTF-8 or raw UTF-16 and whether
// the text comes by reference; what converts must convert back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/variant.h"

namespace {

using namespace com;

bool SameValue(const VARIANT& a, const VARIANT& b) {
  switch (a.vt) {
    case VT_R8: return std::memcmp(&a.dblVal, &b.dblVal, sizeof a.dblVal) == 0;
    case VT_BOOL: return a.boolVal == b.boolVal;
    case VT_I8: case VT_UI8: return a.llVal == b.llVal;
    default: return a.lVal == b.lVal;  // the narrower integers fill part of it: compare the whole word
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Bstr text;
  if (mode & 1) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    text = Bstr(std::u16string_view(units));
  } else {
    text = Bstr(bytes);
  }
  VARIANT source;
  VariantInit(&source);
  BSTR raw = text.Get();
  if (mode & 2) {
    source.vt = VT_BSTR | VT_BYREF;
    source.pbstrVal = &raw;
  } else {
    source.vt = VT_BSTR;
    source.bstrVal = raw;  // still owned by text
  }
  static const VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I1, VT_I2, VT_I4, VT_INT, VT_I8, VT_UI1, VT_UI2,
                                   VT_UI4, VT_UINT, VT_UI8, VT_R4, VT_R8, VT_BOOL, VT_BSTR, VT_DISPATCH,
                                   VT_UNKNOWN, VT_ERROR, VT_VARIANT};
  for (VARTYPE type : kTypes) {
    Variant result;
    if (FAILED(VariantChangeType(&result, &source, 0, type))) {
      if (result.vt != VT_EMPTY) std::abort();  // a failure leaves the destination alone
      continue;
    }
    if (result.vt != type) std::abort();
    if (type == VT_EMPTY || type == VT_NULL || type == VT_BSTR || type == VT_R4) continue;
    Variant printed, back;
    if (FAILED(VariantChangeType(&printed, &result, 0, VT_BSTR))) std::abort();
    if (FAILED(VariantChangeType(&back, &printed, 0, type)) || !SameValue(result, back)) std::abort();
  }
  return 0;
}
