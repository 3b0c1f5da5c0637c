/*
 * Implements the server module behind a library's four exports. GetClassObject makes a fresh class
 * factory for the matching ClassRecord, whose CreateInstance calls the record's create function,
 * and live objects plus LockServer locks in the shared LibraryCount decide CanUnloadNow.
 * RegisterServer and UnregisterServer write or delete the class, ProgID, type library and
 * interface keys under HKEY_CLASSES_ROOT, turning a thrown registry error into the thread's error
 * information and a SELFREG_E_ code. The detail entry points catch whatever escapes, so no
 * exception crosses an export.
 */
#include "platform/com/server.h"

#include <cstdio>
#include <filesystem>

#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/base/registry.h"
#include "platform/com/activation.h"
#include "platform/win/library.h"

namespace com {
namespace {

// One factory per GetClassObject call: refs_ starts at 0, so its maker must AddRef it at once, and
// it deletes itself when the count falls back to 0. It refers to a record in the module's vector,
// so the module must outlive it.
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(const ClassRecord& record, LibraryCount& count) : record_(record), count_(count) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (!(iid == IID_IUnknown) && !(iid == IID_IClassFactory)) return *object = nullptr, E_NOINTERFACE;
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Classes marked not aggregatable refuse any outer object before their create function runs.
    if (outer && !record_.aggregatable) return CLASS_E_NOAGGREGATION;
    try {
      return record_.create(outer, iid, object);
    } catch (...) {
      // An exception from create becomes the thread's error information with the ProgID as source,
      // and the DISP_E_EXCEPTION that ReportException returns is handed back.
      return ReportException(record_.prog_id, iid);
    }
  }
  // Locks go to the same LibraryCount as live objects, so a held lock alone keeps CanUnloadNow at
  // S_FALSE.
  HRESULT LockServer(int lock) override {
    if (lock)
      count_.Lock();
    else
      count_.Unlock();
    return S_OK;
  }

 private:
  ~ClassFactory() = default;
  const ClassRecord& record_;
  LibraryCount& count_;
  std::atomic<ULONG> refs_{0};
};

// E.g. major 1, minor 0 gives "1.0", the version key name under TypeLib\{libid}.
std::string VersionText(WORD major, WORD minor) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d", major, minor);
  return text;
}

// Writes the default value (and more values) of a key below the classes root.
void WriteKey(const std::string& path, const std::string& value,
              std::initializer_list<std::pair<const char*, std::string>> more = {}) {
  sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
  // A key that cannot be opened or created throws, which RegisterServer turns into SELFREG_E_CLASS
  // or SELFREG_E_TYPELIB; an empty value writes no default value, so the key is only a name, as
  // for category entries.
  if (!registry.OpenKey("\\" + path, true)) throw sys::ERegistryException("Failed to create key '" + path + "'");
  if (!value.empty()) registry.WriteString("", value);
  for (const auto& [name, data] : more) registry.WriteString(name, data);
}

void DeleteKey(const std::string& path) { sys::TRegistry(sys::HKEY_CLASSES_ROOT).DeleteKey("\\" + path); }

// For clsid {X} writes CLSID\{X} = description, InprocServer32 = path with ThreadingModel, ProgID,
// TypeLib = the library's libid, Version, one empty key per category, the record's extra subkeys,
// then the ProgID key with a CLSID value pointing back.
void RegisterClass(const ClassRecord& c, const TypeLibraryDescription& library, const std::string& path) {
  const std::string key = "CLSID\\" + GuidToString(c.clsid);
  WriteKey(key, c.description);
  WriteKey(key + "\\InprocServer32", path, {{"ThreadingModel", c.threading_model}});
  if (!c.prog_id.empty()) WriteKey(key + "\\ProgID", c.prog_id);
  WriteKey(key + "\\TypeLib", GuidToString(library.libid));
  WriteKey(key + "\\Version", c.version);
  for (const CATID& category : c.categories)
    WriteKey(key + "\\Implemented Categories\\" + GuidToString(category), "");
  for (const auto& [subkey, value] : c.subkeys) WriteKey(key + "\\" + subkey, value);
  if (!c.prog_id.empty()) {
    WriteKey(c.prog_id, c.description);
    WriteKey(c.prog_id + "\\CLSID", GuidToString(c.clsid));
  }
}

// For libid L at version 1.0 writes TypeLib\L\1.0 = help string, 0\win32 = library path, FLAGS =
// 0, HELPDIR = the library's folder, then for each interface Interface\{iid} with its name,
// CLSID_PSOAInterface as proxy/stub, and a TypeLib link carrying the version.
void RegisterTypeLibrary(const TypeLibraryDescription& library, const std::string& path) {
  const std::string libid = GuidToString(library.libid);
  const std::string version = VersionText(library.major, library.minor);
  const std::string key = "TypeLib\\" + libid + "\\" + version;
  WriteKey(key, library.help_string);
  WriteKey(key + "\\0\\win32", path);
  WriteKey(key + "\\FLAGS", "0");
  WriteKey(key + "\\HELPDIR", std::filesystem::path(path).parent_path().string());
  for (const InterfaceDescription* i : library.interfaces) {
    const std::string interface_key = "Interface\\" + GuidToString(i->Iid());
    WriteKey(interface_key, i->Name());
    WriteKey(interface_key + "\\ProxyStubClsid32", GuidToString(CLSID_PSOAInterface));
    WriteKey(interface_key + "\\TypeLib", libid, {{"Version", version}});
  }
}

}  // namespace

