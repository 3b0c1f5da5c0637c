#pragma once
// The dummy arrows of the double-code chart: one per link whose two ends do
// not fall on one event. A dummy is routed around task arrows and events
// (straight, bent once or twice, or detoured below its row), and its
// vertical pieces are cut where they cross a task arrow, leaving room for a
// hop. Routing runs once per layout; painting only reads the results.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/gdi/objects.h"
#include "tools/charts/calendar_draw.h"
#include "tools/charts/dc_chart_layout.h"
#include "tools/charts/dc_lines.h"
#include "tools/charts/dc_task_table.h"

namespace KWPrjStruct {

using TDCSegment = TLineSegment;

// A read-only span in 12 bytes, not 16: its count in 32 bits and its
// pointer kept at 4-byte alignment, so that a dummy, written for every link
// of a layout, holds two of them in the room of one and a half.
template <class T>
class TDCSpan {
 public:
  TDCSpan() = default;
  TDCSpan(const T* data, std::size_t size) : size_(static_cast<std::uint32_t>(size)) {
    std::memcpy(data_, &data, sizeof data);
  }
  const T* data() const {
    const T* p;
    std::memcpy(&p, data_, sizeof p);
    return p;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator<const T*>(end()); }
  std::reverse_iterator<const T*> rend() const { return std::reverse_iterator<const T*>(begin()); }
  const T& operator[](std::size_t i) const { return data()[i]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size_ - 1]; }
  operator std::span<const T>() const { return {data(), size_}; }

 private:
  unsigned char data_[sizeof(const T*)]{};
  std::uint32_t size_ = 0;
};

// In 76 bytes with 4-byte alignment: kept only for the links that have one.
struct TDCDummy {
  TPoint From{}, To{};
  TPoint LabelFrom{}, LabelTo{};  // where the link's type and lag are written
  // Both in the arrays of the TDCDummies that holds the dummy.
  TDCSpan<TDCSegment> Segments;
  TDCSpan<TPoint> Crossings;  // where a vertical piece crosses a task arrow
  gdi::TRect Bounds{};        // of the route with room for its labels, for painting
  bool Arrow = false;         // an event lies at the to point: the dummy ends in a head
  bool Thin = false;          // not both ends lie on events: a thin solid line
};
static_assert(sizeof(TDCDummy) <= 76);

// A link's dummy or none, read as an optional dummy is; the dummy stays
// where the set that handed it out keeps it.
class TDCDummyRef {
 public:
  explicit TDCDummyRef(const TDCDummy* d) : d_(d) {}
  bool has_value() const { return d_ != nullptr; }
  explicit operator bool() const { return d_ != nullptr; }
  const TDCDummy& operator*() const { return *d_; }
  const TDCDummy* operator->() const { return d_; }
  // A copy of its own.
  operator std::optional<TDCDummy>() const { return d_ ? std::optional<TDCDummy>(*d_) : std::nullopt; }

 private:
  const TDCDummy* d_;
};

class TDCIndex;

// The dummies of a layout: one entry per link of the project, in link order,
// a dummy or none. The dummies themselves lie side by side in link order,
// each link keeping only where its own lies: most links of many plans have
// none, and a plan of 100,000 links would otherwise write eight megabytes of
// empty entries. Their segments and crossings lie in arrays of the whole set
// (the segments of a dummy crossing a task arrow in one of their own, cut at
// the crossings), filled once (a plan of 100,000 links would otherwise
// allocate and free 200,000 small arrays a layout); a move keeps them where
// they are, a copy is not allowed. Clearing keeps the room for the next layout.
class TDCDummies {
 public:
  TDCDummies() = default;
  TDCDummies(TDCDummies&&) = default;
  TDCDummies& operator=(TDCDummies&&) = default;
  TDCDummies(const TDCDummies&) = delete;
  TDCDummies& operator=(const TDCDummies&) = delete;

  std::size_t size() const { return a_.links; }
  bool empty() const { return a_.links == 0; }
  TDCDummyRef operator[](std::size_t i) const {
    const std::uint32_t k = a_.dummyOf.data()[i];
    return TDCDummyRef(k == TArrays::kNone ? nullptr : a_.dummies.data() + k);
  }
  TDCDummyRef back() const { return (*this)[a_.links - 1]; }
  class TIterator {
   public:
    TIterator(const TDCDummies& set, std::size_t i) : set_(&set), i_(i) {}
    TDCDummyRef operator*() const { return (*set_)[i_]; }
    TIterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const TIterator& o) const { return i_ == o.i_; }

