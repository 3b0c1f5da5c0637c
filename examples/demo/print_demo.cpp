/*
 * Prints the house plan and a generated plan to PDF files and saves page previews and a window
 * picture as PNG files, with no user present. The house plan is shown in a form with a task grid
 * and a Gantt chart. A network chart of a generated 200-task project is added to the same form.
 * The two legends and a logical chart of one task follow. Each chart's print handle is printed
 * through the print dialog, whose execute handler is replaced for the run and restored at the end.
 * Every result is folded into one ok flag, so later outputs are still written after a failure.
 */
#include "examples/demo/print_demo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <memory>

#include "examples/demo/demo_pictures.h"
#include "examples/demo/house_plan.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/printers.h"
#include "tools/charts/gantt.h"
#include "tools/charts/legend_print.h"
#include "tools/charts/logical_chart.h"
#include "tools/charts/net_chart.h"
#include "tools/charts/print_charts.h"
#include "tools/charts/prj_grid.h"
#include "tools/model/model.h"
#include "tools/model/testing/project_generator.h"

using namespace KWPrjStruct;

namespace {

// Pumps the event loop for about 100 ms, in slices of at most 20 ms, so the widgets lay out and
// paint before they are printed or grabbed.
void Settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Prints every page through the print dialog into path; false on failure.
bool PrintToPdf(TPrintInterface& printer, const std::string& path) {
  // The output file and resolution are set on the shared printer before Print, so every page goes
  // into path.
  vcl::Printer()->SetOutputFileName(path);
  vcl::Printer()->SetResolution(300);
  try {
    printer.Print();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "print demo: %s: %s\n", path.c_str(), e.what());
    return false;
  }
  // A Print that throws nothing still counts as a failure unless the file now exists.
  if (!QFile::exists(QString::fromStdString(path))) {
    std::fprintf(stderr, "print demo: %s was not written\n", path.c_str());
    return false;
  }
  // The file name is everything after the last '/'. With no slash, find_last_of gives npos, and
  // npos + 1 wraps to 0, so the whole path is shown.
  std::printf("%-20s %3d page(s), %s\n", path.substr(path.find_last_of('/') + 1).c_str(), printer.GetPageCount(),
              printer.GetName().c_str());
  return true;
}

// Page 1 as the preview shows it: the whole paper at screen size.
bool SavePreview(TPrintInterface& printer, const std::string& path) {
  // The picture is one page in pixels, filled white first so anything the page does not paint
  // stays paper-coloured.
  QImage image(printer.PageWidthPx, printer.PageHeightPx, QImage::Format_RGB32);
  image.fill(Qt::white);  // the paper
  {
    // The device context lives only inside this block, so it is gone before SavePng reads the
    // image; page index 0 is the first page.
    gdi::ImageDc dc(image);
    printer.PreviewAPageImpl(dc, 0, {0, 0, printer.PageWidthPx, printer.PageHeightPx});
  }
  return SavePng(image, path);
}

// The settings record of the Gantt legend from the chart's own styles.
TGanttSet GanttSetOf(TVXGantt& gantt) {
  TGanttSet set;
  set.LineColor = gantt.GetNormalLinkDraw()->Color;
  set.CriticalLineColor = gantt.GetCriticalLinkDraw()->Color;
  set.CalendarBkColor = gantt.GetCalendarBkColor();
  set.CalendarColor = gantt.GetCalendarFontColor();
  // The order here is the index order of Bars, so each legend entry gets the matching bar style.
  T2BarDraw* styles[TGanttSet::BarCount] = {
      gantt.GetNotStartDraw(),          gantt.GetCriticalNotStartDraw(),        gantt.GetStartedDraw(),
      gantt.GetCriticalStartedDraw(),   gantt.GetOveredDraw(),                  gantt.GetCriticalOveredDraw(),
      gantt.GetAbstractDraw(),          gantt.GetMarkerDraw(),                  gantt.GetForeignNotStartDraw(),
      gantt.GetCriticalForeignNotStartDraw(), gantt.GetForeignStartedDraw(),    gantt.GetCriticalForeignStartedDraw(),
      gantt.GetForeignOveredDraw(),     gantt.GetCriticalForeignOveredDraw(),   gantt.GetForeignAbstractDraw(),
      gantt.GetForeignMarkerDraw(),     gantt.GetForeignProjectDraw()};
  // The styles are copied by value, so the legend keeps its own settings record.
  for (int i = 0; i < TGanttSet::BarCount; ++i) set.Bars[i] = *styles[i];
  return set;
}

}  // namespace

