// Collections own their items, keep them in order, copy them item by item
// and report changes once per update scope.
#include "platform/vcl/collection.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/exception.h"

namespace vcl {
namespace {

// The item type made by the Recording factory. Assign copies only the name and casts the source to
// Named, so sources must come from a collection of Named items.
class Named : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  void Assign(const TCollectionItem& Source) override { name = static_cast<const Named&>(Source).name; }
  void Rename(const std::string& n) {
    name = n;
    // Changed(false) reports a change of this item alone, which reaches Update with the item
    // rather than nullptr.
    Changed(false);
  }
  std::string name;
};

class Recording : public TCollection {
 public:
  // Add and Insert create items through this factory, so every item is a Named and the static_cast
  // in At holds.
  Recording() : TCollection([](TCollection* c) { return new Named(c); }) {}
  Named* At(int i) const { return static_cast<Named*>(Items(i)); }
  std::string Names() const {
    std::string s;
    for (int i = 0; i < Count(); ++i) s += At(i)->name + ",";
    return s;
  }
  std::vector<TCollectionItem*> updates;

 protected:
  // Records every report: the item for an item's own change, nullptr for a change to the whole
  // collection.
  void Update(TCollectionItem* Item) override { updates.push_back(Item); }
};

TEST(Collection, OwnsOrdersAndCopiesItems) {
  Recording c;
  for (const char* n : {"a", "b", "c"}) static_cast<Named*>(c.Add())->name = n;
  EXPECT_EQ(c.Names(), "a,b,c,");
  static_cast<Named*>(c.Insert(1))->name = "x";
  EXPECT_EQ(c.Names(), "a,x,b,c,");
  EXPECT_EQ(c.At(2)->Index(), 2);
  // Moving index 0 to 3 in a,x,b,c takes a out and puts it last.
  c.At(0)->SetIndex(3);
  EXPECT_EQ(c.Names(), "x,b,c,a,");
  c.Delete(1);
  EXPECT_EQ(c.Names(), "x,c,a,");
  delete c.At(0);  // an item freed on its own leaves the collection
  EXPECT_EQ(c.Names(), "c,a,");
  try {
    // Only two items remain, so index 2 is one past the end.
    c.Items(2);
    FAIL();
  } catch (const sys::EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (2)");
  }

  Recording copy;
  copy.Add();
  // The one item added before Assign left a report; clearing it isolates what Assign reports.
  copy.updates.clear();
  copy.Assign(c);
  EXPECT_EQ(copy.Names(), "c,a,");
  EXPECT_NE(copy.At(0), c.At(0)) << "the copy owns items of its own";
  EXPECT_EQ(copy.updates.size(), 1u) << "one report for the whole copy";
  EXPECT_EQ(copy.updates.back(), nullptr);
}

TEST(Collection, UpdateScopesReportOnceAtTheEnd) {
  Recording c;
  c.Add();
  c.updates.clear();
  c.At(0)->Rename("n");
  ASSERT_EQ(c.updates.size(), 1u);
  EXPECT_EQ(c.updates[0], c.At(0)) << "an item's own change names the item";
  c.updates.clear();
  c.BeginUpdate();
  c.BeginUpdate();
  c.Add();
  c.At(0)->Rename("m");
  c.EndUpdate();
  EXPECT_TRUE(c.updates.empty()) << "nested scopes report at the outer end";
  c.EndUpdate();
  EXPECT_EQ(c.updates.size(), 1u);
  // Clear adds one report to the one left by the outer EndUpdate.
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.updates.size(), 2u) << "Clear reports once";
}

}  // namespace
}  // namespace vcl
