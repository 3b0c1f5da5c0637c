// The data-entry grid at 1k, 10k and 100k rows of 20 columns: loading rows
// (AddItem with and without three summed footers, Cells inside BeginUpdate,
// SetRowString) beside filling a std::vector<std::string> and a
// QStandardItemModel, every side storing the same texts made beforehand; bytes per cell from the allocator's statistics; a
// 1280 x 800 frame at the top, middle and end (also at 1M rows) beside a
// bare QPainter loop with the same fills and texts and QTableView over a
// minimal QAbstractTableModel; steps of the view; footers against a strtod
// loop; a LocateGrid miss against a compare loop and QAbstractItemModel::match;
// folding and expanding 100k rows; inserting rows and moving a column.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/grid_cells.h"
#include "bench/ratio_reporter.h"
#include "platform/base/memory_tuning.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_grid.h"

namespace {

constexpr int kCols = 20, kWidth = 1280, kHeight = 800;

using kwbench::GridCellText;

std::string RowText(int row) {
  std::string s;
  for (int c = 0; c < kCols; ++c) s += GridCellText(c, row) + '\t';
  return s;
}

// The texts the loads store, made once before any load is timed, so that every
// side is timed storing them, not formatting them (formatting 2M cells costs
// about as much as the grid's whole fill and would hide the difference between
// the stores).
struct LoadTexts {
  std::vector<std::string> cells;  // row by row, kCols a row
  std::vector<std::string> rows;   // a row's cells joined by tabs, as AddItem takes them
  const std::string& Cell(int c, int r) const { return cells[static_cast<std::size_t>(r) * kCols + c]; }
};

const LoadTexts& TextsFor(int rows) {
  static std::map<int, LoadTexts> made;
  LoadTexts& t = made[rows];
  if (t.rows.empty()) {
    t.cells.reserve(static_cast<std::size_t>(rows + 1) * kCols);
    for (int r = 0; r <= rows; ++r) {
      for (int c = 0; c < kCols; ++c) t.cells.push_back(GridCellText(c, r));
      t.rows.push_back(RowText(r));
    }
  }
  return t;
}

struct GridHost {
  std::unique_ptr<vcl::TForm> form = std::make_unique<vcl::TForm>(nullptr);
  vcl::TVXGrid* grid;
  explicit GridHost(bool footers = false) {
    form->SetBounds(0, 0, kWidth + 40, kHeight + 40);
    grid = new vcl::TVXGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, kWidth, kHeight);
    grid->SetColCount(kCols);
    grid->SetRowCount(1);
    grid->SetDefaultColWidth(64);
    if (footers) {
      for (int c = 1; c <= 3; ++c) grid->Columns()->GetColumn(c)->SetCalType(vcl::ctSum);
      grid->SetHasFooter(true);
      grid->SetAutoCal(true);
    }
  }
  void Load(int rows) {
    const LoadTexts& texts = TextsFor(rows);
    for (int r = 0; r < rows; ++r) grid->AddItem(texts.rows[r], -1);
  }
};

// ---------------------------------------------------------------- loading

void BM_AddItem(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TextsFor(rows);
  for (auto _ : state) {
    GridHost h(state.range(1) != 0);
    h.Load(rows);
    benchmark::DoNotOptimize(h.grid->RowCount());
  }
}

void BM_CellsInUpdate(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const LoadTexts& texts = TextsFor(rows);
  for (auto _ : state) {
    GridHost h;
    h.grid->BeginUpdate();
    h.grid->SetRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r)
      for (int c = 0; c < kCols; ++c) h.grid->SetCells(c, r, texts.Cell(c, r));
    h.grid->EndUpdate();
  }
}

void BM_SetRowString(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const LoadTexts& texts = TextsFor(rows);
  for (auto _ : state) {
    GridHost h;
    h.grid->SetRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r) h.grid->SetRowString(r, texts.rows[r]);
  }
}

// The physical baseline: the same texts into one vector.
void BM_VectorFill(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const LoadTexts& texts = TextsFor(rows);
  for (auto _ : state) {
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(rows) * kCols);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < kCols; ++c) cells.push_back(texts.Cell(c, r));
    benchmark::DoNotOptimize(cells.data());
  }
}

