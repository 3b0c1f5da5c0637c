// In-process servers: a library describes its classes and its type library
// once, in a ServerModule, and KW_COM_SERVER defines the four exports that
// activation and registration call:
//
//   com::ServerModule& Module() {
//     static com::ServerModule module(kTypeLibrary, ClassRecords());  // see test_probe.cpp
//     return module;
//   }
//   KW_COM_SERVER(Module)
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/object.h"

namespace com {

using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

struct ClassRecord {
  CLSID clsid{};
  std::string prog_id;
  std::string description;
  std::string threading_model = "Apartment";
  std::string version = "1.0";
  bool aggregatable = true;
  std::vector<CATID> categories;  // written under "Implemented Categories"
  // More keys below CLSID\{clsid}: relative path and default value.
  std::vector<std::pair<std::string, std::string>> subkeys;
  CreateFunction create = nullptr;
};

class ServerModule {
 public:
  ServerModule(TypeLibraryDescription library, std::vector<ClassRecord> classes,
               LibraryCount& count = ThisLibrary());
  ~ServerModule();
  ServerModule(const ServerModule&) = delete;
  ServerModule& operator=(const ServerModule&) = delete;

  const TypeLibraryDescription& Library() const { return library_; }
  const std::vector<ClassRecord>& Classes() const { return classes_; }
  LibraryCount& Count() { return count_; }

  // Runs each time the last apartment of the process ends.
  void SetFinalizer(std::function<void()> finalizer);
  void Finalize();

  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
  HRESULT CanUnloadNow() const;
  // Writes (or removes) the keys of every class, then of the type library and
  // its interfaces, under HKEY_CLASSES_ROOT; library_path is this library's
  // full file name. The first failure stops and is returned.
  HRESULT RegisterServer(const std::string& library_path) const;
  HRESULT UnregisterServer() const;

 private:
  TypeLibraryDescription library_;
  std::vector<ClassRecord> classes_;
  LibraryCount& count_;
  std::mutex finalizer_mutex_;
  std::function<void()> finalizer_;
};

namespace detail {
// Entry points of a server: no exception leaves them.
HRESULT ServerGetClassObject(ServerModule& (*module)(), REFCLSID clsid, REFIID iid, void** object) noexcept;
HRESULT ServerCanUnloadNow(ServerModule& (*module)()) noexcept;
HRESULT ServerRegister(ServerModule& (*module)(), const void* address_in_library) noexcept;
HRESULT ServerUnregister(ServerModule& (*module)()) noexcept;
}  // namespace detail

#define KW_COM_EXPORT extern "C" __attribute__((visibility("default")))

// Defines this library's count and the four exports over the module that
// ModuleFunction (a function returning ServerModule&) makes.
#define KW_COM_SERVER(ModuleFunction)                                                                    \
  KW_COM_LIBRARY_COUNT()                                                                                 \
  KW_COM_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& iid, void** out) { \
    return com::detail::ServerGetClassObject(&ModuleFunction, clsid, iid, out);                          \
  }                                                                                                      \
  KW_COM_EXPORT com::HRESULT DllCanUnloadNow() { return com::detail::ServerCanUnloadNow(&ModuleFunction); } \
  KW_COM_EXPORT com::HRESULT DllRegisterServer() {                                                       \
    return com::detail::ServerRegister(&ModuleFunction, reinterpret_cast<const void*>(&DllRegisterServer)); \
  }                                                                                                      \
  KW_COM_EXPORT com::HRESULT DllUnregisterServer() { return com::detail::ServerUnregister(&ModuleFunction); }

// The exports' types, for their callers.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID&, const IID&, void**);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();

}  // namespace com
