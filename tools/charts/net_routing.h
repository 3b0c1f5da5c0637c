#pragma once
// Routes of the network chart's links: orthogonal polylines of 2, 4 or 6
// points from the right edge of the predecessor's box to 8 pixels left of
// the successor's, through the gaps between columns and rows; inner
// segments nudged a few pixels off earlier routes; and the points where
// other links' horizontal segments cross a route's vertical segment, where
// the link drawer puts a hop. Routes live in the links' route cache.
//
// The router is made for one pass over a laid-out grid: it indexes the
// occupied cells and, as links are routed, their inner segments by x and y,
// so each candidate search looks only at nearby segments and still takes
// them in the order of the project's link list. Bridges come from one sweep
// left to right over the bridge segments, keeping the horizontal segments
// of all routes that lie across the sweep line ordered by y, so each bridge
// segment meets only the segments it crosses; a horizontal segment that no
// bridge segment lies across never joins the sweep.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "tools/charts/net_chart_flat_map.h"
#include "tools/charts/net_chart_layout.h"
#include "tools/charts/net_rank_set.h"
#include "tools/model/model.h"

namespace KWPrjStruct {

// Inner segments of routed links by their line (the x of a vertical one,
// the y of a horizontal one) and their extent along it. A bucket of 64
// pixels of line (a nudge at the usual gaps reaches 15 to 20, so most
// searches read one bucket, and the default cells, 360 by 90 pixels, put
// gap lines far enough apart that a bucket seldom holds two lines'
// segments) keeps its segments in chains of blocks through one array: a
// short segment in each band of 4,096 pixels of extent it meets, a long
// one in the bucket's list of long ones; and the bucket's blocks, of every
// band, are linked once more in a list of their own, which a search over
// many bands reads instead (taking a segment over two bands in its first).
// So a search near one line visits the segments of the bands it meets and
// the long ones, not every segment ever routed along that line; adding
// costs no allocation of its own, and a segment is written once for each
// band it is filed in. Each chain is kept twice over, for the
// segments stored from low to high and for the rest, so a search can leave
// out the rest in the same lookups (see TNCRouter::AlingALine). A block
// holds kBlock segments field by field, so a nudge search (Collect) tests
// a whole block at once and reads out only the segments it takes: along a
// crowded gap line nearly every segment it visits is taken, and over half
// its searches stop at the cap.
class TNCSegmentIndex {
 public:
  struct TSegment {
    std::uint64_t order;  // the link's serial: the project's link list is by serial
    int segment;          // index of its first point
    int from, to;         // extent along the line, as stored
    int line;
  };
  // A segment Collect takes: its place in the order of the link list and
  // along the route (order << 3 | segment), and its line.
  struct THit {
    std::uint64_t place;
    int line;
  };
  static constexpr std::size_t kBlock = 8;

  void Clear() {
    Heads.Clear();
    Last.heads = nullptr;
    Buckets.Clear();
    Ends.Clear();
    Used = 0;
    LongOnes = 0;
  }
  // Whether the segments added from now on count in SurelyOverlapping, for
  // about this many segments: a cost to every segment that pays off only
  // where many of them share an end (one node's many links). Call it on an
  // empty index.
  void CountEnds(bool count, std::size_t segments) {
    EndsCounted = count;
    if (count) Ends.Reserve(2 * segments);
  }
  // Room for the blocks of about this many segments, made when the first
  // block is (a pass with no segment takes none): a plan's first pass would
  // otherwise move them all at each growth, and fault in the pages of
  // every size on the way. The plans seen file a block for every 4 to 8
  // segments, so one for every 2 is seldom outgrown (and then the blocks
  // grow as before), and is about what growth by doubling reserves anyway.
  void Reserve(std::size_t segments) { BlocksWanted = segments / 2; }
  void Add(const TSegment& s) {
    const int bucket = s.line >> kLineBits;
    const int first = std::min(s.from, s.to) >> kBandBits, last = std::max(s.from, s.to) >> kBandBits;
    if (last - first < kShortBands) {
      for (int band = first; band <= last; ++band) Push(bucket, band, band << kBandBits, s);
    } else {
      Push(bucket, kLongBand, kAnyLow, s);
      ++LongOnes;
    }
    if (EndsCounted) AddEnds(s);
  }
  // How many segments on line, at the least, strictly overlap one stored
  // from a to b (as Collect counts them), from the ascending segments
  // stored on that line with an end at a or b alone: routes fanning out
  // of one node, or into one, share an end. An ascending one from a ends
  // either inside a to b or past b, so it overlaps, unless it ends at b;
  // one to b alike, unless it starts at a; and those from a to b are
  // among both, so at least as many overlap as the two counts differ.
  // None while the ends are not counted (see CountEnds).
  std::size_t SurelyOverlapping(int line, int a, int b) const {
    if (!EndsCounted || a >= b) return 0;
    const TEnds* starting = Ends.Find(Key(line, a));
    const TEnds* ending = Ends.Find(Key(line, b));
    const int out = starting ? starting->from : 0, in = ending ? ending->to : 0;
    return static_cast<std::size_t>(out > in ? out - in : in - out);
  }
  // Calls f once on every segment whose line lies in [lineLo, lineHi] and
  // whose extent meets [lo, hi] (ends included), in no particular order,
  // until f returns false; with ascendingOnly, only on those stored from
  // low to high (from < to).
  template <class F>
  void ForEach(int lineLo, int lineHi, int lo, int hi, bool ascendingOnly, F&& f) const {
    const auto meets = [&](const TSegment& s) {
      return s.line >= lineLo && s.line <= lineHi && std::min(s.from, s.to) <= hi && std::max(s.from, s.to) >= lo;
    };
    Chains(lineLo, lineHi, lo, hi, [&](const THeads* heads, bool inBucket, int bandLow) {
      return Visit(heads, inBucket, ascendingOnly, [&](const TBlock& block, bool) {
        if (inBucket) bandLow = block.low;
        for (std::size_t i = 0; i < block.count; ++i) {
          const TSegment s{block.place[i] >> 3, static_cast<int>(block.place[i] & 7), block.from[i], block.to[i],
                           block.line[i]};
          if (std::min(s.from, s.to) >= bandLow && meets(s) && !f(s)) return false;
        }
        return true;
      });
    });
  }
  // Writes to hits every segment whose line lies in [lineLo, lineHi] and
  // whose extent strictly overlaps that of a segment stored from a to b:
  // an end of one strictly inside the other, so equal extents do not
  // overlap, and a search that does not ascend (a >= b) meets only
  // ascending segments. Returns how many it wrote, in no particular order;
  // past cap it may stop (hits holds room for cap + kBlock). With
  // earliest, also tells there the one of least place among them, when it
  // wrote any: a nudge's first stop, found as they are written instead of
  // by one more scan of them all.
  std::size_t Collect(int lineLo, int lineHi, int a, int b, THit* hits, std::size_t cap,
                      THit* earliest = nullptr) const;

