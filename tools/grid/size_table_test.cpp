// The size table: values past the count, growth, and the prefix index that
// layout and hit tests walk, checked against a plain sum.
#include "tools/grid/size_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/grid/grid_types.h"

using vcl::TGridSizeTable;

namespace {

TEST(GridSizeTable, DefaultsPastTheCountAndGrowth) {
  TGridSizeTable t;
  EXPECT_FALSE(t.Allocated());
  EXPECT_EQ(t.Get(3, 5, 64), 64);
  t.Set(1, 100, 5, 64);
  EXPECT_EQ(t.Capacity(), TGridSizeTable::kGrowth) << "first use allocates at least 10 000 entries";
  EXPECT_EQ(t.Get(1, 5, 64), 100);
  EXPECT_EQ(t.Get(4, 5, 64), 64);
  EXPECT_EQ(t.Get(7, 5, 80), 80) << "past the count the default answers";
  t.Cover(10000, 64);
  EXPECT_EQ(t.Capacity(), 10000) << "no growth while the capacity covers the count";
  t.Cover(10001, 64);
  EXPECT_EQ(t.Capacity(), 20000);
  t.Cover(45000, 64);
  EXPECT_EQ(t.Capacity(), 45000) << "a larger shortfall grows by itself";
  {
    TGridSizeTable big = t;
    big.Cover(45001, 64);
    EXPECT_EQ(big.Capacity(), 67500) << "a large table grows by half its capacity";
    EXPECT_EQ(big.Get(1, 5, 64), 100);
    EXPECT_EQ(big.Get(67499, 67500, 80), 64) << "new entries take the default in force";
  }
  EXPECT_THROW(t.Set(5, 1, 5, 64), vcl::EInvalidGridOperation);
  EXPECT_THROW(t.Cover(-1, 64), vcl::EInvalidGridOperation);
  try {
    t.Cover(TGridSizeTable::kMaxCapacity, 64);
    FAIL();
  } catch (const vcl::EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), "Grid too large for operation");
  }
  EXPECT_EQ(t.Capacity(), 45000) << "a refused growth keeps the table";
  EXPECT_EQ(t.Get(1, 5, 64), 100);
  // A heap that cannot grow the table: the entries and the index stay.
  t.Set(2, -1, 5, 64);
  const std::int64_t pitch = t.Prefix(5, 1, 64);
  TGridSizeTable::FailNextGrowthForTest();
  EXPECT_THROW(t.Cover(45001, 64), std::bad_alloc);
  EXPECT_EQ(t.Capacity(), 45000);
  EXPECT_EQ(t.Get(1, 5, 64), 100);
  EXPECT_EQ(t.Get(2, 5, 64), -1) << "a hidden row stays hidden";
  EXPECT_EQ(t.Prefix(5, 1, 64), pitch);
}

// The index answers what a walk over the cells answers, hidden (-1) and
// empty (0) cells included, after sets, fills and moves.
// Whatever changes the table changes its stamp; reading it does not, and a
// copy carries the stamp with the contents it names.
TEST(GridSizeTable, EveryChangeGivesANewStamp) {
  TGridSizeTable t;
  EXPECT_EQ(t.Stamp(), TGridSizeTable().Stamp()) << "new tables are alike";
  struct Step {
    const char* what;
    void (*change)(TGridSizeTable&);
  } steps[] = {
      {"set", [](TGridSizeTable& x) { x.Set(2, 30, 5, 24); }},
      {"set to the same value", [](TGridSizeTable& x) { x.Set(2, 30, 5, 24); }},
      {"cover beyond the capacity", [](TGridSizeTable& x) { x.Cover(TGridSizeTable::kGrowth + 1, 24); }},
      {"fill", [](TGridSizeTable& x) { x.Fill(3, 10); }},
      {"move", [](TGridSizeTable& x) { x.Move(2, 4); }},
      {"drop", [](TGridSizeTable& x) { x.Drop(); }},
  };
  std::vector<std::uint64_t> seen{t.Stamp()};
  for (const Step& s : steps) {
    s.change(t);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), t.Stamp()), 0) << s.what;
    seen.push_back(t.Stamp());
  }
  t.Set(1, 50, 5, 24);
  const std::uint64_t stamp = t.Stamp();
  EXPECT_EQ(t.Get(1, 5, 24), 50);
  EXPECT_EQ(t.Prefix(5, 1, 24), 51 + 4 * 25);
  EXPECT_EQ(t.CellsWithin(60, 5, 1, 24), 1);
  EXPECT_EQ(t.NextShown(0, 5, 24), 0);
  t.Cover(3, 24);
  EXPECT_EQ(t.Stamp(), stamp) << "reads and a cover within the capacity change nothing";
  const TGridSizeTable copy = t;
  EXPECT_EQ(copy.Stamp(), stamp);
  TGridSizeTable::FailNextGrowthForTest();
  EXPECT_THROW(t.Cover(t.Capacity() + 1, 24), std::bad_alloc);
  EXPECT_EQ(t.Stamp(), stamp) << "a refused growth keeps the table and its stamp";
}

