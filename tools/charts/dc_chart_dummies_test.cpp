// Routes of the double-code chart's dummy arrows, without a window.
#include "tools/charts/dc_chart_dummies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tools/charts/charts_test_support.h"
#include "tools/charts/dc_chart_test_plan.h"
#include "tools/charts/testing/dc_chart_plain.h"

namespace KWPrjStruct {
namespace {

using testing::BuildDcPlan;
using testing::kDcDay0;

TCalendarDraw Days() {
  TCalendarDraw c;
  c.ScaleType = 2;
  c.ColWidth = 20;
  c.StartDay = kDcDay0;
  return c;
}

// Left and right x of a day of the plan (20 pixels a day from Day0).
int L(int day) { return 20 * day; }
int R(int day) { return 20 * (day + 1); }

constexpr TDCGeometry kGeometry{32, 48, 8};
int Y(int row) { return kGeometry.RowY(row); }

struct TRouted {
  TVXProject project;
  TDCLayout layout;
  TDCDummies dummies;
};

// Lays the plan out with the given rows in place of the assigned ones.
void Route(TRouted& r, const std::vector<std::string>& plan, const std::map<std::string, int>& rows) {
  if (!plan.empty()) BuildDcPlan(r.project, plan);
  const TCalendarDraw calendar = Days();
  DCAssignRows(r.project, calendar);
  for (auto& [id, row] : rows) r.project.ObjByID(id)->DcRow = row;
  DCNumberEvents(r.project);
  r.layout = DCBuildLayout(r.project, calendar, kGeometry);
  const TDCIndex index(r.layout, kGeometry.EventRadius);
  r.dummies = DCRouteLinks(r.project, index, calendar, kGeometry, 6);
}

struct TSeg {
  int x1, y1, x2, y2;
  friend bool operator==(const TSeg&, const TSeg&) = default;
};
std::ostream& operator<<(std::ostream& o, const TSeg& s) {
  return o << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ")";
}

struct TDummyCase {
  const char* name;
  std::vector<std::string> plan;
  std::map<std::string, int> rows;
  bool present;
  bool arrow, thin;
  std::vector<TSeg> segments;
  TSeg label;
  int crossings;
};

class DoubleCodeDummies : public ::testing::TestWithParam<TDummyCase> {};

TEST_P(DoubleCodeDummies, RouteSegmentsAndLabel) {
  const TDummyCase& c = GetParam();
  TRouted r;
  Route(r, c.plan, c.rows);
  // The last link is the case; any before it join tasks at one event.
  ASSERT_FALSE(r.dummies.empty());
  for (size_t i = 0; i + 1 < r.dummies.size(); ++i) EXPECT_FALSE(r.dummies[i].has_value()) << i;
  ASSERT_EQ(r.dummies.back().has_value(), c.present);
  if (!c.present) return;
  const TDCDummy& d = *r.dummies.back();
  EXPECT_EQ(d.Arrow, c.arrow);
  EXPECT_EQ(d.Thin, c.thin);
  std::vector<TSeg> segments;
  for (const TDCSegment& s : d.Segments) segments.push_back({s.x1, s.y1, s.x2, s.y2});
  EXPECT_EQ(segments, c.segments);
  EXPECT_EQ((TSeg{d.LabelFrom.x, d.LabelFrom.y, d.LabelTo.x, d.LabelTo.y}), c.label);
  EXPECT_EQ(static_cast<int>(d.Crossings.size()), c.crossings);
}

INSTANTIATE_TEST_SUITE_P(
    Links, DoubleCodeDummies,
    ::testing::Values(
        // The successor starts the day after the predecessor ends, on its row: one event.
        TDummyCase{"NextDaySameRow", {"A 0 3", "B 3 2 A"}, {}, false, false, false, {}, {}, 0},
        // The second successor of a fork shares the fork's event without a circle
        // of its own: a thin straight connector, labelled on its whole length.
        TDummyCase{"ForkConnector",
                   {"A 0 3", "B 3 2 A", "C 3 2 A"},
                   {},
                   true,
                   false,
                   true,
                   {{R(2), Y(0), L(3), Y(1)}},
                   {R(2), Y(0), L(3), Y(1)},
                   0},
        // A start-to-start link down two rows past an event on the row between:
        // it bends left by twice the radius less 3; the long label keeps one row.
        TDummyCase{"SameColumnPastAnEvent",
                   {"P 0 3", "Q 0 3", "S 0 3 SS:P"},
                   {{"P", 0}, {"Q", 1}, {"S", 2}},
                   true,
                   true,
                   false,
                   {{0, Y(0), -13, Y(0) + 13}, {-13, Y(0) + 13, -13, Y(2) - 13}, {-13, Y(2) - 13, 0, Y(2)}},
                   {-13, Y(2) - 13 - 48, -13, Y(2) - 13},
                   0},
        // A third task's arrow between the two ends on their row: the dummy runs
        // three radii below it.
        TDummyCase{"SameRowDetour",
                   {"A 0 3", "B 4 3", "C 10 3 A"},
                   {{"A", 0}, {"B", 0}, {"C", 0}},
                   true,
                   false,
                   true,
                   {{R(2), Y(0), R(2), Y(0) + 24}, {R(2), Y(0) + 24, L(10), Y(0) + 24}, {L(10), Y(0) + 24, L(10), Y(0)}},
                   {R(2) + 7, Y(0) + 24, L(10), Y(0) + 24},
                   0},
        // Straight down across two task arrows: two hops' gaps, three segments.
        TDummyCase{"CrossingTwoArrows",
                   {"P 0 6", "Q1 0 11", "Q2 0 11", "S 6 3 P"},
                   {{"P", 0}, {"Q1", 1}, {"Q2", 2}, {"S", 3}},
                   true,
                   false,
                   true,
                   {{R(5), Y(0), R(5), Y(1) - 6}, {R(5), Y(1) + 6, R(5), Y(2) - 6}, {R(5), Y(2) + 6, L(6), Y(3)}},
                   {R(5), Y(3) - 48, L(6), Y(3)},
                   2},
        // Both ends carry events: shifted 2 pixels; down-then-across is blocked by
        // the successor's own arrow, so across-then-down; dotted with a head.
        TDummyCase{"AcrossThenDown",
                   {"P 0 3", "S 0 5 FF:P"},
                   {{"P", 0}, {"S", 1}},
                   true,
                   true,
                   false,
                   {{R(2), Y(0), R(4) + 2, Y(0)}, {R(4) + 2, Y(0), R(4) + 2, Y(1)}},
                   {R(2) + 7, Y(0), R(4) + 2, Y(0)},
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DoubleCodeDummiesIndex, EventsAndArrowsByRowLine) {
  TDCLayout layout;
  layout.Events = {{100, 80, 1}, {200, 80, 2}, {100, 128, 3}};
  layout.Arrows = {{0, 0, 0, 0, 80, 100, 200, 1}, {0, 0, 0, 0, 128, 50, 400, 0}, {0, 0, 0, 0, 128, 60, 70, 0}};
  const TDCIndex index(layout, 8);
  EXPECT_TRUE(index.EventAt(107, 80));
  EXPECT_FALSE(index.EventAt(108, 80));
  EXPECT_FALSE(index.EventAt(100, 81));
  EXPECT_TRUE(index.ArrowTouches(80, 201, 190));
  EXPECT_FALSE(index.ArrowTouches(80, 201, 300));
  // A long arrow beginning early still touches a piece far to its right.
  EXPECT_TRUE(index.ArrowTouches(128, 390, 500));
  EXPECT_EQ(index.Crossings(150, 32, 200).size(), 2u);
  EXPECT_EQ(index.Crossings(65, 32, 200).size(), 2u);  // both arrows of the row cross x 65
  EXPECT_EQ(index.Crossings(65, 200, 32).front().y, 128);
  EXPECT_TRUE(index.Crossings(150, 80, 128).empty());  // the ends' own rows are not crossed
}

TEST(DoubleCodeDummiesIndex, AnswersAreThoseOfScanningEveryEventAndArrow) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 30; ++round) {
    TDCLayout layout;
    // The later rounds have rows enough for pieces to pass whole runs of them,
    // rounds 24-25 thousands of rows, few of them with arrows.
    const int rows = round < 10 ? pick(1, 8) : round < 24 || round >= 26 ? pick(40, 200) : pick(5000, 9000);
    // Rounds 26-29 spread everything far across a wide chart: a sweep over
    // x that many pixels wide sorts its stops rather than counting every x.
    const int wide = round >= 26 ? 100000 : 1;
    // Rounds 20-23 spread their rows thinly over a tall chart.
    const int spread = round < 20 || round >= 24 ? 1 : 5000;
    auto line = [&](int row) { return Y(row * spread); };
    // Half the rounds put events on a few shared columns, as the ends of tasks of one date are.
    const int column = round % 2 ? 1 : 50;
    // Rounds 28-29 put them, and the arrows, a few pixels off the columns:
    // their x are too many apart to count.
    auto offColumn = [&] { return round >= 28 ? pick(0, 8) : 0; };
    for (int i = 0, n = pick(0, 40); i < n; ++i)
      layout.Events.push_back({pick(0, 400 / column) * column * wide + offColumn(), line(pick(0, rows)), i});
    const int width = round % 3 ? 120 : 20;  // short arrows leave runs of rows with gaps
    for (int i = 0, n = pick(0, 40 + std::min(rows, 200)); i < n; ++i) {
      const int l = pick(0, 380) * wide + offColumn();
      layout.Arrows.push_back({l, l, l, l, line(pick(0, rows)), l, l + pick(0, width) * wide, 0});
    }
    const TDCIndex index(layout, 8);
    // The lines of all arrows at once answer as their row lines do.
    const std::vector<TDCIndex::TArrowLine>& lines = index.ArrowLines();
    ASSERT_EQ(lines.size(), layout.Arrows.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].y, layout.Arrows[i].Y) << "round " << round;
      for (int q = 0; q < 4; ++q) {
        const int y = layout.Arrows[i].Y, x = pick(-10, 520) * wide, x2 = pick(-10, 520) * wide;
        ASSERT_EQ(index.EventAt(lines[i].line, x), testing::PlainEventAt(layout, 8, x, y)) << "round " << round;
        ASSERT_EQ(index.ArrowTouches(lines[i].line, x, x2), testing::PlainArrowTouches(layout, y, x, x2)) << "round " << round;
      }
    }
    std::vector<TDCIndex::TPiece> pieces;
    for (int q = 0; q < 300; ++q) {
      // A third of the questions ask between the row lines.
      const int off = q % 3 == 0 ? pick(-30, 30) : 0;
      const int x = pick(-10, 520) * wide, y = line(pick(-1, rows + 1)) + off, x2 = pick(-10, 520) * wide,
                y2 = line(pick(-1, rows + 1));
      ASSERT_EQ(index.EventAt(x, y), testing::PlainEventAt(layout, 8, x, y));
      ASSERT_EQ(index.EventNear(x, std::min(y, y2), std::max(y, y2), 8),
                testing::PlainEventNear(layout, x, std::min(y, y2), std::max(y, y2), 8));
      ASSERT_EQ(index.ArrowTouches(y, x, x2), testing::PlainArrowTouches(layout, y, x, x2));
      const auto a = index.Crossings(x, y, y2), b = testing::PlainCrossings(layout, x, y, y2);
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]);
      pieces.push_back({x, y, y2});
    }
    // All the pieces at once, in one sweep.
    std::vector<size_t> first;
    std::vector<int> ys;
    index.CrossingsOfAll(pieces, first, ys);
    ASSERT_EQ(first.size(), pieces.size() + 1);
    for (size_t k = 0; k < pieces.size(); ++k) {
      const auto b = testing::PlainCrossings(layout, pieces[k].x, pieces[k].ya, pieces[k].yb);
      ASSERT_EQ(first[k + 1] - first[k], b.size()) << "round " << round << " piece " << k;
      for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(ys[first[k] + i], b[i].y) << "round " << round << " piece " << k;
    }
  }
}

