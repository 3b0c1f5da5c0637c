#include "tools/charts/dc_chart_dummies.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "platform/base/exception.h"
#include "tools/charts/dc_sort.h"

namespace KWPrjStruct {

TDCIndex::TDCIndex(const TDCLayout& layout, int eventRadius) : radius_(eventRadius) {
  std::vector<std::uint64_t> keys;
  events_.reserve(layout.Events.size());
  for (const TDCEvent& e : layout.Events) events_.push_back({e.Y, e.X});
  DCSortPairs(events_, keys);
  columns_.reserve(events_.size());
  for (const auto& [y, x] : events_) columns_.push_back({x, y});
  DCSortPairs(columns_, keys);
  // Arrows by (y, left x), in list order among equals.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order(layout.Arrows.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = {DCPairKey(layout.Arrows[i].Y, layout.Arrows[i].LeftX), static_cast<std::uint32_t>(i)};
  std::sort(order.begin(), order.end());
  arrows_.reserve(order.size());
  for (const auto& [key, i] : order) arrows_.push_back(&layout.Arrows[i]);
  reach_.resize(arrows_.size());
  for (size_t i = 0; i < arrows_.size(); ++i) {
    const bool first = rows_.empty() || rows_.back().y != arrows_[i]->Y;
    if (first) rows_.push_back({arrows_[i]->Y, i, i});
    reach_[i] = first ? arrows_[i]->RightX : std::max(reach_[i - 1], arrows_[i]->RightX);
    rows_.back().end = i + 1;
  }
  std::vector<std::pair<int, int>> ranges, gaps;
  for (size_t first = 0; first < rows_.size(); first += kRun) {
    const size_t last = std::min(first + kRun, rows_.size());
    coverBegin_.push_back(cover_.size());
    ranges.clear();
    for (size_t r = first; r < last; ++r)
      for (size_t i = rows_[r].begin; i < rows_[r].end; ++i)
        if (arrows_[i]->LeftX < arrows_[i]->RightX) ranges.push_back({arrows_[i]->LeftX, arrows_[i]->RightX});
    DCSortPairs(ranges, keys);
    // Open ranges that merely touch stay apart: the shared end is crossed by neither.
    for (const auto& [left, right] : ranges)
      if (cover_.size() > coverBegin_.back() && left < cover_.back().second)
        cover_.back().second = std::max(cover_.back().second, right);
      else
        cover_.push_back({left, right});

    // A row's gaps lie between the reach of the arrows left of a gap and the
    // next arrow's left end; one at least two pixels wide holds a point.
    // Runs of crowded rows (a chain's one long row) are not worth sorting:
    // their rows are tried one by one.
    int spacing = last - first == kRun && rows_[last - 1].end - rows_[first].begin <= kRoomyRun
                      ? rows_[first + 1].y - rows_[first].y
                      : 0;
    for (size_t r = first + 1; r < last && spacing > 0; ++r)
      if (rows_[r].y - rows_[r - 1].y != spacing) spacing = 0;
    runStep_.push_back(spacing);
    roomBegin_.push_back(room_.size());
    if (spacing == 0) continue;
    gaps.clear();
    for (size_t r = first; r < last; ++r) {
      int reach = INT_MIN;
      for (size_t i = rows_[r].begin; i < rows_[r].end; ++i) {
        if (static_cast<long long>(arrows_[i]->LeftX) - reach >= 2) gaps.push_back({reach, arrows_[i]->LeftX});
        reach = reach_[i];
      }
      if (reach < INT_MAX - 1) gaps.push_back({reach, INT_MAX});
    }
    DCSortPairs(gaps, keys);
    for (const auto& gap : gaps)
      if (room_.size() == roomBegin_.back() || gap.second > room_.back().second) room_.push_back(gap);
  }
  coverBegin_.push_back(cover_.size());
  roomBegin_.push_back(room_.size());
}

bool TDCIndex::RunHasRoom(size_t run, int lo, int hi) const {
  const auto first = room_.begin() + static_cast<std::ptrdiff_t>(roomBegin_[run]);
  const auto last = room_.begin() + static_cast<std::ptrdiff_t>(roomBegin_[run + 1]);
  // The last gap opening left of lo reaches furthest right of those.
  auto it = std::lower_bound(first, last, lo, [](const std::pair<int, int>& g, int v) { return g.first < v; });
  return it != first && std::prev(it)->second > hi;
}

bool TDCIndex::RunEvenlySpaced(size_t run, int step) const { return runStep_[run] == step; }

bool TDCIndex::RowFree(size_t r, int lo, int hi) const {
  // The arrows beginning at or before hi; none of them may reach lo.
  auto first = arrows_.begin() + static_cast<std::ptrdiff_t>(rows_[r].begin);
  auto last = std::upper_bound(first, arrows_.begin() + static_cast<std::ptrdiff_t>(rows_[r].end), hi,
                               [](int v, const TDCArrow* a) { return v < a->LeftX; });
  return last == first || reach_[static_cast<size_t>(last - arrows_.begin()) - 1] < lo;
}

std::optional<int> TDCIndex::FirstFreeLine(int y0, int toward, int step, int xa, int xb) const {
  if (step <= 0) return std::nullopt;
  const int dir = toward > y0 ? 1 : -1;
  const long long lines = (std::llabs(static_cast<long long>(toward) - y0) - 1) / step;
  const int lo = std::min(xa, xb), hi = std::max(xa, xb);
  const size_t n = rows_.size();
  // next: going down, the first row at or below the line; going up, one past
  // the last row at or above it.
  size_t next = dir > 0 ? static_cast<size_t>(std::lower_bound(rows_.begin(), rows_.end(), y0,
                                                               [](const Row& r, int v) { return r.y < v; }) -
                                               rows_.begin())
                        : n;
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
      if (runStart && k + static_cast<long long>(kRun) - 1 <= lines && RunEvenlySpaced(row / kRun, step) &&
          !RunHasRoom(row / kRun, lo, hi)) {
        k += kRun - 1;
        if (dir > 0) next += kRun; else next -= kRun;
        continue;
      }
      if (!RowFree(row, lo, hi)) continue;
    }
    if (!EventAt(xa, y) && !EventAt(xb, y)) return y;
  }
  return std::nullopt;
}

