#pragma once
// TComponent: ownership (an owner frees what it owns, whatever the display
// parent), names, tags and free notification; and the published-property
// table through which stored forms will be read.

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/vcl/system.h"

namespace vcl {

enum TOperation { opInsert, opRemove };

class TComponent;
class TFiler;
class TReader;
class TWriter;

// What a component is going through: read from stored properties, being
// freed, or placed in a designer (tests set it).
enum TComponentStateItem { csLoading, csDestroying, csDesigning };

class TComponentState {
 public:
  constexpr bool Contains(TComponentStateItem i) const { return (bits_ & Bit(i)) != 0; }
  constexpr TComponentState& operator<<(TComponentStateItem i) {
    bits_ |= Bit(i);
    return *this;
  }
  constexpr TComponentState& operator>>(TComponentStateItem i) {
    bits_ &= ~Bit(i);
    return *this;
  }

 private:
  static constexpr unsigned Bit(TComponentStateItem i) { return 1u << static_cast<unsigned>(i); }
  unsigned bits_ = 0;
};

// One published property: its name, type and storage default as text, and
// access to its value as text. A class's table lists its own properties in
// declared order after those of its base class.
struct TPropInfo {
  std::string Name;
  std::string Type;
  std::string Default;  // the declared storage default ("" when none)
  std::function<std::string(const TComponent&)> Get;
  std::function<void(TComponent&, const std::string&)> Set;
};

class TPropTable {
 public:
  TPropTable(std::string className, const TPropTable* base) : className_(std::move(className)), base_(base) {}
  TPropTable& Add(TPropInfo info) {
    own_.push_back(std::move(info));
    return *this;
  }
  const std::string& ClassName() const { return className_; }
  // Every property, base class first, each class in declared order.
  std::vector<const TPropInfo*> All() const;
  const TPropInfo* Find(const std::string& name) const;  // case-insensitive

 private:
  std::string className_;
  const TPropTable* base_;
  std::vector<TPropInfo> own_;
};

// Table rows for the common property types: the class, its getter and setter.
template <class C, class G, class S>
TPropInfo BoolProp(std::string name, bool def, G get, S set) {
  return {std::move(name), "bool", def ? "true" : "false",
          [get](const TComponent& c) { return (static_cast<const C&>(c).*get)() ? std::string("true") : std::string("false"); },
          [set](TComponent& c, const std::string& v) { (static_cast<C&>(c).*set)(v == "true" || v == "1"); }};
}

template <class C, class G, class S>
TPropInfo IntProp(std::string name, std::string type, std::string def, G get, S set) {
  return {std::move(name), std::move(type), std::move(def),
          [get](const TComponent& c) { return std::to_string(static_cast<long long>((static_cast<const C&>(c).*get)())); },
          [set](TComponent& c, const std::string& v) {
            using Arg = decltype((static_cast<const C&>(c).*get)());
            (static_cast<C&>(c).*set)(static_cast<std::decay_t<Arg>>(std::stoll(v, nullptr, 0)));
          }};
}

template <class C, class G, class S>
TPropInfo TextProp(std::string name, std::string def, G get, S set) {
  return {std::move(name), "string", std::move(def),
          [get](const TComponent& c) { return std::string((static_cast<const C&>(c).*get)()); },
          [set](TComponent& c, const std::string& v) { (static_cast<C&>(c).*set)(v); }};
}

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int i) const { return components_.at(static_cast<std::size_t>(i)); }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& n) { name_ = n; }
  intptr_t Tag = 0;

  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  // Asks c to tell this component when it is destroyed.
  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);
  bool Destroying() const { return destroying_; }
  TComponentState ComponentState() const {
    TComponentState s = state_;
    if (destroying_) s << csDestroying;
    return s;
  }
  // Designer placement (tests of design-time behaviour); it reaches every
  // owned component, and a component inserted into a designed owner is
  // designed too.
  void SetDesigning(bool Value);

  virtual const TPropTable& Published() const;
  static const TPropTable& ClassPublished();
  // Sets stored properties in the class's declared order, whatever the order
  // of the list; unknown names are skipped. Then Loaded(). The component is
  // csLoading meanwhile.
  void LoadProperties(const std::vector<std::pair<std::string, std::string>>& values);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  virtual void Loaded() {}
  // Names the stored properties that are not published values: binary data
  // and collections (see filer.h). The base defines none.
  virtual void DefineProperties(TFiler& /*Filer*/) {}
  // Runs before the owned components are freed; subclasses that must stop
  // reacting to events do it here.
  void BeginDestroy() { destroying_ = true; }

 private:
  friend class TReader;
  friend class TWriter;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::string name_;
  bool destroying_ = false;
  TComponentState state_;
};

}  // namespace vcl
