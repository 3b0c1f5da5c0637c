#include "tools/charts/net_run_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace KWPrjStruct {
namespace {

// Random adds and drops, with runs forced to split and empty, and a clear
// of a full set whose runs' buffers then serve the splits, answer what a
// node set answers: the same size and the same entries above any point.
TEST(NetworkRunSet, AgreesWithAnOrderedSetThroughAddsAndDrops) {
  std::mt19937 rng(11);
  for (int range : {8, 300, 5000}) {
    TNCRunSet<int> runs;
    std::set<int> plain;
    auto pick = [&] { return std::uniform_int_distribution<int>(0, range)(rng); };
    for (int step = 0; step < 20000; ++step) {
      if (step == 6000) {
        runs.Clear();
        plain.clear();
      }
      const int v = pick();
      // Adds win while the set grows, drops while it shrinks to nothing.
      const bool growing = step % 8000 < 5000;
      if (std::uniform_int_distribution<int>(0, 9)(rng) < (growing ? 7 : 2)) {
        runs.Insert(v);
        plain.insert(v);
      } else {
        runs.Erase(v);
        plain.erase(v);
      }
      ASSERT_EQ(runs.Size(), plain.size());
      if (step % 97 != 0) continue;
      const int after = pick() - 1, limit = 40;
      std::vector<int> seen, expected;
      runs.ForEachAbove(after, [&](int x) {
        seen.push_back(x);
        return static_cast<int>(seen.size()) < limit;
      });
      for (auto it = plain.upper_bound(after); it != plain.end() && static_cast<int>(expected.size()) < limit; ++it)
        expected.push_back(*it);
      ASSERT_EQ(seen, expected) << "range " << range << " step " << step;
    }
  }
}

}  // namespace
}  // namespace KWPrjStruct
