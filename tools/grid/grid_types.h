// The grid's value types: options, cell drawing state, coordinates, ranges,
// the interaction state, the per-axis drawing information and the grid's
// exception with its English texts.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>

#include "platform/base/exception.h"
#include "platform/vcl/system.h"

namespace vcl {

// A small set over an enumeration whose values are bit positions.
template <class E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> items) {
    for (E e : items) bits_ |= Bit(e);
  }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr TEnumSet& operator<<(E e) {
    bits_ |= Bit(e);
    return *this;
  }
  constexpr TEnumSet& operator>>(E e) {
    bits_ &= ~Bit(e);
    return *this;
  }
  constexpr TEnumSet operator+(TEnumSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TEnumSet operator-(TEnumSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TEnumSet operator*(TEnumSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr unsigned Bits() const { return bits_; }
  static constexpr TEnumSet FromBits(unsigned b) {
    TEnumSet s;
    s.bits_ = b;
    return s;
  }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

 private:
  static constexpr unsigned Bit(E e) { return 1u << static_cast<unsigned>(e); }
  unsigned bits_ = 0;
};

// The F2 key, which opens the in-place editor.
inline constexpr WORD kVkF2 = VK_F1 + 1;

enum TGridOption {
  goFixedVertLine,
  goFixedHorzLine,
  goVertLine,
  goHorzLine,
  goRangeSelect,
  goDrawFocusSelected,
  goRowSizing,
  goColSizing,
  goRowMoving,
  goColMoving,
  goEditing,
  goTabs,
  goRowSelect,
  goAlwaysShowEditor,
  goThumbTracking,
};
using TGridOptions = TEnumSet<TGridOption>;

// The options a new grid starts with.
inline constexpr TGridOptions kDefaultGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine,
                                                 goRangeSelect};

enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TEnumSet<TGridDrawStateItem>;

enum TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

struct TGridCoord {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

// A range of cells, both corners included.
struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool Contains(int col, int row) const { return col >= Left && col <= Right && row >= Top && row <= Bottom; }
  friend bool operator==(const TGridRect&, const TGridRect&) = default;
};

// The range spanned by two corners in any order.
inline TGridRect GridRectOf(TGridCoord a, TGridCoord b) {
  return {a.X < b.X ? a.X : b.X, a.Y < b.Y ? a.Y : b.Y, a.X < b.X ? b.X : a.X, a.Y < b.Y ? b.Y : a.Y};
}

// One axis of the drawing information, in client pixels. A cell's pitch is
// its extent plus the effective line width; a cell of negative extent is
// hidden and takes no pixel, line included.
struct TGridAxisDrawInfo {
  int EffectiveLineWidth = 0;  // the line width when the axis' line options are on, else 0
  int FixedBoundary = 0;       // the end of the fixed cells
  int GridBoundary = 0;        // the end of the last cell drawn (at most GridExtent)
  int GridExtent = 0;          // the extent cells may use
  int LastFullVisibleCell = 0;
  int FullVisBoundary = 0;  // the end of the last fully visible cell
  int FixedCellCount = 0;
  int FirstGridCell = 0;  // the left column or the top row
  int GridCellCount = 0;
};

struct TGridDrawInfo {
  TGridAxisDrawInfo Horz;
  TGridAxisDrawInfo Vert;
};

// Moves element from to position to; the elements between shift by one
// place, as the cells of a moved row or column do.
template <class V>
void MoveItem(V& v, int from, int to) {
  auto first = v.begin();
  if (from < to)
    std::rotate(first + from, first + from + 1, first + to + 1);
  else if (to < from)
    std::rotate(first + to, first + from, first + from + 1);
}

// Invalid grid sizes and indices.
class EInvalidGridOperation : public sys::Exception {
 public:
  using sys::Exception::Exception;
};

namespace grid_texts {
inline constexpr const char* kIndexOutOfRange = "Grid index out of range";
inline constexpr const char* kFixedColTooBig = "Fixed column count must be less than column count";
inline constexpr const char* kFixedRowTooBig = "Fixed row count must be less than row count";
inline constexpr const char* kTooManyDeleted = "Too many rows or columns deleted";
inline constexpr const char* kGridTooLarge = "Grid too large for operation";
inline constexpr const char* kCannotInsertDelete = "Cannot insert or delete rows from grid";
}  // namespace grid_texts

[[noreturn]] inline void InvalidGridOp(const char* text) { throw EInvalidGridOperation(text); }

}  // namespace vcl
