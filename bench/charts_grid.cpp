// The project grid beside a Gantt chart: paint cost follows the rows in view
// (100k within 1.2x of 1k), ahead of QTableView painting the same window;
// ExpandAllTask with the chart bound within 2x of the model expanding the
// same groups alone; folding all rows with the chart bound within 2x of the
// model folding the same groups alone, at 10k and 100k rows; FindTask without a match within 1.5x of a bare loop
// formatting the same cells.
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
#include "tools/charts/prj_grid.h"
#include "tools/charts/task_columns.h"
#include "tools/model/model.h"

using namespace KWPrjStruct;

namespace {

// The grid's size; the chart sits 500 pixels wide to its right.
constexpr int kWidth = 1920, kHeight = 1080;

// `groups` summaries of `perGroup` tasks each (a WBS level holds at most
// 9999), expanded or folded.
std::unique_ptr<TVXProject> Plan(int groups, int perGroup, bool expanded) {
  // Everything is inserted in one update scope; task t starts on 45719 + t and ends three days
  // later, e.g. t = 5 gives 45724 to 45727.
  auto p = std::make_unique<TVXProject>();
  p->BeginUpdate();
  for (int g = 0; g < groups; ++g) {
    TVXPrjObject* s = p->InsertChild(p->ChildCount(), ttAbstractTask);
    s->SetTaskID("G" + std::to_string(g));
    s->SetName("Group " + std::to_string(g));
    for (int t = 0; t < perGroup; ++t) {
      TVXPrjObject* n = s->InsertChild(s->ChildCount(), ttTask);
      n->SetTaskID("T" + std::to_string(g) + "." + std::to_string(t));
      n->SetName("Task " + std::to_string(g) + "." + std::to_string(t));
      n->SetStartDate(45719 + t);
      n->SetEndDate(45719 + t + 3);
      n->SetCostDays(4);
    }
  }
  p->EndUpdate();
  if (expanded) {
    p->BeginUpdate();
    // Count() is read on every pass, so rows shown by an expansion further up are visited later in
    // the same loop.
    for (int r = 0; r < p->ExpandFoldIterator.Count(); ++r)
      if (!p->ExpandFoldIterator[r]->Expanded && p->ExpandFoldIterator.CanExpandFold(r)) p->ExpandFoldIterator.Expand(r);
    p->EndUpdate();
  }
  return p;
}

struct Window {
  std::unique_ptr<vcl::TForm> form;
  TVXGantt* gantt;
  TPrjGrid* grid;
  // Binds the project to the chart before handing the chart to the grid; columns 2 to 7 are 200
  // pixels, the width QTableView's columns get below.
  explicit Window(TVXProject* p) : form(std::make_unique<vcl::TForm>(nullptr)) {
    form->SetBounds(0, 0, kWidth + 600, kHeight + 40);
    gantt = new TVXGantt(form.get());
    gantt->SetParent(form.get());
    gantt->SetBounds(kWidth, 0, 500, kHeight);
    grid = new TPrjGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, kWidth, kHeight);
    gantt->SetProject(p);
    grid->SetGantt(gantt);
    for (int c = 2; c < 8; ++c) grid->SetColWidths(c, 200);
    form->Show();
    QApplication::processEvents();
  }
};

// Grid top rows: 1, rows / 2, or the last 30 rows but never below 1; e.g. 100,000 rows give 1,
// 50,000 or 99,970. BM_QTableViewPaint scrolls to this value minus one.
int TopFor(int rows, int where) { return where == 0 ? 1 : where == 1 ? rows / 2 : std::max(1, rows - 30); }

void BM_PrjGridPaint(benchmark::State& state) {
  // range(0) / 100 groups of 99 tasks make 100 rows each; e.g. 1,000 gives 10 groups and 1,000
  // rows.
  auto p = Plan(static_cast<int>(state.range(0)) / 100, 99, true);
  Window w(p.get());
  if (state.range(2)) {  // a multi-selection of 10k rows
    p->SetSelected(p->ExpandFoldIterator[0]);
    // The first row is selected, then rows are added up to 10,000 or the row count, whichever is
    // smaller.
    for (int r = 1; r < std::min(10000, p->ExpandFoldIterator.Count()); ++r) p->Selection.Add(p->ExpandFoldIterator[r]);
  }
  w.grid->SetTopRow(TopFor(w.grid->RowCount(), static_cast<int>(state.range(1))));
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  gdi::ImageDc dc(image);
  // One untimed paint before timing; the loop then repaints the same view into the same image.
  w.grid->PaintTo(dc);
  for (auto _ : state) {
    w.grid->PaintTo(dc);
    benchmark::DoNotOptimize(image.constBits());
  }
}

