#include "tools/charts/dc_chart_dummies.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>
#include <numeric>

#include "platform/base/exception.h"
#include "tools/charts/dc_sort.h"

namespace KWPrjStruct {

namespace {

// The spacing of the grid from a least value that all values added lie on
// (their distances' gcd), 1 when they are all that value. Values mostly lie
// on the grid found so far: a remainder settles those at a fraction of a
// gcd's cost.
// The distances lie below 2^32 (between two ints, the lower first).
class TGridStep {
 public:
  void Add(long long distance) {
    if (step_ == 0 || !divider_.Divides(static_cast<std::uint32_t>(distance))) {
      step_ = std::gcd(step_, distance);
      divider_ = TDCDivider(static_cast<std::uint64_t>(step_));
    }
  }
  long long Step() const { return step_ == 0 ? 1 : step_; }
  const TDCDivider& Divider() const { return divider_; }

 private:
  long long step_ = 0;
  TDCDivider divider_;
};

}  // namespace

TDCIndex::TDCIndex(const TDCLayout& layout, int eventRadius) : radius_(eventRadius) {
  std::vector<std::uint64_t> keys, scratch;
  // An order the build step made is taken; a layout put together otherwise has none.
  auto orderOf = [&](const std::vector<int>& built, size_t n, auto first, auto second, std::vector<int>& order) {
    if (built.size() == n)
      order = built;
    else
      DCOrderBy(n, first, second, order, keys, scratch);
  };
  // Events by (y, x), in list order among equals; the order is kept for painting.
  const std::vector<TDCEvent>& events = layout.Events;
  orderOf(
      layout.EventOrder, events.size(), [&](size_t i) { return events[i].Y; }, [&](size_t i) { return events[i].X; },
      eventOrder_);
  events_.resize(events.size());
  eventBuckets_ = TLineBuckets(events_.size());
  for (size_t k = 0; k < eventOrder_.size(); ++k) {
    const TDCEvent& e = events[static_cast<size_t>(eventOrder_[k])];
    events_[k] = {e.Y, e.X};
  }
  // The columns wait for the first question about a long stretch (NeedColumns).
  // The lists below hold at most one entry an event or an arrow: room once, not by doubling.
  // Arrows by (y, left x), in list order among equals.
  const std::vector<TDCArrow>& arrows = layout.Arrows;
  orderOf(
      layout.ArrowOrder, arrows.size(), [&](size_t i) { return arrows[i].Y; },
      [&](size_t i) { return arrows[i].LeftX; }, arrowOrder_);
  eventLines_.reserve(events_.size());
  // A line closed where the next begins: one store a line, not one an event.
  for (size_t begin = 0, i = 1, n = events_.size(); begin < n; ++i)
    if (i == n || events_[i].first != events_[begin].first) {
      eventLines_.push_back({events_[begin].first, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(i)});
      begin = i;
    }
  // The arrows written in place; a row closed as the next begins, its
  // arrows' lines written then. The rows are mostly far fewer than the
  // arrows: their room is only reserved, the pages a layout of few rows
  // never needs never touched.
  const size_t arrowCount = arrowOrder_.size();
  arrows_.resize(arrowCount);
  arrowBuckets_ = TLineBuckets(arrowCount);
  reach_.resize(arrowCount);
  rows_.reserve(arrowCount);
  // Every entry is written when its row closes.
  arrowLines_.resize(arrowCount);
  {
    // Through locals: the stores into the tables would otherwise have each
    // arrow read the members' arrays anew.
    const int* const order = arrowOrder_.data();
    TSpan* const spans = arrows_.data();
    int* const reaches = reach_.data();
    TArrowLine* const lines = arrowLines_.data();
    const EventLine* e = eventLines_.data();
    const EventLine* const eventsEnd = e + eventLines_.size();
    auto close = [&](int y, size_t begin, size_t end) {
      rows_.push_back({y, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
      while (e != eventsEnd && e->y < y) ++e;
      TArrowLine line{y, {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), 0, 0}};
      if (e != eventsEnd && e->y == y)
        line.line.eventsBegin = static_cast<std::uint32_t>(e->begin), line.line.eventsEnd = static_cast<std::uint32_t>(e->end);
      for (size_t j = begin; j < end; ++j) lines[static_cast<size_t>(order[j])] = line;
    };
    int y = 0, reach = 0;
    size_t begin = 0;
    // The arrows are read in the order of their rows, anywhere in a large
    // plan's table: the one kAhead on is asked for early, so that the misses
    // overlap. (Asking for the lines written below as well cost more
    // instructions than it saved.)
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < arrowCount; ++i) {
      if (i + kAhead < arrowCount) __builtin_prefetch(&arrows[static_cast<size_t>(order[i + kAhead])]);
      const TDCArrow& a = arrows[static_cast<size_t>(order[i])];
      spans[i] = {a.LeftX, a.RightX};
      if (i == 0 || y != a.Y) {
        if (i > 0) close(y, begin, i);
        y = a.Y, begin = i;
        reach = a.RightX;
      } else {
        reach = std::max(reach, a.RightX);
      }
      reaches[i] = reach;
    }
    if (arrowCount > 0) close(y, begin, arrowCount);
  }
  // A run's free gaps are found the first time a search for a free line
  // asks about it (RunRoom): most layouts route no dummy that needs one.
  for (size_t first = 0; first < rows_.size(); first += kRun) {
    const size_t last = std::min(first + kRun, rows_.size());
    int spacing = last - first == kRun && rows_[last - 1].end - rows_[first].begin <= kRoomyRun
                      ? rows_[first + 1].y - rows_[first].y
                      : 0;
    for (size_t r = first + 1; r < last && spacing > 0; ++r)
      if (rows_[r].y - rows_[r - 1].y != spacing) spacing = 0;
    runStep_.push_back(spacing);
  }
  roomOfRun_.assign(runStep_.size(), {0, 0});
  roomKnown_.assign(runStep_.size(), false);
  BuildSlots();
}

void TDCIndex::NeedColumns() const {
  if (columnsBuilt_) return;
  std::vector<std::uint64_t> keys, scratch;
  ColumnsOfEvents(keys, scratch);
  columnsBuilt_ = true;
}

void TDCIndex::ColumnsOfEvents(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& scratch) const {
  // Every event's y is written before it is read: taken without clearing.
  columnY_ = std::make_unique_for_overwrite<int[]>(events_.size());
  if (events_.empty()) {
    columnBegin_.push_back(0);
    return;
  }
  int xlo = events_[0].second, xhi = xlo;
  for (const auto& e : events_) xlo = std::min(xlo, e.second), xhi = std::max(xhi, e.second);
  // Events mostly stand on the date columns: their x are a few columns, not pixels, apart.
  TGridStep grid;
  for (const auto& e : events_) grid.Add(static_cast<long long>(e.second) - xlo);
  const long long step = grid.Step();
  const auto slots = static_cast<unsigned long long>((static_cast<long long>(xhi) - xlo) / step) + 1;
  // The lists below hold at most one entry an event: room once, not by doubling.
  columnX_.reserve(events_.size());
  columnBegin_.reserve(events_.size() + 1);
  if (slots >= 8 * events_.size() + 4096) {
    std::vector<std::pair<int, int>> byX(events_.size());  // (x, y)
    for (size_t i = 0; i < events_.size(); ++i) byX[i] = {events_[i].second, events_[i].first};
    DCSortPairs(byX, keys, scratch);
    for (size_t i = 0; i < byX.size(); ++i) {
      if (i == 0 || byX[i].first != byX[i - 1].first) columnX_.push_back(byX[i].first), columnBegin_.push_back(i);
      columnY_[i] = byX[i].second;
    }
    columnBegin_.push_back(byX.size());
    return;
  }
  // Few columns for the events: dealt to their columns by counts, taken in
  // (y, x) order, each column's events come out by y.
  // Every event's slot is written before it is read: taken without clearing.
  const auto slot = std::make_unique_for_overwrite<std::uint32_t[]>(events_.size());
  std::vector<std::uint32_t> at(static_cast<size_t>(slots) + 1, 0);
  for (size_t i = 0; i < events_.size(); ++i) {
    slot[i] = static_cast<std::uint32_t>(grid.Divider().Div(static_cast<std::uint32_t>(static_cast<long long>(events_[i].second) - xlo)));
    ++at[slot[i] + 1];
  }
  // The directory of the columns by slot (the first column at or right of
  // each), and the columns with their first events, read from the counts:
  // one look a slot, where the events are several times as many.
  // Written through locals into room for a column a slot or an event,
  // trimmed after: appends would check their room and have each slot read
  // the lists anew.
  columnOfSlot_.resize(static_cast<size_t>(slots));
  columnX_.resize(std::min(static_cast<size_t>(slots), events_.size()));
  columnBegin_.resize(columnX_.size());
  std::uint32_t* const columnOf = columnOfSlot_.data();
  int* const xs = columnX_.data();
  size_t* const begins = columnBegin_.data();
  std::uint32_t* const counts = at.data();
  std::uint32_t columns = 0;
  for (size_t s = 0; s < slots; ++s) {
    columnOf[s] = columns;
    if (counts[s + 1] > 0) {
      xs[columns] = static_cast<int>(xlo + static_cast<long long>(s) * step);
      begins[columns++] = counts[s];
    }
    counts[s + 1] += counts[s];
  }
  columnX_.resize(columns);
  columnBegin_.resize(columns);
  columnBegin_.push_back(events_.size());
  columnX0_ = xlo;
  columnStep_ = grid.Divider();
  for (size_t i = 0; i < events_.size(); ++i) columnY_[at[slot[i]]++] = events_[i].first;
}

void TDCIndex::BuildSlots() {
  if (rows_.empty() && eventLines_.empty()) return;
  // Both lists go by y: their ends bound the lines.
  long long lo = LLONG_MAX, hi = LLONG_MIN;
  if (!rows_.empty()) lo = rows_.front().y, hi = rows_.back().y;
  if (!eventLines_.empty())
    lo = std::min<long long>(lo, eventLines_.front().y), hi = std::max<long long>(hi, eventLines_.back().y);
  // Each list is sorted: its values lie on a grid from lo when its first
  // does and the steps between neighbours do, and neighbours mostly lie a
  // row apart, a step already known.
  TGridStep grid;
  auto addAll = [&](auto& list) {
    if (list.empty()) return;
    grid.Add(list.front().y - lo);
    for (size_t i = 1, last = 0; i < list.size(); ++i)
      if (const auto d = static_cast<size_t>(static_cast<long long>(list[i].y) - list[i - 1].y); d != last)
        grid.Add(static_cast<long long>(last = d));
  };
  addAll(rows_);
  addAll(eventLines_);
  const long long step = grid.Step();
  const long long count = (hi - lo) / step + 1;
  // A table a few times the lines' count at most.
  if (count > 4 * static_cast<long long>(rows_.size() + eventLines_.size()) + 1024) return;
  slotY0_ = static_cast<int>(lo);
  slotStep_ = grid.Divider();
  slots_.assign(static_cast<size_t>(count), {-1, -1});
  // Each row's slot, and the slots above it down from the last row's, lead to it.
  size_t slot = 0;
  for (size_t r = 0; r < rows_.size(); ++r)
    for (const size_t at = slotStep_.Div(static_cast<std::uint32_t>(rows_[r].y - lo)); slot <= at; ++slot)
      slots_[slot].first = static_cast<int>(r);
  for (; slot < slots_.size(); ++slot) slots_[slot].first = static_cast<int>(rows_.size());
  for (size_t i = 0; i < eventLines_.size(); ++i)
    slots_[static_cast<size_t>(slotStep_.Div(static_cast<std::uint32_t>(eventLines_[i].y - lo)))].second = static_cast<int>(i);
}

inline long long TDCIndex::SlotOf(int y) const {
  const long long d = static_cast<long long>(y) - slotY0_;
  // Both ints: d lies below 2^32.
  if (d < 0 || !slotStep_.Divides(static_cast<std::uint32_t>(d))) return -1;
  const auto slot = static_cast<long long>(slotStep_.Div(static_cast<std::uint32_t>(d)));
  return slot < static_cast<long long>(slots_.size()) ? slot : -1;
}

namespace {

// The slots' table as RowsFrom reads it, in locals: a loop of look-ups
// that also writes memory would otherwise read the index's members anew
// for each.
struct TSlotRows {
  const std::pair<int, int>* slots;
  long long count, y0;
  TDCDivider step;
  size_t rows;
  // Off the grid: the row at or below the next slot.
  size_t From(int y) const { return FromOffset(static_cast<long long>(y) - y0); }
  // The first row below y, as RowsBelow: row lines are whole pixels, so
  // that is the first at or below y + 1, found without a look at the rows.
  size_t Below(int y) const { return FromOffset(static_cast<long long>(y) + 1 - y0); }

