// Link routing of the four link types, node boxes, network-chart links with
// cut corners and hops, the expand/fold box.
#include "tools/charts/link_draw.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"
#include "tools/model/project.h"

namespace KWPrjStruct {
namespace {

using Points = std::vector<gdi::TPoint>;

// Returns the message of a sys::Exception thrown by f, or an empty string when f returns normally;
// other exception types pass through to the test.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const sys::Exception& e) {
    return e.message();
  }
  return "";
}

// Keeps one kind of record in recorded order, so index 0 is the first such primitive drawn.
std::vector<gdi::Record> OfKind(const std::vector<gdi::Record>& recs, gdi::RecordKind kind) {
  std::vector<gdi::Record> out;
  for (const auto& r : recs)
    if (r.kind == kind) out.push_back(r);
  return out;
}

// Rows 0 and 1 of a chart with a 32-pixel header and 24-pixel rows, shape-2 bars.
struct Route {
  Points line, arrow;
};
// Row 0 is centred at y 44 (32 + 12) and row 1 at 68; taskBelow false swaps them so the task sits
// above. The row bounds are frontY ± 12, e.g. 32..56. Anything other than exactly two records
// (line, then head) gives an empty route, and that is how type 0 shows.
Route RouteOf(int type, int frontLeft, int frontRight, int taskLeft, int taskRight, bool taskBelow = true) {
  TBarDraw bar;
  bar.Shape = 2;
  TGTLinkDraw link;
  gdi::MetafileDc dc;
  const int frontY = taskBelow ? 44 : 68, taskY = taskBelow ? 68 : 44;
  const int top = frontY - 12, bottom = frontY + 12;
  link.Draw(dc, bar, nullptr, frontLeft, frontRight, 0, 0, frontY, top, bottom, bar, nullptr, taskLeft, taskRight, 0,
            taskRight, taskY, type);
  const auto& recs = dc.Records();
  if (recs.size() != 2) return {};
  return {recs[0].points, recs[1].points};
}

// Each head is a closed four-point polygon: the tip at the route's end, wings 5 back and 5 aside.
// FS down leaves the front's right end at y 40, crosses to the task's left (140) and drops to 60,
// 8 above the task's centre 68. FS back, where the task starts before the front ends, goes 5 out,
// along the row bottom 56, to 8 before the task (x 52), down to 64 and in sideways.
TEST(GanttLinks, RoutesOfTheFourTypes) {
  struct Case {
    const char* what;
    int type, fl, fr, tl, tr;
    bool below;
    Points line, arrow;
  } cases[] = {
      {"FS down", 1, 50, 100, 140, 200, true, {{100, 40}, {140, 40}, {140, 60}},
       {{140, 60}, {135, 55}, {145, 55}, {140, 60}}},
      {"FS just right", 1, 50, 100, 103, 200, true, {{100, 40}, {108, 40}, {108, 60}},
       {{108, 60}, {103, 55}, {113, 55}, {108, 60}}},
      {"FS up", 1, 50, 100, 140, 200, false, {{100, 64}, {140, 64}, {140, 45}},
       {{140, 45}, {135, 50}, {145, 50}, {140, 45}}},
      {"FS back", 1, 50, 100, 60, 90, true, {{100, 40}, {105, 40}, {105, 56}, {52, 56}, {52, 64}, {60, 64}},
       {{60, 64}, {55, 59}, {55, 69}, {60, 64}}},
      {"SS same start", 2, 50, 100, 50, 90, true, {{50, 40}, {42, 40}, {42, 64}, {50, 64}},
       {{50, 64}, {45, 59}, {45, 69}, {50, 64}}},
      {"SS later", 2, 50, 100, 80, 90, true, {{50, 40}, {47, 40}, {47, 64}, {80, 64}},
       {{80, 64}, {75, 59}, {75, 69}, {80, 64}}},
      {"FF", 3, 50, 100, 60, 90, true, {{100, 40}, {103, 40}, {103, 64}, {90, 64}},
       {{90, 64}, {95, 59}, {95, 69}, {90, 64}}},
      {"SF above, far left", 4, 200, 300, 20, 100, false, {{200, 64}, {100, 64}, {100, 36}},
       {{100, 36}, {95, 41}, {105, 41}, {100, 36}}},
      {"SF overlapping", 4, 50, 300, 20, 100, true, {{50, 40}, {45, 40}, {45, 56}, {108, 56}, {108, 64}, {100, 64}},
       {{100, 64}, {105, 59}, {105, 69}, {100, 64}}},
      {"SF just left", 4, 102, 300, 20, 100, true, {{102, 40}, {95, 40}, {95, 60}},
       {{95, 60}, {90, 55}, {100, 55}, {95, 60}}},
  };
  for (const Case& c : cases) {
    const Route r = RouteOf(c.type, c.fl, c.fr, c.tl, c.tr, c.below);
    EXPECT_EQ(r.line, c.line) << c.what;
    EXPECT_EQ(r.arrow, c.arrow) << c.what;
  }
  // Type 0 records nothing; type 5 is past the last defined type.
  EXPECT_TRUE(RouteOf(0, 50, 100, 140, 200).line.empty());
  EXPECT_EQ(Raised([] { RouteOf(5, 50, 100, 140, 200); }), "前置任务类行未定义");
}

