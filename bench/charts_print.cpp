// Printing the Gantt chart with its grid and the network chart to PDF, page
// after page, for balanced scheduled plans of 1k and 10k tasks (every page)
// and 100k tasks (50 pages spread over the tiling):
//   (the network at 10k tasks: 500 pages spread over its tiling)
//   - BM_PrintPages: each page recorded from its own part of the chart, played
//     into a 300-dpi PDF and freed, one at a time;
//   - BM_PlainPdf (the baseline): the same visible primitives of each page,
//     recorded beforehand, drawn straight with QPainter into a QPdfWriter;
//   - BM_RecordPages: the pages recorded only, with the records a page
//     keeps and how many of them reach into it;
//   - BM_WholePicturePages (Gantt, 1k, 10k): every page drawing the whole chart, as
//     a page printer that knows no tiles would.
// Counters: pages, time per page, peak RSS.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "bench/ratio_reporter.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/charts/gantt.h"
#include "tools/charts/net_chart.h"
#include "tools/charts/print_charts.h"
#include "tools/charts/prj_grid.h"
#include "tools/model/testing/project_generator.h"

namespace {

using namespace KWPrjStruct;

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// Wall time of the timed loops, reported per page with the pages and the
// process's peak RSS.
class PageClock {
 public:
  class Lap {
   public:
    explicit Lap(PageClock& c) : c_(c), start_(std::chrono::steady_clock::now()) {}
    ~Lap() { c_.total_ += std::chrono::steady_clock::now() - start_, ++c_.laps_; }

   private:
    PageClock& c_;
    std::chrono::steady_clock::time_point start_;
  };
  void Report(benchmark::State& state, std::size_t pages) const {
    const double ms = std::chrono::duration<double, std::milli>(total_).count();
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["ms_per_page"] = laps_ && pages ? ms / laps_ / static_cast<double>(pages) : 0;
    state.counters["peakRSS_MB"] = PeakRssMb();
  }

