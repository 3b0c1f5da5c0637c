// Interface descriptions as a server writes them: slots, parameter types and
// results come from the member-function pointers.
#include "platform/com/type_info.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/com/object.h"

// Checks that descriptions built from member-function pointers agree with the interface, and that
// the generic dispatch runs on them. The first test compares each ISample member's name, dispid,
// kind, v-table slot, parameter types and result with a table, then probes lookup by name and
// kind. The second tests name matching by case, length and script. The third calls Invoke on a
// live Sample: a thrown exception must come back as EXCEPINFO, a wrong argument type must be
// reported with its index, and the object count must return to zero.
KW_COM_LIBRARY_COUNT()

namespace com {
namespace {

constexpr IID IID_ISample = MakeGuid("{0C22552C-7131-45B7-8104-956E120349C3}");

// Slots 0 to 2 are IUnknown's and 3 to 6 are IDispatch's, so the first own member lands in slot 7,
// as the trailing numbers say and the first test checks.
struct ISample : IDispatch {
  static constexpr const IID& kIid = IID_ISample;
  virtual HRESULT Show() = 0;                                                  // 7
  virtual HRESULT get_Caption(BSTR* caption) = 0;                              // 8
  virtual HRESULT put_Caption(BSTR caption) = 0;                               // 9
  virtual HRESULT Initialize(BSTR host, int port, VARIANT_BOOL passive) = 0;  // 10
  // The last parameter points to a VARIANT, so it is the result: the described parameters are only
  // VT_VARIANT and VT_DISPATCH.
  virtual HRESULT Pick(VARIANT value, IDispatch* other, VARIANT* picked) = 0;  // 11

 protected:
  ~ISample() = default;
};

// The overload is chosen by the pointer's static type, and the static is built on the first call
// and shared after it. Caption's getter and setter share dispid 3 and differ only in kind.
const InterfaceDescription& Describe(const ISample*) {
  static const InterfaceDescription description(
      "ISample", IID_ISample, "Sample.Object",
      {Method("Show", 1, &ISample::Show), PropertyGet("Caption", 3, &ISample::get_Caption),
       PropertyPut("Caption", 3, &ISample::put_Caption), Method("Initialize", 4, &ISample::Initialize),
       Method("Pick", 5, &ISample::Pick)});
  return description;
}

class Sample final : public DispatchObject<ISample> {
 public:
  HRESULT Show() override { throw std::runtime_error("no window"); }  // caught by Invoke
  HRESULT get_Caption(BSTR* caption) override { return *caption = BstrFromUtf8(caption_), S_OK; }
  HRESULT put_Caption(BSTR caption) override { return caption_ = BstrToUtf8(caption), S_OK; }
  HRESULT Initialize(BSTR, int, VARIANT_BOOL) override { return S_OK; }
  HRESULT Pick(VARIANT value, IDispatch*, VARIANT* picked) override { return VariantCopy(picked, &value); }

