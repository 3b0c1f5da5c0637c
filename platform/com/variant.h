// VARIANT: a typed value as the automation interfaces pass it, and the
// coercion between its types.
//
// Coercion (VariantChangeType) follows the platform where its rule is
// certain and one table of this project elsewhere:
// - reals to integers round half to even; a value outside the target's range,
//   a negative number to an unsigned type included, is DISP_E_OVERFLOW;
// - NULL converts to nothing but NULL and EMPTY: DISP_E_TYPEMISMATCH;
// - EMPTY is 0, "" and false;
// - texts are read and written without the locale: decimal integers, reals
//   with '.', booleans "true"/"false" in any case (written "True"/"False");
//   surrounding spaces are ignored, anything else is DISP_E_TYPEMISMATCH;
// - true is -1 as a signed number and 1 as an unsigned one;
// - objects convert between DISPATCH and UNKNOWN only (by QueryInterface);
//   ERROR converts to nothing else;
// - a VT_BYREF source is read through its pointer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"

namespace com {

using VARTYPE = std::uint16_t;
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_BYREF = 0x4000,
};

// A distinct type, so that a parameter declared VARIANT_BOOL is told from a short.
enum VARIANT_BOOL : std::int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
    void* byref;
    void* pRecord[2];  // the platform's size: 24 bytes in all
  };
};
using VARIANTARG = VARIANT;

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // the arguments, last first
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

inline void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->pRecord[0] = v->pRecord[1] = nullptr;
}
// Frees what the variant owns (a BSTR, an object reference) and empties it.
HRESULT VariantClear(VARIANT* v);
// dest := a copy of src (BSTRs copied, objects AddRef'ed; a BYREF copied as the reference).
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, a BYREF source read through its pointer.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// dest := src coerced to type (dest may be src). On failure dest is unchanged.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE type);
// The name of a type for messages ("VT_I4", "VT_BSTR|VT_BYREF").
std::string VarTypeName(VARTYPE type);

// An owned VARIANT.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const VARIANT& other) {
    VariantInit(this);
    VariantCopy(this, &other);
  }
  Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
  Variant(Variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
  Variant& operator=(Variant other) noexcept {
    std::swap(static_cast<VARIANT&>(*this), static_cast<VARIANT&>(other));
    return *this;
  }
  ~Variant() { VariantClear(this); }

  static Variant Int(LONG value);
  static Variant Real(DOUBLE value);
  static Variant Bool(bool value);
  static Variant Text(std::string_view utf8);
  static Variant Null();
  static Variant Object(IDispatch* object);  // AddRef'ed
  // Takes over what v owns.
  static Variant Attach(VARIANT& v) {
    Variant result;
    static_cast<VARIANT&>(result) = v;
    VariantInit(&v);
    return result;
  }
  VARIANT Detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }
};

}  // namespace com
