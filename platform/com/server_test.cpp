// Conformance of the object model, driven through the probe server library as
// a page's script or a C caller drives a real server: loaded through its
// registration, called through its tables and by name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/debug_output.h"
#include "platform/base/registry.h"
#include "platform/base/string_list.h"
#include "platform/base/test_folder.h"
#include "platform/com/test_probe.h"
#include "platform/win/library.h"

namespace kwcomtest {
namespace {

using sys::testing_support::TestFolder;

// The probe server library's file; the registration test expects it as the InprocServer32 and
// win32 values and its folder as HELPDIR.
const std::string kLibrary = KW_COM_TEST_LIBRARY;
// A CLSID the probe library never registers; tests write its InprocServer32 by hand to make broken
// registrations.
constexpr CLSID CLSID_Missing = MakeGuid("{00000000-1111-2222-3333-444444444444}");

// Reads the file as raw bytes, so the store's file can be compared byte for byte before and after.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every key and value below the classes root, one line each, in order.
void ListKeys(sys::TRegistry& registry, const std::string& path, std::vector<std::string>& lines) {
  // Each level reads its value names and subkey names before recursing, because recursion reopens
  // the one shared registry object on a child path.
  registry.OpenKeyReadOnly("\\" + path);
  sys::TStringList names;
  registry.GetValueNames(names);
  for (int i = 0; i < names.Count(); ++i)
    lines.push_back(path + " [" + names[i] + "] = " + registry.ReadString(names[i]));
  sys::TStringList keys;
  registry.GetKeyNames(keys);
  // A key with neither values nor subkeys still gets a line, so empty keys such as category
  // entries are listed.
  if (names.Count() == 0 && keys.Count() == 0) lines.push_back(path);
  // At the root the path is empty, so children are named without a separator, e.g. "CLSID" rather
  // than "\CLSID".
  for (int i = 0; i < keys.Count(); ++i) ListKeys(registry, path.empty() ? keys[i] : path + "\\" + keys[i], lines);
}
std::vector<std::string> ClassesRoot() {
  sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
  std::vector<std::string> lines;
  ListKeys(registry, "", lines);
  return lines;
}

// Loads the probe library by its path and casts the named export to F; a missing export gives a
// null F, which the tests assert on.
template <class F>
F Export(const char* name) {
  return reinterpret_cast<F>(win::GetProcAddress(win::LoadLibrary(kLibrary), name));
}

class ComServerTest : public testing::Test {
 protected:
  // Each test runs in a single-threaded apartment with the probe library registered into a fresh
  // store.
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(RegisterServerLibrary(kLibrary), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function returning a
  // value; on failure callers get an empty pointer.
  ComPtr<IProbe> NewProbe() {
    ComPtr<IProbe> probe;
    EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe, probe.PutVoid()), S_OK);
    return probe;
  }

  // store_ is declared after folder_, so it is destroyed first and the folder outlives the store
  // that uses it.
  TestFolder folder_;
  sys::ScopedRegistryFolder store_{folder_.path()};
};

// One call by name, as a script engine makes it: arguments in reading order.
struct Call {
  HRESULT hr = S_OK;
  Variant result;
  EXCEPINFO exception{};
  // Starts at 999 so a test can tell whether Invoke wrote it.
  UINT arg_error = 999;
  // The caller owns EXCEPINFO's strings after a failing Invoke; the null fields a successful call
  // leaves are no-ops for SysFreeString.
  ~Call() {
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
  std::string Text() const {
    // Failures print as eight hex digits, e.g. "0x80020003", as the case tables spell expected
    // errors; success prints the result converted to text, or its type name when it has no text
    // form, e.g. VT_NULL.
    if (FAILED(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
      return code;
    }
    Variant text;
    return SUCCEEDED(VariantChangeType(&text, &result, 0, VT_BSTR)) ? BstrToUtf8(text.bstrVal)
                                                                   : VarTypeName(result.vt);
  }
};

void Invoke(IDispatch* object, const std::u16string& name, WORD flags, std::vector<Variant> args, Call& call,
            std::vector<DISPID> named = {}) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
  call.hr = object->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id);
  // An unknown name stops here with call.hr holding GetIDsOfNames' failure, and Invoke is never
  // called.
  if (FAILED(call.hr)) return;
  // DISPPARAMS holds arguments last first, so args {2, 40} in reading order are passed as rgvarg
  // {40, 2}.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), named.data(), static_cast<UINT>(reversed.size()),
                    static_cast<UINT>(named.size())};
  call.hr = object->Invoke(id, IID_NULL, 0x409, flags, &params, &call.result, &call.exception, &call.arg_error);
}

