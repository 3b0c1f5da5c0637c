// Printing to PDF end to end: a Gantt chart with its grid through the print
// dialog's handler into a PDF file, read back with poppler-utils: the page
// count and size, the title and "第n页 / 共m页" centred in their bands, task
// names where their tiles put them, and the rendered pages against the same
// pages replayed into an image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>

#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tests/support/pdf_tools.h"
#include "tools/charts/charts_test_support.h"
#include "tools/charts/print_test_support.h"
#include "tools/charts/gantt.h"
#include "tools/charts/gantt_test_plan.h"
#include "tools/charts/net_chart.h"
#include "tools/charts/print_charts.h"
#include "tools/charts/prj_grid.h"

namespace KWPrjStruct {
namespace {

using testing::OfKind;
using testing::Screen96;
using testing::TGanttPlan;

// Page pictures are in 96-ppi screen pixels, and a PDF point is 1/72 inch.
constexpr double kPtPerPx = 72.0 / 96.0;

// Pixels that are not white, within `reach` pixels of one in `other`.
double AgreeingShare(const QImage& a, const QImage& b, int reach) {
  // Pixels outside the image count as blank. A pixel is ink when any channel is below 235.
  auto ink = [](const QImage& im, int x, int y) {
    if (x < 0 || y < 0 || x >= im.width() || y >= im.height()) return false;
    const QRgb p = im.pixel(x, y);
    return qRed(p) < 235 || qGreen(p) < 235 || qBlue(p) < 235;
  };
  long long inked = 0, agreeing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (!ink(a, x, y)) continue;
      ++inked;
      bool found = false;
      // Searches a square of side 2 x reach + 1 around the pixel in b.
      for (int dy = -reach; dy <= reach && !found; ++dy)
        for (int dx = -reach; dx <= reach && !found; ++dx) found = ink(b, x + dx, y + dy);
      agreeing += found;
    }
  // The ratio is one-sided, since it only covers a's ink. An image with no ink agrees fully.
  return inked ? double(agreeing) / inked : 1.0;
}

// The names (task names "任" + two signs) a page's recording shows inside its
// printable area, each found on the PDF page inside its text rectangle, in
// points. Answers how many were checked.
int CheckNamesWhereTheTilesPutThem(TPrintInterface& p, int page, const std::vector<kw::testing::PdfWord>& on) {
  const gdi::HENHMETAFILE mf = p.MakeMetalFile(page);
  const gdi::TRect frame = mf->Frame();
  int names = 0;
  for (const gdi::Record& r : OfKind(mf->Records(), gdi::RecordKind::DrawText)) {
    // A name cell ("任甲乙", "名称:任甲乙"), not a bar's label with its duration.
    if (r.text.find("任") == std::string::npos || r.text.find(' ') != std::string::npos) continue;
    // Record rectangles are in frame coordinates, which start at the tile's origin. Subtracting
    // the frame corner gives page pixels.
    const gdi::TRect at{r.rect.Left - frame.Left, r.rect.Top - frame.Top, r.rect.Right - frame.Left,
                        r.rect.Bottom - frame.Top};
    // Names cut by a mask or lying in a margin are skipped, because the PDF may show them only in
    // part.
    if (at.Top < p.TopMarginPx || at.Bottom > p.PageHeightPx - p.BottomMarginPx) continue;
    if (at.Left < p.LeftMarginPx || at.Right > p.LeftMarginPx + p.PrintableWidthPx) continue;
    // The same name may show twice (a grid cell and a bar's label): the nearest.
    const double cx = (at.Left + at.Right) / 2.0 * kPtPerPx, cy = (at.Top + at.Bottom) / 2.0 * kPtPerPx;
    const kw::testing::PdfWord* w = nullptr;
    auto distance = [&](const kw::testing::PdfWord& word) {
      return std::abs(word.CentreX() - cx) + std::abs(word.CentreY() - cy);
    };
    for (const auto& word : on)
      if (word.text == r.text && (!w || distance(word) < distance(*w))) w = &word;
    EXPECT_NE(w, nullptr) << r.text << " at " << at.Left << "," << at.Top;
    if (!w) continue;
    // Allows 1 point of slack on each side for rounding between pixels and points.
    EXPECT_GE(w->CentreY(), at.Top * kPtPerPx - 1) << r.text;
    EXPECT_LE(w->CentreY(), at.Bottom * kPtPerPx + 1) << r.text;
    EXPECT_GE(w->xMin, at.Left * kPtPerPx - 1) << r.text;
    EXPECT_LE(w->xMax, at.Right * kPtPerPx + 1) << r.text;
    ++names;
  }
  return names;
}

class PrintPdf : public ::testing::Test {
 protected:
  // Task names of two ideographs, so that text extraction sees them whole.
  static std::string Name(int i) {
    static const char* const signs[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
    // i / 10 and i % 10 index ten signs, so i must stay below 100. The fixture uses 60 tasks.
    return std::string("任") + signs[i / 10] + signs[i % 10];
  }
  void SetUp() override {
    if (const auto missing = kw::testing::PdfToolsMissing()) {
      // Missing tools fail the run in CI and skip the test elsewhere.
      if (kw::testing::RunningInCi()) FAIL() << *missing;
      GTEST_SKIP() << *missing;
    }
    ASSERT_TRUE(dir_.isValid());
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 900, 420);
    gantt_ = new TVXGantt(form_);
    gantt_->SetParent(form_);
    gantt_->SetBounds(400, 0, 480, 300);
    grid_ = new TPrjGrid(form_);
    grid_->SetParent(form_);
    grid_->SetBounds(0, 0, 400, 300);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
    plan_.project.BeginUpdate();
    // Sixty tasks are added between BeginUpdate and EndUpdate.
    for (int i = 0; i < 60; ++i) TGanttPlan::Add(&plan_.project, ttTask, Name(i), 8 + i % 20, 9 + i % 20);
    plan_.project.EndUpdate();
    gantt_->SetProject(&plan_.project);
    grid_->SetGantt(gantt_);
    QApplication::processEvents();
    // The handler accepts every dialog unchanged, so each print covers all pages.
    vcl::TPrintDialog::SetExecuteHandler([](vcl::TPrintDialog&) { return true; });
  }
  void TearDown() override {
    vcl::TPrintDialog::SetExecuteHandler(nullptr);
    vcl::Printer()->SetOutputFileName("");
    // Puts the shared printer back to 600 dpi for later tests.
    vcl::Printer()->SetResolution(600);
    delete form_;
  }
  void UseFont(const std::string& face) {
    gantt_->ChartFont()->SetName(face);
    grid_->Font()->SetName(face);
  }
  std::string PrintTo(const std::string& name, int dpi) {
    const std::string pdf = dir_.filePath(QString::fromStdString(name)).toStdString();
    vcl::Printer()->SetOutputFileName(pdf);
    vcl::Printer()->SetResolution(dpi);
    gantt_->GetPrintHandle()->Print();
    return pdf;
  }
  // The page as its recording shows it at 96 ppi, the whole paper.
  QImage Replayed(int page, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    gdi::ImageDc dc(image);
    TVXGanttPrint& p = *gantt_->GetPrintHandle();
    // The rect is the whole paper at 1:1, so one image pixel is one 96-ppi screen pixel, matching
    // a PDF rendered at 96.
    p.PreviewAPageImpl(dc, page, {0, 0, p.PageWidthPx, p.PageHeightPx});
    return image;
  }

