// The control as a host sees it: a registered library, made by its ProgID,
// called by name and by slot.
#include <gtest/gtest.h>

#include "client_control/control_test_support.h"
#include "client_control/kwbs_client.h"
#include "platform/base/registry.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/vcl/forms.h"

KW_COM_LIBRARY_COUNT()

namespace {

using namespace control_test;
namespace fs = std::filesystem;

// One copy of the library for the whole run, beside the stand-in core it
// finds there; the registry in a folder of its own.
class ControlLibrary : public ::testing::Environment {
public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kw-control-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    fs::copy_file(KW_CONTROL_LIBRARY, folder / "libKwBSClient.so");
    fs::copy_file(KW_TEST_CORE, folder / "KwBSCore");
    // Removes write permission for group and others from the copied core. Only the owner may
    // modify it.
    fs::permissions(folder / "KwBSCore", fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    sys::SetRegistryFolder(folder / "registry");
    // The keeper reads these back-off values from the environment: 20 ms, capped at 80 ms, so
    // restarts in these tests stay short.
    sys::SetEnvText("KWBS_KEEPER_BACKOFF_MS", "20");
    sys::SetEnvText("KWBS_KEEPER_BACKOFF_CAP_MS", "80");
    library = (folder / "libKwBSClient.so").string();
    // Registered once for the whole run; the registration test unregisters it and registers it
    // again.
    ASSERT_EQ(com::RegisterServerLibrary(library), com::S_OK);
  }
  void TearDown() override {
    sys::SetRegistryFolder({});
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  static inline fs::path folder;
  static inline std::string library;
};

// Global environments are set up in the order they are added, so the runtime folder exists before
// the library is registered.
const auto* const runtimeFolder = ::testing::AddGlobalTestEnvironment(new win::test::PrivateRuntimeFolder);
const auto* const controlLibrary = ::testing::AddGlobalTestEnvironment(new ControlLibrary);

class MainTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test has its own record file named after it, so no test counts another test's lines.
    record_ = ControlLibrary::folder / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                        ".txt");
    sys::SetEnvText("KWBS_TEST_CORE_RECORD", record_.string());
    // Every message box is answered with OK at once, so no test blocks on a dialog.
    previousBox_ = vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest&) { return vcl::IDOK; });
    // An apartment-threaded apartment matches the class's Apartment model. Every test leaves it
    // open, and TearDown closes it.
    ASSERT_TRUE(com::SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    com::CoUninitialize();
    vcl::SetMessageBoxHandler(previousBox_);
  }

  // Creates the object as a host would: the ProgID is turned into a CLSID, and the object is made
  // in process.
  com::ComPtr<IMain> Create() {
    com::ComPtr<IMain> main;
    com::CLSID clsid;
    const std::u16string progId = u"KwBSClient.Main";
    EXPECT_EQ(com::CLSIDFromProgID(progId.c_str(), &clsid), com::S_OK);
    EXPECT_EQ(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, IID_IMain, main.PutVoid()), com::S_OK);
    return main;
  }

  std::vector<std::string> Lines() const { return ReadRecord(record_); }
  // Waits until the core started n-th has taken the replay of one host.
  bool WaitAnnounced(std::size_t hosts) {
    // Kind 2 is the AddHost text, and the count covers every core in the record. The n-th core has
    // taken its host once n such lines exist.
    return WaitUntil([&] { return Only(Lines(), "copydata 2").size() >= hosts; });
  }

  fs::path record_;
  vcl::MessageBoxHandler previousBox_;
};

