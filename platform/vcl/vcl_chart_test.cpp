// A chart-like custom control: painted on screen (offscreen platform),
// grabbed to PNG, and printed through the printer object as recorded pages
// played onto the printer, two pages across.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/gdi/metafile.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/printers.h"

namespace vcl {
namespace {

// The bars' colour, as both the screen checks and the PDF check expect to find it. Draw makes it
// the text colour while the pattern brush fills the bars.
constexpr COLORREF kBarColor = RGB(220, 40, 40);

// Paints the Draw picture on screen, shifted left by ScrollX, and counts its paints. The print
// part calls Draw directly on a metafile DC, so one drawing routine serves both outputs.
class MiniChart : public TCustomControl {
 public:
  explicit MiniChart(TComponent* owner) : TCustomControl(owner) {}
  static constexpr int kTotalWidth = 1400;
  static constexpr int kTotalHeight = 500;
  // Horizontal scroll in picture pixels, which Paint subtracts from the viewport origin.
  int ScrollX = 0;
  int paints = 0;

  // The whole picture in its own pixel coordinates.
  void Draw(gdi::Dc& dc) const {
    // A header band 30 pixels high across the full 1400-pixel width, with a tick and a centred
    // caption every 100 pixels, giving 14 cells.
    dc.FillRect({0, 0, kTotalWidth, 30}, gdi::CreateSolidBrush(RGB(200, 220, 240)));
    gdi::LogFont lf;
    lf.lfHeight = -12;
    lf.lfFaceName = gdi::kTestFontFace;
    gdi::SelectGuard font(dc, gdi::CreateFontIndirect(lf));
    // A transparent background lets the captions leave the header fill showing. The previous mode
    // is restored after the loop.
    const int oldMode = dc.SetBkMode(gdi::TRANSPARENT);
    for (int x = 0; x < kTotalWidth; x += 100) {
      dc.MoveToEx(x, 0);
      dc.LineTo(x, 30);
      TRect cell{x, 0, x + 100, 30};
      dc.DrawText("第" + std::to_string(x / 100 + 1) + "周", cell, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    }
    dc.SetBkMode(oldMode);
    const COLORREF oldText = dc.SetTextColor(kBarColor);
    gdi::SelectGuard brush(dc, gdi::CreatePatternBrush(gdi::Pattern8{}));
    // Bar i spans x 50+200i..250+200i and y 50+60i..80+60i. So the first bar is x 50..250, y
    // 50..80, and the fifth (i=4) is x 850..1050, y 290..320.
    for (int i = 0; i < 6; ++i) dc.Rectangle(50 + i * 200, 50 + i * 60, 250 + i * 200, 80 + i * 60);
    dc.SetTextColor(oldText);
    gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 2, RGB(0, 0, 160)));
    for (int i = 0; i < 5; ++i) {
      // Each link runs from the middle of bar i's right edge, 10 pixels out, then down to y
      // 110+60i, the top of bar i+1. That is why six bars need five links.
      const TPoint link[3] = {{250 + i * 200, 65 + i * 60}, {260 + i * 200, 65 + i * 60}, {260 + i * 200, 110 + i * 60}};
      dc.Polyline(link, 3);
    }
  }