// Tall columns of events, as the ends of many tasks of one date stand: one
// event on every row line, on a few rows only, crowded at the top with a
// few far below, or several on one line. A piece's events near it are those
// of scanning every event, wherever the piece begins and ends.
TEST(DoubleCodeDummiesIndex, EventsNearAPieceInTallColumnsAreThoseOfScanningEveryEvent) {
  std::mt19937 rng(13);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int rows = 600;
  TDCLayout layout;
  auto column = [&](int x, auto rowOf, int n) {
    for (int i = 0; i < n; ++i) layout.Events.push_back({x, Y(rowOf(i)), static_cast<int>(layout.Events.size())});
  };
  column(100, [](int i) { return i; }, rows);                                      // every row
  column(200, [&](int) { return pick(0, rows - 1); }, 40);                          // a few rows, some twice
  column(300, [&](int i) { return i < 200 ? i : pick(rows - 20, rows - 1); }, 210);  // crowded, then far
  column(400, [](int i) { return 300 + i / 5; }, 100);                              // five on each line
  const TDCIndex index(layout, 8);
  for (int q = 0; q < 4000; ++q) {
    const int x = 100 * pick(1, 4) + pick(-10, 10);
    const int ya = Y(pick(-5, rows + 5)) + pick(-30, 30), yb = ya + pick(0, 3) * pick(0, 200) * Y(1) / 8;
    const bool near = testing::PlainEventNear(layout, x, ya, yb, 8);
    ASSERT_EQ(index.EventNear(x, ya, yb, 8), near) << "x " << x << " y " << ya << " to " << yb;
    // The events nearest either end answer the same, as routing asks a hub's stretches sharing an end.
    ASSERT_EQ(index.FirstEventNear(x, ya, 8) <= yb, near) << "x " << x << " y " << ya << " to " << yb;
    ASSERT_EQ(index.LastEventNear(x, yb, 8) >= ya, near) << "x " << x << " y " << ya << " to " << yb;
  }
}