  gdi::ScreenInfoOverride screen_{Screen96()};
  QTemporaryDir dir_;
  TGanttPlan plan_;
  vcl::TForm* form_ = nullptr;
  TVXGantt* gantt_ = nullptr;
  TPrjGrid* grid_ = nullptr;
};

TEST_F(PrintPdf, GanttWithGridTitlesPageNumbersAndNamesWhereTheTilesPutThem) {
  UseFont("宋体");
  TVXGanttPrint& p = *gantt_->GetPrintHandle();
  p.Title = "住宅楼施工计划";
  p.ShowPageNumber = true;
  const std::string pdf = PrintTo("gantt.pdf", 300);
  const int pages = p.GetPageCount();
  ASSERT_GE(pages, 2);

  const kw::testing::PdfInfo info = kw::testing::ReadPdfInfo(pdf);
  EXPECT_EQ(info.pages, pages);
  // A4 portrait is 595 x 842 points.
  EXPECT_NEAR(info.widthPt, 595, 1);
  EXPECT_NEAR(info.heightPt, 842, 1);

  const auto words = kw::testing::ReadPdfWords(pdf);
  const double centre = p.PageWidthPx * kPtPerPx / 2;
  for (int page = 0; page < pages; ++page) {
    SCOPED_TRACE(::testing::Message() << "page " << page + 1);
    std::vector<kw::testing::PdfWord> on;
    for (const auto& w : words)
      if (w.page == page) on.push_back(w);
    auto find = [&](const std::string& text) -> const kw::testing::PdfWord* {
      for (const auto& w : on)
        if (w.text == text) return &w;
      return nullptr;
    };
    const auto* title = find("住宅楼施工计划");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->CentreX(), centre, 3);
    // The title's bottom must sit above the 20-px gap that the title box leaves above the
    // printable area.
    EXPECT_LE(title->yMax, (p.TopMarginPx - 20) * kPtPerPx + 2);
    const auto* first = find("第" + std::to_string(page + 1) + "页");
    const auto* last = find("共" + std::to_string(pages) + "页");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    // Text extraction splits the page number into "第n页" and "共m页". The centre of the pair is
    // compared with the paper's centre.
    EXPECT_NEAR((first->xMin + last->xMax) / 2, centre, 3);
    // The number box starts 10 px below the printable area.
    EXPECT_GE(first->yMin, (p.PageHeightPx - p.BottomMarginPx + 10) * kPtPerPx - 2);

    // Each task name the page shows lies where its recording put it.
    const int names = CheckNamesWhereTheTilesPutThem(p, page, on);
    EXPECT_GT(names, 10);
  }
}

