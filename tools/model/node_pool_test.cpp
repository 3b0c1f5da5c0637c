/*
 * Tests for the node pool: blocks of sizes inside and above the pooled range come back
 * line-aligned, distinct and fully writable, and nodes built on one thread can be freed on another
 * and built again after the first thread has ended.
 */
#include "tools/model/node_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "tools/model/project.h"

namespace {

using KWPrjStruct::TNodePool;

bool LineAligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % TNodePool::kAlignment == 0; }

TEST(ModelNodePool, BlocksOfEverySizeAreLineAlignedAndDistinct) {
  // 4096 is the largest pooled size, class (4096 + 63) / 64 - 1 = 63; 5000 gives class 78 and
  // takes the aligned heap path, so both sides of the boundary are checked.
  for (std::size_t size : {std::size_t{1}, std::size_t{32}, std::size_t{64}, std::size_t{65},
                           std::size_t{900}, std::size_t{4096}, std::size_t{5000}}) {
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i) {
      void* p = TNodePool::Allocate(size);
      EXPECT_TRUE(LineAligned(p)) << size;
      std::memset(p, 0xAB, size);  // the whole size is usable
      blocks.push_back(p);
    }
    for (std::size_t i = 1; i < blocks.size(); ++i) EXPECT_NE(blocks[i], blocks[i - 1]);
    for (void* p : blocks) TNodePool::Free(p, size);
  }
  TNodePool::Free(nullptr, 64);  // no effect
}

// Nodes made on one thread may be destroyed on another, and a thread's free
// blocks outlive the thread.
TEST(ModelNodePool, NodesCrossThreadsAndOutliveTheirThread) {
  std::unique_ptr<KWPrjStruct::TVXProject> project;
  std::thread maker([&] {
    project = std::make_unique<KWPrjStruct::TVXProject>();
    for (int i = 0; i < 200; ++i) project->InsertChild(i, KWPrjStruct::ttTask);
  });
  maker.join();
  ASSERT_EQ(project->ChildCount(), 200);
  EXPECT_TRUE(LineAligned(project->GetChild(0)));
  project->DeleteChild(project->GetChild(0));
  std::thread user([&] {
    project->InsertChild(0, KWPrjStruct::ttAbstractTask);
    // Here this thread frees the nodes the maker thread allocated; in pooled builds they join this
    // thread's free lists, which go to the reserve when it ends.
    project.reset();
  });
  user.join();
  auto again = std::make_unique<KWPrjStruct::TVXProject>();
  for (int i = 0; i < 200; ++i) again->InsertChild(i, KWPrjStruct::ttTask);
  EXPECT_EQ(again->ChildCount(), 200);
}

}  // namespace
