// The recording device context: what it keeps per call, and replay into a
// rectangle compared with drawing directly at that scale.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"

namespace gdi {
namespace {

// Uses only a height and the test face, so measured text depends on none of the installed fonts.
LogFont TestFont(int height) {
  LogFont lf;
  lf.lfHeight = height;
  lf.lfFaceName = kTestFontFace;
  return lf;
}

// Draws a bar the way the chart primitives do: own pen and brush, restored.
void DrawBar(Dc& dc, const TRect& r, COLORREF fill) {
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 128));
  // Rows alternating 0xAA and 0x55 make a checkerboard, which uses both colours of the pattern.
  HBRUSH brush = CreatePatternBrush(Pattern8{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
  // A pattern brush takes its foreground from the text colour at fill time, so the fill colour
  // goes in as the text colour and is put back afterwards.
  const COLORREF oldText = dc.SetTextColor(fill);
  HGDIOBJ oldPen = dc.SelectObject(pen);
  HGDIOBJ oldBrush = dc.SelectObject(brush);
  dc.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  // The previous objects are selected back before the new ones are deleted, so neither deleted
  // object stays selected.
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldPen);
  dc.SetTextColor(oldText);
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST(GdiMetafile, KeepsTheStateInForcePerCall) {
  MetafileDc dc;
  dc.SetBkColor(RGB(1, 2, 3));
  DrawBar(dc, {10, 93, 50, 108}, RGB(255, 0, 0));
  dc.SetViewportOrgEx(-30, 5);
  DrawBar(dc, {60, 93, 80, 108}, RGB(0, 255, 0));
  dc.SetBkMode(TRANSPARENT);
  SelectGuard font(dc, CreateFontIndirect(TestFont(-12)));
  TRect r{0, 0, 100, 20};
  dc.DrawText("任务", r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

  const auto& recs = dc.Records();
  // Only the two rectangles and the text are recorded. The colour, origin and object changes leave
  // no records of their own and appear only in the attrs and origin of each later record.
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].kind, RecordKind::Rectangle);
  EXPECT_EQ(recs[0].rect, (TRect{10, 93, 50, 108}));
  EXPECT_EQ(recs[0].attrs.pen, (LogPen{PS_SOLID, 2, RGB(0, 0, 128)}));
  EXPECT_EQ(recs[0].attrs.brush.style, BS_PATTERN);
  EXPECT_EQ(recs[0].attrs.textColor, RGB(255, 0, 0)) << "pattern foreground at fill time";
  EXPECT_EQ(recs[0].attrs.bkColor, RGB(1, 2, 3));
  EXPECT_EQ(recs[0].origin, (TPoint{0, 0}));
  // The logical rectangle {60,93,80,108} moved by the origin (-30,5) becomes {30,98,50,113}.
  EXPECT_EQ(recs[1].rect, (TRect{30, 98, 50, 113})) << "device coordinates after the origin moved";
  EXPECT_EQ(recs[1].origin, (TPoint{-30, 5}));
  EXPECT_EQ(recs[1].attrs.textColor, RGB(0, 255, 0));
  EXPECT_EQ(recs[2].kind, RecordKind::DrawText);
  EXPECT_EQ(recs[2].text, "任务");
  EXPECT_EQ(recs[2].attrs.bkMode, TRANSPARENT);
  EXPECT_EQ(recs[2].attrs.font.lfFaceName, kTestFontFace);
  EXPECT_EQ(recs[2].attrs.pen.width, 1) << "DrawBar gave the previous pen back";
}

TEST(GdiMetafile, SelectObjectAnswersThePreviousObjectOfItsKind) {
  MetafileDc dc;
  HGDIOBJ defaultPen = dc.CurrentPen();
  HGDIOBJ defaultBrush = dc.CurrentBrush();
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  EXPECT_EQ(dc.SelectObject(red), defaultPen);
  EXPECT_EQ(dc.SelectObject(CreateSolidBrush(0)), defaultBrush) << "a brush does not give back the pen";
  // Putting the default pen back returns red, the pen it replaces.
  EXPECT_EQ(dc.SelectObject(defaultPen), red);
  DrawBar(dc, {0, 0, 5, 5}, 0);
  EXPECT_EQ(dc.CurrentPen(), defaultPen);
  EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0));
}