// Stretches of a few row lines are answered from the lines' events, longer
// ones from columns built when first needed: the answers are those of
// scanning every event whichever kind is asked first, on lines of a few
// events and of many side by side.
TEST(DoubleCodeDummiesIndex, EventsNearShortAndLongStretchesAgreeWhicheverComesFirst) {
  std::mt19937 rng(29);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int rows = 120;
  TDCLayout layout;
  for (int i = 0; i < 600; ++i) {
    // Rows 10-19 crowded: many events along each, several on one x.
    const int row = i < 300 ? 10 + i % 10 : pick(0, rows - 1);
    layout.Events.push_back({pick(0, 60) * 20 + (i % 7 == 0 ? pick(-3, 3) : 0), Y(row), i});
  }
  struct TStretch {
    int x, ylo, yhi;
  };
  std::vector<TStretch> few, many;
  for (int q = 0; q < 400; ++q) {
    const int x = pick(-1, 61) * 20 + pick(-10, 10), ylo = Y(pick(-2, rows + 2)) + pick(-30, 30);
    few.push_back({x, ylo, ylo + pick(-1, 6) * Y(1) / 2});
    many.push_back({x, ylo, ylo + pick(20, rows) * Y(1)});
  }
  for (const bool fewFirst : {true, false}) {
    const TDCIndex index(layout, 8);
    for (const std::vector<TStretch>* asked : fewFirst ? std::vector{&few, &many} : std::vector{&many, &few})
      for (const TStretch& s : *asked)
        ASSERT_EQ(index.EventNear(s.x, s.ylo, s.yhi, 8), testing::PlainEventNear(layout, s.x, s.ylo, s.yhi, 8))
            << (fewFirst ? "few first" : "many first") << ": x " << s.x << " y " << s.ylo << " to " << s.yhi;
  }
}