std::string CallText(IDispatch* object, const std::u16string& name, WORD flags, std::vector<Variant> args,
                     std::vector<DISPID> named = {}) {
  Call call;
  Invoke(object, name, flags, std::move(args), call, std::move(named));
  return call.Text();
}

constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
// Shorthands for the case tables: INT, real and text arguments.
Variant I(LONG v) { return Variant::Int(v); }
Variant R(double v) { return Variant::Real(v); }
Variant S(std::string_view v) { return Variant::Text(v); }

TEST_F(ComServerTest, RegistrationWritesExactlyItsKeysAndUnregistrationRestoresTheStore) {
  // Starting unregistered means the snapshots hold only other keys.
  ASSERT_EQ(UnregisterServerLibrary(kLibrary), S_OK);
  // A store that already holds other classes, as every user's does.
  {
    sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
    registry.OpenKey("\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", true);
    registry.WriteString("", "/opt/other.so");
    registry.OpenKey("\\TypeLib", true);
    registry.OpenKey("\\Interface", true);
  }
  const std::filesystem::path file = folder_ / "HKEY_CLASSES_ROOT.reg";
  // Two snapshots: the key listing gives a readable diff of what registration adds, and the raw
  // file shows unregistration restores the store byte for byte.
  const std::string before = ReadFile(file);
  const std::vector<std::string> keys_before = ClassesRoot();

  ASSERT_EQ(RegisterServerLibrary(kLibrary), S_OK);
  std::vector<std::string> added;
  // Only lines absent from the earlier listing count as added, so the other class and the empty
  // TypeLib and Interface keys never appear.
  for (const std::string& line : ClassesRoot())
    if (std::find(keys_before.begin(), keys_before.end(), line) == keys_before.end()) added.push_back(line);
  const std::string folder = std::filesystem::path(kLibrary).parent_path().string();
  // Two classes, one interface and one type library; only the first class lists categories.
  std::vector<std::string> expected = {
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10} [] = KwComTest Probe",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}\\InprocServer32 [] = " + kLibrary,
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}\\InprocServer32 [ThreadingModel] = Apartment",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}\\ProgID [] = KwComTest.Probe",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}\\TypeLib [] = {1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}\\Version [] = 1.0",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A11} [] = KwComTest Probe without aggregation",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A11}\\InprocServer32 [] = " + kLibrary,
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A11}\\InprocServer32 [ThreadingModel] = Apartment",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A11}\\ProgID [] = KwComTest.PlainProbe",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A11}\\TypeLib [] = {1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}",
      "CLSID\\{6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A11}\\Version [] = 1.0",
      "Interface\\{C0A8D3B1-2E4F-4A6B-8C9D-0E1F2A3B4C5D} [] = IProbe",
      "Interface\\{C0A8D3B1-2E4F-4A6B-8C9D-0E1F2A3B4C5D}\\ProxyStubClsid32 [] = {00020424-0000-0000-C000-000000000046}",
      "Interface\\{C0A8D3B1-2E4F-4A6B-8C9D-0E1F2A3B4C5D}\\TypeLib [] = {1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}",
      "Interface\\{C0A8D3B1-2E4F-4A6B-8C9D-0E1F2A3B4C5D}\\TypeLib [Version] = 1.0",
      "KwComTest.PlainProbe [] = KwComTest Probe without aggregation",
      "KwComTest.PlainProbe\\CLSID [] = {6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A11}",
      "KwComTest.Probe [] = KwComTest Probe",
      "KwComTest.Probe\\CLSID [] = {6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}",
      "TypeLib\\{1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}\\1.0 [] = KwComTest Library",
      "TypeLib\\{1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}\\1.0\\0\\win32 [] = " + kLibrary,
      "TypeLib\\{1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}\\1.0\\FLAGS [] = 0",
      "TypeLib\\{1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}\\1.0\\HELPDIR [] = " + folder,
  };
  // Both sides are sorted so the comparison ignores the order in which keys are enumerated.
  std::sort(added.begin(), added.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(added, expected);

  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"KwComTest.Probe", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Probe);
  EXPECT_EQ(CLSIDFromProgID(u"kwcomtest.probe", &clsid), S_OK);  // keys ignore case

  ASSERT_EQ(UnregisterServerLibrary(kLibrary), S_OK);
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(CLSIDFromProgID(u"KwComTest.Probe", &clsid), CO_E_CLASSSTRING);
  ComPtr<IUnknown> object;
  // With the registration gone, activation finds no class.
  EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ComServerTest, ActivationByProgIdAndClsidAndItsFailures) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"KwComTest.Probe", &clsid), S_OK);
  ComPtr<IDispatch> by_prog_id, by_clsid;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, by_prog_id.PutVoid()), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, by_clsid.PutVoid()), S_OK);
  ASSERT_TRUE(by_prog_id && by_clsid);
  // Two activations give two distinct objects.
  EXPECT_NE(by_prog_id.Get(), by_clsid.Get());

  EXPECT_EQ(CLSIDFromProgID(u"KwComTest.Nothing", &clsid), CO_E_CLASSSTRING);
  // A failed lookup overwrites clsid with GUID_NULL rather than leaving the earlier value.
  EXPECT_EQ(clsid, GUID_NULL);
  ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, 1, IID_IUnknown, object.PutVoid()), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(object);

  // A registered class whose library is missing, or named relatively.
  struct {
    std::string path;
    HRESULT hr;
    std::string text;
  } broken[] = {{(folder_ / "missing.so").string(), HRESULT_MOD_NOT_FOUND, "missing.so"},
                {"kwcomtest.so", HRESULT_MOD_NOT_FOUND, "not absolute"}};
  for (const auto& b : broken) {
    sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
    // The same key is rewritten each round, so the second case replaces the first case's path.
    registry.OpenKey("\\CLSID\\" + GuidToString(CLSID_Missing) + "\\InprocServer32", true);
    registry.WriteString("", b.path);
    EXPECT_EQ(CoCreateInstance(CLSID_Missing, nullptr, 1, IID_IUnknown, object.PutVoid()), b.hr) << b.path;
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    Bstr description;
    info->GetDescription(description.Put());
    EXPECT_NE(description.Utf8().find(b.text), std::string::npos) << description.Utf8();
  }

  // Outside an apartment nothing is made.
  std::thread([&] {
    ComPtr<IUnknown> elsewhere;
    EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, 1, IID_IUnknown, elsewhere.PutVoid()), CO_E_NOTINITIALIZED);
    // A multithreaded apartment is refused with RPC_E_CHANGED_MODE; a single-threaded one is
    // accepted, and a second init only counts up, needing its own CoUninitialize.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);  // counted
    CoUninitialize();
    // One CoUninitialize is still outstanding, so the apartment stays open and creation works.
    EXPECT_EQ(CoCreateInstance(CLSID_Probe, nullptr, 1, IID_IUnknown, elsewhere.PutVoid()), S_OK);
    // The object is released before the last CoUninitialize closes the apartment.
    elsewhere.Reset();
    CoUninitialize();
  }).join();
}

