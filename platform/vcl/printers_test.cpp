// The printer's geometry before a job starts, and the icon font of the screen.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/vcl/forms.h"
#include "platform/vcl/printers.h"

namespace vcl {
namespace {

// Each case uses a fresh printer aimed at a PDF file, so Measure answers from the PDF paper (A4 by
// default) with no hardware margins. Pixel sizes are millimetres over 25.4 times dpi, within one
// pixel: 210 / 25.4 * 300 is about 2480.3 and 297 / 25.4 * 300 about 3507.9.
TEST(VclPrinter, MeasuresTheJobBeforeItStarts) {
  struct Case {
    TPrinterOrientation orientation;
    int dpi;
    int widthPx, heightPx;
  };
  const Case cases[] = {
      {poPortrait, 300, 2480, 3508},
      {poLandscape, 300, 3508, 2480},
      {poPortrait, 600, 4958, 7017},
  };
  for (const Case& c : cases) {  // A4 is 595 x 842 points
    TPrinter printer;
    printer.SetOutputFileName("/tmp/never-written.pdf");
    // Landscape swaps the two sides, so the 300 dpi landscape case expects 3508 wide and 2480
    // high.
    printer.SetOrientation(c.orientation);
    printer.SetResolution(c.dpi);
    const gdi::DeviceInfo info = printer.Measure();
    EXPECT_EQ(info.dpiX, c.dpi);
    EXPECT_EQ(info.dpiY, c.dpi);
    EXPECT_NEAR(info.widthPx, c.widthPx, 1);
    EXPECT_NEAR(info.heightPx, c.heightPx, 1);
    EXPECT_EQ(info.offsetX, 0) << "a PDF file has no hardware margins";
    EXPECT_EQ(info.offsetY, 0);
    // Measuring alone starts no job.
    EXPECT_FALSE(printer.Printing());
  }
}

// The DC that exists only after BeginDoc must answer exactly what Measure gave before the job,
// including the zero offsets.
TEST(VclPrinter, TheJobsDcAnswersWhatWasMeasured) {
  TPrinter printer;
  const std::string pdf = testing::TempDir() + "measured.pdf";
  printer.SetOutputFileName(pdf);
  printer.SetResolution(300);
  const gdi::DeviceInfo before = printer.Measure();
  printer.BeginDoc();
  ASSERT_TRUE(printer.Printing());
  gdi::Dc& dc = *printer.Handle();
  EXPECT_EQ(dc.GetDeviceCaps(gdi::LOGPIXELSX), before.dpiX);
  EXPECT_EQ(dc.GetDeviceCaps(gdi::HORZRES), before.widthPx);
  EXPECT_EQ(dc.GetDeviceCaps(gdi::PHYSICALOFFSETX), before.offsetX);
  EXPECT_EQ(dc.GetDeviceCaps(gdi::PHYSICALOFFSETY), before.offsetY);
  // Abort ends the job started above.
  printer.Abort();
}

// Screen is shared by the whole process, so the override is removed at the end and the unpinned
// answer is checked again.
TEST(VclScreen, IconFontIsTheApplicationsUnlessPinned) {
  const TFont font = Screen->IconFont();
  EXPECT_EQ(font.Name(), QApplication::font().family().toStdString());
  EXPECT_EQ(font.Color(), clBlack);
  EXPECT_LT(font.Height(), 0);
  TFont pinned;
  pinned.SetName("Pinned");
  pinned.SetHeight(-13);
  Screen->SetIconFontOverride(&pinned);
  EXPECT_EQ(Screen->IconFont().Name(), "Pinned");
  EXPECT_EQ(Screen->IconFont().Height(), -13);
  Screen->SetIconFontOverride(nullptr);
  EXPECT_EQ(Screen->IconFont().Name(), font.Name());
}

}  // namespace
}  // namespace vcl