void BM_StandardModelFill(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const LoadTexts& texts = TextsFor(rows);
  for (auto _ : state) {
    QStandardItemModel model(rows, kCols);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < kCols; ++c) model.setItem(r, c, new QStandardItem(QString::fromStdString(texts.Cell(c, r))));
    benchmark::DoNotOptimize(model.rowCount());
  }
}

// ---------------------------------------------------------------- memory

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_MemoryPerCell(benchmark::State& state) {
  const int rows = 100000;
  double grid = 0, model = 0, tree = 0;
  TextsFor(rows);  // made before any figure is taken
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    {
      GridHost h;
      const std::size_t start = HeapInUse();
      h.Load(rows);
      grid = static_cast<double>(HeapInUse() - start) / (static_cast<double>(rows) * kCols);
      const std::size_t loaded = HeapInUse();
      for (int r = 1; r <= rows; ++r) {
        h.grid->SetLayer(r, r % 4);
        h.grid->SetRowState(r, 0);
      }
      h.grid->ReIndexRowIndex();
      tree = static_cast<double>(HeapInUse() - loaded) / rows;
    }
    {
      const std::size_t start = HeapInUse();
      auto m = std::make_unique<QStandardItemModel>(rows, kCols);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kCols; ++c) m->setItem(r, c, new QStandardItem(QString::fromStdString(GridCellText(c, r))));
      model = static_cast<double>(HeapInUse() - start) / (static_cast<double>(rows) * kCols);
    }
    benchmark::DoNotOptimize(before);
  }
  state.counters["grid_bytes_per_cell"] = grid;
  state.counters["model_bytes_per_cell"] = model;
  state.counters["tree_bytes_per_row"] = tree;
}

// ---------------------------------------------------------------- painting

enum Where { kTop, kMiddle, kEnd };

int FirstRow(int rows, Where w) { return w == kTop ? 1 : w == kMiddle ? rows / 2 : rows - 40; }

void BM_GridFrame(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  GridHost h;
  h.grid->BeginUpdate();
  h.grid->SetRowCount(rows + 1);
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < kCols; ++c) h.grid->SetCells(c, r, GridCellText(c, r));
  h.grid->EndUpdate();
  h.form->Show();
  QApplication::processEvents();
  h.grid->SetTopRow(FirstRow(rows, static_cast<Where>(state.range(1))));
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  gdi::ImageDc dc(image);
  h.grid->PaintTo(dc);
  for (auto _ : state) {
    h.grid->PaintTo(dc);
    benchmark::DoNotOptimize(image.constBits());
  }
}

// The same fills and texts with a bare QPainter: the floor for one frame.
void BM_BarePainterFrame(benchmark::State& state) {
  const int first = FirstRow(static_cast<int>(state.range(0)), static_cast<Where>(state.range(1)));
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&image);
    for (int y = 0, r = first; y < kHeight; y += 19, ++r)
      for (int x = 0, c = 0; x < kWidth && c < kCols; x += 65, ++c) {
        p.fillRect(x, y, 64, 18, r % 2 ? QColor(255, 255, 255) : QColor(247, 243, 239));
        p.drawText(x + 2, y + 14, QString::fromLatin1(GridCellText(c, r).c_str()));
      }
    benchmark::DoNotOptimize(image.constBits());
  }
}

class TextModel : public QAbstractTableModel {
 public:
  explicit TextModel(int rows) : rows_(rows) {}
  int rowCount(const QModelIndex& = {}) const override { return rows_; }
  int columnCount(const QModelIndex& = {}) const override { return kCols; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) return QString::fromStdString(GridCellText(index.column(), index.row()));
    return {};
  }

 private:
  int rows_;
};

void BM_QTableViewFrame(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TextModel model(rows);
  QTableView view;
  view.setModel(&model);
  view.resize(kWidth, kHeight);
  view.horizontalHeader()->setDefaultSectionSize(64);
  view.verticalHeader()->setDefaultSectionSize(18);
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.show();
  QApplication::processEvents();
  view.scrollTo(model.index(FirstRow(rows, static_cast<Where>(state.range(1))), 0), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&image);
    view.render(&p);
    benchmark::DoNotOptimize(image.constBits());
  }
}