TEST_F(MainTest, RegistrationWritesTheClassProgIdAndTypeLibraryAndUnregisteringRemovesThem) {
  const std::string description = kKwBSClientDescription;
  struct Key {
    std::string path;
    std::string name;
    std::string value;
  };
  const std::vector<Key> keys = {
      {"\\CLSID\\{3E148EDA-2B7C-407C-A081-6E5A8BB9F0EF}", "", description},
      {"\\CLSID\\{3E148EDA-2B7C-407C-A081-6E5A8BB9F0EF}\\InprocServer32", "", ControlLibrary::library},
      {"\\CLSID\\{3E148EDA-2B7C-407C-A081-6E5A8BB9F0EF}\\InprocServer32", "ThreadingModel", "Apartment"},
      {"\\CLSID\\{3E148EDA-2B7C-407C-A081-6E5A8BB9F0EF}\\ProgID", "", "KwBSClient.Main"},
      {"\\KwBSClient.Main", "", description},
      {"\\KwBSClient.Main\\CLSID", "", "{3E148EDA-2B7C-407C-A081-6E5A8BB9F0EF}"},
      {"\\TypeLib\\{3CBF639D-11A4-4559-AC4B-C86D732A21B4}\\1.0", "", description},
      {"\\TypeLib\\{3CBF639D-11A4-4559-AC4B-C86D732A21B4}\\1.0\\0\\win32", "", ControlLibrary::library},
      {"\\Interface\\{0B5FB554-D7F6-46BE-8D9C-80B763983149}", "", "IMain"},
  };
  // The ASSERT inside the lambda ends only the current call. A missing key skips the value check
  // for that check pass.
  const auto check = [&](bool present) {
    for (const auto& key : keys) {
      sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
      ASSERT_EQ(registry.OpenKeyReadOnly(key.path), present) << key.path;
      if (present) {
        EXPECT_EQ(registry.ReadString(key.name), key.value) << key.path << " " << key.name;
      }
    }
  };
  check(true);
  ASSERT_EQ(com::UnregisterServerLibrary(ControlLibrary::library), com::S_OK);
  check(false);
  ASSERT_EQ(com::RegisterServerLibrary(ControlLibrary::library), com::S_OK);
  check(true);
}

TEST_F(MainTest, MembersAreFoundByNameInAnyCaseWithTheirDispids) {
  const auto main = Create();
  // Lookup ignores case ("showform", "UNLOAD"). An unknown name gives DISPID_UNKNOWN together with
  // DISP_E_UNKNOWNNAME.
  const std::pair<std::u16string, com::DISPID> names[] = {
      {u"Login", 2},   {u"Logout", 5},   {u"Init", 8},   {u"ShowIM", 7},   {u"AddHost", 4},
      {u"showform", 1}, {u"UNLOAD", 3}, {u"OnEscape", 6}, {u"Missing", com::DISPID_UNKNOWN},
  };
  for (const auto& [name, dispid] : names) {
    std::u16string text = name;
    com::LPOLESTR list[] = {text.data()};
    com::DISPID id = 0;
    const com::HRESULT hr = main->GetIDsOfNames(com::GUID_NULL, list, 1, 0x409, &id);
    EXPECT_EQ(hr, dispid == com::DISPID_UNKNOWN ? com::DISP_E_UNKNOWNNAME : com::S_OK);
    EXPECT_EQ(id, dispid);
  }
  // Unload closes the core, so the next test starts with no manager running.
  main->Unload();
}