 private:
  std::string caption_;
};

TEST(InterfaceDescription, ComesFromTheMemberFunctions) {
  const auto& members = Describe(static_cast<const ISample*>(nullptr)).Members();
  // get_Caption takes only its BSTR* result, so its params are empty, while put_Caption lists
  // VT_BSTR.
  struct Expected {
    const char* name;
    DISPID id;
    InvokeKind kind;
    int slot;
    std::vector<VARTYPE> params;
    VARTYPE result;
  } expected[] = {
      {"Show", 1, InvokeKind::Method, 7, {}, VT_EMPTY},
      {"Caption", 3, InvokeKind::PropertyGet, 8, {}, VT_BSTR},
      {"Caption", 3, InvokeKind::PropertyPut, 9, {VT_BSTR}, VT_EMPTY},
      {"Initialize", 4, InvokeKind::Method, 10, {VT_BSTR, VT_INT, VT_BOOL}, VT_EMPTY},
      {"Pick", 5, InvokeKind::Method, 11, {VT_VARIANT, VT_DISPATCH}, VT_VARIANT},
  };
  ASSERT_EQ(members.size(), std::size(expected));
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(members[i].name, expected[i].name);
    EXPECT_EQ(members[i].dispid, expected[i].id);
    EXPECT_EQ(members[i].kind, expected[i].kind);
    EXPECT_EQ(members[i].slot, expected[i].slot);
    EXPECT_EQ(members[i].params, expected[i].params);
    EXPECT_EQ(members[i].result, expected[i].result);
  }
  const InterfaceDescription& d = Describe(static_cast<const ISample*>(nullptr));
  EXPECT_EQ(d.IdOfName(u"CAPTION"), 3);
  // A prefix of a name is not the name: the whole length must match.
  EXPECT_EQ(d.IdOfName(u"captio"), DISPID_UNKNOWN);
  EXPECT_EQ(d.IdOfName(u""), DISPID_UNKNOWN);
  // Dispid 3 exists only as property get and put, so asking for it as a method finds nothing.
  EXPECT_EQ(d.Find(3, InvokeKind::Method), nullptr);
}

// Names are kept two ways (short ASCII ones beside the hash, the rest apart);
// a lookup finds each by any ASCII case and nothing that only resembles it.
TEST(InterfaceDescription, FindsNamesOfEveryLengthAndScript) {
  // Every member reuses ISample::Show because only names and dispids are looked up here. The
  // sixteen- and seventeen-character names and the two non-ASCII names reach both ways that names
  // are kept.
  const InterfaceDescription d(
      "IWide", GUID_NULL, "Wide",
      {Method("SixteenCharsLong", 1, &ISample::Show), Method("SeventeenCharsLong", 2, &ISample::Show),
       Method("\u540d\u79f0", 3, &ISample::Show), Method("\u00c9tat", 4, &ISample::Show),
       Method("A", 5, &ISample::Show)});
  const struct {
    std::u16string name;
    DISPID id;
  } cases[] = {
      {u"sixteencharslong", 1},   {u"SIXTEENCHARSLONG", 1}, {u"SixteenCharsLon", DISPID_UNKNOWN},
      {u"seventeencharslong", 2}, {u"SeventeenCharsLongX", DISPID_UNKNOWN},
      {u"\u540d\u79f0", 3},         {u"\u540d", DISPID_UNKNOWN},
      {u"\u00c9TAT", 4},           {u"\u00e9tat", DISPID_UNKNOWN},  // only ASCII letters fold
      {u"a", 5},                  {u"B", DISPID_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(d.IdOfName(c.name), c.id) << sys::Utf16ToUtf8(c.name);
}

TEST(InterfaceDescription, AnExceptionInAMemberBecomesErrorInformation) {
  ComPtr<ISample> sample;
  ASSERT_EQ(CreateObject<Sample>(nullptr, IID_ISample, sample.PutVoid()), S_OK);
  EXPECT_EQ(ThisLibrary().Objects(), 1);
  DISPPARAMS none{};
  EXCEPINFO exception{};
  // Dispid 1 is Show, which throws. Invoke answers DISP_E_EXCEPTION with the description's source
  // and the exception's text. The caller owns both strings, so they are freed, and the error
  // information is cleared.
  EXPECT_EQ(sample->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &exception, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(BstrToUtf8(exception.bstrSource), "Sample.Object");
  EXPECT_EQ(BstrToUtf8(exception.bstrDescription), "no window");
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SetErrorInfo(0, nullptr);

  Variant value = Variant::Text("x"), picked;
  // Arguments arrive last first: args[0] is other and args[1] is value. Null does not convert to
  // an object, so index 0 is written over the 9.
  VARIANT args[2] = {Variant::Null(), value};  // last first: other = null is refused as an object
  DISPPARAMS params{args, nullptr, 2, 0};
  UINT arg_error = 9;
  EXPECT_EQ(sample->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &params, &picked, nullptr, &arg_error),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_error, 0u);
  // Releasing the only reference destroys the object, so the count drops back to zero.
  sample.Reset();
  EXPECT_EQ(ThisLibrary().Objects(), 0);
}

}  // namespace
}  // namespace com
