#pragma once
// Spans of whole days (a task's first and last day), found by the page they
// meet: the items sorted by first day over a tree of the greatest last day,
// so a query costs O(log n + hits) however many items lie off the page.

#include <vector>

namespace KWPrjStruct {

class TDaySpanIndex {
 public:
  // Item i spans firsts[i] .. lasts[i]; an item whose last day precedes its
  // first meets no page.
  void Build(std::vector<double> firsts, std::vector<double> lasts);
  int Count() const { return static_cast<int>(firsts_.size()); }
  double First(int i) const { return firsts_[i]; }
  double Last(int i) const { return lasts_[i]; }
  // The items whose span meets from .. to, in ascending item order.
  void Meeting(double from, double to, std::vector<int>& out) const;

 private:
  void BuildNode(int node, int lo, int hi);
  void Collect(int node, int lo, int hi, int end, double from, std::vector<int>& out) const;

  std::vector<double> firsts_, lasts_;  // by item
  std::vector<int> byFirst_;            // items ordered by first day
  std::vector<double> maxLast_;         // per tree node over byFirst_
};

}  // namespace KWPrjStruct