 private:
  static constexpr int kLineBits = 6;
  static constexpr int kBandBits = 12;
  static constexpr int kShortBands = 2;   // a segment over more bands is long
  static constexpr int kWideSearch = 4;   // a search over more bands reads the bucket's blocks
  static constexpr int kLongBand = std::numeric_limits<int>::max();
  static constexpr int kAnyLow = std::numeric_limits<int>::min();
  static std::uint64_t Key(int bucket, int band) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(bucket)) << 32 | static_cast<std::uint32_t>(band);
  }
  // Up to kBlock segments of one chain, the newest block first in it.
  struct TBlock {
    TBlock() {}  // left unset: Push sets what is read
    int from[kBlock], to[kBlock], line[kBlock];
    std::uint64_t place[kBlock];
    std::size_t count;
    int next;          // the chain's block before, or -1
    int nextInBucket;  // the bucket's block made before, or -1
    int low;           // the lowest low end of a segment first filed here (see Add)
  };
  // A key's two chains: segments stored from low to high, and the rest.
  struct THeads {
    int ascending = -1, rest = -1;
  };
  // Files s in the band's chain of the bucket, where a segment whose low
  // end lies below low is filed in an earlier band too.
  void Push(int bucket, int band, int low, const TSegment& s) {
    const bool ascending = s.from < s.to;
    const std::uint64_t key = Key(bucket, band);
    if (!Last.heads || key != Last.key) {
      Last.heads = &Heads.Emplace(key);
      Last.key = key;
    }
    THeads& heads = *Last.heads;
    int& head = ascending ? heads.ascending : heads.rest;
    if (head < 0 || Blocks[static_cast<std::size_t>(head)].count == kBlock) {
      // Blocks of an earlier pass are taken again as they are: only the
      // entries up to count are ever read.
      if (Used == Blocks.size()) Grow();
      TBlock& fresh = Blocks[Used];
      fresh.count = 0;
      fresh.next = head;
      fresh.low = low;
      THeads& blocks = Buckets.Emplace(static_cast<std::uint32_t>(bucket));
      int& last = ascending ? blocks.ascending : blocks.rest;
      fresh.nextInBucket = last;
      last = head = static_cast<int>(Used++);
    }
    TBlock& block = Blocks[static_cast<std::size_t>(head)];
    block.from[block.count] = s.from;
    block.to[block.count] = s.to;
    block.line[block.count] = s.line;
    block.place[block.count] = s.order << 3 | static_cast<unsigned>(s.segment);
    ++block.count;
  }
  // One more block past those in use, in the room Reserve asked for when
  // there is none left.
  [[gnu::noinline]] void Grow() {
    if (Blocks.size() == Blocks.capacity() && Blocks.size() < BlocksWanted) Blocks.reserve(BlocksWanted);
    Blocks.emplace_back();
  }
  // Calls chain(heads, inBucket, bandLow) on the chains a search over
  // lines [lineLo, lineHi] and extent [lo, hi] reads (heads null: none),
  // until it returns false: a band's or the long ones, where a segment
  // whose low end lies below bandLow is met in another of them, or with
  // inBucket a bucket's blocks, where it is met in another block when its
  // low end lies below the block's low.
  template <class F>
  [[gnu::always_inline]] void Chains(int lineLo, int lineHi, int lo, int hi, F&& chain) const {
    const int first = lo >> kBandBits, last = hi >> kBandBits;
    for (int bucket = lineLo >> kLineBits; bucket <= lineHi >> kLineBits; ++bucket) {
      if (last - first >= kWideSearch) {
        if (!chain(Buckets.Find(static_cast<std::uint32_t>(bucket)), true, kAnyLow)) return;
        continue;
      }
      for (int band = first; band <= last; ++band) {
        // A short segment over several bands is taken in the first band
        // it shares with the search: past the search's first band, the
        // one it starts in.
        if (!chain(FindHeads(Key(bucket, band)), false, band == first ? kAnyLow : band << kBandBits)) return;
      }
      // Long segments are rare (a gap line seldom runs over two bands
      // of rows): with none filed, their lookup is left out.
      if (LongOnes != 0 && !chain(FindHeads(Key(bucket, kLongBand)), false, kAnyLow)) return;
    }
  }
  // Calls f(block, ascending) on the blocks of the chains (those of a
  // bucket with inBucket), ascending on the chain of ascending segments,
  // while it returns true; false when it stopped.
  template <class F>
  [[gnu::always_inline]] bool Visit(const THeads* heads, bool inBucket, bool ascendingOnly, F&& f) const {
    if (!heads) return true;
    const auto next = [this, inBucket](int i) {
      const TBlock& block = Blocks[static_cast<std::size_t>(i)];
      return inBucket ? block.nextInBucket : block.next;
    };
    for (int i = heads->ascending; i >= 0; i = next(i))
      if (!f(Blocks[static_cast<std::size_t>(i)], true)) return false;
    if (ascendingOnly) return true;
    for (int i = heads->rest; i >= 0; i = next(i))
      if (!f(Blocks[static_cast<std::size_t>(i)], false)) return false;
    return true;
  }
  // Which of a block's segments Collect takes, a bit each (see there), by
  // the kind of chain and search.
  enum TTaken { kAscendingOnAscending, kAcrossOnAscending, kOnRest };
  template <TTaken kind>
  [[gnu::always_inline]] static inline unsigned Taken(const TBlock& block, int lineLo, int lineHi, int bandLow, int a, int b);
  // Keys are a bucket and a band, both small: one multiply spreads them
  // (the map takes the low bits, which the fold brings the bucket into).
  struct TKeyHash {
    std::size_t operator()(std::uint64_t k) const {
      const std::uint64_t h = k * 0x9E3779B97F4A7C15ull;
      return static_cast<std::size_t>(h ^ h >> 32);
    }
  };
  TNCFlatMap<std::uint64_t, THeads, TKeyHash> Heads;
  // The key a segment was last filed under, and its heads in Heads (null:
  // none), kept where every entry into Heads is made, so valid across its
  // growth. Routes leave a node one after another into the same gap, so
  // the next segment filed, and the nudge's search before it, mostly ask
  // for that same key, and skip the hash and the probe. A copied index
  // starts without it (it points into the map it came from).
  struct TLastHeads {
    TLastHeads() = default;
    TLastHeads(const TLastHeads&) {}
    TLastHeads& operator=(const TLastHeads&) {
      heads = nullptr;
      return *this;
    }
    std::uint64_t key = 0;
    THeads* heads = nullptr;
  };
  TLastHeads Last;
  const THeads* FindHeads(std::uint64_t key) const {
    return Last.heads && key == Last.key ? Last.heads : Heads.Find(key);
  }
  TNCFlatMap<std::uint64_t, THeads, TKeyHash> Buckets;  // each bucket's blocks
  // Ascending segments by a point of their line (Key(line, value)): how
  // many start there and how many end there.
  struct TEnds {
    int from = 0, to = 0;
  };
  void AddEnds(const TSegment& s);
  TNCFlatMap<std::uint64_t, TEnds, TKeyHash> Ends;
  bool EndsCounted = false;
  std::vector<TBlock> Blocks;
  std::size_t Used = 0;  // blocks in use this pass: the first ones
  std::size_t LongOnes = 0;  // long segments filed this pass
  std::size_t BlocksWanted = 0;  // see Reserve
};

