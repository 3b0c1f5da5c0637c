#pragma once
// Sorting pairs of ints through one 64-bit key each: the keys order as the
// pairs do (first, then second), and a sort of integers compares in one step
// what a sort of pairs compares in two. Long lists are sorted by digits over
// keys packed to the bits the values span: the layouts' coordinates span a
// few hundred thousand pixels, so four passes over the list replace a
// comparison sort's twenty.

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tools/charts/net_radix_sort.h"

namespace KWPrjStruct {

inline std::uint64_t DCPairKey(int first, int second) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(first) ^ 0x80000000u) << 32 |
         (static_cast<std::uint32_t>(second) ^ 0x80000000u);
}

inline std::pair<int, int> DCPairOfKey(std::uint64_t key) {
  return {static_cast<int>(static_cast<std::uint32_t>(key >> 32) ^ 0x80000000u),
          static_cast<int>(static_cast<std::uint32_t>(key) ^ 0x80000000u)};
}

// An allocator whose resize leaves new elements unset: a scratch list whose
// every slot is written before it is read then costs no pass of zeros (at
// 100,000 tasks, megabytes written for nothing).
template <class T>
struct TDCUnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TDCUnsetAllocator<U>;
  };
  TDCUnsetAllocator() = default;
  template <class U>
  TDCUnsetAllocator(const TDCUnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Keys dealt to their places, each slot written before it is read.
using TDCKeyBuffer = std::vector<std::uint64_t, TDCUnsetAllocator<std::uint64_t>>;
// Values written in order, the same way.
using TDCValueBuffer = std::vector<int, TDCUnsetAllocator<int>>;

// Lists shorter than this go to a comparison sort.
inline constexpr std::size_t kDCRadixMin = 512;

// Sorts the keys in ascending order; scratch is scratch (it may swap with keys).
inline void DCSortKeys(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch) {
  // Lists often come in order, or in reverse (a chain listed backwards): one look settles those.
  if (std::is_sorted(keys.begin(), keys.end())) return;
  if (std::is_sorted(keys.begin(), keys.end(), std::greater<>())) {
    std::reverse(keys.begin(), keys.end());
    return;
  }
  if (keys.size() < kDCRadixMin)
    std::sort(keys.begin(), keys.end());
  else
    NCRadixSort(keys, scratch, [](std::uint64_t k) { return k; });
}

// Sorts the keys by their bits above the low `payloadBits` (a position or an
// index they carry), those with equal high bits kept in their order in the
// list. The payload costs no digit pass: a long list takes the passes its
// high bits need.
inline void DCSortKeysAbove(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch, int payloadBits) {
  auto high = [payloadBits](std::uint64_t k) { return k >> payloadBits; };
  auto before = [&high](std::uint64_t a, std::uint64_t b) { return high(a) < high(b); };
  if (std::is_sorted(keys.begin(), keys.end(), before)) return;
  // Reversed only when strictly descending: equal keys must keep their order.
  if (std::adjacent_find(keys.begin(), keys.end(), [&high](std::uint64_t a, std::uint64_t b) {
        return high(a) <= high(b);
      }) == keys.end()) {
    std::reverse(keys.begin(), keys.end());
    return;
  }
  if (keys.size() < kDCRadixMin)
    std::stable_sort(keys.begin(), keys.end(), before);
  else
    NCRadixSort(keys, scratch, high);
}

// How many of the positions 0..n-1 lead with before(i) true, before holding
// for a prefix of them (a search of a sorted list). Each step picks its half
// by a conditional move, not a branch: the layouts' searches land anywhere,
// so a branch on the comparison is mispredicted about every other step.
template <class Before>
std::size_t DCPartitionPoint(std::size_t n, Before before) {
  if (n == 0) return 0;
  std::size_t base = 0;
  while (n > 1) {
    const std::size_t half = n / 2;
    base = before(base + half) ? base + half : base;
    n -= half;
  }
  return base + (before(base) ? 1 : 0);
}

namespace dc_sort_detail {

// The bits a value's distance from lo takes.
inline int BitsOver(int lo, int hi) {
  return std::bit_width(static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo));
}

inline std::uint64_t Above(int v, int lo) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v) - lo); }

}  // namespace dc_sort_detail