 private:
  // d - 1 below 2^32: y and y0 both ints.
  size_t FromOffset(long long d) const {
    if (d <= 0) return 0;
    const auto slot = static_cast<long long>(step.Div(static_cast<std::uint32_t>(d - 1)) + 1);
    return slot < count ? static_cast<size_t>(slots[slot].first) : rows;
  }
};

}  // namespace

inline size_t TDCIndex::RowsFrom(int y) const {
  if (!slots_.empty())
    return TSlotRows{slots_.data(), static_cast<long long>(slots_.size()), slotY0_, slotStep_, rows_.size()}.From(y);
  return static_cast<size_t>(
      std::lower_bound(rows_.begin(), rows_.end(), y, [](const Row& r, int v) { return r.y < v; }) - rows_.begin());
}

inline size_t TDCIndex::RowsBelow(int y) const {
  const size_t r = RowsFrom(y);
  return r < rows_.size() && rows_[r].y == y ? r + 1 : r;
}

TDCIndex::TLine TDCIndex::LineAt(int y) const {
  TLine line;
  const Row* row = nullptr;
  const EventLine* events = nullptr;
  if (!slots_.empty()) {
    const long long slot = SlotOf(y);
    if (slot < 0) return line;
    const auto [r, e] = slots_[static_cast<size_t>(slot)];
    if (static_cast<size_t>(r) < rows_.size() && rows_[static_cast<size_t>(r)].y == y) row = &rows_[static_cast<size_t>(r)];
    if (e >= 0) events = &eventLines_[static_cast<size_t>(e)];
  } else {
    auto r = std::lower_bound(rows_.begin(), rows_.end(), y, [](const Row& a, int v) { return a.y < v; });
    if (r != rows_.end() && r->y == y) row = &*r;
    auto e = std::lower_bound(eventLines_.begin(), eventLines_.end(), y,
                              [](const EventLine& a, int v) { return a.y < v; });
    if (e != eventLines_.end() && e->y == y) events = &*e;
  }
  if (row) line.arrowsBegin = static_cast<std::uint32_t>(row->begin), line.arrowsEnd = static_cast<std::uint32_t>(row->end);
  if (events)
    line.eventsBegin = static_cast<std::uint32_t>(events->begin), line.eventsEnd = static_cast<std::uint32_t>(events->end);
  return line;
}

void TDCIndex::FindRoom(size_t run) const {
  // A row's gaps lie between the reach of the arrows left of a gap and the
  // next arrow's left end; one at least two pixels wide holds a point. Of
  // the gaps open to the left (before a row's first arrow) only the one
  // reaching furthest right matters, of those open to the right (past its
  // last) only the one opening furthest left: most rows have no other, and
  // the few left are sorted.
  std::vector<std::pair<int, int>>& gaps = roomScratch_.gaps;
  gaps.clear();
  int openLeft = INT_MIN, openRight = INT_MAX;  // the right end of the one, the left of the other
  for (size_t r = run * kRun, last = std::min(r + kRun, rows_.size()); r < last; ++r) {
    int reach = INT_MIN;
    for (size_t i = rows_[r].begin; i < rows_[r].end; ++i) {
      if (static_cast<long long>(arrows_[i].left) - reach >= 2) {
        if (reach == INT_MIN)
          openLeft = std::max(openLeft, arrows_[i].left);
        else
          gaps.push_back({reach, arrows_[i].left});
      }
      reach = reach_[i];
    }
    if (reach < INT_MAX - 1) openRight = std::min(openRight, reach);
  }
  if (openLeft != INT_MIN) gaps.push_back({INT_MIN, openLeft});
  if (openRight != INT_MAX) gaps.push_back({openRight, INT_MAX});
  DCSortPairs(gaps, roomScratch_.keys, roomScratch_.scratch);
  const size_t begin = room_.size();
  for (const auto& gap : gaps)
    if (room_.size() == begin || gap.second > room_.back().second) room_.push_back(gap);
  roomOfRun_[run] = {begin, room_.size()};
  roomKnown_[run] = true;
}

// The questions a search for a free line asks for every run and row it
// passes: inline, as this library is built position independent and its
// members, which another definition might replace, are otherwise called.
inline bool TDCIndex::RunHasRoom(size_t run, int lo, int hi) const {
  if (!roomKnown_[run]) FindRoom(run);
  const auto first = room_.begin() + static_cast<std::ptrdiff_t>(roomOfRun_[run].first);
  const auto last = room_.begin() + static_cast<std::ptrdiff_t>(roomOfRun_[run].second);
  // The last gap opening left of lo reaches furthest right of those.
  auto it = std::lower_bound(first, last, lo, [](const std::pair<int, int>& g, int v) { return g.first < v; });
  return it != first && std::prev(it)->second > hi;
}

inline bool TDCIndex::RunEvenlySpaced(size_t run, int step) const { return runStep_[run] == step; }

inline bool TDCIndex::RowFree(size_t r, int lo, int hi) const {
  // The arrows beginning at or before hi; none of them may reach lo.
  const size_t last = ArrowsUpTo(rows_[r].begin, rows_[r].end, hi);
  return last == rows_[r].begin || reach_[last - 1] < lo;
}

std::optional<int> TDCIndex::FirstFreeLine(int y0, int toward, int step, int xa, int xb) const {
  if (step <= 0) return std::nullopt;
  const int dir = toward > y0 ? 1 : -1;
  const long long lines = (std::llabs(static_cast<long long>(toward) - y0) - 1) / step;
  const int lo = std::min(xa, xb), hi = std::max(xa, xb);
  const size_t n = rows_.size();
  // next: going down, the first row at or below the line; going up, one past
  // the last row at or above it. Both start from y0's place, not from an end
  // of the chart.
  size_t next = dir > 0 ? RowsFrom(y0) : RowsBelow(y0);
  for (long long k = 1; k <= lines; ++k) {
    const int y = static_cast<int>(y0 + dir * k * step);
    size_t row = n;  // the row on the line, if any
    if (dir > 0) {
      while (next < n && rows_[next].y < y) ++next;
      if (next < n && rows_[next].y == y) row = next;
    } else {
      while (next > 0 && rows_[next - 1].y > y) --next;
      if (next > 0 && rows_[next - 1].y == y) row = next - 1;
    }
    if (row < n) {
      // A whole run of rows on the next lines, none with room: past it at once.
      const bool runStart = dir > 0 ? row % kRun == 0 : (row + 1) % kRun == 0;
      if (runStart && k + static_cast<long long>(kRun) - 1 <= lines &&
          RunEvenlySpaced(row / kRun, step) && !RunHasRoom(row / kRun, lo, hi)) {
        k += kRun - 1;
        if (dir > 0) next += kRun; else next -= kRun;
        continue;
      }
      if (!RowFree(row, lo, hi)) continue;
    }
    if (const TLine line = LineAt(y); !EventAt(line, xa) && !EventAt(line, xb)) return y;
  }
  return std::nullopt;
}

int TDCIndex::TLineBuckets::ShiftOf(long long span, size_t n) {
  // span < 2^bit_width(span) <= n << shift, as n >= 2^(bit_width(n) - 1).
  return std::max(0, static_cast<int>(std::bit_width(static_cast<std::uint64_t>(span))) -
                         static_cast<int>(std::bit_width(n)) + 1);
}

template <class Key>
void TDCIndex::TLineBuckets::Build(size_t begin, size_t end, Key key) {
  const long long k0 = key(begin), span = key(end - 1) - k0;
  const int shift = ShiftOf(span, end - begin);
  std::uint32_t* const first = first_.get() + begin;
  // Each entry is the first of the buckets from the one after the last
  // entry's up to its own: one pass over the entries, the last bucket
  // holding the last entry.
  size_t filled = 0, crowded = 0, since = begin;
  for (size_t i = begin; i < end; ++i) {
    const auto bucket = static_cast<size_t>((key(i) - k0) >> shift);
    if (bucket < filled) continue;
    crowded = std::max(crowded, i - since);
    since = i;
    while (filled <= bucket) first[filled++] = static_cast<std::uint32_t>(i);
  }
  crowded = std::max(crowded, end - since);
  marks_[begin / kSearchedLine] = crowded > kCrowdedBucket ? kSearch : static_cast<std::uint32_t>(shift);
}

template <class Key>
size_t TDCIndex::TLineBuckets::FirstAboveBuilding(size_t begin, size_t end, long long v, Key key) {
  if (!first_) {
    // Only the lines built write their room, and read only what they wrote.
    first_ = std::make_unique_for_overwrite<std::uint32_t[]>(entries_);
    marks_.assign(entries_ / kSearchedLine + 1, kUnbuilt);
  }
  if (marks_[begin / kSearchedLine] == kUnbuilt) Build(begin, end, key);
  if (marks_[begin / kSearchedLine] == kSearch) return Search(begin, end, v, key);
  return FirstAboveByBuckets(begin, end, v, key);
}

template <class Key>
size_t TDCIndex::TLineBuckets::Search(size_t begin, size_t end, long long v, Key key) {
  if (begin == end || key(begin) > v) return begin;
  const long long k0 = key(begin), k1 = key(end - 1);
  if (k1 <= v) return end;
  // k0 <= v < k1: the guess lies before end - 1, and the answer after begin.
  const size_t guess = begin + static_cast<size_t>((v - k0) * static_cast<long long>(end - 1 - begin) / (k1 - k0));
  size_t lo, hi;  // key(lo) <= v, and hi is end or key(hi) > v: the answer lies in (lo, hi]
  size_t step = 1;
  if (key(guess) <= v) {
    lo = guess;
    while (end - lo > step && key(lo + step) <= v) lo += step, step <<= 1;
    hi = end - lo > step ? lo + step : end;
  } else {
    hi = guess;
    while (hi - begin > step && key(hi - step) > v) hi -= step, step <<= 1;
    lo = hi - begin > step ? hi - step : begin;
  }
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    if (key(mid) <= v) lo = mid; else hi = mid;
  }
  return hi;
}