// Sorted x values (the bridge segments' lines) for "how many lie at or left
// of v", asked twice by every horizontal segment of a plan: the distinct
// values, and a table over x in steps of a power of two wide, giving the
// first value of each step, so an answer reads the table and a value or
// two after it instead of searching them all. The lines bunch a few pixels
// apart at each gap between columns, so the steps are made narrow enough
// (up to 16 a value) that a step seldom holds more than two values.
class TNCXSteps {
 public:
  // xs ascending.
  void Build(const std::vector<int>& xs);
  // The tables as plain numbers for a run of questions: a loop that also
  // appends to vectors would otherwise read each table's place again for
  // every question (the appends might have moved them, as far as the
  // compiler knows).
  class TView {
   public:
    // The number of xs at or below v.
    std::size_t CountAtOrBelow(std::int64_t v) const {
      if (Distinct == 0 || v < First) return 0;
      if (v >= Last) return static_cast<std::size_t>(All);
      const auto step = static_cast<std::size_t>((v - First) >> Shift);
      // The first value of the next step is above v, and every value before
      // this step's first is below it.
      const auto begin = static_cast<std::size_t>(Steps[step]), end = static_cast<std::size_t>(Steps[step + 1]);
      std::size_t above;
      if (end - begin > kScan) {
        // Values bunched into one step (a plan with a far outlier) are
        // searched.
        above = static_cast<std::size_t>(std::upper_bound(Values + begin, Values + end, v) - Values);
      } else {
        // Most steps hold none, one or two values, a different number from
        // one question to the next: the step's values and those after it
        // (all above v, as is the padding) are counted in a fixed run, with
        // no branch on how many there are.
        const int at = static_cast<int>(v);  // inside the values' range
        int n = 0;
        for (std::size_t i = 0; i < kScan; ++i) n += Values[begin + i] <= at;
        above = begin + static_cast<std::size_t>(n);
      }
      return static_cast<std::size_t>(Below[above]);
    }

