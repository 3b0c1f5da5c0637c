/*
 * Keeps one pending error object per thread. CreateErrorInfo makes an ErrorObject that callers
 * fill through ICreateErrorInfo, and SetErrorInfo stores an IErrorInfo in the thread_local slot.
 * GetErrorInfo hands that reference out and empties the slot, so each error is taken once, while
 * PeekErrorInfo returns it and leaves it in place. ReportError builds, fills and stores an object
 * from UTF-8 text and returns DISP_E_EXCEPTION. ReportException, called inside a catch block,
 * rethrows the current exception to take its message first.
 */
#include "platform/com/error_info.h"

#include <atomic>
#include <exception>
#include <string>

#include "platform/base/exception.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"

namespace com {
namespace {

// The one error object: written through ICreateErrorInfo, read through IErrorInfo.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // IUnknown and IErrorInfo share one pointer, so identity checks through IUnknown see a single
    // object.
    if (iid == IID_IUnknown || iid == IID_IErrorInfo)
      *object = static_cast<IErrorInfo*>(this);
    else if (iid == IID_ICreateErrorInfo)
      *object = static_cast<ICreateErrorInfo*>(this);
    else
      return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override { return guid ? (*guid = guid_, S_OK) : E_POINTER; }
  HRESULT GetSource(BSTR* source) override { return Out(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return Out(description_, description); }
  HRESULT GetHelpFile(BSTR* help_file) override { return Out(help_file_, help_file); }
  HRESULT GetHelpContext(DWORD* context) override { return context ? (*context = help_context_, S_OK) : E_POINTER; }

  HRESULT SetGUID(REFGUID guid) override { return guid_ = guid, S_OK; }
  HRESULT SetSource(LPOLESTR source) override { return In(source, source_); }
  HRESULT SetDescription(LPOLESTR description) override { return In(description, description_); }
  HRESULT SetHelpFile(LPOLESTR help_file) override { return In(help_file, help_file_); }
  HRESULT SetHelpContext(DWORD context) override { return help_context_ = context, S_OK; }

 private:
  // A private destructor leaves Release, at a count of zero, as the only way to free the object.
  ~ErrorObject() = default;
  static HRESULT Out(const Bstr& value, BSTR* out) {
    if (!out) return E_POINTER;
    *out = value.Get() ? SysAllocStringLen(value.Get(), value.Length()) : nullptr;
    return S_OK;
  }
  static HRESULT In(LPOLESTR text, Bstr& value) {
    // Reads up to the first zero unit, so any text after an embedded zero is dropped.
    value = text ? Bstr(std::u16string_view(text)) : Bstr();
    return S_OK;
  }

  // Starts at 0; the QueryInterface in CreateErrorInfo raises it to 1 for the caller.
  std::atomic<ULONG> count_{0};
  GUID guid_{};
  Bstr source_, description_, help_file_;
  DWORD help_context_ = 0;
};

thread_local ComPtr<IErrorInfo> thread_error;

}  // namespace

HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
  // Replaces the thread's pending error; a null info clears it.
  thread_error = ComPtr<IErrorInfo>(info);
  return S_OK;
}

HRESULT GetErrorInfo(DWORD, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = thread_error.Detach();
  return *info ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_POINTER;
  auto* object = new (std::nothrow) ErrorObject;
  if (!object) return *info = nullptr, E_OUTOFMEMORY;
  return object->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(info));
}

ComPtr<IErrorInfo> PeekErrorInfo() { return thread_error; }

HRESULT ReportError(std::string_view description, std::string_view source, REFIID iid) noexcept {
  try {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
      const std::u16string description16 = sys::Utf8ToUtf16(description);
      const std::u16string source16 = sys::Utf8ToUtf16(source);
      create->SetDescription(const_cast<LPOLESTR>(description16.c_str()));
      create->SetSource(const_cast<LPOLESTR>(source16.c_str()));
      create->SetGUID(iid);
      SetErrorInfo(0, create.As<IErrorInfo>().Get());
    }
  } catch (...) {  // out of memory: the code still tells the caller
  }
  // Returned whether or not the error object could be stored.
  return DISP_E_EXCEPTION;
}

HRESULT ReportException(std::string_view source, REFIID iid) noexcept {
  std::string message = "unknown error";
  try {
    // Must run while an exception is being handled; the bare throw rethrows it so the handlers
    // below can sort it by type. With none active, std::terminate is called.
    throw;
  } catch (const sys::Exception& e) {
    message = e.message();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  return ReportError(message, source, iid);
}

}  // namespace com