TEST(GdiMetafile, SaveAndRestoreDcBringBackTheState) {
  MetafileDc dc;
  const int level = dc.SaveDC();
  dc.SetViewportOrgEx(4, 4);
  dc.SelectObject(CreatePen(PS_SOLID, 3, 0));
  dc.SaveDC();
  dc.SetTextColor(RGB(9, 9, 9));
  // Restoring to the first level also throws away the save made after it. In GDI, -1 names the
  // most recent save, and no save is left.
  EXPECT_TRUE(dc.RestoreDC(level));
  EXPECT_EQ(dc.CurrentPen()->Pen().width, 1);
  EXPECT_EQ(dc.GetTextColor(), 0u);
  EXPECT_FALSE(dc.RestoreDC(-1)) << "the later level went with it";
}

// A scene touching every kind of call that scales.
void Scene(Dc& dc) {
  // This first fill spans the whole scene, and the recorded frame checked later is its
  // {0,0,100,80}.
  dc.FillRect({0, 0, 100, 80}, CreateSolidBrush(RGB(255, 255, 255)));
  DrawBar(dc, {10, 10, 60, 25}, RGB(200, 30, 30));
  dc.MoveToEx(5, 40);
  dc.LineTo(95, 55);
  {
    SelectGuard pen(dc, CreatePen(PS_SOLID, 3, RGB(0, 120, 0)));
    const TPoint pts[4] = {{10, 70}, {30, 50}, {50, 70}, {70, 50}};
    dc.Polyline(pts, 4);
  }
  {
    SelectGuard brush(dc, CreateSolidBrush(RGB(0, 0, 200)));
    dc.Ellipse(70, 10, 90, 30);
    const TPoint tri[3] = {{80, 60}, {95, 75}, {65, 75}};
    dc.Polygon(tri, 3);
  }
  dc.Arc(40, 30, 60, 50, 60, 40, 40, 40);
  {
    // The clip is set between a save and a restore, so the clipped ellipse is the only call it
    // limits.
    const int saved = dc.SaveDC();
    dc.IntersectClipRect(0, 58, 45, 80);
    SelectGuard brush(dc, CreateSolidBrush(RGB(250, 200, 0)));
    dc.Ellipse(20, 55, 70, 79);  // only its lower left part shows
    dc.RestoreDC(saved);
  }
  SelectGuard font(dc, CreateFontIndirect(TestFont(-10)));
  dc.SetBkMode(TRANSPARENT);
  TRect text{10, 26, 60, 38};
  // The & checks prefix processing in both the recording and the direct drawing.
  dc.DrawText("ab&c 中", text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  dc.TextOut(62, 62, "x");
  dc.InvertRect({40, 5, 50, 15});
}

TEST(GdiMetafile, ReplayIntoARectangleEqualsDirectDrawingAtThatScale) {
  MetafileDc recorder;
  Scene(recorder);
  const HENHMETAFILE mf = recorder.Close();
  ASSERT_EQ(mf->Frame(), (TRect{0, 0, 100, 80}));

  struct Case {
    TRect target;
  };
  // The targets scale the 100x80 frame by 1, by 2 with an offset (200x160 at 5,7), by 1.5
  // (150x120), and by 0.7 with an offset (70x56 at 3,2).
  for (const Case& c : {Case{{0, 0, 100, 80}}, Case{{5, 7, 205, 167}}, Case{{0, 0, 150, 120}}, Case{{3, 2, 73, 58}}}) {
    QImage direct(220, 180, QImage::Format_RGB32), played(220, 180, QImage::Format_RGB32);
    direct.fill(Qt::gray);
    played.fill(Qt::gray);
    {
      ImageDc dc(direct);
      // This direct drawing maps the 100x80 window onto the target size at the target origin, the
      // same mapping the replay is expected to apply, so the two images must match pixel for
      // pixel.
      dc.SetMapMode(MM_ANISOTROPIC);
      dc.SetWindowExtEx(100, 80);
      dc.SetViewportExtEx(c.target.Width(), c.target.Height());
      dc.SetViewportOrgEx(c.target.Left, c.target.Top);
      Scene(dc);
    }
    {
      ImageDc dc(played);
      PlayEnhMetaFile(dc, mf, c.target);
      EXPECT_EQ(dc.GetMapMode(), MM_TEXT) << "playing leaves the target's state alone";
    }
    EXPECT_EQ(direct, played) << "target " << c.target.Left << "," << c.target.Top << " " << c.target.Width()
                              << "x" << c.target.Height();
  }
}

TEST(GdiMetafile, ReplayKeepsTheBrushOriginAndThePenMode) {
  const auto scene = [](Dc& dc) {
    dc.FillRect({0, 0, 40, 20}, CreateSolidBrush(RGB(200, 100, 50)));
    // The brush origin and the XOR mode are both set during recording, so the replay must carry
    // both into its target for the images to match.
    dc.SetBrushOrgEx(5, 3);
    dc.FillRect({0, 0, 40, 20}, CreatePatternBrush(Pattern8{0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}));
    dc.SetROP2(R2_XORPEN);
    SelectGuard g(dc, CreatePen(PS_SOLID, 1, RGB(255, 255, 0)));
    dc.MoveToEx(2, 10);
    dc.LineTo(38, 10);
  };
  MetafileDc recorder;
  scene(recorder);
  const HENHMETAFILE mf = recorder.Close();
  QImage direct(40, 20, QImage::Format_RGB32), played(40, 20, QImage::Format_RGB32);
  direct.fill(Qt::white);
  played.fill(Qt::white);
  {
    ImageDc dc(direct);
    scene(dc);
  }
  {
    ImageDc dc(played);
    // Playing into the frame itself means a scale of 1.
    PlayEnhMetaFile(dc, mf, mf->Frame());
  }
  EXPECT_EQ(direct, played);
}

TEST(GdiMetafile, FrameInHundredthsOfAMillimetreMapsToReferencePixels) {
  DeviceInfo ref;
  ref.dpiX = ref.dpiY = 96;
  ref.widthPx = 960;
  ref.heightPx = 960;
  // 960 pixels over 254 mm. A frame of 2540 hundredths of a millimetre (25.4 mm) gives 96 pixels,
  // and 1270 gives 48.
  ref.widthMm = ref.heightMm = 254;  // 10 pixels a 2.54 mm
  MetafileDc dc(ref, {0, 0, 2540, 1270});
  dc.Rectangle(0, 0, 5, 5);
  const HENHMETAFILE mf = dc.Close();
  EXPECT_EQ(mf->Frame(), (TRect{0, 0, 96, 48}));
  // Bounds are the extent actually drawn, which is separate from the declared frame.
  EXPECT_EQ(mf->Bounds(), (TRect{0, 0, 5, 5}));
  dc.Rectangle(0, 0, 50, 50);
  EXPECT_EQ(mf->Records().size(), 1u) << "a closed recording takes nothing more";
}

TEST(GdiMetafile, FrameInReferencePixelsStaysExactFarIntoADrawing) {
  DeviceInfo ref;
  ref.widthMm = 271;  // a screen whose millimetres do not divide its pixels
  ref.heightMm = 203;
  const TRect page{40'614, 72'080, 40'614 + 793, 72'080 + 1122};
  // The frame is given in reference pixels, so it comes back unchanged even at large offsets and
  // with millimetres that do not divide the pixels.
  MetafileDc dc(ref, FramePx{page});
  dc.Rectangle(page.Left, page.Top, page.Left + 5, page.Top + 5);
  EXPECT_EQ(dc.Close()->Frame(), page);
}

TEST(GdiScreenInfo, AnOverrideIsScopedAndNests) {
  const DeviceInfo real = ScreenInfo();
  DeviceInfo pinned;
  pinned.dpiX = pinned.dpiY = 96;
  pinned.widthPx = 1920;
  pinned.widthMm = 508;
  {
    ScreenInfoOverride outer(pinned);
    EXPECT_EQ(ScreenInfo().widthPx, 1920);
    // A recorder made with no reference takes its device caps from the current screen info, here
    // the pinned 508 mm.
    EXPECT_EQ(MetafileDc().GetDeviceCaps(HORZSIZE), 508) << "recordings take the pinned screen as reference";
    DeviceInfo inner = pinned;
    inner.dpiX = inner.dpiY = 120;
    {
      ScreenInfoOverride nested(inner);
      EXPECT_EQ(ScreenInfo().dpiX, 120);
    }
    // When the nested override ends, the outer override's values come back, not the real screen's.
    EXPECT_EQ(ScreenInfo().dpiX, 96);
  }
  EXPECT_EQ(ScreenInfo().widthPx, real.widthPx);
  EXPECT_EQ(ScreenInfo().dpiX, real.dpiX);
}

TEST(GdiPdf, PdfDcWritesOnePagePerNewPageAtItsResolution) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("out.pdf").toStdString();
  {
    PdfDc dc(path, 210, 297, 300);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 300);
    // 210 mm at 300 dpi is 210 / 25.4 * 300 = 2480.3, read as 2480.
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 2480);
    EXPECT_EQ(dc.GetDeviceCaps(HORZSIZE), 210);
    EXPECT_EQ(dc.GetDeviceCaps(TECHNOLOGY), DT_RASPRINTER);
    MetafileDc recorder;
    Scene(recorder);
    const HENHMETAFILE mf = recorder.Close();
    PlayEnhMetaFile(dc, mf, {100, 100, 1100, 900});
    EXPECT_TRUE(dc.NewPage());
    PlayEnhMetaFile(dc, mf, {100, 100, 2100, 1700});
  }
  // The file is read only after the block has ended the device context's lifetime.
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // [^s] leaves out /Pages, so the count is of page objects alone: one per NewPage plus the first.
  const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
  EXPECT_EQ(QString::fromLatin1(bytes).count(page), 2);
}

}  // namespace
}  // namespace gdi