 protected:
  void Paint() override {
    ++paints;
    gdi::Dc& dc = *Canvas()->Handle();
    // Shifting the origin left by ScrollX shows picture x ScrollX at control x 0. With ScrollX 200
    // the second bar (x 250..450, y 110..140) lands at x 50..250, which the scrolled grab checks
    // at (100, 120).
    dc.OffsetViewportOrgEx(-ScrollX, 0);
    Draw(dc);
  }
};

// The output of a command, or empty when it could not run.
std::string RunCommand(const std::string& command) {
  std::string out;
  // popen captures only standard output, so callers append 2>&1 to get error text as well. The
  // exit status from pclose is not looked at.
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(VclChart, PaintsOnScreenGrabsToPngAndPrintsTwoPagesToPdf) {
  EnsureApplication();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TForm form(nullptr);
  form.SetBounds(0, 0, 600, 400);
  auto* chart = new MiniChart(&form);
  chart->SetParent(&form);
  chart->SetAlign(alClient);
  chart->Color();
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
  EXPECT_EQ(chart->Width(), 600) << "aligned to the client area";

  // On screen: grab the control and save it as PNG.
  const QString png = dir.filePath("chart.png");
  ASSERT_TRUE(chart->Widget()->grab().save(png));
  QImage shot(png);
  ASSERT_FALSE(shot.isNull());
  // (100, 60) lies inside the first bar. (50, 49) is one pixel above that bar and below the
  // 30-pixel header, where only the erased background shows.
  EXPECT_EQ(gdi::FromQColor(QColor(shot.pixel(100, 60))), kBarColor) << "the first bar";
  EXPECT_EQ(gdi::FromQColor(QColor(shot.pixel(50, 49))), ColorToRGB(chart->Color())) << "erased with Color";
  chart->ScrollX = 200;
  // grab renders the widget afresh, so the new ScrollX takes effect without an Invalidate.
  QImage scrolled = chart->Widget()->grab().toImage();
  EXPECT_EQ(gdi::FromQColor(QColor(scrolled.pixel(100, 120))), kBarColor) << "the second bar, scrolled into view";
  EXPECT_GT(chart->paints, 0);

  // Printed: each page a recorded picture of the whole chart framed on its
  // part, played onto the printer's page.
  const gdi::DeviceInfo screen = gdi::ScreenInfo();
  // 210 mm times 0.03937 inches per millimetre times the screen's dots per inch. At 96 dpi that is
  // 793 pixels, and the ceiling division of 1400 by 793 gives 2 pages.
  const int pageWidthPx = static_cast<int>(210 * 0.03937 * screen.dpiX);
  const int pages = (MiniChart::kTotalWidth + pageWidthPx - 1) / pageWidthPx;
  ASSERT_EQ(pages, 2);
  const std::string pdf = dir.filePath("chart.pdf").toStdString();
  TPrinter* printer = Printer();
  printer->SetOutputFileName(pdf);
  printer->Title = "Printer ";
  TPrintDialog dialog(nullptr);
  dialog.MinPage = dialog.FromPage = 1;
  dialog.MaxPage = dialog.ToPage = pages;
  // Answers the dialog without showing it, accepting with one copy. The handler is cleared right
  // after so later dialogs behave normally.
  TPrintDialog::SetExecuteHandler([](TPrintDialog& d) {
    d.Copies = 1;
    return true;
  });
  ASSERT_TRUE(dialog.Execute());
  TPrintDialog::SetExecuteHandler(nullptr);
  printer->BeginDoc();
  ASSERT_TRUE(printer->Printing());
  gdi::Dc* dc = printer->Handle();
  ASSERT_NE(dc, nullptr);
  // A metafile DC on the screen device, used only to read its size in millimetres and its
  // resolution in pixels.
  gdi::MetafileDc probe(screen);
  const int hs = probe.GetDeviceCaps(gdi::HORZSIZE), hr = probe.GetDeviceCaps(gdi::HORZRES);
  const int vs = probe.GetDeviceCaps(gdi::VERTSIZE), vr = probe.GetDeviceCaps(gdi::VERTRES);
  const int pageHeightPx = static_cast<int>(297 * 0.03937 * screen.dpiY);
  for (int page = dialog.FromPage - 1; page < dialog.ToPage; ++page) {
    const int x0 = page * pageWidthPx;
    // The frame is in hundredths of a millimetre: pixels times HORZSIZE*100/HORZRES. Each page
    // frames one page-width slice starting at x0, so at 96 dpi page 2 starts at picture x 793.
    const TRect frame{x0 * hs * 100 / hr, 0, pageWidthPx * hs * 100 / hr + x0 * hs * 100 / hr,
                      pageHeightPx * vs * 100 / vr};
    gdi::MetafileDc meta(screen, frame);
    // The whole chart is recorded every time; only the frame decides which slice a page shows.
    chart->Draw(meta);
    gdi::HENHMETAFILE picture = meta.Close();
    // Anisotropic mapping lets the played picture stretch to the page rectangle separately in
    // width and height.
    dc->SetMapMode(gdi::MM_ANISOTROPIC);
    gdi::PlayEnhMetaFile(*dc, picture, {0, 0, printer->PageWidth(), printer->PageHeight()});
    // NewPage is called only between pages, so the document ends without a blank page and pdfinfo
    // counts exactly two.
    if (page + 1 < dialog.ToPage) printer->NewPage();
  }
  printer->EndDoc();
  ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf)));

  const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>&1");
  // With 2>&1 a missing tool's shell error still lands in info, but without the Pages: line that
  // marks a real pdfinfo run.
  if (info.find("Pages:") == std::string::npos) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;

  // The second page holds the picture from one page width on: the fifth bar
  // (picture x 850..1050, y 290..320) lands at x 57..257 of that page.
  const std::string base = dir.filePath("page").toStdString();
  // At 96 dpi an A4 page of 595 points renders 794 pixels wide, matching the width check. The
  // -singlefile option writes the image to base plus .png.
  RunCommand("pdftoppm -r 96 -f 2 -l 2 -singlefile -png '" + pdf + "' '" + base + "' 2>&1");
  QImage page2(QString::fromStdString(base + ".png"));
  if (page2.isNull()) GTEST_SKIP() << "pdftoppm is not installed";
  EXPECT_EQ(page2.width(), 794);
  // The colour is checked against bounds rather than exactly kBarColor, since going through PDF
  // and back may shift the shade.
  const QColor bar(page2.pixel(150, 305));
  EXPECT_GT(bar.red(), 180);
  EXPECT_LT(bar.green(), 90) << "the fifth bar on page 2";
}

