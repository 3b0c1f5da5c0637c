/*
 * Checks VARIANT coercion, BSTR storage and conversion, and GUID text against the rules in
 * variant.h. The main test is a table: Make builds each source variant from a type, a number and a
 * text, and VariantChangeType converts it. Show or Code then turns the result into one string, so
 * each case needs a single comparison. Separate tests cover sources read through VT_BYREF
 * pointers, conversion in place, the BSTR memory layout, strict GBK conversion and GUID parsing.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace com {
namespace {

// Writes only the union member that matches vt. Types with no case here, such as VT_EMPTY and
// VT_NULL, keep the zeroed payload that Variant's constructor left.
Variant Make(VARTYPE vt, double number, std::u16string_view text = {}) {
  Variant v;
  v.vt = vt;
  switch (vt) {
    case VT_I1: v.cVal = static_cast<CHAR>(number); break;
    case VT_I2: v.iVal = static_cast<SHORT>(number); break;
    case VT_I4: v.lVal = static_cast<LONG>(number); break;
    case VT_INT: v.intVal = static_cast<INT>(number); break;
    case VT_I8: v.llVal = static_cast<LONGLONG>(number); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(number); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(number); break;
    case VT_UI8: v.ullVal = static_cast<ULONGLONG>(number); break;
    case VT_R4: v.fltVal = static_cast<float>(number); break;
    case VT_R8: v.dblVal = number; break;
    // Any nonzero number becomes VARIANT_TRUE (-1), the only true value Show accepts.
    case VT_BOOL: v.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    // Allocated with an explicit length, so texts with embedded zeros keep every character.
    case VT_BSTR: v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); break;
    case VT_ERROR: v.scode = static_cast<SCODE>(number); break;
    default: break;
  }
  return v;
}

// The converted value as text, for one comparison per case.
std::string Show(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    // CHAR is promoted to int here, so it prints as a number, not as a character.
    case VT_I1: return std::to_string(v.cVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_INT: return std::to_string(v.intVal);
    case VT_I8: return std::to_string(v.llVal);
    case VT_UI1: return std::to_string(v.bVal);
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_UI4: return std::to_string(v.ulVal);
    case VT_UINT: return std::to_string(v.uintVal);
    case VT_UI8: return std::to_string(v.ullVal);
    // std::to_string prints six decimals, so the expected text for a real looks like "7.000000".
    case VT_R4: return std::to_string(v.fltVal);
    case VT_R8: return std::to_string(v.dblVal);
    case VT_BOOL:
      if (v.boolVal == VARIANT_TRUE) return "true";
      // Any other stored value prints as "bad bool", so a converter that writes 1 for true fails
      // the comparison.
      return v.boolVal == VARIANT_FALSE ? "false" : "bad bool";
    case VT_BSTR: return "'" + BstrToUtf8(v.bstrVal) + "'";
    // Types without a value of their own print as their name, for example "VT_DISPATCH".
    default: return VarTypeName(v.vt);
  }
}

struct Case {
  VARTYPE from;
  double number;
  std::u16string_view text;
  VARTYPE to;
  std::string expected;  // Show() of the result, or the failure code
};

// Maps each failure HRESULT to the short word used in the table's expected column; any other code
// prints as its number.
std::string Code(HRESULT hr) {
  switch (hr) {
    case DISP_E_OVERFLOW: return "overflow";
    case DISP_E_TYPEMISMATCH: return "mismatch";
    case DISP_E_BADVARTYPE: return "badvartype";
    default: return "code " + std::to_string(hr);
  }
}

TEST(VariantChangeType, Table) {
  // Beyond the range of float and of every integer type, so both real-to-real and real-to-integer
  // conversions must overflow.
  const double kHuge = 1e300;
  // Example: {VT_R8, -0.6, VT_UI1} rounds to -1, which is below the range of UI1, so it overflows.
  // -0.4 rounds to 0, which fits. 2.5 rounds half to even to 2, and 3.5 rounds to 4.
  const Case cases[] = {
      // reals to integers: half to even, range checked
      {VT_R8, 2.5, {}, VT_I4, "2"},
      {VT_R8, 3.5, {}, VT_I4, "4"},
      {VT_R8, -2.5, {}, VT_I4, "-2"},
      {VT_R8, 1.4999, {}, VT_INT, "1"},
      {VT_R4, 0.5, {}, VT_I2, "0"},
      {VT_R8, 127.5, {}, VT_I1, "overflow"},
      {VT_R8, 2147483647.4, {}, VT_I4, "2147483647"},
      {VT_R8, 2147483647.5, {}, VT_I4, "overflow"},
      {VT_R8, -0.4, {}, VT_UI1, "0"},
      {VT_R8, -0.6, {}, VT_UI1, "overflow"},
      {VT_R8, kHuge, {}, VT_I8, "overflow"},
      {VT_R8, kHuge, {}, VT_R4, "overflow"},
      {VT_R8, std::nan(""), {}, VT_I4, "overflow"},
      // integers between themselves
      {VT_I4, -1, {}, VT_UI4, "overflow"},
      {VT_I4, -1, {}, VT_UI8, "overflow"},
      {VT_I4, 300, {}, VT_UI1, "overflow"},
      {VT_I4, 255, {}, VT_UI1, "255"},
      {VT_I8, 40000, {}, VT_I2, "overflow"},
      {VT_UI4, 4294967295.0, {}, VT_INT, "overflow"},
      {VT_UI4, 4294967295.0, {}, VT_I8, "4294967295"},
      {VT_I4, 7, {}, VT_R8, "7.000000"},
      // booleans
      {VT_BOOL, 1, {}, VT_I4, "-1"},
      {VT_BOOL, 1, {}, VT_UI1, "1"},
      {VT_BOOL, 0, {}, VT_R8, "0.000000"},
      {VT_I4, 2, {}, VT_BOOL, "true"},
      {VT_R8, 0, {}, VT_BOOL, "false"},
      {VT_BOOL, 1, {}, VT_BSTR, "'True'"},
      // texts, read without the locale
      {VT_BSTR, 0, u" 42 ", VT_I4, "42"},
      {VT_BSTR, 0, u"+7", VT_INT, "7"},
      {VT_BSTR, 0, u"2.5", VT_I4, "2"},
      {VT_BSTR, 0, u"1e3", VT_I2, "1000"},
      {VT_BSTR, 0, u"-1", VT_UI2, "overflow"},
      {VT_BSTR, 0, u"18446744073709551615", VT_UI8, "18446744073709551615"},
      {VT_BSTR, 0, u"1e400", VT_R8, "overflow"},
      {VT_BSTR, 0, u"1e-400", VT_R8, "0.000000"},
      {VT_BSTR, 0, u"1,5", VT_R8, "mismatch"},
      {VT_BSTR, 0, u"abc", VT_I4, "mismatch"},
      {VT_BSTR, 0, u"", VT_I4, "mismatch"},
      {VT_BSTR, 0, u"inf", VT_R8, "mismatch"},
      {VT_BSTR, 0, u"0x10", VT_I4, "mismatch"},
      {VT_BSTR, 0, std::u16string_view(u"1\0" "2", 3), VT_I4, "mismatch"},  // embedded zero
      {VT_BSTR, 0, u"TRUE", VT_BOOL, "true"},
      {VT_BSTR, 0, u"fAlSe", VT_BOOL, "false"},
      {VT_BSTR, 0, u"0", VT_BOOL, "false"},
      {VT_BSTR, 0, u"yes", VT_BOOL, "mismatch"},
      {VT_BSTR, 0, u"true", VT_I4, "mismatch"},
      {VT_BSTR, 0, std::u16string_view(u"a\0b", 3), VT_BSTR, std::string("'a\0b'", 5)},
      {VT_BSTR, 0, u"\xD83D\xDE00", VT_BSTR, "'😀'"},  // a surrogate pair
      // numbers to text
      {VT_I4, -12, {}, VT_BSTR, "'-12'"},
      {VT_R8, 0.1, {}, VT_BSTR, "'0.1'"},
      {VT_R4, 0.1, {}, VT_BSTR, "'0.1'"},
      {VT_R8, 1e21, {}, VT_BSTR, "'1e+21'"},
      // EMPTY, NULL, ERROR
      {VT_EMPTY, 0, {}, VT_I4, "0"},
      {VT_EMPTY, 0, {}, VT_BSTR, "''"},
      {VT_EMPTY, 0, {}, VT_BOOL, "false"},
      {VT_NULL, 0, {}, VT_I4, "mismatch"},
      {VT_NULL, 0, {}, VT_BSTR, "mismatch"},
      {VT_NULL, 0, {}, VT_NULL, "null"},
      {VT_I4, 1, {}, VT_NULL, "mismatch"},
      {VT_I4, 1, {}, VT_EMPTY, "empty"},
      {VT_ERROR, 5, {}, VT_I4, "mismatch"},
      {VT_I4, 1, {}, VT_DISPATCH, "mismatch"},
      {VT_I4, 1, {}, VT_VARIANT, "badvartype"},
      {VT_I4, 1, {}, 99, "badvartype"},
  };
  for (const Case& c : cases) {
    const Variant source = Make(c.from, c.number, c.text);
    // Adds the source and target types to any failure message, so the failing row can be
    // identified.
    SCOPED_TRACE(VarTypeName(c.from) + " " + Show(source) + " -> " + VarTypeName(c.to));
    Variant result;
    const HRESULT hr = VariantChangeType(&result, &source, 0, c.to);
    EXPECT_EQ(SUCCEEDED(hr) ? Show(result) : Code(hr), c.expected);
    // result starts as VT_EMPTY, and a failed conversion must leave it that way.
    EXPECT_EQ(result.vt, SUCCEEDED(hr) ? c.to : VARTYPE{VT_EMPTY});  // untouched on failure
  }
}

TEST(VariantChangeType, ReadsThroughByRef) {
  LONG number = 300;
  Bstr text(std::string_view("12"));
  // A VT_BSTR|VT_BYREF variant points at a BSTR variable, not at the characters, so the BSTR needs
  // a local to point to.
  BSTR raw = text.Get();
  // Read through VT_VARIANT|VT_BYREF, this 2.5 rounds to the even number 2.
  Variant inner = Variant::Real(2.5);
  struct {
    VARTYPE vt;
    void* pointer;
    VARTYPE to;
    std::string expected;
  } cases[] = {
      {VT_I4 | VT_BYREF, &number, VT_I2, "300"},
      {VT_I4 | VT_BYREF, &number, VT_UI1, "overflow"},
      {VT_BSTR | VT_BYREF, &raw, VT_INT, "12"},
      {VT_VARIANT | VT_BYREF, static_cast<VARIANT*>(&inner), VT_I4, "2"},
      {VT_I4 | VT_BYREF, nullptr, VT_I4, "badvartype"},
  };
  for (const auto& c : cases) {
    Variant source;
    source.vt = c.vt;
    source.byref = c.pointer;
    Variant result;
    // The source carries only a pointer; the value behind it decides the result. That is why 300
    // fits I2 but overflows UI1.
    const HRESULT hr = VariantChangeType(&result, &source, 0, c.to);
    EXPECT_EQ(SUCCEEDED(hr) ? Show(result) : Code(hr), c.expected) << VarTypeName(c.vt);
  }
}

TEST(VariantChangeType, InPlace) {
  Variant v = Variant::Text("17");
  // dest and src are the same variant here, which the header allows. The BSTR source has to be
  // read before it is replaced.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 17);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrToUtf8(v.bstrVal), "17");
}

TEST(Bstr, LayoutAndEmbeddedZeros) {
  const char16_t text[] = u"a\0bc";
  // Four characters at two bytes each give a byte length of 8. The embedded zero counts toward the
  // length.
  BSTR b = SysAllocStringLen(text, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(SysStringByteLen(b), 8u);
  std::uint32_t prefix;
  // The byte length sits in the four bytes just before the first character. It is read with memcpy
  // rather than through a cast pointer.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 8u);  // the length in bytes before the characters
  EXPECT_EQ(b[4], 0);     // and a zero after them
  Variant copy;
  Variant original;
  original.vt = VT_BSTR;
  original.bstrVal = b;
  ASSERT_EQ(VariantCopy(&copy, &original), S_OK);
  // VariantCopy gives the copy its own buffer, and the comparison below shows the embedded zero
  // survives.
  EXPECT_NE(copy.bstrVal, b);
  EXPECT_EQ(BstrView(copy.bstrVal), std::u16string_view(text, 4));
  EXPECT_EQ(SysStringLen(nullptr), 0u);  // null is the empty text
  EXPECT_EQ(BstrToUtf8(nullptr), "");
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(Bstr, GbkIsStrict) {
  // BstrToGbk must return nullopt for any character that GBK cannot hold, rather than substitute
  // another character.
  EXPECT_EQ(BstrToGbk(Bstr(std::string_view("中a")).Get()), "\xD6\xD0" "a");
  EXPECT_EQ(BstrToGbk(Bstr(std::string_view("한")).Get()), std::nullopt);
  EXPECT_EQ(BstrToGbk(Bstr(std::u16string_view(u"\xD800")).Get()), std::nullopt);  // lone surrogate
  EXPECT_EQ(BstrToUtf8(Bstr::Attach(BstrFromGbk("\xD6\xD0")).Get()), "中");
}

TEST(Guid, Text) {
  const GUID g = MakeGuid("{3e148eda-2b7c-407c-a081-6e5a8bb9f0ef}");
  EXPECT_EQ(GuidToString(g), "{3E148EDA-2B7C-407C-A081-6E5A8BB9F0EF}");
  EXPECT_EQ(g.Data1, 0x3E148EDAu);
  EXPECT_EQ(g.Data4[7], 0xEF);
  // Rejected forms, in order: empty, no braces, a last group one digit short, a hyphen moved one
  // place, a non-hex digit, and a space in place of a hyphen.
  for (const char* bad : {"", "3E148EDA-2B7C-407C-A081-6E5A8BB9F0EF", "{3E148EDA-2B7C-407C-A081-6E5A8BB9F0E}",
                          "{3E148EDA-2B7C-407C-A0816-E5A8BB9F0EF}", "{3E148EDA-2B7C-407C-A081-6E5A8BB9F0EG}",
                          "{3E148EDA 2B7C-407C-A081-6E5A8BB9F0EF}"})
    EXPECT_EQ(GuidFromString(bad), std::nullopt) << bad;
  GUID a{}, b{};
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  // Two generated GUIDs must differ, and each must survive a round trip through its text form.
  EXPECT_FALSE(a == b);
  EXPECT_EQ(GuidFromString(GuidToString(a)), a);
  // Index 15 is the first digit of the third group, just after "{", eight digits and a hyphen,
  // then four digits and a hyphen. It holds the version.
  EXPECT_EQ(GuidToString(a)[15], '4');  // version 4
  CLSID clsid;
  EXPECT_EQ(CLSIDFromString(u"{3E148EDA-2B7C-407C-A081-6E5A8BB9F0EF}", &clsid), S_OK);
  EXPECT_EQ(clsid, g);
  // A name that is not a braced GUID fails with CO_E_CLASSSTRING.
  EXPECT_EQ(CLSIDFromString(u"KwBSClient.Main", &clsid), CO_E_CLASSSTRING);
}

}  // namespace
}  // namespace com
