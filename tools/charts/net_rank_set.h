#pragma once
// The ordered set of the bridge sweep.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KWPrjStruct {

// TNCRankSet is for a sweep that knows every entry it will ever hold before
// it starts (the horizontal segments that some bridge segment lies across):
// the entries are their ranks among those, one bit each, with a second
// level of bits telling which words hold any, so an add or a drop sets or
// clears a bit or two and a walk in order skips a run of empty words 64 at
// a time. Reset keeps the memory for the next sweep, so a set kept from one
// sweep to the next allocates nothing once it has grown.
class TNCRankSet {
 public:
  // Empties the set for ranks [0, size).
  void Reset(std::size_t size) {
    words_.assign((size + 63) / 64, 0);
    summary_.assign((words_.size() + 63) / 64, 0);
  }

  void Insert(std::size_t rank) {
    words_[rank >> 6] |= std::uint64_t{1} << (rank & 63);
    summary_[rank >> 12] |= std::uint64_t{1} << (rank >> 6 & 63);
  }

  void Erase(std::size_t rank) {
    std::uint64_t& word = words_[rank >> 6];
    word &= ~(std::uint64_t{1} << (rank & 63));
    if (word == 0) summary_[rank >> 12] &= ~(std::uint64_t{1} << (rank >> 6 & 63));
  }

  // Calls f on every rank in the set from `from` on, in order, while f
  // returns true.
  template <class F>
  void ForEachFrom(std::size_t from, F&& f) const {
    std::size_t w = from >> 6;
    if (w >= words_.size()) return;
    std::uint64_t bits = words_[w] & (~std::uint64_t{0} << (from & 63));
    for (;;) {
      for (; bits != 0; bits &= bits - 1)
        if (!f(w << 6 | static_cast<std::size_t>(std::countr_zero(bits)))) return;
      // The next word holding any, from the summary.
      if (++w >= words_.size()) return;
      std::size_t s = w >> 6;
      std::uint64_t any = summary_[s] & (~std::uint64_t{0} << (w & 63));
      while (any == 0) {
        if (++s >= summary_.size()) return;
        any = summary_[s];
      }
      w = s << 6 | static_cast<std::size_t>(std::countr_zero(any));
      bits = words_[w];
    }
  }

 private:
  std::vector<std::uint64_t> words_;    // bit r: rank r is in
  std::vector<std::uint64_t> summary_;  // bit w: word w holds any
};

}  // namespace KWPrjStruct