   private:
    friend class TNCXSteps;
    const int* Values = nullptr;
    const int* Below = nullptr;
    const int* Steps = nullptr;
    std::size_t Distinct = 0;
    std::int64_t First = 0, Last = 0;  // the smallest and the largest value
    int All = 0;                       // how many xs
    int Shift = 0;
  };
  TView View() const {
    TView view;
    view.Values = Values.data();
    view.Below = Below.data();
    view.Steps = Steps.data();
    view.Distinct = Distinct;
    if (Distinct != 0) {
      view.First = Values.front();
      view.Last = Values[Distinct - 1];
    }
    view.All = Below.empty() ? 0 : Below.back();
    view.Shift = Shift;
    return view;
  }
  // The number of xs at or below v.
  std::size_t CountAtOrBelow(std::int64_t v) const { return View().CountAtOrBelow(v); }

 private:
  static constexpr std::size_t kScan = 2;
  static constexpr int kFinerBits = 4;  // steps up to 2^4 times as many as values
  std::vector<int> Values;    // the distinct xs, then kScan times the largest int
  std::size_t Distinct = 0;   // how many distinct xs
  std::vector<int> Below;     // how many xs lie below each distinct one; all of them last
  std::vector<int> Steps;     // the first value at or right of each step's left end
  int Shift = 0;
};

