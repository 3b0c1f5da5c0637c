#pragma once
// An ordered set for the routing sweep, which keeps anything from a few to
// many thousands of small entries over the sweep line and adds and drops one
// at every segment end: the entries lie in sorted runs of at most 2 * kRun,
// themselves in order, so an add or a drop moves at most one run's entries,
// where a node set allocates and frees at every step. A run that empties
// keeps its buffer for the next split, and Clear keeps them all, so a set
// kept from one sweep to the next allocates nothing once it has grown.

#include <algorithm>
#include <cstddef>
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

}  // namespace KWPrjStruct
