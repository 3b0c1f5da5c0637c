/*
 * Packs many boxes into a fixed sort-tile-recursive tree and answers which boxes meet a rectangle.
 * Build puts the items into leaf order and stacks up the bounding levels. Query walks down from
 * the top level only through nodes whose bounds meet the rectangle. Build must run again whenever
 * the boxes change.
 */
#include "tools/charts/net_chart_box_index.h"

#include <algorithm>
#include <cmath>

namespace KWPrjStruct {
namespace {

// The smallest rectangle holding both boxes.
gdi::TRect Union(const gdi::TRect& a, const gdi::TRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

// Twice the centre, in 64 bits so boxes near the int range do not overflow.
std::int64_t CentreX2(const gdi::TRect& r) { return std::int64_t{r.Left} + r.Right; }
std::int64_t CentreY2(const gdi::TRect& r) { return std::int64_t{r.Top} + r.Bottom; }

}  // namespace

void TNCBoxIndex::Clear() {
  items_.clear();
  levels_.clear();
}

// Example: 100 boxes give 7 leaves and ceil(sqrt 7) = 3 slices of 48 items. The boxes are sorted
// by centre x, then each of [0,48), [48,96) and [96,100) is sorted by centre y, and each run of 16
// becomes a leaf.
void TNCBoxIndex::Build(std::vector<TItem> items) {
  Clear();
  items_ = std::move(items);
  const std::size_t n = items_.size();
  if (n == 0) return;
  // Slices of about sqrt(leaves) leaves each, so leaves come out near square.
  const std::size_t leaves = (n + kFanOut - 1) / kFanOut;
  const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
  const std::size_t perSlice = ((leaves + slices - 1) / slices) * kFanOut;
  std::sort(items_.begin(), items_.end(),
            [](const TItem& a, const TItem& b) { return CentreX2(a.box) < CentreX2(b.box); });
  for (std::size_t s = 0; s < n; s += perSlice)
    std::sort(items_.begin() + static_cast<std::ptrdiff_t>(s),
              items_.begin() + static_cast<std::ptrdiff_t>(std::min(n, s + perSlice)),
              [](const TItem& a, const TItem& b) { return CentreY2(a.box) < CentreY2(b.box); });

  std::vector<gdi::TRect> level;
  level.reserve(leaves);
  for (std::size_t i = 0; i < n; i += kFanOut) {
    gdi::TRect b = items_[i].box;
    for (std::size_t j = i + 1; j < std::min(n, i + kFanOut); ++j) b = Union(b, items_[j].box);
    level.push_back(b);
  }
  levels_.push_back(std::move(level));
  // New levels are added until one has at most 16 nodes; Query starts from every node of that top
  // level.
  while (levels_.back().size() > kFanOut) {
    const std::vector<gdi::TRect>& below = levels_.back();
    std::vector<gdi::TRect> up;
    up.reserve((below.size() + kFanOut - 1) / kFanOut);
    for (std::size_t i = 0; i < below.size(); i += kFanOut) {
      gdi::TRect b = below[i];
      for (std::size_t j = i + 1; j < std::min(below.size(), i + kFanOut); ++j) b = Union(b, below[j]);
      up.push_back(b);
    }
    levels_.push_back(std::move(up));
  }
}

void TNCBoxIndex::Query(const gdi::TRect& r, std::vector<int>& out) const {
  if (levels_.empty()) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // (level, node)
  const auto top = static_cast<std::uint32_t>(levels_.size() - 1);
  for (std::uint32_t j = 0; j < levels_[top].size(); ++j) stack.push_back({top, j});
  while (!stack.empty()) {
    const auto [level, node] = stack.back();
    stack.pop_back();
    if (!Meets(levels_[level][node], r)) continue;
    // The children of node j on any level are indexes 16j to 16j+15 one level down, or in items_
    // below level 0; the last group may be shorter.
    const std::size_t first = std::size_t{node} * kFanOut;
    if (level == 0) {
      for (std::size_t i = first; i < std::min(items_.size(), first + kFanOut); ++i)
        if (Meets(items_[i].box, r)) out.push_back(items_[i].id);
    } else {
      const std::size_t count = levels_[level - 1].size();
      for (std::size_t j = first; j < std::min(count, first + kFanOut); ++j)
        stack.push_back({level - 1, static_cast<std::uint32_t>(j)});
    }
  }
}

}  // namespace KWPrjStruct
