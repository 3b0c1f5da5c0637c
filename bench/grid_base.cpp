// Painting a TDrawGrid: the cost must follow the cells in view, not the row
// count (1M rows within 1.2x of 1k rows, wherever the view is), beside a
// QTableView over a model with the same texts painting the same window. Texts
// have one length whatever the row, so the row count alone varies.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTableView>

#include <cstdio>
#include <memory>

#include "bench/ratio_reporter.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/grid/draw_grid.h"

namespace {

// 16 columns of 76 px take 1216 of the 1280 px, and 800 / 22 gives about 36 rows in view.
constexpr int kWidth = 1280, kHeight = 800, kCols = 16;

enum Where { kTop, kMiddle, kBottom };

// Row padded to 7 digits and column to 2, e.g. row 42, column 3 gives "0000042,03"; every row up
// to 9,999,999 yields 10 characters, so 1M rows and 1k rows paint equally long texts.
std::string CellText(int col, int row) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%07d,%02d", row, col);
  return buf;
}

// First data row in view; grid row 0 is the header. For 1000 rows: top 1, middle 500, bottom 970,
// leaving 31 rows to the end.
int FirstRow(int rows, Where where) {
  switch (where) {
    case kTop: return 1;
    case kMiddle: return rows / 2;
    default: return rows - 30;
  }
}

void BM_DrawGridPaint(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto where = static_cast<Where>(state.range(1));
  auto form = std::make_unique<vcl::TForm>(nullptr);
  form->SetBounds(0, 0, kWidth + 40, kHeight + 40);
  auto* grid = new vcl::TDrawGrid(form.get());
  grid->SetParent(form.get());
  grid->SetBounds(0, 0, kWidth, kHeight);
  grid->SetColCount(kCols);
  // One extra row for the header, so data rows are 1..rows, the numbering FirstRow uses.
  grid->SetRowCount(rows + 1);
  grid->SetDefaultColWidth(76);
  grid->SetDefaultRowHeight(22);
  grid->OnDrawCell = [grid](vcl::TObject*, int c, int r, const vcl::TRect& rect, vcl::TGridDrawState) {
    // Every cell, header row and column included, gets its CellText drawn 2 px in from the cell's
    // corner.
    grid->Canvas()->TextRect(rect, rect.Left + 2, rect.Top + 2, CellText(c, r));
  };
  form->Show();
  QApplication::processEvents();
  grid->SetTopRow(FirstRow(rows, where));
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  gdi::ImageDc dc(image);
  grid->PaintTo(dc);  // fonts and glyph caches warm, as for the peer
  for (auto _ : state) {
    // Painted into the same image each pass without clearing.
    grid->PaintTo(dc);
    benchmark::DoNotOptimize(image.constBits());
  }
}

// 15 data columns plus the vertical header make the grid's 16 columns; indices are shifted by one
// so model cell (r, c) shows the text of grid cell (r+1, c+1), and headers show grid row 0 and
// column 0.
class TextModel : public QAbstractTableModel {
 public:
  explicit TextModel(int rows) : rows_(rows) {}
  int rowCount(const QModelIndex& = {}) const override { return rows_; }
  int columnCount(const QModelIndex& = {}) const override { return kCols - 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) return QString::fromStdString(CellText(index.column() + 1, index.row() + 1));
    if (role == Qt::BackgroundRole) return QColor(Qt::white);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return QString::fromStdString(o == Qt::Horizontal ? CellText(section + 1, 0) : CellText(0, section + 1));
  }

 private:
  int rows_;
};

void BM_QTableViewPaint(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto where = static_cast<Where>(state.range(1));
  TextModel model(rows);
  QTableView view;
  view.setModel(&model);
  view.resize(kWidth, kHeight);
  view.horizontalHeader()->setDefaultSectionSize(76);
  view.verticalHeader()->setDefaultSectionSize(22);
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.show();
  QApplication::processEvents();
  // Minus one because model row 0 shows grid row 1.
  view.scrollTo(model.index(FirstRow(rows, where) - 1, 0), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  {
    QPainter warm(&image);
    view.render(&warm);
  }
  for (auto _ : state) {
    QPainter p(&image);
    view.render(&p);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void Args(benchmark::internal::Benchmark* b) {
  for (int rows : {1000, 1000000})
    for (int where : {kTop, kMiddle, kBottom}) b->Args({rows, where});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_DrawGridPaint)->Apply(Args);
BENCHMARK(BM_QTableViewPaint)->Apply(Args);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  // For each view position prints the 1M / 1k grid ratio against its 1.2 goal and the grid against
  // QTableView at 1M rows; a case whose time is not above zero prints nothing.
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    const char* names[] = {"top", "middle", "bottom"};
    std::printf("\nratios (same run):\n");
    for (int w = 0; w < 3; ++w) {
      const std::string suffix = "/" + std::to_string(w);
      const double small = r.Time("BM_DrawGridPaint/1000" + suffix);
      const double large = r.Time("BM_DrawGridPaint/1000000" + suffix);
      const double qt = r.Time("BM_QTableViewPaint/1000000" + suffix);
      if (small > 0 && large > 0) std::printf("  draw grid 1M / 1k rows, %s: %.2f (goal <= 1.2)\n", names[w], large / small);
      if (large > 0 && qt > 0) std::printf("  draw grid / QTableView, 1M rows, %s: %.2f\n", names[w], large / qt);
    }
  });
}