// What a router works in, kept by the chart between passes so that laying
// out a large plan again reuses its memory instead of faulting in fresh
// pages.
struct TNCRouterBuffers {
  // Outline nodes (their places in the outline) sorted by cell, outline
  // order within one, and where each row's start among them (from the
  // topmost row; one past the bottom row's last), when kept.
  struct TCellNode {
    std::uint64_t key;  // row, column
    int node;
  };
  std::vector<TCellNode> cellNodes, cellScratch;
  std::vector<int> rowStart;
  // The links each outline node routes in a pass, topmost successor first,
  // in the order they are routed, the cells' (cell i of cellNodes routes
  // [firstOut[i], firstOut[i + 1])): routing reads them one after the
  // other, and the links they lead to, which lie about memory in that
  // order, can be fetched ahead.
  struct TOutLink {
    TVXTaskLink* link;
    int col, row;  // the successor's cell
    // The link's place in the link list and among the drawn links, when
    // it was met there (else -1).
    int order = -1, carrier = -1;
  };
  std::vector<TOutLink> outLinks, nodeOutLinks;
  std::vector<int> firstOut;
  std::vector<int> cellRank;  // each outline node's place in cellNodes
  // The same links met in the link list, with their predecessors' places
  // in the outline (their cells' places once filed), before they are filed
  // by predecessor.
  std::vector<TOutLink> listedOut;
  std::vector<int> listedFrom;
  TNCSegmentIndex vertical, horizontal;                 // inner segments of routed links
  std::vector<TVXTaskLink*> links;                      // the project's link list
  std::vector<TVXTaskLink*> drawn;                      // its links with both ends visible
  std::vector<int> drawnOrders;                         // and their places in the link list
  // The bridge sweep: the looks (the carriers' bridge segments) in x order,
  // and the horizontal segments that some look lies strictly across, each
  // filed under the first look it is over and the look after its last.
  // Both are left unset when made, so that their buffers are grown ahead
  // of the writes at no cost.
  struct TSweepLook {
    TSweepLook() {}
    TSweepLook(int y1, int y2, int order, int x, int carrier)
        : y1(y1), y2(y2), order(order), x(x), carrier(carrier) {}
    int y1, y2;   // the open range of y
    int order;    // the carrier's link
    int x;
    int carrier;  // its place among the carriers
  };
  struct TSweepSpan {
    TSweepSpan() {}
    TSweepSpan(std::uint64_t key, int first, int end) : key(key), first(first), end(end) {}
    std::uint64_t key;  // the segment as the set orders it
    int first, end;     // the looks it is over: [first, end)
  };
  // A horizontal segment of a drawn route, as the sweep takes it: its
  // extent along its y and its place (the link's place in the list, then
  // the segment's first point, below 8).
  struct TFlat {
    TFlat() {}
    TFlat(int y, int lo, int hi, std::uint32_t place) : y(y), lo(lo), hi(hi), place(place) {}
    int y, lo, hi;
    std::uint32_t place;
  };
  // The looks and the horizontal segments, recorded in no particular
  // order: as each link is routed, where its route is at hand, or read
  // from the links. The looks' buffer holds exactly those recorded once
  // the sweep starts; the segments' only grows (see TNCRouter::TSweepInput).
  std::vector<TSweepLook> looks, lookScratch;
  std::vector<TFlat> flats;
  // Links that held bridge points when the pass reached them: those that
  // cross nothing now give them up. A carrier of -1 is none this pass.
  struct THolder {
    TVXTaskLink* link;
    int carrier;
  };
  std::vector<THolder> holders;
  std::vector<std::uint64_t> given;  // by carrier, a bit each: whether the sweep gave it points
  std::vector<int> takers;           // those carriers in order
  std::vector<int> lookCounts;  // a counting sort's table
  std::vector<int> lookXs;
  TNCXSteps lookSteps;
  std::vector<TSweepSpan> spans, spanScratch;  // spans, then sorted by key
  std::vector<std::uint64_t> spanKeys;         // the sorted spans' keys: a span's rank is its place here
  std::vector<int> spanCounts;                 // a counting sort's table over their ys (or steps of them)
  std::vector<int> enterStart, leaveStart;     // per look: where its segments start in entering / leaving
  std::vector<int> entering, leaving;          // the spans' ranks by first look / by end
  // Candidates of a search, taken in the order of the link list and then
  // along each route, as a scan of every link would meet them. The list
  // keeps its links by ascending serial, so serials order candidates as
  // list places do.
  struct TCandidate {
    std::uint64_t place;  // the link's order, then the segment's first point (below 8)
    int value;
    TCandidate() = default;
    TCandidate(std::uint64_t order, int segment, int value) : place(order << 3 | static_cast<unsigned>(segment)), value(value) {}
    bool operator<(const TCandidate& o) const { return place < o.place; }
  };
  TNCRankSet over;                    // the segments over the sweep line, by rank
  std::vector<TCandidate> crossings;  // of one bridge segment
  std::vector<int> ys;
  std::vector<tagPOINT> kept;                                 // bridge points of every carrier
  std::vector<std::pair<std::size_t, std::size_t>> bridgeRuns;  // a carrier's run of them (see SweepBridges)
};

class TNCRouter {
 public:
  // Without buffers the router keeps its own for its lifetime.
  TNCRouter(TVXProject& project, const TNCMetrics& metrics, TNCRouterBuffers* buffers = nullptr);
  // The same right after placement, from what it left of the outline (see
  // TNCPlacedOutline) instead of a visit to every node; placed cells that
  // are not one for each outline node are not taken, the nodes are read.
  TNCRouter(TVXProject& project, const TNCMetrics& metrics, const TNCPlacedOutline& placed,
            TNCRouterBuffers* buffers = nullptr);

  // Routes the links leaving the visible nodes of every cell (all nodes of
  // a shared cell, in outline order), topmost successor first, then
  // rebuilds every bridge. Links to a hidden node keep PointCount 0.
  void AlignTaskLinkPosition();
  // Routes the node's outgoing links not routed yet in this pass.
  void AlignTaskTaskLinkPosition(TVXPrjObject* node);
  // Routes one link and nudges its inner segments off the routed links.
  void AlignALink(TVXTaskLink* link);
  void AlignTaskLinkLines(tagPOINT* points, int count) {
    for (int i = 1; i < count - 2; ++i) AlingALine(points[i], points[i + 1]);
  }
  // Moves a vertical segment left, a horizontal one up or down, by at most a
  // quarter of the gap; raises for a slanted segment.
  void AlingALine(tagPOINT& a, tagPOINT& b);
  // Records where other links' horizontal segments cross the link's
  // bridge segment; nearer than 3 pixels to the last kept point: dropped.
  void BuildTaskLinkBridge(TVXTaskLink* link);
  // The same for several links at once, in one sweep across the chart.
  void BuildTaskLinkBridges(const std::vector<TVXTaskLink*>& links);

  // Up to this many neighbours a segment is nudged off; with more it stays.
  static constexpr int kMaxNeighbours = 20;

