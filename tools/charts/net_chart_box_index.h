#pragma once
// Which of many boxes meet a rectangle, without looking at all of them: the
// boxes are packed once into a static tree (sort-tile-recursive: sorted by
// centre x into vertical slices, each slice by centre y, sixteen boxes a
// leaf, sixteen nodes a level up), and a query descends only into nodes
// whose bounds meet the rectangle. The network chart keeps one for its node
// boxes and one for its link routes, so a paint or a printed page costs what
// it shows, not the size of the chart.

#include <cstdint>
#include <vector>

#include "platform/gdi/objects.h"

namespace KWPrjStruct {

class TNCBoxIndex {
 public:
  struct TItem {
    gdi::TRect box;  // edges included
    int id;
  };

  // Replaces the index's boxes.
  void Build(std::vector<TItem> items);
  void Clear();
  // Ids of the boxes meeting r (edges included, as in Meets), in no
  // particular order, appended to out.
  void Query(const gdi::TRect& r, std::vector<int>& out) const;
  std::size_t Size() const { return items_.size(); }

  static bool Meets(const gdi::TRect& a, const gdi::TRect& b) {
    return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
  }

 private:
  static constexpr std::size_t kFanOut = 16;
  std::vector<TItem> items_;                   // leaf order
  std::vector<std::vector<gdi::TRect>> levels_;  // levels_[0][j] bounds items_[16j, 16j+16)
};

}  // namespace KWPrjStruct