// The line's pen and the head's brush both take Color, and the pen that was current before Draw is
// current again afterwards.
TEST(GanttLinks, DrawnInTheLinkColourAndTheDcRestored) {
  TBarDraw bar;
  TGTLinkDraw link;
  link.Color = 0x0000FF;
  gdi::MetafileDc dc;
  const auto pen = dc.CurrentPen();
  link.Draw(dc, bar, nullptr, 0, 10, 0, 0, 44, 32, 56, bar, nullptr, 40, 60, 0, 60, 68, 1);
  ASSERT_EQ(dc.Records().size(), 2u);
  EXPECT_EQ(dc.Records()[0].attrs.pen.color, 0x0000FFu);
  EXPECT_EQ(dc.Records()[1].attrs.brush.color, 0x0000FFu);
  EXPECT_EQ(dc.CurrentPen(), pen);
}

// With the default Cols only two caption rows fit in a 40-high box. The first text spans the box
// less the cut on each side (6..94), starts 2 below the top and is LineHeight (16) tall. The
// outline is a single polygon, and the background mode is left transparent.
TEST(NodeBoxes, RowsOfCaptionsAndCriticalDurations) {
  TFrameDraw frame;
  gdi::MetafileDc dc;
  frame.Draw(dc, 0, 0, 100, 40, 6, nullptr, false, TFrameDraw::efNone);
  const auto texts = OfKind(dc.Records(), gdi::RecordKind::DrawText);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "名称:");
  EXPECT_EQ(texts[1].text, "计划时间:");
  EXPECT_EQ(texts[0].rect, (gdi::TRect{6, 2, 94, 18}));
  const auto outline = OfKind(dc.Records(), gdi::RecordKind::Polygon);
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline[0].attrs.pen.width, 2);
  EXPECT_EQ(dc.GetBkMode(), gdi::TRANSPARENT);

  // A critical task of 4 days, drawn selected and folded, records exactly one invert.
  TVXProject p;
  TVXPrjObject* t = p.InsertChild(0, ttTask);
  t->SetCostDays(4);
  t->SetCritical(true);
  frame.Cols = {4, 5, -1, -1, -1, -1, -1, -1, -1, -1};
  gdi::MetafileDc dc2;
  frame.Draw(dc2, 0, 0, 100, 60, 6, t, true, TFrameDraw::efFolded);
  const auto texts2 = OfKind(dc2.Records(), gdi::RecordKind::DrawText);
  ASSERT_EQ(texts2.size(), 4u);  // a row of two texts, then two empty rows
  EXPECT_EQ(texts2[0].text.rfind("工期:4 (", 0), 0u);
  EXPECT_EQ(texts2[0].text.back(), ')');
  EXPECT_EQ(texts2[1].text, "产值:0.00");
  EXPECT_EQ(OfKind(dc2.Records(), gdi::RecordKind::Invert).size(), 1u);

  frame.LineHeight = 0;  // no rows rather than a division by zero
  gdi::MetafileDc dc3;
  frame.Draw(dc3, 0, 0, 100, 60, 6, nullptr, false, 0);
  EXPECT_TRUE(OfKind(dc3.Records(), gdi::RecordKind::DrawText).empty());
  // Expand/fold 3 still raises after a box with no text rows.
  EXPECT_EQ(Raised([&] { frame.Draw(dc3, 0, 0, 100, 60, 6, nullptr, false, 3); }), "TFrameDraw::Draw ExpandFold未定义");
}

