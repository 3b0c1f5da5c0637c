// Pixel rules of the device context on an image, antialiasing off.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"

namespace gdi {
namespace {

// Format_RGB32 reads back with an alpha of 0xFF, so white compares as 0xFFFFFFFF.
constexpr QRgb kWhite = 0xFFFFFFFF;

class GdiPixel : public ::testing::Test {
 protected:
  GdiPixel() : image_(40, 40, QImage::Format_RGB32) { image_.fill(Qt::white); }

  bool Lit(int x, int y) const { return image_.pixel(x, y) != kWhite; }
  COLORREF At(int x, int y) const { return FromQColor(QColor(image_.pixel(x, y))); }
  // The smallest rectangle holding every non-white pixel (right/bottom exclusive).
  TRect LitBounds() const {
    // With nothing lit, the result stays {1000,1000,-1,-1}.
    TRect b{1000, 1000, -1, -1};
    for (int y = 0; y < image_.height(); ++y)
      for (int x = 0; x < image_.width(); ++x)
        if (Lit(x, y)) {
          b.Left = std::min(b.Left, x);
          b.Top = std::min(b.Top, y);
          b.Right = std::max(b.Right, x + 1);
          b.Bottom = std::max(b.Bottom, y + 1);
        }
    return b;
  }

  QImage image_;
};

TEST_F(GdiPixel, FreshDcHasGdiDefaultState) {
  ImageDc dc(image_);
  EXPECT_EQ(dc.CurrentPen()->Pen(), (LogPen{PS_SOLID, 1, RGB(0, 0, 0)}));
  EXPECT_EQ(dc.CurrentBrush()->Brush().style, BS_SOLID);
  EXPECT_EQ(dc.CurrentBrush()->Brush().color, RGB(255, 255, 255));
  EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0));
  EXPECT_EQ(dc.GetBkColor(), RGB(255, 255, 255));
  EXPECT_EQ(dc.GetBkMode(), OPAQUE);
  EXPECT_EQ(dc.GetCurrentPosition(), (TPoint{0, 0}));
  EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
  TPoint org{-1, -1};
  dc.GetViewportOrgEx(&org);
  EXPECT_EQ(org, (TPoint{0, 0}));
}

TEST_F(GdiPixel, RectangleLeavesOutRightAndBottomEdges) {
  {
    ImageDc dc(image_);
    dc.Rectangle(10, 10, 15, 15);
  }
  EXPECT_EQ(LitBounds(), (TRect{10, 10, 15, 15}));
  EXPECT_TRUE(Lit(14, 12));
  EXPECT_FALSE(Lit(15, 12));
  // The default brush fills with white, so only the outline counts as lit, and the bounds come
  // from the outline alone.
  EXPECT_EQ(At(12, 12), RGB(255, 255, 255)) << "interior takes the white default brush";
}

TEST_F(GdiPixel, RectangleWithNullPenIsOnePixelSmaller) {
  {
    ImageDc dc(image_);
    SelectGuard pen(dc, GetStockObject(NULL_PEN));
    SelectGuard brush(dc, GetStockObject(BLACK_BRUSH));
    dc.Rectangle(10, 10, 15, 15);
  }
  // Without an outline the fill itself stops one pixel short on the right and bottom, at 14.
  EXPECT_EQ(LitBounds(), (TRect{10, 10, 14, 14}));
}

TEST_F(GdiPixel, LineToLeavesTheEndPixelAndMovesThePosition) {
  ImageDc dc(image_);
  dc.MoveToEx(5, 20);
  dc.LineTo(15, 20);
  EXPECT_TRUE(Lit(5, 20));
  EXPECT_TRUE(Lit(14, 20));
  EXPECT_FALSE(Lit(15, 20));
  EXPECT_EQ(dc.GetCurrentPosition(), (TPoint{15, 20}));
  // The first line left out (15,20), and this one starts there, so that pixel is lit now.
  dc.LineTo(15, 30);  // continues from the end, which it now draws
  EXPECT_TRUE(Lit(15, 20));
  EXPECT_TRUE(Lit(15, 29));
  EXPECT_FALSE(Lit(15, 30));
  dc.MoveToEx(30, 0);
  dc.LineTo(35, 5);
  EXPECT_TRUE(Lit(34, 4));
  EXPECT_FALSE(Lit(35, 5));
}