// Lines of hundreds of events and arrows side by side, as a layer's tasks
// lie along one row: spread evenly, crowded at one end with a few far off,
// many on one x, and a few each on scattered x. Whether an event lies at or
// near an x, and whether an arrow touches a stretch, is what scanning every
// event and arrow finds, for x on and between them.
TEST(DoubleCodeDummiesIndex, EventsAndArrowsAlongLinesOfManyAreThoseOfScanningEveryOne) {
  std::mt19937 rng(31);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  struct TShape {
    const char* name;
    int count;
    std::function<int(int)> x;  // of the event i
  };
  const std::vector<TShape> shapes = {
      {"evenly", 500, [](int i) { return 20 * i; }},
      {"crowded, then far", 300, [&](int i) { return i < 290 ? 3 * i : 100000 + pick(0, 50000); }},
      {"many on one x", 200, [&](int i) { return i < 150 ? 4000 : pick(0, 8000); }},
      {"a few each on scattered x", 400, [&](int) { return pick(0, 30) * 97 + pick(-2, 2); }},
      {"off any grid", 64, [&](int) { return pick(-5000, 5000); }},
  };
  TDCLayout layout;
  for (size_t row = 0; row < shapes.size(); ++row)
    for (int i = 0; i < shapes[row].count; ++i)
      layout.Events.push_back({shapes[row].x(i), Y(static_cast<int>(row)), static_cast<int>(layout.Events.size())});
  // A short line between the long ones.
  layout.Events.push_back({500, Y(static_cast<int>(shapes.size())), 0});
  // The arrows begin where the shape puts them, some of them long.
  for (size_t row = 0; row < shapes.size(); ++row)
    for (int i = 0; i < shapes[row].count; ++i) {
      const int l = shapes[row].x(i), r = l + (i % 7 ? pick(0, 40) : pick(0, 3000));
      layout.Arrows.push_back({l, l, r, r, Y(static_cast<int>(row)), l, r, 0});
    }
  const TDCIndex index(layout, 8);
  for (size_t row = 0; row <= shapes.size(); ++row) {
    const char* name = row < shapes.size() ? shapes[row].name : "short";
    const int y = Y(static_cast<int>(row));
    for (int q = 0; q < 2000; ++q) {
      // Half the questions ask at an event's own x or a pixel or a radius off it.
      const TDCEvent& e = layout.Events[static_cast<size_t>(pick(0, static_cast<int>(layout.Events.size()) - 1))];
      const int x = q % 2 ? e.X + pick(-9, 9) : pick(-6000, 160000);
      ASSERT_EQ(index.EventAt(x, y), testing::PlainEventAt(layout, 8, x, y)) << name << ": x " << x;
      ASSERT_EQ(index.EventNear(x, y - 10, y + 10, 8), testing::PlainEventNear(layout, x, y - 10, y + 10, 8))
          << name << ": x " << x;
      const int x2 = x + pick(-60, 60);
      ASSERT_EQ(index.ArrowTouches(y, x, x2), testing::PlainArrowTouches(layout, y, x, x2))
          << name << ": x " << x << " to " << x2;
    }
  }
}

// A hub's links down to many tasks of its date, and many tasks' links up
// into one sink, stand in one column with events on rows here and there:
// each bends around the events its stretch passes, and only those, as a
// scan of every event finds them, in whatever order the links come.
TEST(DoubleCodeDummies, LinksOfHubsInOneColumnBendAroundTheEventsTheyPass) {
  const int es = kGeometry.EventRadius;
  int bent = 0, straight = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    std::vector<int> above, below;
    for (int row = 0; row <= 80; ++row)
      if (row != 40) above.push_back(row);
    for (int row = 81; row <= 160; ++row)
      if (row != 120) below.push_back(row);
    std::shuffle(above.begin(), above.end(), rng);
    std::shuffle(below.begin(), below.end(), rng);
    std::vector<std::string> plan{"H 0 3"};
    std::map<std::string, int> rows{{"H", 40}, {"K", 120}};
    std::string sink = "K 3 2";
    for (int i = 0; i < 30; ++i) {
      plan.push_back("S" + std::to_string(i) + " 3 2 H");
      plan.push_back("P" + std::to_string(i) + " 0 3");
      sink += " P" + std::to_string(i);
      rows["S" + std::to_string(i)] = above[static_cast<size_t>(i)];
      rows["P" + std::to_string(i)] = below[static_cast<size_t>(i)];
    }
    // Tasks of no link end on the column, each with its own event.
    for (size_t i = 0; i < 8; ++i) {
      plan.push_back("E" + std::to_string(i) + " 0 3");
      plan.push_back("F" + std::to_string(i) + " 0 3");
      rows["E" + std::to_string(i)] = above[30 + i];
      rows["F" + std::to_string(i)] = below[30 + i];
    }
    plan.push_back(sink);
    TRouted r;
    Route(r, plan, rows);
    const TTaskLinkIterator& links = r.project.TaskLinkIterator;
    ASSERT_EQ(r.dummies.size(), static_cast<size_t>(links.Count()));
    for (int i = 0; i < links.Count(); ++i) {
      const std::optional<TDCDummy>& d = r.dummies[static_cast<size_t>(i)];
      ASSERT_TRUE(d.has_value()) << "seed " << seed << " link " << i;
      ASSERT_EQ(d->From.x, d->To.x);
      const int lo = std::min(d->From.y, d->To.y) + es + 1, hi = std::max(d->From.y, d->To.y) - es - 1;
      const bool passes = testing::PlainEventNear(r.layout, d->From.x, lo - es, hi + es, es);
      // A bent dummy leaves its end sideways; a straight one runs down the column.
      const TDCSegment& s = d->Segments.front();
      ASSERT_EQ(s.x1 != s.x2, passes) << "seed " << seed << " link " << i << " rows " << d->From.y << " to " << d->To.y;
      ++(passes ? bent : straight);
    }
  }
  EXPECT_GT(bent, 100);
  EXPECT_GT(straight, 10);
}