template <class Key>
size_t TDCIndex::TLineBuckets::FirstAbove(size_t begin, size_t end, long long v, Key key) {
  return end - begin <= kSearchedLine ? Search(begin, end, v, key) : FirstAboveByBuckets(begin, end, v, key);
}

template <class Key>
size_t TDCIndex::TLineBuckets::FirstAboveByBuckets(size_t begin, size_t end, long long v, Key key) {
  const long long k0 = key(begin);
  if (k0 > v) return begin;
  if (key(end - 1) <= v) return end;
  // The lines to build or to search whole apart, called last: the common
  // answer then saves no registers.
  if (!first_) return FirstAboveBuilding(begin, end, v, key);
  const std::uint32_t shift = marks_[begin / kSearchedLine];
  if (shift >= kSearch) [[unlikely]]
    return FirstAboveBuilding(begin, end, v, key);
  // k0 <= v < the last key: the answer lies in v's bucket or is the first entry right of it.
  size_t i = first_[begin + static_cast<size_t>((v - k0) >> shift)];
  while (key(i) <= v) ++i;
  return i;
}

size_t TDCIndex::EventsUpTo(size_t begin, size_t end, long long v) const {
  const std::pair<int, int>* const e = events_.data();
  return eventBuckets_.FirstAbove(begin, end, v, [e](size_t k) { return e[k].second; });
}

size_t TDCIndex::LongLineArrowsUpTo(size_t begin, size_t end, int hi) const {
  const TSpan* const a = arrows_.data();
  return arrowBuckets_.FirstAbove(begin, end, hi, [a](size_t k) { return a[k].left; });
}

bool TDCIndex::EventAt(int x, int y) const { return EventAt(LineAt(y), x); }

size_t TDCIndex::FirstColumnFrom(long long x) const {
  if (columnOfSlot_.empty())
    return static_cast<size_t>(std::lower_bound(columnX_.begin(), columnX_.end(), x) - columnX_.begin());
  const long long d = x - columnX0_;
  if (d <= 0) return 0;
  // Past every slot when the distance does not fit 32 bits.
  if (d > UINT32_MAX) return columnX_.size();
  const auto s = static_cast<long long>(columnStep_.Div(static_cast<std::uint32_t>(d - 1)) + 1);
  return s < static_cast<long long>(columnOfSlot_.size()) ? columnOfSlot_[static_cast<size_t>(s)] : columnX_.size();
}

std::optional<bool> TDCIndex::EventNearOnFewLines(int x, int ylo, int yhi, int dist) const {
  if (slots_.empty()) return std::nullopt;
  if (ylo > yhi) return false;
  // The slots from the first at or below ylo to the last at or above yhi.
  const long long dlo = static_cast<long long>(ylo) - slotY0_, dhi = static_cast<long long>(yhi) - slotY0_;
  if (dhi < 0) return false;  // both ints: the distances lie below 2^32
  const long long first = dlo <= 0 ? 0 : static_cast<long long>(slotStep_.Div(static_cast<std::uint32_t>(dlo - 1)) + 1);
  const long long last = std::min(static_cast<long long>(slotStep_.Div(static_cast<std::uint32_t>(dhi))),
                                  static_cast<long long>(slots_.size()) - 1);
  if (last - first >= static_cast<long long>(kFewLines)) return std::nullopt;
  for (long long slot = first; slot <= last; ++slot) {
    const int e = slots_[static_cast<size_t>(slot)].second;
    if (e < 0) continue;
    // The line's first event not left of x - dist.
    const EventLine& line = eventLines_[static_cast<size_t>(e)];
    size_t i = line.begin;
    if (line.end - i > 8)
      i = EventsUpTo(i, line.end, static_cast<long long>(x) - dist - 1);
    else
      while (i < line.end && events_[i].second < static_cast<long long>(x) - dist) ++i;
    if (i != line.end && events_[i].second <= static_cast<long long>(x) + dist) return true;
  }
  return false;
}