int RunPrintDemo(const std::string& outDir) {
  // The replacement handler accepts the dialog at once (all pages). The previous handler is kept
  // and put back at the end of the run.
  const vcl::TPrintDialog::ExecuteHandler previous =
      vcl::TPrintDialog::SetExecuteHandler([](vcl::TPrintDialog&) { return true; });  // all pages
  bool ok = true;

  TVXProject house;
  BuildHousePlan(house, true);
  vcl::TForm form(nullptr);
  form.SetCaption("Printing");
  form.SetBounds(40, 40, 1100, 420);
  // The grid and chart are created with the form as owner and live as long as the form.
  auto* grid = new TPrjGrid(&form);
  grid->SetParent(&form);
  grid->SetBounds(0, 0, 420, 400);
  auto* gantt = new TVXGantt(&form);
  gantt->SetParent(&form);
  gantt->SetBounds(420, 0, 670, 400);
  gantt->SetProject(&house);
  grid->SetGantt(gantt);
  form.Show();
  // The form is shown and settled before the print handle is taken, so the chart has been laid
  // out.
  Settle();

  TVXGanttPrint& ganttPages = *gantt->GetPrintHandle();
  ganttPages.Title = "住宅楼施工计划";
  ganttPages.ShowPageNumber = true;
  ok &= PrintToPdf(ganttPages, outDir + "/plan-gantt.pdf");
  ok &= SavePreview(ganttPages, outDir + "/plan-gantt-page1.png");

  testing::TGeneratorOptions options;
  options.Nodes = 200;
  options.Shape = testing::TPlanShape::Flat;
  options.Seed = 7;
  std::unique_ptr<TVXProject> generated = testing::GenerateProject(options);
  generated->Calculate();
  auto* net = new TVXNetChart(&form);
  net->SetParent(&form);
  net->SetBounds(0, 0, 600, 400);
  net->SetShowZoom(4);  // half size: more of the network on a page
  net->SetProject(generated.get());
  net->AutoAlign();
  Settle();
  TVXNetChartPrint& netPages = *net->GetPrintHandle();
  netPages.Title = "网络图（200项任务）";
  netPages.ShowPageNumber = true;
  netPages.Orientation = vcl::poLandscape;
  netPages.PageWidthMm = 297;
  netPages.PageHeightMm = 210;
  // InitPrintPage is called after orientation and paper size are changed to A4 landscape (297 ×
  // 210 mm).
  netPages.InitPrintPage();
  ok &= PrintToPdf(netPages, outDir + "/plan-network.pdf");
  ok &= SavePreview(netPages, outDir + "/plan-network-page1.png");

  TVXGanttSetPrint ganttLegend(GanttSetOf(*gantt));
  ganttLegend.Title = "甘特图图例";
  ok &= PrintToPdf(ganttLegend, outDir + "/gantt-legend.pdf");
  ok &= SavePreview(ganttLegend, outDir + "/gantt-legend-page1.png");
  TVXNetChartSetPrint netLegend(net);
  netLegend.Title = "网络图图例";
  ok &= PrintToPdf(netLegend, outDir + "/network-legend.pdf");
  ok &= SavePreview(netLegend, outDir + "/network-legend-page1.png");

  // The logical chart on the main structure of the house plan.
  vcl::TForm logicalForm(nullptr);
  logicalForm.SetCaption("Logical chart");
  logicalForm.SetBounds(60, 60, 720, 360);
  auto* logical = new TVXLogical(&logicalForm);
  logical->SetParent(&logicalForm);
  logical->SetBounds(0, 0, 700, 340);
  logical->SetProject(&house);
  logicalForm.Show();
  Settle();
  // Task "C" is made current in the chart, and the same task is then selected in the model, so
  // both agree before the picture is taken.
  logical->SetCurrTask(std::string("C"));  // 主体结构
  house.SetSelected(logical->GetCurrTask());
  Settle();
  ok &= SavePng(logicalForm.Widget()->grab().toImage(), outDir + "/logical.png");
  TVXLogicalPrint& logicalPages = *logical->GetPrintHandle();
  logicalPages.Title = "主体结构的前后任务";
  logicalPages.InitPrintPage();
  ok &= SavePreview(logicalPages, outDir + "/logical-page1.png");
  // The logical chart is not printed to PDF; only its page count and name are reported.
  std::printf("%-20s %3d page(s), %s\n", "logical chart", logicalPages.GetPageCount(), logicalPages.GetName().c_str());

  // The network chart (owned by form) is detached before generated, declared after form, is
  // destroyed first on return.
  net->SetProject(nullptr);
  // Clearing the output name stops later printing from going to the last PDF path.
  vcl::Printer()->SetOutputFileName("");
  vcl::TPrintDialog::SetExecuteHandler(previous);
  return ok ? 0 : 1;
}
