// TCollection / TCollectionItem: a list that owns items of one class, as the
// class library's collections are (column and font lists of the grids).
// Changes are reported through Update, once per update scope.
#pragma once

#include <functional>
#include <vector>

#include "platform/vcl/system.h"

namespace vcl {

class TCollection;

class TCollectionItem : public TObject {
 public:
  // Joins Collection (when given) at its end.
  explicit TCollectionItem(TCollection* Collection);
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  // The item's place in its collection, -1 without one.
  int Index() const;
  void SetIndex(int Value);
  // Copies the settings of Source; the base copies nothing.
  virtual void Assign(const TCollectionItem& Source);

 protected:
  // Reports a change of this item (or, with AllItems, of every item).
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

class TCollection : public TObject {
 public:
  // Makes one item of the collection's class, joined to the collection.
  using TItemFactory = std::function<TCollectionItem*(TCollection*)>;
  explicit TCollection(TItemFactory Factory);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises "List index out of bounds (%d)" outside 0 .. Count - 1. Inline:
  // grids look their columns up for every row they total.
  TCollectionItem* Items(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
    return items_[static_cast<std::size_t>(Index)];
  }
  TCollectionItem* Add();
  TCollectionItem* Insert(int Index);
  void Delete(int Index);
  void Clear();
  // Within a scope, changes are reported once, at its end (Update(nullptr)).
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Replaces the items by copies of Source's (Assign of each item).
  virtual void Assign(const TCollection& Source);

 protected:
  // A change of Item, or of everything when Item is null.
  virtual void Update(TCollectionItem* Item);
  void Changed(TCollectionItem* Item);

 private:
  friend class TCollectionItem;
  void Attach(TCollectionItem* Item);
  void Detach(TCollectionItem* Item);
  void CheckIndex(int Index) const;
  [[noreturn]] static void RaiseIndexError(int Index);

  TItemFactory factory_;
  std::vector<TCollectionItem*> items_;
  int updateCount_ = 0;
};

}  // namespace vcl