bool TDCIndex::EventNear(int x, int ylo, int yhi, int dist) const {
  if (const std::optional<bool> near = EventNearOnFewLines(x, ylo, yhi, dist)) return *near;
  // By x first: a vertical piece spans many rows, but few distinct event x
  // lie within dist of its line.
  // Each column's events are searched alone, from its place in the directory.
  NeedColumns();
  for (size_t c = FirstColumnFrom(static_cast<long long>(x) - dist); c < columnX_.size() && columnX_[c] <= x + dist; ++c) {
    const size_t last = columnBegin_[c + 1];
    const size_t j = FirstInColumnFrom(columnBegin_[c], last, ylo);
    if (j != last && columnY_[j] <= yhi) return true;
  }
  return false;
}

int TDCIndex::FirstEventNear(int x, int ylo, int dist) const {
  NeedColumns();
  int y = INT_MAX;
  for (size_t c = FirstColumnFrom(static_cast<long long>(x) - dist); c < columnX_.size() && columnX_[c] <= x + dist; ++c) {
    const size_t last = columnBegin_[c + 1];
    if (const size_t j = FirstInColumnFrom(columnBegin_[c], last, ylo); j != last) y = std::min(y, columnY_[j]);
  }
  return y;
}

int TDCIndex::LastEventNear(int x, int yhi, int dist) const {
  NeedColumns();
  int y = INT_MIN;
  for (size_t c = FirstColumnFrom(static_cast<long long>(x) - dist); c < columnX_.size() && columnX_[c] <= x + dist; ++c) {
    const size_t first = columnBegin_[c];
    // The first event below yhi follows the last one at or above it.
    const size_t j = yhi == INT_MAX ? columnBegin_[c + 1] : FirstInColumnFrom(first, columnBegin_[c + 1], yhi + 1);
    if (j != first) y = std::max(y, columnY_[j - 1]);
  }
  return y;
}

size_t TDCIndex::FirstInColumnFrom(size_t first, size_t last, int y) const {
  auto below = [&](size_t i) { return columnY_[i] < y; };
  // The first from a up to b (excluded) not below, or b.
  auto searchUpTo = [&](size_t a, size_t b) {
    const int* const ys = columnY_.get();
    return static_cast<size_t>(std::partition_point(ys + a, ys + b, [y](int e) { return e < y; }) - ys);
  };
  if (last - first <= 8) {
    while (first < last && below(first)) ++first;
    return first;
  }
  // A tall column's events mostly stand a row apart (the ends of many tasks
  // of one date): y's place is guessed as if they were evenly spread, then
  // found by steps doubling away from the guess.
  const long long y0 = columnY_[first], y1 = columnY_[last - 1];
  if (y <= y0) return first;
  if (y > y1) return last;
  const size_t guess = first + static_cast<size_t>((y - y0) * static_cast<long long>(last - 1 - first) / (y1 - y0));
  size_t lo, hi;  // below(lo), and hi is last or not below: the answer lies in (lo, hi]
  if (below(guess)) {
    lo = guess;
    size_t step = 1;
    while (last - lo > step && below(lo + step)) lo += step, step <<= 1;
    hi = last - lo > step ? lo + step : last;
  } else {
    hi = guess;
    size_t step = 1;
    while (hi - first >= step && !below(hi - step)) hi -= step, step <<= 1;
    // The answer lies in [first, hi] when the steps reached the column's top.
    if (hi - first < step) return searchUpTo(first, hi);
    lo = hi - step;
  }
  return searchUpTo(lo + 1, hi);
}

bool TDCIndex::ArrowTouches(int y, int xa, int xb) const { return ArrowTouches(LineAt(y), xa, xb); }

std::vector<TPoint> TDCIndex::Crossings(int x, int ya, int yb) const {
  std::vector<TPoint> out;
  AppendCrossings(x, ya, yb, out);
  return out;
}

void TDCIndex::AppendCrossings(int x, int ya, int yb, std::vector<TPoint>& out) const {
  const int lo = std::min(ya, yb), hi = std::max(ya, yb);
  TLines ys;
  RowsCrossed(x, RowsBelow(lo), RowsFrom(hi), ya > yb, ys);
  for (const int y : ys) out.push_back({x, y});
}

void TDCIndex::TLines::Grow(size_t n) {
  room_ = std::max({2 * room_, size_ + n, size_t{1024}});
  // Taken as it is: every entry is written before it is read.
  std::unique_ptr<int[]> grown(new int[room_]);
  if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_ * sizeof(int));
  data_ = std::move(grown);
}

void TDCIndex::RowsCrossed(int x, size_t r0, size_t r1, bool up, TLines& out) const {
  if (x == INT_MIN || r0 >= r1) return;  // no arrow begins left of it, or no row
  // Upward the rows are taken from the last: a row's points share its y, so
  // only the rows' order follows the direction.
  for (size_t k = 0; k < r1 - r0; ++k) {
    const size_t r = up ? r1 - 1 - k : r0 + k;
    const size_t first = rows_[r].begin;
    // The arrows beginning left of x.
    const size_t last = ArrowsUpTo(first, rows_[r].end, x - 1);
    out.Room(last - first);
    // Arrows beginning left of x, walked back while one of them may still reach past x.
    for (size_t i = last; i != first; --i) {
      if (reach_[i - 1] <= x) break;
      if (arrows_[i - 1].right > x) out.Put(rows_[r].y, 1);
    }
  }
}

void TDCIndex::CrossingsOfAll(const std::vector<TPiece>& pieces, std::vector<size_t>& first,
                              std::vector<int>& ys) const {
  std::vector<TRange> found;
  TLines sweep;
  CrossingsOfAll(pieces, found, sweep);
  first.assign(pieces.size() + 1, 0);
  ys.clear();
  ys.reserve(sweep.size());
  for (size_t k = 0; k < pieces.size(); ++k) {
    ys.insert(ys.end(), sweep.begin() + static_cast<std::ptrdiff_t>(found[k].first),
              sweep.begin() + static_cast<std::ptrdiff_t>(found[k].second));
    first[k + 1] = ys.size();
  }
}

