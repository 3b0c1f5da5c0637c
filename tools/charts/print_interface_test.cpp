// The print framework: page geometry, the tiling and the page picture, the
// pages covering the whole picture, and the print loop behind the dialog.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <random>
#include <set>

#include "platform/base/debug_output.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/printers.h"
#include "tools/charts/charts_test_support.h"
#include "tools/charts/print_test_support.h"
#include "tools/charts/print_interface.h"

namespace KWPrjStruct {
namespace {

using testing::OfKind;
using testing::Raised;

// The fill colour of the picture. Tests tell the picture's own fills from the white margin masks
// by this colour, and the preview test looks for it as qRgb(30, 90, 200).
constexpr gdi::COLORREF kPicture = gdi::RGB(30, 90, 200);

// Takes the stock 96-ppi screen and overrides both resolutions. Under a ScreenInfoOverride,
// InitPrintPage then sees `ppi` as ScreenPixelsPerInch.
gdi::DeviceInfo Screen(int ppi) {
  gdi::DeviceInfo s = testing::Screen96();
  s.dpiX = s.dpiY = ppi;
  return s;
}

// A picture of a given size, filled in one colour where a page shows it.
class PicturePrinter : public TPrintInterface {
 public:
  // Width and Height are the picture's size in picture pixels. ThrowAt is the page whose
  // MakeMetalFile throws; -1 means no page does. Made lists every page asked for, in call order.
  // The throwing page is listed too, because the push comes before the throw.
  int Width = 100, Height = 100;
  int ThrowAt = -1;
  std::vector<int> Made;

