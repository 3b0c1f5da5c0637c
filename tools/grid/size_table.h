// TGridSizeTable: the column widths or row heights of a grid, with a prefix
// index over them so that the walks of layout, paint, scrolling and hit tests
// cost O(log n) however many cells precede the view or are hidden.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace vcl {

// The table is allocated on the first value set. Until then every cell has
// the default. Once allocated it covers at least the cell count; it grows by
// at least kGrowth entries and half its capacity at a time (new entries take
// the default in force) and never shrinks, so entries past the count keep their values.
//
// Geometry: a cell's pitch is its extent plus the axis' line width; a cell of
// negative extent is hidden and takes no pixel, its line included. A cell is
// shown when its extent is greater than 0.
class TGridSizeTable {
 public:
  static constexpr int kGrowth = 10000;
  static constexpr int kMaxCapacity = 134217726;

  // Names the table's contents: any change gives it a stamp no table had
  // before, so results worked out from a table stay good while its stamp is
  // the same.
  std::uint64_t Stamp() const { return stamp_; }

  bool Allocated() const { return !values_.empty(); }
  int Capacity() const { return static_cast<int>(values_.size()); }

  // The value of cell i: from the table when it exists and i < count,
  // otherwise the default.
  int Get(int i, int count, int def) const {
    return (i >= 0 && i < count && i < Capacity()) ? values_[static_cast<std::size_t>(i)] : def;
  }
  // Sets cell i (0 <= i < count), allocating the table for count entries
  // first. Raises "Grid index out of range" outside.
  void Set(int i, int value, int count, int def);
  // Makes an allocated table cover n entries (growth rule above). Inline:
  // a grid filled row by row asks once a row, nearly always already covered.
  void Cover(int n, int def) {
    if (Allocated() && (n < 0 || n > Capacity())) Grow(n, def);
  }
  // Every entry from `from` to the capacity takes value.
  void Fill(int from, int value);
  // Moves entry from to position to, the entries between shifting by one.
  void Move(int from, int to);
  // Forgets every value: all cells read the default again.
  void Drop() {
    values_.clear();
    ext_.clear();
    lined_.clear();
    shown_.clear();
    uniform_ = {};
    Touch();
  }

  // Tests: the next growth fails as a full heap would, after allocating.
  static void FailNextGrowthForTest() { failNextGrowth_ = true; }

  // Total pitch of cells [0, n), n <= count.
  std::int64_t Prefix(int n, int lineWidth, int def) const;
  // The number of cells n (0 <= n <= count) whose total pitch does not exceed
  // offset: offset lies in cell n when n < count.
  int CellsWithin(std::int64_t offset, int count, int lineWidth, int def) const;
  // The first shown cell at or after i, or count when there is none.
  int NextShown(int i, int count, int def) const;
  // The last shown cell at or before i, or -1 when there is none.
  int PrevShown(int i, int count, int def) const;

 private:
  static int Pitch(int ext, int lw) { return ext < 0 ? 0 : ext + lw; }
  static inline bool failNextGrowth_ = false;
  void Grow(int n, int def);
  void Rebuild();
  void Update(int i, int oldValue, int newValue);
  int ShownBefore(int n) const;      // shown cells in [0, n)
  int SmallestWithShown(int k) const;  // smallest n with ShownBefore(n) >= k
  // Finds the uniform tail anew (after a whole-table change).
  void FindUniformTail();
  void SumUniformHead();

  void Touch() { stamp_ = nextStamp_.fetch_add(1, std::memory_order_relaxed); }
  static inline std::atomic<std::uint64_t> nextStamp_{1};
  std::uint64_t stamp_ = 0;  // 0: the empty table every new one starts as

  std::vector<int> values_;
  // Fenwick trees over the entries: the non-negative extents, the cells that
  // carry a line (extent >= 0) and the shown cells.
  std::vector<std::int64_t> ext_;
  std::vector<int> lined_;
  std::vector<int> shown_;
  // The entries from `from` to the capacity all hold `value` (a grid's rows
  // past the first few usually keep the default): sums reaching into them
  // are worked out without the trees. The sums over the entries before
  // `from` are kept with it.
  struct Uniform {
    int from = 0, value = 0;
    std::int64_t ext = 0;
    int lined = 0, shown = 0;
  } uniform_;
};

}  // namespace vcl