TEST_F(GdiPixel, ThreePixelPenHasRoundEnds) {
  {
    ImageDc dc(image_);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    SelectGuard g(dc, pen);
    dc.MoveToEx(10, 10);
    dc.LineTo(20, 10);
  }
  for (int x = 10; x <= 20; ++x)
    for (int y = 9; y <= 11; ++y) EXPECT_TRUE(Lit(x, y)) << x << "," << y;
  // The caps reach one pixel past each end, in the middle row only.
  EXPECT_TRUE(Lit(9, 10));
  EXPECT_TRUE(Lit(21, 10));
  for (TPoint corner : {TPoint{9, 9}, TPoint{9, 11}, TPoint{21, 9}, TPoint{21, 11}})
    EXPECT_FALSE(Lit(corner.x, corner.y)) << corner.x << "," << corner.y;
  // Rows 9..11 run from x 10 to 20. The caps add only x 9 and x 21 in row 10, which gives the
  // bounds {9,9,22,12}.
  EXPECT_EQ(LitBounds(), (TRect{9, 9, 22, 12}));
}

TEST_F(GdiPixel, PatternBitOrderAndColourRoles) {
  // Row 0: only the leftmost pixel set; all other rows clear.
  const Pattern8 rows{0x80, 0, 0, 0, 0, 0, 0, 0};
  ImageDc dc(image_);
  HBRUSH brush = CreatePatternBrush(rows);
  dc.SetTextColor(RGB(255, 0, 0));
  dc.SetBkColor(RGB(0, 0, 255));
  dc.FillRect({0, 0, 16, 16}, brush);
  // A set bit takes the background colour and a clear bit the text colour.
  EXPECT_EQ(At(0, 0), RGB(0, 0, 255)) << "a set bit takes the background colour";
  EXPECT_EQ(At(1, 0), RGB(255, 0, 0)) << "a clear bit takes the text colour";
  EXPECT_EQ(At(0, 1), RGB(255, 0, 0));
  EXPECT_EQ(At(8, 0), RGB(0, 0, 255)) << "the pattern repeats every 8 pixels";
  EXPECT_EQ(At(8, 8), RGB(0, 0, 255));
}

