// A chart-like picture (grid lines, patterned bars, wide link lines) drawn on
// an image through gdi::Dc, against the baseline of QPainter drawing the same
// geometry with its own rules; and a recorded picture played back against
// drawing it directly.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"

namespace {

// Canvas size in pixels; the two scaled cases draw into 3/2 of it, 1800 by 1200.
constexpr int kW = 1200, kH = 800;

// Draws 60 vertical grid lines (x = 0 to 1180, step 20) with the device's current pen, then 30
// patterned bars, then 29 links with a 2-wide pen; the brush guard lives until return, so the
// links are drawn while it is still held.
void Picture(gdi::Dc& dc) {
  for (int x = 0; x < kW; x += 20) {
    dc.MoveToEx(x, 0);
    dc.LineTo(x, kH);
  }
  gdi::SelectGuard brush(dc, gdi::CreatePatternBrush(gdi::Pattern8{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}));
  dc.SetTextColor(gdi::RGB(200, 0, 0));
  // Each bar is 190 by 18, stepped 30 right and 25 down per row: row 0 spans (10,10) to (200,28),
  // row 29 spans (880,735) to (1070,753).
  for (int row = 0; row < 30; ++row) dc.Rectangle(10 + row * 30, 10 + row * 25, 200 + row * 30, 28 + row * 25);
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 2, gdi::RGB(0, 0, 160)));
  for (int row = 0; row < 29; ++row) {
    // Row 0's link runs (200,19) to (215,19) to (215,35): from the bar's right edge at mid-height
    // across, then down to the top of the next row's bar.
    const gdi::TPoint link[3] = {{200 + row * 30, 19 + row * 25}, {215 + row * 30, 19 + row * 25}, {215 + row * 30, 35 + row * 25}};
    dc.Polyline(link, 3);
  }
}

// Same geometry in QPainter terms: drawRect with a pen covers width+1 by height+1 pixels, so 189
// by 17 matches Rectangle(10,10,200,28).
void QtPicture(QPainter& p) {
  p.setPen(QPen(Qt::black, 0));
  for (int x = 0; x < kW; x += 20) p.drawLine(x, 0, x, kH);
  QImage tile(8, 8, QImage::Format_RGB32);
  // The tile alternates red (200,0,0), the GDI text colour, with white from pixel to pixel.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tile.setPixel(x, y, ((x + y) % 2) ? qRgb(255, 255, 255) : qRgb(200, 0, 0));
  p.setBrush(QBrush(tile));
  for (int row = 0; row < 30; ++row) p.drawRect(10 + row * 30, 10 + row * 25, 189, 17);
  // The 2-wide link pen gets round caps and joins.
  p.setPen(QPen(QColor(0, 0, 160), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (int row = 0; row < 29; ++row) {
    const QPoint link[3] = {{200 + row * 30, 19 + row * 25}, {215 + row * 30, 19 + row * 25}, {215 + row * 30, 35 + row * 25}};
    p.drawPolyline(link, 3);
  }
}

void BM_GdiDcPicture(benchmark::State& state) {
  QImage image(kW, kH, QImage::Format_RGB32);
  for (auto _ : state) {
    // Refilled on every pass so each draw starts blank; the Dc is built inside the loop, so its
    // setup is timed too.
    image.fill(Qt::white);
    gdi::ImageDc dc(image);
    Picture(dc);
  }
}
BENCHMARK(BM_GdiDcPicture)->Unit(benchmark::kMicrosecond);

void BM_QPainterPictureBaseline(benchmark::State& state) {
  QImage image(kW, kH, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter p(&image);
    QtPicture(p);
  }
}
BENCHMARK(BM_QPainterPictureBaseline)->Unit(benchmark::kMicrosecond);

void BM_MetafileReplayScaled(benchmark::State& state) {
  gdi::MetafileDc recorder;
  Picture(recorder);
  // Recording happens once, outside the timed loop; only the playback is measured.
  const gdi::HENHMETAFILE mf = recorder.Close();
  QImage image(kW * 3 / 2, kH * 3 / 2, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    gdi::ImageDc dc(image);
    // Playing into a 1800 by 1200 rectangle stretches the 1200 by 800 picture by 3/2.
    gdi::PlayEnhMetaFile(dc, mf, {0, 0, kW * 3 / 2, kH * 3 / 2});
  }
}
BENCHMARK(BM_MetafileReplayScaled)->Unit(benchmark::kMicrosecond);

void BM_DirectScaledBaseline(benchmark::State& state) {
  QImage image(kW * 3 / 2, kH * 3 / 2, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    gdi::ImageDc dc(image);
    // Anisotropic mapping from a 1200 by 800 window to a 1800 by 1200 viewport multiplies every
    // logical coordinate by 3/2, the same scaling the replay gets.
    dc.SetMapMode(gdi::MM_ANISOTROPIC);
    dc.SetWindowExtEx(kW, kH);
    dc.SetViewportExtEx(kW * 3 / 2, kH * 3 / 2);
    Picture(dc);
  }
}
BENCHMARK(BM_DirectScaledBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before QGuiApplication is constructed, so painting needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
