// The tools library's component server, loaded through its registration and
// called by name as a page's script calls it.
#include "tools/automation/box_recorder.h"
#include "tools/automation/tools_server.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/registry.h"
#include "platform/base/string_list.h"
#include "platform/base/test_folder.h"
#include "platform/vcl/forms.h"

namespace bstools {
namespace {

using sys::testing_support::TestFolder;

// Path of the built server library, supplied at build time; registration writes it as the
// InprocServer32 value.
const std::string kLibrary = KW_TOOLS_LIBRARY;

// Walks the registry depth-first from path. It adds "path [name] = value" for each value, the bare
// path for a key with neither values nor subkeys, then the lines of each subkey. The root is the
// empty path, so top-level keys are listed without a leading backslash.
void ListKeys(sys::TRegistry& registry, const std::string& path, std::vector<std::string>& lines) {
  registry.OpenKeyReadOnly("\\" + path);
  sys::TStringList names;
  registry.GetValueNames(names);
  for (int i = 0; i < names.Count(); ++i)
    lines.push_back(path + " [" + names[i] + "] = " + registry.ReadString(names[i]));
  sys::TStringList keys;
  registry.GetKeyNames(keys);
  if (names.Count() == 0 && keys.Count() == 0) lines.push_back(path);
  for (int i = 0; i < keys.Count(); ++i) ListKeys(registry, path.empty() ? keys[i] : path + "\\" + keys[i], lines);
}

// Holds the outcome of one Invoke. The destructor frees the three strings a server may put into
// EXCEPINFO; they are null when untouched.
struct Call {
  HRESULT hr = S_OK;
  Variant result;
  EXCEPINFO exception{};
  ~Call() {
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
};

// Looks up one name with locale 0x409. The return value is ignored, so an unknown name leaves
// DISPID_UNKNOWN unless the server writes another id.
DISPID IdOf(IDispatch* object, const std::u16string& name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
  object->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id);
  return id;
}

void Invoke(IDispatch* object, DISPID id, WORD flags, std::vector<Variant> args, Call& call) {
  // DISPPARAMS holds arguments last to first, so the list is reversed. A property put also needs
  // the single named argument DISPID_PROPERTYPUT.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                    static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  UINT arg_error = 0;
  call.hr = object->Invoke(id, IID_NULL, 0x409, flags, &params, &call.result, &call.exception, &arg_error);
}

class ToolsServerTest : public testing::Test {
 protected:
  // Each test runs in an apartment-threaded COM apartment with the library registered. The test
  // folder and scoped registry members are already constructed when SetUp registers the library.
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(RegisterServerLibrary(kLibrary), S_OK);
  }
  void TearDown() override { CoUninitialize(); }
  BoxRecorder recorder_;
  // Declared after recorder_, so the reference binds to an already constructed member; it collects
  // the text of each box shown during a test.
  std::vector<std::string>& boxes_ = recorder_.texts;

  // Resolves the ProgID through the registration just written and creates the object in-process,
  // asking only for IDispatch as a script would.
  ComPtr<IDispatch> New(const char* prog_id) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(Bstr(prog_id).Get(), &clsid), S_OK) << prog_id;
    ComPtr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()), S_OK);
    return object;
  }

  TestFolder folder_;
  sys::ScopedRegistryFolder store_{folder_.path()};
};

// Checks the KwFrxReport keys in detail, including its two implemented-category subkeys. For the
// other two classes it checks only the ProgID links, and it also checks that some key starts with
// the library's TypeLib id.
TEST_F(ToolsServerTest, RegistrationWritesThePlatformsKeys) {
  sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
  std::vector<std::string> lines;
  ListKeys(registry, "", lines);
  const std::string clsid = "CLSID\\{8C3F48C8-736F-42DC-A59F-B50CFB22669B}";
  for (const std::string& want :
       {clsid + "\\InprocServer32 [] = " + kLibrary, clsid + "\\InprocServer32 [ThreadingModel] = Apartment",
        clsid + "\\ProgID [] = BSTools.KwFrxReport", clsid + " [] = KwFrxReport Object",
        std::string("BSTools.KwFrxReport\\CLSID [] = {8C3F48C8-736F-42DC-A59F-B50CFB22669B}"),
        clsid + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
        clsid + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}",
        std::string("BSTools.KwCSLoader\\CLSID [] = {862C5CEF-FDC4-45F7-A817-29602D26837A}"),
        std::string("BSTools.KwFtp\\CLSID [] = {9BC82C6D-4743-4713-B0D1-A0ACC0FDB420}")})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  const auto typelib = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("TypeLib\\{38863F7D-E5BE-4BEA-8F68-935C5D0D9B93}", 0) == 0;
  });
  EXPECT_NE(typelib, lines.end());
}