TEST(VclChart, LandscapeJobTurnsThePaper) {
  QTemporaryDir dir;
  const std::string pdf = dir.filePath("landscape.pdf").toStdString();
  TPrinter printer;
  printer.SetOutputFileName(pdf);
  printer.SetOrientation(poLandscape);
  // The resolution sets the printer DC's logical pixels per inch, as the LOGPIXELSX check shows.
  printer.SetResolution(300);
  printer.BeginDoc();
  ASSERT_TRUE(printer.Printing());
  // Landscape turns the page so its width exceeds its height, and pdfinfo then reports A4 as 842 x
  // 595 points.
  EXPECT_GT(printer.PageWidth(), printer.PageHeight());
  EXPECT_EQ(printer.Handle()->GetDeviceCaps(gdi::LOGPIXELSX), 300);
  printer.Handle()->Rectangle(100, 100, 500, 300);
  printer.EndDoc();
  const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>&1");
  if (info.find("Pages:") == std::string::npos) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("842 x 595 pts"), std::string::npos) << info;
}

TEST(VclChart, AbortedJobLeavesNoFile) {
  QTemporaryDir dir;
  const std::string pdf = dir.filePath("aborted.pdf").toStdString();
  TPrinter printer;
  printer.SetOutputFileName(pdf);
  printer.BeginDoc();
  ASSERT_TRUE(printer.Printing());
  printer.Handle()->Rectangle(10, 10, 100, 100);
  // Aborting after drawing ends the job. Printing turns false, the DC goes to null, and no PDF is
  // left at the output path.
  printer.Abort();
  EXPECT_TRUE(printer.Aborted());
  EXPECT_FALSE(printer.Printing());
  EXPECT_EQ(printer.Handle(), nullptr);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}

}  // namespace
}  // namespace vcl
