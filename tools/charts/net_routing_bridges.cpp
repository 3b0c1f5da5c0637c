// The bridge sweep: where a link's horizontal segments cross the vertical
// segments of links drawn before it, and the points each link is given.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "tools/charts/net_radix_sort.h"
#include "tools/charts/net_routing.h"

namespace KWPrjStruct {
namespace {
// How many values of a sorted list lie at or below v, read from the table
// of the counting sort that sorted them.
// The table's first entry is 0 (the count below lo) and its last all of
// them, so a value outside the range is clamped onto one of them, with no
// branch (a segment's ends fall either side of lo or hi at random).
struct TCountTable {
  const int* counts = nullptr;  // for v in [lo - 1, lo + range]: counts[v - lo + 1]
  std::int64_t lo = 0, range = 0;
  std::size_t AtOrBelow(std::int64_t v) const {
    return static_cast<std::size_t>(counts[std::clamp<std::int64_t>(v - lo + 1, 0, range + 1)]);
  }
};

// Puts items in order of stepOf(item), below steps, equal ones kept in
// their order, by one counting pass: step b's count at b + 2, summed (its
// run's start at b + 1), then its end there once its items are placed,
// where step b + 1's start is read. Step b's run is then
// [counts[b], counts[b + 1]).
template <class T, class StepOf>
void CountingPass(std::vector<T>& items, std::vector<T>& scratch, std::vector<int>& counts, std::size_t steps,
                  StepOf stepOf) {
  counts.assign(steps + 2, 0);
  for (const T& item : items) ++counts[stepOf(item) + 2];
  // The running sum in a register, a few entries a turn: a wide table is
  // mostly this loop.
  int sum = 0;
  int* const entries = counts.data();
  const std::size_t size = counts.size();
#pragma GCC unroll 8
  for (std::size_t i = 0; i < size; ++i) entries[i] = sum += entries[i];
  scratch.resize(items.size());
  for (const T& item : items) scratch[static_cast<std::size_t>(counts[stepOf(item) + 1]++)] = item;
  items.swap(scratch);
}

// Sorts items by the int at(item), all in [lo, hi], equal ones kept in
// their order, by one counting pass over the values when they spread over
// no more than perItem values an item (plus 4,096): then the table tells
// how many items lie at or below each value. Else, leaving the items as
// they are, false. A table entry costs a few instructions to clear, count
// and sum, so how wide a table pays depends on how many questions it
// spares a search.
template <class T, class At>
bool CountingSort(std::vector<T>& items, std::vector<T>& scratch, std::vector<int>& counts, At at, int lo,
                  int hi, int perItem, TCountTable& table) {
  if (items.empty()) return false;
  const std::int64_t range = std::int64_t{hi} - lo + 1;
  if (range > std::int64_t{perItem} * static_cast<std::int64_t>(items.size()) + 4096) return false;
  CountingPass(items, scratch, counts, static_cast<std::size_t>(range),
               [&](const T& item) { return static_cast<std::size_t>(at(item) - lo); });
  // Value v's run ends (the count at or below it) at v - lo + 1; entry 0
  // is 0, and the entry past hi's (the start of a step past the last, which
  // no item takes) holds all of them.
  table = {counts.data(), lo, range};
  return true;
}

// The same over steps of 2^shift values, as narrow as leave no more than
// perItem steps an item (plus 4,096), for values spread too wide for one
// entry each: within a step, the items are then put in order by less (an
// insertion sort, as a step mostly holds one value or a few; a full sort
// should it hold many in disorder). The table then tells where each step's
// run lies.
struct TStepTable {
  const int* starts = nullptr;  // step b's run: [starts[b], starts[b + 1])
  std::int64_t lo = 0, steps = 0;
  int shift = 0;
  std::size_t all = 0;
  // How many items lie at or below v; valueAt(i): the value of the i-th.
  template <class ValueAt>
  std::size_t AtOrBelow(std::int64_t v, ValueAt valueAt) const {
    if (v < lo) return 0;
    const std::int64_t step = (v - lo) >> shift;
    if (step >= steps) return all;
    auto first = static_cast<std::size_t>(starts[step]), end = static_cast<std::size_t>(starts[step + 1]);
    // Most steps hold one value (many items of it, as a row's links leave
    // from one y): the run then lies all at or below v, or all above.
    if (first == end || valueAt(end - 1) <= v) return end;
    while (first < end) {
      const std::size_t mid = first + (end - first) / 2;
      if (valueAt(mid) <= v)
        first = mid + 1;
      else
        end = mid;
    }
    return first;
  }
};

template <class T, class At, class Less>
void StepSort(std::vector<T>& items, std::vector<T>& scratch, std::vector<int>& counts, At at, int lo, int hi,
              int perItem, Less less, TStepTable& table) {
  const std::int64_t range = std::int64_t{hi} - lo + 1;
  const std::int64_t most = std::int64_t{perItem} * static_cast<std::int64_t>(items.size()) + 4096;
  int shift = 0;
  while ((range >> shift) > most) ++shift;
  const std::int64_t steps = ((range - 1) >> shift) + 1;
  CountingPass(items, scratch, counts, static_cast<std::size_t>(steps), [&](const T& item) {
    return static_cast<std::size_t>((std::int64_t{at(item)} - lo) >> shift);
  });
  // Items out of order lie within one step (the steps are in order), so
  // the insertion sort moves each only past its step's neighbours.
  std::size_t moves = 0;
  const std::size_t budget = 8 * items.size() + 64;
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (!less(items[i], items[i - 1])) continue;
    T item = items[i];
    std::size_t j = i;
    for (; j > 0 && less(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
    moves += i - j;
    if (moves > budget) {
      std::stable_sort(items.begin(), items.end(), less);
      break;
    }
  }
  table = {counts.data(), lo, steps, shift, items.size()};
}

// Gives the link these points. Kept in line where the hand-over gives
// thousands of links their two or three points each: a call for each cost
// more than the copy it makes.
[[gnu::always_inline]] inline void GivePoints(TVXTaskLink* link, const tagPOINT* from, std::size_t count) {
  // A link's array from an earlier layout is reused when the points fit
  // in it (a layout again after a small change mostly finds the same).
  if (!link->Bridges || static_cast<std::size_t>(link->BridgeCount) < count) {
    delete[] link->Bridges;
    link->Bridges = nullptr;  // and no points, should new[] throw
    link->BridgeCount = 0;
    link->Bridges = new tagPOINT[count];
  }
  // Mostly two or three points: copied here, not by a call whose choice
  // among sizes costs more than the copy.
  tagPOINT* const to = link->Bridges;
  for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
  link->BridgeCount = static_cast<std::int32_t>(count);
}

}  // namespace

// Only when it does can a look meet its own link among the crossings. The
// segments next to a look end on it, so only those further along the route
// are asked.
bool TNCRouter::OwnRouteAcross(const TVXTaskLink& link, const TNCRouterBuffers::TSweepLook& look) {
  const int s = link.BridgeSegment;
  for (int k = 0; k + 1 < link.PointCount; ++k) {
    if (k >= s - 1 && k <= s + 1) continue;
    const tagPOINT &p = link.Points[k], &q = link.Points[k + 1];
    if (p.y == q.y && look.y1 < p.y && p.y < look.y2 && std::min(p.x, q.x) < look.x && look.x < std::max(p.x, q.x))
      return true;
  }
  return false;
}

void TNCRouter::BuildTaskLinkBridge(TVXTaskLink* link) { BuildTaskLinkBridges({link}); }

void TNCRouter::BuildTaskLinkBridges(const std::vector<TVXTaskLink*>& carriers) {
  std::vector<int> carrierOrders;
  for (const TVXTaskLink* link : carriers) carrierOrders.push_back(OrderOf(link));
  DrawnLinks();
  BuildBridges(carriers, carrierOrders);
}

void TNCRouter::TSweepRecorder::GrowFlats() {
  const std::size_t used = static_cast<std::size_t>(NextFlat - B.flats.data());
  B.flats.resize(std::max<std::size_t>(2 * B.flats.size(), used + 1024));
  NextFlat = B.flats.data() + used;
  FlatsEnd = B.flats.data() + B.flats.size();
}

void TNCRouter::BuildBridges(const std::vector<TVXTaskLink*>& carriers, const std::vector<int>& carrierOrders,
                             bool give) {
  TSweepRecorder recorder(B, carriers.size());
  for (std::size_t c = 0, count = carriers.size(); c < count; ++c)
    recorder.Look(*carriers[c], carrierOrders[c], static_cast<int>(c));
  for (std::size_t d = 0, count = B.drawn.size(); d < count; ++d) recorder.Flats(*B.drawn[d], B.drawnOrders[d]);
  Recorded = recorder.Recorded();
  // The caller that hands the points over itself reads every carrier's run.
  if (!give) B.bridgeRuns.assign(carriers.size(), {0, 0});
  SweepBridges(carriers.size());
  if (!give) return;
  const std::vector<std::pair<std::size_t, std::size_t>>& runs = B.bridgeRuns;
  const std::uint64_t* const given = B.given.data();
  for (std::size_t c = 0; c < carriers.size(); ++c)
    if (given[c >> 6] >> (c & 63) & 1) GiveBridges(carriers[c], runs[c]);
}

void TNCRouter::HandOverRecordedBridges() {
  const std::vector<std::pair<std::size_t, std::size_t>>& runs = B.bridgeRuns;
  TVXTaskLink* const* const drawn = B.drawn.data();
  const tagPOINT* const kept = B.kept.data();
  // The holders below come in the order they were routed: whether each
  // was given points is read from a bit a carrier, not from its run (a
  // table larger than the cache, read at random).
  const std::uint64_t* const given = B.given.data();
  // The carriers given points, in the list's order, from the sweep's bits:
  // the links lie in memory in that order, but far apart at 100k, so each
  // is fetched some carriers ahead; a look at every carrier's run instead
  // guessed wrong at every other one whether it had any.
  std::vector<int>& takers = B.takers;
  takers.resize(RunsMade);
  int* const taker = takers.data();
  std::size_t count = 0;
  for (std::size_t w = 0, words = B.given.size(); w < words; ++w)
    for (std::uint64_t bits = given[w]; bits != 0; bits &= bits - 1)
      taker[count++] = static_cast<int>(w << 6 | static_cast<std::size_t>(std::countr_zero(bits)));
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kLinksAhead < count) __builtin_prefetch(&drawn[taker[i + kLinksAhead]]->Bridges, 1);
    const auto c = static_cast<std::size_t>(taker[i]);
    GivePoints(drawn[c], kept + runs[c].first, runs[c].second - runs[c].first);
  }
  for (const TNCRouterBuffers::THolder& holder : B.holders) {
    const auto c = static_cast<std::size_t>(holder.carrier);
    if (holder.carrier >= 0 && given[c >> 6] >> (c & 63) & 1) continue;
    delete[] holder.link->Bridges;
    holder.link->Bridges = nullptr;
    holder.link->BridgeCount = 0;
  }
}