// The crossings of many pieces at once come from a search of each row they
// pass where they pass few rows all told, from a sweep across the chart
// where they pass many, and from neither where no row lies between their
// ends; each answers as scanning every arrow does. The sweep counts its
// stops into one slot a line of the grid the arrows' ends share on a narrow
// chart, pieces between two lines after the lower line's stops, and sorts
// them on a wide chart whose arrows share none.
// Pieces standing at a few x only, as a hub's do, leave most arrows outside
// the sweep. On a tall chart with arrows on few rows the sweep passes runs of
// rows with none open at once, downward and upward.
struct TCrossingsCase {
  const char* name;
  int rows, arrowsPerRow;
  int rowsPassed;   // by each piece: 0 joins neighbouring rows
  int wide;         // x spread
  int columns = 0;  // the pieces' x are this many, or any when 0
  int filledEvery = 1;  // only every this many rows has arrows
  // The arrows' ends up to this many pixels off their grid.
  int jitter = 0;
  // The pieces a few pixels either side of the grid's lines, which begin
  // this far right of 0 (the pieces' x reach left of every arrow).
  int gridOrigin = 0;
};

class DoubleCodeCrossingsOfAll : public ::testing::TestWithParam<TCrossingsCase> {};

TEST_P(DoubleCodeCrossingsOfAll, AreThoseOfScanningEveryArrow) {
  const TCrossingsCase& c = GetParam();
  std::mt19937 rng(5);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  TDCLayout layout;
  for (int row = 0; row < c.rows; row += c.filledEvery)
    for (int i = 0; i < c.arrowsPerRow; ++i) {
      const int l = c.gridOrigin + pick(0, 400) * c.wide + pick(0, c.jitter);
      layout.Arrows.push_back({l, l, l, l, Y(row), l, l + pick(0, 60) * c.wide + pick(0, c.jitter), 0});
    }
  const TDCIndex index(layout, 8);
  std::vector<TDCIndex::TPiece> pieces;
  for (int q = 0; q < 400; ++q) {
    const int top = pick(0, c.rows - 1 - c.rowsPassed), bottom = top + c.rowsPassed + 1;
    const int x = (c.columns > 0 ? pick(0, c.columns - 1) * 470 / c.columns : pick(0, 470)) * c.wide +
                  (c.gridOrigin > 0 ? c.gridOrigin + pick(-2, 2) : 0);
    // Some pieces run upward, some stop short of their lower row line.
    const int off = q % 5 == 0 ? pick(-20, -1) : 0;
    pieces.push_back(q % 2 ? TDCIndex::TPiece{x, Y(top), Y(bottom) + off} : TDCIndex::TPiece{x, Y(bottom) + off, Y(top)});
  }
  std::vector<size_t> first;
  std::vector<int> ys;
  index.CrossingsOfAll(pieces, first, ys);
  ASSERT_EQ(first.size(), pieces.size() + 1);
  size_t crossed = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const auto b = testing::PlainCrossings(layout, pieces[k].x, pieces[k].ya, pieces[k].yb);
    ASSERT_EQ(first[k + 1] - first[k], b.size()) << "piece " << k;
    for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(ys[first[k] + i], b[i].y) << "piece " << k;
    crossed += b.size();
  }
  EXPECT_EQ(crossed > 0, c.rowsPassed > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DoubleCodeCrossingsOfAll,
    ::testing::Values(TCrossingsCase{"NeighbouringRows", 300, 3, 0, 1}, TCrossingsCase{"FewLongRows", 12, 400, 2, 1},
                      TCrossingsCase{"ManyShortRows", 400, 4, 120, 1}, TCrossingsCase{"WideChart", 400, 4, 120, 1000},
                      TCrossingsCase{"PiecesAtFewX", 400, 4, 120, 1, 3},
                      TCrossingsCase{"TallSparseChart", 20000, 4, 6000, 1, 0, 97},
                      TCrossingsCase{"WideChartOffItsGrid", 400, 4, 120, 1000, 0, 1, 3},
                      TCrossingsCase{"PiecesBesideTheGridsLines", 400, 1, 120, 20, 0, 1, 0, 7},
                      TCrossingsCase{"PiecesAtFewXBesideTheGridsLines", 400, 4, 120, 20, 3, 1, 0, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows tiled with arrows but for a few narrow gaps, some rows missing: a
// search for a free line passes whole runs of full rows and stops at the
// first gap wide enough, or at a missing row, as trying every line does.
TEST(DoubleCodeDummiesIndex, FreeLinesAreThoseOfTryingEveryLine) {
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 24; ++round) {
    TDCLayout layout;
    const int rows = pick(40, 400);
    const int gapPercent = round % 4 == 0 ? 0 : round % 4 == 1 ? 1 : 5;
    for (int row = 0; row < rows; ++row) {
      if (round % 3 == 2 && pick(0, 99) < 2) continue;  // a row without arrows
      for (int x = pick(-20, 0); x < 420;) {
        // Long arrows leave runs of rows few enough to keep their gaps.
        const int length = round % 2 ? pick(60, 160) : pick(0, 60);
        layout.Arrows.push_back({x, x, x, x, Y(row), x, x + length, 0});
        // Arrows overlap, meet or leave a gap of a few pixels.
        x += length + (pick(0, 99) < gapPercent ? pick(2, 40) : pick(-10, 1));
      }
      if (pick(0, 3) == 0) layout.Events.push_back({pick(0, 40) * 10, Y(row), row});
    }
    const TDCIndex index(layout, 8);
    for (int q = 0; q < 400; ++q) {
      const int a = pick(-2, rows + 2), b = pick(-2, rows + 2);
      const int step = std::initializer_list<int>{48, 48, 24, 2, 7}.begin()[pick(0, 4)];
      const int xa = pick(-30, 450), xb = xa + pick(-20, 20);
      ASSERT_EQ(index.FirstFreeLine(Y(a), Y(b), step, xa, xb),
                testing::PlainFirstFreeLine(layout, 8, Y(a), Y(b), step, xa, xb))
          << "round " << round << " from row " << a << " to " << b << " step " << step << " x " << xa << ".." << xb;
    }
  }
}

// Links among a foreign project's tasks, however deep, get no dummy; links
// into the foreign project's own node, and beside it, do.
TEST(DoubleCodeDummies, LinksIntoAForeignProjectAreLeftOut) {
  TRouted r;
  BuildDcPlan(r.project, {"A 0 2", "B 5 2 A", "C 9 1 B"});
  auto dated = [](TVXPrjObject* t, const char* id, int day) {
    t->SetTaskID(id);
    t->CostDays = 1;
    t->StartDate = t->ASAP_StartDate = t->ALAP_StartDate = t->FFStartDate = kDcDay0 + day;
    t->EndDate = t->ASAP_EndDate = t->ALAP_EndDate = t->FFEndDate = kDcDay0 + day;
    return t;
  };
  TVXPrjObject* f = dated(r.project.InsertChild(r.project.ChildCount(), ttForeignProject), "F", 3);
  TVXPrjObject* summary = dated(f->InsertChild(0, ttAbstractTask), "FS", 3);
  TVXPrjObject* deep = dated(summary->InsertChild(0, ttTask), "FD", 3);
  TVXPrjObject* inner = dated(f->InsertChild(1, ttTask), "FI", 7);
  // Foreign tasks link among themselves.
  ASSERT_NE(static_cast<TVXTask*>(f)->AddFrontTaskImpl("A"), nullptr);
  ASSERT_NE(static_cast<TVXTask*>(deep)->AddFrontTaskImpl("FI"), nullptr);
  ASSERT_NE(static_cast<TVXTask*>(inner)->AddFrontTaskImpl("FD"), nullptr);
  Route(r, {}, {});
  const TTaskLinkIterator& links = r.project.TaskLinkIterator;
  ASSERT_EQ(r.dummies.size(), static_cast<size_t>(links.Count()));
  int foreign = 0;
  for (int i = 0; i < links.Count(); ++i) {
    EXPECT_EQ(r.dummies[static_cast<size_t>(i)].has_value(), !links[i]->IsForeign()) << links[i]->Task->TaskID;
    foreign += links[i]->IsForeign() ? 1 : 0;
  }
  EXPECT_EQ(foreign, 2);
}

// Seeded plans of every link type, milestones and scattered rows (as tasks
// dragged anywhere leave them): each dummy leaves its predecessor's end and
// reaches its successor's as their dates and rows say, and its segments are
// its route cut where, and only where, a vertical piece crosses task arrows,
// those the scan of every arrow finds.
TEST(DoubleCodeDummies, EachFollowsItsLinkAndIsCutAtTheArrowsItsPiecesCross) {
  const TCalendarDraw calendar = Days();
  const int es = kGeometry.EventRadius, gap = 6;
  static const char* const kTypes[] = {"", "", "SS:", "FF:", "SF:"};  // finish-to-start most often
  int routed = 0, crossings = 0, gaps = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int n = 10 + static_cast<int>(seed * 13 % 190), rows = 2 + n / 4;
    std::vector<std::string> plan;
    for (int i = 0; i < n; ++i) {
      std::string line = "T" + std::to_string(i) + " " + std::to_string(pick(0, 60)) + " " +
                         std::to_string(pick(0, 6) == 0 ? 0 : pick(1, 12));
      for (int k = i == 0 ? 0 : pick(0, 3); k > 0; --k)
        line += std::string(" ") + kTypes[pick(0, 4)] + "T" + std::to_string(pick(0, i - 1));
      plan.push_back(line);
    }
    TRouted r;
    BuildDcPlan(r.project, plan);
    std::map<std::string, int> scattered;
    for (int i = 0; i < n; ++i)
      if (pick(0, 2) > 0) scattered["T" + std::to_string(i)] = pick(0, rows);
    Route(r, {}, scattered);
    const TDCIndex index(r.layout, es);
    const TTaskLinkIterator& links = r.project.TaskLinkIterator;
    ASSERT_EQ(r.dummies.size(), static_cast<size_t>(links.Count()));
    for (int i = 0; i < links.Count(); ++i) {
      const TVXTaskLink* l = links[i];
      auto start = [&](const TVXPrjObject* t) { return calendar.GetDayLeft(t->FFStartDate); };
      auto end = [&](const TVXPrjObject* t) { return t->MileStone ? start(t) : calendar.GetDayRight(t->FFEndDate); };
      const bool fromStart = l->Type == ftStartStart || l->Type == ftStartFinish;
      const bool toStart = l->Type == ftFinishStart || l->Type == ftStartStart;
      const TPoint from{fromStart ? start(l->FrontTask) : end(l->FrontTask), Y(l->FrontTask->DcRow)};
      const TPoint to{toStart ? start(l->Task) : end(l->Task), Y(l->Task->DcRow)};
      const std::optional<TDCDummy>& d = r.dummies[static_cast<size_t>(i)];
      const std::string where = "seed " + std::to_string(seed) + " link " + std::to_string(i);
      ASSERT_EQ(d.has_value(), std::abs(to.y - from.y) > es || std::abs(to.x - from.x) > es) << where;
      if (!d) continue;
      ++routed;
      ASSERT_EQ(std::tuple(d->From.x, d->From.y, d->To.x, d->To.y), std::tuple(from.x, from.y, to.x, to.y)) << where;
      ASSERT_FALSE(d->Segments.empty()) << where;
      EXPECT_EQ(d->Segments.front().y1, from.y) << where;
      EXPECT_EQ(d->Segments.back().y2, to.y) << where;
      // Joined where they meet, bridged over a crossing where they do not.
      size_t c = 0;
      int pieceTop = d->Segments.front().y1;
      std::vector<int> cut;
      for (size_t k = 0; k < d->Segments.size(); ++k) {
        const TDCSegment& s = d->Segments[k];
        if (k + 1 < d->Segments.size() && d->Segments[k + 1].x1 == s.x2 && d->Segments[k + 1].y1 != s.y2) {
          ASSERT_LT(c, d->Crossings.size()) << where;
          const TPoint hop = d->Crossings[c++];
          const int dir = d->Segments[k + 1].y1 > s.y2 ? 1 : -1;
          ASSERT_EQ(std::tuple(hop.x, s.y2, d->Segments[k + 1].y1),
                    std::tuple(s.x2, hop.y - dir * gap, hop.y + dir * gap))
              << where;
          cut.push_back(hop.y);
          ++gaps;
          continue;
        }
        if (k + 1 < d->Segments.size()) {
          ASSERT_EQ(std::tuple(s.x2, s.y2), std::tuple(d->Segments[k + 1].x1, d->Segments[k + 1].y1)) << where;
        }
        // A vertical piece ends here: its cuts are the arrows it crosses.
        if (s.x1 == s.x2 && pieceTop != s.y2) {
          std::vector<int> crossed;
          for (const TPoint& p : testing::PlainCrossings(r.layout, s.x1, pieceTop, s.y2)) crossed.push_back(p.y);
          ASSERT_EQ(cut, crossed) << where << " piece at x " << s.x1;
        } else {
          ASSERT_TRUE(cut.empty()) << where;
        }
        cut.clear();
        if (k + 1 < d->Segments.size()) pieceTop = d->Segments[k + 1].y1;
      }
      EXPECT_EQ(c, d->Crossings.size()) << where;
      crossings += static_cast<int>(c);
    }
  }
  // The seeds reach every case this checks.
  EXPECT_GT(routed, 1000);
  EXPECT_GT(crossings, 100);
  EXPECT_EQ(gaps, crossings);
}

// One set routed again and again, into room a larger plan left and a
// smaller one did not fill, holds what a new set would: nothing of an
// earlier layout shows through.
TEST(DoubleCodeDummies, ASetRoutedAgainHoldsWhatANewOneWould) {
  const TCalendarDraw calendar = Days();
  TDCDummies reused;
  size_t crossings = 0;
  for (const auto& [seed, n] : {std::pair{3u, 160}, std::pair{4u, 12}, std::pair{5u, 90}, std::pair{6u, 0}}) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::string> plan;
    for (int i = 0; i < n; ++i) {
      std::string line = "T" + std::to_string(i) + " " + std::to_string(pick(0, 40)) + " " + std::to_string(pick(1, 9));
      for (int k = i == 0 ? 0 : pick(1, 2); k > 0; --k) line += " T" + std::to_string(pick(0, i - 1));
      plan.push_back(line);
    }
    std::map<std::string, int> scattered;
    for (int i = 0; i < n; i += 2) scattered["T" + std::to_string(i)] = pick(0, n / 3);
    TRouted r;
    if (!plan.empty()) BuildDcPlan(r.project, plan);
    Route(r, {}, scattered);
    const TDCIndex index(r.layout, kGeometry.EventRadius);
    DCRouteLinks(r.project, index, calendar, kGeometry, 6, reused);
    ASSERT_EQ(reused.size(), r.dummies.size()) << seed;
    auto all = [](const TDCDummies& set) {
      std::vector<std::vector<int>> out;
      for (const auto& d : set) {
        std::vector<int>& v = out.emplace_back();
        if (!d) continue;
        v = {d->Arrow, d->Thin, d->From.x, d->From.y, d->To.x, d->To.y, d->LabelFrom.x, d->LabelFrom.y,
             d->LabelTo.x, d->LabelTo.y, d->Bounds.Left, d->Bounds.Top, d->Bounds.Right, d->Bounds.Bottom};
        for (const TDCSegment& g : d->Segments) v.insert(v.end(), {g.x1, g.y1, g.x2, g.y2});
        v.push_back(-1);
        for (const TPoint& c : d->Crossings) v.insert(v.end(), {c.x, c.y});
      }
      return out;
    };
    EXPECT_EQ(all(reused), all(r.dummies)) << seed;
    for (const auto& d : r.dummies) crossings += d ? d->Crossings.size() : 0;
  }
  // The plans' dummies are cut too.
  EXPECT_GT(crossings, 20u);
}

