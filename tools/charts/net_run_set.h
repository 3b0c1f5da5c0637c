#pragma once
// Ordered sets for the routing sweep.
//
// TNCRunSet keeps anything from a few to many thousands of small entries
// over the sweep line and adds and drops one at every segment end: the
// entries lie in sorted runs of at most 2 * kRun, themselves in order, so an
// add or a drop moves at most one run's entries, where a node set allocates
// and frees at every step. A run that empties keeps its buffer for the next
// split, and Clear keeps them all, so a set kept from one sweep to the next
// allocates nothing once it has grown.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KWPrjStruct {

template <class T>
class TNCRunSet {
 public:
  static constexpr std::size_t kRun = 64;

  TNCRunSet() : runs_(1) {}

  // Adds v unless an equal entry is in.
  void Insert(const T& v) {
    auto run = RunFor(v);
    auto at = std::lower_bound(run->begin(), run->end(), v);
    if (at != run->end() && !(v < *at)) return;
    run->insert(at, v);
    if (run->size() > 2 * kRun) {
      std::vector<T> upper = TakeSpare();
      upper.assign(run->begin() + static_cast<std::ptrdiff_t>(kRun), run->end());
      run->resize(kRun);
      runs_.insert(run + 1, std::move(upper));
    }
    ++size_;
  }

  // Drops the entry equal to v, if any.
  void Erase(const T& v) {
    auto run = RunFor(v);
    auto at = std::lower_bound(run->begin(), run->end(), v);
    if (at == run->end() || v < *at) return;
    run->erase(at);
    // An emptied run goes to the spares, but the last one stays.
    if (run->empty() && runs_.size() > 1) {
      spare_.push_back(std::move(*run));
      runs_.erase(run);
    }
    --size_;
  }

  // Drops every entry; the runs' buffers stay for the next use.
  void Clear() {
    while (runs_.size() > 1) {
      runs_.back().clear();
      spare_.push_back(std::move(runs_.back()));
      runs_.pop_back();
    }
    runs_.front().clear();
    size_ = 0;
  }

  // Calls f on every entry above `after`, in order, while f returns true.
  template <class F>
  void ForEachAbove(const T& after, F&& f) const {
    auto run = std::upper_bound(runs_.begin(), runs_.end(), after,
                                [](const T& v, const std::vector<T>& r) { return !r.empty() && v < r.back(); });
    for (; run != runs_.end(); ++run)
      for (auto it = std::upper_bound(run->begin(), run->end(), after); it != run->end(); ++it)
        if (!f(*it)) return;
  }

  std::size_t Size() const { return size_; }

 private:
  // The run that holds v or where v belongs: the first whose last entry is
  // not below v, else the last run.
  typename std::vector<std::vector<T>>::iterator RunFor(const T& v) {
    if (runs_.size() == 1) return runs_.begin();
    auto run = std::lower_bound(runs_.begin(), runs_.end(), v,
                                [](const std::vector<T>& r, const T& x) { return r.back() < x; });
    return run == runs_.end() ? runs_.end() - 1 : run;
  }

  std::vector<T> TakeSpare() {
    if (spare_.empty()) return {};
    std::vector<T> run = std::move(spare_.back());
    spare_.pop_back();
    return run;
  }

  std::vector<std::vector<T>> runs_;   // none empty, but a single one
  std::vector<std::vector<T>> spare_;  // empty, with their buffers
  std::size_t size_ = 0;
};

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