   private:
    const TDCDummies* set_;
    std::size_t i_;
  };
  TIterator begin() const { return {*this, 0}; }
  TIterator end() const { return {*this, a_.links}; }
  void clear() { a_.links = 0; }

 private:
  friend void DCRouteLinks(TVXProject&, const TDCIndex&, const TCalendarDraw&, const TDCGeometry&, int,
                           TDCDummies&);
  friend void DCRouteLinks(TVXProject&, const TDCTaskTable&, const TDCLayout&, const TDCIndex&,
                           const TCalendarDraw&, const TDCGeometry&, int, TDCDummies&);
  // What routing fills, room kept from one layout to the next.
  struct TArrays {
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::size_t links = 0;
    TDCRoom<std::uint32_t> dummyOf;    // per link: its dummy's place in dummies, or kNone
    TDCRoom<TDCDummy> dummies;         // room for one a link
    TDCRoom<TDCSegment> segments;      // as the routes run: room for three a link
    TDCRoom<TDCSegment> cutSegments;   // of the dummies whose pieces cross an arrow
    TDCRoom<TPoint> crossings;
  };
  TArrays a_;
};

// Division of values below 2^32 by a step fixed beforehand (a grid's, when
// an index is built): a multiplication by the step's inverse in 64 bits,
// exact for every such value, where a division takes several times as long.
// The index asks it once or twice for every link, piece and event.
class TDCDivider {
 public:
  TDCDivider() = default;
  // d at least 1.
  explicit TDCDivider(std::uint64_t d) : d_(d), m_(d > 1 ? UINT64_MAX / d + 1 : 0) {}
  std::uint64_t Div(std::uint32_t a) const {
    return d_ > 1 ? static_cast<std::uint64_t>((static_cast<unsigned __int128>(m_) * a) >> 64) : a;
  }
  bool Divides(std::uint32_t a) const { return d_ <= 1 || m_ * a <= m_ - 1; }

 private:
  std::uint64_t d_ = 1, m_ = 0;
};

// Events and arrows of a layout indexed by their row line, answering the
// questions routing and painting ask: is there an event at a point, does a
// task arrow touch a horizontal piece, which arrows does a vertical piece cross.
// A search for a free line keeps what it first finds about a run of rows:
// one index serves one thread at a time.
class TDCIndex {
 public:
  TDCIndex(const TDCLayout& layout, int eventRadius);
  // An event with the same y whose x is less than the event radius from x.
  bool EventAt(int x, int y) const;
  // An event with ylo <= y <= yhi and |its x - x| <= dist.
  bool EventNear(int x, int ylo, int yhi, int dist) const;
  // Of the events with |their x - x| <= dist, the least y not less than
  // ylo (INT_MAX when none), and the greatest y not greater than yhi
  // (INT_MIN when none): EventNear answered from one end of the stretch.
  int FirstEventNear(int x, int ylo, int dist) const;
  int LastEventNear(int x, int yhi, int dist) const;
  // A task arrow on the row line y whose x range touches [min(xa, xb), max(xa, xb)].
  bool ArrowTouches(int y, int xa, int xb) const;
  // The first of the lines y0 + step, y0 + 2 step, ... toward `toward` (each
  // taken while the line before it lies more than step from `toward`) that
  // no arrow touches over [min(xa, xb), max(xa, xb)] and that has no event
  // at xa or at xb; none when every one of them is taken.
  std::optional<int> FirstFreeLine(int y0, int toward, int step, int xa, int xb) const;
  // The row lines strictly between ya and yb where an arrow has left < x < right,
  // one point per such arrow, in the direction from ya to yb.
  std::vector<TPoint> Crossings(int x, int ya, int yb) const;
  // The same points appended to out.
  void AppendCrossings(int x, int ya, int yb, std::vector<TPoint>& out) const;
  // A vertical piece of a route: at x from ya to yb.
  struct TPiece {
    int x, ya, yb;
  };
  // The crossings of many pieces at once, those of piece k as Crossings(x,
  // ya, yb) gives them: at the piece's x and the row lines ys[first[k]] up to
  // ys[first[k + 1]] (excluded). One sweep across the chart answers them all,
  // each in the time its crossings take to list, however many rows it spans;
  // pieces passing few rows all told are answered row by row instead.
  void CrossingsOfAll(const std::vector<TPiece>& pieces, std::vector<size_t>& first, std::vector<int>& ys) const;
  // Row lines, appended through a pointer into room made for a bound before
  // each run of them: no check a point, and room taken without clearing it
  // (a layout's crossings run to hundreds of thousands).
  class TLines {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int operator[](size_t i) const { return data_[i]; }
    const int* begin() const { return data_.get(); }
    const int* end() const { return data_.get() + size_; }
    void clear() { size_ = 0; }
    void Room(size_t n) {
      if (room_ - size_ < n) Grow(n);
    }
    // count (at least one) copies of y, in room made before: mostly one,
    // stored without a loop.
    void Put(int y, int count) {
      int* const p = data_.get() + size_;
      p[0] = y;
      if (count > 1) [[unlikely]]
        std::fill(p + 1, p + count, y);
      size_ += static_cast<size_t>(count);
    }