// A step's divider answers every value below 2^32 as a division does: the
// quotient, and whether the step divides it, at the ends of the range, around
// multiples of the step and at random.
TEST(DoubleCodeDummiesIndex, ADividerAnswersAsDividing) {
  std::mt19937 rng(11);
  for (const std::uint64_t d : {1ull, 2ull, 3ull, 7ull, 16ull, 20ull, 24ull, 1000ull, 65537ull, 2147483647ull,
                                4294967295ull}) {
    const TDCDivider divider(d);
    std::vector<std::uint32_t> values = {0u, 1u, 4294967295u, 4294967294u};
    for (std::uint64_t k : {1ull, 2ull, 1000ull, 4294967295ull / d})
      for (std::uint64_t a : {k * d - 1, k * d, k * d + 1})
        if (a <= 4294967295ull) values.push_back(static_cast<std::uint32_t>(a));
    for (int i = 0; i < 1000; ++i) values.push_back(static_cast<std::uint32_t>(rng()));
    for (const std::uint32_t a : values) {
      ASSERT_EQ(divider.Div(a), a / d) << a << " / " << d;
      ASSERT_EQ(divider.Divides(a), a % d == 0) << a << " % " << d;
    }
  }
}

TEST(DoubleCodeDummiesIndex, AnUnknownLinkTypeIsRefused) {
  TRouted r;
  BuildDcPlan(r.project, {"A 0 2", "B 5 2 A"});
  r.project.TaskLinkIterator[0]->Type = static_cast<TFrontType>(7);
  const TDCIndex index(r.layout, 8);
  EXPECT_EQ(testing::Raised([&] { DCRouteLinks(r.project, index, Days(), kGeometry, 6); }), "不支持此类型");
}

// A dummy's spans read as the arrays they stand for, whatever the pointer's
// alignment in the record.
TEST(DoubleCodeDummies, SpansReadAsTheirArrays) {
  const std::vector<TPoint> points{{1, 2}, {3, 4}, {5, 6}};
  struct {
    TDCSpan<TPoint> span;
    char after;
  } held{{points.data(), points.size()}, 'x'};
  const TDCSpan<TPoint>& s = held.span;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s.data(), points.data());
  EXPECT_EQ(std::vector<TPoint>(s.begin(), s.end()), points);
  EXPECT_EQ(std::vector<TPoint>(s.rbegin(), s.rend()), std::vector<TPoint>(points.rbegin(), points.rend()));
  EXPECT_EQ(s.front(), points.front());
  EXPECT_EQ(s.back(), points.back());
  EXPECT_EQ(s[1], points[1]);
  const std::span<const TPoint> asSpan = s;
  EXPECT_EQ(asSpan.data(), points.data());
  EXPECT_EQ(asSpan.size(), 3u);
  EXPECT_TRUE(TDCSpan<TPoint>().empty());
  EXPECT_TRUE(TDCSpan<TPoint>(points.data(), 0).empty());
}

}  // namespace
}  // namespace KWPrjStruct
