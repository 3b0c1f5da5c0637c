#pragma once
// Sorting pairs of ints through one 64-bit key each: the keys order as the
// pairs do (first, then second), and a sort of integers compares in one step
// what a sort of pairs compares in two.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace KWPrjStruct {

inline std::uint64_t DCPairKey(int first, int second) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(first) ^ 0x80000000u) << 32 |
         (static_cast<std::uint32_t>(second) ^ 0x80000000u);
}

inline std::pair<int, int> DCPairOfKey(std::uint64_t key) {
  return {static_cast<int>(static_cast<std::uint32_t>(key >> 32) ^ 0x80000000u),
          static_cast<int>(static_cast<std::uint32_t>(key) ^ 0x80000000u)};
}

// Sorts the pairs in place; keys is scratch.
inline void DCSortPairs(std::vector<std::pair<int, int>>& pairs, std::vector<std::uint64_t>& keys) {
  keys.resize(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) keys[i] = DCPairKey(pairs[i].first, pairs[i].second);
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = DCPairOfKey(keys[i]);
}

}  // namespace KWPrjStruct