TEST(GridSizeTable, PrefixIndexEqualsAPlainWalk) {
  std::mt19937 rng(7);
  TGridSizeTable t;
  const int count = 300, def = 24;
  std::vector<int> plain(count, def);
  t.Set(0, def, count, def);
  auto check = [&](int lw) {
    std::int64_t sum = 0;
    for (int n = 0; n <= count; ++n) {
      ASSERT_EQ(t.Prefix(n, lw, def), sum) << n;
      if (n < count) sum += plain[n] < 0 ? 0 : plain[n] + lw;
    }
    for (std::int64_t off : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1}, std::int64_t{23},
                             std::int64_t{24}, std::int64_t{25}, sum / 3, sum / 2, sum - 1, sum, sum + 7}) {
      int expect = 0;
      std::int64_t acc = 0;
      for (int n = 0; n < count; ++n) {
        const int p = plain[n] < 0 ? 0 : plain[n] + lw;
        if (acc + p > off) break;
        acc += p;
        expect = n + 1;
      }
      if (off < 0) expect = 0;
      ASSERT_EQ(t.CellsWithin(off, count, lw, def), expect) << off;
    }
    for (int i = 0; i < count; i += 7) {
      int next = i;
      while (next < count && plain[next] <= 0) ++next;
      ASSERT_EQ(t.NextShown(i, count, def), next) << i;
      int prev = i;
      while (prev >= 0 && plain[prev] <= 0) --prev;
      ASSERT_EQ(t.PrevShown(i, count, def), prev) << i;
    }
  };
  for (int round = 0; round < 200; ++round) {
    const int i = static_cast<int>(rng() % count);
    const int v = static_cast<int>(rng() % 5) == 0 ? -1 : static_cast<int>(rng() % 40);
    t.Set(i, v, count, def);
    plain[i] = v;
  }
  check(1);
  check(0);
  check(3);
  t.Move(10, 250);
  std::rotate(plain.begin() + 10, plain.begin() + 11, plain.begin() + 251);
  t.Move(200, 3);
  std::rotate(plain.begin() + 3, plain.begin() + 200, plain.begin() + 201);
  check(1);
  t.Fill(150, 30);
  std::fill(plain.begin() + 150, plain.end(), 30);
  check(1);
}

// NextShown and PrevShown from entry i against plain walks over the entries.
void CheckShownFrom(const TGridSizeTable& t, const std::vector<int>& plain, int count, int def, int i,
                    const std::string& what) {
  int next = i;
  while (next < count && plain[static_cast<std::size_t>(next)] <= 0) ++next;
  ASSERT_EQ(t.NextShown(i, count, def), next) << what << ": next from " << i;
  int prev = i;
  while (prev >= 0 && plain[static_cast<std::size_t>(prev)] <= 0) --prev;
  ASSERT_EQ(t.PrevShown(i, count, def), prev) << what << ": previous from " << i;
}