bool TDCIndex::RunCovers(size_t run, int x) const {
  const auto first = cover_.begin() + static_cast<std::ptrdiff_t>(coverBegin_[run]);
  const auto last = cover_.begin() + static_cast<std::ptrdiff_t>(coverBegin_[run + 1]);
  // The last range beginning left of x has the largest right end of those.
  auto it = std::lower_bound(first, last, x, [](const std::pair<int, int>& r, int v) { return r.first < v; });
  return it != first && std::prev(it)->second > x;
}

bool TDCIndex::EventAt(int x, int y) const {
  auto it = std::upper_bound(events_.begin(), events_.end(), std::pair{y, x - radius_});
  return it != events_.end() && it->first == y && it->second < x + radius_;
}

bool TDCIndex::EventNear(int x, int ylo, int yhi, int dist) const {
  // By x first: a vertical piece spans many rows, but few distinct event x
  // lie within dist of its line.
  auto it = std::lower_bound(columns_.begin(), columns_.end(), std::pair{x - dist, INT_MIN});
  while (it != columns_.end() && it->first <= x + dist) {
    const int cx = it->first;
    auto jt = std::lower_bound(it, columns_.end(), std::pair{cx, ylo});
    if (jt != columns_.end() && jt->first == cx && jt->second <= yhi) return true;
    it = std::upper_bound(jt, columns_.end(), std::pair{cx, INT_MAX});
  }
  return false;
}

const TDCIndex::Row* TDCIndex::RowOf(int y) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), y, [](const Row& r, int v) { return r.y < v; });
  return it != rows_.end() && it->y == y ? &*it : nullptr;
}

