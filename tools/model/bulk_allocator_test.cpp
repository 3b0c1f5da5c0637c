#include "tools/model/bulk_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace KWPrjStruct;

struct Block {
  unsigned char* at;
  std::size_t bytes;
  unsigned char mark;
};

Block Take(std::size_t bytes, unsigned char mark) {
  auto* at = static_cast<unsigned char*>(bulk::Map(bytes));
  std::memset(at, mark, bytes);  // the whole size is usable
  return {at, bytes, mark};
}

// Every block still holds its own mark from its first byte to its last: no
// two blocks share memory, whatever their sizes, and a block let go of and
// handed out again is whole.
void ExpectWhole(const std::vector<Block>& blocks) {
  for (const Block& b : blocks) {
    ASSERT_EQ(b.at[0], b.mark) << b.bytes;
    ASSERT_EQ(b.at[b.bytes / 2], b.mark) << b.bytes;
    ASSERT_EQ(b.at[b.bytes - 1], b.mark) << b.bytes;
  }
}

TEST(BulkMemory, BlocksOfEverySizeAreDistinctAndWholeUntilLetGo) {
  // Below a huge page (more of them than one region holds), at and above it.
  const std::size_t kSmall[] = {256 << 10, (256 << 10) + 1, 400000, 1 << 20, (2 << 20) - 4096};
  const std::size_t kLarge[] = {2 << 20, (2 << 20) + 1, 5 << 20};
  std::vector<Block> blocks;
  unsigned char mark = 1;
  for (int round = 0; round < 10; ++round)
    for (std::size_t bytes : kSmall) blocks.push_back(Take(bytes, mark++));
  for (int round = 0; round < 2; ++round)
    for (std::size_t bytes : kLarge) blocks.push_back(Take(bytes, mark++));
  ExpectWhole(blocks);

  // Every other block goes, and blocks of the same sizes come again.
  std::vector<Block> kept;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (i % 2)
      bulk::Unmap(blocks[i].at, blocks[i].bytes);
    else
      kept.push_back(blocks[i]);
  for (std::size_t i = 1; i < blocks.size(); i += 2) kept.push_back(Take(blocks[i].bytes, mark++));
  ExpectWhole(kept);

  for (const Block& b : kept) bulk::Unmap(b.at, b.bytes);
}

TEST(BulkMemory, VectorsGrowAcrossTheMappedSizes) {
  TBulkVector<std::int32_t> v;
  for (std::int32_t i = 0; i < 1'500'000; ++i) v.push_back(i);  // 6 MB, through every kind of block
  for (std::int32_t i = 0; i < 1'500'000; i += 997) ASSERT_EQ(v[i], i);
}

}  // namespace