 private:
  using TCandidate = TNCRouterBuffers::TCandidate;
  // The outline's cells and link counts read from its nodes.
  void ReadOutline();
  // B.cellNodes, filled in outline order, sorted by cell, and the rows'
  // starts among them.
  void SortCells();
  // The outline's cells of a row: [first, last) in B.cellNodes.
  std::pair<std::size_t, std::size_t> RowCells(int row) const;
  // The column of the nearest node in the row right of col (the largest
  // int when none), and left of it (the smallest).
  int FirstTakenRightOf(int col, int row) const;
  int LastTakenLeftOf(int col, int row) const;
  // The project's links into B.links, those with both ends visible and
  // their places in the list into B.drawn and B.drawnOrders; with gather
  // (at a pass's start), also puts the drawn links the pass routes into
  // B.listedOut and B.listedFrom and resets the route of every other link
  // (those in B.listedOut are reset by GatherOutLinks or where routed),
  // noting in B.holders those it resets that held bridge points.
  void DrawnLinks(bool gather = false);
  // Resets the route of a link the pass leaves unrouted, noting it in
  // B.holders if it held bridge points (out of line: most links are
  // routed, and the loops that meet the others keep their names at hand).
  [[gnu::noinline]] void ResetUnrouted(TVXTaskLink* link);
  // BuildTaskLinkBridges with the carriers' places in the link list, over
  // the segments of the drawn links (B.drawn).
  // Without give, the points are left in B.kept and B.bridgeRuns (every
  // carrier's, an empty run where none) for the caller to hand over.
  void BuildBridges(const std::vector<TVXTaskLink*>& carriers, const std::vector<int>& carrierOrders, bool give = true);
  // Gives the link the bridge points of its run in B.kept.
  void GiveBridges(TVXTaskLink* link, std::pair<std::size_t, std::size_t> run) const;
  // What the sweep takes, as recorded in B.looks and B.flats.
  struct TSweepInput {
    std::size_t looks = 0, flats = 0;  // how many are recorded
    int xLo = std::numeric_limits<int>::max(), xHi = std::numeric_limits<int>::min();  // the looks' xs
    bool ownAcross = false;  // some carrier's own route lies across its look
  };
  // Records them, through cursors into room made ahead (a push for each
  // cost as much again as the rest of making it), kept in the recorder so
  // that a loop recording every route keeps them at hand.
  class TSweepRecorder {
   public:
    // Starts the records, with room for this many looks.
    TSweepRecorder(TNCRouterBuffers& buffers, std::size_t looks);
    // Records the look of a carrier (the link at order in the list), if
    // its route has one.
    void Look(const TVXTaskLink& link, int order, int carrier);
    // Records the horizontal segments of a drawn link's route.
    void Flats(const TVXTaskLink& link, int order);
    TSweepInput Recorded() const;

   private:
    [[gnu::noinline]] void GrowFlats();
    TNCRouterBuffers& B;
    TNCRouterBuffers::TSweepLook* NextLook;
    TNCRouterBuffers::TFlat *NextFlat, *FlatsEnd;
    TSweepInput In;
  };
  // Whether a horizontal segment of the carrier's own route lies strictly
  // across its look.
  static bool OwnRouteAcross(const TVXTaskLink& link, const TNCRouterBuffers::TSweepLook& look);
  // The sweep over what is recorded: each carrier's run of bridge points
  // into B.kept and B.bridgeRuns (by carrier, of this many; written only
  // for the carriers given points, whose bits in B.given it sets).
  void SweepBridges(std::size_t carriers);
  // Hands every drawn link its points after a pass whose routes were
  // recorded as made, and takes them from the holders that cross nothing.
  void HandOverRecordedBridges();
  // The node's links to route in this pass (to a visible successor, not
  // routed yet), appended to out topmost successor first.
  void AppendOutLinks(TVXPrjObject* node, std::vector<TNCRouterBuffers::TOutLink>& out) const;
  // Those of every outline node, into B.outLinks: filed from the ones
  // DrawnLinks(true) met in the link list, when that list holds every link
  // leaving the outline (then RoutesRecorded); else node by node.
  void GatherOutLinks();
  // Routes a link from cell (pc, pr) to cell (sc, sr) between its end points.
  void RouteLink(TVXTaskLink* link, int pc, int pr, int sc, int sr, tagPOINT f, tagPOINT e);
  // Enters the inner segments of a link just routed into the nudge index.
  [[gnu::always_inline]] inline void IndexRoute(const TVXTaskLink* link);
  // The link's place in the project's link list (its count when not in it).
  int OrderOf(const TVXTaskLink* link) const;

  // How many links ahead of the one routed the next routes are fetched.
  static constexpr int kFetchAhead = 8;
  // How many links ahead of the one listed the links, and then their ends,
  // are fetched.
  static constexpr int kLinksAhead = 16, kEndsAhead = 8;
  // How many nodes ahead of the one whose cell is taken the nodes, and
  // then their late links, are fetched.
  static constexpr std::size_t kNodesAhead = 16, kListsAhead = 8;