TEST_F(PrintPdf, LandscapePaper) {
  TVXGanttPrint& p = *gantt_->GetPrintHandle();
  // The caller sets the orientation and swaps the millimetres together.
  p.Orientation = vcl::poLandscape;
  p.PageWidthMm = 297;
  p.PageHeightMm = 210;
  const kw::testing::PdfInfo info = kw::testing::ReadPdfInfo(PrintTo("landscape.pdf", 300));
  EXPECT_EQ(info.pages, p.GetPageCount());
  EXPECT_NEAR(info.widthPt, 842, 1);
  EXPECT_NEAR(info.heightPt, 595, 1);
}

TEST_F(PrintPdf, RenderedPagesMatchTheirRecordingsAtAnyResolution) {
  UseFont(gdi::kTestFontFace);
  TVXGanttPrint& p = *gantt_->GetPrintHandle();
  const std::string at300 = PrintTo("300.pdf", 300);
  const std::string at600 = PrintTo("600.pdf", 600);
  // Checks the first and the last page.
  for (int page : {0, p.GetPageCount() - 1}) {
    SCOPED_TRACE(::testing::Message() << "page " << page + 1);
    const QImage pdf = kw::testing::RenderPdfPage(at300, page, 96);
    ASSERT_FALSE(pdf.isNull());
    const QImage replay = Replayed(page, pdf.size());
    // Checked in both directions, so neither image may have ink the other lacks, allowing 2 px of
    // slack.
    EXPECT_GE(AgreeingShare(pdf, replay, 2), 0.98);
    EXPECT_GE(AgreeingShare(replay, pdf, 2), 0.98);
    // The margins are white beyond the 5-px overlap.
    auto whiteColumn = [&](int x) {
      for (int y = 0; y < pdf.height(); ++y)
        if (qGray(pdf.pixel(x, y)) < 240) return false;
      return true;
    };
    // These columns are checked 2 px beyond the 5-px overlap on each side of the printable area.
    EXPECT_TRUE(whiteColumn(p.LeftMarginPx - 5 - 2));
    EXPECT_TRUE(whiteColumn(p.LeftMarginPx + p.PrintableWidthPx + 5 + 2));
    // Colours (outlines, links, bars, lines of the scale) at the same places.
    int probes = 0, matching = 0;
    for (int y = 0; y < replay.height(); y += 3)
      for (int x = 0; x < replay.width(); x += 3) {
        const QColor c = replay.pixelColor(x, y);
        // Only saturated, bright pixels of the replay are probed, every 3 px.
        if (c.saturation() < 120 || c.value() < 80) continue;
        ++probes;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            const QColor d = pdf.pixelColor(std::clamp(x + dx, 0, pdf.width() - 1), std::clamp(y + dy, 0, pdf.height() - 1));
            // Same hue: fine patterns print lighter once averaged at 96 dpi.
            const int hue = std::abs(d.hue() - c.hue());
            near = d.saturation() > 40 && std::min(hue, 360 - hue) < 20;
          }
        matching += near;
      }
    ASSERT_GT(probes, 20);
    EXPECT_GE(double(matching) / probes, 0.95);
    const QImage finer = kw::testing::RenderPdfPage(at600, page, 96);
    // The same page printed at 600 dpi must land within 1 px of the 300-dpi print, so resolution
    // does not move the geometry.
    EXPECT_GE(AgreeingShare(pdf, finer, 1), 0.99);
    EXPECT_GE(AgreeingShare(finer, pdf, 1), 0.99);
  }
}

}  // namespace
}  // namespace KWPrjStruct