void TDCIndex::CrossingsOfAll(std::span<const TPiece> pieces, std::vector<TRange>& found, TLines& ys) const {
  found.assign(pieces.size(), {0, 0});
  ys.clear();
  if (pieces.empty() || rows_.empty()) return;
  // Only pieces with a row strictly between their ends can cross anything;
  // most join neighbouring rows, or lie on one.
  struct TAsked {
    std::uint32_t piece, r0, r1;  // rows [r0, r1) strictly between the piece's ends
  };
  // Room for every piece, written in place with no check a piece, taken
  // as it is (every entry read was written).
  const std::unique_ptr<TAsked[]> askedRoom(new TAsked[pieces.size()]);
  TAsked* nextAsked = askedRoom.get();
  unsigned long long rowsAsked = 0;
  int pxlo = INT_MAX, pxhi = INT_MIN;
  const TSlotRows grid{slots_.data(), static_cast<long long>(slots_.size()), slotY0_, slotStep_, rows_.size()};
  const Row* const rows = rows_.data();
  const size_t rowCount = rows_.size();
  const TPiece* const piecesOf = pieces.data();
  for (size_t k = 0, n = pieces.size(); k < n; ++k) {
    const TPiece& p = piecesOf[k];
    const int lo = std::min(p.ya, p.yb), hi = std::max(p.ya, p.yb);
    size_t r0, r1;
    if (grid.count > 0) {
      r0 = grid.Below(lo), r1 = grid.From(hi);
    } else {
      r0 = RowsBelow(lo), r1 = RowsFrom(hi);
    }
    if (r0 >= r1) continue;
    *nextAsked++ = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(r0), static_cast<std::uint32_t>(r1)};
    rowsAsked += r1 - r0;
    pxlo = std::min(pxlo, p.x), pxhi = std::max(pxhi, p.x);
  }
  const std::span<const TAsked> asked(askedRoom.get(), nextAsked);
  if (asked.empty()) return;
  // The crossings are written as found, in each piece's direction, into
  // room made before each piece: no check a point, no reversal after.
  TLines& out = ys;
  // Room at once for about a crossing a row asked about, as many layouts
  // have, the arrows' count four times at most: growing by doubling from
  // nothing copied the crossings found several times over.
  out.Room(static_cast<size_t>(std::min<unsigned long long>(rowsAsked, 4 * arrows_.size())));
  auto answered = [&](const TAsked& a, size_t start) {
    found[a.piece] = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(out.size())};
  };
  auto rowByRow = [&] {
    for (const TAsked& a : asked) {
      const TPiece& p = pieces[a.piece];
      const size_t start = out.size();
      RowsCrossed(p.x, a.r0, a.r1, p.ya > p.yb, out);
      answered(a, start);
    }
  };
  // A sweep across the chart costs some four hundred instructions an arrow
  // and ten an x it spans; a search of each row a piece passes, up to two
  // hundred. Pieces passing few rows all told are answered row by row.
  if (rowsAsked < arrows_.size() + static_cast<unsigned long long>(static_cast<long long>(pxhi) - pxlo) / 16) {
    rowByRow();
    return;
  }
  // Sweep across x, closing arrows, then answering the pieces, then opening
  // arrows at each x: a piece at x crosses the arrows with left < x < right.
  // Each row keeps its count of open arrows and a bit when it has any; a
  // second level of bits, one a word, passes runs of rows with none at once.
  long long xlo = pxlo, xhi = pxhi;
  // The arrows' ends stand on the date columns, a few pixels apart: the
  // largest power of two dividing their distances from the first arrow's
  // left end (the trailing zeros they all share) is found as they are bounded.
  const long long anchor = arrows_.front().left;
  std::uint64_t distances = 0;
  for (const TSpan& a : arrows_)
    if (a.left < a.right) {
      xlo = std::min<long long>(xlo, a.left), xhi = std::max<long long>(xhi, a.right);
      distances |= static_cast<std::uint64_t>(a.left - anchor) | static_cast<std::uint64_t>(a.right - anchor);
    }
  const int indexBits = std::bit_width(std::max(arrows_.size(), asked.size()));
  enum : std::uint64_t { kClose = 0, kPiece = 1, kOpen = 2 };
  // The kind in the two bits below x: read back with a mask, not a division.
  const int keyBits = std::bit_width(static_cast<std::uint64_t>(xhi - xlo) << 2 | kOpen);
  if (keyBits + indexBits > 64) {
    rowByRow();
    return;
  }
  const size_t words = (rows_.size() + 63) / 64;
  std::vector<int> open(rows_.size(), 0);
  size_t openArrows = 0;
  std::vector<std::uint64_t> bits(words, 0), summary((words + 63) / 64, 0);
  // The tables in locals: the answers' appends would otherwise have each
  // stop read them anew from their vectors.
  int* const openOf = open.data();
  std::uint64_t* const bitsOf = bits.data();
  std::uint64_t* const summaryOf = summary.data();
  const size_t summaryWords = summary.size();
  const TAsked* const askedOf = asked.data();
  // Inlined in both loops below: a call a stop would cost as much as the stop.
  // An arrow's stops carry its row, a piece's stop its place in asked.
  auto visit = [&](std::uint64_t kind, size_t i) __attribute__((always_inline)) {
    switch (kind) {
      case kOpen: {
        const size_t r = i;
        ++openArrows;
        if (openOf[r]++ == 0) {
          if (bitsOf[r / 64] == 0) summaryOf[r / 4096] |= std::uint64_t{1} << (r / 64 % 64);
          bitsOf[r / 64] |= std::uint64_t{1} << (r % 64);
        }
        break;
      }
      case kClose: {
        const size_t r = i;
        --openArrows;
        if (--openOf[r] == 0) {
          bitsOf[r / 64] &= ~(std::uint64_t{1} << (r % 64));
          if (bitsOf[r / 64] == 0) summaryOf[r / 4096] &= ~(std::uint64_t{1} << (r / 64 % 64));
        }
        break;
      }
      default: {
        const TAsked& a = askedOf[i];
        // Nothing open at this x: the piece crosses nothing, however many rows it spans.
        if (openArrows == 0) break;
        const size_t r0 = a.r0, r1 = a.r1;
        const size_t start = out.size();
        // The open arrows bound the piece's crossings.
        out.Room(openArrows);
        // The word's bits of rows r0 up to r1 (excluded).
        auto inRange = [&](size_t w, std::uint64_t word) {
          if (w == r0 / 64) word &= ~std::uint64_t{0} << (r0 % 64);
          if (w == (r1 - 1) / 64 && (r1 % 64) != 0) word &= (std::uint64_t{1} << (r1 % 64)) - 1;
          return word;
        };
        auto put = [&](size_t r) { out.Put(rows[r].y, openOf[r]); };
        if (piecesOf[a.piece].ya <= piecesOf[a.piece].yb) {
          for (size_t w = r0 / 64; w <= (r1 - 1) / 64;) {
            std::uint64_t word = bitsOf[w];
            if (word == 0) {
              // On to the next word with a bit, by the second level.
              size_t s = w / 64;
              std::uint64_t m = summaryOf[s] & (~std::uint64_t{0} << (w % 64));
              while (m == 0 && ++s < summaryWords && s * 64 <= (r1 - 1) / 64) m = summaryOf[s];
              if (m == 0) break;
              w = s * 64 + static_cast<size_t>(std::countr_zero(m));
              continue;
            }
            for (word = inRange(w, word); word != 0; word &= word - 1)
              put(w * 64 + static_cast<size_t>(std::countr_zero(word)));
            ++w;
          }
        } else {
          // Upward: the words from the last, each from its highest bit.
          const size_t wFirst = r0 / 64;
          for (size_t w = (r1 - 1) / 64 + 1; w > wFirst;) {
            --w;
            std::uint64_t word = bitsOf[w];
            if (word == 0) {
              // Back to the previous word with a bit, by the second level.
              size_t s = w / 64;
              std::uint64_t m = w % 64 == 0 ? 0 : summaryOf[s] & ((std::uint64_t{1} << (w % 64)) - 1);
              while (m == 0 && s > 0 && (s - 1) * 64 + 63 >= wFirst) m = summaryOf[--s];
              if (m == 0) break;
              // One past the word found: the loop steps back onto it.
              w = s * 64 + 63 - static_cast<size_t>(std::countl_zero(m)) + 1;
              if (w <= wFirst) break;
              continue;
            }
            for (word = inRange(w, word); word != 0;) {
              const int bit = 63 - std::countl_zero(word);
              put(w * 64 + static_cast<size_t>(bit));
              word &= ~(std::uint64_t{1} << bit);
            }
          }
        }
        answered(a, start);
      }
    }
  };
  // Arrows opening or closing at one x change counts alike in any order,
  // and pieces at one x are answered alike: only (x, kind) orders the sweep.
  const size_t items = 2 * arrows_.size() + asked.size();
  // Cells of the grid, from its first line at or left of every piece: an
  // arrow's ends lie on their cells' lines. A chart whose pixels are fewer
  // than its items keeps a cell a pixel: larger ones would save less than
  // telling the pieces off the lines costs.
  const int shift = distances == 0 || static_cast<unsigned long long>(xhi - xlo) < items
                        ? 0
                        : std::min(std::countr_zero(distances), 30);
  const long long origin = anchor + ((xlo - anchor) >> shift << shift);
  auto cellOf = [origin, shift](long long x) { return static_cast<size_t>((x - origin) >> shift); };
  const long long cells = ((xhi - origin) >> shift) + 1;
  if (cells < static_cast<long long>(8 * items + 4096) && items < (size_t{1} << 30)) {
    // The cells a few times the items at most: a count per cell places every
    // item at once. Inside a cell no arrow opens or closes, so a piece right
    // of its line crosses what one just right of the line would: placing the
    // closes first, then the pieces on the lines, then the opens, then the
    // pieces right of them leaves each cell's items in the order the sweep
    // takes them.
    std::vector<std::uint32_t> at(static_cast<size_t>(cells) + 1, 0);
    for (size_t k = 0; k < asked.size(); ++k) ++at[cellOf(piecesOf[askedOf[k].piece].x) + 1];
    // A chart narrower than its arrows are many has its pieces at few x (a
    // hub's links leave it at one): an arrow none of them stands strictly
    // inside crosses nothing and is left out. The pieces left of each x,
    // counted first, tell which (the cells are pixels on such a chart).
    std::vector<std::uint8_t> inside;  // per arrow; empty when every arrow is swept
    if (static_cast<unsigned long long>(xhi - xlo) + 2 <= arrows_.size()) {
      std::uint32_t left = 0;
      for (std::uint32_t& c : at) c = left += c;  // at[i]: the pieces with x - xlo < i
      inside.resize(arrows_.size());
      for (size_t i = 0; i < arrows_.size(); ++i) {
        const TSpan& a = arrows_[i];
        inside[i] = a.left < a.right &&
                    at[static_cast<size_t>(a.right - xlo)] != at[static_cast<size_t>(a.left - xlo) + 1];
      }
      // Back to the pieces at each x, to which the arrows' ends are added.
      for (size_t i = at.size() - 1; i > 0; --i) at[i] -= at[i - 1];
    }
    // The arrows and marks through locals: the stores into the counts and
    // the order would otherwise have each arrow read the vectors anew.
    const TSpan* const spans = arrows_.data();
    const std::uint8_t* const insideOf = inside.empty() ? nullptr : inside.data();
    auto swept = [&](size_t i) { return insideOf ? insideOf[i] != 0 : spans[i].left < spans[i].right; };
    for (size_t i = 0; i < arrows_.size(); ++i)
      if (swept(i)) ++at[cellOf(spans[i].left) + 1], ++at[cellOf(spans[i].right) + 1];
    // A wide chart's cells outnumber its items several times: the sum
    // runs unrolled, its loop's own count and branch paid once in eight.
    std::uint32_t sum = 0;
#pragma GCC unroll 8
    for (std::uint32_t& c : at) c = sum += c;
    // Every entry is written before it is read.
    const size_t count = at.back();
    const std::unique_ptr<std::uint32_t[]> order(new std::uint32_t[count]);
    std::uint32_t* const placed = order.get();
    std::uint32_t* const next = at.data();  // the next place in each cell
    auto place = [&](size_t cell, std::uint64_t kind, size_t index) {
      placed[next[cell]++] = static_cast<std::uint32_t>(index << 2 | kind);
    };
    const long long offLine = (1LL << shift) - 1;
    auto placePieces = [&](bool rightOfLine) {
      for (size_t k = 0; k < asked.size(); ++k)
        if (const int x = piecesOf[askedOf[k].piece].x; shift == 0 || (((x - origin) & offLine) != 0) == rightOfLine)
          place(cellOf(x), kPiece, k);
    };
    for (size_t r = 0; r < rowCount; ++r)
      for (size_t i = rows[r].begin; i < rows[r].end; ++i)
        if (swept(i)) place(cellOf(spans[i].right), kClose, r);
    placePieces(false);
    for (size_t r = 0; r < rowCount; ++r)
      for (size_t i = rows[r].begin; i < rows[r].end; ++i)
        if (swept(i)) place(cellOf(spans[i].left), kOpen, r);
    if (shift > 0) placePieces(true);
    for (size_t k = 0; k < count; ++k) visit(order[k] & 3, order[k] >> 2);
    return;
  }
  auto key = [&](long long x, std::uint64_t kind, size_t index) {
    return (static_cast<std::uint64_t>(x - xlo) << 2 | kind) << indexBits | index;
  };
  std::vector<std::uint64_t> keys, scratch;
  keys.reserve(items);
  for (size_t r = 0; r < rows_.size(); ++r)
    for (size_t i = rows_[r].begin; i < rows_[r].end; ++i) {
      if (arrows_[i].left >= arrows_[i].right) continue;
      keys.push_back(key(arrows_[i].left, kOpen, r));
      keys.push_back(key(arrows_[i].right, kClose, r));
    }
  for (size_t k = 0; k < asked.size(); ++k) keys.push_back(key(pieces[asked[k].piece].x, kPiece, k));
  DCSortKeysAbove(keys, scratch, indexBits);
  const std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;
  for (const std::uint64_t k : keys) visit((k >> indexBits) & 3, static_cast<size_t>(k & indexMask));
}