TEST_F(MainTest, SlotsSevenToFourteenAreTheMembersInTheirOrder) {
  const auto main = Create();
  // The vtable has seven inherited slots (three IUnknown, four IDispatch). IMain's own slots
  // follow in declaration order: Login 7, Logout 8, Init 9, ShowIM 10, AddHost 11, ShowForm 12,
  // Unload 13 and OnEscape 14.
  void** table = *reinterpret_cast<void***>(main.Get());
  using Plain = com::HRESULT (*)(IMain*);
  const com::Bstr host("10.0.0.2"), ftp("ftp"), url("http://w"), web("erp"), postfix("/bs"), code("admin"),
      password("secret"), account("001"), param("中文");
  reinterpret_cast<com::HRESULT (*)(IMain*, com::BSTR, unsigned, com::BSTR, unsigned, com::BSTR)>(table[11])(
      main.Get(), host.Get(), 6000, ftp.Get(), 21, url.Get());
  // The remaining calls begin only after the core has taken the host, so the record order is
  // fixed.
  ASSERT_TRUE(WaitAnnounced(1));
  reinterpret_cast<com::HRESULT (*)(IMain*, com::BSTR, unsigned, unsigned, unsigned, com::BSTR)>(table[9])(
      main.Get(), web.Get(), 1, 5150, 21, postfix.Get());
  reinterpret_cast<com::HRESULT (*)(IMain*, com::BSTR, com::BSTR, com::BSTR)>(table[7])(main.Get(), code.Get(),
                                                                                      password.Get(), account.Get());
  reinterpret_cast<com::HRESULT (*)(IMain*, int, com::BSTR, int, int)>(table[12])(main.Get(), 7, param.Get(), 1, 0);
  EXPECT_EQ(reinterpret_cast<Plain>(table[10])(main.Get()), com::S_OK);
  EXPECT_EQ(reinterpret_cast<Plain>(table[14])(main.Get()), com::S_OK);
  EXPECT_EQ(reinterpret_cast<Plain>(table[8])(main.Get()), com::S_OK);
  ASSERT_TRUE(WaitUntil([&] { return !Only(Lines(), "post 1125").empty(); }));
  std::vector<std::string> kinds;
  for (const auto& line : Lines())
    if (line.rfind("copydata", 0) == 0 || line.rfind("post", 0) == 0)
      kinds.push_back(line.substr(0, line.rfind(' ')));
  // This is the call order traced through the slots: AddHost, Init, Login, ShowForm, then ShowIM
  // as post 1126, OnEscape as 1130 and Logout as 1125.
  EXPECT_EQ(kinds, (std::vector<std::string>{"copydata 2", "copydata 0", "copydata 1", "copydata 3", "post 1126",
                                             "post 1130", "post 1125"}));
  EXPECT_EQ(reinterpret_cast<Plain>(table[13])(main.Get()), com::S_OK);  // Unload: the core closes
  EXPECT_EQ(Only(Lines(), "close").size(), 1u);
}

TEST_F(MainTest, QueryInterfaceAnswersItsFourInterfacesOnly) {
  const auto main = Create();
  const std::pair<com::IID, bool> cases[] = {
      {com::IID_IUnknown, true},     {IID_IMain, true},          {com::IID_IDispatch, true},
      {com::IID_IObjectSafety, true}, {com::IID_IClassFactory, false}, {com::IID_IErrorInfo, false},
      {LIBID_KwBSClient, false},      {CLSID_Main, false},
  };
  for (const auto& [iid, answered] : cases) {
    // Both pointers are preset to values that cannot be the answer. A refused interface must set
    // the pointer to null, and the getter must write enabled.
    void* object = reinterpret_cast<void*>(1);
    const com::HRESULT hr = main->QueryInterface(iid, &object);
    EXPECT_EQ(hr, answered ? com::S_OK : com::E_NOINTERFACE) << com::GuidToString(iid);
    EXPECT_EQ(object != nullptr, answered);
    if (object)
      static_cast<com::IUnknown*>(object)->Release();
  }
  const auto safety = main.As<com::IObjectSafety>();
  com::DWORD supported = 0, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(com::IID_IDispatch, &supported, &enabled), com::S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  // Options set for IDispatch are read back through IID_IMain. The object keeps one set of enabled
  // options for both.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(com::IID_IDispatch, 3, 3), com::S_OK);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IMain, &supported, &enabled), com::S_OK);
  EXPECT_EQ(enabled, 3u);
  main->Unload();
}