  std::string GetName() const override { return "Picture"; }
  // Columns times rows, each counted by PagesAlong on the printable size. It uses whatever pixel
  // fields are current, so changing the margins in millimetres changes nothing until InitPrintPage
  // runs.
  int GetPageCount() override { return XLength() * YLength(); }
  int GetPropertyCount() override { return 0; }
  int XLength() const { return PagesAlong(Width, PrintableWidthPx); }
  int YLength() const { return PagesAlong(Height, PrintableHeightPx); }
  // Records each requested page, then draws the picture's part of its tile. The page-number band
  // reuses TitleFont.
  gdi::HENHMETAFILE MakeMetalFile(int page) override {
    Made.push_back(page);
    if (page == ThrowAt) throw std::runtime_error("the chart went away");
    return PagePicture(
        page, XLength(),
        [&](gdi::Dc& dc, const PageTile& tile) {
          const gdi::TRect& c = tile.content;
          // tile.content is grown by the margins, so it can start below 0 or end past the picture.
          // Intersecting it with [0, Width) x [0, Height) fills only real picture pixels. For
          // example, page 0's content Left of -27 becomes 0.
          dc.FillRect({std::max(0, c.Left), std::max(0, c.Top), std::min(Width, c.Right), std::min(Height, c.Bottom)},
                      gdi::CreateSolidBrush(kPicture));
        },
        TitleFont);
  }
  // Passes the same `across` that MakeMetalFile uses, so the tile returned here is the one page
  // `page` is recorded from.
  PageTile Tile(int page) const { return TileOf(page, XLength()); }
};

class PrintFramework : public ::testing::Test {
 protected:
  // Every test starts on a 96-ppi screen. That makes a freshly built printer's geometry 739 x 1060
  // printable pixels without any InitPrintPage call.
  gdi::ScreenInfoOverride screen_{Screen(96)};
};

// ---------------------------------------------------------------- geometry

TEST_F(PrintFramework, PrintGeometry) {
  // One geometry setup per case: screen ppi, the title and page-number switches, printer dpi and
  // hardware offsets, and the expected pixel fields.
  struct Case {
    const char* name;
    int ppi;
    bool title, numbers;
    int dpi, offX, offY;
    int left, right, top, bottom, pageW, pageH, printW, printH;
  };
  // Each part is truncated on its own. At 96 ppi, 2 mm is 7.56 px, giving 7, and 130 printer px at
  // 600 dpi is 20.8, giving 20, so left is 27. A title makes the top 12 mm, 45 px, plus 24, giving
  // 69. Page numbers make the bottom 7 mm, 26 px, plus 24, giving 50. Printable width is 793 - 27
  // - 27 = 739.
  const Case cases[] = {
      {"defaults", 96, false, false, 600, 130, 150, 27, 27, 31, 31, 793, 1122, 739, 1060},
      {"title", 96, true, false, 600, 130, 150, 27, 27, 69, 31, 793, 1122, 739, 1022},
      {"page numbers", 96, false, true, 600, 130, 150, 27, 27, 31, 50, 793, 1122, 739, 1041},
      {"measured 300 dpi", 96, false, false, 300, 0, 0, 7, 7, 7, 7, 793, 1122, 779, 1108},
      {"120 ppi", 120, false, false, 600, 130, 150, 35, 35, 39, 39, 992, 1403, 922, 1325},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gdi::ScreenInfoOverride screen(Screen(c.ppi));
    PicturePrinter p;
    if (c.title) p.Title = "计划";
    p.ShowPageNumber = c.numbers;
    p.PrinterDpiX = p.PrinterDpiY = c.dpi;
    p.PrinterOffsetX = c.offX;
    p.PrinterOffsetY = c.offY;
    p.InitPrintPage();
    EXPECT_EQ(p.ScreenPixelsPerInch, c.ppi);
    EXPECT_EQ(std::vector<int>({p.LeftMarginPx, p.RightMarginPx, p.TopMarginPx, p.BottomMarginPx}),
              std::vector<int>({c.left, c.right, c.top, c.bottom}));
    EXPECT_EQ(std::vector<int>({p.PageWidthPx, p.PageHeightPx, p.PrintableWidthPx, p.PrintableHeightPx}),
              std::vector<int>({c.pageW, c.pageH, c.printW, c.printH}));
  }
}

// InitPrintPage was never called here, yet the pixel fields already hold the default 96-ppi
// geometry. A 100 x 100 picture therefore takes one page.
TEST_F(PrintFramework, AFreshPrinterHasItsGeometryAndPlainSettings) {
  PicturePrinter p;
  EXPECT_EQ(p.Orientation, vcl::poPortrait);
  EXPECT_FALSE(p.ShowPageNumber);
  EXPECT_EQ(p.PrintableWidthPx, 739);
  EXPECT_EQ(p.PrintableHeightPx, 1060);
  EXPECT_EQ(p.GetPageCount(), 1);
  EXPECT_EQ(p.TitleFont.Name(), "宋体");
  EXPECT_EQ(p.TitleFont.Size(), 16);
  EXPECT_EQ(p.TitleFont.Charset(), 134);
}

TEST_F(PrintFramework, MarginsLeavingNothingPrintableAreRefusedAndTheGeometryKept) {
  struct Case {
    int left, right, top, bottom, width, height;
  };
  // These cases leave nothing printable: the side margins fill the paper, the top and bottom
  // exceed 297 mm, the paper has zero width, or a 200 mm left margin plus offsets passes 793 px.
  const Case cases[] = {{105, 105, 2, 2, 210, 297}, {2, 2, 150, 150, 210, 297}, {2, 2, 2, 2, 0, 297},
                        {200, 2, 2, 2, 210, 297}};
  for (const Case& c : cases) {
    PicturePrinter p;
    p.Width = 5000;
    p.SetLeftMarginMm(c.left);
    p.SetRightMarginMm(c.right);
    p.SetTopMarginMm(c.top);
    p.SetBottomMarginMm(c.bottom);
    p.SetPageWidthMm(c.width);
    p.SetPageHeightMm(c.height);
    EXPECT_EQ(Raised([&] { p.InitPrintPage(); }), "页边距过大，无可打印区域！");
    EXPECT_EQ(p.PrintableWidthPx, 739);
    EXPECT_EQ(p.LeftMarginPx, 27);
    // The 5000-px-wide picture still counts ceil(5000 / 739) = 7 pages on the kept geometry. This
    // proves the refusal changed none of the fields.
    EXPECT_EQ(p.GetPageCount(), 7);
  }
}

// ---------------------------------------------------------------- tiling and the page picture

TEST_F(PrintFramework, PageTiling) {
  struct Case {
    int width, height, across, down;
  };
  // 2 x 739 + 1 px needs a third column and 1061 px a second row, since a page is cut exactly at
  // the printable size. An empty picture still takes one page.
  const Case cases[] = {{100, 100, 1, 1}, {739, 1060, 1, 1}, {2 * 739, 1060, 2, 1}, {2 * 739 + 1, 1061, 3, 2},
                        {2000, 1500, 3, 2}, {0, 0, 1, 1}};
  for (const Case& c : cases) {
    PicturePrinter p;
    p.Width = c.width;
    p.Height = c.height;
    EXPECT_EQ(p.XLength(), c.across) << c.width;
    EXPECT_EQ(p.YLength(), c.down) << c.height;
  }
  PicturePrinter p;
  p.Width = 2000;
  p.Height = 1500;
  // With 3 columns, page 5 is column 5 % 3 = 2, row 5 / 3 = 1. Its frame therefore starts at 2 x
  // 739 = 1478, 1060 and spans the whole 793 x 1122 paper.
  const auto tile = p.Tile(5);
  EXPECT_EQ(tile.col, 2);
  EXPECT_EQ(tile.row, 1);
  EXPECT_EQ(p.MakeMetalFile(5)->Frame(), (gdi::TRect{1478, 1060, 1478 + 793, 1060 + 1122}));
}

TEST_F(PrintFramework, APageHoldsItsMasksTitleAndPageNumber) {
  PicturePrinter p;
  p.Width = 2000;
  p.Height = 1500;
  p.Title = "住宅楼施工计划";
  p.ShowPageNumber = true;
  // A title and page numbers give a top margin of 69 and a bottom margin of 50. The picture then
  // needs ceil(2000 / 739) = 3 columns and ceil(1500 / 1022) = 2 rows, which is 6 pages.
  p.InitPrintPage();  // top 69, bottom 50
  ASSERT_EQ(p.GetPageCount(), 6);
  const gdi::HENHMETAFILE page = p.MakeMetalFile(1);
  const int x0 = 739, y0 = 0;
  EXPECT_EQ(page->Frame(), (gdi::TRect{x0, y0, x0 + 793, y0 + 1122}));

  const auto fills = OfKind(page->Records(), gdi::RecordKind::FillRect);
  ASSERT_EQ(fills.size(), 5u);
  EXPECT_EQ(fills[0].attrs.brush.color, kPicture) << "the picture comes first";
  // The masks come in the order top, bottom, left, right. Each stops 5 px short of the printable
  // area. The bottom mask runs 105 px past the paper, and the side masks run 100 px past it.
  const gdi::TRect masks[] = {{x0, y0, x0 + 793, y0 + 69 - 5},
                              {x0, y0 + 1122 - 50 + 5, x0 + 793, y0 + 1122 + 105},
                              {x0, y0, x0 + 27 - 5, y0 + 1122 + 100},
                              {x0 + 27 + 739 + 5, y0, x0 + 27 + 739 + 5 + 27, y0 + 1122 + 100}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fills[i + 1].rect, masks[i]) << i;
    EXPECT_EQ(fills[i + 1].attrs.brush.color, gdi::RGB(255, 255, 255));
  }
  const auto texts = OfKind(page->Records(), gdi::RecordKind::DrawText);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "住宅楼施工计划");
  // The title box ends 20 px above the printable area's top edge and is bottom-aligned inside it.
  EXPECT_EQ(texts[0].rect, (gdi::TRect{x0, y0, x0 + 793, y0 + 69 - 20}));
  EXPECT_EQ(texts[0].format, gdi::DT_SINGLELINE | gdi::DT_BOTTOM | gdi::DT_CENTER);
  // Page numbers are 1-based: recorded page 1 of 6 prints as page 2.
  EXPECT_EQ(texts[1].text, "第2页 / 共6页");
  EXPECT_EQ(texts[1].rect, (gdi::TRect{x0, y0 + 1122 - 50 + 10, x0 + 793, y0 + 1122 + 10}));
  EXPECT_EQ(texts[1].format, gdi::DT_SINGLELINE | gdi::DT_TOP | gdi::DT_CENTER);
}

