/*
 * Implements the probe component and the server module that publishes it. Probe derives from
 * DispatchObject and implements each IProbe member directly, while Describe(const IProbe*)
 * supplies the dispid table that maps dispatch calls onto those members. Module() builds a single
 * ServerModule from that table and two class records that share one factory. Every member with an
 * out-pointer returns E_POINTER on null before writing anything. The module is handed to
 * KW_COM_SERVER at the end.
 */
#include "platform/com/test_probe.h"

#include <atomic>
#include <string>

#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/vcl/forms.h"

namespace kwcomtest {
namespace {

constexpr const char* kProgId = "KwComTest.Probe";

class Probe final : public DispatchObject<IProbe, ObjectSafety> {
 public:
  // next_serial_ is atomic, so each Probe gets a distinct serial starting at 1: the first gets 1
  // and the second gets 2.
  Probe() : serial_(++next_serial_) {}

  HRESULT Add(int a, int b, int* sum) override {
    if (!sum) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT Concat(BSTR a, BSTR b, BSTR* joined) override {
    if (!joined) return E_POINTER;
    // Copies a and appends b, so the joined BSTR's length is the sum of both lengths; for example
    // "ab" plus "c" gives 3.
    std::u16string text(BstrView(a));
    text += BstrView(b);
    *joined = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = Bstr(name_.View()).Detach();
    return S_OK;
  }
  HRESULT put_Name(BSTR name) override {
    name_ = Bstr(BstrView(name));
    return S_OK;
  }
  HRESULT get_Serial(int* serial) override {
    if (!serial) return E_POINTER;
    *serial = serial_;
    return S_OK;
  }
  HRESULT Fail(BSTR message) override {
    // Throwing and catching sends the message through ReportException, the same call Invoke makes
    // for a thrown exception, so callers see how a sys::Exception becomes an HRESULT with error
    // info.
    try {
      throw sys::Exception(BstrToUtf8(message));
    } catch (...) {
      return ReportException(kProgId, IID_IProbe);
    }
  }
  HRESULT GbkLength(BSTR text, int* length) override {
    if (!length) return E_POINTER;
    const auto gbk = BstrToGbk(text);
    // BstrToGbk gives an empty result when a character has no GBK form, and the error is then
    // reported instead of a length.
    if (!gbk) return ReportError("文本含有GBK无法表示的字符", kProgId, IID_IProbe);
    *length = static_cast<int>(gbk->size());
    return S_OK;
  }
  HRESULT Kinds(signed char i1, short i2, int i, long long i8, unsigned char ui1, unsigned short ui2,
                unsigned int ui, unsigned long long ui8, float r4, double r8, VARIANT_BOOL b, BSTR s,
                BSTR* text) override {
    if (!text) return E_POINTER;
    // std::to_string promotes signed char and unsigned char to int, so -1 prints as "-1" rather
    // than a character. Floats go through Text, and a VARIANT_BOOL other than true or false prints
    // as "?".
    std::string out = std::to_string(i1) + " " + std::to_string(i2) + " " + std::to_string(i) + " " +
                      std::to_string(i8) + " " + std::to_string(ui1) + " " + std::to_string(ui2) + " " +
                      std::to_string(ui) + " " + std::to_string(ui8) + " " + Text(r4) + " " + Text(r8) + " " +
                      (b == VARIANT_TRUE ? "true" : b == VARIANT_FALSE ? "false" : "?") + " " + BstrToUtf8(s);
    *text = BstrFromUtf8(out);
    return S_OK;
  }
  HRESULT Describe(VARIANT value, BSTR* text) override {
    if (!text) return E_POINTER;
    Variant as_text;
    // When the value cannot become a BSTR, only the type name is returned; a VT_I4 of 5 gives the
    // type name, a space and "5".
    const bool shown = SUCCEEDED(VariantChangeType(&as_text, &value, 0, VT_BSTR));
    *text = BstrFromUtf8(VarTypeName(value.vt) + (shown ? " " + BstrToUtf8(as_text.bstrVal) : ""));
    return S_OK;
  }
  HRESULT Self(IDispatch** self) override {
    if (!self) return E_POINTER;
    // QueryInterface adds the reference the caller receives, so the caller must release it.
    return QueryInterface(IID_IDispatch, reinterpret_cast<void**>(self));
  }
  HRESULT get_Flag(VARIANT_BOOL* flag) override {
    if (!flag) return E_POINTER;
    *flag = flag_;
    return S_OK;
  }
  HRESULT put_Flag(VARIANT_BOOL flag) override {
    // Any nonzero input is stored as VARIANT_TRUE, so get_Flag only ever returns VARIANT_TRUE or
    // VARIANT_FALSE.
    flag_ = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Ratio(double* ratio) override {
    if (!ratio) return E_POINTER;
    *ratio = ratio_;
    return S_OK;
  }
  HRESULT put_Ratio(double ratio) override {
    ratio_ = ratio;
    return S_OK;
  }
  HRESULT Same(IDispatch* other, VARIANT_BOOL* same) override {
    if (!same) return E_POINTER;
    ComPtr<IUnknown> mine, theirs;
    // Identity is compared through IUnknown, as COM requires. A null other leaves theirs null,
    // which gives false while this object's IUnknown is non-null, and both references are released
    // by ComPtr.
    QueryInterface(IID_IUnknown, mine.PutVoid());
    if (other) other->QueryInterface(IID_IUnknown, theirs.PutVoid());
    *same = mine.Get() == theirs.Get() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Box(BSTR text, int* answer) override {
    if (!answer) return E_POINTER;
    *answer = vcl::MessageBox(BstrToUtf8(text), "KwComTest", vcl::MB_OKCANCEL | vcl::MB_ICONQUESTION);
    return S_OK;
  }

 private:
  template <class T>
  static std::string Text(T value) {
    Variant v;
    // T picks VT_R4 for float-sized types and VT_R8 otherwise, so the number is formatted the way
    // VariantChangeType converts it, not with std::to_string's fixed six decimals.
    v.vt = sizeof(T) == sizeof(float) ? VT_R4 : VT_R8;
    if constexpr (sizeof(T) == sizeof(float)) v.fltVal = value; else v.dblVal = value;
    VariantChangeType(&v, &v, 0, VT_BSTR);
    return BstrToUtf8(v.bstrVal);
  }

  static inline std::atomic<int> next_serial_{0};
  const int serial_;
  Bstr name_;
  VARIANT_BOOL flag_ = VARIANT_FALSE;
  double ratio_ = 0;
};

ServerModule& Module() {
  static ServerModule module(
      TypeLibraryDescription{"KwComTest", "KwComTest Library", LIBID_KwComTest, 1, 0, 0x409,
                             {&kwcomtest::Describe(static_cast<const IProbe*>(nullptr))}},
      [] {
        ClassRecord probe;
        probe.clsid = CLSID_Probe;
        probe.prog_id = kProgId;
        probe.description = "KwComTest Probe";
        probe.categories = {CATID_SafeForScripting, CATID_SafeForInitializing};
        probe.create = &CreateObject<Probe>;
        // The plain record copies probe and then changes its identity, drops the safety categories
        // and disables aggregation; both records still create Probe objects.
        ClassRecord plain = probe;
        plain.clsid = CLSID_PlainProbe;
        plain.prog_id = "KwComTest.PlainProbe";
        plain.description = "KwComTest Probe without aggregation";
        plain.categories.clear();
        plain.aggregatable = false;
        return std::vector<ClassRecord>{probe, plain};
      }());
  // Being a static local, this lambda runs only once, on the first Module() call, so the finalizer
  // is set exactly once.
  static const bool finaliser_set = [] {
    module.SetFinalizer([] { sys::OutputDebugString("KwComTest: last apartment ended"); });
    return true;
  }();
  (void)finaliser_set;
  return module;
}

}  // namespace

const InterfaceDescription& Describe(const IProbe*) {
  static const InterfaceDescription description(
      "IProbe", IID_IProbe, kProgId,
      {Method("Add", 1, &IProbe::Add), Method("Concat", 2, &IProbe::Concat),
       PropertyGet("Name", 3, &IProbe::get_Name), PropertyPut("Name", 3, &IProbe::put_Name),
       PropertyGet("Serial", 4, &IProbe::get_Serial), Method("Fail", 6, &IProbe::Fail),
       Method("GbkLength", 7, &IProbe::GbkLength), Method("Kinds", 8, &IProbe::Kinds),
       Method("Describe", 9, &IProbe::Describe), Method("Self", 10, &IProbe::Self),
       PropertyGet("Flag", 11, &IProbe::get_Flag), PropertyPut("Flag", 11, &IProbe::put_Flag),
       PropertyGet("Ratio", 12, &IProbe::get_Ratio), PropertyPut("Ratio", 12, &IProbe::put_Ratio),
       Method("Same", 13, &IProbe::Same), Method("Box", 14, &IProbe::Box)});
  return description;
}

}  // namespace kwcomtest

KW_COM_SERVER(kwcomtest::Module)