// Exposes the visible rows through the same eight column ids the grid benchmarks format, with
// alternating backgrounds.
class PlanModel : public QAbstractTableModel {
 public:
  explicit PlanModel(TVXProject* p) : p_(p) {}
  int rowCount(const QModelIndex& = {}) const override { return p_->ExpandFoldIterator.Count(); }
  int columnCount(const QModelIndex& = {}) const override { return 8; }
  QVariant data(const QModelIndex& i, int role) const override {
    static const int ids[] = {0, 1, 31, 3, 35, 4, 5, 34};
    if (role == Qt::DisplayRole)
      return QString::fromStdString(TTaskShowCol(ids[i.column()]).GetData(*p_->ExpandFoldIterator[i.row()]));
    // Odd rows 0xF1F1EF, even rows white.
    if (role == Qt::BackgroundRole) return QColor(i.row() % 2 ? 0xF1F1EF : 0xFFFFFF);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    static const int ids[] = {0, 1, 31, 3, 35, 4, 5, 34};
    // Only horizontal display headers get text; vertical headers get none.
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
    return QString::fromStdString(TTaskShowCol(ids[section]).GetTitle());
  }

 private:
  TVXProject* p_;
};

void BM_QTableViewPaint(benchmark::State& state) {
  auto p = Plan(static_cast<int>(state.range(0)) / 100, 99, true);
  PlanModel model(p.get());
  QTableView view;
  view.setModel(&model);
  view.resize(kWidth, kHeight);
  view.verticalHeader()->setDefaultSectionSize(24);
  // Fixed, 24-pixel rows, so the vertical header sizes no row from its contents.
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.horizontalHeader()->setDefaultSectionSize(200);
  view.show();
  QApplication::processEvents();
  // Minus one, since TopFor counts grid rows from 1 while model rows start at 0.
  view.scrollTo(model.index(TopFor(model.rowCount(), static_cast<int>(state.range(1))) - 1, 0),
                QAbstractItemView::PositionAtTop);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  {
    QPainter warm(&image);
    view.render(&warm);
  }
  for (auto _ : state) {
    // A new painter each iteration, so beginning and ending it is timed; the image is not cleared
    // between renders.
    QPainter painter(&image);
    view.render(&painter);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_ExpandAllTask(benchmark::State& state) {
  // 1,000 groups of 9 tasks, folded; only expanding is timed, and folding back is not.
  auto p = Plan(1000, 9, false);
  Window w(p.get());
  for (auto _ : state) {
    w.grid->ExpandAllTask(true);
    state.PauseTiming();
    w.grid->ExpandAllTask(false);
    state.ResumeTiming();
  }
}

void BM_ModelExpand(benchmark::State& state) {
  auto p = Plan(1000, 9, false);
  TExpandFoldIterator& it = p->ExpandFoldIterator;
  for (auto _ : state) {
    p->BeginUpdate();
    for (int r = 0; r < it.Count(); ++r)
      if (!it[r]->Expanded && it.CanExpandFold(r)) it.Expand(r);
    p->EndUpdate();
    state.PauseTiming();
    p->BeginUpdate();
    // Folding from the last row up removes only rows already visited, so the indices still to come
    // stay valid.
    for (int r = it.Count() - 1; r >= 0; --r)
      if (it[r]->Expanded && it.CanExpandFold(r)) it.Fold(r);
    p->EndUpdate();
    state.ResumeTiming();
  }
}

// Opens the folded groups again from the last row up, so each insertion moves
// only the rows below it: the set-up between runs stays linear.
void ExpandFromBottom(TVXProject* p) {
  TExpandFoldIterator& it = p->ExpandFoldIterator;
  p->BeginUpdate();
  for (int r = it.Count() - 1; r >= 0; --r)
    if (!it[r]->Expanded && it.CanExpandFold(r)) it.Expand(r);
  p->EndUpdate();
}

// Groups of 19 tasks, so 100k rows stay within a WBS level's 9999 entries.
void BM_FoldAllTask(benchmark::State& state) {
  // range(0) / 20 groups of 19 tasks make 20 rows each; e.g. 10,000 gives 500 groups.
  auto p = Plan(static_cast<int>(state.range(0)) / 20, 19, true);
  Window w(p.get());
  for (auto _ : state) {
    // Only the fold is timed; the re-expansion after it is not.
    w.grid->ExpandAllTask(false);
    state.PauseTiming();
    ExpandFromBottom(p.get());
    state.ResumeTiming();
  }
}

void BM_ModelFold(benchmark::State& state) {
  auto p = Plan(static_cast<int>(state.range(0)) / 20, 19, true);
  TExpandFoldIterator& it = p->ExpandFoldIterator;
  for (auto _ : state) {
    p->BeginUpdate();
    for (int r = it.Count() - 1; r >= 0; --r)
      if (it[r]->Expanded && it.CanExpandFold(r)) it.Fold(r);
    p->EndUpdate();
    state.PauseTiming();
    ExpandFromBottom(p.get());
    state.ResumeTiming();
  }
}

// No cell matches, so each call searches all 100,000 rows.
void BM_FindTaskMiss(benchmark::State& state) {
  auto p = Plan(1000, 99, true);
  Window w(p.get());
  for (auto _ : state) w.grid->FindTask("no such text");
}

void BM_BareFormatLoop(benchmark::State& state) {
  auto p = Plan(1000, 99, true);
  // The eight ids the model above shows, formatted for every visible row: 800,000 cells a pass at
  // 100,000 rows.
  static const int ids[] = {0, 1, 31, 3, 35, 4, 5, 34};
  for (auto _ : state) {
    int hits = 0;
    for (int r = 0; r < p->ExpandFoldIterator.Count(); ++r)
      for (int id : ids)
        if (TTaskShowCol(id).GetData(*p->ExpandFoldIterator[r]).find("no such text") != std::string::npos) ++hits;
    benchmark::DoNotOptimize(hits);
  }
}

void PaintArgs(benchmark::internal::Benchmark* b) {
  // Nine pairs without a selection, then the middle of 100k rows with the 10k selection; the unit
  // is set here for both paint benchmarks.
  for (int rows : {1000, 10000, 100000})
    for (int where : {0, 1, 2}) b->Args({rows, where, 0});
  b->Args({100000, 1, 1});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PrjGridPaint)->Apply(PaintArgs);
BENCHMARK(BM_QTableViewPaint)->Apply(PaintArgs);
BENCHMARK(BM_ExpandAllTask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelExpand)->Unit(benchmark::kMillisecond);
// Fixed counts: the untimed re-expansion between runs costs far more than a
// fold, so the default time-based count would take minutes at 100k rows.
BENCHMARK(BM_FoldAllTask)->Arg(10000)->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldAllTask)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFold)->Arg(10000)->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFold)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTaskMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFormatLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Always offscreen, whatever the environment sets.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    // Prints a / b and its goal only when both times are positive.
    auto ratio = [&](const char* what, const std::string& a, const std::string& b, const char* goal) {
      const double x = r.Time(a), y = r.Time(b);
      if (x > 0 && y > 0) std::printf("  %s: %.2f (%s)\n", what, x / y, goal);
    };
    std::printf("\nratios (same run):\n");
    for (const char* where : {"0", "1", "2"}) {
      // E.g. "/1/0" for the middle view without a selection.
      const std::string s = std::string("/") + where + "/0";
      ratio(("project grid 100k / 1k rows, view " + std::string(where)).c_str(), "BM_PrjGridPaint/100000" + s,
            "BM_PrjGridPaint/1000" + s, "goal <= 1.2");
      ratio(("project grid / QTableView, 100k rows, view " + std::string(where)).c_str(),
            "BM_PrjGridPaint/100000" + s, "BM_QTableViewPaint/100000" + s, "goal < 1");
    }
    ratio("project grid with a 10k-row multi-selection / without", "BM_PrjGridPaint/100000/1/1",
          "BM_PrjGridPaint/100000/1/0", "same picture cost");
    ratio("ExpandAllTask, chart bound / model alone", "BM_ExpandAllTask", "BM_ModelExpand", "goal <= 2");
    // Benchmarks with a fixed iteration count carry the "/iterations:N" suffix in their names, so
    // it is part of the lookup.
    for (const char* rows : {"10000/iterations:400", "100000/iterations:10"})
      ratio(("ExpandAllTask(false), chart bound / model alone, " + std::string(rows)).c_str(),
            std::string("BM_FoldAllTask/") + rows, std::string("BM_ModelFold/") + rows, "goal <= 2");
    ratio("FindTask without a match / bare formatting loop", "BM_FindTaskMiss", "BM_BareFormatLoop", "goal <= 1.5");
  });
}
