// Type information: a static description of each dual interface (its IID and
// members with name, dispid, kind, parameter types and v-table slot), built
// from the interface's member-function pointers so that it cannot drift from
// the interface, and the description of the library that holds them. The
// generic IDispatch (GetIDsOfNames, Invoke) works from it.
//
//   const com::InterfaceDescription& Describe(const IProbe*) {
//     static const com::InterfaceDescription d("IProbe", IID_IProbe, "KwComTest.Probe", {
//         com::Method("Add", 1, &IProbe::Add),
//         com::PropertyGet("Name", 3, &IProbe::get_Name),
//         com::PropertyPut("Name", 3, &IProbe::put_Name)});
//     return d;
//   }
//
// Parameter types: signed char VT_I1, short VT_I2, int VT_INT, long long VT_I8,
// unsigned char/short/int/long long VT_UI1/UI2/UINT/UI8, float VT_R4, double
// VT_R8, VARIANT_BOOL VT_BOOL, BSTR VT_BSTR, VARIANT VT_VARIANT, IDispatch*
// VT_DISPATCH, IUnknown* VT_UNKNOWN. A last parameter that points to one of
// these is the member's result (out, retval).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/variant.h"

namespace com {

enum class InvokeKind : WORD { Method = DISPATCH_METHOD, PropertyGet = DISPATCH_PROPERTYGET, PropertyPut = DISPATCH_PROPERTYPUT };

namespace detail {

template <class T>
struct Param {
  static constexpr bool kSupported = false;
};
#define KW_COM_PARAM(Type, Vt, Field)                              \
  template <>                                                      \
  struct Param<Type> {                                             \
    static constexpr bool kSupported = true;                       \
    static constexpr VARTYPE kVt = Vt;                             \
    static Type From(VARIANT& v) { return v.Field; }               \
    static void Store(Type value, VARIANT& v) { v.Field = value; } \
  };
KW_COM_PARAM(signed char, VT_I1, cVal)
KW_COM_PARAM(short, VT_I2, iVal)
KW_COM_PARAM(int, VT_INT, intVal)
KW_COM_PARAM(long long, VT_I8, llVal)
KW_COM_PARAM(unsigned char, VT_UI1, bVal)
KW_COM_PARAM(unsigned short, VT_UI2, uiVal)
KW_COM_PARAM(unsigned int, VT_UINT, uintVal)
KW_COM_PARAM(unsigned long long, VT_UI8, ullVal)
KW_COM_PARAM(float, VT_R4, fltVal)
KW_COM_PARAM(double, VT_R8, dblVal)
KW_COM_PARAM(VARIANT_BOOL, VT_BOOL, boolVal)
KW_COM_PARAM(BSTR, VT_BSTR, bstrVal)
KW_COM_PARAM(IDispatch*, VT_DISPATCH, pdispVal)
KW_COM_PARAM(IUnknown*, VT_UNKNOWN, punkVal)
#undef KW_COM_PARAM
template <>
struct Param<VARIANT> {
  static constexpr bool kSupported = true;
  static constexpr VARTYPE kVt = VT_VARIANT;
  static VARIANT From(VARIANT& v) { return v; }  // the argument stays the caller's
  static void Store(VARIANT value, VARIANT& v) { v = value; }
};

template <class T>
struct Result {
  static constexpr bool kIs = false;
};
template <class T>
  requires Param<T>::kSupported
struct Result<T*> {
  static constexpr bool kIs = true;
  using Type = T;
};

template <class... P>
struct Last {
  using Type = void;
};
template <class First, class... Rest>
struct Last<First, Rest...> {
  using Type = typename Last<Rest...>::Type;
};
template <class One>
struct Last<One> {
  using Type = One;
};

// The v-table slot of a virtual member function (the C++ ABI of this
// platform: the pointer holds 1 + the slot's byte offset).
template <class F>
int SlotOf(F pmf) {
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &pmf, sizeof words);
  return words[0] & 1 ? static_cast<int>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*))) : -1;
}

}  // namespace detail

struct MemberDescription {
  // Calls the member of the interface at iface with arguments already of the
  // parameter types, in declaration order; stores a result in *result.
  using Call = HRESULT (*)(const MemberDescription&, void* iface, VARIANT* args, VARIANT* result);

  std::string name;
  DISPID dispid = DISPID_UNKNOWN;
  InvokeKind kind = InvokeKind::Method;
  std::vector<VARTYPE> params;
  VARTYPE result = VT_EMPTY;  // VT_EMPTY: none
  int slot = -1;
  Call call = nullptr;
  alignas(std::max_align_t) unsigned char function[2 * sizeof(void*)] = {};
};