// Sorts the pairs in place; keys and scratch are scratch.
inline void DCSortPairs(std::vector<std::pair<int, int>>& pairs, std::vector<std::uint64_t>& keys,
                        std::vector<std::uint64_t>& scratch) {
  using namespace dc_sort_detail;
  keys.resize(pairs.size());
  if (pairs.size() >= kDCRadixMin) {
    int lo1 = pairs[0].first, hi1 = lo1, lo2 = pairs[0].second, hi2 = lo2;
    for (const auto& [a, b] : pairs) {
      lo1 = std::min(lo1, a), hi1 = std::max(hi1, a);
      lo2 = std::min(lo2, b), hi2 = std::max(hi2, b);
    }
    // Each value as its distance from the least, the first above the second's
    // bits (at most 32 each).
    const int bits2 = BitsOver(lo2, hi2);
    for (size_t i = 0; i < pairs.size(); ++i)
      keys[i] = Above(pairs[i].first, lo1) << bits2 | Above(pairs[i].second, lo2);
    DCSortKeys(keys, scratch);
    const std::uint64_t mask = (std::uint64_t{1} << bits2) - 1;
    for (size_t i = 0; i < pairs.size(); ++i)
      pairs[i] = {static_cast<int>(lo1 + static_cast<std::int64_t>(keys[i] >> bits2)),
                  static_cast<int>(lo2 + static_cast<std::int64_t>(keys[i] & mask))};
    return;
  }
  for (size_t i = 0; i < pairs.size(); ++i) keys[i] = DCPairKey(pairs[i].first, pairs[i].second);
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = DCPairOfKey(keys[i]);
}

// The positions 0..n-1 ordered by (first(i), second(i), i) into order; keys
// and scratch are scratch.
template <class First, class Second>
void DCOrderBy(std::size_t n, First first, Second second, std::vector<int>& order, std::vector<std::uint64_t>& keys,
               std::vector<std::uint64_t>& scratch) {
  using namespace dc_sort_detail;
  order.resize(n);
  keys.resize(n);
  if (n == 0) return;
  int lo1 = first(0), hi1 = lo1, lo2 = second(0), hi2 = lo2;
  for (size_t i = 1; i < n; ++i) {
    const int a = first(i), b = second(i);
    lo1 = std::min(lo1, a), hi1 = std::max(hi1, a);
    lo2 = std::min(lo2, b), hi2 = std::max(hi2, b);
  }
  const int bits1 = BitsOver(lo1, hi1), bits2 = BitsOver(lo2, hi2);
  const int bits3 = std::bit_width(static_cast<std::uint64_t>(n - 1));
  if (bits1 + bits2 + bits3 <= 64) {
    // The positions ride in the low bits, in order: a stable sort by the
    // bits above them leaves equal pairs by position.
    for (size_t i = 0; i < n; ++i)
      keys[i] = (Above(first(i), lo1) << bits2 | Above(second(i), lo2)) << bits3 | i;
    DCSortKeysAbove(keys, scratch, bits3);
    const std::uint64_t mask = (std::uint64_t{1} << bits3) - 1;
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(keys[i] & mask);
    return;
  }
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const int fa = first(static_cast<size_t>(a)), fb = first(static_cast<size_t>(b));
    if (fa != fb) return fa < fb;
    const int sa = second(static_cast<size_t>(a)), sb = second(static_cast<size_t>(b));
    return sa != sb ? sa < sb : a < b;
  });
}