 private:
  std::chrono::steady_clock::duration total_{};
  int laps_ = 0;
};

// The pages a run prints: all of them, or `limit` spread evenly.
std::vector<int> PagesToPrint(int count, int limit) {
  std::vector<int> pages;
  if (count <= limit) {
    for (int i = 0; i < count; ++i) pages.push_back(i);
  } else {
    for (int i = 0; i < limit; ++i) pages.push_back(static_cast<int>(static_cast<long long>(i) * count / limit));
  }
  return pages;
}

// A page printer drawing the whole chart on every page.
class WholePicturePrint : public TVXGanttPrint {
 public:
  using TVXGanttPrint::TVXGanttPrint;
  gdi::HENHMETAFILE MakeMetalFile(int page) override {
    const int g = GridWidth(), w = Chart->GetTotalWidth(), h = Chart->GetTotalHeight();
    return PagePicture(
        page, XLength(),
        [&](gdi::Dc& dc, const PageTile&) {
          dc.SetViewportOrgEx(LeftMarginPx + g, TopMarginPx);
          Chart->Draw(dc, {0, 0, w, h}, h);
          dc.SetViewportOrgEx(LeftMarginPx, TopMarginPx);
          PaintGrid(dc, {0, 0, g + 1, h});
        },
        *Chart->ChartFont());
  }
};

struct Fixture {
  std::unique_ptr<TVXProject> plan;
  std::unique_ptr<vcl::TForm> form;
  TVXGantt* gantt = nullptr;
  TPrjGrid* grid = nullptr;
  TVXNetChart* net = nullptr;
  // The chart of a benchmark's first argument: 0 the Gantt chart, 1 the network.
  TPrintInterface& Printer(std::int64_t kind) {
    if (kind == 0) return *gantt->GetPrintHandle();
    return *net->GetPrintHandle();
  }
};

// Freed before the application goes.
std::map<int, Fixture> fixtures;

Fixture& Chart(int nodes) {
  if (auto it = fixtures.find(nodes); it != fixtures.end()) return it->second;
  Fixture f;
  testing::TGeneratorOptions o;
  o.Nodes = nodes;
  o.Shape = testing::TPlanShape::Balanced;
  o.Seed = 25;
  f.plan = testing::GenerateProject(o);
  f.plan->Calculate();
  for (int i = 0; i < f.plan->ObjectIterator.Count(); ++i) f.plan->ObjectIterator[i]->Expanded = true;
  for (int i = 0; i < f.plan->ChildCount(); ++i) {
    TVXPrjObject* top = f.plan->GetChild(i);
    if (top->GetType() == ttTask) continue;
    f.plan->ExpandFoldIterator.Fold(top->VisibleIndex);
    f.plan->ExpandFoldIterator.Expand(top);
  }
  f.form = std::make_unique<vcl::TForm>(nullptr);
  f.form->SetBounds(0, 0, 1400, 800);
  f.grid = new TPrjGrid(f.form.get());
  f.grid->SetParent(f.form.get());
  f.grid->SetBounds(0, 0, 400, 760);
  f.grid->Font()->SetName(gdi::kTestFontFace);
  f.gantt = new TVXGantt(f.form.get());
  f.gantt->SetParent(f.form.get());
  f.gantt->SetBounds(400, 0, 960, 760);
  f.gantt->ChartFont()->SetName(gdi::kTestFontFace);
  f.net = new TVXNetChart(f.form.get());
  f.net->SetParent(f.form.get());
  f.net->SetBounds(0, 0, 600, 400);
  f.net->Font()->SetName(gdi::kTestFontFace);
  f.net->Font()->SetHeight(-12);
  // Months of 20 px: a plan of a few years takes a page or two across.
  f.gantt->GetCalendar()->ScaleType = 5;
  f.form->Show();
  QApplication::processEvents();
  f.gantt->SetProject(f.plan.get());
  f.grid->SetGantt(f.gantt);
  f.net->SetProject(f.plan.get());
  f.net->AutoAlign();
  QApplication::processEvents();
  return fixtures.emplace(nodes, std::move(f)).first->second;
}

void SetUpPages(TPrintInterface& p) {
  p.Title = "计划";
  p.ShowPageNumber = true;
  p.PrinterDpiX = p.PrinterDpiY = 300;
  p.PrinterOffsetX = p.PrinterOffsetY = 0;
  p.InitPrintPage();
}

void PrintPages(benchmark::State& state, TPrintInterface& printer, int limit) {
  SetUpPages(printer);
  const std::vector<int> pages = PagesToPrint(printer.GetPageCount(), limit);
  QTemporaryDir dir;
  PageClock clock;
  for (auto _ : state) {
    PageClock::Lap lap(clock);
    gdi::PdfDc pdf(dir.filePath("pages.pdf").toStdString(), 210, 297, 300);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i) pdf.NewPage();
      printer.PrintAPageImpl(pdf, pages[i]);
    }
    pdf.End();
  }
  clock.Report(state, pages.size());
}

void BM_PrintPages(benchmark::State& state) {
  Fixture& f = Chart(static_cast<int>(state.range(1)));
  PrintPages(state, f.Printer(state.range(0)), static_cast<int>(state.range(2)));
}

bool Meets(const gdi::TRect& a, const gdi::TRect& b);
gdi::TRect BoundsOf(const gdi::Record& r);

