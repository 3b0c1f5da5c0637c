#pragma once
// A stable sort by an unsigned 64-bit key for the layout's passes, which
// sort tens of thousands to a million small records by a key of a few
// dozen significant bits (grid cells, sweep events): digit by digit from
// the lowest, eleven or twelve bits at a time, each digit starting at the
// next bit in which the keys differ (so bits every key shares cost no
// pass), where a pass over the records costs a few instructions each and a
// comparison sort costs a few dozen.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace KWPrjStruct {

// Sorts items by key(item), keeping the order of equal keys; scratch is a
// buffer the caller keeps between calls (its contents are not kept).
template <class T, class Key>
void NCRadixSort(std::vector<T>& items, std::vector<T>& scratch, Key key) {
  if (items.size() < 256) {
    std::stable_sort(items.begin(), items.end(), [&key](const T& a, const T& b) { return key(a) < key(b); });
    return;
  }
  // Records that come in order already, or in reverse order without two
  // equal keys (a chain listed from its end), need no digit pass; any
  // other order shows itself within the first few records.
  const auto inOrder = [&items, &key](auto before) {
    std::size_t i = 1;
    while (i < items.size() && before(key(items[i - 1]), key(items[i]))) ++i;
    return i == items.size();
  };
  if (inOrder([](std::uint64_t a, std::uint64_t b) { return a <= b; })) return;
  if (inOrder([](std::uint64_t a, std::uint64_t b) { return a > b; })) {
    std::reverse(items.begin(), items.end());
    return;
  }
  std::uint64_t any = 0, every = ~std::uint64_t{0};
  for (const T& v : items) {
    const std::uint64_t k = key(v);
    any |= k;
    every &= k;
  }
  const std::uint64_t varying = any ^ every;
  // A digit takes eleven bits, or up to twelve where that leaves no bit
  // for a pass of its own (a grid's rows of a few thousand above its
  // columns: two passes, not three).
  constexpr int kBits = 11, kLastBits = 12;
  const int top = varying == 0 ? 0 : 64 - std::countl_zero(varying);
  scratch.resize(items.size());
  for (int shift = 0, bits = kBits; shift < 64 && (varying >> shift) != 0; shift += bits) {
    shift += std::countr_zero(varying >> shift);
    bits = top - shift <= kLastBits ? top - shift : kBits;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    std::array<std::size_t, std::size_t{1} << kLastBits> start;
    std::fill_n(start.begin(), mask + 1, 0);
    for (const T& v : items) ++start[key(v) >> shift & mask];
    std::size_t sum = 0;
    for (std::size_t d = 0; d <= mask; ++d) sum += std::exchange(start[d], sum);
    for (const T& v : items) scratch[start[key(v) >> shift & mask]++] = v;
    items.swap(scratch);
  }
}

}  // namespace KWPrjStruct
