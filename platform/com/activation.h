// Activation: apartments, ProgIDs, and making objects of registered classes.
// A class's library is found under the classes root, key
// CLSID\{clsid}\InprocServer32 (an absolute path; a relative one is refused), loaded once
// and kept for the life of the process.
#pragma once

#include <string>

#include "platform/com/unknown.h"

namespace com {

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Enters the thread's apartment: S_OK the first time, S_FALSE when already
// in; only the apartment model is offered (RPC_E_CHANGED_MODE otherwise).
HRESULT CoInitializeEx(void* reserved, DWORD model);
HRESULT CoInitialize(void* reserved);
// Leaves it (one call per successful CoInitializeEx). When the last apartment
// of the process ends, every loaded server's finalisation hook runs.
void CoUninitialize();
// Whether the calling thread is in an apartment.
bool InApartment();

// S_OK; CO_E_CLASSSTRING when the ProgID is not registered or its CLSID is not a GUID.
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string& prog_id);
// CO_E_NOTINITIALIZED outside an apartment; REGDB_E_CLASSNOTREG for a class
// with no library; the loader's codes (with its text as error information)
// when the library does not load or has no DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Loads a library and calls DllRegisterServer / DllUnregisterServer.
HRESULT RegisterServerLibrary(const std::string& path);
HRESULT UnregisterServerLibrary(const std::string& path);

class ServerModule;
namespace detail {
void AddServerModule(ServerModule* module);
void RemoveServerModule(ServerModule* module);
}  // namespace detail

}  // namespace com