// Shapes 1 and 2 slant one side by 4 pixels, and shape 3 ends in points at mid height (y 20). With
// CrossLines 2, both diagonals run between the box edges inset by the cut (x 6 and 94), the same
// for every shape.
TEST(NodeBoxes, OutlinesOfTheFourShapes) {
  const Points expected[] = {
      {{0, 0}, {100, 0}, {100, 40}, {0, 40}, {0, 0}},
      {{4, 0}, {100, 0}, {96, 40}, {0, 40}, {4, 0}},
      {{0, 0}, {96, 0}, {100, 40}, {4, 40}, {0, 0}},
      {{4, 0}, {96, 0}, {100, 20}, {96, 40}, {4, 40}, {0, 20}, {4, 0}},
  };
  for (int shape = 0; shape < 4; ++shape) {
    TFrameDraw frame;
    frame.Shape = static_cast<std::uint8_t>(shape);
    frame.CrossLines = 2;
    gdi::MetafileDc dc;
    frame.Draw(dc, 0, 0, 100, 40, 6, nullptr, false, 0);
    EXPECT_EQ(OfKind(dc.Records(), gdi::RecordKind::Polygon)[0].points, expected[shape]) << shape;
    const auto strokes = OfKind(dc.Records(), gdi::RecordKind::Stroke);
    EXPECT_EQ(strokes[0].points, (Points{{6, 40}, {94, 0}}));
    EXPECT_EQ(strokes[1].points, (Points{{6, 0}, {94, 40}}));
  }
}

// Corner 5 replaces each bend with points 5 before and 5 after it, e.g. (50, 0) becomes (45, 0)
// and (50, 5). The stroke ends 1 short of the last point (99) with an extra point 8 before it
// (92), and the head fills the last 5 pixels.
TEST(NetworkLinks, CornersCutEndApproachAndArrowHead) {
  TNCLinkDraw link(1);
  link.Color = 0xFF0000;
  const gdi::TPoint route[] = {{0, 0}, {50, 0}, {50, 40}, {100, 40}};
  gdi::MetafileDc dc;
  link.Draw(dc, route, 4, 5);
  const auto strokes = OfKind(dc.Records(), gdi::RecordKind::Stroke);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0].points, (Points{{0, 0}, {45, 0}, {50, 5}, {50, 35}, {55, 40}, {92, 40}, {99, 40}}));
  const auto heads = OfKind(dc.Records(), gdi::RecordKind::Polygon);
  EXPECT_EQ(heads[0].points, (Points{{100, 40}, {95, 35}, {95, 45}, {100, 40}}));

  // Corner 2: a 2-pixel head. A straight short line: no extra point. Repeated points dropped.
  const gdi::TPoint twice[] = {{0, 0}, {0, 0}, {6, 0}};
  gdi::MetafileDc dc2;
  link.Draw(dc2, twice, 3, 2);
  EXPECT_EQ(OfKind(dc2.Records(), gdi::RecordKind::Stroke)[0].points, (Points{{0, 0}, {1, 0}, {5, 0}}));
  EXPECT_EQ(OfKind(dc2.Records(), gdi::RecordKind::Polygon)[0].points, (Points{{6, 0}, {4, -2}, {4, 2}, {6, 0}}));
  // A route of one point records nothing.
  gdi::MetafileDc none;
  link.Draw(none, route, 1, 5);
  EXPECT_TRUE(none.Records().empty());
}