// Names resolve without regard to case ("showmodule", "RIGHT"), and an unknown name gives
// DISPID_UNKNOWN.
TEST_F(ToolsServerTest, DispatchIdsByName) {
  struct Case {
    const char* prog_id;
    std::u16string name;
    DISPID id;
  } cases[] = {
      {"BSTools.KwCSLoader", u"showmodule", 1},     {"BSTools.KwFrxReport", u"ShowReport", 1},
      {"BSTools.KwFrxReport", u"DesignReport", 2},  {"BSTools.KwFrxReport", u"ReportFileString", 3},
      {"BSTools.KwFrxReport", u"AddMasterField", 4}, {"BSTools.KwFrxReport", u"AddDetailField", 5},
      {"BSTools.KwFrxReport", u"SetMasterValue", 6}, {"BSTools.KwFrxReport", u"SetDetailValue", 7},
      {"BSTools.KwFrxReport", u"SetRptData", 8},    {"BSTools.KwFrxReport", u"Caption", 9},
      {"BSTools.KwFrxReport", u"RIGHT", 11},        {"BSTools.KwFtp", u"Initialize", 1},
      {"BSTools.KwFtp", u"Download", 2},            {"BSTools.KwFtp", u"Upload", 3},
      {"BSTools.KwFtp", u"AttachId", 4},            {"BSTools.KwFtp", u"AttachName", 5},
      {"BSTools.KwFtp", u"FileName", 6},            {"BSTools.KwFtp", u"Open", 7},
      {"BSTools.KwFtp", u"Delete", 8},              {"BSTools.KwFtp", u"Close", 9},
      {"BSTools.KwFtp", u"Nothing", DISPID_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(IdOf(New(c.prog_id).Get(), c.name), c.id) << c.prog_id;
}

// Covers five cases. Id 10 lies in the gap between Caption and Right. The put of 2.5 shows an
// argument converted to the parameter's type before the call. Two of four arguments give
// DISP_E_BADPARAMCOUNT. A put on a method or on a get-only property finds no member. A refused
// download is still S_OK, with the failure shown only as a box.
TEST_F(ToolsServerTest, InvokeKindsCountsAndCoercion) {
  ComPtr<IDispatch> report = New("BSTools.KwFrxReport");
  {
    Call call;
    Invoke(report.Get(), 10, DISPATCH_PROPERTYGET, {}, call);
    EXPECT_EQ(call.hr, DISP_E_MEMBERNOTFOUND);
  }
  {
    Call put, get;
    Invoke(report.Get(), 11, DISPATCH_PROPERTYPUT, {Variant::Real(2.5)}, put);  // VT_R8 to INT, half to even
    EXPECT_EQ(put.hr, S_OK);
    Invoke(report.Get(), 11, DISPATCH_PROPERTYGET, {}, get);
    EXPECT_EQ(get.result.vt, VT_INT);
    EXPECT_EQ(get.result.intVal, 2);
  }
  {
    Call call;
    Invoke(report.Get(), 4, DISPATCH_METHOD, {Variant::Text("id"), Variant::Text("int")}, call);
    EXPECT_EQ(call.hr, DISP_E_BADPARAMCOUNT);
  }
  {
    Call call;
    Invoke(report.Get(), 2, DISPATCH_PROPERTYPUT, {Variant::Int(1)}, call);
    EXPECT_EQ(call.hr, DISP_E_MEMBERNOTFOUND);
  }
  ComPtr<IDispatch> ftp = New("BSTools.KwFtp");
  Call put;
  Invoke(ftp.Get(), 4, DISPATCH_PROPERTYPUT, {Variant::Text("x")}, put);
  EXPECT_EQ(put.hr, DISP_E_MEMBERNOTFOUND) << "AttachId is read-only";
  Call result;
  Invoke(ftp.Get(), 2, DISPATCH_METHOD, {Variant::Text("bad"), Variant::Text("a.pdf")}, result);
  EXPECT_EQ(result.hr, S_OK) << "a failed transfer is 0 with a box, no error for the script";
  EXPECT_EQ(boxes_, std::vector<std::string>{"下载文件错误：附件编号无效"});
}

// A failing put comes back from Invoke as DISP_E_EXCEPTION with source and description filled in,
// and the same description and interface id are available afterwards through GetErrorInfo.
TEST_F(ToolsServerTest, AccessorFailureBecomesErrorInformation) {
  ComPtr<IDispatch> report = New("BSTools.KwFrxReport");
  Call call;
  Invoke(report.Get(), 3, DISPATCH_PROPERTYPUT, {Variant::Text("not*base64")}, call);
  ASSERT_EQ(call.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(BstrToUtf8(call.exception.bstrSource), "BSTools.KwFrxReport");
  EXPECT_EQ(BstrToUtf8(call.exception.bstrDescription), "Base64 文本无效");
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  BSTR description = nullptr;
  info->GetDescription(&description);
  EXPECT_EQ(BstrToUtf8(description), "Base64 文本无效");
  SysFreeString(description);
  GUID iid{};
  info->GetGUID(&iid);
  EXPECT_EQ(iid, IID_IKwFrxReport);
}

// For each class, options 3 are supported and none are enabled at first, and asking for 4 fails.
// Enabling 1 under mask 3 succeeds and then also shows for IDispatch. An interface the object does
// not answer for gives E_NOINTERFACE with both outputs zeroed.
TEST_F(ToolsServerTest, ObjectSafetyOfEveryClass) {
  for (const auto& [prog_id, iid] : {std::pair{"BSTools.KwCSLoader", IID_IKwCSLoader},
                                     {"BSTools.KwFrxReport", IID_IKwFrxReport}, {"BSTools.KwFtp", IID_IKwFtp}}) {
    ComPtr<IObjectSafety> safety = New(prog_id).As<IObjectSafety>();
    ASSERT_TRUE(safety) << prog_id;
    DWORD supported = 7, enabled = 7;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(iid, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(iid, 4, 4), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(iid, 3, 1), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled), E_NOINTERFACE);
    EXPECT_EQ(supported + enabled, 0u);
  }
}

}  // namespace
}  // namespace bstools