namespace {

using Obj = TVXPrjObject;

// A route's points: at most four, kept in place.
struct TPath {
  TPoint p[4]{};
  int n = 0;
  TPath(std::initializer_list<TPoint> points) {
    for (const TPoint& q : points) p[n++] = q;
  }
  const TPoint* begin() const { return p; }
  const TPoint* end() const { return p + n; }
};

struct TRoute {
  TPath points;
  TPoint labelFrom{}, labelTo{};
};

class TRouter {
 public:
  TRouter(const TDCIndex& index, const TDCGeometry& g, int bridgeGap) : index_(index), g_(g), gap_(bridgeGap) {}

  // Whether a link's ends meet, on one event: it has no dummy. Asked in
  // the loop over the links before any routing, most links of many plans
  // end so.
  bool EndsMeet(TPoint from, TPoint to) const {
    const int es = g_.EventRadius;
    return std::abs(to.y - from.y) <= es && std::abs(to.x - from.x) <= es;
  }

  // The dummy's ends, head, labels and bounds made at place, and its route's
  // points in path, for ends that do not meet. Its segments are those of
  // the path until Cut finds a crossing on them.
  // The lines of the ends, when known, are those of from.y and to.y.
  // Out of line, with Shape inside it: taken into the loop over the links,
  // it left Shape a call of its own that cost more than the call it saved.
  [[gnu::noinline]] void Route(TPoint from, TPoint to, TFrontType type, const TDCIndex::TLine* fromKnown,
             const TDCIndex::TLine* toKnown, TPath& path, TDCDummy* place) const {
    TDCDummy& d = *::new (place) TDCDummy{};
    d.From = from;
    d.To = to;
    // Most of the questions a route asks are about the lines of its ends:
    // those known are read where they are, not copied.
    TDCIndex::TLine fromFound, toFound;
    const TDCIndex::TLine& fromLine = fromKnown ? *fromKnown : (fromFound = index_.LineAt(from.y));
    const TDCIndex::TLine& toLine = toKnown ? *toKnown : (toFound = index_.LineAt(to.y));
    const bool fromEvent = index_.EventAt(fromLine, from.x);
    d.Arrow = index_.EventAt(toLine, to.x);
    d.Thin = !(fromEvent && d.Arrow);
    TRoute r{{from, to}, from, to};
    Shape(r, from, to, fromLine, toLine, fromEvent && d.Arrow, type);
    path = r.points;
    AdjustLabel(r);
    d.LabelFrom = r.labelFrom;
    d.LabelTo = r.labelTo;
    // A route has two to four points: from, which the bounds hold anyway,
    // stands in for the missing ones, and the four are taken without a loop.
    const TPoint* const p = r.points.p;
    const int n = r.points.n;
    const TPoint p2 = n > 2 ? p[2] : from, p3 = n > 3 ? p[3] : from;
    const int left = std::min(std::min(std::min(from.x, p[0].x), std::min(p[1].x, p2.x)), p3.x);
    const int top = std::min(std::min(std::min(from.y, p[0].y), std::min(p[1].y, p2.y)), p3.y);
    const int right = std::max(std::max(std::max(from.x, p[0].x), std::max(p[1].x, p2.x)), p3.x);
    const int bottom = std::max(std::max(std::max(from.y, p[0].y), std::max(p[1].y, p2.y)), p3.y);
    // The link's labels reach 50 pixels beside their segment.
    d.Bounds = {left - 50, top - 50, right + 50, bottom + 50};
  }

  // A piece a hop may cut.
  static bool IsVertical(TPoint a, TPoint b) { return a.x == b.x && a.y != b.y; }

  // The segments of the dummy's route (path) cut again into seg on where
  // its vertical pieces (the next of the pieces whose crossings are listed,
  // from piece on) cross a task arrow, each crossing noted from cross on,
  // leaving room for a hop, and the dummy's spans set to them. Both arrays
  // were sized for every dummy cut before the first is: what the spans
  // point at never moves.
  void Cut(TDCDummy& d, std::span<const TDCSegment> path, const std::vector<TDCIndex::TRange>& range,
           const TDCIndex::TLines& ys, size_t piece, TDCSegment*& seg, TPoint*& cross) const {
    // Written through locals, the gap and the row lines read once: every
    // point stored might otherwise be the gap or a row line, read anew.
    TDCSegment* const segmentsFrom = seg;
    TPoint* const crossingsFrom = cross;
    TDCSegment* to = seg;
    TPoint* at = cross;
    const int* const lines = ys.begin();
    const TDCIndex::TRange* const ranges = range.data();
    const int gap = gap_;
    for (const TDCSegment s : path) {
      if (!IsVertical({s.x1, s.y1}, {s.x2, s.y2})) {
        *to++ = s;
        continue;
      }
      const int hop = s.y2 > s.y1 ? gap : -gap;
      int y = s.y1;
      for (size_t k = ranges[piece].first, end = ranges[piece].second; k < end; ++k) {
        const int cy = lines[k];
        *at++ = {s.x1, cy};
        *to++ = {s.x1, y, s.x1, cy - hop};
        y = cy + hop;
      }
      ++piece;
      *to++ = {s.x1, y, s.x2, s.y2};
    }
    seg = to;
    cross = at;
    d.Segments = {segmentsFrom, static_cast<size_t>(to - segmentsFrom)};
    d.Crossings = {crossingsFrom, static_cast<size_t>(at - crossingsFrom)};
  }