// A chart that draws more than its tile: a page keeps only what can leave a
// mark inside its frame, and every text.
class OverdrawingPrinter : public PicturePrinter {
 public:
  gdi::HENHMETAFILE MakeMetalFile(int page) override {
    return PagePicture(
        page, XLength(),
        [](gdi::Dc& dc, const PageTile& tile) {
          // Resetting the origin makes coordinates device pixels, so each shape below is placed
          // relative to the page frame's corner rather than the printable corner.
          dc.SetViewportOrgEx(0, 0);  // the page's own pixels, frame at (x0, y0)
          const int x0 = static_cast<int>(tile.x0), y0 = static_cast<int>(tile.y0);
          dc.FillRect({x0 - 500, y0 + 100, x0 - 400, y0 + 200}, gdi::CreateSolidBrush(kPicture));   // left, away
          dc.FillRect({x0 + 100, y0 + 100, x0 + 200, y0 + 200}, gdi::CreateSolidBrush(kPicture));   // inside
          const gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 6, kPicture));
          // The stroke's centre lies 6 px left of the frame, with a 6-px pen. The test below
          // expects this stroke to be kept, while the far-right line is dropped.
          dc.MoveToEx(x0 - 6, y0 + 300);  // 6 px left of the frame, its ink reaching in
          dc.LineTo(x0 - 6, y0 + 400);
          dc.MoveToEx(x0 + 2000, y0 + 300);  // far right
          dc.LineTo(x0 + 2100, y0 + 300);
          // The text lies 3000 px left of the frame, yet it is still expected in the recording.
          dc.TextOut(x0 - 3000, y0, "远处");
        },
        TitleFont);
  }
};