// On segment 1, (50, 0)-(50, 100), each bridge point gets an arc on a box of radius 5 around it,
// from (50, 35) to (51, 45). Each plain case draws one stroke and no arc: corner 3 is below 4,
// segments 3 and -1 are not among the route's three, count 3 exceeds the two points given, and
// count 0 has none. A bridge point at x 49, or a segment from x 50 to 51, raises.
TEST(NetworkLinks, HopsOnlyOnAnExistingSegmentWithEnoughBridgePoints) {
  TNCLinkDraw link(1);
  const gdi::TPoint route[] = {{0, 0}, {50, 0}, {50, 100}, {100, 100}};
  const gdi::TPoint bridges[] = {{50, 40}, {50, 70}};
  gdi::MetafileDc dc;
  link.DrawWidthBridge(dc, route, 4, 1, 2, bridges, 5);
  EXPECT_EQ(OfKind(dc.Records(), gdi::RecordKind::Arc).size(), 2u);
  const auto arc = OfKind(dc.Records(), gdi::RecordKind::Arc)[0];
  EXPECT_EQ(arc.rect, (gdi::TRect{45, 35, 55, 45}));
  EXPECT_EQ(arc.p1, (gdi::TPoint{50, 35}));
  EXPECT_EQ(arc.p2, (gdi::TPoint{51, 45}));
  struct Case {
    int segment, count, corner;
  } plain[] = {{1, 2, 3}, {3, 2, 5}, {-1, 2, 5}, {1, 3, 5}, {1, 0, 5}};
  for (const Case& c : plain) {
    gdi::MetafileDc d;
    link.DrawWidthBridge(d, route, 4, c.segment, c.count, bridges, c.corner);
    EXPECT_TRUE(OfKind(d.Records(), gdi::RecordKind::Arc).empty()) << c.segment << " " << c.count;
    EXPECT_EQ(OfKind(d.Records(), gdi::RecordKind::Stroke).size(), 1u);
  }
  gdi::MetafileDc bad;
  const gdi::TPoint off[] = {{49, 40}};
  EXPECT_EQ(Raised([&] { TNCLinkDraw::DrawBridgeLine(bad, {50, 0}, {50, 90}, off); }),
            "TNCLinkDraw::DrawBridgeLine 逻辑错误！");
  EXPECT_EQ(Raised([&] { TNCLinkDraw::DrawBridgeLine(bad, {50, 0}, {51, 90}, bridges); }),
            "TNCLinkDraw::DrawBridgeLine 逻辑错误！");
}

// Drawn bottom to top on a real image: left of the bridge point is inked, the point itself and its
// right stay white, and the segment away from the hop is inked.
TEST(NetworkLinks, AHopBulgesLeft) {
  QImage img(60, 60, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    gdi::ImageDc dc(img);
    const gdi::TPoint bridge[] = {{30, 30}};
    TNCLinkDraw::DrawBridgeLine(dc, {30, 50}, {30, 10}, bridge);
  }
  EXPECT_EQ(img.pixelColor(25, 30), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(35, 30), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(30, 30), QColor(Qt::white));  // the gap under the hop
  EXPECT_EQ(img.pixelColor(30, 15), QColor(Qt::black));
}

// Plus at (20, 20): a grey box from 16 to 24, a bar from 18 to 23 along y 20 and another along x
// 20. The minus keeps the box and the horizontal bar only.
TEST(ExpandFoldSign, PlusAndMinus) {
  gdi::MetafileDc dc;
  DrawExpandFoldSign(dc, 20, 20, true);
  const auto strokes = OfKind(dc.Records(), gdi::RecordKind::Stroke);
  ASSERT_EQ(strokes.size(), 3u);
  EXPECT_EQ(strokes[0].points, (Points{{16, 16}, {24, 16}, {24, 24}, {16, 24}, {16, 16}}));
  EXPECT_EQ(strokes[0].attrs.pen.color, 0x808080u);
  EXPECT_EQ(strokes[1].points, (Points{{18, 20}, {23, 20}}));
  EXPECT_EQ(strokes[2].points, (Points{{20, 18}, {20, 23}}));
  gdi::MetafileDc minus;
  DrawExpandFoldSign(minus, 20, 20, false);
  EXPECT_EQ(OfKind(minus.Records(), gdi::RecordKind::Stroke).size(), 2u);
}

}  // namespace
}  // namespace KWPrjStruct
