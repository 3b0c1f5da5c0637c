/*
 * Tests the plan generator. It checks that one set of options always yields the same links and
 * that a new seed changes them. It then checks that each shape builds what it names: the balanced
 * tree for node count, fan-out, depth and model invariants; the reversed chain for one predecessor
 * per task; and the flat plan for its mix of link types and its lag range.
 */
#include "tools/model/testing/project_generator.h"

#include <gtest/gtest.h>

#include "tools/model/testing/model_checks.h"

namespace KWPrjStruct::testing {
namespace {

TEST(ProjectGenerator, SameSeedSamePlan) {
  TGeneratorOptions options;
  options.Nodes = 300;
  options.Shape = TPlanShape::Balanced;
  const TGeneratedPlan a = GeneratePlan(options);
  const TGeneratedPlan b = GeneratePlan(options);
  ASSERT_EQ(a.Nodes.size(), b.Nodes.size());
  ASSERT_EQ(a.Links.size(), b.Links.size());
  for (std::size_t i = 0; i < a.Links.size(); ++i) {
    EXPECT_EQ(a.Links[i].Front, b.Links[i].Front);
    EXPECT_EQ(a.Links[i].Type, b.Links[i].Type);
    EXPECT_EQ(a.Links[i].Lag, b.Links[i].Lag);
  }
  // Only the seed changes here, so a different front at link position 5 shows that the seed drives
  // which links are drawn.
  options.Seed = 2;
  EXPECT_NE(GeneratePlan(options).Links[5].Front, a.Links[5].Front);
}

TEST(ProjectGenerator, Shapes) {
  TGeneratorOptions options;
  options.Nodes = 1000;
  options.Shape = TPlanShape::Balanced;
  auto balanced = GenerateProject(options);
  EXPECT_EQ(balanced->ObjectIterator.Count(), 1000);
  int deepest = 0;
  for (TVXPrjObject* n : balanced->PreorderNodes()) {
    deepest = std::max(deepest, n->Layer());
    EXPECT_LE(n->ChildCount(), 10);
  }
  EXPECT_GE(deepest, 3);
  EXPECT_EQ(CheckInvariants(*balanced), "");

  options.Shape = TPlanShape::ReversedChain;
  options.Nodes = 50;
  auto chain = GenerateProject(options);
  ASSERT_EQ(chain->TaskLinkIterator.Count(), 49);
  for (int i = 0; i + 1 < 50; ++i) {
    TVXTask* t = chain->TaskIterator[i];
    ASSERT_EQ(t->GetFrontTaskCount(), 1);
    // Each task's single predecessor link points at the next task in iterator order, so the chain
    // runs the opposite way to the tree.
    EXPECT_EQ(t->GetFrontTask(0)->FrontTask, chain->TaskIterator[i + 1]);  // against tree order
  }
  EXPECT_EQ(chain->Calendar.Holidays().size(), 40u);  // 20 a year over two years

  options.Shape = TPlanShape::Flat;
  options.Nodes = 2000;
  const TGeneratedPlan flat = GeneratePlan(options);
  int types[5] = {};
  for (const TGenLink& l : flat.Links) {
    ++types[l.Type];
    // Every link points from a lower node number to a higher one, so the flat plan cannot contain
    // a cycle.
    EXPECT_LT(l.Front, l.Task);
    EXPECT_GE(l.Lag, options.MinLag);
    EXPECT_LE(l.Lag, options.MaxLag);
  }
  // With 2000 nodes, finish-to-start links must outnumber start-to-start links more than fourfold,
  // and each of the three rarer types must still appear at least once.
  EXPECT_GT(types[ftFinishStart], types[ftStartStart] * 4);
  EXPECT_GT(types[ftStartStart], 0);
  EXPECT_GT(types[ftFinishFinish], 0);
  EXPECT_GT(types[ftStartFinish], 0);
}

} // namespace
} // namespace KWPrjStruct::testing
