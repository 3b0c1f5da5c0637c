/*
 * Wraps the COM calls a script makes and keeps its variables in a map of Variants. Create turns a
 * ProgID or a braced CLSID into an in-process object reached through IDispatch. Call, Get and Put
 * all go through Invoke, which resolves the member name and then dispatches. Each operation clears
 * the thread's error information first, so that Failure reads only what this call left. Failure
 * builds the Outcome's text from, in order, an explicit text, that error information, and
 * DescribeFailure.
 */
#include "scripthost/session.h"

#include "platform/base/text.h"

namespace scripthost {
namespace {

using namespace com;

// The thread's error information as (source, text); empty when there is none.
std::pair<std::string, std::string> TakeErrorInfo() {
  // GetErrorInfo answers S_FALSE with no object when nothing is pending, so the object check
  // covers both cases.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
  Bstr source, description;
  info->GetSource(source.Put());
  info->GetDescription(description.Put());
  return {source.Utf8(), description.Utf8()};
}

// Text priority: a non-empty text argument, then the error information's description, then the
// fixed phrase. For example, REGDB_E_CLASSNOTREG with no error information gives "class not
// registered".
Outcome Failure(HRESULT hr, std::string source, std::string text = {}) {
  Outcome outcome;
  outcome.hr = hr;
  auto [info_source, info_text] = TakeErrorInfo();
  outcome.source = std::move(source);
  outcome.text = !text.empty() ? std::move(text) : !info_text.empty() ? info_text : DescribeFailure(hr);
  return outcome;
}

}  // namespace

Session::Session() = default;
Session::~Session() { Clear(); }

// Also used by the command line for register failures that carry no description; any code not
// listed becomes "failed".
std::string DescribeFailure(HRESULT hr) {
  switch (hr) {
    case DISP_E_UNKNOWNNAME: return "unknown name";
    case DISP_E_MEMBERNOTFOUND: return "member not found";
    case DISP_E_TYPEMISMATCH: return "type mismatch";
    case DISP_E_OVERFLOW: return "overflow";
    case DISP_E_BADPARAMCOUNT: return "wrong number of arguments";
    case DISP_E_PARAMNOTOPTIONAL: return "a value is needed";
    case DISP_E_NONAMEDARGS: return "named arguments are not supported";
    case DISP_E_EXCEPTION: return "the member failed";
    case REGDB_E_CLASSNOTREG: return "class not registered";
    case CO_E_CLASSSTRING: return "invalid class string";
    case CO_E_NOTINITIALIZED: return "no apartment";
    case CLASS_E_CLASSNOTAVAILABLE: return "class not available";
    case CLASS_E_NOAGGREGATION: return "class cannot be aggregated";
    case RPC_E_WRONG_THREAD: return "called from another thread";
    case E_NOINTERFACE: return "no such interface";
    case E_OUTOFMEMORY: return "out of memory";
    case HRESULT_MOD_NOT_FOUND: return "library not found";
    case HRESULT_PROC_NOT_FOUND: return "entry point not found";
    case SELFREG_E_CLASS: return "class registration failed";
    case SELFREG_E_TYPELIB: return "type library registration failed";
    default: return "failed";
  }
}

Outcome Session::Create(std::string_view class_name) {
  SetErrorInfo(0, nullptr);
  const std::string name(class_name);
  const std::u16string wide = sys::Utf8ToUtf16(name);
  CLSID clsid{};
  // A leading brace chooses the CLSID parser; anything else is looked up as a ProgID.
  HRESULT hr = name.starts_with("{") ? CLSIDFromString(wide.c_str(), &clsid) : CLSIDFromProgID(wide.c_str(), &clsid);
  if (FAILED(hr)) return Failure(hr, name);
  ComPtr<IDispatch> object;
  // Only in-process servers are asked for, and the object must answer IDispatch, because every
  // later operation goes through IDispatch.
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid());
  if (FAILED(hr)) return Failure(hr, name);
  Outcome outcome;
  outcome.value = Variant::Object(object.Get());
  return outcome;
}

// Both flags let OBJ.Member(ARGS) reach a method or a parameterised property.
Outcome Session::Call(IDispatch* object, std::string_view member, std::vector<Variant> args) {
  return Invoke(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
}

Outcome Session::Get(IDispatch* object, std::string_view member) {
  return Invoke(object, member, DISPATCH_PROPERTYGET, {});
}

Outcome Session::Put(IDispatch* object, std::string_view member, Variant value) {
  std::vector<Variant> args;
  args.push_back(std::move(value));
  return Invoke(object, member, DISPATCH_PROPERTYPUT, std::move(args));
}

// Shared by Call, Get and Put; flags equal to DISPATCH_PROPERTYPUT switch on the named-argument
// form.
Outcome Session::Invoke(IDispatch* object, std::string_view member, WORD flags, std::vector<Variant> args) {
  const std::string what(member);
  // A variable holding a non-object value arrives here as null and fails without touching COM.
  if (!object) return Failure(E_POINTER, what, "not an object");
  SetErrorInfo(0, nullptr);
  std::u16string name = sys::Utf8ToUtf16(member);
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id);
  if (FAILED(hr)) return Failure(hr, what);

  std::vector<VARIANT> reversed;  // the callee reads them last first
  reversed.reserve(args.size());
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it);
  DISPID put = DISPID_PROPERTYPUT;
  // A property put must name its single argument DISPID_PROPERTYPUT; other calls pass no named
  // arguments.
  DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                    static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  Outcome outcome;
  EXCEPINFO exception{};
  UINT arg_error = 0;
  hr = object->Invoke(id, IID_NULL, 0x409, flags, &params, &outcome.value, &exception, &arg_error);
  // The EXCEPINFO strings are wrapped or freed before the success test, so every path after Invoke
  // disposes of them.
  const Bstr source = Bstr::Attach(exception.bstrSource);
  const Bstr description = Bstr::Attach(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  if (SUCCEEDED(hr)) return outcome;
  if (hr == DISP_E_EXCEPTION) {
    SetErrorInfo(0, nullptr);  // EXCEPINFO carries it now
    return Failure(hr, source.Length() ? source.Utf8() : what, description.Utf8());
  }
  // arg_error indexes the reversed array, so args.size() - arg_error is the 1-based position in
  // reading order: with three arguments, arg_error 0 is argument 3.
  if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) && arg_error < args.size())
    return Failure(hr, what, DescribeFailure(hr) + " in argument " + std::to_string(args.size() - arg_error));
  return Failure(hr, what);
}

// An existing variable of the same name is replaced.
void Session::Set(const std::string& name, Variant value) { variables_[name] = std::move(value); }

const Variant* Session::Find(const std::string& name) const {
  const auto found = variables_.find(name);
  return found == variables_.end() ? nullptr : &found->second;
}

bool Session::Release(const std::string& name) { return variables_.erase(name) > 0; }

// Also run by the destructor, and by main before CoUninitialize.
void Session::Clear() {
  // Released one by one, so that an object's destructor may still find the others.
  while (!variables_.empty()) variables_.erase(variables_.begin());
}

}  // namespace scripthost
