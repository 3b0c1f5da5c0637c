// The probe: a component object of the test server library kwcomtest.so
// (class "KwComTest.Probe"), with a member for every parameter kind, a
// read-only property, a gap in its dispids, failing members, aggregation and
// IObjectSafety. Tests, benchmarks and the script host's transcripts use it.
#pragma once

#include "platform/com/com.h"

namespace kwcomtest {

using namespace com;

inline constexpr CLSID CLSID_Probe = MakeGuid("{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}");
// The same object, made by a factory that refuses aggregation.
inline constexpr CLSID CLSID_PlainProbe = MakeGuid("{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A11}");
inline constexpr IID IID_IProbe = MakeGuid("{C0A8D3B1-2E4F-4A6B-8C9D-0E1F2A3B4C5D}");
inline constexpr GUID LIBID_KwComTest = MakeGuid("{1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}");

struct IProbe : IDispatch {
  static constexpr const IID& kIid = IID_IProbe;
  virtual HRESULT Add(int a, int b, int* sum) = 0;                     // 7, dispid 1
  virtual HRESULT Concat(BSTR a, BSTR b, BSTR* joined) = 0;            // 8, dispid 2
  virtual HRESULT get_Name(BSTR* name) = 0;                            // 9, dispid 3
  virtual HRESULT put_Name(BSTR name) = 0;                             // 10, dispid 3
  virtual HRESULT get_Serial(int* serial) = 0;                         // 11, dispid 4, read-only
  virtual HRESULT Fail(BSTR message) = 0;                              // 12, dispid 6 (5 is unused)
  virtual HRESULT GbkLength(BSTR text, int* length) = 0;               // 13, dispid 7
  virtual HRESULT Kinds(signed char i1, short i2, int i, long long i8, unsigned char ui1, unsigned short ui2,
                        unsigned int ui, unsigned long long ui8, float r4, double r8, VARIANT_BOOL b, BSTR s,
                        BSTR* text) = 0;                               // 14, dispid 8
  virtual HRESULT Describe(VARIANT value, BSTR* text) = 0;            // 15, dispid 9
  virtual HRESULT Self(IDispatch** self) = 0;                          // 16, dispid 10
  virtual HRESULT get_Flag(VARIANT_BOOL* flag) = 0;                    // 17, dispid 11
  virtual HRESULT put_Flag(VARIANT_BOOL flag) = 0;                     // 18, dispid 11
  virtual HRESULT get_Ratio(double* ratio) = 0;                        // 19, dispid 12
  virtual HRESULT put_Ratio(double ratio) = 0;                         // 20, dispid 12
  virtual HRESULT Same(IDispatch* other, VARIANT_BOOL* same) = 0;      // 21, dispid 13
  virtual HRESULT Box(BSTR text, int* answer) = 0;                     // 22, dispid 14: an OK/Cancel box

 protected:
  ~IProbe() = default;
};

const InterfaceDescription& Describe(const IProbe*);

}  // namespace kwcomtest
