#include "platform/com/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/base/text.h"

namespace com {
namespace {

// A source value with its BYREF read through, in one of a few kinds.
struct Value {
  // Bad is the default, so a type Read does not handle, or a null BYREF, stays Bad and later gives
  // DISP_E_BADVARTYPE. Bool uses i as 0 or 1, Real and Single share d, and text views the BSTR
  // without copying it.
  enum Kind { Empty, Null, Signed, Unsigned, Real, Single, Bool, Text, Object, Error, Bad } kind = Bad;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::u16string_view text;
  IUnknown* object = nullptr;
  SCODE scode = 0;
};

// Fills r (a fresh Value) in place: building and returning a copy costs more
// than the conversion itself.
void Read(const VARIANT& v, Value& r) {
  const bool by_ref = (v.vt & VT_BYREF) != 0;
  const VARTYPE type = v.vt & ~VT_BYREF;
  if (by_ref && !v.byref) return;
  // Takes the union member directly, or dereferences the matching pointer when the variant is
  // BYREF.
  const auto get = [&](auto direct, auto pointer) { return by_ref ? *pointer : direct; };
  switch (type) {
    // EMPTY and NULL carry no data, so a reference to either reads as Bad.
    case VT_EMPTY: r.kind = by_ref ? Value::Bad : Value::Empty; break;
    case VT_NULL: r.kind = by_ref ? Value::Bad : Value::Null; break;
    case VT_I1: r.kind = Value::Signed, r.i = get(v.cVal, v.pcVal); break;
    case VT_I2: r.kind = Value::Signed, r.i = get(v.iVal, v.piVal); break;
    case VT_I4: r.kind = Value::Signed, r.i = get(v.lVal, v.plVal); break;
    case VT_INT: r.kind = Value::Signed, r.i = get(v.intVal, v.pintVal); break;
    case VT_I8: r.kind = Value::Signed, r.i = get(v.llVal, v.pllVal); break;
    case VT_UI1: r.kind = Value::Unsigned, r.u = get(v.bVal, v.pbVal); break;
    case VT_UI2: r.kind = Value::Unsigned, r.u = get(v.uiVal, v.puiVal); break;
    case VT_UI4: r.kind = Value::Unsigned, r.u = get(v.ulVal, v.pulVal); break;
    case VT_UINT: r.kind = Value::Unsigned, r.u = get(v.uintVal, v.puintVal); break;
    case VT_UI8: r.kind = Value::Unsigned, r.u = get(v.ullVal, v.pullVal); break;
    case VT_R4: r.kind = Value::Single, r.d = get(v.fltVal, v.pfltVal); break;
    case VT_R8: r.kind = Value::Real, r.d = get(v.dblVal, v.pdblVal); break;
    // Any non-zero VARIANT_BOOL, not only VARIANT_TRUE, reads as i = 1.
    case VT_BOOL: r.kind = Value::Bool, r.i = get(v.boolVal, v.pboolVal) != VARIANT_FALSE; break;
    case VT_BSTR: r.kind = Value::Text, r.text = BstrView(get(v.bstrVal, v.pbstrVal)); break;
    case VT_DISPATCH: r.kind = Value::Object, r.object = get(v.pdispVal, v.ppdispVal); break;
    case VT_UNKNOWN: r.kind = Value::Object, r.object = get(v.punkVal, v.ppunkVal); break;
    case VT_ERROR: r.kind = Value::Error, r.scode = get(v.scode, v.pscode); break;
    case VT_VARIANT:
      // A VARIANT is held only by reference and is read through once. The inner variant must be
      // neither BYREF nor itself VT_VARIANT; otherwise it stays Bad, as a plain VT_VARIANT does.
      if (by_ref && !(v.pvarVal->vt & VT_BYREF) && v.pvarVal->vt != VT_VARIANT) Read(*v.pvarVal, r);
      break;
    // Other types, such as VT_CY or VT_DATE, stay Bad.
    default: break;
  }
}

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads a locale-independent number: a decimal integer (kept exact) or a real.
HRESULT ParseNumber(std::u16string_view text, Value& out) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  // Numbers are short: longer texts are no number this table reads.
  char ascii[128];
  // Whitespace is trimmed first, so " 42 " reads as 42. Texts longer than the buffer are refused
  // rather than truncated.
  if (text.size() > sizeof ascii) return DISP_E_TYPEMISMATCH;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool allowed = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    if (!allowed) return DISP_E_TYPEMISMATCH;  // also rules out "inf", "nan" and hex
    ascii[i] = static_cast<char>(c);
  }
  std::string_view digits(ascii, text.size());
  // from_chars accepts no leading '+', so one is dropped. It is kept before a '-', so "+-5" still
  // fails.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  if (digits.empty()) return DISP_E_TYPEMISMATCH;
  const char* end = digits.data() + digits.size();
  // The integer is tried first, exactly. "-12" is Signed. "18446744073709551615" is too big for
  // int64 but fits the unsigned try. "1.5" and "1e3" leave characters unread and fall through to a
  // real.
  if (auto [p, ec] = std::from_chars(digits.data(), end, out.i); ec == std::errc() && p == end) {
    out.kind = Value::Signed;
    return S_OK;
  }
  if (auto [p, ec] = std::from_chars(digits.data(), end, out.u); ec == std::errc() && p == end) {
    out.kind = Value::Unsigned;
    return S_OK;
  }
  auto [p, ec] = std::from_chars(digits.data(), end, out.d, std::chars_format::general);
  if (p != end) return DISP_E_TYPEMISMATCH;
  if (ec == std::errc::result_out_of_range) {  // too small rounds to 0, too large overflows
    // The whole number is still consumed when it is out of range. With no negative exponent the
    // value was too large, so "1e400" gives DISP_E_OVERFLOW, while "1e-400" goes on as 0.
    if (digits.find("e-") == std::string_view::npos && digits.find("E-") == std::string_view::npos)
      return DISP_E_OVERFLOW;
    out.d = 0;
    ec = std::errc();
  }
  if (ec != std::errc()) return DISP_E_TYPEMISMATCH;
  out.kind = Value::Real;
  return S_OK;
}