bool TDCIndex::ArrowTouches(int y, int xa, int xb) const {
  const Row* row = RowOf(y);
  if (!row) return false;
  const int lo = std::min(xa, xb), hi = std::max(xa, xb);
  // The arrows beginning at or before hi; one of them reaches lo.
  auto first = arrows_.begin() + static_cast<std::ptrdiff_t>(row->begin);
  auto last = std::upper_bound(first, arrows_.begin() + static_cast<std::ptrdiff_t>(row->end), hi,
                               [](int v, const TDCArrow* a) { return v < a->LeftX; });
  if (last == first) return false;
  return reach_[static_cast<size_t>(last - arrows_.begin()) - 1] >= lo;
}

std::vector<TPoint> TDCIndex::Crossings(int x, int ya, int yb) const {
  std::vector<TPoint> out;
  AppendCrossings(x, ya, yb, out);
  return out;
}

void TDCIndex::AppendCrossings(int x, int ya, int yb, std::vector<TPoint>& out) const {
  const std::size_t first = out.size();
  const int lo = std::min(ya, yb), hi = std::max(ya, yb);
  auto row = std::upper_bound(rows_.begin(), rows_.end(), lo, [](int v, const Row& r) { return v < r.y; });
  for (; row != rows_.end() && row->y < hi; ++row) {
    const size_t r = static_cast<size_t>(row - rows_.begin());
    if (r % kRun == 0 && r + kRun <= rows_.size() && rows_[r + kRun - 1].y < hi && !RunCovers(r / kRun, x)) {
      row += kRun - 1;
      continue;
    }
    auto first = arrows_.begin() + static_cast<std::ptrdiff_t>(row->begin);
    auto last = std::lower_bound(first, arrows_.begin() + static_cast<std::ptrdiff_t>(row->end), x,
                                 [](const TDCArrow* a, int v) { return a->LeftX < v; });
    // Arrows beginning left of x, walked back while one of them may still reach past x.
    for (auto it = last; it != first; --it) {
      const size_t i = static_cast<size_t>(it - arrows_.begin()) - 1;
      if (reach_[i] <= x) break;
      if (arrows_[i]->RightX > x) out.push_back({x, row->y});
    }
  }
  if (ya > yb) std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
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

  std::optional<TDCDummy> Route(TPoint from, TPoint to, TFrontType type) const {
    const int es = g_.EventRadius;
    if (std::abs(to.y - from.y) <= es && std::abs(to.x - from.x) <= es) return std::nullopt;
    TDCDummy d;
    d.From = from;
    d.To = to;
    const bool fromEvent = index_.EventAt(from.x, from.y);
    d.Arrow = index_.EventAt(to.x, to.y);
    d.Thin = !(fromEvent && d.Arrow);
    TRoute r{{from, to}, from, to};
    Shape(r, from, to, fromEvent && d.Arrow, type);
    Split(d, r.points);
    AdjustLabel(r);
    d.LabelFrom = r.labelFrom;
    d.LabelTo = r.labelTo;
    gdi::TRect b{from.x, from.y, from.x, from.y};
    for (const TPoint& p : r.points) {
      b.Left = std::min(b.Left, p.x);
      b.Top = std::min(b.Top, p.y);
      b.Right = std::max(b.Right, p.x);
      b.Bottom = std::max(b.Bottom, p.y);
    }
    // The link's labels reach 50 pixels beside their segment.
    d.Bounds = {b.Left - 50, b.Top - 50, b.Right + 50, b.Bottom + 50};
    return d;
  }

 private:
  // A horizontal piece is blocked by a task arrow touching it.
  bool Blocked(int y, int xa, int xb) const { return index_.ArrowTouches(y, xa, xb); }
  bool Free(TPoint p) const { return !index_.EventAt(p.x, p.y); }
  // An end of a piece moved one pixel toward the piece's other end.
  static int Inward(int x, int other) { return x < other ? x + 1 : x > other ? x - 1 : x; }

  void Shape(TRoute& r, TPoint a, TPoint b, bool bothEvents, TFrontType type) const {
    const int x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
    const int shift = !bothEvents ? 0 : y1 < y2 ? 2 : -2;
    if (std::abs(y2 - y1) > 2 && std::abs(x2 - x1) > 2) {
      // 1. Down, then across.
      {
        const int x = x1 + shift;
        if (!Blocked(y2, x, Inward(x2, x)) && Free({x, y2})) {
          r.points = {{x, y1}, {x, y2}, {x2, y2}};
          r.labelFrom = {x, y1};
          r.labelTo = {x, y2};
          return;
        }
      }
      // 2. Across, then down.
      {
        const int x = x2 + shift;
        if (!Blocked(y1, Inward(x1, x), x) && Free({x, y1})) {
          r.points = {{x1, y1}, {x, y1}, {x, y2}};
          r.labelFrom = {x1, y1};
          r.labelTo = {x, y1};
          return;
        }
      }
      // 3. Across, down in the middle, across.
      {
        const int xm = (x1 + x2) / 2;
        if (!Blocked(y1, Inward(x1, xm), xm) && !Blocked(y2, xm, Inward(x2, xm)) && Free({xm, y1}) &&
            Free({xm, y2})) {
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
        return !Blocked(ym, xa, xb) && Free({xa, ym}) && Free({xb, ym});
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
      if (Blocked(y1, Inward(x1, x2), Inward(x2, x1))) {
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
    return index_.EventNear(x, lo - es, hi + es, es);
  }

  void Split(TDCDummy& d, const TPath& pts) const {
    d.Segments.reserve(static_cast<size_t>(pts.n - 1));
    for (int i = 1; i < pts.n; ++i) {
      const TPoint a = pts.p[i - 1], b = pts.p[i];
      if (a.x != b.x || a.y == b.y) {
        d.Segments.push_back({a.x, a.y, b.x, b.y});
        continue;
      }
      const size_t first = d.Crossings.size();
      index_.AppendCrossings(a.x, a.y, b.y, d.Crossings);
      const int dir = b.y > a.y ? 1 : -1;
      int y = a.y;
      for (size_t k = first; k < d.Crossings.size(); ++k) {
        const TPoint c = d.Crossings[k];
        d.Segments.push_back({a.x, y, a.x, c.y - dir * gap_});
        y = c.y + dir * gap_;
      }
      d.Segments.push_back({a.x, y, b.x, b.y});
    }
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
};

}  // namespace

std::vector<std::optional<TDCDummy>> DCRouteLinks(TVXProject& project, const TDCIndex& index,
                                                  const TCalendarDraw& calendar, const TDCGeometry& g,
                                                  int bridgeGap) {
  const TRouter router(index, g, bridgeGap);
  auto startX = [&](const Obj* t) { return calendar.GetDayLeft(t->FFStartDate); };
  auto endX = [&](const Obj* t) {
    return t->MileStone ? calendar.GetDayLeft(t->FFStartDate) : calendar.GetDayRight(t->FFEndDate);
  };
  std::vector<std::optional<TDCDummy>> out;
  const int n = project.TaskLinkIterator.Count();
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    TVXTaskLink* l = project.TaskLinkIterator[i];
    if (l->IsForeign()) {
      out.emplace_back();
      continue;
    }
    const Obj* p = l->FrontTask;
    const Obj* s = l->Task;
    int fx, tx;
    switch (l->Type) {
      case ftFinishStart: fx = endX(p), tx = startX(s); break;
      case ftStartStart: fx = startX(p), tx = startX(s); break;
      case ftFinishFinish: fx = endX(p), tx = endX(s); break;
      case ftStartFinish: fx = startX(p), tx = endX(s); break;
      default: throw sys::Exception("不支持此类型");
    }
    out.push_back(router.Route({fx, g.RowY(p->DcRow)}, {tx, g.RowY(s->DcRow)}, l->Type));
  }
  return out;
}

}  // namespace KWPrjStruct