namespace detail {

template <class I, class... P, std::size_t... In>
HRESULT CallMember(const MemberDescription& m, void* iface, VARIANT* args, VARIANT* result,
                   std::index_sequence<In...>) {
  HRESULT (I::*pmf)(P...);
  std::memcpy(&pmf, m.function, sizeof pmf);
  I* self = static_cast<I*>(iface);
  using L = typename Last<P...>::Type;
  if constexpr (Result<L>::kIs) {
    using R = typename Result<L>::Type;
    using Tuple = std::tuple<P...>;
    R value{};
    if constexpr (std::is_same_v<R, VARIANT>) VariantInit(&value);
    const HRESULT hr = (self->*pmf)(Param<std::tuple_element_t<In, Tuple>>::From(args[In])..., &value);
    if (SUCCEEDED(hr)) {
      // Filled in place: a variant built on the stack and then copied whole
      // stalls on its partly written bytes, which cost more than the call.
      VARIANT unused;
      VARIANT& out = result ? *result : unused;
      if constexpr (std::is_same_v<R, VARIANT>) {
        out = value;
      } else {
        VariantInit(&out);
        out.vt = Param<R>::kVt;
        Param<R>::Store(value, out);
      }
      if (!result) VariantClear(&out);  // nobody takes the result
    }
    return hr;
  } else {
    return (self->*pmf)(Param<P>::From(args[In])...);
  }
}

template <class I, class... P>
MemberDescription Describe(std::string name, DISPID id, InvokeKind kind, HRESULT (I::*pmf)(P...)) {
  using L = typename Last<P...>::Type;
  constexpr bool has_result = Result<L>::kIs;
  constexpr std::size_t in_count = sizeof...(P) - (has_result ? 1 : 0);
  MemberDescription m;
  m.name = std::move(name);
  m.dispid = id;
  m.kind = kind;
  m.slot = SlotOf(pmf);
  static_assert(sizeof pmf <= sizeof m.function);
  std::memcpy(m.function, &pmf, sizeof pmf);
  m.call = [](const MemberDescription& d, void* iface, VARIANT* args, VARIANT* result) {
    return CallMember<I, P...>(d, iface, args, result, std::make_index_sequence<in_count>());
  };
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    using Tuple = std::tuple<P...>;
    static_assert((Param<std::tuple_element_t<K, Tuple>>::kSupported && ...), "a parameter type with no VARTYPE");
    m.params = {Param<std::tuple_element_t<K, Tuple>>::kVt...};
  }(std::make_index_sequence<in_count>());
  if constexpr (has_result) m.result = Param<typename Result<L>::Type>::kVt;
  return m;
}

}  // namespace detail

template <class I, class... P>
MemberDescription Method(std::string name, DISPID id, HRESULT (I::*pmf)(P...)) {
  return detail::Describe(std::move(name), id, InvokeKind::Method, pmf);
}
template <class I, class... P>
MemberDescription PropertyGet(std::string name, DISPID id, HRESULT (I::*pmf)(P...)) {
  return detail::Describe(std::move(name), id, InvokeKind::PropertyGet, pmf);
}
template <class I, class... P>
MemberDescription PropertyPut(std::string name, DISPID id, HRESULT (I::*pmf)(P...)) {
  return detail::Describe(std::move(name), id, InvokeKind::PropertyPut, pmf);
}

class InterfaceDescription {
 public:
  // source: the name that error information gives (the class's ProgID).
  InterfaceDescription(std::string name, const IID& iid, std::string source, std::vector<MemberDescription> members);
  ~InterfaceDescription();
  InterfaceDescription(const InterfaceDescription&) = delete;
  InterfaceDescription& operator=(const InterfaceDescription&) = delete;

  const std::string& Name() const { return name_; }
  const IID& Iid() const { return iid_; }
  const std::string& Source() const { return source_; }
  const std::vector<MemberDescription>& Members() const { return members_; }

  // ASCII case-insensitive; DISPID_UNKNOWN when there is no such member.
  DISPID IdOfName(std::u16string_view name) const;
  // The member of that dispid and kind; nullptr when there is none.
  const MemberDescription* Find(DISPID id, InvokeKind kind) const;

  // IDispatch over the interface at iface (a pointer to the described interface).
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) const;
  HRESULT Invoke(void* iface, DISPID id, REFIID iid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* arg_error) const;

 private:
  struct Index;
  std::string name_;
  IID iid_;
  std::string source_;
  std::vector<MemberDescription> members_;
  std::unique_ptr<Index> index_;
};

struct TypeLibraryDescription {
  std::string name;         // "BSTools"
  std::string help_string;  // "BSTools Library"
  GUID libid{};
  WORD major = 1, minor = 0;
  LCID lcid = 0x409;
  std::vector<const InterfaceDescription*> interfaces;
};

}  // namespace com
