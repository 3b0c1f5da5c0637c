// The chart page printers on small fixed plans: page counts, the frame of
// every page, each page drawing only its own part of the chart (and the same
// pixels as the whole chart there), the grid's columns on the first column
// of pages only, and no selection marks on paper.
#include "tools/charts/print_charts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/charts/charts_test_support.h"
#include "tools/charts/print_test_support.h"
#include "tools/charts/gantt.h"
#include "tools/charts/gantt_test_plan.h"
#include "tools/charts/legend_print.h"
#include "tools/charts/net_chart.h"
#include "tools/charts/prj_grid.h"

namespace KWPrjStruct {
namespace {

using testing::OfKind;
using testing::Screen96;
using testing::TGanttPlan;

// A 40-task plan on a Gantt chart beside a project grid; the grid is bound only by BindGrid, so
// tests see the printer both with and without it.
class GanttPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 900, 420);
    gantt_ = new TVXGantt(form_);
    gantt_->SetParent(form_);
    gantt_->SetBounds(400, 0, 480, 300);
    // The chart gets a different face from the grid's test face, so HasGridText can tell the
    // grid's text from the chart's by face name alone.
    gantt_->ChartFont()->SetName("宋体");
    grid_ = new TPrjGrid(form_);
    grid_->SetParent(form_);
    grid_->SetBounds(0, 0, 400, 300);
    grid_->Font()->SetName(gdi::kTestFontFace);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
    plan_.project.BeginUpdate();
    // Forty tasks make the chart tall enough to need several pages down once SmallPages shrinks
    // the printable area.
    for (int i = 0; i < 40; ++i) TGanttPlan::Add(&plan_.project, ttTask, "X" + std::to_string(i), 8 + i % 20, 9 + i % 20);
    plan_.project.EndUpdate();
    gantt_->SetProject(&plan_.project);
    // Lets queued layout events run before the tests measure the chart.
    QApplication::processEvents();
  }
  void TearDown() override { delete form_; }
  void BindGrid() {
    grid_->SetGantt(gantt_);
    QApplication::processEvents();
  }
  // Small pages, so that the plan takes several across and down.
  static void SmallPages(TPrintInterface& p) {
    p.LeftMarginMm = p.RightMarginMm = 80;
    p.TopMarginMm = p.BottomMarginMm = 100;
    // The pixel margins and printable sizes are derived only here; without this call the new
    // millimetre margins would have no effect.
    p.InitPrintPage();
  }
  static bool HasGridText(const gdi::Metafile& page) {
    for (const gdi::Record& r : OfKind(page.Records(), gdi::RecordKind::DrawText))
      if (r.attrs.font.lfFaceName == gdi::kTestFontFace && !r.text.empty()) return true;
    return false;
  }

  gdi::ScreenInfoOverride screen_{Screen96()};
  TGanttPlan plan_;
  vcl::TForm* form_ = nullptr;
  TVXGantt* gantt_ = nullptr;
  TPrjGrid* grid_ = nullptr;
};

TEST_F(GanttPrinter, TheChartOwnsOnePrinterForItsPictureAndTheGrid) {
  TVXGanttPrint* p = gantt_->GetPrintHandle();
  // A second call returns the same printer, because the chart keeps the one it made.
  EXPECT_EQ(gantt_->GetPrintHandle(), p);
  EXPECT_EQ(p->GetName(), "Gantt");
  EXPECT_EQ(p->GetPropertyCount(), 0);
  // Before BindGrid no grid is bound, so the width is 0.
  EXPECT_EQ(p->GridWidth(), 0);
  BindGrid();
  EXPECT_EQ(gantt_->GetBindGrid(), grid_);
  EXPECT_EQ(p->GridWidth(), grid_->PrintWidth());
  SmallPages(*p);
  const int w = gantt_->GetTotalWidth() + grid_->PrintWidth(), h = gantt_->GetTotalHeight();
  // This is ceiling division, as in PagesAlong. For example, 1700 px over 600 px printable gives 3
  // pages across.
  const int across = (w + p->PrintableWidthPx - 1) / p->PrintableWidthPx;
  const int down = (h + p->PrintableHeightPx - 1) / p->PrintableHeightPx;
  ASSERT_GE(across, 2);
  ASSERT_GE(down, 2);
  EXPECT_EQ(p->XLength(), across);
  EXPECT_EQ(p->YLength(), down);
  EXPECT_EQ(p->GetPageCount(), across * down);
  for (int page = 0; page < p->GetPageCount(); ++page) {
    // This is the tile origin of page i: column i mod across, row i div across. The page's content
    // begins at x0 minus the left margin, which the grid check below compares with the grid width
    // plus one.
    const int x0 = page % across * p->PrintableWidthPx, y0 = page / across * p->PrintableHeightPx;
    const gdi::HENHMETAFILE mf = p->MakeMetalFile(page);
    // The tile step is the printable size but the frame spans a whole page, so neighbouring frames
    // overlap by the margins.
    EXPECT_EQ(mf->Frame(), (gdi::TRect{x0, y0, x0 + p->PageWidthPx, y0 + p->PageHeightPx})) << page;
    // A page draws the part of the picture its paper spans, margins included.
    EXPECT_EQ(HasGridText(*mf), x0 - p->LeftMarginPx < grid_->PrintWidth() + 1) << "page " << page;
  }
  // On A4 with the usual margins the grid shows on the first column only.
  p->LeftMarginMm = p->RightMarginMm = p->TopMarginMm = p->BottomMarginMm = 2;
  // With 2 mm margins the printable width is nearly the whole page, so only column 0 begins left
  // of the grid's edge.
  p->InitPrintPage();
  gantt_->SetBounds(400, 0, 480, 300);
  for (int page = 0; page < p->GetPageCount(); ++page)
    EXPECT_EQ(HasGridText(*p->MakeMetalFile(page)), page % p->XLength() == 0) << "page " << page;
}

