/*
 * Implements IObjectSafety's two calls over one atomic word of options shared by every interface
 * of the object; both first check, through QueryInterface, that the object has the interface asked
 * about.
 */
#include "platform/com/object.h"

namespace com {

HRESULT ObjectSafety::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  IUnknown* probe = nullptr;
  const HRESULT hr = QueryInterface(iid, reinterpret_cast<void**>(&probe));
  if (FAILED(hr)) {
    *supported = *enabled = 0;
    return hr;
  }
  probe->Release();
  *supported = kSupported;
  *enabled = current_.load();
  return S_OK;
}

HRESULT ObjectSafety::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  IUnknown* probe = nullptr;
  if (FAILED(QueryInterface(iid, reinterpret_cast<void**>(&probe)))) return E_NOINTERFACE;
  probe->Release();
  if (mask & ~kSupported) return E_FAIL;
  DWORD current = current_.load();
  // Keeps the bits outside mask and takes the masked bits from enabled, retrying if another thread
  // changed the word; e.g. current 3, mask 1, enabled 0 gives 2.
  while (!current_.compare_exchange_weak(current, (current & ~mask) | (enabled & mask))) {
  }
  return S_OK;
}

}  // namespace com