// Only text is folded, and only A to Z, so word must already be lower case.
bool EqualsAsciiNoCase(std::u16string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// in as a number (BOOL included): in itself, or text and EMPTY read into storage.
HRESULT ToNumber(const Value& in, Value& storage, const Value*& v) {
  // v points at in or at storage, so storage must outlive every use of v. EMPTY counts as the
  // integer 0, and NULL, objects and errors are mismatches.
  v = &in;
  switch (in.kind) {
    case Value::Empty: storage.kind = Value::Signed, storage.i = 0, v = &storage; return S_OK;
    case Value::Bool: case Value::Signed: case Value::Unsigned: case Value::Real: case Value::Single: return S_OK;
    case Value::Text: v = &storage; return ParseNumber(in.text, storage);
    case Value::Bad: return DISP_E_BADVARTYPE;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// v as an integer in [min, max]; reals rounded half to even.
template <class T>
HRESULT ToInteger(const Value& in, T& out) {
  Value storage;
  const Value* number = nullptr;
  if (HRESULT hr = ToNumber(in, storage, number); FAILED(hr)) return hr;
  const Value& v = *number;
  constexpr bool is_signed = std::numeric_limits<T>::is_signed;
  switch (v.kind) {
    case Value::Bool:
      // True is -1 for a signed target and 1 for an unsigned one: VT_I4 gets -1 and VT_UI1 gets 1.
      out = static_cast<T>(v.i ? (is_signed ? -1 : 1) : 0);
      return S_OK;
    case Value::Signed:
      // Compared in 64 bits so that T's own range decides: 300 into VT_I1 overflows, and a
      // negative value never fits an unsigned target.
      if (is_signed ? (v.i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                       v.i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    : (v.i < 0 || static_cast<std::uint64_t>(v.i) > std::numeric_limits<T>::max()))
        return DISP_E_OVERFLOW;
      out = static_cast<T>(v.i);
      return S_OK;
    case Value::Unsigned:
      // This also catches values above a signed target's maximum, such as 2^63 read as Unsigned
      // into VT_I8.
      if (v.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return DISP_E_OVERFLOW;
      out = static_cast<T>(v.u);
      return S_OK;
    default: {  // Real, Single
      const double rounded = std::nearbyint(v.d);  // the default rounding mode: half to even
      // The bounds as doubles: min is exact; max + 1 is a power of two, exact too.
      const double low = static_cast<double>(std::numeric_limits<T>::min());
      const double high_excluded = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
      // The range is half open, and halving before adding 1 keeps max + 1 from overflowing T. For
      // VT_I1, low is -128 and high_excluded is (127 / 2 + 1) * 2 = 128, so 127.4 rounds to 127
      // and passes, while 127.6 rounds to 128 and overflows.
      if (!(rounded >= low && rounded < high_excluded)) return DISP_E_OVERFLOW;  // NaN included
      out = static_cast<T>(rounded);
      return S_OK;
    }
  }
}

HRESULT ToDouble(const Value& in, double& out) {
  Value storage;
  const Value* number = nullptr;
  if (HRESULT hr = ToNumber(in, storage, number); FAILED(hr)) return hr;
  const Value& v = *number;
  switch (v.kind) {
    case Value::Bool: out = v.i ? -1 : 0; break;
    case Value::Signed: out = static_cast<double>(v.i); break;
    case Value::Unsigned: out = static_cast<double>(v.u); break;
    default: out = v.d; break;
  }
  return S_OK;
}

HRESULT ToBool(const Value& in, VARIANT_BOOL& out) {
  // The text "true" or "false" in any ASCII case is checked before numeric parsing, so "TRUE" is
  // true, "1" is true, "0" is false and "yes" is a mismatch.
  if (in.kind == Value::Text) {
    if (EqualsAsciiNoCase(in.text, "true")) return out = VARIANT_TRUE, S_OK;
    if (EqualsAsciiNoCase(in.text, "false")) return out = VARIANT_FALSE, S_OK;
  }
  Value storage;
  const Value* number = nullptr;
  if (HRESULT hr = ToNumber(in, storage, number); FAILED(hr)) return hr;
  const Value& v = *number;
  bool value;
  switch (v.kind) {
    case Value::Bool: case Value::Signed: value = v.i != 0; break;
    case Value::Unsigned: value = v.u != 0; break;
    default: value = v.d != 0; break;  // NaN is true, as any non-zero
  }
  out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

template <class T>
std::string NumberText(T value) {
  // Without a format, to_chars writes the shortest text that reads back to the same value, which
  // fits in 64 characters. Failure gives an empty string.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

HRESULT ToText(const Value& v, BSTR& out) {
  std::string text;
  switch (v.kind) {
    // Text is copied unchanged into a new BSTR, non-ASCII included.
    case Value::Text: out = SysAllocStringLen(v.text.data(), static_cast<UINT>(v.text.size())); return S_OK;
    case Value::Empty: break;
    case Value::Signed: text = NumberText(v.i); break;
    case Value::Unsigned: text = NumberText(v.u); break;
    // Printed as float so that a single keeps its short form: 0.1f gives "0.1" rather than the
    // digits of its double widening.
    case Value::Single: text = NumberText(static_cast<float>(v.d)); break;
    case Value::Real: text = NumberText(v.d); break;
    case Value::Bool: text = v.i ? "True" : "False"; break;
    case Value::Bad: return DISP_E_BADVARTYPE;
    default: return DISP_E_TYPEMISMATCH;
  }
  // The texts written here are ASCII: one unit per byte.
  out = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
  if (!out) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  return S_OK;
}

// Fills result (already VT_EMPTY) with v as type.
HRESULT Convert(const Value& v, VARTYPE type, VARIANT& result) {
  // Checked before the target, so an unreadable source gives DISP_E_BADVARTYPE for every type.
  if (v.kind == Value::Bad) return DISP_E_BADVARTYPE;
  HRESULT hr = S_OK;
  switch (type) {
    case VT_EMPTY: return S_OK;
    case VT_NULL:
      if (v.kind != Value::Null) return DISP_E_TYPEMISMATCH;
      break;
    case VT_I1: hr = ToInteger(v, result.cVal); break;
    case VT_I2: hr = ToInteger(v, result.iVal); break;
    case VT_I4: hr = ToInteger(v, result.lVal); break;
    case VT_INT: hr = ToInteger(v, result.intVal); break;
    case VT_I8: hr = ToInteger(v, result.llVal); break;
    case VT_UI1: hr = ToInteger(v, result.bVal); break;
    case VT_UI2: hr = ToInteger(v, result.uiVal); break;
    case VT_UI4: hr = ToInteger(v, result.ulVal); break;
    case VT_UINT: hr = ToInteger(v, result.uintVal); break;
    case VT_UI8: hr = ToInteger(v, result.ullVal); break;
    case VT_R8: hr = ToDouble(v, result.dblVal); break;
    case VT_R4: {
      double d = 0;
      hr = ToDouble(v, d);
      // Finite values beyond float's range overflow, e.g. 1e39. Infinities and NaN pass through
      // unchanged.
      if (SUCCEEDED(hr) && std::isfinite(d) && std::abs(d) > std::numeric_limits<float>::max())
        hr = DISP_E_OVERFLOW;
      result.fltVal = static_cast<float>(d);
      break;
    }
    case VT_BOOL: hr = ToBool(v, result.boolVal); break;
    case VT_BSTR: hr = ToText(v, result.bstrVal); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (v.kind != Value::Object) return DISP_E_TYPEMISMATCH;
      // A null object converts to a null pointer with success. A non-null one is queried, which
      // gives result its own reference, and an object without the interface is a mismatch.
      result.punkVal = nullptr;
      if (v.object) {
        hr = v.object->QueryInterface(type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                      reinterpret_cast<void**>(&result.punkVal));
        if (FAILED(hr)) hr = DISP_E_TYPEMISMATCH;
      }
      break;
    case VT_ERROR:
      if (v.kind != Value::Error) return DISP_E_TYPEMISMATCH;
      result.scode = v.scode;
      break;
    default: return DISP_E_BADVARTYPE;
  }
  // vt is set only on success, so a failed conversion leaves result marked VT_EMPTY.
  if (SUCCEEDED(hr)) result.vt = type;
  return hr;
}

// These types own nothing, so a variant of one can be copied bit for bit.
bool IsPlainNumber(VARTYPE type) {
  switch (type) {
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_UINT: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL: return true;
    default: return false;
  }
}

}  // namespace

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  // Only a BSTR or interface held directly is owned. BYREF variants point at the caller's storage,
  // so clearing them frees nothing.
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    default: break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_POINTER;
  // Copying onto itself does nothing, because clearing dest first would free src's own string or
  // reference.
  if (dest == src) return S_OK;
  // The copy is finished before dest is cleared, so an allocation failure leaves dest as it was.
  // BYREF pointers are copied as they are.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
    src->punkVal->AddRef();
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_POINTER;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  // A BYREF source is read through into its base type, so VT_BYREF|VT_I4 becomes VT_I4. A VARIANT
  // by reference takes the inner variant's type, which Read refuses if that variant is itself
  // BYREF.
  return VariantChangeType(dest, src, 0, src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal
                                             ? static_cast<VARTYPE>(src->pvarVal->vt & ~VT_BYREF)
                                             : static_cast<VARTYPE>(src->vt & ~VT_BYREF));
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD /*flags*/, VARTYPE type) {
  if (!dest || !src) return E_POINTER;
  // flags are not used. Numbers of the same type are copied bit for bit without going through
  // Value.
  if (src->vt == type && IsPlainNumber(type)) {  // the common case of a script's argument
    if (dest != src) {
      VariantClear(dest);
      *dest = *src;
    }
    return S_OK;
  }
  // The conversion goes into a separate variant, so a failure leaves dest untouched.
  VARIANT result;
  VariantInit(&result);
  Value value;
  Read(*src, value);
  const HRESULT hr = Convert(value, type, result);
  if (FAILED(hr)) return hr;
  VariantClear(dest);  // after the read: dest may be src
  *dest = result;
  return S_OK;
}

std::string VarTypeName(VARTYPE type) {
  // Indexed by the base type's number. A number past the table is written out, so 200 becomes
  // "VT_200", and BYREF adds "|VT_BYREF".
  static const char* const kNames[] = {"VT_EMPTY", "VT_NULL", "VT_I2", "VT_I4", "VT_R4", "VT_R8", "VT_CY",
                                       "VT_DATE", "VT_BSTR", "VT_DISPATCH", "VT_ERROR", "VT_BOOL",
                                       "VT_VARIANT", "VT_UNKNOWN", "VT_DECIMAL", "VT_15", "VT_I1", "VT_UI1",
                                       "VT_UI2", "VT_UI4", "VT_I8", "VT_UI8", "VT_INT", "VT_UINT", "VT_VOID",
                                       "VT_HRESULT"};
  const VARTYPE base = type & ~VT_BYREF;
  std::string name = base < std::size(kNames) ? kNames[base] : "VT_" + std::to_string(base);
  return type & VT_BYREF ? name + "|VT_BYREF" : name;
}

Variant Variant::Int(LONG value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
Variant Variant::Real(DOUBLE value) {
  Variant v;
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}
Variant Variant::Bool(bool value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
Variant Variant::Text(std::string_view utf8) {
  Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = BstrFromUtf8(utf8);
  return v;
}
Variant Variant::Null() {
  Variant v;
  v.vt = VT_NULL;
  return v;
}
Variant Variant::Object(IDispatch* object) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  // Takes its own reference, so the caller keeps the one it had.
  if (object) object->AddRef();
  return v;
}

}  // namespace com
