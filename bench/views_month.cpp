// The month view at 1k, 10k and 100k tasks of a generated, scheduled plan,
// on a page in the middle of the plan:
//   - a paint into an image, against a plain loop over arrays of start and
//     end days that assigns the lanes and cuts each bar into week pieces,
//     plus the paint of the same page without a project;
//   - TaskAtCellPoint against a plain scan of the arrays.
// The house grid at 1k, 10k and 100k rooms: the paint of the visible cells,
// and marking every room then clearing the marks.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/model/project.h"
#include "tools/model/testing/project_generator.h"
#include "tools/views/cale_view.h"
#include "tools/views/house_grid.h"

namespace {

using namespace KWPrjStruct;

// Holds one generated, calculated project per task count. starts and ends keep each task's start
// and end truncated to whole days in TaskIterator order, so index i names the same task in both
// arrays.
struct Plan {
  std::unique_ptr<TVXProject> project;
  std::vector<double> starts, ends;  // whole days, iterator order
  TDateTime middle = 0;
};

// Builds the plan for a task count on first use and returns the cached one afterwards. Generation
// and Calculate therefore stay outside every timed loop, and benchmarks with the same count share
// one project. The fixed seed gives the same plan on each run, and std::map keeps p valid while
// more counts are added.
Plan& PlanOf(int tasks) {
  static std::map<int, Plan> plans;
  Plan& p = plans[tasks];
  if (p.project) return p;
  testing::TGeneratorOptions o;
  o.Nodes = tasks;
  o.Seed = 5;
  p.project = testing::GenerateProject(o);
  p.project->Calculate();
  const TTaskIterator& it = p.project->TaskIterator;
  // lo starts far above any date and hi at zero, so the first task sets both bounds.
  TDateTime lo = 1e9, hi = 0;
  for (int i = 0; i < it.Count(); ++i) {
    p.starts.push_back(sys::DateOf(it[i]->StartDate));
    p.ends.push_back(sys::DateOf(it[i]->EndDate));
    lo = std::min(lo, p.starts.back());
    hi = std::max(hi, p.ends.back());
  }
  // Gives the whole day halfway across the plan, e.g. lo 45000 and hi 45101 give floor(45050.5) =
  // 45050.
  p.middle = std::floor((lo + hi) / 2);
  return p;
}

// A view whose grid matches the shared 540x392 image, with 76-pixel columns and 64-pixel rows, so
// each paint covers the same page.
struct View {
  vcl::TForm form{nullptr};
  TCaleView* view;
  View() {
    form.SetBounds(0, 0, 600, 480);
    view = new TCaleView(&form);
    view->SetParent(&form);
    view->Grid()->SetBounds(0, 0, 540, 392);
    view->Grid()->SetDefaultColWidth(76);
    view->Grid()->SetDefaultRowHeight(64);
  }
};

// One image is shared by all month paints and created on first use, so its allocation is never
// timed.
QImage& Image() {
  static QImage image(540, 392, QImage::Format_RGB32);
  return image;
}

void BM_MonthPaint(benchmark::State& state) {
  Plan& plan = PlanOf(static_cast<int>(state.range(0)));
  View v;
  v.view->SetProject(plan.project.get());
  v.view->SetDate(plan.middle);
  gdi::ImageDc dc(Image());
  // Only PaintTo is timed; the project and the page date are set before the loop.
  for (auto _ : state) v.view->Grid()->PaintTo(dc);
}

// Lanes and week pieces over plain arrays, plus the page's paint without bars.
void BM_MonthBaseline(benchmark::State& state) {
  Plan& plan = PlanOf(static_cast<int>(state.range(0)));
  View v;
  // No project is attached, so the paint draws the page without bars, and the array work below is
  // added to it.
  v.view->SetDate(plan.middle);
  gdi::ImageDc dc(Image());
  // FirstDate and LastDate bound the clipping of each task to the page.
  const double first = v.view->Grid()->FirstDate(), last = v.view->Grid()->LastDate();
  std::vector<int> lanes(plan.starts.size());
  for (auto _ : state) {
    v.view->Grid()->PaintTo(dc);
    long pieces = 0;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      // A task goes one lane up when it starts on or before its predecessor's end, and otherwise
      // keeps that lane, so lanes never decrease; ends[i-1] 10 and starts[i] 10 give lanes[i] =
      // lanes[i-1] + 1.
      lanes[i] = i == 0 ? 0 : lanes[i - 1] + (plan.starts[i] <= plan.ends[i - 1] ? 1 : 0);
      const double s = std::max(plan.starts[i], first), e = std::min(plan.ends[i], last);
      // s > e means the task lies wholly before or after the page.
      if (s > e) continue;
      // One piece is counted per week row the clipped task crosses, for lanes 0 to 3 only. With
      // first 100, s 103 and e 112, weeks 0 and 1 give two pieces.
      for (int w = static_cast<int>(s - first) / 7; w <= static_cast<int>(e - first) / 7; ++w) pieces += lanes[i] < 4;
    }
    benchmark::DoNotOptimize(pieces);
  }
}