TEST_F(ComServerTest, ReferenceCountsAndUnloading) {
  // The exports are taken straight from the library, bypassing activation, to read the library's
  // own count.
  auto can_unload = Export<DllCanUnloadNowFunction>("DllCanUnloadNow");
  auto get_class_object = Export<DllGetClassObjectFunction>("DllGetClassObject");
  ASSERT_TRUE(can_unload && get_class_object);
  EXPECT_EQ(can_unload(), S_OK);

  IProbe* probe = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Probe, nullptr, 1, IID_IProbe, reinterpret_cast<void**>(&probe)), S_OK);
  EXPECT_EQ(can_unload(), S_FALSE);
  // A fresh probe holds one reference, since CreateObject added and dropped its own around
  // QueryOwn; AddRef makes 2.
  EXPECT_EQ(probe->AddRef(), 2u);
  EXPECT_EQ(probe->Release(), 1u);
  EXPECT_EQ(probe->Release(), 0u);  // freed
  EXPECT_EQ(can_unload(), S_OK);

  ComPtr<IClassFactory> factory;
  // A CLSID not among the module's records fails before any factory is made.
  EXPECT_EQ(get_class_object(CLSID_Missing, IID_IClassFactory, factory.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(get_class_object(CLSID_Probe, IID_IClassFactory, factory.PutVoid()), S_OK);
  // A lock with no live object still keeps the library loaded.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(can_unload(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  // The factory is not counted among the library's objects, so the library may unload while
  // factory is still held.
  EXPECT_EQ(can_unload(), S_OK);
}

TEST_F(ComServerTest, QueryInterfaceRules) {
  ComPtr<IProbe> probe = NewProbe();
  ASSERT_TRUE(probe);
  // IDispatch is answered by the dual IProbe pointer, checked at the end; the CLSID is refused,
  // being no interface of the object.
  const IID* answered[] = {&IID_IUnknown, &IID_IDispatch, &IID_IProbe, &IID_IObjectSafety};
  const IID* refused[] = {&IID_IClassFactory, &IID_IErrorInfo, &CLSID_Probe};
  ComPtr<IUnknown> identity;
  // Every interface's IUnknown must be this same pointer.
  ASSERT_EQ(probe->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
  for (const IID* from : answered) {
    ComPtr<IUnknown> p;
    ASSERT_EQ(probe->QueryInterface(*from, p.PutVoid()), S_OK) << GuidToString(*from);
    ComPtr<IUnknown> same;
    EXPECT_EQ(p->QueryInterface(*from, same.PutVoid()), S_OK);  // reflexive
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    EXPECT_EQ(unknown.Get(), identity.Get());  // one identity
    for (const IID* to : answered) {  // symmetric and transitive
      ComPtr<IUnknown> there, back;
      ASSERT_EQ(p->QueryInterface(*to, there.PutVoid()), S_OK);
      EXPECT_EQ(there->QueryInterface(*from, back.PutVoid()), S_OK);
    }
    for (const IID* to : refused) {
      // out starts non-null so the test proves a refusal clears it.
      void* out = reinterpret_cast<void*>(1);
      EXPECT_EQ(p->QueryInterface(*to, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);  // null out on failure
    }
    EXPECT_EQ(p->QueryInterface(IID_IProbe, nullptr), E_POINTER);
  }
  ComPtr<IDispatch> dispatch = probe.As<IDispatch>();
  EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(probe.Get()));  // the dual pointer
}

// An outer object that aggregates a probe: it answers IUnknown itself and
// hands every other interface to the probe's non-delegating unknown.
class Outer final : public IUnknown {
 public:
  // Release never deletes, since the object lives on the stack; count_ starts at 1 for that owner,
  // so the test can watch the references the inner probe forwards.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // inner_ holds the probe's non-delegating unknown, so queries go to QueryOwn, whose AddRef on
    // the found interface lands on this outer object.
    return inner_->QueryInterface(iid, object);
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override { return --count_; }  // lives on the stack
  ComPtr<IUnknown> inner_;
  ULONG count_ = 1;
};

TEST_F(ComServerTest, Aggregation) {
  Outer outer;
  ComPtr<IProbe> probe;
  // Asking for anything but IUnknown with an outer object is refused, and PlainProbe refuses any
  // outer object at all.
  EXPECT_EQ(CoCreateInstance(CLSID_Probe, &outer, 1, IID_IProbe, probe.PutVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(CLSID_PlainProbe, &outer, 1, IID_IUnknown, outer.inner_.PutVoid()),
            CLASS_E_NOAGGREGATION);
  // inner_ receives the non-delegating unknown, counted on the probe itself.
  ASSERT_EQ(CoCreateInstance(CLSID_Probe, &outer, 1, IID_IUnknown, outer.inner_.PutVoid()), S_OK);

  ASSERT_EQ(outer.QueryInterface(IID_IProbe, probe.PutVoid()), S_OK);
  EXPECT_EQ(outer.count_, 2u);  // the probe's interfaces count on the outer object
  ComPtr<IUnknown> identity;
  // The aggregated probe delegates IUnknown to the outer object, which answers with itself.
  ASSERT_EQ(probe->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
  identity.Reset();
  ComPtr<IObjectSafety> safety;
  EXPECT_EQ(probe->QueryInterface(IID_IObjectSafety, safety.PutVoid()), S_OK);  // through the outer
  EXPECT_EQ(outer.count_, 3u);
  safety.Reset();
  // Invoke works through the aggregated interface as it does on a plain probe.
  EXPECT_EQ(CallText(probe.Get(), u"Add", kMethod, {I(2), I(3)}), "5");
  probe.Reset();
  // Every probe interface released: the outer is back to its own single reference.
  EXPECT_EQ(outer.count_, 1u);
  outer.inner_.Reset();  // frees the probe
  // With the inner freed, the library's object count is back to zero.
  EXPECT_EQ(Export<DllCanUnloadNowFunction>("DllCanUnloadNow")(), S_OK);
}

TEST_F(ComServerTest, DispatchByName) {
  ComPtr<IProbe> probe = NewProbe();
  IDispatch* p = probe.Get();
  // A property put must name its one argument DISPID_PROPERTYPUT; the put cases pass this.
  const std::vector<DISPID> put = {DISPID_PROPERTYPUT};
  // Each case gives a member name in any letter case, the dispatch flags, arguments in reading
  // order, named dispids and the expected text: the result as text, "" for a put (an empty result
  // converts to empty text), or the failing HRESULT in hex. E.g. "aDD" with "2" and 2.5 gives 4,
  // the text becoming 2 and the real 2.
  struct Case {
    std::u16string name;
    WORD flags;
    std::vector<Variant> args;
    std::vector<DISPID> named;
    std::string expected;
  } cases[] = {
      {u"Add", kMethod, {I(2), I(40)}, {}, "42"},
      {u"aDD", kMethod | kGet, {S("2"), R(2.5)}, {}, "4"},  // any case; text and real coerced to INT
      {u"Concat", kMethod, {S("中"), I(7)}, {}, "中7"},
      {u"Name", kPut, {S("probe")}, put, ""},
      {u"name", kGet, {}, {}, "probe"},
      {u"Name", kMethod | kGet, {}, {}, "probe"},
      {u"Name", kMethod, {}, {}, "0x80020003"},          // a property is no method
      {u"Add", kGet, {I(1), I(2)}, {}, "0x80020003"},     // nor a method a property
      {u"Serial", kPut, {I(5)}, put, "0x80020003"},      // read-only
      {u"Name", kPut, {S("x")}, {}, "0x8002000F"},       // a put names its value
      {u"Add", kMethod, {I(1), I(2)}, {5}, "0x80020007"},  // no named arguments
      {u"Add", kMethod, {I(1)}, {}, "0x8002000E"},       // argument count
      {u"Add", kMethod, {I(1), I(2), I(3)}, {}, "0x8002000E"},
      {u"Add", kMethod, {I(1), S("x")}, {}, "0x80020005"},
      {u"Add", kMethod, {R(3e9), I(1)}, {}, "0x8002000A"},
      {u"Nothing", kMethod, {}, {}, "0x80020006"},
      {u"Flag", kPut, {S("TRUE")}, put, ""},
      {u"Flag", kGet, {}, {}, "True"},
      {u"Ratio", kPut, {S("0.25")}, put, ""},
      {u"Ratio", kGet, {}, {}, "0.25"},
      {u"Kinds", kMethod,
       {I(-128), I(-2), S("-3"), S("-9000000000"), I(255), R(65535.4), I(7), S("18446744073709551615"),
        R(0.5), S("1e-3"), I(3), Variant::Bool(true)},
       {}, "-128 -2 -3 -9000000000 255 65535 7 18446744073709551615 0.5 0.001 true True"},
      {u"Describe", kMethod, {Variant::Null()}, {}, "VT_NULL"},
      {u"Describe", kMethod, {R(1.5)}, {}, "VT_R8 1.5"},
  };
  // The arguments are moved out of each case, so the table runs once.
  for (Case& c : cases) {
    // Names the member in any failure, since many cases share one.
    SCOPED_TRACE(sys::Utf16ToUtf8(c.name));
    EXPECT_EQ(CallText(p, c.name, c.flags, std::move(c.args), c.named), c.expected);
  }

  Call call;  // the argument that failed to convert, counted as the caller passed them
  Invoke(p, u"Add", kMethod, {S("x"), I(1)}, call);
  EXPECT_EQ(call.hr, DISP_E_TYPEMISMATCH);
  // "x" comes first in reading order and lands at rgvarg[1] after the reversal, the index reported
  // here.
  EXPECT_EQ(call.arg_error, 1u);

  // The gap in the dispids, an unknown dispid, and parameter names.
  DISPPARAMS none{};
  Variant result;
  // Dispid 5 lies in a gap between the described members and 1000 lies beyond them; both are not
  // found.
  EXPECT_EQ(p->Invoke(5, IID_NULL, 0, kMethod | kGet, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(p->Invoke(1000, IID_NULL, 0, kMethod, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add"), const_cast<LPOLESTR>(u"a")};
  DISPID ids[2];
  // With one unknown name among several, the known names still get their ids ("Add" is 1) and the
  // unknown gets DISPID_UNKNOWN.
  EXPECT_EQ(p->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  UINT count = 9;
  // DispatchObject offers no type information, so the count is 0.
  EXPECT_EQ(p->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);

  // Arguments passed by reference are read through.
  LONG number = 20;
  Variant by_ref;
  // A VT_BYREF VT_I4 pointing at number: the callee reads 20 through the pointer, giving 21.
  by_ref.vt = VT_I4 | VT_BYREF;
  by_ref.plVal = &number;
  EXPECT_EQ(CallText(p, u"Add", kMethod, {by_ref, I(1)}), "21");

  // Objects pass both ways.
  Call self;
  Invoke(p, u"Self", kMethod, {}, self);
  ASSERT_EQ(self.result.vt, VT_DISPATCH);
  // Same answers True for the object Self returned and False for a second probe.
  EXPECT_EQ(CallText(p, u"Same", kMethod, {Variant::Object(self.result.pdispVal)}), "True");
  // The temporary probe lives until the end of the full expression, so its pointer stays valid for
  // the call.
  EXPECT_EQ(CallText(p, u"Same", kMethod, {Variant::Object(NewProbe().As<IDispatch>().Get())}), "False");
}

TEST_F(ComServerTest, FailingMembersFillExceptionInfoFromTheThreadsErrorInformation) {
  ComPtr<IProbe> probe = NewProbe();
  struct {
    std::u16string member;
    Variant arg;
    std::string description;
  } cases[] = {{u"Fail", S("出错了"), "出错了"}, {u"GbkLength", S("한"), "文本含有GBK无法表示的字符"}};
  for (auto& c : cases) {
    Call call;
    Invoke(probe.Get(), c.member, kMethod, {c.arg}, call);
    EXPECT_EQ(call.hr, DISP_E_EXCEPTION);
    // scode carries DISP_E_EXCEPTION too, and the source is the ProgID.
    EXPECT_EQ(call.exception.scode, DISP_E_EXCEPTION);
    EXPECT_EQ(BstrToUtf8(call.exception.bstrSource), "KwComTest.Probe");
    EXPECT_EQ(BstrToUtf8(call.exception.bstrDescription), c.description);
    // The error information set inside the server library is this thread's, and stays set.
    ComPtr<IErrorInfo> info;
    // Filling EXCEPINFO left the information in place, so GetErrorInfo still finds it; this first
    // call takes it out of the slot.
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    GUID guid{};
    info->GetGUID(&guid);
    // The guid recorded with the error is IProbe's IID.
    EXPECT_EQ(guid, IID_IProbe);
    Bstr description;
    info->GetDescription(description.Put());
    EXPECT_EQ(description.Utf8(), c.description);
    EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE);  // handed over once
    EXPECT_FALSE(info);
  }
  // Text that GBK can encode succeeds: "中a" counts 3, two bytes for the Chinese character and one
  // for the letter.
  EXPECT_EQ(CallText(probe.Get(), u"GbkLength", kMethod, {S("中a")}), "3");
}

// GetIDsOfNames has no thread check and succeeds; only Invoke compares the caller's thread with
// the one that made the probe.
TEST_F(ComServerTest, InvokeFromAnotherThreadIsRefused) {
  ComPtr<IProbe> probe = NewProbe();
  std::thread([&] {
    Call call;
    Invoke(probe.Get(), u"Add", kMethod, {I(1), I(2)}, call);
    EXPECT_EQ(call.hr, RPC_E_WRONG_THREAD);
  }).join();
}

TEST_F(ComServerTest, ObjectSafety) {
  ComPtr<IObjectSafety> safety = NewProbe().As<IObjectSafety>();
  ASSERT_TRUE(safety);
  struct Get {
    const IID* iid;
    HRESULT hr;
    DWORD supported, enabled;
  };
  const auto check = [&](const Get& g) {
    // 77 marks the outputs, so the check sees them written: zeroed on E_NOINTERFACE, 3 and the
    // options in force otherwise.
    DWORD supported = 77, enabled = 77;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(*g.iid, &supported, &enabled), g.hr);
    EXPECT_EQ(supported, g.supported);
    EXPECT_EQ(enabled, g.enabled);
  };
  check({&IID_IDispatch, S_OK, 3, 0});
  check({&IID_IClassFactory, E_NOINTERFACE, 0, 0});
  DWORD supported = 0;
  // Either null output gives E_POINTER before any interface lookup.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &supported), E_POINTER);

  // Rows run in order on one object and read the options back through IDispatch, since the options
  // are shared by all interfaces: mask 4 lies outside the supported 3 and fails; 3 enables both;
  // clearing option 1 through IProbe leaves 2; a zero mask changes nothing; mask 2 with enabled 1
  // clears option 2, leaving 0.
  struct Set {
    const IID* iid;
    DWORD mask, enabled;
    HRESULT hr;
    DWORD after;
  } sets[] = {
      {&IID_IClassFactory, 1, 1, E_NOINTERFACE, 0},
      {&IID_IDispatch, 4, 4, E_FAIL, 0},
      {&IID_IDispatch, 3, 3, S_OK, 3},
      {&IID_IProbe, 1, 0, S_OK, 2},  // only the masked option changes
      {&IID_IDispatch, 0, 3, S_OK, 2},
      {&IID_IDispatch, 2, 1, S_OK, 0},
  };
  for (const Set& s : sets) {
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(*s.iid, s.mask, s.enabled), s.hr);
    check({&IID_IDispatch, S_OK, 3, s.after});
  }
}

TEST_F(ComServerTest, CallerWithoutCppCallsThroughTheSlots) {
  ComPtr<IProbe> probe = NewProbe();
  // What a C caller sees: a pointer to a table of functions taking the object first.
  void* object = probe.Get();
  // The first word of a COM object points to its table; slots 0 to 2 are IUnknown's
  // QueryInterface, AddRef and Release and 3 to 6 are IDispatch's, so slot 7 is the first past
  // IDispatch.
  void** table = *static_cast<void***>(object);
  using AddFunction = HRESULT (*)(void*, int, int, int*);
  using SerialFunction = HRESULT (*)(void*, int*);
  using ReleaseFunction = ULONG (*)(void*);
  using AddRefFunction = ULONG (*)(void*);
  int sum = 0, serial = 0;
  EXPECT_EQ(reinterpret_cast<AddFunction>(table[7])(object, 20, 22, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  EXPECT_EQ(reinterpret_cast<SerialFunction>(table[11])(object, &serial), S_OK);
  EXPECT_GT(serial, 0);
  // probe already holds one reference, so AddRef through slot 1 gives 2 and Release through slot 2
  // brings it back to 1.
  EXPECT_EQ(reinterpret_cast<AddRefFunction>(table[1])(object), 2u);
  EXPECT_EQ(reinterpret_cast<ReleaseFunction>(table[2])(object), 1u);
}

TEST_F(ComServerTest, TheFinalisationHookRunsWhenTheLastApartmentEnds) {
  NewProbe();  // the library is loaded and its module made
  // Captures debug output, where the probe library's finalizer writes its message.
  sys::ScopedDebugCapture capture;
  std::thread([] {  // another apartment ending is not the last
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoUninitialize();
  }).join();
  EXPECT_FALSE(capture.Contains("last apartment ended"));
  // Ending this thread's apartment ends the last one, which runs the finalizer.
  CoUninitialize();
  EXPECT_TRUE(capture.Contains("KwComTest: last apartment ended"));
  // The apartment is reopened so TearDown's CoUninitialize stays paired.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

}  // namespace
}  // namespace kwcomtest