 private:
  // A horizontal piece is blocked by a task arrow touching it.
  bool Blocked(const TDCIndex::TLine& line, int xa, int xb) const { return index_.ArrowTouches(line, xa, xb); }
  bool Free(const TDCIndex::TLine& line, int x) const { return !index_.EventAt(line, x); }
  // An end of a piece moved one pixel toward the piece's other end.
  static int Inward(int x, int other) { return x < other ? x + 1 : x > other ? x - 1 : x; }

  void Shape(TRoute& r, TPoint a, TPoint b, const TDCIndex::TLine& l1, const TDCIndex::TLine& l2, bool bothEvents,
             TFrontType type) const {
    const int x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
    const int shift = !bothEvents ? 0 : y1 < y2 ? 2 : -2;
    if (std::abs(y2 - y1) > 2 && std::abs(x2 - x1) > 2) {
      // 1. Down, then across.
      {
        const int x = x1 + shift;
        if (!Blocked(l2, x, Inward(x2, x)) && Free(l2, x)) {
          r.points = {{x, y1}, {x, y2}, {x2, y2}};
          r.labelFrom = {x, y1};
          r.labelTo = {x, y2};
          return;
        }
      }
      // 2. Across, then down.
      {
        const int x = x2 + shift;
        if (!Blocked(l1, Inward(x1, x), x) && Free(l1, x)) {
          r.points = {{x1, y1}, {x, y1}, {x, y2}};
          r.labelFrom = {x1, y1};
          r.labelTo = {x, y1};
          return;
        }
      }
      // 3. Across, down in the middle, across.
      {
        const int xm = (x1 + x2) / 2;
        if (!Blocked(l1, Inward(x1, xm), xm) && !Blocked(l2, xm, Inward(x2, xm)) && Free(l1, xm) && Free(l2, xm)) {
          r.points = {{x1, y1}, {xm, y1}, {xm, y2}, {x2, y2}};
          r.labelFrom = {xm, y1};
          r.labelTo = {xm, y2};
          return;
        }
      }
      // 4. Down, across at a free height, down.
      const int xa = x1 + shift, xb = x2 + shift;
      const int dir = y2 > y1 ? 1 : -1;
      auto tryAt = [&](int ym) {
        r.points = {{xa, y1}, {xa, ym}, {xb, ym}, {xb, y2}};
        r.labelFrom = {xa, ym};
        r.labelTo = {xb, ym};
        const TDCIndex::TLine line = index_.LineAt(ym);
        return !Blocked(line, xa, xb) && Free(line, xa) && Free(line, xb);
      };
      if (tryAt((y1 + y2) / 2)) return;
      for (int step : {g_.RowHeight, g_.RowHeight / 2}) {
        step = std::max(2, step);
        if (const std::optional<int> ym = index_.FirstFreeLine(y1, y2, step, xa, xb)) {
          tryAt(*ym);
          return;
        }
        // None free at this step: the last height it tried stands until another is tried.
        if (const int lines = (std::abs(y2 - y1) - 1) / step; lines > 0) tryAt(y1 + dir * lines * step);
      }
      return;  // none free: the last height tried stays
    }
    if (y1 == y2) {
      if (Blocked(l1, Inward(x1, x2), Inward(x2, x1))) {
        const int low = y1 + 3 * g_.EventRadius;
        r.points = {{x1, y1}, {x1, low}, {x2, low}, {x2, y2}};
        r.labelFrom = {x1, low};
        r.labelTo = {x2, low};
      }
      return;
    }
    if (std::abs(x2 - x1) <= 2) {
      const int es = g_.EventRadius;
      const int lo = std::min(y1, y2) + es + 1, hi = std::max(y1, y2) - es - 1;
      if (EventOnLine(x1, lo, hi)) {
        const int d = g_.EventSpan() - 3;
        const int x = type == ftStartStart ? x1 - d : x1 + d;
        const int dir = y2 > y1 ? 1 : -1;
        r.points = {{x1, y1}, {x, y1 + dir * d}, {x, y2 - dir * d}, {x2, y2}};
        r.labelFrom = {x, y1 + dir * d};
        r.labelTo = {x, y2 - dir * d};
      } else if (bothEvents) {
        r.points = {{x1 + shift, y1}, {x2 + shift, y2}};
        r.labelFrom = r.points.p[0];
        r.labelTo = r.points.p[1];
      }
    }
  }

  // An event within es of the vertical line at x from lo to hi.
  bool EventOnLine(int x, int lo, int hi) const {
    const int es = g_.EventRadius;
    const int ylo = lo - es, yhi = hi + es;
    // A hub's links down to the tasks of one date ask about stretches of
    // one column sharing their top, its links up from them stretches
    // sharing their bottom: the event nearest that end, found once, answers
    // them all.
    if (down_.known && down_.x == x && down_.end == ylo) return down_.y <= yhi;
    if (up_.known && up_.x == x && up_.end == yhi) return up_.y >= ylo;
    const TAsked previous = last_;
    last_ = {x, ylo, yhi};
    if (previous.x == x && previous.ylo == ylo) {
      down_ = {x, ylo, index_.FirstEventNear(x, ylo, es), true};
      return down_.y <= yhi;
    }
    if (previous.x == x && previous.yhi == yhi) {
      up_ = {x, yhi, index_.LastEventNear(x, yhi, es), true};
      return up_.y >= ylo;
    }
    return index_.EventNear(x, ylo, yhi, es);
  }

  void AdjustLabel(TRoute& r) const {
    TPoint& f = r.labelFrom;
    TPoint& t = r.labelTo;
    if (f.y == t.y && f.x != t.x) {
      (f.x < t.x ? f.x : t.x) += 7;
    } else if (f.x == t.x && std::abs(t.y - f.y) > g_.RowHeight) {
      f.y = t.y - (t.y > f.y ? g_.RowHeight : -g_.RowHeight);
    }
  }

  const TDCIndex& index_;
  const TDCGeometry& g_;
  int gap_;
  // Of a column at x: the y of the event nearest an end of a stretch (the
  // top for down_, the bottom for up_), kept once a second stretch shares
  // that end with the one asked about last.
  struct TNearest {
    int x = 0, end = 0, y = 0;
    bool known = false;
  };
  struct TAsked {
    int x = 0, ylo = INT_MAX, yhi = INT_MIN;
  };
  mutable TNearest down_, up_;
  mutable TAsked last_;
};

// Whether a link's successor lies inside a foreign project, as
// TVXTaskLink::IsForeign answers, with the walk up the ancestors done once
// per parent: the tasks of one summary share the answer.
class TForeignLinks {
 public:
  bool Foreign(const TVXTaskLink* l) {
    const Obj* t = l->Task;
    if (!t) return l->IsForeign();  // raises
    const TTaskType kind = t->GetType();
    if (kind == ttProject || kind > ttForeignProject) return t->IsForeign();  // no, or raises
    const Obj* p = t->Parent();
    if (!p) return false;
    Known& k = known_[(reinterpret_cast<std::uintptr_t>(p) >> 4) % known_.size()];
    if (k.parent != p) k = {p, p->GetType() == ttForeignProject || p->IsForeign()};
    return k.foreign;
  }

 private:
  struct Known {
    const Obj* parent = nullptr;
    bool foreign = false;
  };
  std::array<Known, 256> known_{};
};

}  // namespace

TDCDummies DCRouteLinks(TVXProject& project, const TDCIndex& index, const TCalendarDraw& calendar,
                        const TDCGeometry& g, int bridgeGap) {
  TDCDummies out;
  DCRouteLinks(project, index, calendar, g, bridgeGap, out);
  return out;
}