TEST_F(GanttPrinter, WithoutAGridTheChartStartsAtTheMargin) {
  TVXGanttPrint& p = *gantt_->GetPrintHandle();
  EXPECT_EQ(p.XLength(), 1);
  // With no grid bound, g is 0 and the chart starts right at the margins.
  const gdi::HENHMETAFILE page = p.MakeMetalFile(0);
  EXPECT_FALSE(HasGridText(*page));
  // The chart's own picture, moved by the margins only.
  gdi::MetafileDc direct;
  // The whole chart is drawn unclipped into a metafile to serve as the reference for the first
  // rectangle's position.
  gantt_->Draw(direct, {0, 0, gantt_->GetTotalWidth(), gantt_->GetTotalHeight()}, gantt_->GetTotalHeight());
  const auto first = OfKind(direct.Records(), gdi::RecordKind::Rectangle).front().rect;
  const auto printed = OfKind(page->Records(), gdi::RecordKind::Rectangle).front().rect;
  EXPECT_EQ(printed.Left, first.Left + p.LeftMarginPx);
  EXPECT_EQ(printed.Top, first.Top + p.TopMarginPx);
}

TEST_F(GanttPrinter, APageDrawsItsOwnPartOfTheChartAsTheWholeChartShowsIt) {
  BindGrid();
  const int w = gantt_->GetTotalWidth(), h = gantt_->GetTotalHeight();
  // Renders the chart at its full size onto white, either whole or limited to a tile, so pixels
  // can be compared one for one.
  auto render = [&](const gdi::TRect* tile) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    gdi::ImageDc dc(image);
    if (tile)
      gantt_->Draw(dc, {0, 0, w, h}, h, *tile);
    else
      gantt_->Draw(dc, {0, 0, w, h}, h);
    return image;
  };
  const QImage whole = render(nullptr);
  // The tiles are a quarter, one starting at an odd offset of 7 px, and one hanging past every
  // edge to test the clamping.
  const gdi::TRect tiles[] = {{0, 0, w / 2, h / 2}, {w / 3, h / 3 + 7, w, h}, {-40, 55, w / 2, h + 40}};
  for (const gdi::TRect& t : tiles) {
    const QImage part = render(&t);
    int differ = 0;
    // Only pixels inside both the tile and the image are compared; outside the tile the part image
    // may stay white.
    for (int y = std::max(0, t.Top); y < std::min(h, t.Bottom); ++y)
      for (int x = std::max(0, t.Left); x < std::min(w, t.Right); ++x)
        if (part.pixel(x, y) != whole.pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0) << t.Left << "," << t.Top;
  }
}

TEST_F(GanttPrinter, PagesCarryNoSelectionMarks) {
  // Selecting task b gives the screen an inversion that the pages must leave out.
  plan_.project.SetSelected(plan_.b);
  BindGrid();
  TVXGanttPrint& p = *gantt_->GetPrintHandle();
  for (int page = 0; page < p.GetPageCount(); ++page)
    EXPECT_TRUE(OfKind(p.MakeMetalFile(page)->Records(), gdi::RecordKind::Invert).empty());
}