  TVXProject& Project;
  TNCMetrics Metrics;
  std::unique_ptr<TNCRouterBuffers> OwnBuffers;
  TNCRouterBuffers& B;
  int FirstRow = 0;  // the topmost row of the outline's cells
  // The columns and rows the outline's cells lie in (lo above hi: none).
  struct TSpread {
    int colLo = 0, colHi = -1, rowLo = 0, rowHi = -1;
  };
  TSpread Spread;
  // The links leaving the outline's nodes, as the router found it.
  std::int64_t OutlineLateLinks = 0;
  // The most links leaving or entering one of them.
  int MostLinksOfANode = 0;
  TSweepInput Recorded;  // for SweepBridges
  std::size_t RunsMade = 0;  // by SweepBridges: carriers given a run of points
  // The pass routes the links met in the list (see GatherOutLinks), so
  // their routes are recorded for the sweep as they are made.
  bool RoutesRecorded = false;
  // Links in the list whose predecessor is visible, and whether each of
  // them has its predecessor at its VisibleIndex in the outline (both
  // counted by DrawnLinks(true)).
  std::int64_t ListedFromOutline = 0;
  bool ListedPlacesKnown = true;
  // The outline's cells by position as placement left them, when the
  // router was made from them; else null and the nodes are read.
  const TNCCell* PlacedCells = nullptr;
};

inline TNCRouter::TSweepRecorder::TSweepRecorder(TNCRouterBuffers& buffers, std::size_t looks) : B(buffers) {
  B.looks.resize(looks);
  NextLook = B.looks.data();
  NextFlat = B.flats.data();
  FlatsEnd = NextFlat + B.flats.size();
}

inline void TNCRouter::TSweepRecorder::Look(const TVXTaskLink& link, int order, int carrier) {
  const int s = link.BridgeSegment;
  if (s <= 0 || s + 1 >= link.PointCount) return;
  const tagPOINT u = link.Points[s], v = link.Points[s + 1];
  if (u.x != v.x) throw sys::Exception("逻辑错误！");
  TNCRouterBuffers::TSweepLook& look = *NextLook++;
  look = {std::min(u.y, v.y), std::max(u.y, v.y), order, u.x, carrier};
  // Mostly a route of four points, whose own segments all end on it.
  if (((s >= 2) | (s + 3 < link.PointCount)) && !In.ownAcross) In.ownAcross = OwnRouteAcross(link, look);
  In.xLo = std::min(In.xLo, u.x);
  In.xHi = std::max(In.xHi, u.x);
}

inline void TNCRouter::TSweepRecorder::Flats(const TVXTaskLink& link, int order) {
  constexpr std::ptrdiff_t kMostSegments = 5;  // of a route of six points
  if (FlatsEnd - NextFlat < kMostSegments) GrowFlats();
  const tagPOINT* points = link.Points;
  const std::uint32_t place = static_cast<std::uint32_t>(order) << 3;
  for (int k = 0, last = std::min(link.PointCount, 6) - 1; k < last; ++k) {
    const tagPOINT &p = points[k], &q = points[k + 1];
    if (p.y != q.y || p.x == q.x) continue;
    *NextFlat++ = {p.y, std::min(p.x, q.x), std::max(p.x, q.x), place | static_cast<std::uint32_t>(k)};
  }
}

inline TNCRouter::TSweepInput TNCRouter::TSweepRecorder::Recorded() const {
  TSweepInput in = In;
  in.looks = static_cast<std::size_t>(NextLook - B.looks.data());
  in.flats = static_cast<std::size_t>(NextFlat - B.flats.data());
  return in;
}

// NCLinkStartAt and NCLinkEndAt, the same points worked out in whole
// numbers (the router asks for one or two of them for every link), where
// every step of those is exact: cells and metrics within 2^20 of zero and
// the point within the range of int; else by those functions.
namespace ncdetail {
constexpr std::int64_t kExactBound = std::int64_t{1} << 20;
inline bool Exact(std::int64_t v) { return v > -kExactBound && v < kExactBound; }
inline bool FitsInt(std::int64_t v) {
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}
// The whole part (towards zero) of i + h / 2.
inline std::int64_t TruncHalf(std::int64_t i, std::int64_t h) {
  if (h % 2 == 0) return i + h / 2;
  const std::int64_t j = i + (h - 1) / 2;  // i + h / 2 is j + 1/2
  return j < 0 ? j + 1 : j;
}
}  // namespace ncdetail
inline tagPOINT NCRouteStartAt(const TNCMetrics& m, int col, int row) {
  using namespace ncdetail;
  const int cellHeight = m.CellHeight();
  if (Exact(col) && Exact(row) && Exact(m.ColDistance) && Exact(m.TaskWidth) && Exact(cellHeight)) {
    const std::int64_t x =
        TruncHalf(std::int64_t{col} * m.ColDistance + (std::int64_t{col} + 1) * m.TaskWidth, m.ColDistance);
    const std::int64_t y = TruncHalf(std::int64_t{row} * cellHeight, cellHeight);
    if (FitsInt(x) && FitsInt(y)) return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  }
  return NCLinkStartAt(m, col, row);
}
inline tagPOINT NCRouteEndAt(const TNCMetrics& m, int col, int row) {
  using namespace ncdetail;
  const int cellHeight = m.CellHeight();
  if (Exact(col) && Exact(row) && Exact(m.ColDistance) && Exact(m.TaskWidth) && Exact(cellHeight)) {
    const std::int64_t x = TruncHalf(std::int64_t{col} * m.ColDistance + std::int64_t{col} * m.TaskWidth - 8, m.ColDistance);
    const std::int64_t y = TruncHalf(std::int64_t{row} * cellHeight, cellHeight);
    if (FitsInt(x) && FitsInt(y)) return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  }
  return NCLinkEndAt(m, col, row);
}

