// Double-code line primitives: rim points and arrow heads, waves, task and
// dummy arrows, event circles, hops.
#include "tools/charts/dc_lines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"

namespace KWPrjStruct {
namespace {

using Points = std::vector<TPoint>;

// Runs f and returns the message of any sys::Exception it throws, or an empty string when none is
// thrown.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const sys::Exception& e) {
    return e.message();
  }
  return "";
}

std::vector<gdi::Record> OfKind(const gdi::MetafileDc& dc, gdi::RecordKind kind) {
  std::vector<gdi::Record> out;
  for (const auto& r : dc.Records())
    if (r.kind == kind) out.push_back(r);
  return out;
}

Points Head(TPoint from, TPoint to, int r) {
  Points out(4);
  ArrowPoints(from, to, r, out.data());
  return out;
}

TEST(ArrowHeads, TipsOnTheRimWingsTenBackAndEightWide) {
  // Horizontal into a circle of radius 8 at (100,0): tip at 100-8, wings 10 further back at x 82,
  // 4 above and below.
  EXPECT_EQ(Head({0, 0}, {100, 0}, 8), (Points{{92, 0}, {82, -4}, {82, 4}, {92, 0}}));
  EXPECT_EQ(Head({0, 0}, {0, 100}, 8), (Points{{0, 92}, {-4, 82}, {4, 82}, {0, 92}}));
  // A 1-pixel rise still counts as horizontal, so the tip lies straight right of the centre at x
  // 8.
  EXPECT_EQ(Head({100, 1}, {0, 0}, 8), (Points{{8, 0}, {18, -4}, {18, 4}, {8, 0}}));
  // A diagonal: wings symmetric about the line, 10 back and 4 to each side.
  const Points d = Head({0, 0}, {100, 100}, 8);
  // 8/√2 ≈ 5.66 truncated from 100 gives 94; the base at about 86.93 rounds the wings to (84,90)
  // and (90,84), whose sums are 174.
  EXPECT_EQ(d[0], (TPoint{94, 94}));
  EXPECT_EQ(d[1].x + d[2].x, 2 * 87);
  EXPECT_EQ(d[1].y + d[2].y, 2 * 87);
  EXPECT_NEAR(std::hypot(d[1].x - d[2].x, d[1].y - d[2].y), 8, 1.5);
}

TEST(ArrowHeads, SteepLinesStayBesideTheCentre) {
  // Radius 0 is below the least gap, so r is enlarged to put the point 1.1 from the centre in x.
  const TPoint p = LineCircleLinkPoint({0, 0}, {5, 100}, 0);  // slope 20
  EXPECT_EQ(p.x, 3);  // 5 - 1.1, truncated: never the centre's own x
  // A dy of 1 takes the horizontal shortcut: 10 left of the centre at its own y.
  EXPECT_EQ(LineCircleLinkPoint({0, 50}, {100, 51}, 10), (TPoint{90, 51}));
  // A dx of 1 takes the vertical shortcut: 10 above the centre.
  EXPECT_EQ(LineCircleLinkPoint({101, 0}, {100, 50}, 10), (TPoint{100, 40}));
}

TEST(Waves, ZigzagPointsAndDirections) {
  for (auto [x1, x2] : {std::pair{0, 10}, std::pair{10, 0}}) {
    TWaveLine w;
    gdi::MetafileDc dc;
    w.Draw(dc, x1, 50, x2, 50);
    ASSERT_EQ(dc.Records().size(), 1u);
    EXPECT_EQ(dc.Records()[0].points, (Points{{0, 50}, {1, 51}, {3, 49}, {5, 51}, {7, 49}, {9, 51}}));
  }
  TWaveLine w;
  gdi::MetafileDc dc;
  // 0 to 7 gives four points, the last at 5, never beyond the end.
  w.Draw(dc, 20, 0, 20, 7);
  EXPECT_EQ(dc.Records()[0].points, (Points{{20, 0}, {21, 1}, {19, 3}, {21, 5}}));
  gdi::MetafileDc none;
  w.Draw(none, 0, 50, 2, 50);
  EXPECT_TRUE(none.Records().empty());
  EXPECT_EQ(Raised([&] { w.Draw(none, 0, 0, 10, 10); }), "波浪线方向错误");
  // A very long stretch is one polyline.
  w.Draw(none, 0, 0, 50000, 0);
  EXPECT_EQ(none.Records().back().points.size(), 25001u);
}

TEST(TaskArrows, ShortArrowsAndWaves) {
  TTaskLine line;
  gdi::MetafileDc first;
  // The six-argument overload drops the whole arrow when the solid part is 1 pixel, even with a
  // 200-pixel wave.
  line.Draw(first, 100, 101, 100, 300, 50, 8);
  EXPECT_TRUE(first.Records().empty());
  gdi::MetafileDc second;
  // The seven-argument one still draws the wave, and without a head there is no polygon.
  line.Draw(second, 100, 101, 100, 300, 50, 8, false);
  EXPECT_FALSE(OfKind(second, gdi::RecordKind::Stroke).empty());
  EXPECT_TRUE(OfKind(second, gdi::RecordKind::Polygon).empty());

  gdi::MetafileDc full;
  line.Color = 0x0000FF;
  // The head aims at the wave's end, 140, with its tip 8 short at 132.
  line.Draw(full, 0, 100, 100, 140, 50, 8);
  const auto strokes = OfKind(full, gdi::RecordKind::Stroke);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0].attrs.pen.width, 3);
  EXPECT_EQ(strokes[1].attrs.pen.color, 0x0000FFu);  // the wave takes the arrow's colour
  EXPECT_EQ(OfKind(full, gdi::RecordKind::Polygon)[0].points.front(), (TPoint{132, 50}));
  line.Style = 7;  // undefined: a plain 1-pixel pen
  gdi::MetafileDc thin;
  line.Draw(thin, 0, 100, 0, 0, 50, 8);
  EXPECT_EQ(OfKind(thin, gdi::RecordKind::Stroke)[0].attrs.pen.width, 1);
  EXPECT_EQ(OfKind(thin, gdi::RecordKind::Stroke)[0].attrs.pen.style, gdi::PS_SOLID);
}