void TNCRouter::SweepBridges(std::size_t carriers) {
  std::vector<TNCRouterBuffers::TSweepLook>& looks = B.looks;
  const std::size_t lookCount = Recorded.looks;
  const int xLo = Recorded.xLo, xHi = Recorded.xHi;
  looks.resize(lookCount);
  // The looks by x, in any order within one x. Their xs are gap lines
  // between columns and a few pixels left of them, so mostly a counting
  // sort orders them, and its table answers both lookups of every
  // horizontal segment (about two segments a look; the flat and layered
  // plans' charts are 13 to 20 pixels wide a look).
  TCountTable lookTable;
  const auto lookX = [](const TNCRouterBuffers::TSweepLook& l) { return l.x; };
  const bool counted = CountingSort(looks, B.lookScratch, B.lookCounts, lookX, xLo, xHi, 32, lookTable);
  if (!counted)
    NCRadixSort(looks, B.lookScratch,
                [](const auto& l) { return static_cast<std::uint32_t>(l.x) ^ 0x80000000u; });

  // A segment over the sweep line, ordered by y and then its place (the
  // link's place in the list, below 2^29: no project holds half a billion
  // links, and the segment's first point, below 8) packed into one number,
  // y with its sign bit flipped.
  auto overKey = [](int y, std::uint32_t place) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(y) ^ 0x80000000u) << 32 | place;
  };
  // The y of a key as it orders the keys (its row: y with its sign bit
  // flipped, so that rows compare as ys do, and differ by as much), and
  // back.
  auto rowOf = [](int y) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(y) ^ 0x80000000u); };
  auto yOfRow = [](std::uint64_t row) { return static_cast<int>(static_cast<std::uint32_t>(row) ^ 0x80000000u); };
  auto overY = [&yOfRow](std::uint64_t key) { return yOfRow(key >> 32); };

  // A horizontal segment crosses a look strictly between its ends, so it is
  // over the line for the looks from the first right of its left end to
  // the last left of its right end, and for no look when there are none
  // such (most segments: three in four along hubs' links, a quarter to two
  // fifths elsewhere). lookSpan(lo, hi) gives those looks as [first, end).
  int yLo = std::numeric_limits<int>::max(), yHi = std::numeric_limits<int>::min();
  // Each span is counted under the look it joins the set at and the look
  // it leaves it before as it is made (at m + 2: summed, look m's run
  // starts at m + 1, and once filled ends there, where m + 1's starts).
  B.enterStart.assign(lookCount + 3, 0);
  B.leaveStart.assign(lookCount + 3, 0);
  int* const enterStart = B.enterStart.data();
  int* const leaveStart = B.leaveStart.data();
  std::vector<TNCRouterBuffers::TSweepSpan>& spans = B.spans;
  std::size_t spanCount = 0;
  if (spans.size() < Recorded.flats) spans.resize(Recorded.flats);
  const auto gather = [&](auto lookSpan) {
    TNCRouterBuffers::TSweepSpan* const out = spans.data();
    const TNCRouterBuffers::TFlat* const flats = B.flats.data();
    for (std::size_t f = 0, count = Recorded.flats; f < count; ++f) {
      const TNCRouterBuffers::TFlat& flat = flats[f];
      const auto [first, end] = lookSpan(flat.lo, flat.hi);
      if (first >= end) continue;
      out[spanCount++] = {overKey(flat.y, flat.place), static_cast<int>(first), static_cast<int>(end)};
      ++enterStart[first + 2];
      ++leaveStart[end + 2];
      yLo = std::min(yLo, flat.y);
      yHi = std::max(yHi, flat.y);
    }
  };
  if (lookCount == 0) {
  } else if (counted) {
    gather([&lookTable](int lo, int hi) {
      return std::pair{lookTable.AtOrBelow(lo), lookTable.AtOrBelow(std::int64_t{hi} - 1)};
    });
  } else {
    std::vector<int>& xs = B.lookXs;
    xs.clear();
    for (const auto& look : looks) xs.push_back(look.x);
    TNCXSteps& steps = B.lookSteps;
    steps.Build(xs);
    const TNCXSteps::TView lookView = steps.View();
    gather([&](int lo, int hi) {
      // The first look right of lo tells whether any is left of hi, so a
      // segment over no look (most along hubs' links) takes one search.
      const std::size_t first = lookView.CountAtOrBelow(lo);
      if (first == lookCount || xs[first] >= hi) return std::pair{first, first};
      return std::pair{first, lookView.CountAtOrBelow(std::int64_t{hi} - 1)};
    });
  }
  spans.resize(spanCount);
  // The spans by y, so a span's place among them (its rank) stands for it
  // in the set, and a look's walk from its upper end meets the crossings
  // row by row. Within one y the spans come in the order they were
  // recorded: a look keeps one point for the row whichever of them it
  // meets first, tells its own link's by the place in the key, and where
  // it must take the first ones in link order (the long way below) sorts
  // them by place itself. When their ys are few (the rows of a short
  // chart, as hubs' plans make), a counting sort, whose table then finds
  // where each look's walk starts.
  TCountTable spanTable;
  TStepTable spanSteps;
  const auto spanY = [&overY](const TNCRouterBuffers::TSweepSpan& span) { return overY(span.key); };
  const bool countedYs = CountingSort(spans, B.spanScratch, B.spanCounts, spanY, yLo, yHi, 4, spanTable);
  std::vector<std::uint64_t>& spanKeys = B.spanKeys;
  spanKeys.resize(spans.size());
  if (!countedYs && !spans.empty()) {
    // Else by steps of some tens of pixels, no more of them than spans:
    // the ys are rows and the few nudged off each, a row's height apart,
    // so a step holds one row's or none, and the few spans a step holds
    // are put in order, or searched where a walk starts, at less cost than
    // a table of a step for every few pixels takes to clear and sum.
    StepSort(
        spans, B.spanScratch, B.spanCounts, spanY, yLo, yHi, 1,
        [&overY](const TNCRouterBuffers::TSweepSpan& a, const TNCRouterBuffers::TSweepSpan& b) {
          return overY(a.key) < overY(b.key);
        },
        spanSteps);
  }
  // The spans' ranks by the look they join the set at and by the look they
  // leave it before, in one pass with their keys.
  for (std::size_t m = 1; m < lookCount + 3; ++m) {
    enterStart[m] += enterStart[m - 1];
    leaveStart[m] += leaveStart[m - 1];
  }
  B.entering.resize(spans.size());
  B.leaving.resize(spans.size());
  int* const entering = B.entering.data();
  int* const leaving = B.leaving.data();
  std::uint64_t* const keys = spanKeys.data();
  for (std::size_t r = 0; r < spans.size(); ++r) {
    const TNCRouterBuffers::TSweepSpan& span = spans[r];
    keys[r] = span.key;
    entering[enterStart[span.first + 1]++] = static_cast<int>(r);
    leaving[leaveStart[span.end + 1]++] = static_cast<int>(r);
  }

  // Only as many points as the project has links are recorded, the first
  // ones met in link order.
  const std::size_t capacity = static_cast<std::size_t>(std::max(Project.TaskLinkIterator.Count(), 0));
  TNCRankSet& over = B.over;
  over.Reset(spans.size());
  // Calls f on the key of every span over the line below y (further down
  // the chart), in key order, while f returns true.
  const auto forEachBelow = [&over, &overY, keys = spanKeys.data(), spanTable, countedYs, spanSteps](int y, auto f) {
    over.ForEachFrom(countedYs ? spanTable.AtOrBelow(y)
                               : spanSteps.AtOrBelow(y, [&](std::size_t r) { return overY(keys[r]); }),
                     [&](std::size_t rank) { return f(keys[rank]); });
  };
  const auto orderOf = [](std::uint64_t key) { return static_cast<int>(key >> 3 & 0x1FFFFFFFu); };
  std::vector<TCandidate>& crossings = B.crossings;
  std::vector<int>& ys = B.ys;
  // Every carrier's points, a run each, handed to the links in list order
  // after the sweep (the looks come in x order, the links' memory in list
  // order). A look crosses no more segments than are over the line, so
  // room for that many is made ahead and its points written through a
  // pointer; the buffer only grows, and the runs tell which points are
  // this sweep's.
  std::vector<tagPOINT>& kept = B.kept;
  std::size_t keptCount = 0, runsMade = 0;
  std::size_t overCount = 0;
  std::vector<std::pair<std::size_t, std::size_t>>& runs = B.bridgeRuns;
  // Only the runs given are read, found by their bits: at flat 10k an
  // empty run for every carrier wrote 160 KB a pass.
  runs.resize(carriers);
  // A bit for each carrier given a run: the hand-over visits those alone.
  B.given.assign((carriers + 63) / 64, 0);
  std::uint64_t* const given = B.given.data();
  // Mostly no carrier's own route lies across its look (a route's segments
  // next to its bridge segment end on it), and then the sweep asks no
  // crossing whose it is. Kept in line: out of line, the sweep reads every
  // name it shares with this function through memory, and costs more than
  // the test spares.
  const auto sweep = [&](auto testOwn) __attribute__((always_inline)) {
    for (std::size_t m = 0; m < lookCount; ++m) {
      for (int i = leaveStart[m]; i < leaveStart[m + 1]; ++i) over.Erase(static_cast<std::size_t>(leaving[i]));
      for (int i = enterStart[m]; i < enterStart[m + 1]; ++i) over.Insert(static_cast<std::size_t>(entering[i]));
      overCount += static_cast<std::size_t>((enterStart[m + 1] - enterStart[m]) - (leaveStart[m + 1] - leaveStart[m]));
      if (overCount == 0) continue;
      if (kept.size() < keptCount + overCount) kept.resize(std::max(2 * kept.size(), keptCount + overCount));
      tagPOINT* const first = kept.data() + keptCount;
      tagPOINT* out = first;
      // The carrier's crossings: the segments over the line strictly
      // between its ends, but its own.
      const TNCRouterBuffers::TSweepLook& look = looks[m];
      // A bridge point at a row, unless it lies within 3 pixels below the
      // last (the crossings are met row by row, compared as the keys hold
      // them).
      std::uint64_t nextRow = 0;
      // Which rows lie so close follows no pattern: the point is written
      // either way (there is room for every crossing) and kept or not.
      const auto keep = [&out, &nextRow, &yOfRow, x = look.x](std::uint64_t row) {
        const bool kept = row >= nextRow;
        *out = {x, yOfRow(row)};
        out += kept;
        nextRow = kept ? row + 3 : nextRow;
      };
      const std::uint64_t endRow = rowOf(look.y2);
      if (overCount <= capacity) {
        // The set hands the crossings over by y, the order the points are
        // kept in, so they go straight in.
        forEachBelow(look.y1, [&](std::uint64_t key) {
          const std::uint64_t row = key >> 32;
          if (row >= endRow) return false;
          if (!testOwn || orderOf(key) != look.order) keep(row);
          return true;
        });
      } else {
        // More segments over the line than the cap might cut the crossings
        // to the first ones in link order: the long way.
        crossings.clear();
        forEachBelow(look.y1, [&](std::uint64_t key) {
          const int y = overY(key);
          if (y >= look.y2) return false;
          if (orderOf(key) != look.order)
            crossings.push_back({static_cast<std::uint64_t>(orderOf(key)), static_cast<int>(key & 7), y});
          return true;
        });
        if (crossings.size() > capacity) {
          std::sort(crossings.begin(), crossings.end());
          crossings.resize(capacity);
        }
        ys.clear();
        for (const TCandidate& c : crossings) ys.push_back(c.value);
        std::sort(ys.begin(), ys.end());
        for (int y : ys) keep(rowOf(y));
      }
      if (out == first) continue;
      const std::size_t made = static_cast<std::size_t>(out - first);
      const auto carrier = static_cast<std::size_t>(look.carrier);
      runs[carrier] = {keptCount, keptCount + made};
      given[carrier >> 6] |= std::uint64_t{1} << (carrier & 63);
      keptCount += made;
      ++runsMade;
    }
  };
  if (Recorded.ownAcross)
    sweep(std::true_type{});
  else
    sweep(std::false_type{});
  RunsMade = runsMade;
}

void TNCRouter::GiveBridges(TVXTaskLink* link, std::pair<std::size_t, std::size_t> run) const {
  GivePoints(link, B.kept.data() + run.first, run.second - run.first);
}

}  // namespace KWPrjStruct