namespace KWPrjStruct {
namespace {

// The real print dialog, preset to print to a file: the page range is set in
// its own widgets and the dialog accepted.
TEST_F(PrintPdf, TheRealPrintDialogPrintsTheRangeChosenInIt) {
  // Without a handler, Print opens the real modal dialog.
  vcl::TPrintDialog::SetExecuteHandler(nullptr);
  TVXGanttPrint& p = *gantt_->GetPrintHandle();
  // Each 70 mm margin is 264 px, which leaves a narrow printable width and several columns.
  p.LeftMarginMm = p.RightMarginMm = 70;  // several pages across
  p.InitPrintPage();
  const std::string pdf = dir_.filePath("dialog.pdf").toStdString();
  vcl::Printer()->SetOutputFileName(pdf);
  vcl::Printer()->SetResolution(300);
  bool seen = false;
  QTimer poll;
  // Print blocks inside the dialog's modal loop, so the timer finds the dialog while it is open.
  // `seen` stops a second accept.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || seen) return;
    auto* range = dialog->findChild<QRadioButton*>("printRange");
    auto* from = dialog->findChild<QSpinBox*>("from");
    auto* to = dialog->findChild<QSpinBox*>("to");
    // Waits until the dialog has built its range widgets.
    if (!range || !from || !to) return;
    seen = true;
    range->setChecked(true);
    from->setValue(2);
    to->setValue(3);
    dialog->accept();
  });
  poll.start(20);
  p.Print();
  poll.stop();
  ASSERT_TRUE(seen) << "the dialog's page-range widgets";
  // The range 2..3 prints two pages.
  EXPECT_EQ(kw::testing::ReadPdfInfo(pdf).pages, 2);
}

}  // namespace
}  // namespace KWPrjStruct

namespace KWPrjStruct {
namespace {

TEST_F(PrintPdf, NetworkChartTiledOverPages) {
  auto* chart = new TVXNetChart(form_);
  chart->SetParent(form_);
  chart->SetBounds(0, 300, 500, 100);
  chart->Font()->SetName("宋体");
  TVXProject project;
  project.BeginUpdate();
  // Every task except each eighth (i % 8 == 0) follows the one before it, which forms five chains
  // of eight.
  for (int i = 0; i < 40; ++i) {
    TVXPrjObject* n = project.InsertChild(project.ChildCount(), ttTask);
    n->SetTaskID("N" + std::to_string(i));
    n->SetName(Name(i));
    if (i % 8) n->AddFrontTaskImpl("N" + std::to_string(i - 1));
  }
  project.EndUpdate();
  chart->SetProject(&project);
  chart->AutoAlign();
  QApplication::processEvents();
  TVXNetChartPrint& p = *chart->GetPrintHandle();
  p.Title = "网络图";
  p.ShowPageNumber = true;
  const std::string pdf = dir_.filePath("network.pdf").toStdString();
  vcl::Printer()->SetOutputFileName(pdf);
  vcl::Printer()->SetResolution(300);
  p.Print();
  const int pages = p.GetPageCount();
  ASSERT_GE(pages, 2);
  const kw::testing::PdfInfo info = kw::testing::ReadPdfInfo(pdf);
  EXPECT_EQ(info.pages, pages);
  EXPECT_NEAR(info.widthPt, 595, 1);
  const auto words = kw::testing::ReadPdfWords(pdf);
  int names = 0;
  for (int page = 0; page < pages; ++page) {
    std::vector<kw::testing::PdfWord> on;
    for (const auto& w : words)
      if (w.page == page) on.push_back(w);
    bool numbered = false;
    // Every page must show the total "共m页".
    for (const auto& w : on) numbered |= w.text == "共" + std::to_string(pages) + "页";
    EXPECT_TRUE(numbered) << "page " << page + 1;
    names += CheckNamesWhereTheTilesPutThem(p, page, on);
  }
  EXPECT_GT(names, 20);
  // The project is a local that ends with this test, while the chart lives on with form_ until
  // TearDown.
  chart->SetProject(nullptr);
}

}  // namespace
}  // namespace KWPrjStruct