// Sets, growth with another default, fills and moves, near the end of the
// table as much as near the start, against plain walks over the values: the
// sums that reach into a tail of equal entries are worked out without the
// trees and must agree with them.
TEST(GridSizeTable, SumsOverAnEqualTailEqualAPlainWalk) {
  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  TGridSizeTable t;
  std::vector<int> plain;  // the table's entries, its capacity long
  int count = 50, def = 18;
  t.Set(0, 30, count, def);
  plain.assign(static_cast<std::size_t>(t.Capacity()), def);
  plain[0] = 30;
  auto pitch = [](int v, int lw) { return v < 0 ? 0 : v + lw; };
  for (int step = 0; step < 400; ++step) {
    std::string what;
    switch (pick(6)) {
      case 0:
      case 1: {
        // Near the end of the rows half the time, where the equal tail starts.
        const int i = pick(2) == 0 ? std::max(0, count - 1 - pick(5)) : pick(count);
        const int v = pick(4) == 0 ? -1 : pick(3) == 0 ? def : pick(40);
        what = "set " + std::to_string(i) + " to " + std::to_string(v);
        t.Set(i, v, count, def);
        plain[static_cast<std::size_t>(i)] = v;
        break;
      }
      case 2: {
        count += pick(10) == 0 ? 12000 : 1 + pick(50);
        def = pick(3) == 0 ? def : pick(4) == 0 ? -1 : pick(40);
        what = "cover " + std::to_string(count) + " default " + std::to_string(def);
        t.Cover(count, def);
        plain.resize(static_cast<std::size_t>(t.Capacity()), def);
        break;
      }
      case 3: {
        const int from = pick(count), v = pick(5) == 0 ? 0 : pick(40);
        what = "fill from " + std::to_string(from);
        t.Fill(from, v);
        std::fill(plain.begin() + from, plain.end(), v);
        break;
      }
      case 4: {
        const int from = pick(count), to = pick(count);
        what = "move " + std::to_string(from) + " to " + std::to_string(to);
        t.Move(from, to);
        vcl::MoveItem(plain, from, to);
        break;
      }
      default:
        count = std::max(2, count - pick(20));
        what = "count " + std::to_string(count);
    }
    ASSERT_EQ(t.Capacity(), static_cast<int>(plain.size())) << what;
    for (int lw : {0, 1, 3}) {
      std::vector<std::int64_t> pre(plain.size() + 1, 0);  // pre[n]: the pitch of entries [0, n)
      for (std::size_t i = 0; i < plain.size(); ++i) pre[i + 1] = pre[i] + pitch(plain[i], lw);
      // Prefix sums at the ends and at random places, then the searches at
      // offsets on, before and after those sums.
      std::vector<int> ns = {0, 1, count - 1, count};
      for (int k = 0; k < 6; ++k) ns.push_back(pick(count + 1));
      for (int n : ns) {
        const std::int64_t sum = pre[static_cast<std::size_t>(n)];
        ASSERT_EQ(t.Prefix(n, lw, def), sum) << what << ": prefix " << n << " lw " << lw;
        for (std::int64_t off : {sum - 1, sum, sum + 1, sum + 25}) {
          // The most entries whose pitch fits in the offset.
          const int fit = off < 0 ? 0 : static_cast<int>(std::upper_bound(pre.begin(), pre.end(), off) - pre.begin()) - 1;
          ASSERT_EQ(t.CellsWithin(off, count, lw, def), std::min(fit, count))
              << what << ": offset " << off << " lw " << lw;
        }
      }
    }
    for (int i : {0, count - 1, pick(count), pick(count), count - 1 - pick(std::min(count, 8))})
      ASSERT_NO_FATAL_FAILURE(CheckShownFrom(t, plain, count, def, i, what));
  }
}

// Growth builds the new part of the index only: after each growth (with
// another default, some entries set, and the last counted entry set apart so
// that no equal tail shortens the sums) every prefix sum and every search
// walks the whole index and agrees with a plain walk over the entries.
TEST(GridSizeTable, GrowthExtendsTheIndexAsAPlainWalkReadsIt) {
  std::mt19937 rng(31);
  TGridSizeTable t;
  int count = 37;
  t.Set(0, 5, count, 24);
  std::vector<int> plain(static_cast<std::size_t>(t.Capacity()), 24);
  plain[0] = 5;
  for (const int def : {24, -1, 0, 17, 17, 3, 40}) {
    count = t.Capacity() + 1 + static_cast<int>(rng() % 7000);
    t.Cover(count, def);
    plain.resize(static_cast<std::size_t>(t.Capacity()), def);
    for (int k = 0; k < 30; ++k) {
      const int i = k == 0 ? count - 1 : static_cast<int>(rng() % static_cast<unsigned>(count));
      const int v = k == 0 ? 1000 : rng() % 4 == 0 ? -1 : static_cast<int>(rng() % 40);
      t.Set(i, v, count, def);
      plain[static_cast<std::size_t>(i)] = v;
    }
    std::vector<std::int64_t> pre(1, 0);  // pre[n]: the pitch of entries [0, n), line width 1
    for (int n = 0; n < count; ++n) pre.push_back(pre.back() + (plain[n] < 0 ? 0 : plain[n] + 1));
    for (int n = 0; n <= count; ++n) {
      ASSERT_EQ(t.Prefix(n, 1, def), pre[static_cast<std::size_t>(n)]) << def << ": prefix " << n;
      const std::int64_t off = pre[static_cast<std::size_t>(n)] - (n % 2);
      const int fit = off < 0 ? 0 : static_cast<int>(std::upper_bound(pre.begin(), pre.end(), off) - pre.begin()) - 1;
      ASSERT_EQ(t.CellsWithin(off, count, 1, def), fit) << def << ": offset " << off;
    }
    for (int i = 0; i < count; i += 97)
      ASSERT_NO_FATAL_FAILURE(CheckShownFrom(t, plain, count, def, i, "default " + std::to_string(def)));
  }
}

TEST(GridSizeTable, WithoutATableEveryCellHasTheDefault) {
  TGridSizeTable t;
  EXPECT_EQ(t.Prefix(1000000, 1, 24), 25000000);
  EXPECT_EQ(t.CellsWithin(25 * 40 + 24, 1000000, 1, 24), 40);
  EXPECT_EQ(t.CellsWithin(1LL << 40, 100, 1, 24), 100);
  EXPECT_EQ(t.NextShown(5, 10, 24), 5);
  EXPECT_EQ(t.NextShown(5, 10, -1), 10);
  EXPECT_EQ(t.PrevShown(5, 10, 0), -1);
}

}  // namespace
