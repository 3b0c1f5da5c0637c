#include "tools/views/day_span_index.h"

#include <gtest/gtest.h>

#include <random>

namespace KWPrjStruct {
namespace {

// Every page of a plan of random spans (long ones, one-day ones, inverted
// ones, equal first days) finds what a scan of all items finds, in order.
TEST(DaySpanIndex, FindsWhatAScanFinds) {
  std::mt19937 rng(7);
  for (const int n : {0, 1, 2, 3, 17, 500}) {
    std::vector<double> firsts(n), lasts(n);
    for (int i = 0; i < n; ++i) {
      firsts[i] = 1000 + static_cast<int>(rng() % 300);
      const int kind = static_cast<int>(rng() % 10);
      lasts[i] = firsts[i] + (kind == 0 ? 250 : kind == 1 ? -3 : static_cast<int>(rng() % 15));
    }
    TDaySpanIndex index;
    index.Build(firsts, lasts);
    std::vector<int> found;
    for (double from = 950; from < 1600; from += 7) {
      for (const double to : {from, from + 41}) {
        std::vector<int> expected;
        for (int i = 0; i < n; ++i)
          if (firsts[i] <= lasts[i] && firsts[i] <= to && lasts[i] >= from) expected.push_back(i);
        index.Meeting(from, to, found);
        ASSERT_EQ(found, expected) << n << " items, page " << from << " .. " << to;
      }
    }
  }
}

}  // namespace
}  // namespace KWPrjStruct
