#include "tools/charts/dc_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

namespace KWPrjStruct {
namespace {

struct TSpread {
  int count;
  int lo1, hi1, lo2, hi2;  // first in [lo1, hi1], second in [lo2, hi2]
  int ordered;             // the list comes sorted already (1) or in reverse (-1)
};

// Short and long lists, narrow and full int ranges, negative values, lists
// in order already, many equal pairs.
const TSpread kSpreads[] = {
    {0, 0, 0, 0, 0, 0},
    {1, 5, 5, 7, 7, 0},
    {300, 0, 50, -10, 10, 0},
    {5000, 80, 80 + 48 * 200, -2000, 300000, 0},
    {5000, 0, 3, 0, 3, 0},
    {20000, INT_MIN, INT_MAX, INT_MIN, INT_MAX, 0},
    {20000, -5, 5, INT_MIN, INT_MAX, 0},
    {8000, 80, 80 + 48 * 8000, 0, 1000, 1},
    {8000, 80, 80 + 48 * 8000, 0, 1000, -1},
};

std::vector<std::pair<int, int>> PairsOf(const TSpread& s, std::mt19937& rng) {
  std::uniform_int_distribution<int> first(s.lo1, s.hi1), second(s.lo2, s.hi2);
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < s.count; ++i) pairs.push_back({first(rng), second(rng)});
  if (s.ordered) std::sort(pairs.begin(), pairs.end());
  if (s.ordered < 0) std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

TEST(DoubleCodeSort, PairsComeOutAsAComparisonSortLeavesThem) {
  std::mt19937 rng(11);
  std::vector<std::uint64_t> keys, scratch;
  for (const TSpread& s : kSpreads) {
    std::vector<std::pair<int, int>> pairs = PairsOf(s, rng), expected = pairs;
    std::sort(expected.begin(), expected.end());
    DCSortPairs(pairs, keys, scratch);
    EXPECT_EQ(pairs, expected) << s.count << " pairs";
  }
}

TEST(DoubleCodeSort, PositionsOrderByBothValuesThenByPosition) {
  std::mt19937 rng(12);
  std::vector<std::uint64_t> keys, scratch;
  for (const TSpread& s : kSpreads) {
    const std::vector<std::pair<int, int>> pairs = PairsOf(s, rng);
    std::vector<int> expected(pairs.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return pairs[a] < pairs[b]; });
    std::vector<int> order;
    DCOrderBy(
        pairs.size(), [&](size_t i) { return pairs[i].first; }, [&](size_t i) { return pairs[i].second; }, order,
        keys, scratch);
    EXPECT_EQ(order, expected) << s.count << " pairs";
  }
}

// Firsts on row lines (and, in some lists, a few off them or spread too far
// for a table of lines): the order DCOrderBy gives, crowded lines, lines in
// reverse and equal pairs included.
TEST(DoubleCodeSort, PositionsOrderedLineByLineAsByBothValues) {
  std::mt19937 rng(14);
  std::vector<std::uint64_t> keys, scratch;
  constexpr int kStep = 48;
  for (const TSpread& s : kSpreads)
    for (const int offGrid : {0, 1}) {
      std::vector<std::pair<int, int>> pairs = PairsOf(s, rng);
      for (size_t i = 0; i < pairs.size(); ++i) {
        int& y = pairs[i].first;
        if (std::int64_t{s.hi1} - s.lo1 <= 48 * 8000) y = 80 + (y - s.lo1) / kStep * kStep;  // onto the lines
        if (offGrid && i == pairs.size() / 2) ++y;
      }
      std::vector<int> expected, order;
      DCOrderBy(
          pairs.size(), [&](size_t i) { return pairs[i].first; }, [&](size_t i) { return pairs[i].second; },
          expected, keys, scratch);
      DCOrderByLine(
          pairs.size(), kStep, [&](size_t i) { return pairs[i].first; }, [&](size_t i) { return pairs[i].second; },
          order, keys, scratch);
      EXPECT_EQ(order, expected) << s.count << " pairs" << (offGrid ? ", one off the lines" : "");
    }
}

// Positions dealt to lines straight (any line of a few dozen, crowded lines
// and single ones, values over the whole int range): the order of a stable
// sort by (line, value), and each position's value beside it.
TEST(DoubleCodeSort, LinesGiveTheirValuesInTheirOrder) {
  std::mt19937 rng(16);
  std::vector<std::uint64_t> keys, scratch;
  for (const TSpread& s : kSpreads)
    for (const size_t lines : {size_t{1}, size_t{37}}) {
      const std::vector<std::pair<int, int>> pairs = PairsOf(s, rng);
      auto line = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned>(pairs[i].first) % lines); };
      std::vector<int> expected(pairs.size());
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
      std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        return std::pair{line(static_cast<size_t>(a)), pairs[static_cast<size_t>(a)].second} <
               std::pair{line(static_cast<size_t>(b)), pairs[static_cast<size_t>(b)].second};
      });
      std::vector<int> order, begin, values;
      DCOrderByLines(
          pairs.size(), lines, line, [&](size_t i) { return pairs[i].second; }, order, begin, keys, scratch, &values);
      EXPECT_EQ(order, expected) << s.count << " pairs on " << lines << " lines";
      ASSERT_EQ(values.size(), order.size());
      for (size_t k = 0; k < order.size(); ++k)
        ASSERT_EQ(values[k], pairs[static_cast<size_t>(order[k])].second) << s.count << " pairs, at " << k;
    }
}

