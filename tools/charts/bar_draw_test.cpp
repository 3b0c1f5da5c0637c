// Bars and fill patterns: band geometry of the eight shapes, markers, link
// contact points, and the pixels of a patterned fill.
#include "tools/charts/bar_draw.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"
#include "tools/charts/charts_test_support.h"

namespace KWPrjStruct {
namespace {

using testing::Raised;
using testing::OfKind;

// Each case is a bar from x 10 to 50 on row 100. top and bottom are the recorded rectangle, bottom
// exclusive, and the contact rows are what Top and Bottom answer at x 30, clear of any marker. The
// offsets differ by shape: shape 1 covers rows 93..107 and answers 92 and 109, while shape 4
// answers 100, its own top row, and 109.
TEST(Bars, ShapesCoverTheirBandAndAnswerContactPoints) {
  struct Case {
    int shape, top, bottom, contactTop, contactBottom, mid;
  } cases[] = {
      {1, 93, 108, 92, 109, 100}, {2, 93, 100, 92, 101, 96}, {3, 97, 104, 96, 104, 100},
      {4, 100, 107, 100, 109, 105}, {5, 93, 96, 92, 99, 97}, {6, 98, 103, 98, 105, 100},
      {7, 105, 108, 104, 109, 104},
  };
  for (const Case& c : cases) {
    TBarDraw bar;
    bar.Shape = static_cast<std::uint8_t>(c.shape);
    bar.Color = 0x0000FF;
    bar.Pattern = 3;
    gdi::MetafileDc dc;
    // The text colour differs from the bar colour, so the check below shows Draw uses the bar
    // colour only while filling and puts the DC's own colour back.
    dc.SetTextColor(0x111111);
    bar.Draw(dc, 10, 50, 100);
    const auto rects = OfKind(dc, gdi::RecordKind::Rectangle);
    ASSERT_EQ(rects.size(), 1u) << c.shape;
    EXPECT_EQ(rects[0].rect, (gdi::TRect{10, c.top, 50, c.bottom})) << c.shape;
    // The fill's foreground is the bar colour at fill time; the DC keeps its own.
    EXPECT_EQ(rects[0].attrs.textColor, 0x0000FFu);
    EXPECT_EQ(rects[0].attrs.brush.style, gdi::BS_PATTERN);
    EXPECT_EQ(rects[0].attrs.brush.pattern, TPattern::Rows(3));
    EXPECT_EQ(dc.GetTextColor(), 0x111111u);
    EXPECT_EQ(bar.Top(10, 50, 100, 30), c.contactTop);
    EXPECT_EQ(bar.Bottom(10, 50, 100, 30), c.contactBottom);
    EXPECT_EQ(bar.Mid(100), c.mid);
  }
  // Shape 0 records nothing, and its contact row is y itself.
  TBarDraw none;
  none.Shape = 0;
  gdi::MetafileDc dc;
  none.Draw(dc, 10, 50, 100);
  EXPECT_TRUE(dc.Records().empty());
  EXPECT_EQ(none.Top(10, 50, 100, 30), 100);
}

TEST(Bars, MarkersMoveContactPointsAndZeroLengthBarsDrawOnlyMarkers) {
  TBarDraw bar;
  bar.Shape = 4;
  bar.Head.Shape = 3;
  // The head diamond sits at the left end, so at x 12 the top contact rises to 92 above the
  // marker; at x 30 it is the top of shape 4's band.
  EXPECT_EQ(bar.Top(10, 50, 100, 12), 92);
  EXPECT_EQ(bar.Top(10, 50, 100, 30), 100);
  EXPECT_EQ(bar.Bottom(10, 50, 100, 2), 109);
  // Left reaches 4, one pixel past the diamond's left tip at 5 (the diamond below spans five
  // pixels each way); with no tail marker, Right stays at the bar's end.
  EXPECT_EQ(bar.Left(10, 50, 100), 4);
  EXPECT_EQ(bar.Right(10, 50, 100), 50);
  bar.Shape = 8;
  // Near a marker the contact comes from the marker and the undefined shape 8 is never read; away
  // from it, Top and Mid raise.
  EXPECT_EQ(bar.Top(10, 50, 100, 12), 92);
  EXPECT_EQ(Raised([&] { bar.Top(10, 50, 100, 30); }), "条形图形状未定义");
  EXPECT_EQ(Raised([&] { bar.Mid(100); }), "条形图形状未定义");
  gdi::MetafileDc dc;
  EXPECT_EQ(Raised([&] { bar.DrawImpl(dc, 10, 50, 100); }), "条形图形状未定义");
  // A zero-length bar returns before the shape is checked, so this call raises nothing.
  bar.DrawImpl(dc, 10, 10, 100);  // zero length: nothing, whatever the shape

  TBarDraw zero;
  zero.Head.Shape = 3;
  zero.Tail.Shape = 2;
  // With left equal to right there is no rectangle, but both markers are drawn, head first; each
  // polygon repeats its first point to close.
  zero.Draw(dc, 30, 30, 100);
  EXPECT_TRUE(OfKind(dc, gdi::RecordKind::Rectangle).empty());
  const auto polys = OfKind(dc, gdi::RecordKind::Polygon);
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_EQ(polys[0].points, (std::vector<gdi::TPoint>{{30, 95}, {35, 100}, {30, 105}, {25, 100}, {30, 95}}));
  EXPECT_EQ(polys[1].points,
            (std::vector<gdi::TPoint>{{25, 93}, {35, 93}, {35, 99}, {30, 104}, {25, 99}, {25, 93}}));
}

// Fill 0 gives one dotted stroke with no brush; fills 1 and 2 give a solid-pen polygon brushed
// white or in Color.
TEST(Bars, MarkerFillsAndTheCircleOfShapeFour) {
  struct Case {
    int shape, fill;
    gdi::RecordKind kind;
    int pen;
    gdi::COLORREF brush;
  } cases[] = {
      {1, 0, gdi::RecordKind::Stroke, gdi::PS_DOT, 0},
      {5, 1, gdi::RecordKind::Polygon, gdi::PS_SOLID, 0xFFFFFF},
      {3, 2, gdi::RecordKind::Polygon, gdi::PS_SOLID, 0x00FF00},
  };
  for (const Case& c : cases) {
    THeadTailDraw m;
    m.Shape = static_cast<std::uint8_t>(c.shape);
    m.Fill = static_cast<std::uint8_t>(c.fill);
    m.Color = 0x00FF00;
    gdi::MetafileDc dc;
    m.Draw(dc, 50, 50);
    ASSERT_EQ(dc.Records().size(), 1u);
    const auto& r = dc.Records()[0];
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.attrs.pen.style, c.pen);
    if (c.kind == gdi::RecordKind::Polygon) {
      EXPECT_EQ(r.attrs.brush.color, c.brush);
    }
    EXPECT_EQ(r.points.front(), r.points.back());
  }
  THeadTailDraw circle;
  circle.Shape = 4;
  // Shape 4 with Fill 3 gives the circle alone: one ellipse of radius 5 around (50, 50), its right
  // and bottom one past the last pixel.
  circle.Fill = 3;
  gdi::MetafileDc dc;
  circle.Draw(dc, 50, 50);
  ASSERT_EQ(dc.Records().size(), 1u);
  EXPECT_EQ(dc.Records()[0].kind, gdi::RecordKind::Ellipse);
  EXPECT_EQ(dc.Records()[0].rect, (gdi::TRect{45, 45, 56, 56}));
}

TEST(Bars, TwoBarsDrawTheActualBarFirst) {
  T2BarDraw two;
  two.ActualBar.Shape = 4;
  gdi::MetafileDc dc;
  // Plan 10..50 and actual 20..40 on row 100: the actual bar (shape 4, rows 100..106) is recorded
  // first, so the plan bar is painted over it.
  two.Draw(dc, 10, 50, 20, 40, 100);
  auto rects = OfKind(dc, gdi::RecordKind::Rectangle);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].rect, (gdi::TRect{20, 100, 40, 107}));
  EXPECT_EQ(rects[1].rect, (gdi::TRect{10, 93, 50, 108}));
  // With TwoBars off, only one rectangle is recorded.
  two.TwoBars = false;
  gdi::MetafileDc one;
  two.Draw(one, 10, 50, 20, 40, 100);
  EXPECT_EQ(OfKind(one, gdi::RecordKind::Rectangle).size(), 1u);
}

QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

TEST(BarPixels, ExclusiveEdgesAndPatternBitsAndColours) {
  QImage img(120, 160, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    gdi::ImageDc dc(img);
    TBarDraw bar;
    bar.Color = 0x0000FF;  // red
    bar.BorderColor = 0x0000FF;
    bar.Draw(dc, 10, 50, 100);
  }
  // Edges are exclusive: column 49 and row 107 are painted, while column 50 and rows 92 and 108
  // stay white.
  EXPECT_EQ(At(img, 10, 93), QColor(255, 0, 0));
  EXPECT_EQ(At(img, 49, 107), QColor(255, 0, 0));
  EXPECT_EQ(At(img, 50, 100), QColor(Qt::white));
  EXPECT_EQ(At(img, 30, 92), QColor(Qt::white));
  EXPECT_EQ(At(img, 30, 108), QColor(Qt::white));

  // Pattern 12: one foreground pixel a row, column 7 in rows 0-1, column 0
  // in rows 2-3; aligned to the device origin. Pattern 1 paints the
  // background colour even in transparent mode.
  img.fill(Qt::white);
  {
    gdi::ImageDc dc(img);
    dc.SetBkColor(0x00FF00);
    dc.SetBkMode(gdi::TRANSPARENT);
    TBarDraw bar;
    bar.Pattern = 12;
    bar.Color = 0xFF0000;  // blue
    bar.Draw(dc, 0, 40, 7);
    bar.Pattern = 1;
    bar.Draw(dc, 60, 100, 7);
  }
  // The bar on row 7 covers rows 0..14. Pattern rows repeat every 8 pixels from x 0, so x 8 is
  // pattern column 0: blue foreground there, and the green background at the neighbouring pixels.
  EXPECT_EQ(At(img, 7, 1), QColor(0, 0, 255));
  EXPECT_EQ(At(img, 6, 1), QColor(0, 255, 0));
  EXPECT_EQ(At(img, 8, 2), QColor(0, 0, 255));
  EXPECT_EQ(At(img, 9, 2), QColor(0, 255, 0));
  EXPECT_EQ(At(img, 70, 5), QColor(0, 255, 0));
  // Indices outside 0..13 give null, and repeated calls for one index return the same handle.
  EXPECT_EQ(TPattern::Pattern(14), nullptr);
  EXPECT_EQ(TPattern::Pattern(-1), nullptr);
  EXPECT_EQ(TPattern::Pattern(0), TPattern::Pattern(0));
}

}  // namespace
}  // namespace KWPrjStruct