TEST_F(GdiPixel, PatternColoursAreTakenAtFillTimeAndPaintedInTransparentMode) {
  ImageDc dc(image_);
  HBRUSH solidBk = CreatePatternBrush(Pattern8{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  HBRUSH solidText = CreatePatternBrush(Pattern8{});
  dc.SetBkMode(TRANSPARENT);
  dc.SetBkColor(RGB(0, 128, 0));
  dc.FillRect({0, 0, 8, 8}, solidBk);
  EXPECT_EQ(At(3, 3), RGB(0, 128, 0)) << "all-set pattern is the background colour even when transparent";
  dc.SetTextColor(RGB(10, 20, 30));
  dc.FillRect({10, 0, 18, 8}, solidText);
  // The same brush fills with the new colour, because the colour is read at each fill.
  dc.SetTextColor(RGB(200, 100, 0));  // the brush is the same, the colour is the new one
  dc.FillRect({20, 0, 28, 8}, solidText);
  EXPECT_EQ(At(12, 3), RGB(10, 20, 30));
  EXPECT_EQ(At(22, 3), RGB(200, 100, 0));
}

TEST_F(GdiPixel, PatternIsAlignedToTheDeviceOrigin) {
  ImageDc dc(image_);
  const Pattern8 rows{0x80, 0, 0, 0, 0, 0, 0, 0};
  dc.SetViewportOrgEx(3, 0);
  dc.SetBkColor(RGB(0, 0, 255));
  dc.SetTextColor(RGB(255, 0, 0));
  dc.FillRect({0, 0, 20, 8}, CreatePatternBrush(rows));
  // The viewport puts the rectangle's first column at device x 3. The pattern starts at device 0,
  // so device column 8 is the set bit and device column 3 is clear.
  EXPECT_EQ(At(8, 0), RGB(0, 0, 255)) << "device column 8, not rectangle column 8";
  EXPECT_EQ(At(3, 0), RGB(255, 0, 0));
}

TEST_F(GdiPixel, BrushOriginMovesThePatternInDevicePixels) {
  ImageDc dc(image_);
  const Pattern8 rows{0x80, 0, 0, 0, 0, 0, 0, 0};
  dc.SetBkColor(RGB(0, 0, 255));
  dc.SetTextColor(RGB(255, 0, 0));
  // With the viewport at -5, the rectangle starting at logical x 5 lands at device x 0.
  dc.SetViewportOrgEx(-5, 0);
  TPoint before{-1, -1};
  dc.SetBrushOrgEx(3, 2, &before);
  EXPECT_EQ(before, (TPoint{0, 0}));
  const int saved = dc.SaveDC();
  dc.SetBrushOrgEx(0, 0);
  dc.RestoreDC(saved);
  EXPECT_EQ(dc.GetBrushOrgEx(), (TPoint{3, 2})) << "kept with the rest of the state";
  dc.FillRect({5, 0, 45, 16}, CreatePatternBrush(rows));
  // The set bit lands at the brush origin (3,2) and again every 8 pixels, as at (11,10). (0,0) and
  // (8,0) are clear.
  EXPECT_EQ(At(3, 2), RGB(0, 0, 255)) << "the tile starts at the origin, whatever the viewport";
  EXPECT_EQ(At(11, 10), RGB(0, 0, 255));
  EXPECT_EQ(At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(At(8, 0), RGB(255, 0, 0));
}

TEST_F(GdiPixel, XorPenTogglesEachPixelOnce) {
  const COLORREF ground = RGB(0x12, 0x34, 0x56), pen = RGB(0x0F, 0xF0, 0x81);
  {
    ImageDc dc(image_);
    dc.FillRect({0, 0, 40, 40}, CreateSolidBrush(ground));
  }
  const QImage before = image_.copy();
  ImageDc dc(image_);
  // 3 is neither copy nor XOR, so the call fails with 0 and the mode stays copy, which the next
  // call returns.
  EXPECT_EQ(dc.SetROP2(3), 0) << "only copy and XOR are known";
  EXPECT_EQ(dc.SetROP2(R2_XORPEN), R2_COPYPEN);
  const TPoint frame[5] = {{5, 5}, {30, 5}, {30, 20}, {5, 20}, {5, 5}};
  for (int width : {1, 3}) {
    SelectGuard g(dc, CreatePen(PS_SOLID, width, pen));
    dc.Polyline(frame, 5);
    // The closed frame visits (5,5) twice, yet it is XORed only once: 0x12^0x0F=0x1D,
    // 0x34^0xF0=0xC4, 0x56^0x81=0xD7.
    EXPECT_EQ(At(5, 5), RGB(0x12 ^ 0x0F, 0x34 ^ 0xF0, 0x56 ^ 0x81)) << "a corner, drawn by two segments, toggled once";
    EXPECT_EQ(At(17, 12), ground);
    // A second identical pass XORs each pixel back, for a width of 3 as well as 1.
    dc.Polyline(frame, 5);
    EXPECT_EQ(image_, before) << "width " << width;
  }
  dc.SetROP2(R2_COPYPEN);
  dc.MoveToEx(0, 30);
  dc.LineTo(10, 30);
  EXPECT_EQ(At(4, 30), RGB(0, 0, 0)) << "back to plain drawing";
}

TEST_F(GdiPixel, EllipseStaysInsideItsBoxRightAndBottomExcluded) {
  {
    ImageDc dc(image_);
    dc.Ellipse(10, 10, 20, 20);
  }
  EXPECT_EQ(LitBounds(), (TRect{10, 10, 20, 20}));
}

TEST_F(GdiPixel, ArcRunsCounterClockwiseFromStartToEnd) {
  {
    ImageDc dc(image_);
    // Starting at the right point and turning counter-clockwise to the left point passes the top,
    // so (10,0) is lit and (10,20) is not.
    dc.Arc(0, 0, 21, 21, 20, 10, 0, 10);  // from the right to the left: over the top
    // In the box x 20..34, y 5..19, going counter-clockwise from left to right passes the bottom.
    dc.Arc(20, 5, 35, 20, 20, 12, 35, 12);   // from the left to the right: under the bottom
  }
  EXPECT_TRUE(Lit(10, 0));
  EXPECT_FALSE(Lit(10, 20));
  EXPECT_TRUE(Lit(27, 19)) << "the box's last row is 20 - 1";
  EXPECT_FALSE(Lit(27, 5));
}

TEST_F(GdiPixel, InversionTwiceRestoresThePicture) {
  {
    ImageDc dc(image_);
    dc.FillRect({0, 0, 40, 40}, CreateSolidBrush(RGB(0x56, 0x34, 0x12)));
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 200, 0));
    SelectGuard g(dc, pen);
    dc.Ellipse(5, 5, 30, 25);
  }
  const QImage before = image_.copy();
  ImageDc dc(image_);
  dc.InvertRect({2, 2, 12, 12});
  EXPECT_EQ(At(38, 38), RGB(0x56, 0x34, 0x12));
  // Each channel is inverted: 0x56→0xA9, 0x34→0xCB, 0x12→0xED.
  EXPECT_EQ(At(3, 3), RGB(0xA9, 0xCB, 0xED)) << "NOT of 0x123456";
  const TPoint hexagon[6] = {{10, 5}, {20, 5}, {25, 15}, {20, 25}, {10, 25}, {5, 15}};
  dc.InvertPolygon(hexagon, 6);
  dc.InvertEllipse(15, 15, 35, 30);
  EXPECT_NE(image_, before);
  // The inversions overlap, and undoing each one restores the picture; the order does not matter.
  dc.InvertEllipse(15, 15, 35, 30);
  dc.InvertPolygon(hexagon, 6);
  dc.InvertRect({2, 2, 12, 12});
  EXPECT_EQ(image_, before);
}

TEST_F(GdiPixel, StretchBltIsNearestNeighbour) {
  QImage src(2, 2, QImage::Format_RGB32);
  src.setPixel(0, 0, qRgb(255, 0, 0));
  src.setPixel(1, 0, qRgb(0, 255, 0));
  src.setPixel(0, 1, qRgb(0, 0, 255));
  src.setPixel(1, 1, qRgb(0, 0, 0));
  ImageDc source(src);
  ImageDc dc(image_);
  // Each source pixel of the 2x2 image becomes a 2x2 block at 10..13, and x 14 stays white.
  ASSERT_TRUE(dc.StretchBlt(10, 10, 4, 4, source, 0, 0, 2, 2, SRCCOPY));
  const COLORREF expected[4][4] = {
      {RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 255, 0)},
      {RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 255, 0)},
      {RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 0), RGB(0, 0, 0)},
      {RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 0), RGB(0, 0, 0)},
  };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(10 + x, 10 + y), expected[y][x]) << x << "," << y;
  EXPECT_EQ(At(14, 10), RGB(255, 255, 255));
  // Mirrored by a negative width.
  ASSERT_TRUE(dc.StretchBlt(21, 0, -2, 2, source, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(At(19, 0), RGB(0, 255, 0));
  EXPECT_EQ(At(20, 0), RGB(255, 0, 0));
}

TEST_F(GdiPixel, ViewportOriginMovesTheDrawing) {
  {
    ImageDc dc(image_);
    TPoint previous{-1, -1};
    dc.SetViewportOrgEx(5, 7, &previous);
    EXPECT_EQ(previous, (TPoint{0, 0}));
    dc.Rectangle(0, 0, 3, 3);
  }
  EXPECT_EQ(LitBounds(), (TRect{5, 7, 8, 10}));
}

TEST_F(GdiPixel, ClipRectangleLimitsDrawingInDeviceCoordinates) {
  {
    ImageDc dc(image_);
    dc.SetViewportOrgEx(5, 0);
    const int saved = dc.SaveDC();
    // The clip is fixed when it is set: logical 0..9 at origin 5 covers device 5..14.
    EXPECT_EQ(dc.IntersectClipRect(0, 0, 10, 10), SIMPLEREGION);  // device 5..14
    dc.SetViewportOrgEx(0, 0);                                   // the clip stays where it was put
    dc.FillRect({0, 0, 40, 40}, GetStockObject(BLACK_BRUSH));
    // The new rectangle does not meet the current clip, so nothing is left.
    EXPECT_EQ(dc.IntersectClipRect(20, 20, 30, 30), NULLREGION);
    dc.RestoreDC(saved);
    // The restore brings back origin (5,0) and no clip, so this fill lands at device x 5..7.
    dc.FillRect({0, 30, 3, 33}, GetStockObject(BLACK_BRUSH));  // unclipped again
  }
  EXPECT_TRUE(Lit(5, 0));
  EXPECT_TRUE(Lit(14, 9));
  EXPECT_FALSE(Lit(4, 0));
  EXPECT_FALSE(Lit(15, 9));
  EXPECT_FALSE(Lit(5, 10));
  EXPECT_TRUE(Lit(5 + 0, 30)) << "origin (5,0) restored with the state";
}

TEST_F(GdiPixel, AnisotropicMappingScales) {
  {
    ImageDc dc(image_);
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExtEx(10, 10);
    dc.SetViewportExtEx(20, 30);
    dc.FillRect({1, 1, 5, 5}, GetStockObject(BLACK_BRUSH));
  }
  // Window 10x10 onto viewport 20x30 multiplies x by 2 and y by 3, so {1,1,5,5} becomes
  // {2,3,10,15}.
  EXPECT_EQ(LitBounds(), (TRect{2, 3, 10, 15}));
}

TEST_F(GdiPixel, DottedPenGapsFollowTheBackgroundMode) {
  ImageDc dc(image_);
  HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  SelectGuard g(dc, dot);
  dc.SetBkColor(RGB(255, 0, 0));
  dc.SetBkMode(TRANSPARENT);
  dc.MoveToEx(0, 5);
  dc.LineTo(12, 5);
  EXPECT_EQ(At(0, 5), RGB(0, 0, 0));
  // x 4 falls in a gap between dots.
  EXPECT_EQ(At(4, 5), RGB(255, 255, 255)) << "a gap stays untouched when transparent";
  dc.SetBkMode(OPAQUE);
  dc.MoveToEx(0, 6);
  dc.LineTo(12, 6);
  EXPECT_EQ(At(4, 6), RGB(255, 0, 0)) << "a gap takes the background colour when opaque";
}

// A text is clipped to its rectangle, and the clip ends with the text:
// whatever is drawn next is limited only by what limited it before (the
// painter's own clip, when the device context draws on someone's painter).
TEST_F(GdiPixel, TextClipEndsWithTheText) {
  LogFont lf;
  lf.lfHeight = -12;
  lf.lfFaceName = kTestFontFace;
  for (const bool painterClips : {false, true}) {
    SCOPED_TRACE(painterClips ? "the painter clips to x < 30" : "the painter clips nothing");
    image_.fill(Qt::white);
    QPainter painter(&image_);
    if (painterClips) painter.setClipRect(QRect(0, 0, 30, 40));
    PainterDc dc(painter, DeviceInfo{}, true);
    SelectGuard font(dc, CreateFontIndirect(lf));
    dc.SetBkMode(TRANSPARENT);
    TRect box{2, 2, 14, 20};  // "abcdef" runs on to x = 38
    // Centred vertically, the text's top is (2 + 20 - 12) / 2 = 5 and its bottom 17, and 17 - 2 =
    // 15.
    EXPECT_EQ(dc.DrawText("abcdef", box, DT_SINGLELINE | DT_VCENTER), 5 + 12 - 2) << "the text's bottom below the top";
    // 'b' starts at 2 + 6, so x 9 is inside it.
    EXPECT_TRUE(Lit(2 + 6 + 1, 6));
    EXPECT_FALSE(Lit(14 + 1, 6)) << "the text stops at the rectangle's right edge";
    SelectGuard black(dc, GetStockObject(BLACK_PEN));
    dc.MoveToEx(0, 30);
    dc.LineTo(40, 30);
    EXPECT_TRUE(Lit(20, 30)) << "a line drawn after the text is not clipped to it";
    // Without the painter's clip the line reaches x 35, and with it the line stops before x 30.
    EXPECT_EQ(Lit(35, 30), !painterClips) << "the painter's own clip stays";
    EXPECT_EQ(painter.hasClipping(), painterClips);
  }
  MetafileDc recorder;
  SelectGuard font(recorder, CreateFontIndirect(lf));
  TRect box{2, 2, 14, 20};
  // The recorder returns the same 15 without drawing any pixels.
  EXPECT_EQ(recorder.DrawText("abcdef", box, DT_SINGLELINE | DT_VCENTER), 15) << "a recorder answers as a picture does";
}

TEST_F(GdiPixel, DrawTextPlacesTheFixedTestFont) {
  LogFont lf;
  lf.lfHeight = -12;
  lf.lfFaceName = kTestFontFace;
  ImageDc dc(image_);
  SelectGuard g(dc, CreateFontIndirect(lf));
  TRect calc{0, 0, 0, 0};
  dc.DrawText("ab中", calc, DT_SINGLELINE | DT_CALCRECT);
  // 6 + 6 + 12 = 24 wide and one em (12) high.
  EXPECT_EQ(calc, (TRect{0, 0, 24, 12}));
  TRect wrap{0, 0, 14, 0};
  // "aa bb" is 30 wide, which does not fit in 14, so "aa" and "bb" take one line each: 24.
  EXPECT_EQ(dc.DrawText("aa bb", wrap, DT_WORDBREAK | DT_CALCRECT), 24);
  EXPECT_EQ(wrap.Bottom, 24);
  // TextExtent does no prefix processing, so & counts as a character: 3 * 6 = 18.
  EXPECT_EQ(dc.TextExtent("&ab"), (TSize{18, 12}));
  TRect cut{0, 0, 40, 12};
  dc.DrawText("abcdefgh", cut, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
  // Three characters (18) plus the ellipsis (18) make 36. Four characters would make 42, which is
  // over 40.
  EXPECT_EQ(cut.Right, 36) << "abc... : three characters and the ellipsis fit in 40";
  TRect tabs{0, 0, 0, 0};
  dc.DrawText("a\tb", tabs, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
  // "a" takes one column, the tab runs to column 8, and "b" fills column 9.
  EXPECT_EQ(tabs.Right, 9 * 6) << "the tab reaches column 8";

  dc.SetBkMode(TRANSPARENT);
  TRect box{0, 0, 40, 20};
  dc.DrawText("a&b", box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // "ab" is 12 wide: x = (0 + 40 - 12) / 2 = 14, y = (0 + 20 - 12) / 2 = 4.
  EXPECT_FALSE(Lit(14, 5));
  EXPECT_TRUE(Lit(15, 5));
  EXPECT_FALSE(Lit(15, 4));
  // The prefix is removed, so b sits at 14 + 6 = 20. The ascent is 10 (12 - 12 / 5), so the
  // underline row is 4 + 10 + 1.
  EXPECT_TRUE(Lit(20 + 2, 4 + 10 + 1)) << "the prefixed b is underlined";
  EXPECT_FALSE(Lit(14 + 2, 4 + 10 + 1));
}

}  // namespace
}  // namespace gdi