TEST_F(PrintFramework, APageKeepsOnlyWhatReachesIntoItsFrame) {
  OverdrawingPrinter p;
  p.Width = 3000;
  p.InitPrintPage();
  const gdi::HENHMETAFILE page = p.MakeMetalFile(1);
  // With width 3000, page 1 is column 1, so x0 is 739 and y0 is 0.
  const int x0 = static_cast<int>(p.Tile(1).x0), y0 = static_cast<int>(p.Tile(1).y0);
  const auto fills = OfKind(page->Records(), gdi::RecordKind::FillRect);
  ASSERT_EQ(fills.size(), 5u) << "the inside rectangle and the four masks";
  EXPECT_EQ(fills[0].rect, (gdi::TRect{x0 + 100, y0 + 100, x0 + 200, y0 + 200}));
  const auto strokes = OfKind(page->Records(), gdi::RecordKind::Stroke);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0].points.front().x, x0 - 6) << "a wide pen's ink counts";
  EXPECT_EQ(OfKind(page->Records(), gdi::RecordKind::TextOut).size(), 1u) << "text is always kept";
}

TEST_F(PrintFramework, AnEmptyTitleIsStillDrawnAndNoPageNumberWithoutTheSwitch) {
  PicturePrinter p;
  // The printer is fresh, with no title and ShowPageNumber off. It still records one DrawText for
  // the empty title and none for a page number.
  const auto texts = OfKind(p.MakeMetalFile(0)->Records(), gdi::RecordKind::DrawText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "");
}

TEST_F(PrintFramework, PagesFarIntoALargePictureKeepExactFrames) {
  PicturePrinter p;
  p.Width = 61 * 739;
  p.Height = 70 * 1060;
  // The picture is exactly 61 x 70 printable areas, which gives 4270 pages. The last page, 4269,
  // is column 60, row 69.
  const int last = p.GetPageCount() - 1;  // column 60, row 69
  const gdi::HENHMETAFILE page = p.MakeMetalFile(last);
  EXPECT_EQ(page->Frame(), (gdi::TRect{60 * 739, 69 * 1060, 60 * 739 + 793, 69 * 1060 + 1122}));
  const auto fills = OfKind(page->Records(), gdi::RecordKind::FillRect);
  // Recorded in the page's pixels: the picture moved by the margins.
  EXPECT_EQ(fills[0].rect, (gdi::TRect{60 * 739, 69 * 1060, 61 * 739 + 27, 70 * 1060 + 31}))
      << "the page draws its own part of the picture";
}

