/*
 * Implements component ownership, two-way free notification, designer state and lookup of
 * published properties. An owner keeps its owned components in creation order and destroys them
 * with itself. The destructor first notifies and unlinks every free-notification partner, then
 * frees the owned components, then leaves its own owner. Property tables chain to their base
 * table, and LoadProperties applies values in the order that chain produces.
 */
#include "platform/vcl/component.h"

#include <QGuiApplication>

#include <algorithm>

#include "platform/base/text.h"

namespace vcl {

// The base list is built first, so base properties lead and this class's own properties follow in
// the order they were added.
std::vector<const TPropInfo*> TPropTable::All() const {
  std::vector<const TPropInfo*> out = base_ ? base_->All() : std::vector<const TPropInfo*>{};
  for (const TPropInfo& p : own_) {
    // A republished property keeps its place in the order of the base.
    auto it = std::find_if(out.begin(), out.end(), [&](const TPropInfo* q) { return sys::SameText(q->Name, p.Name); });
    if (it != out.end())
      *it = &p;
    else
      out.push_back(&p);
  }
  return out;
}

const TPropInfo* TPropTable::Find(const std::string& name) const {
  // Going through All() means a republished property shadows the base entry of the same name. The
  // whole list is rebuilt on every call.
  for (const TPropInfo* p : All())
    if (sys::SameText(p->Name, name)) return p;
  return nullptr;
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // The loop runs over a copy, so a partner that calls RemoveFreeNotification from inside
  // Notification cannot invalidate the iteration. Removing this from the partner's list leaves it
  // no pointer to the dying component.
  for (TComponent* c : std::vector<TComponent*>(freeNotifies_)) {
    c->Notification(this, opRemove);
    auto& back = c->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
  }
  freeNotifies_.clear();
  // Owned components go last-created first, each removing itself.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    // Clearing the back pointer first stops the child's destructor from calling RemoveComponent on
    // this owner.
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* c) {
  // A null component, or one this already owns, is ignored, so the list never holds duplicates; a
  // component owned elsewhere is moved.
  if (!c || c->owner_ == this) return;
  if (c->owner_) c->owner_->RemoveComponent(c);
  components_.push_back(c);
  c->owner_ = this;
  if (state_.Contains(csDesigning)) c->SetDesigning(true);
  Notification(c, opInsert);
}

void TComponent::SetDesigning(bool Value) {
  Value ? state_ << csDesigning : state_ >> csDesigning;
  for (TComponent* c : components_) c->SetDesigning(Value);
}

void TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it == components_.end()) return;
  components_.erase(it);
  c->owner_ = nullptr;
  // An owner that is being destroyed sends no opRemove for components it is freeing.
  if (!destroying_) Notification(c, opRemove);
}

void TComponent::FreeNotification(TComponent* c) {
  if (!c || c == this) return;
  // The link is recorded on both sides, so whichever of the two is destroyed first notifies the
  // other and removes itself from the other's list.
  if (std::find(c->freeNotifies_.begin(), c->freeNotifies_.end(), this) == c->freeNotifies_.end())
    c->freeNotifies_.push_back(this);
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), c) == freeNotifies_.end()) freeNotifies_.push_back(c);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  c->freeNotifies_.erase(std::remove(c->freeNotifies_.begin(), c->freeNotifies_.end(), this), c->freeNotifies_.end());
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c), freeNotifies_.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

const TPropTable& TComponent::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TComponent", nullptr);
    t.Add({"Name", "string", "", [](const TComponent& c) { return c.Name(); },
           [](TComponent& c, const std::string& v) { c.SetName(v); }});
    t.Add({"Tag", "int", "0", [](const TComponent& c) { return std::to_string(c.Tag); },
           [](TComponent& c, const std::string& v) { c.Tag = std::stoll(v); }});
    return t;
  }();
  return table;
}

const TPropTable& TComponent::Published() const { return ClassPublished(); }

void TComponent::LoadProperties(const std::vector<std::pair<std::string, std::string>>& values) {
  state_ << csLoading;
  try {
    // The table order drives the outer loop, so the order of the values does not matter. A name
    // given twice is set twice, and the later value wins.
    for (const TPropInfo* p : Published().All()) {
      for (const auto& [name, value] : values)
        if (sys::SameText(name, p->Name) && p->Set) p->Set(*this, value);
    }
  } catch (...) {
    // If a setter throws, the loading flag is cleared and the exception is passed on; Loaded() is
    // not called.
    state_ >> csLoading;
    throw;
  }
  state_ >> csLoading;
  Loaded();
}

}  // namespace vcl