   private:
    void Grow(size_t n);
    std::unique_ptr<int[]> data_;
    size_t size_ = 0, room_ = 0;
  };
  // The same with piece k's row lines at ys[range[k].first] up to
  // ys[range[k].second] (excluded), the pieces' ranges in the order the sweep
  // met them: a reader going through the pieces in turn needs no copy in
  // their order.
  // A piece's crossings in ys, first and end: 32 bits each, as one is kept
  // for every vertical piece of a layout's dummies.
  using TRange = std::pair<std::uint32_t, std::uint32_t>;
  void CrossingsOfAll(std::span<const TPiece> pieces, std::vector<TRange>& range, TLines& ys) const;
  // A line's arrows and events, found once for the several questions a route
  // asks about one line; empty ranges where it has none. Kept for every
  // arrow of a layout: in 32 bits, half the room.
  struct TLine {
    std::uint32_t arrowsBegin = 0, arrowsEnd = 0, eventsBegin = 0, eventsEnd = 0;
  };
  TLine LineAt(int y) const;
  // EventAt and ArrowTouches on a line found before.
  bool EventAt(const TLine& line, int x) const;
  bool ArrowTouches(const TLine& line, int xa, int xb) const;
  // An arrow's row line (as LineAt(its Y) finds it) and that line's arrows
  // and events: what routing reads of a link's end, in one record, not in
  // the layout's arrow and a table beside it.
  struct TArrowLine {
    int y;
    TLine line;
  };
  // Per arrow, in the layout's arrow order: written as the rows are built,
  // while each row's arrows are at hand, where looking each arrow's line up
  // afterwards would search for it.
  const std::vector<TArrowLine>& ArrowLines() const { return arrowLines_; }
  // The layout's arrows (task positions) by (y, left x, position) and its
  // events (list positions) by (y, x, position), as the index keeps them.
  const std::vector<int>& ArrowOrder() const { return arrowOrder_; }
  const std::vector<int>& EventOrder() const { return eventOrder_; }

 private:
  // Indexes in 32 bits, as a line's are (TLine): a row and an event line in
  // twelve bytes, where routing and the sweep read one for every piece.
  struct Row {
    int y;
    std::uint32_t begin, end;  // arrows_ range, sorted by left x
  };
  // Rows go in runs of kRun; a run keeps the free gaps of its rows, so a
  // search for a free line passes a run none of whose rows has room with one
  // search.
  static constexpr size_t kRun = 32;
  // Runs with more arrows than this keep no gaps.
  static constexpr size_t kRoomyRun = 8 * kRun;
  // Lines' y lie on a grid (the row lines): its slot of y, or -1 off it.
  inline long long SlotOf(int y) const;
  void BuildSlots();
  // columnY_, columnX_ and columnBegin_ (and the columns' slots, when few) from events_.
  void ColumnsOfEvents(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch) const;
  // The columns, built the first time they are needed: many layouts ask
  // about no stretch longer than a few lines (EventNearOnFewLines).
  void NeedColumns() const;
  // Stretches of up to this many row lines are answered line by line.
  static constexpr size_t kFewLines = 16;
  // EventNear answered from the lines' events when the stretch spans few
  // lines; none for a longer one, or without the slots' table.
  std::optional<bool> EventNearOnFewLines(int x, int ylo, int yhi, int dist) const;
  // The y of rows r0 up to r1 (excluded) appended to ys, once for each of
  // their arrows with left < x < right, in row order; with up, from the last
  // row to the first.
  void RowsCrossed(int x, size_t r0, size_t r1, bool up, TLines& ys) const;
  // The first arrow from begin up to end (excluded) with left > hi, or end.
  size_t ArrowsUpTo(size_t begin, size_t end, int hi) const;
  // Whether row r has no arrow touching [lo, hi].
  inline bool RowFree(size_t r, int lo, int hi) const;
  // The first k from begin up to end (excluded) whose key(k), ascending
  // with k, is greater than v; end when none. A layer's rows hold hundreds
  // or thousands of arrows and events side by side, and routing its links
  // asks about each row more times than it holds entries: such a line, the
  // first time it is asked about, has its x range cut into buckets of a
  // width a power of two, no more than its entries, and keeps the first entry
  // of each. v's bucket then leads to the one or two entries to look at,
  // where a search took fifty to eighty instructions a question. The
  // buckets lie in room beside the entries, a line's where its entries are,
  // found by the line's begin; the room is taken, not cleared, when the
  // first line is asked about, so that a layout that asks about none pays
  // nothing, and one that asks about a few writes only theirs.
  class TLineBuckets {
   public:
    // The entries, of which the lines are ranges, are n.
    explicit TLineBuckets(size_t n = 0) : entries_(n) {}
    // Of a line's whole range: a line is known by its begin.
    template <class Key>
    size_t FirstAbove(size_t begin, size_t end, long long v, Key key);

