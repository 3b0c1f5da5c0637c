// A report of 1k, 10k and 100k master rows prepared and printed to a PDF
// file, against the baseline of the same texts and frames drawn straight on
// a QPdfWriter (no layout, no recording).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

#include "bench/ratio_reporter.h"
#include "platform/data/record_set.h"
#include "platform/vcl/printers.h"
#include "tools/automation/report/engine.h"

namespace {

// A page header band and a master band bound to the data set named 主表. The bracketed fields use
// the aliases 编号 and 名称 that PrepareReport maps onto the set's id and name fields.
const char* kDefinition =
    "<report><page><band type='pageHeader' height='8'><text width='40' height='8' frame='all'>编号</text>"
    "<text left='40' width='150' height='8' frame='all'>名称</text></band>"
    "<band type='masterData' dataSet='主表' height='6'><text width='40' height='6' frame='all'>[主表.\"编号\"]</text>"
    "<text left='40' width='150' height='6' frame='all'>[主表.\"名称\"]</text></band></page></report>";

struct Rows {
  data::RecordSet set;
  // Rows 1 to n, each an id and the text "任务 i".
  explicit Rows(int n) {
    set.CreateDataSet({{"id", "int"}, {"name", "string"}});
    for (int i = 1; i <= n; ++i) set.AppendRecord({i, "任务 " + std::to_string(i)});
  }
};

void BM_ReportToPdf(benchmark::State& state) {
  Rows rows(static_cast<int>(state.range(0)));
  // Parsed once, outside the loop, so only preparing and printing are timed.
  const auto def = report::ParseReportDefinition(kDefinition);
  QTemporaryDir dir;
  vcl::TPrinter printer;
  // Every iteration overwrites the same PDF in the temporary directory.
  printer.SetOutputFileName(dir.filePath("r.pdf").toStdString());
  for (auto _ : state) {
    // Maps the record set's fields id and name to the aliases the definition uses.
    const auto prepared = report::PrepareReport(def, {{"主表", &rows.set, {{"id", "编号"}, {"name", "名称"}}}}, {});
    prepared.Print(printer);
  }
}

// The same pages: 45 rows a page under a header, each row two framed texts.
void BM_QtPdfBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QTemporaryDir dir;
  for (auto _ : state) {
    QPdfWriter writer(dir.filePath("q.pdf"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 600 dots per inch one millimetre is 600 / 25.4, about 23.6 device units.
    writer.setResolution(600);
    QPainter p(&writer);
    QFont font(QStringLiteral("Arial"));
    // A 13-pixel font at 96 dpi scaled to 600 dpi: 13 * 600 / 96 = 81 in integer arithmetic.
    font.setPixelSize(13 * 600 / 96);
    p.setFont(font);
    const double mm = 600 / 25.4;
    auto cell = [&](double x, double y, double w, double h, const QString& text) {
      const QRectF r(x * mm, y * mm, w * mm, h * mm);
      p.drawRect(r);
      p.drawText(r.adjusted(0.5 * mm, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    };
    // Starting y far down makes the first row draw a header.
    double y = 1e9;
    for (int i = 1; i <= n; ++i) {
      // The header fills 10 to 18 and rows follow from 18 in steps of 6. A row at y = 282 would
      // end at 288, past 287, so it starts a new page instead.
      if (y + 6 > 287) {
        // The writer already has its first page, so a new page is added only after row 1.
        if (i > 1) writer.newPage();
        cell(10, 10, 40, 8, QStringLiteral("编号"));
        cell(50, 10, 150, 8, QStringLiteral("名称"));
        y = 18;
      }
      cell(10, y, 40, 6, QString::number(i));
      cell(50, y, 150, 6, QStringLiteral("任务 ") + QString::number(i));
      y += 6;
    }
  }
}

// Without UseRealTime these names carry no "/real_time", so main looks them up as "/iterations:1".
BENCHMARK(BM_ReportToPdf)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QtPdfBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    std::printf("\nRatios (report / straight QPdfWriter; goal <= 2, and linear in the rows)\n");
    double first = 0;
    for (const char* n : {"1000", "10000", "100000"}) {
      const double t = r.Time(std::string("BM_ReportToPdf/") + n + "/iterations:1");
      const double b = r.Time(std::string("BM_QtPdfBaseline/") + n + "/iterations:1");
      if (t > 0 && b > 0) std::printf("%6s rows: %.2fx", n, t / b);
      // first holds the time per row of the first size that was recorded. For example, 200 ms at
      // 1k rows and 25,000 ms at 100k rows print 1.25x.
      if (first == 0) first = t / 1000.0;
      if (t > 0 && first > 0) std::printf("   time per row against 1k rows: %.2fx", t / std::stod(n) / first);
      std::printf("\n");
    }
  });
}