ServerModule::ServerModule(TypeLibraryDescription library, std::vector<ClassRecord> classes, LibraryCount& count)
    : library_(std::move(library)), classes_(std::move(classes)), count_(count) {
  // The module is known through detail::AddServerModule from construction until its destructor
  // removes it.
  detail::AddServerModule(this);
}

ServerModule::~ServerModule() { detail::RemoveServerModule(this); }

void ServerModule::SetFinalizer(std::function<void()> finalizer) {
  std::lock_guard lock(finalizer_mutex_);
  finalizer_ = std::move(finalizer);
}

// The finalizer is copied under the lock and run outside it, so it may itself call SetFinalizer
// without deadlock; only std::exception is caught and logged, others propagate.
void ServerModule::Finalize() {
  std::function<void()> finalizer;
  {
    std::lock_guard lock(finalizer_mutex_);
    finalizer = finalizer_;
  }
  if (!finalizer) return;
  try {
    finalizer();
  } catch (const std::exception& e) {
    sys::OutputDebugString(std::string("component library finalisation failed: ") + e.what());
  }
}

// Linear search by CLSID; the factory is AddRef'd before QueryInterface and released after, so a
// refused iid frees it and an accepted one leaves the caller with the only reference.
HRESULT ServerModule::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const ClassRecord& record : classes_) {
    if (!(record.clsid == clsid)) continue;
    auto* factory = new ClassFactory(record, count_);
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerModule::CanUnloadNow() const {
  // S_OK only when no object of this library is alive and no lock is held.
  return count_.Objects() == 0 && count_.Locks() == 0 ? S_OK : S_FALSE;
}

HRESULT ServerModule::RegisterServer(const std::string& library_path) const {
  // An empty or relative path is refused before any key is written, so the store stays untouched.
  if (library_path.empty() || !std::filesystem::path(library_path).is_absolute())
    return ReportError("cannot tell the library's own full file name", library_.name, GUID_NULL), SELFREG_E_CLASS;
  // Classes are written first, in vector order; a failing class stops here, so earlier classes
  // stay registered and the type library is not written.
  for (const ClassRecord& record : classes_) {
    try {
      RegisterClass(record, library_, library_path);
    } catch (const std::exception&) {
      // ReportException's own DISP_E_EXCEPTION is dropped in favour of SELFREG_E_CLASS; the error
      // information keeps the ProgID as source and the CLSID as guid.
      ReportException(record.prog_id, record.clsid);
      return SELFREG_E_CLASS;
    }
  }
  try {
    RegisterTypeLibrary(library_, library_path);
  } catch (const std::exception&) {
    ReportException(library_.name, library_.libid);
    return SELFREG_E_TYPELIB;
  }
  return S_OK;
}

// Deletes each CLSID\{clsid} key, the ProgID when it still points at this class, then the libid
// key of the type library and every Interface\{iid} key it describes.
HRESULT ServerModule::UnregisterServer() const {
  for (const ClassRecord& record : classes_) {
    try {
      DeleteKey("CLSID\\" + GuidToString(record.clsid));
      sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
      // The ProgID goes only while it still names this class.
      if (!record.prog_id.empty() && registry.OpenKeyReadOnly("\\" + record.prog_id + "\\CLSID") &&
          GuidFromString(registry.ReadString("")) == record.clsid) {
        // The read handle on the ProgID's CLSID subkey is closed before a separate registry object
        // deletes the ProgID key.
        registry.CloseKey();
        DeleteKey(record.prog_id);
      }
    } catch (const std::exception&) {
      ReportException(record.prog_id, record.clsid);
      return SELFREG_E_CLASS;
    }
  }
  try {
    // The key of the libid goes, not of one version, so every registered version under it is
    // removed.
    DeleteKey("TypeLib\\" + GuidToString(library_.libid));
    for (const InterfaceDescription* i : library_.interfaces) DeleteKey("Interface\\" + GuidToString(i->Iid()));
  } catch (const std::exception&) {
    ReportException(library_.name, library_.libid);
    return SELFREG_E_TYPELIB;
  }
  return S_OK;
}

namespace detail {

HRESULT ServerGetClassObject(ServerModule& (*module)(), REFCLSID clsid, REFIID iid, void** object) noexcept {
  try {
    // module() runs inside the try, so an exception while the function-local module is first built
    // is caught as well; the out pointer is nulled because GetClassObject may not have reached
    // that.
    return module().GetClassObject(clsid, iid, object);
  } catch (...) {
    if (object) *object = nullptr;
    return ReportException("", iid);
  }
}

HRESULT ServerCanUnloadNow(ServerModule& (*module)()) noexcept {
  try {
    return module().CanUnloadNow();
  } catch (...) {
    // Any exception reports that the library cannot be unloaded, keeping it loaded.
    return S_FALSE;
  }
}

HRESULT ServerRegister(ServerModule& (*module)(), const void* address_in_library) noexcept {
  try {
    // The library's file name is found from the address of its own DllRegisterServer, which
    // KW_COM_SERVER passes in.
    return module().RegisterServer(win::GetModuleFileName(address_in_library));
  } catch (...) {
    // The error information is set, but SELFREG_E_CLASS is returned instead of ReportException's
    // code.
    ReportException("", GUID_NULL);
    return SELFREG_E_CLASS;
  }
}

HRESULT ServerUnregister(ServerModule& (*module)()) noexcept {
  try {
    return module().UnregisterServer();
  } catch (...) {
    ReportException("", GUID_NULL);
    return SELFREG_E_CLASS;
  }
}

}  // namespace detail
}  // namespace com