namespace gdi {
namespace {

TEST(GdiRoundRect, RoundsTheCornersAndExcludesRightAndBottom) {
  MetafileDc rec;
  rec.RoundRect(10, 20, 50, 40, 10, 10);
  ASSERT_EQ(rec.Records().size(), 1u);
  const Record& r = rec.Records()[0];
  ASSERT_EQ(r.kind, RecordKind::Polygon);
  // The starting values lie outside every coordinate used, so the first point sets all four.
  int l = 1000, t = 1000, right = -1, b = -1;
  for (TPoint p : r.points) {
    l = std::min(l, p.x), t = std::min(t, p.y), right = std::max(right, p.x), b = std::max(b, p.y);
    EXPECT_NE(p, (TPoint{10, 20})) << "the corner is cut";
  }
  // The points reach 49 and 39, one short of the right and bottom given, because those edges are
  // excluded.
  EXPECT_EQ((TRect{l, t, right, b}), (TRect{10, 20, 49, 39}));

  QImage image(60, 50, QImage::Format_RGB32);
  image.fill(Qt::white);
  ImageDc dc(image);
  SelectGuard pen(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 255)));
  SelectGuard brush(dc, CreateSolidBrush(RGB(0, 0, 255)));
  dc.RoundRect(10, 20, 50, 40, 10, 10);
  EXPECT_EQ(image.pixelColor(30, 30), QColor(0, 0, 255));
  // Row 39 is the last one filled and row 40 the first one left out, and x 50 lies outside in the
  // same way. The corner pixel (10,20) stays white.
  EXPECT_EQ(image.pixelColor(30, 39), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(30, 40), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(50, 30), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(10, 20), QColor(Qt::white));
}

}  // namespace
}  // namespace gdi