// The same pages recorded and freed, not played: what of a page's time is
// the chart's drawing and what the PDF's.
void BM_RecordPages(benchmark::State& state) {
  Fixture& f = Chart(static_cast<int>(state.range(1)));
  TPrintInterface& printer = f.Printer(state.range(0));
  SetUpPages(printer);
  const std::vector<int> pages = PagesToPrint(printer.GetPageCount(), static_cast<int>(state.range(2)));
  PageClock clock;
  for (auto _ : state) {
    PageClock::Lap lap(clock);
    for (int page : pages) benchmark::DoNotOptimize(printer.MakeMetalFile(page));
  }
  clock.Report(state, pages.size());
  // How many records a page holds, and how many of them reach into the page.
  double records = 0, onPage = 0;
  for (int page : pages) {
    const gdi::HENHMETAFILE mf = printer.MakeMetalFile(page);
    const gdi::TRect frame = mf->Frame();
    for (const gdi::Record& r : mf->Records()) {
      ++records;
      const gdi::TRect b = BoundsOf(r);
      onPage += Meets({b.Left - 4, b.Top - 4, b.Right + 4, b.Bottom + 4}, frame) ||
                r.kind == gdi::RecordKind::DrawText || r.kind == gdi::RecordKind::TextOut;
    }
  }
  state.counters["records_per_page"] = records / static_cast<double>(pages.size());
  state.counters["on_page_per_page"] = onPage / static_cast<double>(pages.size());
}

void BM_WholePicturePages(benchmark::State& state) {
  Fixture& f = Chart(static_cast<int>(state.range(1)));
  WholePicturePrint printer(f.gantt);
  PrintPages(state, printer, static_cast<int>(state.range(2)));
}

bool Meets(const gdi::TRect& a, const gdi::TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

gdi::TRect BoundsOf(const gdi::Record& r) {
  if (r.points.empty()) return r.rect;
  gdi::TRect b{r.points[0].x, r.points[0].y, r.points[0].x + 1, r.points[0].y + 1};
  for (const gdi::TPoint& p : r.points) {
    b.Left = std::min(b.Left, p.x);
    b.Top = std::min(b.Top, p.y);
    b.Right = std::max(b.Right, p.x + 1);
    b.Bottom = std::max(b.Bottom, p.y + 1);
  }
  return b;
}

// The records a page shows, moved to the page's own origin.
struct PlainPage {
  std::vector<gdi::Record> records;
};

void DrawPlain(QPainter& p, const PlainPage& page) {
  for (const gdi::Record& r : page.records) {
    p.setPen(r.attrs.pen.style == gdi::PS_NULL ? QPen(Qt::NoPen)
                                               : QPen(gdi::ToQColor(r.attrs.pen.color), std::max(1, r.attrs.pen.width)));
    p.setBrush(r.attrs.brush.style == gdi::BS_NULL ? QBrush(Qt::NoBrush) : QBrush(gdi::ToQColor(r.attrs.brush.color)));
    const QRect rect(r.rect.Left, r.rect.Top, r.rect.Width(), r.rect.Height());
    switch (r.kind) {
      case gdi::RecordKind::Rectangle: p.drawRect(rect.adjusted(0, 0, -1, -1)); break;
      case gdi::RecordKind::FillRect: p.fillRect(rect, gdi::ToQColor(r.attrs.brush.color)); break;
      case gdi::RecordKind::Ellipse: p.drawEllipse(rect.adjusted(0, 0, -1, -1)); break;
      case gdi::RecordKind::Stroke:
      case gdi::RecordKind::Polygon: {
        QPolygon poly;
        for (const gdi::TPoint& pt : r.points) poly << QPoint(pt.x, pt.y);
        if (r.kind == gdi::RecordKind::Polygon)
          p.drawPolygon(poly);
        else
          p.drawPolyline(poly);
        break;
      }
      case gdi::RecordKind::DrawText:
      case gdi::RecordKind::TextOut:
        p.setPen(gdi::ToQColor(r.attrs.textColor));
        p.setFont(gdi::QFontFromLogFont(r.attrs.font));
        if (r.kind == gdi::RecordKind::TextOut)
          p.drawText(QPoint(r.p1.x, r.p1.y), QString::fromStdString(r.text));
        else
          p.drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(r.text));
        break;
      default: break;
    }
  }
}

