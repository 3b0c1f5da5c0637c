#include "tools/charts/net_radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace KWPrjStruct {
namespace {

struct TItem {
  std::uint64_t key;
  std::size_t place;
};

// Sorts items and checks them against a stable comparison sort.
void ExpectStableOrder(std::vector<TItem> items, const char* what) {
  std::vector<TItem> expected = items, scratch;
  std::stable_sort(expected.begin(), expected.end(), [](const TItem& a, const TItem& b) { return a.key < b.key; });
  NCRadixSort(items, scratch, [](const TItem& v) { return v.key; });
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(items[i].key, expected[i].key) << what << ", " << items.size() << " keys, at " << i;
    ASSERT_EQ(items[i].place, expected[i].place) << what << ", " << items.size() << " keys, at " << i;
  }
}

// Keys of every spread (few distinct, a narrow band high up, two bands far
// apart as a cell's row and column, all 64 bits, digits of twelve bits)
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
      // Spreads a twelve-bit digit ends: alone, above eleven bits, and
      // as rows above columns.
      {5000, 0, 1u << 12},   {5000, 0, 1u << 23}, {6000, 0, 1u << 9, 1u << 12},
  };
  std::mt19937_64 rng(3);
  for (const TCase& c : cases) {
    std::vector<TItem> items;
    for (std::size_t i = 0; i < c.count; ++i) {
      const std::uint64_t high = c.high ? rng() % c.high << 32 : 0;
      items.push_back({c.base + (c.spread == ~0ull ? rng() : rng() % c.spread) + high, i});
    }
    ExpectStableOrder(items, "random");
  }
}

// Records in order already, or in reverse (a chain listed from its end),
// need no digit pass; orders that are only almost so, or fall with equal
// neighbours, still come out as a stable sort leaves them.
TEST(NetworkRadixSort, OrderedInputsAsAStableSortDoes) {
  struct TCase {
    const char* name;
    std::uint64_t (*key)(std::size_t i, std::size_t n);
  };
  const TCase cases[] = {
      {"rising", [](std::size_t i, std::size_t) -> std::uint64_t { return 3 * i + 7; }},
      {"rising in runs of equal keys", [](std::size_t i, std::size_t) -> std::uint64_t { return i / 5; }},
      {"all equal", [](std::size_t, std::size_t) -> std::uint64_t { return 42; }},
      {"rising, the last one lowest",
       [](std::size_t i, std::size_t n) -> std::uint64_t { return i + 1 == n ? 0 : i + 1; }},
      {"falling, rows and columns",
       [](std::size_t i, std::size_t n) -> std::uint64_t { return std::uint64_t{0x80000000} << 32 | (n - i); }},
      {"falling in pairs of equal keys", [](std::size_t i, std::size_t n) -> std::uint64_t { return (n - i) / 2; }},
      {"falling, the last one highest",
       [](std::size_t i, std::size_t n) -> std::uint64_t { return i + 1 == n ? n + 1 : n - i; }},
  };
  for (const TCase& c : cases)
    for (std::size_t n : {std::size_t{300}, std::size_t{5000}}) {
      std::vector<TItem> items;
      for (std::size_t i = 0; i < n; ++i) items.push_back({c.key(i, n), i});
      ExpectStableOrder(items, c.name);
    }
}

}  // namespace
}  // namespace KWPrjStruct
