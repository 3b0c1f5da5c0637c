/*
 * Runs apartment bookkeeping and class activation. Each thread counts its own CoInitializeEx
 * calls, while one shared Process record, guarded by its mutex, counts the threads that have an
 * apartment, keeps each loaded library by path and lists the server modules. CoCreateInstance asks
 * CoGetClassObject for a class factory. That reads the class's InprocServer32 path from the
 * classes root, loads the library through LoadServerLibrary (reusing an earlier load of the same
 * path) and calls its DllGetClassObject. When the last apartment in the process ends,
 * CoUninitialize runs Finalize on each module that AddServerModule added and RemoveServerModule
 * has not taken out.
 */
#include "platform/com/activation.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/registry.h"
#include "platform/base/text.h"
#include "platform/com/error_info.h"
#include "platform/com/server.h"
#include "platform/win/library.h"

namespace com {
namespace {

// The process-wide state: apartments, loaded libraries, their modules.
struct Process {
  std::mutex mutex;
  int apartments = 0;
  std::map<std::string, win::HMODULE> libraries;  // by path; never unloaded
  // Filled by detail::AddServerModule. CoUninitialize copies this list under the lock and
  // finalises the copy outside it.
  std::vector<ServerModule*> modules;

  static Process& Get() {
    static Process* process = new Process;  // outlives the libraries' static objects
    return *process;
  }
};

// How deeply this thread has nested CoInitializeEx. Only the call that raises it from 0 counts the
// thread in Process::apartments, and only the call that brings it back to 0 counts the thread out.
thread_local int thread_apartment_count = 0;

HRESULT LoadServerLibrary(const std::string& path, win::HMODULE& module) {
  // A relative path is refused before the cache is consulted, so one is never loaded or stored.
  if (!std::filesystem::path(path).is_absolute()) {
    ReportError("library path is not absolute: " + path, path, GUID_NULL);
    return HRESULT_MOD_NOT_FOUND;
  }
  Process& process = Process::Get();
  // The lock is held across LoadLibrary, so two threads asking for the same path load it once and
  // store one handle.
  std::lock_guard lock(process.mutex);
  if (auto found = process.libraries.find(path); found != process.libraries.end()) {
    module = found->second;
    return S_OK;
  }
  module = win::LoadLibrary(path);
  if (!module) {
    ReportError(win::GetLibraryError(), path, GUID_NULL);
    return HRESULT_MOD_NOT_FOUND;
  }
  process.libraries.emplace(path, module);
  return S_OK;
}

template <class F>
HRESULT Entry(const std::string& path, const char* name, F& function) {
  win::HMODULE module = nullptr;
  if (HRESULT hr = LoadServerLibrary(path, module); FAILED(hr)) return hr;
  // The exported address is cast to the caller's pointer type F; nothing checks the signature.
  function = reinterpret_cast<F>(win::GetProcAddress(module, name));
  if (!function) {
    ReportError(win::GetLibraryError(), path, GUID_NULL);
    return HRESULT_PROC_NOT_FOUND;
  }
  return S_OK;
}

}  // namespace

HRESULT CoInitializeEx(void*, DWORD model) {
  if (model & COINIT_APARTMENTTHREADED) {
    // Post-increment: the first call sees 0 and goes on to count the thread. Nested calls return
    // S_FALSE but still raise the count, so each one needs its own CoUninitialize.
    if (thread_apartment_count++ > 0) return S_FALSE;
    std::lock_guard lock(Process::Get().mutex);
    ++Process::Get().apartments;
    return S_OK;
  }
  // A multithreaded request leaves the count untouched, so no CoUninitialize is owed for it.
  return RPC_E_CHANGED_MODE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // An unmatched call does nothing. After two CoInitialize calls, the first CoUninitialize goes
  // from 2 to 1 and returns; the second reaches 0 and goes on.
  if (thread_apartment_count == 0 || --thread_apartment_count > 0) return;
  IErrorInfo* left = nullptr;
  // GetErrorInfo hands over the thread's pending error object, and releasing it drops it.
  if (GetErrorInfo(0, &left) == S_OK) left->Release();
  Process& process = Process::Get();
  std::vector<ServerModule*> modules;
  {
    std::lock_guard lock(process.mutex);
    if (--process.apartments > 0) return;
    modules = process.modules;
  }
  // Runs on a copy with the lock released, so a Finalize that calls RemoveServerModule (which
  // locks the same non-recursive mutex) neither deadlocks nor changes the list being walked.
  for (ServerModule* module : modules) module->Finalize();
}

bool InApartment() { return thread_apartment_count > 0; }

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) {
  if (!prog_id || !clsid) return E_POINTER;
  *clsid = GUID_NULL;
  const std::string name = sys::Utf16ToUtf8(prog_id);
  // A backslash is refused because the name becomes part of a registry key path below.
  if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  try {
    sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
    // The key \<ProgID>\CLSID holds the GUID text as its default value.
    if (!registry.OpenKeyReadOnly("\\" + name + "\\CLSID")) return CO_E_CLASSSTRING;
    const auto guid = GuidFromString(registry.ReadString(""));
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
  } catch (const std::exception&) {
    return CO_E_CLASSSTRING;
  }
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string& prog_id) {
  try {
    sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
    if (!registry.OpenKeyReadOnly("\\CLSID\\" + GuidToString(clsid) + "\\ProgID")) return REGDB_E_CLASSNOTREG;
    prog_id = registry.ReadString("");
    return S_OK;
  } catch (const std::exception&) {
    return REGDB_E_CLASSNOTREG;
  }
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!InApartment()) return CO_E_NOTINITIALIZED;
  std::string path;
  try {
    sys::TRegistry registry(sys::HKEY_CLASSES_ROOT);
    if (!registry.OpenKeyReadOnly("\\CLSID\\" + GuidToString(clsid) + "\\InprocServer32"))
      return REGDB_E_CLASSNOTREG;
    path = registry.ReadString("");
  } catch (const std::exception&) {
    return REGDB_E_CLASSNOTREG;
  }
  // A key whose default value is empty counts as unregistered.
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFunction get_class_object = nullptr;
  if (HRESULT hr = Entry(path, "DllGetClassObject", get_class_object); FAILED(hr)) return hr;
  return get_class_object(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  if (HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.PutVoid()); FAILED(hr))
    return hr;
  return factory->CreateInstance(outer, iid, object);
}

HRESULT RegisterServerLibrary(const std::string& path) {
  DllRegisterServerFunction entry = nullptr;
  if (HRESULT hr = Entry(path, "DllRegisterServer", entry); FAILED(hr)) return hr;
  return entry();
}

HRESULT UnregisterServerLibrary(const std::string& path) {
  DllRegisterServerFunction entry = nullptr;
  if (HRESULT hr = Entry(path, "DllUnregisterServer", entry); FAILED(hr)) return hr;
  return entry();
}

namespace detail {

void AddServerModule(ServerModule* module) {
  Process& process = Process::Get();
  std::lock_guard lock(process.mutex);
  process.modules.push_back(module);
}

void RemoveServerModule(ServerModule* module) {
  Process& process = Process::Get();
  std::lock_guard lock(process.mutex);
  std::erase(process.modules, module);
}

}  // namespace detail
}  // namespace com
