// The component object model's basic types: GUIDs and their text, result
// codes with the platform's numbers, and the well-known interface and
// category ids.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace com {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT = int;
using UINT = unsigned int;
using CHAR = signed char;
using FLOAT = float;
using DOUBLE = double;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using HRESULT = std::int32_t;
using SCODE = LONG;

// Sixteen bytes with no padding (4 + 2 + 2 + 8), so equality can compare the raw bytes.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  // At run time this compares the whole struct byte by byte. During constant evaluation memcmp is
  // not allowed, so the fields are compared one by one, with the same result.
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (!std::is_constant_evaluated()) return std::memcmp(&a, &b, sizeof a) == 0;
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int k = 0; k < 8; ++k)
      if (a.Data4[k] != b.Data4[k]) return false;
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex digits.
std::string GuidToString(const GUID& guid);
namespace detail {
// Returns -1 for anything that is not a hex digit, and the caller treats that as a parse failure.
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Needs exactly 38 characters: the braces, 32 hex digits, and dashes at indexes 9, 14, 19 and 24.
// The loop reads pairs starting at index 1. At a dash it steps back one, so the next +2 lands just
// after the dash (9 becomes 10). The last pair starts at 35, which makes 16 bytes.
constexpr bool ParseGuid(std::string_view text, GUID& g) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  std::uint8_t bytes[16]{};
  int count = 0;
  for (std::size_t i = 1; i + 1 < text.size(); i += 2) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return false;
      --i;  // the pair starts after the dash
      continue;
    }
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    // A dash or any other character where a digit belongs fails here.
    if (high < 0 || low < 0) return false;
    bytes[count++] = static_cast<std::uint8_t>(high << 4 | low);
  }
  if (count != 16) return false;
  // Digits are read most significant first: "{0C22552C-7131-..." gives Data1 0x0C22552C and Data2
  // 0x7131, while Data4 keeps the last eight bytes in the order written.
  g.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
            static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int k = 0; k < 8; ++k) g.Data4[k] = bytes[8 + k];
  return true;
}
}  // namespace detail

// Reads the braced form, hex digits in either case; nullopt for anything else.
std::optional<GUID> GuidFromString(std::string_view text);
// A GUID from a literal (the ids compiled into a library); a malformed one
// does not compile where the GUID is constexpr.
consteval GUID MakeGuid(std::string_view text) {
  // A throw cannot be evaluated inside a consteval function, so a bad literal stops the build
  // instead of yielding a GUID.
  GUID g{};
  if (!detail::ParseGuid(text, g)) throw "malformed GUID literal";
  return g;
}
// A new random GUID (version 4).
HRESULT CoCreateGuid(GUID* guid);
// CLSIDFromString: CO_E_CLASSSTRING when the text is not a braced GUID.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

// Only the sign bit decides: S_FALSE, which is 1, is still a success.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Reinterprets the 32-bit code as signed, so 0x80004005 becomes negative and therefore FAILED.
constexpr HRESULT MakeHresult(std::uint32_t value) { return static_cast<HRESULT>(value); }
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t error) {
  // Zero stays S_OK. Any other error keeps its low 16 bits under 0x80070000: 5 gives 0x80070005,
  // the value of E_ACCESSDENIED, and 0x7E gives HRESULT_MOD_NOT_FOUND.
  return error == 0 ? 0 : MakeHresult((error & 0xFFFF) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
// A positive code, so it counts as success while still differing from S_OK.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106);
constexpr HRESULT RPC_E_WRONG_THREAD = MakeHresult(0x8001010E);
constexpr HRESULT SELFREG_E_TYPELIB = MakeHresult(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201);
// These are the dispatch codes that Invoke and argument conversion return.
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000F);
// The loader's codes for a missing library and a missing entry point.
constexpr HRESULT HRESULT_MOD_NOT_FOUND = MakeHresult(0x8007007E);
constexpr HRESULT HRESULT_PROC_NOT_FOUND = MakeHresult(0x8007007F);

// IID_NULL is a reference to this same object, not a second copy.
inline constexpr GUID GUID_NULL{};
inline constexpr const IID& IID_NULL = GUID_NULL;
// Each id is parsed at compile time by MakeGuid, so a typo in any of these literals fails the
// build.
inline constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IErrorInfo = MakeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ICreateErrorInfo = MakeGuid("{22F03340-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_IObjectSafety = MakeGuid("{CB5BDC81-93C1-11CF-8F20-00805F2CD064}");
// The automation marshaller, proxy of every dual interface.
inline constexpr CLSID CLSID_PSOAInterface = MakeGuid("{00020424-0000-0000-C000-000000000046}");
// Category ids are GUIDs too and are parsed the same way.
inline constexpr CATID CATID_SafeForScripting = MakeGuid("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
inline constexpr CATID CATID_SafeForInitializing = MakeGuid("{7DD95802-9882-11CF-9FA9-00AA006C42C4}");

}  // namespace com