// 1 000 line steps, page steps or thumb jumps, each with its frame; with a
// folded subtree of 100k rows under the view when range(2) is set.
void BM_ViewSteps(benchmark::State& state) {
  const int rows = 100000;
  GridHost h;
  h.grid->SetRowCount(rows + 1);
  if (state.range(1)) {
    h.grid->SetLayer(2, 0);
    for (int r = 3; r <= rows - 100; ++r) h.grid->SetLayer(r, 1);
    h.grid->Fold(2);
  }
  h.form->Show();
  QApplication::processEvents();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  gdi::ImageDc dc(image);
  const int code = state.range(0) == 0 ? vcl::SB_LINEDOWN : state.range(0) == 1 ? vcl::SB_PAGEDOWN : vcl::SB_THUMBPOSITION;
  for (auto _ : state) {
    h.grid->SetTopRow(1);
    for (int i = 0; i < 1000; ++i) {
      h.grid->ScrollRequest(vcl::SB_VERT, code, i % 128);
      h.grid->PaintTo(dc);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

// ---------------------------------------------------------------- footers, search, structure

void BM_ReCalculate(benchmark::State& state) {
  GridHost h(true);
  h.Load(100000);
  for (auto _ : state) {
    h.grid->SetAutoCal(false);
    h.grid->SetCells(1, 1, "1.5");  // one write from the first row: every row is summed again
    h.grid->SetCells(2, 1, "2.5");
    h.grid->SetCells(3, 1, "3.5");
    h.grid->ReCalculate(-1, -1);
  }
}

void BM_WriteUnderAutoCal(benchmark::State& state) {
  GridHost h(true);
  h.Load(100000);
  int r = 0;
  for (auto _ : state) h.grid->SetCells(1, 99000 + (r++ % 1000), "12.75");
}

void BM_StrtodLoop(benchmark::State& state) {
  std::vector<std::string> cells;
  for (int r = 0; r < 100000; ++r) cells.push_back(GridCellText(1, r));
  for (auto _ : state) {
    double sum = 0;
    for (int k = 0; k < 3; ++k)
      for (const std::string& s : cells) sum += std::strtod(s.c_str(), nullptr);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_LocateMiss(benchmark::State& state) {
  GridHost h;
  h.Load(100000);
  for (auto _ : state) benchmark::DoNotOptimize(h.grid->LocateGrid(5, "none"));
}

// The contiguous column search LocateGrid can walk instead of the rows'
// cells (its copy is made once, on the first search after a change).
void BM_FindTextMiss(benchmark::State& state) {
  GridHost h;
  h.Load(100000);
  for (auto _ : state) benchmark::DoNotOptimize(h.grid->FindText(5, "none", true));
}

void BM_CompareLoopMiss(benchmark::State& state) {
  std::vector<std::string> cells;
  for (int r = 0; r < 100000; ++r) cells.push_back(GridCellText(5, r));
  for (auto _ : state) {
    int found = -1;
    for (std::size_t i = 0; i < cells.size() && found < 0; ++i)
      if (cells[i] == "none") found = static_cast<int>(i);
    benchmark::DoNotOptimize(found);
  }
}

void BM_ModelMatchMiss(benchmark::State& state) {
  TextModel model(100000);
  for (auto _ : state)
    benchmark::DoNotOptimize(model.match(model.index(0, 5), Qt::DisplayRole, QStringLiteral("none"), 1,
                                         Qt::MatchFixedString));
}

// Folding and expanding one parent of range(0) rows: the time should grow
// with the rows (a decade of rows ~10x, ~12x with the size tables' log n).
void BM_FoldExpand(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  GridHost h;
  h.grid->SetRowCount(rows + 2);
  h.grid->SetLayer(1, 0);
  for (int r = 2; r < rows + 2; ++r) h.grid->SetLayer(r, 1);
  for (auto _ : state) {
    h.grid->Fold(1);
    h.grid->Expand(1);
  }
}

void BM_InsertRows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    GridHost h;
    h.Load(100000);
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) h.grid->InsertRow(1);
  }
}

void BM_MoveColumn(benchmark::State& state) {
  GridHost h;
  h.Load(100000);
  for (auto _ : state) h.grid->MoveColumn(1, 3);
}

// What a sorting module does: read a column, order the rows, write them back.
void BM_ModuleSort(benchmark::State& state) {
  GridHost h;
  h.Load(100000);
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(100000);
    for (int r = 1; r < h.grid->RowCount(); ++r) rows.emplace_back(h.grid->Cells(5, r), h.grid->GetRowString(r));
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int r = 1; r < h.grid->RowCount(); ++r) h.grid->SetRowString(r, rows[static_cast<std::size_t>(r - 1)].second);
  }
}

