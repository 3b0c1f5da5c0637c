/*
 * Finds the spans that meet a page using a segment tree over the items sorted by first day, where
 * each node holds the greatest last day below it. Build must run before Meeting. Meeting
 * binary-searches the prefix that starts by the page's end, and Collect walks that prefix, pruning
 * subtrees that end before the page.
 */
#include "tools/views/day_span_index.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace KWPrjStruct {

void TDaySpanIndex::Build(std::vector<double> firsts, std::vector<double> lasts) {
  firsts_ = std::move(firsts);
  lasts_ = std::move(lasts);
  byFirst_.resize(firsts_.size());
  std::iota(byFirst_.begin(), byFirst_.end(), 0);
  std::ranges::stable_sort(byFirst_, [this](int a, int b) { return firsts_[a] < firsts_[b]; });
  // Node 1 is the root and node k's children are 2k and 2k+1; 4n slots cover that layout for any
  // n.
  maxLast_.assign(4 * byFirst_.size() + 1, 0);
  if (!byFirst_.empty()) BuildNode(1, 0, Count());
}

void TDaySpanIndex::BuildNode(int node, int lo, int hi) {
  if (hi - lo == 1) {
    maxLast_[node] = lasts_[byFirst_[lo]];
    return;
  }
  const int mid = (lo + hi) / 2;
  BuildNode(2 * node, lo, mid);
  BuildNode(2 * node + 1, mid, hi);
  maxLast_[node] = std::max(maxLast_[2 * node], maxLast_[2 * node + 1]);
}

void TDaySpanIndex::Meeting(double from, double to, std::vector<int>& out) const {
  out.clear();
  if (byFirst_.empty()) return;
  // Items that start on or before the page's last day form a prefix of
  // byFirst_; the tree skips the parts of it that end before the page.
  const auto end = std::ranges::upper_bound(byFirst_, to, {}, [this](int i) { return firsts_[i]; });
  Collect(1, 0, Count(), static_cast<int>(end - byFirst_.begin()), from, out);
  // Collect yields items in first-day order, so they are sorted into item order here.
  std::ranges::sort(out);
}

void TDaySpanIndex::Collect(int node, int lo, int hi, int end, double from, std::vector<int>& out) const {
  // Leaves at or past end start after the page, and a node whose greatest last day is before from
  // holds nothing that reaches the page.
  if (lo >= end || maxLast_[node] < from) return;
  if (hi - lo == 1) {
    const int item = byFirst_[lo];
    // Inverted spans still count in maxLast_ but are never reported.
    if (firsts_[item] <= lasts_[item]) out.push_back(item);
    return;
  }
  const int mid = (lo + hi) / 2;
  Collect(2 * node, lo, mid, end, from, out);
  Collect(2 * node + 1, mid, hi, end, from, out);
}

}  // namespace KWPrjStruct
