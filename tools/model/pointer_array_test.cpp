/*
 * Tests of PointerArray and StackArray. The shared callback Forget records each deleted value in
 * g_deleted and deletes the Item, unless the value equals g_throwOn; in that case it throws and
 * leaves the Item alive. The fixture resets both before each test. The cases cover index errors,
 * search order, growth to 100,000 entries and back, callback order, exceptions, non-owning Assign
 * and the inline/heap switch of StackArray.
 */
#include "tools/model/pointer_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/exception.h"

namespace VXFunction {
namespace {

struct Item {
  int value;
};

std::vector<int> g_deleted;
int g_throwOn = -1;

void Forget(void* p) {
  Item* item = static_cast<Item*>(p);
  if (item->value == g_throwOn)
    throw sys::Exception("callback failed");
  g_deleted.push_back(item->value);
  delete item;
}

class Containers : public ::testing::Test {
protected:
  void SetUp() override {
    g_deleted.clear();
    g_throwOn = -1;
  }
};

std::vector<int> Values(const PointerArray<Item>& a) {
  std::vector<int> v;
  for (Item* item : a)
    v.push_back(item->value);
  return v;
}

struct IndexCase {
  const char* name;
  std::function<void(PointerArray<Item>&)> call;
  const char* message;
};

TEST_F(Containers, IndexErrorsLeaveTheArrayUnchanged) {
  Item a{1}, b{2};
  // Insert accepts indices 0 to Count, here 0 to 2, so 3 is the first bad index; Delete and Remove
  // accept 0 to Count - 1, so 2 already fails.
  const IndexCase cases[] = {
      {"insert -1", [&](PointerArray<Item>& x) { x.Insert(&a, -1); }, "PointerArray::Insert 序号错误"},
      {"insert past count", [&](PointerArray<Item>& x) { x.Insert(&a, 3); }, "PointerArray::Insert 序号错误"},
      {"delete at count", [](PointerArray<Item>& x) { x.DeleteByIndex(2); }, "PointerArray::Delete 序号错误"},
      {"remove -1", [](PointerArray<Item>& x) { x.RemoveByIndex(-1); }, "PointerArray::Delete 序号错误"},
  };
  for (const auto& c : cases) {
    PointerArray<Item> x;
    x.Add(&a);
    x.Add(&b);
    try {
      c.call(x);
      ADD_FAILURE() << c.name;
    } catch (const sys::Exception& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
    // Each failing call throws before it touches the slots, so the contents stay 1, 2.
    EXPECT_EQ(Values(x), (std::vector<int>{1, 2})) << c.name;
  }
}

TEST_F(Containers, AddInsertAndSearch) {
  Item a{1}, b{2}, c{3};
  PointerArray<Item> x;
  EXPECT_EQ(x.Count(), 0);
  EXPECT_EQ(x.Add(&a), 0);
  x.Insert(&b, 1);  // at Count: appends
  x.Insert(&c, 0);
  x.Add(&a);
  EXPECT_EQ(Values(x), (std::vector<int>{3, 1, 2, 1}));
  EXPECT_EQ(x.IndexOf(&a), 1);
  // IndexOf scans from index 0, so the &a at index 1 goes and the one that was at index 3 stays.
  EXPECT_EQ(x.RemoveByItem(&a), 1);  // the first of the two
  EXPECT_EQ(Values(x), (std::vector<int>{3, 2, 1}));
  Item absent{9};
  EXPECT_EQ(x.RemoveByItem(&absent), -1);
  // These appends run the geometric growth many times; removing from the end afterwards drives
  // DecCapability's shrinking on the way down.
  for (int i = 0; i < 100000; ++i)
    x.Add(&b);
  EXPECT_EQ(x.Count(), 100003);
  while (x.Count() > 1)
    x.RemoveByIndex(x.Count() - 1);
  EXPECT_EQ(Values(x), (std::vector<int>{3}));
}

TEST_F(Containers, OwningArrayCallsItsCallbackInOrder) {
  {
    PointerArray<Item> x(&Forget);
    for (int i = 0; i < 4; ++i)
      x.Add(new Item{i});
    Item* kept = x[1];
    x.RemoveByIndex(1);  // released, not deleted
    EXPECT_TRUE(g_deleted.empty());
    x.DeleteByIndex(0);
    EXPECT_EQ(g_deleted, (std::vector<int>{0}));
    Item stranger{7};
    EXPECT_EQ(x.DeleteByItem(&stranger), -1);
    x.Clear();
    EXPECT_EQ(g_deleted, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(x.Count(), 0);
    x.Add(kept);
  }
  // The destructor's Clear runs the callback on kept as well, which was re-added after being
  // released, so an owning array deletes whatever it holds when it ends.
  EXPECT_EQ(g_deleted, (std::vector<int>{0, 2, 3, 1}));  // the destructor clears
}

TEST_F(Containers, AThrowingCallbackLeavesNoFreedElement) {
  PointerArray<Item> x(&Forget);
  for (int i = 0; i < 4; ++i)
    x.Add(new Item{i});
  g_throwOn = 1;
  EXPECT_THROW(x.DeleteByIndex(1), sys::Exception);
  // DeleteByIndex calls the callback before closing the gap, so the throw leaves item 1 in slot 1.
  EXPECT_EQ(Values(x), (std::vector<int>{0, 1, 2, 3}));  // still there
  Item* survivor = x[1];
  EXPECT_THROW(x.Clear(), sys::Exception);
  EXPECT_EQ(x.Count(), 0);
  // After element 1 threw, Clear went on to 2 and 3. Element 1 is no longer in the array but was
  // not deleted, so the test frees it itself.
  EXPECT_EQ(g_deleted, (std::vector<int>{0, 2, 3}));  // the others still went
  delete survivor;
}

TEST_F(Containers, AssignNeverSharesOwnership) {
  PointerArray<Item> owner(&Forget);
  owner.Add(new Item{1});
  owner.Add(new Item{2});
  {
    PointerArray<Item> copy;
    copy.Assign(owner);
    // Self-assignment returns at once; without that check Clear would empty the array before
    // copying from it.
    copy.Assign(copy);
    EXPECT_EQ(Values(copy), (std::vector<int>{1, 2}));
    EXPECT_EQ(copy.GetOnDelete(), nullptr);
  }
  EXPECT_TRUE(g_deleted.empty());  // the copy deleted nothing
  PointerArray<Item> empty;
  owner.Assign(empty);  // an owner assigned from nothing deletes what it held
  EXPECT_EQ(g_deleted, (std::vector<int>{1, 2}));
  EXPECT_EQ(owner.Count(), 0);
}

TEST_F(Containers, StackArrayGoesToTheHeapOnlyAboveItsSize) {
  StackArray<int, 10> small(10);
  EXPECT_FALSE(small.IsOnHeap());
  small[9] = 5;
  EXPECT_EQ(small[9], 5);
  StackArray<int, 10> large(11);
  EXPECT_TRUE(large.IsOnHeap());
  large[10] = 7;
  EXPECT_EQ(large[10], 7);
}

} // namespace
} // namespace VXFunction
