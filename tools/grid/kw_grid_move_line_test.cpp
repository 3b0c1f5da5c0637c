// The marker of a row or column dragged in a data-entry grid: a red 5-pixel
// line XORed along the middle of its band, on images and in the window.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/gdi/painter_device.h"
#include "tools/grid/grid_test_support.h"
#include "tools/grid/kw_grid.h"

namespace vcl {
namespace {

using grid_test::GridForm;

// A grid whose drag marker can be switched off, so that the same state can be rendered with and
// without it.
class MarkerGrid : public TKWDrawGrid {
 public:
  using TKWDrawGrid::TKWDrawGrid;
  void DrawMoveLine(gdi::Dc& dc, const TRect& Band) override {
    if (withMarker) TKWDrawGrid::DrawMoveLine(dc, Band);
  }
  QImage Picture(bool marker) {
    withMarker = marker;
    QImage image(ClientWidth(), ClientHeight(), QImage::Format_RGB32);
    image.fill(Qt::white);
    gdi::ImageDc dc(image);
    PaintTo(dc);
    // withMarker returns to true so that painting in the window still draws the marker.
    withMarker = true;
    return image;
  }
  bool withMarker = true;
};

// Every pixel of `after` is `before`'s, XORed with red inside `band`.
::testing::AssertionResult RedXoredInside(const QImage& before, const QImage& after, const TRect& band) {
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      // The band is half-open, so its Right and Bottom pixels lie outside it.
      const bool inside = x >= band.Left && x < band.Right && y >= band.Top && y < band.Bottom;
      // XOR with 0x00FF0000 flips only the red channel of a QRgb, as a red pen under R2_XORPEN
      // does.
      const QRgb expected = inside ? before.pixel(x, y) ^ 0x00FF0000u : before.pixel(x, y);
      if (after.pixel(x, y) != expected)
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << std::hex << after.pixel(x, y) << ", not " << expected;
    }
  return ::testing::AssertionSuccess();
}

TEST_F(GridForm, MoveLineIsARedXorBandThatVanishesWhenDrawnTwice) {
  auto* g = Make<MarkerGrid>();
  g->SetScrollBars(ssNone);
  g->SetRowCount(12);
  SetClientSize(g, 300, 260);
  g->SetOptions(kDefaultGridOptions + TGridOptions{goRowMoving, goColMoving});
  const TRect row8 = g->CellRect(3, 8), col3 = g->CellRect(3, 0);
  struct Drag {
    const char* what;
    TPoint from, to;
    TGridState state;
    TRect band;  // the marker's pixels
  } drags[] = {
      {"row 5 dragged below row 8", {row8.Left + 5, g->CellRect(3, 5).Top + 5}, {row8.Left + 5, row8.Top + 5},
       gsRowMoving, {0, row8.Bottom - 2, 300, row8.Bottom + 3}},
      {"column 1 dragged right of column 3", {g->CellRect(1, 0).Left + 5, 10}, {col3.Left + 5, 10}, gsColMoving,
       {col3.Right - 2, 0, col3.Right + 3, 260}},
  };
  // Each band spans 5 pixels, from 2 before the target cell's bottom or right edge to 3 after it,
  // matching the marker pen's width.
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.what);
    Press(g, d.from.x, d.from.y);
    ASSERT_EQ(g->GridState(), d.state);
    Move(g, d.to.x, d.to.y);
    // Both pictures are taken mid-drag, one with the marker suppressed, so they differ only by the
    // marker.
    const QImage plain = g->Picture(false);
    EXPECT_TRUE(RedXoredInside(plain, g->Picture(true), d.band));

    QImage twice = plain;
    {
      gdi::ImageDc dc(twice);
      g->DrawMoveLine(dc, d.band);
      // Drawing twice over the same band must restore every pixel and leave the device's raster
      // mode back at copy.
      g->DrawMoveLine(dc, d.band);
      EXPECT_EQ(dc.GetROP2(), gdi::R2_COPYPEN) << "the device's state is restored";
    }
    EXPECT_EQ(twice, plain);

    // In the window: the released drag leaves the picture without a trace.
    const QImage during = Viewport(g)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Vetoing both moves means the release removes only the marker, so the pictures before and
    // after the release differ exactly by the band.
    g->OnBeforeRowMoved = g->OnBeforeColumnMoved = [](TObject*, int, int, bool& can) { can = false; };
    Release(g, d.to.x, d.to.y);
    const QImage after = Viewport(g)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(RedXoredInside(after, during, d.band));
  }
}

}  // namespace
}  // namespace vcl