TEST_F(PrintFramework, APreviewStretchesTheWholePaperIntoItsRectangleOnly) {
  PicturePrinter p;
  p.Width = 2000;
  p.Height = 2000;
  QImage image(400, 400, QImage::Format_RGB32);
  // The dark fill makes any stray drawing outside rect visible as a changed pixel.
  image.fill(QColor(10, 10, 10));
  // 198 x 280 is about 793 / 4 by 1122 / 4, so one preview pixel covers about four paper pixels.
  const gdi::TRect rect{50, 40, 50 + 198, 40 + 280};  // a quarter of the paper
  {
    gdi::ImageDc dc(image);
    p.PreviewAPageImpl(dc, 0, rect);
    EXPECT_EQ(dc.GetMapMode(), gdi::MM_TEXT) << "the DC's state comes back";
  }
  int outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (!(x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom) &&
          image.pixel(x, y) != qRgb(10, 10, 10))
        ++outside;
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(image.pixel(rect.Left + 2, rect.Top + 2), qRgb(255, 255, 255)) << "the margins are white";
  // Preview pixel (100, 140) maps to roughly paper pixel (400, 560), which lies inside the
  // printable area and the 2000 x 2000 picture.
  EXPECT_EQ(image.pixel(rect.Left + 100, rect.Top + 140), qRgb(30, 90, 200)) << "the picture within";
  EXPECT_EQ(image.pixel(rect.Right - 2, rect.Bottom - 2), qRgb(255, 255, 255));
}

// The visible part of a page in picture pixels: its frame less the masks.
gdi::TRect VisibleOnPage(const TPrintInterface& p, const gdi::Metafile& page) {
  // PagePicture records the four masks last, in the order top, bottom, left, right, so the final
  // four fills are the masks.
  const auto fills = OfKind(page.Records(), gdi::RecordKind::FillRect);
  const auto n = fills.size();
  const gdi::TRect top = fills[n - 4].rect, bottom = fills[n - 3].rect, left = fills[n - 2].rect,
                   right = fills[n - 1].rect;
  // Subtracting the margins turns frame coordinates into picture coordinates. For example, the
  // left mask ends at x0 + 27 - 5, which becomes x0 - 5.
  return {left.Right - p.LeftMarginPx, top.Bottom - p.TopMarginPx, right.Left - p.LeftMarginPx,
          bottom.Top - p.TopMarginPx};
}