// Keys and values whose new slots are left unset, kept from list to list as
// the layout keeps its keys (growing and shrinking, so slots hold the last
// list's or nothing yet): every slot is written before it is read, and order
// and values are those zeroed lists give.
TEST(DoubleCodeSort, UnsetKeysReusedAcrossListsOrderAsZeroedOnes) {
  std::mt19937 rng(17);
  TDCKeyBuffer unset;
  TDCValueBuffer values;
  std::vector<std::uint64_t> scratch;
  for (const TSpread& s : kSpreads) {
    const std::vector<std::pair<int, int>> pairs = PairsOf(s, rng);
    auto line = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned>(pairs[i].first) % 37); };
    auto second = [&](size_t i) { return pairs[i].second; };
    std::vector<std::uint64_t> zeroed;
    std::vector<int> expected, expectedValues, order, begin;
    DCOrderByLines(pairs.size(), 37, line, second, expected, begin, zeroed, scratch, &expectedValues);
    DCOrderByLines(pairs.size(), 37, line, second, order, begin, unset, scratch, &values);
    EXPECT_EQ(order, expected) << s.count << " pairs";
    EXPECT_EQ(std::vector<int>(values.begin(), values.end()), expectedValues) << s.count << " pairs";
  }
}

// Lines of a few dozen, or crowded ones, listed backwards, as a chain whose
// latest tasks come first lists them, or in order: values all different, or
// falling or rising in steps of equals.
TEST(DoubleCodeSort, LinesListedBackwardsOrInOrderOrderedAsByBothValues) {
  std::vector<std::uint64_t> keys, scratch;
  for (const int step : {-7, 7})
    for (const int perEqual : {1, 4})
      for (const int perLine : {9, 30, 100}) {
        std::vector<std::pair<int, int>> pairs;
        for (int line = 0; line < 100; ++line)
          for (int j = 0; j < perLine; ++j) pairs.push_back({80 + 48 * line, 1000 + step * (j / perEqual)});
        std::vector<int> expected, order;
        DCOrderBy(
            pairs.size(), [&](size_t i) { return pairs[i].first; }, [&](size_t i) { return pairs[i].second; },
            expected, keys, scratch);
        DCOrderByLine(
            pairs.size(), 48, [&](size_t i) { return pairs[i].first; }, [&](size_t i) { return pairs[i].second; },
            order, keys, scratch);
        EXPECT_EQ(order, expected) << perLine << " a line, " << perEqual << " equal in a row, step " << step;
      }
}

// The branch-free search stops where the standard one does: empty, short and
// long lists, values below, among and above them, runs of equal values.
TEST(DoubleCodeSort, PartitionPointAsTheStandardOne) {
  std::mt19937 rng(15);
  for (const int n : {0, 1, 2, 3, 7, 64, 129, 1000}) {
    std::vector<int> values(static_cast<size_t>(n));
    for (int& v : values) v = std::uniform_int_distribution<int>(-20, 20)(rng);
    std::sort(values.begin(), values.end());
    for (int v = -22; v <= 22; ++v) {
      const size_t expected =
          static_cast<size_t>(std::partition_point(values.begin(), values.end(), [v](int x) { return x < v; }) -
                              values.begin());
      EXPECT_EQ(DCPartitionPoint(values.size(), [&](size_t i) { return values[i] < v; }), expected)
          << n << " values, " << v;
    }
  }
}

// Keys carrying a payload in their low bits (any order of payloads): sorted
// by the bits above it, equal ones left in their order in the list. Lists
// descending with equal keys among them must not be merely reversed.
TEST(DoubleCodeSort, KeysSortByTheBitsAboveTheirPayloadKeepingEqualsInOrder) {
  std::mt19937 rng(13);
  std::vector<std::uint64_t> scratch;
  for (const TSpread& s : kSpreads)
    for (const int payloadBits : {0, 5, 20}) {
      std::uniform_int_distribution<std::uint64_t> payload(0, (std::uint64_t{1} << payloadBits) - 1);
      std::vector<std::uint64_t> keys;
      for (const auto& [a, b] : PairsOf(s, rng))
        keys.push_back((DCPairKey(a, b) >> (payloadBits + 1)) << payloadBits | payload(rng));
      auto high = [&](std::uint64_t k) { return k >> payloadBits; };
      std::vector<std::uint64_t> expected = keys;
      std::stable_sort(expected.begin(), expected.end(), [&](auto a, auto b) { return high(a) < high(b); });
      DCSortKeysAbove(keys, scratch, payloadBits);
      EXPECT_EQ(keys, expected) << s.count << " keys, payload of " << payloadBits << " bits";
    }
}

}  // namespace
}  // namespace KWPrjStruct