   private:
    // A line's mark: not built yet, or searched as a whole (a line with
    // many entries at one x would walk them all in its bucket).
    static constexpr std::uint32_t kUnbuilt = UINT32_MAX, kSearch = UINT32_MAX - 1;
    static constexpr size_t kCrowdedBucket = 16;
    // Lines of up to this many are searched: the rows of many plans, a few
    // dozen entries each asked about half as many times, would not repay
    // their buckets, nor the room taken for them; a layer's rows, hundreds
    // or thousands each asked about more times than they hold, do.
    static constexpr size_t kSearchedLine = 256;
    // The buckets' width, as a shift, for n buckets over span: the narrowest
    // leaving no more.
    static int ShiftOf(long long span, size_t n);
    template <class Key>
    [[gnu::noinline]] void Build(size_t begin, size_t end, Key key);
    // FirstAbove on a line not built yet or to be searched.
    template <class Key>
    [[gnu::noinline]] size_t FirstAboveBuilding(size_t begin, size_t end, long long v, Key key);
    // The first k above v from the line's buckets; out of line, apart from
    // the search of the short lines, so that each saves only the registers
    // it uses.
    template <class Key>
    [[gnu::noinline]] size_t FirstAboveByBuckets(size_t begin, size_t end, long long v, Key key);
    // The first k above v by a search of the line, for the lines without
    // buckets: v's place guessed as if the keys were evenly spread, then
    // found by steps doubling away from the guess.
    template <class Key>
    [[gnu::always_inline]] static inline size_t Search(size_t begin, size_t end, long long v, Key key);
    size_t entries_;
    // Per line built, in its room: per bucket its first entry at or right
    // of the bucket's left x.
    std::unique_ptr<std::uint32_t[]> first_;
    // Per kSearchedLine entries, the mark of the line with buckets beginning
    // among them (no two do): its buckets' shift, kUnbuilt or kSearch.
    std::vector<std::uint32_t> marks_;
  };
  // On a line with many: the first event from begin up to end (excluded)
  // whose x is greater than v, and ArrowsUpTo. Out of line, so that the
  // inline questions stay small enough to be inlined where they are asked.
  size_t EventsUpTo(size_t begin, size_t end, long long v) const;
  size_t LongLineArrowsUpTo(size_t begin, size_t end, int hi) const;
  // Whether some row of the run has no arrow touching [lo, hi].
  inline bool RunHasRoom(size_t run, int lo, int hi) const;
  // The run's gaps into room_.
  void FindRoom(size_t run) const;
  // The first of columnX_ not less than x.
  size_t FirstColumnFrom(long long x) const;
  // The first of columnY_ from first up to last (excluded), one column's
  // events by y, whose y is not less than y; last when none.
  size_t FirstInColumnFrom(size_t first, size_t last, int y) const;
  // Whether the run is whole, keeps its gaps and has its row lines exactly step apart.
  inline bool RunEvenlySpaced(size_t run, int step) const;
  // An arrow's x range, kept beside its neighbours on the row line.
  struct TSpan {
    int left, right;
  };
  std::vector<int> eventOrder_, arrowOrder_;
  std::vector<std::pair<int, int>> events_;  // (y, x), sorted
  // Built by NeedColumns, when first asked for: a question of the index fills
  // them in, so one index serves one thread at a time.
  // The same events by (x, y), of which their y: a column's x is columnX_'s.
  mutable std::unique_ptr<int[]> columnY_;
  mutable std::vector<int> columnX_;                 // the distinct x of the events, each once
  mutable std::vector<size_t> columnBegin_;          // where each of them begins in columnY_, then its end
  // Where the columns' x lie on a grid of few enough slots (from columnX0_
  // in steps of columnStep_), the first column at or right of each slot;
  // else empty (each look-up then searches).
  mutable std::vector<std::uint32_t> columnOfSlot_;
  mutable long long columnX0_ = 0;
  mutable TDCDivider columnStep_;
  mutable bool columnsBuilt_ = false;
  std::vector<TSpan> arrows_;                // by (y, left x)
  std::vector<int> reach_;                   // largest right x of the row's arrows up to each one
  std::vector<Row> rows_;
  // Per run: the free gaps (l, r) of its rows (no arrow touches [lo, hi] when
  // l < lo and hi < r), kept as a staircase: by l, each reaching further
  // right than those before it, so the last one with l < lo has the largest r.
  // Found when first asked for: a search for a free line, a question of the
  // index, fills them in, so one index serves one thread at a time.
  mutable std::vector<std::pair<int, int>> room_;
  mutable std::vector<std::pair<size_t, size_t>> roomOfRun_;  // per run: its gaps in room_
  mutable std::vector<bool> roomKnown_;
  // Of events_ and arrows_, filled in by the questions that use them.
  mutable TLineBuckets eventBuckets_, arrowBuckets_;
  mutable struct {
    std::vector<std::pair<int, int>> gaps;
    std::vector<std::uint64_t> keys, scratch;
  } roomScratch_;
  std::vector<int> runStep_;                 // per run with gaps: the spacing of its row lines; else 0
  struct EventLine {
    int y;
    std::uint32_t begin, end;  // events_ range
  };
  std::vector<EventLine> eventLines_;
  std::vector<TArrowLine> arrowLines_;
  // The first row at or below y, and the first below it (indexes of rows_).
  inline size_t RowsFrom(int y) const;
  inline size_t RowsBelow(int y) const;
  // Per slot of the grid from slotY0_ in steps of slotStep_: the index of
  // the first row at or below it in rows_ and of its line in eventLines_ (-1
  // none). Empty when the lines' y are too sparse for a table (each look-up
  // then searches).
  std::vector<std::pair<int, int>> slots_;
  int slotY0_ = 0;
  TDCDivider slotStep_;
  int radius_;
};