void BM_StandardModelSort(benchmark::State& state) {
  QStandardItemModel model(100000, kCols);
  for (int r = 0; r < 100000; ++r)
    for (int c = 0; c < kCols; ++c) model.setItem(r, c, new QStandardItem(QString::fromStdString(GridCellText(c, r))));
  bool down = true;
  for (auto _ : state) {
    model.sort(5, down ? Qt::DescendingOrder : Qt::AscendingOrder);
    down = !down;
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int rows : {1000, 10000, 100000}) b->Args({rows, 0});
  b->Unit(benchmark::kMillisecond)->Iterations(1);
}

void Frames(benchmark::internal::Benchmark* b) {
  for (int rows : {1000, 100000, 1000000})
    for (int w : {kTop, kMiddle, kEnd}) b->Args({rows, w});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_VectorFill)->Apply(Sizes);
BENCHMARK(BM_AddItem)->Apply(Sizes);
BENCHMARK(BM_AddItem)->Args({100000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CellsInUpdate)->Apply(Sizes);
BENCHMARK(BM_SetRowString)->Apply(Sizes);
BENCHMARK(BM_StandardModelFill)->Apply(Sizes);
BENCHMARK(BM_MemoryPerCell)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GridFrame)->Apply(Frames);
BENCHMARK(BM_BarePainterFrame)->Apply(Frames);
BENCHMARK(BM_QTableViewFrame)->Apply(Frames);
BENCHMARK(BM_ViewSteps)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReCalculate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrtodLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteUnderAutoCal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocateMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTextMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareLoopMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelMatchMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldExpand)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MoveColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleSort)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StandardModelSort)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // Data-entry grids live in module libraries inside the core, which tunes its
  // allocator at start-up; this process stands for it, so it does the same, for
  // the grid and every baseline alike.
  const bool tuned = sys::TuneAllocatorForLongRun();
  std::printf("allocator tuned for a long run as the core does (every side): %s\n", tuned ? "yes" : "no");
  // The vector of 100k rows' texts (64 MB) lies above the tuned mmap
  // threshold: mapped anew for each repetition, its fill was timed faulting
  // in fresh pages (19-36 us a page on some machines), not storing. Every
  // block therefore comes from the heap, whose pages stay between
  // repetitions, for every side alike; the first repetition still starts cold.
  const bool heapOnly = ::mallopt(M_MMAP_MAX, 0) == 1;
  std::printf("every block from the heap, its pages kept between repetitions (every side): %s\n",
              heapOnly ? "yes" : "no");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    // Runs of a fixed iteration count carry it in their names.
    auto time = [&](const std::string& name) {
      const double t = r.Time(name);
      return t > 0 ? t : r.Time(name + "/iterations:1") > 0 ? r.Time(name + "/iterations:1") : r.Time(name + "/iterations:2");
    };
    auto ratio = [&](const char* what, const std::string& a, const std::string& b, const char* goal) {
      const double x = time(a), y = time(b);
      if (x > 0 && y > 0) std::printf("  %-52s %7.2f  (%s)\n", what, x / y, goal);
    };
    std::printf("\nratios (same run):\n");
    for (const char* n : {"1000", "10000", "100000"}) {
      const std::string s = std::string("/") + n + "/0";
      std::printf(" %s rows:\n", n);
      ratio("AddItem / vector fill", "BM_AddItem" + s, "BM_VectorFill" + s, "<= 3 at 100k");
      ratio("Cells in BeginUpdate / vector fill", "BM_CellsInUpdate" + s, "BM_VectorFill" + s, "<= 3 at 100k");
      ratio("SetRowString / vector fill", "BM_SetRowString" + s, "BM_VectorFill" + s, "<= 3 at 100k");
      ratio("standard model / AddItem", "BM_StandardModelFill" + s, "BM_AddItem" + s, ">= 5 at 100k");
    }
    ratio("AddItem with 3 footers / without, 100k", "BM_AddItem/100000/1", "BM_AddItem/100000/0", "~1");
    ratio("AddItem with 3 footers / vector fill, 100k", "BM_AddItem/100000/1", "BM_VectorFill/100000/0", "<= 3");
    ratio("standard model / AddItem with 3 footers, 100k", "BM_StandardModelFill/100000/0", "BM_AddItem/100000/1",
          ">= 5");
    // Fills of one iteration each are noisy: with repetitions, each one's pair.
    kwbench::TimeKeepingReporter::PrintRatioHeader("fills at 100k rows, repetition by repetition:");
    r.PrintRatio("standard model / AddItem (>= 5)", "BM_StandardModelFill/100000/0", "BM_AddItem/100000/0");
    r.PrintRatio("standard model / AddItem with 3 footers (>= 5)", "BM_StandardModelFill/100000/0",
                 "BM_AddItem/100000/1");
    r.PrintRatio("AddItem / vector fill (<= 3)", "BM_AddItem/100000/0", "BM_VectorFill/100000/0");
    r.PrintRatio("AddItem with 3 footers / vector fill (<= 3)", "BM_AddItem/100000/1", "BM_VectorFill/100000/0");
    r.PrintRatio("Cells in BeginUpdate / vector fill (<= 3)", "BM_CellsInUpdate/100000/0", "BM_VectorFill/100000/0");
    r.PrintRatio("SetRowString / vector fill (<= 3)", "BM_SetRowString/100000/0", "BM_VectorFill/100000/0");
    const char* where[] = {"top", "middle", "end"};
    for (const char* n : {"1000", "100000", "1000000"})
      for (int w = 0; w < 3; ++w) {
        const std::string s = std::string("/") + n + "/" + std::to_string(w);
        const std::string label = std::string(n) + " rows, " + where[w];
        ratio(("frame / bare QPainter, " + label).c_str(), "BM_GridFrame" + s, "BM_BarePainterFrame" + s, "<= 2");
        ratio(("frame / QTableView, " + label).c_str(), "BM_GridFrame" + s, "BM_QTableViewFrame" + s, "< 1");
      }
    for (int w = 0; w < 3; ++w) {
      std::string s = "/";
      s += std::to_string(w);
      ratio((std::string("frame 1M / 1k rows, ") + where[w]).c_str(), "BM_GridFrame/1000000" + s,
            "BM_GridFrame/1000" + s, "<= 1.1");
    }
    const char* steps[] = {"line", "page", "thumb"};
    for (int k = 0; k < 3; ++k)
      ratio((std::string(steps[k]) + " steps, folded 100k / flat").c_str(),
            "BM_ViewSteps/" + std::to_string(k) + "/1", "BM_ViewSteps/" + std::to_string(k) + "/0", "~1");
    ratio("Fold/Expand of 100k rows / of 10k", "BM_FoldExpand/100000", "BM_FoldExpand/10000", "~10-12: linear");
    ratio("ReCalculate of 3 columns / strtod loop", "BM_ReCalculate", "BM_StrtodLoop", "<= 2");
    ratio("LocateGrid miss / compare loop", "BM_LocateMiss", "BM_CompareLoopMiss", "<= 2");
    ratio("LocateGrid miss / model match", "BM_LocateMiss", "BM_ModelMatchMiss", "< 1");
    ratio("column search miss / compare loop", "BM_FindTextMiss", "BM_CompareLoopMiss", "<= 2");
    ratio("module sort by rows / QStandardItemModel::sort", "BM_ModuleSort", "BM_StandardModelSort", "for reference");
  });
}
