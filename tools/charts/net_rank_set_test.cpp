#include "tools/charts/net_rank_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace KWPrjStruct {
namespace {

// Random adds and drops over ranges that fill part of a word, several
// words, and more words than one summary word covers (with long empty
// stretches), and a reset between them to a smaller and a larger range,
// answer what a node set answers: the same entries from any rank on.
TEST(NetworkRankSet, AgreesWithAnOrderedSetThroughAddsAndDrops) {
  std::mt19937 rng(11);
  TNCRankSet ranks;  // one through every range, as the router keeps it
  for (const std::size_t size : {std::size_t{1}, std::size_t{40}, std::size_t{300}, std::size_t{20000},
                                 std::size_t{4096}, std::size_t{70000}}) {
    ranks.Reset(size);
    std::set<std::size_t> plain;
    auto pick = [&] { return std::uniform_int_distribution<std::size_t>(0, size - 1)(rng); };
    for (int step = 0; step < 20000; ++step) {
      // Adds win while the set grows, drops while it shrinks to nothing.
      const bool growing = step % 8000 < 5000;
      if (std::uniform_int_distribution<int>(0, 9)(rng) < (growing ? 7 : 2)) {
        const std::size_t r = pick();
        if (plain.insert(r).second) ranks.Insert(r);
      } else if (!plain.empty()) {
        auto it = plain.lower_bound(pick());
        if (it == plain.end()) it = plain.begin();
        ranks.Erase(*it);
        plain.erase(it);
      }
      if (step % 97 != 0) continue;
      const std::size_t from = pick() + (step % 2 ? 0 : 1), limit = 40;
      std::vector<std::size_t> seen, expected;
      ranks.ForEachFrom(from, [&](std::size_t r) {
        seen.push_back(r);
        return seen.size() < limit;
      });
      for (auto it = plain.lower_bound(from); it != plain.end() && expected.size() < limit; ++it)
        expected.push_back(*it);
      ASSERT_EQ(seen, expected) << "size " << size << " step " << step;
    }
  }
}

}  // namespace
}  // namespace KWPrjStruct