TEST(DummyArrows, OpenHeadsPointListsAndSegments) {
  TVirtualLine v;
  gdi::MetafileDc open;
  // The open head is two extra strokes from the tip at 92 to each wing.
  v.Draw(open, TPoint{0, 0}, TPoint{100, 0}, 8);
  const auto strokes = OfKind(open, gdi::RecordKind::Stroke);
  ASSERT_EQ(strokes.size(), 3u);
  EXPECT_EQ(strokes[0].attrs.pen.style, gdi::PS_DOT);
  EXPECT_EQ(strokes[1].points, (Points{{92, 0}, {82, -4}}));
  EXPECT_EQ(strokes[2].points, (Points{{92, 0}, {82, 4}}));

  const TPoint loop[] = {{0, 0}, {0, 100}, {2, 100}, {2, 0}};
  int n = 4;
  gdi::MetafileDc closeEnds;
  // Only the ends are compared, and (0,0) and (2,0) are 2 apart, so the 200-pixel loop draws
  // nothing.
  v.Draw(closeEnds, loop, n, 8);
  EXPECT_TRUE(closeEnds.Records().empty());
  const TPoint path[] = {{0, 0}, {0, 100}, {50, 100}};
  n = 3;
  gdi::MetafileDc list;
  // thin overrides the dotted default with a solid pen; the filled head follows the last leg to
  // (50,100), tip at 42.
  v.Draw(list, path, n, 8, true, true);
  EXPECT_EQ(OfKind(list, gdi::RecordKind::Stroke)[0].attrs.pen.style, gdi::PS_SOLID);
  EXPECT_EQ(OfKind(list, gdi::RecordKind::Polygon)[0].points.front(), (TPoint{42, 100}));

  const TLineSegment segs[] = {{0, 0, 0, 50}, {0, 50, 60, 50}};
  gdi::MetafileDc seg;
  v.Style = 0;
  v.Draw(seg, segs, 8, true, false);
  EXPECT_EQ(OfKind(seg, gdi::RecordKind::Stroke).size(), 2u);
  EXPECT_EQ(OfKind(seg, gdi::RecordKind::Stroke)[0].attrs.pen.width, 3);
  // The head follows the last segment, tip 8 short of x 60.
  EXPECT_EQ(OfKind(seg, gdi::RecordKind::Polygon)[0].points.front(), (TPoint{52, 50}));
}

TEST(Events, RadiusCircleNumberAndCopies) {
  TEventDraw e;
  gdi::MetafileDc dc;
  gdi::LogFont f;
  f.lfHeight = -15;
  f.lfFaceName = gdi::kTestFontFace;
  dc.SelectObject(gdi::CreateFontIndirect(f));
  e.Init(dc, 12);
  gdi::TSize s = dc.TextExtent("12");
  // Both sides of the text extent are rounded up to even, and the larger is halved plus 2.
  EXPECT_EQ(e.Radius, (std::max((s.cx + 1) / 2 * 2, (s.cy + 1) / 2 * 2)) / 2 + 2);
  e.Radius = 10;
  e.Draw(dc, TPoint{50, 50}, 7, true);
  // Radius 10 at (50,50): the ellipse ends at 61 exclusive; the selection inverts one pixel
  // further out at top-left and three at bottom-right.
  EXPECT_EQ(OfKind(dc, gdi::RecordKind::Ellipse)[0].rect, (gdi::TRect{40, 40, 61, 61}));
  EXPECT_EQ(OfKind(dc, gdi::RecordKind::DrawText)[0].text, "7");
  EXPECT_EQ(OfKind(dc, gdi::RecordKind::Invert)[0].rect, (gdi::TRect{39, 39, 63, 63}));
  TEventDraw copy = e;
  copy.Font->SetName("Other");
  // The copy owns a separate font, so renaming it leaves the original's name alone.
  EXPECT_NE(copy.Font.get(), e.Font.get());
  EXPECT_NE(e.Font->Name(), "Other");
}

TEST(Hops, LeftAndRightHalves) {
  TBridgeLine b;
  b.Y = 30;
  gdi::MetafileDc left;
  b.Draw(left, 50);
  ASSERT_EQ(left.Records().size(), 1u);
  // The one-argument call uses Y and radius 8: a 16-pixel square, arc from the top point to the
  // bottom point.
  EXPECT_EQ(left.Records()[0].rect, (gdi::TRect{42, 22, 58, 38}));
  EXPECT_EQ(left.Records()[0].p1, (TPoint{50, 22}));
  EXPECT_EQ(left.Records()[0].p2, (TPoint{50, 38}));
  b.Direction = 1;
  gdi::MetafileDc right;
  b.Draw(right, 50, 30, 5);
  EXPECT_EQ(right.Records().size(), 2u);
  b.Direction = 2;
  EXPECT_EQ(Raised([&] { b.Draw(right, 50); }), "桥线方向错误");
}

}  // namespace
}  // namespace KWPrjStruct