TEST_F(MainTest, ARefusedArgumentIsADispatchExceptionFromTheControl) {
  const auto main = Create();
  std::u16string name = u"Login";
  com::LPOLESTR names[] = {name.data()};
  com::DISPID id = 0;
  ASSERT_EQ(main->GetIDsOfNames(com::GUID_NULL, names, 1, 0x409, &id), com::S_OK);
  com::VARIANT args[3];
  for (auto& arg : args) {
    com::VariantInit(&arg);
    arg.vt = com::VT_BSTR;
  }
  // Arguments last first: account, password, login code.
  args[0].bstrVal = com::BstrFromUtf8("001");
  args[1].bstrVal = com::BstrFromUtf8("secret");
  // The CR LF in the login code makes the text builder refuse the call before anything reaches the
  // core.
  args[2].bstrVal = com::BstrFromUtf8("ad\r\nmin");
  com::DISPPARAMS params{args, nullptr, 3, 0};
  com::EXCEPINFO info{};
  // Invoke reports the thrown refusal through EXCEPINFO. The same error is also left for
  // GetErrorInfo, tagged with IID_IMain.
  EXPECT_EQ(main->Invoke(id, com::GUID_NULL, 0x409, com::DISPATCH_METHOD, &params, nullptr, &info, nullptr),
            com::DISP_E_EXCEPTION);
  EXPECT_EQ(com::BstrToUtf8(info.bstrSource), "KwBSClient.Main");
  EXPECT_EQ(com::BstrToUtf8(info.bstrDescription), "参数sLoginCode含有不允许的控制字符");
  com::ComPtr<com::IErrorInfo> error;
  ASSERT_EQ(com::GetErrorInfo(0, error.Put()), com::S_OK);
  com::GUID guid{};
  error->GetGUID(&guid);
  EXPECT_EQ(guid, IID_IMain);
  // The EXCEPINFO strings belong to the caller, who must free them.
  com::SysFreeString(info.bstrSource);
  com::SysFreeString(info.bstrDescription);
  com::SysFreeString(info.bstrHelpFile);
  for (auto& arg : args)
    com::VariantClear(&arg);
  main->Unload();
}

TEST_F(MainTest, ASecondMainUnloadAndTheEndOfTheApartmentEachStopTheCore) {
  const com::Bstr host("h"), empty("");
  const auto first = Create();
  first->AddHost(host.Get(), 1, empty.Get(), 21, empty.Get());
  ASSERT_TRUE(WaitAnnounced(1));
  // Constructing the second Main closes the first core and starts another, so one close and two
  // starts appear.
  const auto second = Create();  // a reload: the first core closes, a new one starts
  EXPECT_EQ(Only(Lines(), "close").size(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return Only(Lines(), "start").size() == 2; }));
  second->AddHost(host.Get(), 1, empty.Get(), 21, empty.Get());
  ASSERT_TRUE(WaitAnnounced(2));
  // The first object reaches the new manager.
  EXPECT_EQ(first->OnEscape(), com::S_OK);
  ASSERT_TRUE(WaitUntil([&] { return !Only(Lines(), "post 1130").empty(); }));
  EXPECT_EQ(second->Unload(), com::S_OK);
  EXPECT_EQ(Only(Lines(), "close").size(), 2u);
  // Without a manager every call answers S_OK and does nothing.
  const auto before = Lines();
  EXPECT_EQ(first->ShowIM(), com::S_OK);
  EXPECT_EQ(first->AddHost(host.Get(), 1, empty.Get(), 21, empty.Get()), com::S_OK);
  // With no manager, no line is added to the record by either call.
  EXPECT_EQ(Lines(), before);

  const auto third = Create();
  third->AddHost(host.Get(), 1, empty.Get(), 21, empty.Get());
  ASSERT_TRUE(WaitAnnounced(3));
  // Ending the apartment runs the module finalizer. The finalizer drops the manager, which closes
  // the third core.
  com::CoUninitialize();  // the page goes away
  EXPECT_EQ(Only(Lines(), "close").size(), 3u);
  // Re-entering the apartment keeps TearDown's CoUninitialize balanced.
  ASSERT_TRUE(com::SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED)));
}

} // namespace