TEST_F(PrintFramework, TileCoverage) {
  // A fixed seed makes every round reproducible.
  std::mt19937 random(20261213);
  for (int round = 0; round < 40; ++round) {
    gdi::ScreenInfoOverride screen(Screen(std::uniform_int_distribution<int>(72, 150)(random)));
    PicturePrinter p;
    p.Width = std::uniform_int_distribution<int>(1, 6000)(random);
    p.Height = std::uniform_int_distribution<int>(1, 6000)(random);
    p.LeftMarginMm = std::uniform_int_distribution<int>(0, 30)(random);
    p.RightMarginMm = std::uniform_int_distribution<int>(0, 30)(random);
    p.TopMarginMm = std::uniform_int_distribution<int>(0, 30)(random);
    p.BottomMarginMm = std::uniform_int_distribution<int>(0, 30)(random);
    p.Title = round % 2 ? "T" : "";
    p.ShowPageNumber = round % 3 == 0;
    p.PrinterDpiX = p.PrinterDpiY = round % 2 ? 300 : 600;
    p.PrinterOffsetX = std::uniform_int_distribution<int>(0, 200)(random);
    p.PrinterOffsetY = std::uniform_int_distribution<int>(0, 200)(random);
    p.InitPrintPage();
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << p.Width << "x" << p.Height);
    const int across = p.XLength(), down = p.YLength();
    // Columns and rows of the tiling: each starts where the last one ended,
    // with 5 pixels shown twice, and the last one reaches the picture's end.
    for (int axis = 0; axis < 2; ++axis) {
      const int count = axis == 0 ? across : down;
      int covered = 0;
      for (int i = 0; i < count; ++i) {
        // Along x, page i is column i of row 0. Along y, page i x across is row i of column 0.
        const gdi::HENHMETAFILE page = p.MakeMetalFile(axis == 0 ? i : i * across);
        const gdi::TRect v = VisibleOnPage(p, *page);
        const int from = axis == 0 ? v.Left : v.Top, to = axis == 0 ? v.Right : v.Bottom;
        // A page shows from x0 - 5 to x0 + printable + 5. The next page starts at x0 + printable -
        // 5, which is 10 px before the previous page's end.
        EXPECT_EQ(from, i == 0 ? -5 : covered - 10) << "axis " << axis << " page " << i;
        ASSERT_GT(to, covered);
        covered = to;
        if (i + 1 < count) {
          // A page before the last must show picture pixels past its overlap. Otherwise the count
          // holds one page too many.
          EXPECT_LT(to - 5, axis == 0 ? p.Width : p.Height) << "no page shows only the overlap";
        }
      }
      EXPECT_GE(covered, axis == 0 ? p.Width : p.Height);
    }
  }
}

// ---------------------------------------------------------------- the print loop

class PrintLoop : public PrintFramework {
 protected:
  // Sends the shared printer to a PDF in a temporary folder at 300 dpi. With no hardware offsets,
  // the printable width becomes 779 px.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    pdf_ = dir_.filePath("out.pdf").toStdString();
    vcl::Printer()->SetOutputFileName(pdf_);
    vcl::Printer()->SetResolution(300);
  }
  // Restores the real dialog and clears the output file, so later tests do not inherit this
  // redirection.
  void TearDown() override {
    vcl::TPrintDialog::SetExecuteHandler(nullptr);
    vcl::Printer()->SetOutputFileName("");
  }
  bool PdfExists() const { return QFile::exists(QString::fromStdString(pdf_)); }

  QTemporaryDir dir_;
  std::string pdf_;
};

TEST_F(PrintLoop, NoPagesNoDialogAndCancelPrintsNothing) {
  struct EmptyPrinter : PicturePrinter {
    int GetPageCount() override { return 0; }
  } empty;
  int asked = 0;
  // The comma operator counts the call and then answers false, as a cancelled dialog would.
  vcl::TPrintDialog::SetExecuteHandler([&](vcl::TPrintDialog&) { return ++asked, false; });
  empty.Print();
  EXPECT_EQ(asked, 0);
  PicturePrinter p;
  p.Print();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(p.Made.empty());
  EXPECT_FALSE(PdfExists());
}

TEST_F(PrintLoop, ARangeOfPagesPrintsThoseWithANewPageBetween) {
  PicturePrinter p;
  // 3795 px needs ceil(3795 / 779) = 5 pages on the PDF printer, while it would need 6 on the
  // 739-px default.
  p.Width = 5 * 779 - 100;  // five pages across on the measured PDF printer
  vcl::TPrintDialog::SetExecuteHandler([&](vcl::TPrintDialog& d) {
    EXPECT_EQ(d.Options, unsigned{vcl::poPageNums | vcl::poWarning});
    EXPECT_EQ(std::vector<int>({d.MinPage, d.FromPage, d.ToPage, d.MaxPage}), std::vector<int>({1, 1, 5, 5}));
    d.PrintRange = vcl::prPageNums;
    d.FromPage = 2;
    d.ToPage = 3;
    return true;
  });
  p.Print();
  // The 1-based range 2..3 becomes pages 1 and 2, and exactly two pages are printed.
  EXPECT_EQ(p.Made, std::vector<int>({1, 2}));
  EXPECT_EQ(vcl::Printer()->PageNumber(), 2);
  EXPECT_EQ(vcl::Printer()->Title, "Printer ");
  // The print loop has stored the chosen printer's measured dpi and zero offsets in the fields.
  EXPECT_EQ(p.PrinterDpiX, 300);
  EXPECT_EQ(p.PrinterOffsetX, 0);
  EXPECT_TRUE(PdfExists());
}

