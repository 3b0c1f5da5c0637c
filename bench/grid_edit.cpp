// A keystroke in the data-entry grid's cell editor, through to the cell, the
// footers of 3 summed columns and one repainted frame, in row 2 and in the
// last row of 1k, 10k and 100k rows; beside a QTableView over a
// QStandardItemModel whose line edit commits each keystroke and whose footer
// label sums the column through the model, and beside the floor: a bare
// cell write (one string in a vector) plus one frame of the same fills and
// texts with a bare QPainter.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/grid_cells.h"
#include "bench/ratio_reporter.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_grid.h"
#include "tools/grid/vx_footer.h"
#include "tools/grid/vx_inplace_edit.h"

namespace {

constexpr int kCols = 8, kWidth = 800, kHeight = 480, kEditCol = 2;

using kwbench::GridCellText;

// The edited row: 2, or the last of n data rows (row n under one title row).
int EditRow(int rows, bool last) { return last ? rows : 2; }

// One keystroke: a digit, then its Backspace, so the text keeps its length.
void Keystroke(QWidget* target, bool back) {
  QKeyEvent press(QEvent::KeyPress, back ? Qt::Key_Backspace : Qt::Key_7, Qt::NoModifier, back ? "\b" : "7");
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, back ? Qt::Key_Backspace : Qt::Key_7, Qt::NoModifier, back ? "\b" : "7");
  QApplication::sendEvent(target, &release);
}

void BM_GridKeystroke(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  vcl::TForm form(nullptr);
  form.SetBounds(0, 0, kWidth + 40, kHeight + 40);
  auto* grid = new vcl::TVXGrid(&form);
  grid->SetParent(&form);
  grid->SetBounds(0, 0, kWidth, kHeight);
  grid->SetColCount(kCols);
  grid->SetReadOnly(false);
  grid->SetOptions(grid->Options() + vcl::TGridOptions{vcl::goEditing});
  grid->BeginUpdate();
  grid->SetRowCount(rows + 1);
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < kCols; ++c) grid->SetCells(c, r, GridCellText(c, r));
  grid->EndUpdate();
  for (int c = 1; c <= 3; ++c) {
    grid->Columns()->GetColumn(c)->SetCalType(vcl::ctSum);
    grid->Columns()->GetColumn(c)->SetEditType(vcl::vxEdit);
  }
  grid->SetHasFooter(true);
  grid->SetAutoCal(true);
  form.Show();
  QApplication::processEvents();
  const int row = EditRow(rows, state.range(1) != 0);
  grid->SetFocus();
  grid->SetCol(kEditCol);
  grid->SetRow(row);
  grid->SetEditorMode(true);
  QWidget* editor = grid->InplaceEditor()->Widget();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  gdi::ImageDc dc(image);
  const bool paint = state.range(2) != 0;
  bool back = false;
  for (auto _ : state) {
    Keystroke(editor, back);
    back = !back;
    if (paint) grid->PaintTo(dc);
    benchmark::DoNotOptimize(image.constBits());
  }
  const std::string start = GridCellText(kEditCol, row), cell = grid->Cells(kEditCol, row);
  if (cell != start && cell != start + "7")
    state.SkipWithError("the keystrokes did not reach the cell");
}

// QTableView over a QStandardItemModel: the line edit commits each
// keystroke to the model, and the footer label sums the column through it.
void BM_TableViewKeystroke(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  QStandardItemModel model(rows + 1, kCols);
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < kCols; ++c) model.setItem(r, c, new QStandardItem(QString::fromStdString(GridCellText(c, r))));
  QWidget window;
  window.resize(kWidth, kHeight + 20);
  QTableView view(&window);
  view.setModel(&model);
  view.resize(kWidth, kHeight);
  view.horizontalHeader()->setDefaultSectionSize(64);
  view.verticalHeader()->setDefaultSectionSize(18);
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QLabel footer(&window);
  footer.setGeometry(0, kHeight, kWidth, 20);
  QLineEdit edit(view.viewport());
  const int row = EditRow(rows, state.range(1) != 0);
  const QModelIndex index = model.index(row, kEditCol);
  auto sum = [&] {
    double s = 0;
    for (int r = 1; r <= rows; ++r) s += model.data(model.index(r, kEditCol)).toString().toDouble();
    footer.setText(QString::number(s, 'f', 2));
  };
  QObject::connect(&edit, &QLineEdit::textEdited, &edit, [&](const QString& text) { model.setData(index, text); });
  QObject::connect(&model, &QStandardItemModel::dataChanged, &edit, [&] { sum(); });
  window.show();
  QApplication::processEvents();
  view.scrollTo(index);
  edit.setGeometry(view.visualRect(index));
  edit.setText(model.data(index).toString());
  edit.show();
  edit.setFocus();
  QApplication::processEvents();
  QImage image(kWidth, kHeight + 20, QImage::Format_RGB32);
  bool back = false;
  for (auto _ : state) {
    Keystroke(&edit, back);
    back = !back;
    QPainter p(&image);
    window.render(&p);
    benchmark::DoNotOptimize(image.constBits());
  }
}