// The positions 0..n-1 ordered by (line(i), second(i), i) into order, for
// lines line(i) from 0 to lines - 1; begin gets where each line's positions
// begin in order, and n after the last line; values, when given, gets
// second(i) of each position in order. Each position is dealt to its line in
// one pass, as a key of its value above the position (so the line's keys
// order as (second(i), i) do), and each line's keys are then put in order
// where they lie: a list costs two passes and no digit passes however far
// its values spread, and a value is read once, in position order, however
// the lines interleave (reading them again by position, line by line, cost a
// cache miss a read on long lists of many lines).
// keys and values may have a TDCUnsetAllocator.
template <class Line, class Second, class Keys, class Values = std::vector<int>>
void DCOrderByLines(std::size_t n, std::size_t lines, Line line, Second second, std::vector<int>& order,
                    std::vector<int>& begin, Keys& keys, std::vector<std::uint64_t>& scratch,
                    Values* values = nullptr) {
  // Counted one place further on than the lines' beginnings, so that the
  // deal, moving each line's count up to its end, leaves the beginnings.
  begin.assign(lines + 2, 0);
  for (size_t i = 0; i < n; ++i) ++begin[static_cast<size_t>(line(i)) + 2];
  for (size_t k = 2; k < begin.size(); ++k) begin[k] += begin[k - 1];
  keys.resize(n);
  for (size_t i = 0; i < n; ++i)
    keys[static_cast<size_t>(begin[static_cast<size_t>(line(i)) + 1]++)] =
        DCPairKey(second(i), INT_MIN) | static_cast<std::uint32_t>(i);
  begin.pop_back();
  constexpr size_t kFew = 32;
  std::vector<std::uint64_t> crowded;
  for (size_t k = 0; k < lines; ++k) {
    const auto from = keys.begin() + begin[k], to = keys.begin() + begin[k + 1];
    if (to - from <= static_cast<std::ptrdiff_t>(kFew)) {
      // A line of more than a few listed backwards (a chain whose tasks come
      // latest first) is turned round: strictly descending, it has no equals
      // to keep in order.
      if (to - from > 8 &&
          std::adjacent_find(from, to, [](std::uint64_t a, std::uint64_t b) { return a >> 32 <= b >> 32; }) == to) {
        std::reverse(from, to);
        continue;
      }
      for (auto i = from + 1; i < to; ++i) {
        const std::uint64_t key = *i;
        auto j = i;
        for (; j > from && *(j - 1) > key; --j) *j = *(j - 1);
        *j = key;
      }
      continue;
    }
    // A crowded line (a chain's one row), sorted by its values, equals kept
    // in position order; a chain listed in order comes sorted, and is looked
    // at in place rather than copied out and back.
    if (std::is_sorted(from, to, [](std::uint64_t a, std::uint64_t b) { return a >> 32 < b >> 32; })) continue;
    crowded.assign(from, to);
    DCSortKeysAbove(crowded, scratch, 32);
    std::copy(crowded.begin(), crowded.end(), from);
  }
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(static_cast<std::uint32_t>(keys[i]));
  if (values) {
    values->resize(n);
    for (size_t i = 0; i < n; ++i) (*values)[i] = DCPairOfKey(keys[i]).first;
  }
}

// The same order where first(i) mostly lies on lines `step` apart (the row
// lines of a layout): DCOrderByLines over the lines. Values off the grid, or
// lines too sparse for a table of them, take DCOrderBy.
template <class First, class Second>
void DCOrderByLine(std::size_t n, int step, First first, Second second, std::vector<int>& order,
                   std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch) {
  if (n == 0 || step <= 0) {
    DCOrderBy(n, first, second, order, keys, scratch);
    return;
  }
  int lo = first(0), hi = lo;
  for (size_t i = 1; i < n; ++i) {
    const int a = first(i);
    lo = std::min(lo, a), hi = std::max(hi, a);
  }
  const std::int64_t lines = (static_cast<std::int64_t>(hi) - lo) / step + 1;
  bool onGrid = lines <= 4 * static_cast<std::int64_t>(n) + 1024;
  for (size_t i = 0; i < n && onGrid; ++i) onGrid = (static_cast<std::int64_t>(first(i)) - lo) % step == 0;
  if (!onGrid) {
    DCOrderBy(n, first, second, order, keys, scratch);
    return;
  }
  std::vector<int> begin;
  DCOrderByLines(
      n, static_cast<size_t>(lines),
      [&](size_t i) { return static_cast<size_t>((static_cast<std::int64_t>(first(i)) - lo) / step); }, second, order,
      begin, keys, scratch);
}

inline void DCSortPairs(std::vector<std::pair<int, int>>& pairs, std::vector<std::uint64_t>& keys) {
  std::vector<std::uint64_t> scratch;
  DCSortPairs(pairs, keys, scratch);
}

}  // namespace KWPrjStruct