TEST_F(PrintLoop, AFailingPageAbortsTheJobAndKeepsTheCause) {
  PicturePrinter p;
  p.Width = 3000;
  // 3000 px makes 4 pages at 779 px. Page 1 throws after page 0 has already been printed.
  p.ThrowAt = 1;
  vcl::TPrintDialog::SetExecuteHandler([](vcl::TPrintDialog&) { return true; });
  sys::ScopedDebugCapture log;
  std::string cause;
  try {
    p.Print();
    ADD_FAILURE() << "no exception";
  } catch (const sys::Exception& e) {
    EXPECT_EQ(e.message(), "打印失败！");
    try {
      std::rethrow_if_nested(e);
    } catch (const std::exception& nested) {
      cause = nested.what();
    }
  }
  EXPECT_EQ(cause, "the chart went away");
  EXPECT_TRUE(log.Contains("the chart went away"));
  EXPECT_FALSE(PdfExists()) << "no half-written file";
  // After the abort, the printer is no longer in a job.
  EXPECT_FALSE(vcl::Printer()->Printing());
}

TEST_F(PrintLoop, APrinterThatGivesNoDcIsReportedWithTheErrorCode) {
  // A folder that does not exist makes the printer fail to give a DC.
  vcl::Printer()->SetOutputFileName(dir_.filePath("missing/folder/out.pdf").toStdString());
  vcl::TPrintDialog::SetExecuteHandler([](vcl::TPrintDialog&) { return true; });
  PicturePrinter p;
  sys::ScopedDebugCapture log;
  const std::string message = Raised([&] { p.Print(); });
  const std::string prefix = "打印机初始化出错";
  ASSERT_EQ(message.substr(0, prefix.size()), prefix);
  const std::string code = message.substr(prefix.size());
  EXPECT_FALSE(code.empty());
  // The suffix after the prefix must consist only of digits: the error code.
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  EXPECT_TRUE(log.Contains("no DC"));
  EXPECT_TRUE(p.Made.empty());
  EXPECT_FALSE(vcl::Printer()->Printing());
}

TEST_F(PrintLoop, TheCountIsTakenOnThePrinterMeasuredBeforeAndAfterTheDialog) {
  PicturePrinter p;
  p.Width = 1500;
  p.ShowPageNumber = true;
  // 1500 / 739 on the default geometry rounds up to 3 pages.
  ASSERT_EQ(p.GetPageCount(), 3) << "on the default printer's 739-px width";
  int offered = 0;
  vcl::TPrintDialog::SetExecuteHandler([&](vcl::TPrintDialog& d) {
    offered = d.MaxPage;
    // A 60 mm margin is 226 px, so the PDF printer's printable width becomes 793 - 226 - 7 = 560.
    // That gives ceil(1500 / 560) = 3 pages after the dialog.
    p.LeftMarginMm = 60;  // as if another printer with wider margins was chosen
    return true;
  });
  p.Print();
  // Before the dialog, the PDF printer's 779-px width gives ceil(1500 / 779) = 2 pages.
  EXPECT_EQ(offered, 2) << "the PDF printer has no hardware margins: 779 px";
  ASSERT_EQ(p.GetPageCount(), 3);
  EXPECT_EQ(p.Made, std::vector<int>({0, 1, 2})) << "all pages of the recount";
  const auto texts = OfKind(p.MakeMetalFile(2)->Records(), gdi::RecordKind::DrawText);
  // Page numbers use the recount's total.
  EXPECT_EQ(texts.back().text, "第3页 / 共3页");
}

}  // namespace
}  // namespace KWPrjStruct