void BM_PlainPdf(benchmark::State& state) {
  Fixture& f = Chart(static_cast<int>(state.range(1)));
  TPrintInterface& printer = f.Printer(state.range(0));
  SetUpPages(printer);
  const std::vector<int> pages = PagesToPrint(printer.GetPageCount(), static_cast<int>(state.range(2)));
  std::vector<PlainPage> plain;
  for (int page : pages) {
    const gdi::HENHMETAFILE mf = printer.MakeMetalFile(page);
    const gdi::TRect frame = mf->Frame();
    const gdi::TRect visible{frame.Left + printer.LeftMarginPx - 5, frame.Top + printer.TopMarginPx - 5,
                             frame.Left + printer.LeftMarginPx + printer.PrintableWidthPx + 5,
                             frame.Top + printer.TopMarginPx + printer.PrintableHeightPx + 5};
    PlainPage p;
    for (gdi::Record r : mf->Records()) {
      if (!Meets(BoundsOf(r), visible) && r.kind != gdi::RecordKind::DrawText) continue;
      r.rect = {r.rect.Left - frame.Left, r.rect.Top - frame.Top, r.rect.Right - frame.Left, r.rect.Bottom - frame.Top};
      r.p1 = {r.p1.x - frame.Left, r.p1.y - frame.Top};
      for (gdi::TPoint& pt : r.points) pt = {pt.x - frame.Left, pt.y - frame.Top};
      p.records.push_back(std::move(r));
    }
    plain.push_back(std::move(p));
  }
  QTemporaryDir dir;
  PageClock clock;
  for (auto _ : state) {
    PageClock::Lap lap(clock);
    QPdfWriter writer(dir.filePath("plain.pdf"));
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.scale(300.0 / 96, 300.0 / 96);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      if (i) writer.newPage();
      painter.save();
      painter.setClipRect(QRect(0, 0, printer.PageWidthPx, printer.PageHeightPx));
      DrawPlain(painter, plain[i]);
      painter.restore();
    }
    painter.end();
  }
  clock.Report(state, pages.size());
}

constexpr int kAll = 1 << 30;

// Arguments: the chart (0 Gantt with grid, 1 network), the tasks, the most pages.
// The network of a balanced 10k plan spans thousands of mostly empty pages:
// 500 of them spread over its tiling.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({0, 1000, kAll})->Args({0, 10000, kAll})->Args({0, 100000, 50});
  b->Args({1, 1000, kAll})->Args({1, 10000, 500})->Args({1, 100000, 50});
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
}
BENCHMARK(BM_PlainPdf)->Apply(Sizes);
BENCHMARK(BM_PrintPages)->Apply(Sizes);
BENCHMARK(BM_RecordPages)->Apply(Sizes);
// At 10k tasks every page would redraw 10k rows: 50 pages spread over the tiling.
BENCHMARK(BM_WholePicturePages)->Args({0, 1000, kAll})->Args({0, 10000, 50})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  const int rc = kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader("printing to PDF, ratios to the baseline of this run:");
    const std::string all = "/" + std::to_string(kAll);
    for (const char* kind : {"0", "1"}) {
      const std::string chart = kind[0] == '0' ? "Gantt with grid" : "network";
      for (const char* n : {"1000", "10000"}) {
        const std::string pages = kind[0] == '1' && std::string(n) == "10000" ? "/500" : all;
        r.PrintRatio(chart + ", " + (pages == all ? "every page, " : "500 pages, ") + n + " tasks / plain QPainter",
                     std::string("BM_PrintPages/") + kind + "/" + n + pages,
                     std::string("BM_PlainPdf/") + kind + "/" + n + pages);
      }
      r.PrintRatio(chart + ", 50 pages, 100000 tasks / plain QPainter", std::string("BM_PrintPages/") + kind + "/100000/50",
                   std::string("BM_PlainPdf/") + kind + "/100000/50");
    }
    r.PrintRatio("Gantt: whole picture per page / own part, 1000 tasks", "BM_WholePicturePages/0/1000" + all,
                 "BM_PrintPages/0/1000" + all);
    std::puts("  (time per page and peak RSS: the ms_per_page and peakRSS_MB counters above; the whole-picture\n"
              "   path at 10000 tasks prints 50 pages, compare its ms_per_page)");
  });
  fixtures.clear();
  return rc;
}
