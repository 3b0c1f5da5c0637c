// Component objects: reference counting, QueryInterface from the list of
// interfaces an object implements, aggregation, the creating thread, the
// library's count of live objects, the generic IDispatch and IObjectSafety.
//
//   class Probe final : public com::DispatchObject<IProbe, com::ObjectSafety> { ... };
//   com::CreateObject<Probe>(outer, iid, &out);
#pragma once

#include <atomic>
#include <new>
#include <thread>
#include <type_traits>

#include "platform/com/error_info.h"
#include "platform/com/type_info.h"

namespace com {

// Live objects and server locks of one library; it may be unloaded when both are 0.
class LibraryCount {
 public:
  void AddObject() { objects_.fetch_add(1, std::memory_order_relaxed); }
  void ReleaseObject() { objects_.fetch_sub(1, std::memory_order_acq_rel); }
  void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { locks_.fetch_sub(1, std::memory_order_acq_rel); }
  long Objects() const { return objects_.load(std::memory_order_acquire); }
  long Locks() const { return locks_.load(std::memory_order_acquire); }

 private:
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

// Each library's own count, defined by KW_COM_SERVER (or by
// KW_COM_LIBRARY_COUNT in a program that makes objects of its own). Hidden, so
// that every library binds to its own definition.
[[gnu::visibility("hidden")]] LibraryCount& ThisLibrary();

#define KW_COM_LIBRARY_COUNT()          \
  namespace com {                       \
  LibraryCount& ThisLibrary() {         \
    static LibraryCount count;          \
    return count;                       \
  }                                     \
  }

template <class... Interfaces>
class Object : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0);
  using Primary = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return outer_ ? outer_->QueryInterface(iid, object) : QueryOwn(iid, object);
  }
  ULONG AddRef() override { return outer_ ? outer_->AddRef() : AddOwn(); }
  ULONG Release() override { return outer_ ? outer_->Release() : ReleaseOwn(); }

  // Whether the caller runs on the thread that made the object (its apartment).
  bool OnCreatingThread() const { return std::this_thread::get_id() == thread_; }

 protected:
  Object() : library_(ThisLibrary()) { library_.AddObject(); }
  virtual ~Object() { library_.ReleaseObject(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Interfaces beyond the list: the pointer, or nullptr.
  virtual void* QueryExtra(REFIID) { return nullptr; }

 private:
  template <class T, class... Args>
  friend HRESULT CreateObject(IUnknown* outer, REFIID iid, void** object, Args&&... args);

  // The non-delegating unknown that an aggregating outer object holds.
  struct Inner final : IUnknown {
    explicit Inner(Object* self) : self_(self) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return self_->QueryOwn(iid, object); }
    ULONG AddRef() override { return self_->AddOwn(); }
    ULONG Release() override { return self_->ReleaseOwn(); }
    Object* self_;
  };

  HRESULT QueryOwn(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) {
      IUnknown* unknown = outer_ ? static_cast<IUnknown*>(&inner_) : static_cast<Primary*>(this);
      unknown->AddRef();
      *object = unknown;
      return S_OK;
    }
    IUnknown* found = nullptr;
    ((iid == Interfaces::kIid ? (found = static_cast<Interfaces*>(this), true) : false) || ...);
    if (!found && iid == IID_IDispatch) found = DualInterface();
    if (!found) found = static_cast<IUnknown*>(QueryExtra(iid));
    if (!found) return E_NOINTERFACE;
    found->AddRef();  // the outer's count when aggregated
    *object = found;
    return S_OK;
  }
  // The first interface that derives from IDispatch: IDispatch is its pointer.
  IUnknown* DualInterface() {
    IUnknown* dual = nullptr;
    ((std::is_base_of_v<IDispatch, Interfaces> && !dual ? (dual = static_cast<Interfaces*>(this), true)
                                                         : false) ||
     ...);
    return dual;
  }
  ULONG AddOwn() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG ReleaseOwn() {
    const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  std::atomic<ULONG> count_{0};
  IUnknown* outer_ = nullptr;
  Inner inner_{this};
  const std::thread::id thread_ = std::this_thread::get_id();
  LibraryCount& library_;
};

// Makes a T (an Object) and hands out the interface iid. With an outer
// object, iid must be IUnknown and the object's non-delegating unknown is
// handed out (CLASS_E_NOAGGREGATION otherwise). Never throws.
template <class T, class... Args>
HRESULT CreateObject(IUnknown* outer, REFIID iid, void** object, Args&&... args) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  T* created = nullptr;
  try {
    created = new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return ReportException("", iid);
  }
  created->outer_ = outer;
  created->AddOwn();
  const HRESULT hr = created->QueryOwn(iid, object);
  created->ReleaseOwn();  // frees the object when the interface was refused
  return hr;
}

// The ADL hook that names an interface's description:
//   const InterfaceDescription& Describe(const IProbe*);
template <class Dual>
const InterfaceDescription& DescriptionOf() {
  return Describe(static_cast<const Dual*>(nullptr));
}

// An object whose first interface is dual: IDispatch works from its description.
template <class Dual, class... Others>
class DispatchObject : public Object<Dual, Others...> {
  static_assert(std::is_base_of_v<IDispatch, Dual>);

 public:
  HRESULT GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return description_.GetIDsOfNames(iid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* arg_error) override {
    if (!this->OnCreatingThread()) return RPC_E_WRONG_THREAD;
    return description_.Invoke(static_cast<Dual*>(this), id, iid, flags, params, result, exception, arg_error);
  }

 private:
  const InterfaceDescription& description_ = DescriptionOf<Dual>();
};

// IObjectSafety with the options 1 and 2 (untrusted caller, untrusted data):
// GetInterfaceSafetyOptions answers 3 and the options in force for an
// interface the object has; SetInterfaceSafetyOptions changes only the
// masked options. The options are recorded; nothing here honours them.
class ObjectSafety : public IObjectSafety {
 public:
  static constexpr DWORD kSupported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
  HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;
  DWORD CurrentSafetyOptions() const { return current_.load(); }

 protected:
  ~ObjectSafety() = default;

 private:
  std::atomic<DWORD> current_{0};
};

}  // namespace com