TEST_F(GanttPrinter, APrinterWithoutAChartMakesNoPages) {
  TVXGanttPrint p(nullptr);
  // With no chart both lengths are 1, so there is one page, but it has no picture.
  EXPECT_EQ(p.GetPageCount(), 1);
  EXPECT_EQ(p.MakeMetalFile(0), nullptr);
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(Qt::black);
  gdi::ImageDc dc(image);
  // Nothing is played, so the image keeps its black fill at the centre.
  p.PreviewAPageImpl(dc, 0, {0, 0, 100, 100});
  EXPECT_EQ(image.pixel(50, 50), qRgb(0, 0, 0)) << "nothing played";
}

// A generated chain of tasks in rows: a network several pages across and down.
class NetPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 640, 400);
    chart_ = new TVXNetChart(form_);
    chart_->SetParent(form_);
    chart_->SetBounds(0, 0, 500, 300);
    chart_->Font()->SetName(gdi::kTestFontFace);
    chart_->Font()->SetHeight(-12);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
    project_.BeginUpdate();
    TVXPrjObject* previous = nullptr;
    for (int i = 0; i < 24; ++i) {
      TVXPrjObject* n = project_.InsertChild(project_.ChildCount(), ttTask);
      n->SetTaskID("N" + std::to_string(i));
      n->SetName("任务" + std::to_string(i));
      // Skipping the link whenever i is a multiple of 6 breaks the 24 tasks into four chains of
      // six.
      if (previous && i % 6) n->AddFrontTaskImpl(previous->TaskID);
      previous = n;
    }
    project_.EndUpdate();
    chart_->SetProject(&project_);
    // Nodes are laid out before the total width and height are measured.
    chart_->AutoAlign();
    QApplication::processEvents();
  }
  void TearDown() override { delete form_; }

  gdi::ScreenInfoOverride screen_{Screen96()};
  TVXProject project_;
  vcl::TForm* form_ = nullptr;
  TVXNetChart* chart_ = nullptr;
};

TEST_F(NetPrinter, PagesTileTheWholePictureWithoutSelectionMarks) {
  TVXNetChartPrint* p = chart_->GetPrintHandle();
  EXPECT_EQ(chart_->GetPrintHandle(), p);
  EXPECT_EQ(p->GetName(), "NetChart");
  EXPECT_EQ(p->GetPropertyCount(), 0);
  // Task 7 is selected so that its box would be inverted if selection marks reached paper.
  project_.SetSelected(project_.TaskIterator[7]);
  const int w = chart_->GetTotalWidth(), h = chart_->GetTotalHeight();
  const int across = (w + p->PrintableWidthPx - 1) / p->PrintableWidthPx;
  const int down = (h + p->PrintableHeightPx - 1) / p->PrintableHeightPx;
  // At least two pages make the tiling itself under test.
  ASSERT_GE(across * down, 2);
  ASSERT_EQ(p->GetPageCount(), across * down);
  int boxes = 0;
  for (int page = 0; page < p->GetPageCount(); ++page) {
    const gdi::HENHMETAFILE mf = p->MakeMetalFile(page);
    const int x0 = page % across * p->PrintableWidthPx, y0 = page / across * p->PrintableHeightPx;
    EXPECT_EQ(mf->Frame(), (gdi::TRect{x0, y0, x0 + p->PageWidthPx, y0 + p->PageHeightPx})) << page;
    EXPECT_TRUE(OfKind(mf->Records(), gdi::RecordKind::Invert).empty()) << "page " << page;
    // At least one polygon across all pages shows that the boxes were drawn at all.
    boxes += static_cast<int>(OfKind(mf->Records(), gdi::RecordKind::Polygon).size());
  }
  EXPECT_GT(boxes, 0);
  // On screen the selected box is inverted.
  gdi::MetafileDc screen;
  // On screen the same chart records an inversion, so the empty check on the pages means the marks
  // were left out and not simply never drawn.
  chart_->Draw(screen, {0, 0, w, h});
  EXPECT_FALSE(OfKind(screen, gdi::RecordKind::Invert).empty());
}

TEST_F(NetPrinter, TheLegendReadsTheChartsStyles) {
  // A distinctive fill colour proves that the legend reads the chart's own style rather than a
  // default.
  chart_->CriticalForeignNotStartDraw()->FillColor = 0x123456;
  TVXNetChartSetPrint legend(chart_);
  const auto texts = OfKind(legend.MakeMetalFile(0)->Records(), gdi::RecordKind::DrawText);
  bool labelled = false;
  for (const auto& t : texts) labelled |= t.text == "外部关键任务未开工";
  EXPECT_TRUE(labelled);
  int filled = 0;
  for (const auto& r : OfKind(legend.MakeMetalFile(0)->Records(), gdi::RecordKind::Rectangle))
    filled += r.attrs.brush.color == gdi::ColorToRGB(0x123456);
  EXPECT_EQ(filled, 1) << "the background cell of its row";
}

}  // namespace
}  // namespace KWPrjStruct
