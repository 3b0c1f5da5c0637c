/*
 * Keeps a collection's item list and each item's back link in step: an item's constructor attaches
 * it and its destructor detaches it, so deleting an item is the way it leaves, and the
 * collection's destructor and Clear delete from the back until none are left. Attach, Detach and
 * SetIndex report through Changed, which calls Update only while no BeginUpdate scope is open.
 */
#include "platform/vcl/collection.h"

#include <algorithm>
#include <string>

#include "platform/base/exception.h"

namespace vcl {

// ---------------------------------------------------------------- items

TCollectionItem::TCollectionItem(TCollection* Collection) {
  if (Collection) Collection->Attach(this);
}

TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->Detach(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  const auto& v = collection_->items_;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

void TCollectionItem::SetIndex(int Value) {
  const int current = Index();
  if (current < 0 || current == Value) return;
  auto& v = collection_->items_;
  // Value is clamped against the list as it stands before the erase: with 3 items, SetIndex(7)
  // becomes 2 and the item ends up last, and SetIndex(-1) moves it first.
  Value = std::clamp(Value, 0, static_cast<int>(v.size()) - 1);
  v.erase(v.begin() + current);
  v.insert(v.begin() + Value, this);
  Changed(true);
}

void TCollectionItem::Assign(const TCollectionItem&) {}

void TCollectionItem::Changed(bool AllItems) {
  if (collection_) collection_->Changed(AllItems ? nullptr : this);
}

// ---------------------------------------------------------------- collection

TCollection::TCollection(TItemFactory Factory) : factory_(std::move(Factory)) {}

TCollection::~TCollection() {
  ++updateCount_;  // no reports while the collection goes
  while (!items_.empty()) delete items_.back();
}

void TCollection::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
}

void TCollection::RaiseIndexError(int Index) {
  throw sys::EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TCollection::Attach(TCollectionItem* Item) {
  items_.push_back(Item);
  Item->collection_ = this;
  Changed(nullptr);
}

void TCollection::Detach(TCollectionItem* Item) {
  items_.erase(std::find(items_.begin(), items_.end(), Item));
  Item->collection_ = nullptr;
  Changed(nullptr);
}

TCollectionItem* TCollection::Add() { return factory_(this); }

TCollectionItem* TCollection::Insert(int Index) {
  // Count itself is accepted as the place to append; any other out-of-range value reaches
  // CheckIndex, which throws.
  if (Index < 0 || Index > Count()) CheckIndex(Index);
  TCollectionItem* item = Add();
  item->SetIndex(Index);
  return item;
}

void TCollection::Delete(int Index) { delete Items(Index); }

void TCollection::Clear() {
  if (items_.empty()) return;
  // The scope turns the per-item reports of Detach into one report at EndUpdate, which the catch
  // also runs before rethrowing.
  BeginUpdate();
  try {
    while (!items_.empty()) delete items_.back();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::EndUpdate() {
  // Unbalanced calls leave the count at 0; only the outermost EndUpdate reports, as one change of
  // everything.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed(nullptr);
}

void TCollection::Assign(const TCollection& Source) {
  if (&Source == this) return;
  BeginUpdate();
  try {
    Clear();
    for (const TCollectionItem* s : Source.items_) Add()->Assign(*s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Changed(TCollectionItem* Item) {
  if (updateCount_ == 0) Update(Item);
}

void TCollection::Update(TCollectionItem*) {}

}  // namespace vcl
