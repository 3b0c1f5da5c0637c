// Component state passed down the ownership tree.
#include "platform/vcl/component.h"

#include <gtest/gtest.h>

namespace vcl {
namespace {

bool Designing(const TComponent& c) { return c.ComponentState().Contains(csDesigning); }

// A component made for, or moved to, a designed owner is designed, with all
// it owns; switching the owner reaches everything below it.
TEST(Component, DesigningPassesFromOwnerToOwned) {
  TComponent designer(nullptr);
  designer.SetDesigning(true);
  auto* child = new TComponent(&designer);
  auto* grandchild = new TComponent(child);
  EXPECT_TRUE(Designing(*child));
  EXPECT_TRUE(Designing(*grandchild));

  TComponent plain(nullptr);
  auto* moved = new TComponent(&plain);
  auto* movedChild = new TComponent(moved);
  EXPECT_FALSE(Designing(*moved)) << "an owner not designed passes nothing";
  designer.InsertComponent(moved);
  EXPECT_TRUE(Designing(*moved));
  EXPECT_TRUE(Designing(*movedChild));

  designer.SetDesigning(false);
  for (const TComponent* c : {&designer, child, grandchild, moved, movedChild}) EXPECT_FALSE(Designing(*c));
}

}  // namespace
}  // namespace vcl