// The floor: one string written into a vector of cells, plus one frame of
// the same fills and texts drawn with a bare QPainter.
void BM_BareWriteAndFrame(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::vector<std::string> cells(static_cast<std::size_t>(rows + 1) * kCols);
  const int row = EditRow(rows, state.range(1) != 0);
  const int first = row > 20 ? row - 20 : 1;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  bool back = false;
  for (auto _ : state) {
    std::string& cell = cells[static_cast<std::size_t>(row) * kCols + kEditCol];
    cell = back ? GridCellText(kEditCol, row) : GridCellText(kEditCol, row) + "7";
    back = !back;
    QPainter p(&image);
    for (int y = 0, r = first; y < kHeight; y += 19, ++r)
      for (int x = 0, c = 0; x < kWidth && c < kCols; x += 65, ++c) {
        p.fillRect(x, y, 64, 18, r % 2 ? QColor(255, 255, 255) : QColor(247, 243, 239));
        p.drawText(x + 2, y + 14, QString::fromLatin1(GridCellText(c, r).c_str()));
      }
    benchmark::DoNotOptimize(image.constBits());
  }
}

// The footers' running sums after a change in the second data row of n rows:
// one written cell (range(1) = 1), or a row inserted there, so three summed
// columns add up again (range(1) = 3). The sums the footers keep, beside the
// former way: a sum stored for every row, each addition reading the previous
// one back, the columns one after another.
std::vector<double> FootValues(std::size_t rows, int col) {
  std::vector<double> v(rows);
  for (std::size_t r = 0; r < rows; ++r) v[r] = std::stod(GridCellText(col, static_cast<int>(r) + 1));
  return v;
}

void BM_FootTotalsFromRow2(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  std::vector<std::vector<double>> values;
  for (int c = 1; c <= 3; ++c) values.push_back(FootValues(rows, c));
  auto read = [&](int c, std::size_t r) { return values[static_cast<std::size_t>(c)][r]; };
  vcl::TFootTotals totals;
  const int all[] = {0, 1, 2};
  totals.Bring(all, rows, read);
  double sum = 0;
  for (auto _ : state) {
    if (cols == 1) {
      totals.CellChanged(0, 1, [&] { return values[0][1] += 1; });
      sum = totals.Sum(0, rows, read);
    } else {
      totals.RowsChanged(1);
      totals.Bring(all, rows, read);
      sum = totals.Sum(2, rows, read);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_FormerRowSumsFromRow2(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  struct Column {
    std::vector<double> values, sums;
  };
  std::vector<Column> columns;
  std::vector<std::vector<double>> read;  // what the cells give when read again
  for (int c = 1; c <= 3; ++c) {
    read.push_back(FootValues(rows, c));
    columns.push_back({read.back(), {}});
  }
  auto sumOf = [rows](Column& f) {
    for (std::size_t i = f.sums.size(); i < rows; ++i) f.sums.push_back((i ? f.sums[i - 1] : 0.0) + f.values[i]);
    return f.sums[rows - 1];
  };
  for (Column& f : columns) sumOf(f);
  double sum = 0;
  for (auto _ : state) {
    if (cols == 1) {
      columns[0].values[1] += 1;
      columns[0].sums.resize(1);
      sum = sumOf(columns[0]);
    } else {
      for (std::size_t c = 0; c < 3; ++c) {
        Column& f = columns[c];
        f.values.resize(1);
        f.sums.resize(1);
        for (std::size_t r = 1; r < rows; ++r) f.values.push_back(read[c][r]);
      }
      for (Column& f : columns) sum = sumOf(f);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 10000, 100000})
    for (int last : {0, 1}) b->Args({n, last});
  b->Unit(benchmark::kMicrosecond);
}

// range(2): 1 with the frame, 0 the keystroke alone (where the time goes).
BENCHMARK(BM_GridKeystroke)->Apply([](benchmark::internal::Benchmark* b) {
  for (int n : {1000, 10000, 100000})
    for (int last : {0, 1})
      for (int paint : {1, 0}) b->Args({n, last, paint});
  b->Unit(benchmark::kMicrosecond);
});
BENCHMARK(BM_TableViewKeystroke)->Apply(Sizes);
BENCHMARK(BM_FootTotalsFromRow2)->ArgsProduct({{10000, 100000}, {1, 3}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormerRowSumsFromRow2)->ArgsProduct({{10000, 100000}, {1, 3}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWriteAndFrame)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader("keystroke to cell, footers and frame (same run)");
    for (const char* n : {"1000", "10000", "100000"})
      for (const char* last : {"0", "1"}) {
        const std::string s = std::string("/") + n + "/" + last;
        const std::string where = std::string(n) + " rows, " + (last[0] == '1' ? "last row" : "row 2");
        r.PrintRatio("grid / QTableView + model (< 1), " + where, "BM_GridKeystroke" + s + "/1",
                     "BM_TableViewKeystroke" + s);
        r.PrintRatio("grid / bare write + frame (<= 2), " + where, "BM_GridKeystroke" + s + "/1",
                     "BM_BareWriteAndFrame" + s);
        r.PrintRatio("  of which the keystroke alone, " + where, "BM_GridKeystroke" + s + "/0",
                     "BM_BareWriteAndFrame" + s);
      }
    kwbench::TimeKeepingReporter::PrintRatioHeader("footer sums from the second data row: kept / former (same run)");
    for (const char* n : {"10000", "100000"})
      for (const char* what : {"1", "3"}) {
        const std::string s = std::string("/") + n + "/" + what;
        r.PrintRatio(std::string(n) + " rows, " + (what[0] == '1' ? "a written cell" : "a row inserted, 3 columns"),
                     "BM_FootTotalsFromRow2" + s, "BM_FormerRowSumsFromRow2" + s);
      }
  });
}