// Asked for every end and every piece of a route: inline, a call would cost
// as much as the answer.
inline bool TDCIndex::EventAt(const TLine& line, int x) const {
  // The first event of the line right of x - radius, looked for one by one
  // among a line's few events.
  size_t i = line.eventsBegin;
  const size_t end = line.eventsEnd;
  if (end - i > 8) {
    i = EventsUpTo(i, end, static_cast<long long>(x) - radius_);
  } else {
    while (i < end && events_[i].second <= x - radius_) ++i;
  }
  return i != end && events_[i].second < x + radius_;
}

inline bool TDCIndex::ArrowTouches(const TLine& line, int xa, int xb) const {
  const int lo = std::min(xa, xb), hi = std::max(xa, xb);
  // The arrows beginning at or before hi; one of them reaches lo.
  const size_t last = ArrowsUpTo(line.arrowsBegin, line.arrowsEnd, hi);
  return last != line.arrowsBegin && reach_[last - 1] >= lo;
}

inline size_t TDCIndex::ArrowsUpTo(size_t begin, size_t end, int hi) const {
  // Most lines hold a few arrows: looked at one by one.
  if (end - begin <= 8) {
    while (begin < end && arrows_[begin].left <= hi) ++begin;
    return begin;
  }
  return LongLineArrowsUpTo(begin, end, hi);
}

// One entry per link of the project, in link order: a dummy or none.
// Raises "不支持此类型" for a link type outside 1-4.
// The index must be of the same layout.
TDCDummies DCRouteLinks(TVXProject& project, const TDCIndex& index, const TCalendarDraw& calendar,
                        const TDCGeometry& geometry, int bridgeGap);
// The same into out, reusing its room.
void DCRouteLinks(TVXProject& project, const TDCIndex& index, const TCalendarDraw& calendar,
                  const TDCGeometry& geometry, int bridgeGap, TDCDummies& out);
// The same with the links' ends, dates and milestone marks read from a table
// of the project taken with its link order (unchanged since), and their row
// lines from the layout built from it; a link with an end outside the task
// order is read from its tasks.
void DCRouteLinks(TVXProject& project, const TDCTaskTable& table, const TDCLayout& layout, const TDCIndex& index,
                  const TCalendarDraw& calendar, const TDCGeometry& geometry, int bridgeGap, TDCDummies& out);

}  // namespace KWPrjStruct