void BM_TaskAtCellPoint(benchmark::State& state) {
  Plan& plan = PlanOf(static_cast<int>(state.range(0)));
  View v;
  v.view->SetProject(plan.project.get());
  v.view->SetDate(plan.middle);
  int lane = 0;
  for (auto _ : state) {
    // The last argument cycles through 19, 31, 43 and 55, so four positions are probed in turn.
    benchmark::DoNotOptimize(v.view->Grid()->TaskAtCellPoint(3, 2, 10, 19 + 12 * (lane % 4)));
    ++lane;
  }
}

void BM_PlainScan(benchmark::State& state) {
  Plan& plan = PlanOf(static_cast<int>(state.range(0)));
  // The lanes are computed once, outside the timed loop, by the rule of BM_MonthBaseline; lanes[0]
  // stays 0 from the vector's zero fill.
  std::vector<int> lanes(plan.starts.size());
  for (std::size_t i = 1; i < lanes.size(); ++i)
    lanes[i] = lanes[i - 1] + (plan.starts[i] <= plan.ends[i - 1] ? 1 : 0);
  const double day = plan.middle;
  int lane = 0;
  for (auto _ : state) {
    // Finds the first task in iterator order that lies in lane lane % 4 and covers the middle day;
    // found stays -1 when there is none.
    int found = -1;
    for (std::size_t i = 0; i < lanes.size(); ++i)
      if (lanes[i] == lane % 4 && plan.starts[i] <= day && day <= plan.ends[i]) {
        found = static_cast<int>(i);
        break;
      }
    benchmark::DoNotOptimize(found);
    ++lane;
  }
}

// Builds 10 units per floor and rooms / 10 floors, so a remainder is dropped: 1005 rooms give 100
// floors.
struct HouseView {
  vcl::TForm form{nullptr};
  THouseGrid* grid;
  explicit HouseView(int rooms) {
    form.SetBounds(0, 0, 1000, 800);
    grid = new THouseGrid(&form);
    grid->SetParent(&form);
    grid->SetBounds(0, 0, 960, 760);
    grid->SetUnitCount(10);
    grid->SetFloorCount(rooms / 10);
    for (int r = 1; r <= rooms / 10; ++r)
      for (int c = 1; c <= 10; ++c) {
        TCells* cell = grid->GetCellData(c, r);
        // Cells are addressed as column then row, from 1; floor 12, unit 3 is named "1203", and
        // the sale status cycles through 0 to 5.
        cell->RoomName = std::to_string(r * 100 + c);
        cell->Detail = "住宅";
        cell->SaleStatus = (r + c) % 6;
      }
  }
};

void BM_HouseGridPaint(benchmark::State& state) {
  HouseView h(static_cast<int>(state.range(0)));
  // This image has the grid's own size and belongs to this benchmark alone; only PaintTo is timed.
  QImage image(960, 760, QImage::Format_RGB32);
  gdi::ImageDc dc(image);
  for (auto _ : state) h.grid->PaintTo(dc);
}

void BM_HouseGridMarkAll(benchmark::State& state) {
  HouseView h(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Marks rows 1 to RowCount() - 1 across columns 1 to 10 and then clears them, so each
    // iteration starts with no marks.
    h.grid->SelectCells(1, h.grid->RowCount() - 1, 1, 10);
    h.grid->ClearSelected();
  }
  // Items count one room per mark-and-clear pass.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_MonthPaint)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonthBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// The probe and the scan run only at 100000 tasks.
BENCHMARK(BM_TaskAtCellPoint)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainScan)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HouseGridPaint)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HouseGridMarkAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Uses Qt's offscreen platform unless the caller chose one, so the paints need no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader("ratios to the baselines of this run:");
    // Each count prints the paint time over the baseline time of the same count.
    for (const char* n : {"1000", "10000", "100000"})
      r.PrintRatio(std::string("month paint, ") + n + " tasks / lanes, pieces and empty page",
                   std::string("BM_MonthPaint/") + n, std::string("BM_MonthBaseline/") + n);
    r.PrintRatio("TaskAtCellPoint, 100000 tasks / plain scan", "BM_TaskAtCellPoint/100000", "BM_PlainScan/100000");
    // The growth ratios compare the largest case with the smallest.
    r.PrintRatio("month paint 100k / 1k", "BM_MonthPaint/100000", "BM_MonthPaint/1000");
    r.PrintRatio("house grid paint 100k / 1k rooms", "BM_HouseGridPaint/100000", "BM_HouseGridPaint/1000");
    r.PrintRatio("mark all and clear, 100k / 1k rooms", "BM_HouseGridMarkAll/100000", "BM_HouseGridMarkAll/1000");
  });
}