namespace {

// A link's two ends as routing takes them.
struct TLinkEnds {
  TPoint from, to;
  TFrontType type;
  // The lines of from and to when the caller has them.
  const TDCIndex::TLine* fromLine = nullptr;
  const TDCIndex::TLine* toLine = nullptr;
};

// The x of a task's start and end events, as routing reads them.
struct TEventX {
  TDCDayX& dayX;
  int Start(TDateTime ffStart) { return dayX.Left(ffStart); }
  int End(bool milestone, TDateTime ffStart, TDateTime ffEnd) {
    return milestone ? dayX.Left(ffStart) : dayX.Right(ffEnd);
  }
};

// The x where a link leaves its predecessor and reaches its successor, by
// the link's type, from a task or its record. Raises "不支持此类型" for a
// link type outside 1-4.
template <class Dates>
std::pair<int, int> LinkXs(int type, const Dates& p, const Dates& s, TEventX& x) {
  auto start = [&](const Dates& t) { return x.Start(t.FFStartDate); };
  auto end = [&](const Dates& t) { return x.End(t.MileStone, t.FFStartDate, t.FFEndDate); };
  switch (type) {
    case ftFinishStart: return {end(p), start(s)};
    case ftStartStart: return {start(p), start(s)};
    case ftFinishFinish: return {end(p), end(s)};
    case ftStartFinish: return {start(p), end(s)};
    default: throw sys::Exception("不支持此类型");
  }
}

// The ends of a link from its tasks: false for a link into a foreign
// project, which gets no dummy.
bool EndsFromTasks(const TVXTaskLink& l, TForeignLinks& foreign, TEventX& x, const TDCGeometry& g, TLinkEnds& e) {
  if (foreign.Foreign(&l)) return false;
  const Obj& p = *l.FrontTask;
  const Obj& s = *l.Task;
  const auto [fx, tx] = LinkXs(l.Type, p, s, x);
  e = {{fx, g.RowY(p.DcRow)}, {tx, g.RowY(s.DcRow)}, l.Type};
  return true;
}

// Every link routed, in link order: endsAt(i, e) gives link i's ends or
// false for none. Each route's segments are written as it is routed, the
// crossings of all their vertical pieces found in one sweep, and only the
// dummies with a piece crossing an arrow cut again, into a second array.
// arrays: a TDCDummies's, filled for n links.
template <class EndsAt, class Arrays>
void RouteAll(int n, EndsAt endsAt, const TDCIndex& index, const TDCGeometry& g, int bridgeGap, Arrays& arrays) {
  const TRouter router(index, g, bridgeGap);
  // Room for every link: each link's entry, and its dummy when it has one,
  // written where they stay as the links are met (a second pass over a
  // large plan's entries found them gone from the cache). A route has at
  // most three segments: with room for three a link, written in place, a
  // dummy's span of them, taken as it is routed, never moves.
  std::uint32_t* const dummyOf = arrays.dummyOf.Take(static_cast<size_t>(n));
  TDCDummy* const dummies = arrays.dummies.Take(static_cast<size_t>(n));
  std::uint32_t dummyCount = 0;
  arrays.links = static_cast<size_t>(n);
  TDCSegment* const segments = arrays.segments.Take(3 * static_cast<size_t>(n));
  TDCSegment* seg = segments;
  // Each vertical piece is one of the segments: written, as they are, in
  // room for three a link taken as it is, with no check a piece.
  const std::unique_ptr<TDCIndex::TPiece[]> pieceRoom(new TDCIndex::TPiece[3 * static_cast<size_t>(n)]);
  // The dummy of each piece and where its route's segments lie: what cutting
  // reads of a dummy, kept beside the pieces, so that the few dummies cut
  // are not read back from among a large plan's dummies (a miss each).
  struct TOwner {
    std::uint32_t dummy, firstSegment, segmentCount;
  };
  const std::unique_ptr<TOwner[]> owner(new TOwner[3 * static_cast<size_t>(n)]);
  TDCIndex::TPiece* piece = pieceRoom.get();
  TOwner* pieceOwner = owner.get();
  TLinkEnds e;
  TPath path{};
  for (int i = 0; i < n; ++i) {
    if (!endsAt(i, e) || router.EndsMeet(e.from, e.to)) {
      dummyOf[i] = Arrays::kNone;
      continue;
    }
    TDCDummy* const d = dummies + dummyCount;
    router.Route(e.from, e.to, e.type, e.fromLine, e.toLine, path, d);
    d->Segments = {seg, static_cast<size_t>(path.n - 1)};
    const TOwner routed{dummyCount, static_cast<std::uint32_t>(seg - segments), static_cast<std::uint32_t>(path.n - 1)};
    dummyOf[i] = dummyCount++;
    for (int k = 1; k < path.n; ++k) {
      const TPoint a = path.p[k - 1], b = path.p[k];
      *seg++ = {a.x, a.y, b.x, b.y};
      if (TRouter::IsVertical(a, b)) *piece++ = {b.x, a.y, b.y}, *pieceOwner++ = routed;
    }
  }
  const std::span<const TDCIndex::TPiece> pieces(pieceRoom.get(), piece);
  std::vector<TDCIndex::TRange> range;
  TDCIndex::TLines ys;
  index.CrossingsOfAll(pieces, range, ys);
  if (ys.empty()) return;
  // The first piece of each dummy with a piece crossing an arrow (the
  // pieces of one dummy follow each other), and the room their cutting takes.
  std::vector<std::uint32_t> crossed;
  size_t segmentCount = 0, crossingCount = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (range[k].first == range[k].second) continue;
    // A crossing cuts one segment in two.
    segmentCount += range[k].second - range[k].first;
    crossingCount += range[k].second - range[k].first;
    if (!crossed.empty() && owner[crossed.back()].dummy == owner[k].dummy) continue;
    size_t first = k;
    while (first > 0 && owner[first - 1].dummy == owner[k].dummy) --first;
    crossed.push_back(static_cast<std::uint32_t>(first));
    segmentCount += owner[k].segmentCount;
  }
  TDCSegment* cut = arrays.cutSegments.Take(segmentCount);
  TPoint* cross = arrays.crossings.Take(crossingCount);
  // The dummies cut lie anywhere among the others, their routes' segments
  // anywhere in theirs: those of the dummy kAhead on are fetched while this
  // one is cut, so that their misses overlap.
  constexpr size_t kAhead = 8;
  for (size_t j = 0; j < crossed.size(); ++j) {
    if (j + kAhead < crossed.size()) {
      const TOwner& following = owner[crossed[j + kAhead]];
      const auto* const next = reinterpret_cast<const char*>(dummies + following.dummy);
      __builtin_prefetch(next, 1);
      __builtin_prefetch(next + sizeof(TDCDummy) - 1, 1);
      __builtin_prefetch(segments + following.firstSegment);
    }
    const TOwner& o = owner[crossed[j]];
    router.Cut(dummies[o.dummy], {segments + o.firstSegment, o.segmentCount}, range, ys, crossed[j], cut, cross);
  }
}

}  // namespace

void DCRouteLinks(TVXProject& project, const TDCIndex& index, const TCalendarDraw& calendar, const TDCGeometry& g,
                  int bridgeGap, TDCDummies& dummies) {
  dummies.clear();
  TForeignLinks foreign;
  TDCDayX dayX(calendar);
  TEventX x{dayX};
  const TTaskLinkIterator& links = project.TaskLinkIterator;
  // A link's two tasks lie anywhere in memory, and routing reads three cache
  // lines of each (the type, the dates, the row): those of the link kAhead
  // on are fetched while this one is routed, so their misses overlap.
  constexpr int kAhead = 8;
  auto fetch = [](const Obj* t) {
    __builtin_prefetch(t);
    __builtin_prefetch(&t->FFStartDate);
    __builtin_prefetch(&t->DcRow);
  };
  const int n = links.Count();
  auto endsAt = [&](int i, TLinkEnds& e) {
    if (i + kAhead < n) {
      const TVXTaskLink* next = links[i + kAhead];
      if (next->FrontTask && next->Task) fetch(next->FrontTask), fetch(next->Task);
    }
    return EndsFromTasks(*links[i], foreign, x, g, e);
  };
  RouteAll(n, endsAt, index, g, bridgeGap, dummies.a_);
}

// The layout's arrows are read through the index, which was built from it
// and keeps each arrow's row line beside that line's record.
void DCRouteLinks(TVXProject& project, const TDCTaskTable& table, const TDCLayout& /*layout*/, const TDCIndex& index,
                  const TCalendarDraw& calendar, const TDCGeometry& g, int bridgeGap, TDCDummies& dummies) {
  dummies.clear();
  TForeignLinks foreign;
  TDCDayX dayX(calendar);
  TEventX x{dayX};
  const TTaskLinkIterator& links = project.TaskLinkIterator;
  const std::vector<TDCLinkEnds>& ends = table.LinkEnds();
  const std::vector<TDCIndex::TArrowLine>& lines = index.ArrowLines();
  auto endsAt = [&](int i, TLinkEnds& e) {
    const TDCLinkEnds& l = ends[static_cast<size_t>(i)];
    // An end outside the task order (a foreign project's task) is read from
    // the tasks, as the tasks' own routing reads it; a task of the order
    // never lies inside a foreign project.
    if (l.pred < 0 || l.succ < 0) return EndsFromTasks(*links[i], foreign, x, g, e);
    const auto [fx, tx] = LinkXs(l.type, table.Record(l.pred), table.Record(l.succ), x);
    // The arrows' row lines are those of the tasks' rows.
    const TDCIndex::TArrowLine& p = lines[static_cast<size_t>(l.pred)];
    const TDCIndex::TArrowLine& s = lines[static_cast<size_t>(l.succ)];
    e = {{fx, p.y}, {tx, s.y}, static_cast<TFrontType>(l.type), &p.line, &s.line};
    return true;
  };
  RouteAll(static_cast<int>(ends.size()), endsAt, index, g, bridgeGap, dummies.a_);
}

}  // namespace KWPrjStruct