// NCRouteStartAt and NCRouteEndAt for one set of metrics, asked for every
// link of a pass: with even gaps and cell heights (as usual) halving them
// is exact, so their checks and halves are made once, here.
class TNCRouteEnds {
 public:
  explicit TNCRouteEnds(const TNCMetrics& m) : Metrics(m) {
    using namespace ncdetail;
    const int cellHeight = m.CellHeight();
    Even = Exact(m.ColDistance) && Exact(m.TaskWidth) && Exact(cellHeight) && m.ColDistance % 2 == 0 &&
           cellHeight % 2 == 0;
    CellWidth = std::int64_t{m.ColDistance} + m.TaskWidth;
    CellHeight = cellHeight;
    HalfGap = m.ColDistance / 2;
    HalfCell = cellHeight / 2;
    TaskWidth = m.TaskWidth;
  }
  // From now on, cells within these columns and rows (those of the
  // outline, where nearly every link starts and ends) take one test: the
  // checks hold for all of them when they hold at the corners.
  void Bound(int colLo, int colHi, int rowLo, int rowHi) {
    using namespace ncdetail;
    Bounded = Even && colLo <= colHi && rowLo <= rowHi && Exact(colLo) && Exact(colHi) && Exact(rowLo) &&
              Exact(rowHi);
    if (Bounded) {
      for (const std::int64_t x : {colLo * CellWidth + TaskWidth + HalfGap, colHi * CellWidth + TaskWidth + HalfGap,
                                   colLo * CellWidth - 8 + HalfGap, colHi * CellWidth - 8 + HalfGap})
        Bounded = Bounded && FitsInt(x);
      for (const std::int64_t y : {rowLo * CellHeight + HalfCell, rowHi * CellHeight + HalfCell})
        Bounded = Bounded && FitsInt(y);
    }
    ColLo = colLo;
    RowLo = rowLo;
    ColSpan = static_cast<std::uint32_t>(colHi) - static_cast<std::uint32_t>(colLo);
    RowSpan = static_cast<std::uint32_t>(rowHi) - static_cast<std::uint32_t>(rowLo);
  }
  tagPOINT Start(int col, int row) const {
    if (InBounds(col, row))
      return {static_cast<std::int32_t>(col * CellWidth + TaskWidth + HalfGap),
              static_cast<std::int32_t>(row * CellHeight + HalfCell)};
    if (Even && ncdetail::Exact(col) && ncdetail::Exact(row)) {
      const std::int64_t x = col * CellWidth + TaskWidth + HalfGap, y = row * CellHeight + HalfCell;
      if (ncdetail::FitsInt(x) && ncdetail::FitsInt(y)) return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }
    return NCRouteStartAt(Metrics, col, row);
  }
  tagPOINT End(int col, int row) const {
    if (InBounds(col, row))
      return {static_cast<std::int32_t>(col * CellWidth - 8 + HalfGap),
              static_cast<std::int32_t>(row * CellHeight + HalfCell)};
    if (Even && ncdetail::Exact(col) && ncdetail::Exact(row)) {
      const std::int64_t x = col * CellWidth - 8 + HalfGap, y = row * CellHeight + HalfCell;
      if (ncdetail::FitsInt(x) && ncdetail::FitsInt(y)) return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }
    return NCRouteEndAt(Metrics, col, row);
  }

 private:
  bool InBounds(int col, int row) const {
    return Bounded && static_cast<std::uint32_t>(col) - static_cast<std::uint32_t>(ColLo) <= ColSpan &&
           static_cast<std::uint32_t>(row) - static_cast<std::uint32_t>(RowLo) <= RowSpan;
  }
  TNCMetrics Metrics;
  bool Even = false;
  std::int64_t CellWidth = 0, CellHeight = 0, HalfGap = 0, HalfCell = 0, TaskWidth = 0;
  bool Bounded = false;  // see Bound
  int ColLo = 0, RowLo = 0;
  std::uint32_t ColSpan = 0, RowSpan = 0;
};

// Whether P lies within 5 pixels of the segment P1 P2.
bool NCPointOnLine(tagPOINT p1, tagPOINT p2, tagPOINT p);

// Routes every link of a laid-out project (TNCRouter for one pass); with
// placed, right after the placement that left it.
void NCAlignTaskLinkPosition(TVXProject& project, const TNCMetrics& metrics, TNCRouterBuffers* buffers = nullptr);
void NCAlignTaskLinkPosition(TVXProject& project, const TNCMetrics& metrics, const TNCPlacedOutline& placed,
                             TNCRouterBuffers* buffers = nullptr);

}  // namespace KWPrjStruct
