#include "tools/charts/net_radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace KWPrjStruct {
namespace {

// Keys of every spread (few distinct, a narrow band high up, two bands far
// apart as a cell's row and column, all 64 bits)
// and lengths on both sides of the small-input cut come out as a stable
// comparison sort leaves them: equal keys keep their order.
TEST(NetworkRadixSort, OrdersAsAStableSortDoes) {
  struct TCase {
    std::size_t count;
    std::uint64_t base, spread;  // keys base + [0, spread)
    std::uint64_t high = 0;      // and [0, high) << 32 when not 0
  };
  const TCase cases[] = {
      {0, 0, 1},         {1, 5, 1},           {200, 0, 7},
      {5000, 0, 3},      {5000, 0, 1u << 20}, {5000, 0xFFFF'FFFF'0000'0000ull, 1u << 24},
      {20000, 0, ~0ull}, {3000, 1ull << 40, 1},   {6000, 0, 1u << 17, 300},
      {6000, 5, 1u << 12, 1u << 13},
  };
  std::mt19937_64 rng(3);
  for (const TCase& c : cases) {
    struct TItem {
      std::uint64_t key;
      std::size_t place;
    };
    std::vector<TItem> items, scratch;
    for (std::size_t i = 0; i < c.count; ++i) {
      const std::uint64_t high = c.high ? rng() % c.high << 32 : 0;
      items.push_back({c.base + (c.spread == ~0ull ? rng() : rng() % c.spread) + high, i});
    }
    std::vector<TItem> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](const TItem& a, const TItem& b) { return a.key < b.key; });
    NCRadixSort(items, scratch, [](const TItem& v) { return v.key; });
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      ASSERT_EQ(items[i].key, expected[i].key) << c.count << " keys, at " << i;
      ASSERT_EQ(items[i].place, expected[i].place) << c.count << " keys, at " << i;
    }
  }
}

}  // namespace
}  // namespace KWPrjStruct
