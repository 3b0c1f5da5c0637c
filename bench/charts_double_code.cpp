// Double-code chart: each layout step (rows, event numbers, events and
// arrows with the dummies), the walk over the plan SetProject takes first,
// a new project's SetProject and its steps over one table, a 1920x1080 paint of
// the middle of the chart, and the overview (rendering, and a repaint) on
// generated plans of 1k, 10k and 100k tasks, against one linear pass (x from
// the dates, an event at every task's end). The plain row rules at 1k show
// what the row index bought.
#include <sys/resource.h>

#include <QApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/base/memory_tuning.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/charts/dc_chart.h"
#include "tools/charts/nav_image.h"
#include "tools/charts/testing/dc_chart_plain.h"
#include "tools/model/testing/project_generator.h"

namespace {

using namespace KWPrjStruct;
namespace gen = KWPrjStruct::testing;

enum Shape { kFlat, kBalanced, kReversedChain, kLayeredDag, kHubs, kShapes };
const char* const kShapeNames[] = {"flat", "balanced", "reversed", "layered", "hubs"};

// One scheduled plan per shape and size, built once.
TVXProject& PlanOf(int shape, int n) {
  static std::map<std::pair<int, int>, std::unique_ptr<TVXProject>> plans;
  auto& slot = plans[{shape, n}];
  if (slot) return *slot;
  if (shape == kLayeredDag || shape == kHubs) {
    slot = std::make_unique<TVXProject>();
    const bool saved = TTaskData::ReadingData;
    TTaskData::ReadingData = true;
    gen::BuildProject(*slot, shape == kHubs ? gen::GenerateHubs(n) : gen::GenerateLayeredDag(n));
    TTaskData::ReadingData = saved;
  } else {
    gen::TGeneratorOptions o;
    o.Nodes = n;
    o.Shape = shape == kFlat ? gen::TPlanShape::Flat
              : shape == kBalanced ? gen::TPlanShape::Balanced
                                   : gen::TPlanShape::ReversedChain;
    o.LinksPerTask = 1;
    slot = gen::GenerateProject(o);
  }
  slot->Calculate();
  for (int i = 0; i < slot->TaskIterator.Count(); ++i) slot->TaskIterator[i]->SumFFDate();
  return *slot;
}

// A chart window kept for the paint and overview runs.
struct TWindow {
  vcl::TForm form{nullptr};
  TVXDblCode* chart;
  TNavigationImage* image;
  TWindow() {
    form.SetBounds(0, 0, 1940, 1100);
    chart = new TVXDblCode(&form);
    chart->SetParent(&form);
    chart->SetBounds(0, 0, 1920, 1080);
    image = new TNavigationImage(&form);
    image->SetBounds(0, 0, 300, 200);
    form.Show();
    QApplication::processEvents();
  }
};

TCalendarDraw Weeks(TVXProject& p) {
  TCalendarDraw c;
  c.ScaleType = 2;
  c.AutoAlignStartEnd(p.ASAP_StartDate, p.ALAP_EndDate, 2 * c.ColWidth, 2 * c.ColWidth);
  return c;
}

void BM_AssignRows(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TCalendarDraw c = Weeks(p);
  for (auto _ : state) DCAssignRows(p, c);
}

void BM_PlainAssignRows(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TCalendarDraw c = Weeks(p);
  for (auto _ : state) gen::PlainDCAssignRows(p, c);
}

void BM_NumberEvents(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  DCAssignRows(p, Weeks(p));
  for (auto _ : state) DCNumberEvents(p);
}

// Events, arrows and the dummies' routes.
void BM_BuildLayout(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TCalendarDraw c = Weeks(p);
  DCAssignRows(p, c);
  DCNumberEvents(p);
  const TDCGeometry g{32, 60, 8};
  for (auto _ : state) {
    const TDCLayout layout = DCBuildLayout(p, c, g);
    const TDCIndex index(layout, g.EventRadius);
    benchmark::DoNotOptimize(DCRouteLinks(p, index, c, g, 6).size());
  }
}

long MinorFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Everything a module's first SetProject does, on a chart that never saw the
// project; with the page faults it takes (a new chart's scratch touched for
// the first time), counted outside the timed part.
void BM_SetProject(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto chart = std::make_unique<TVXDblCode>(nullptr);
    const long before = MinorFaults();
    state.ResumeTiming();
    chart->SetProject(&p);
    state.PauseTiming();
    faults += MinorFaults() - before;
    chart.reset();
    state.ResumeTiming();
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// SetProject's steps alone, in its order over one table, on a chart that
// never saw the project: the walk, rows, numbering, the chart fields into
// the tasks, then events and arrows ("layout"), their index ("index") and
// the dummies' routes ("routes"). The iteration's time is their sum; each
// step's own time is a counter, in ms (on this machine the few percent
// SetProject spends besides its steps drown in the swings between runs).
void BM_SetProjectSteps(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TCalendarDraw c = Weeks(p);
  const TDCGeometry g{32, 60, 8};
  using Clock = std::chrono::steady_clock;
  enum { kTable, kRows, kNumbers, kFields, kLayout, kIndex, kRoutes, kSteps };
  double spent[kSteps] = {};
  for (auto _ : state) {
    state.PauseTiming();
    auto chart = std::make_unique<TVXDblCode>(nullptr);
    state.ResumeTiming();
    Clock::time_point at[kSteps + 1];
    at[kTable] = Clock::now();
    TDCFingerprint print;
    const TDCTaskTable table(p, TDCTaskTable::kSumFreeFloat | TDCTaskTable::kLinkOrder | TDCTaskTable::kKeepChartFields,
                             &print);
    at[kRows] = Clock::now();
    DCAssignRows(c, table);
    at[kNumbers] = Clock::now();
    DCNumberEvents(table);
    at[kFields] = Clock::now();
    table.WriteChartFields();
    at[kLayout] = Clock::now();
    auto layout = std::make_unique<TDCLayout>(DCBuildLayout(table, c, g));
    at[kIndex] = Clock::now();
    auto index = std::make_unique<TDCIndex>(*layout, g.EventRadius);
    at[kRoutes] = Clock::now();
    auto dummies = std::make_unique<TDCDummies>();
    DCRouteLinks(p, table, *layout, *index, c, g, 6, *dummies);
    at[kSteps] = Clock::now();
    state.PauseTiming();
    for (int i = 0; i < kSteps; ++i) spent[i] += std::chrono::duration<double, std::milli>(at[i + 1] - at[i]).count();
    dummies.reset();
    index.reset();
    layout.reset();
    chart.reset();
    state.ResumeTiming();
  }
  const char* const names[kSteps] = {"table", "rows", "numbers", "fields", "layout", "index", "routes"};
  for (int i = 0; i < kSteps; ++i)
    state.counters[names[i]] = benchmark::Counter(spent[i], benchmark::Counter::kAvgIterations);
}

// The index of a built layout alone, and the dummies' routes alone over a
// built index: the two steps of "layout" whose instructions routing work is
// judged by, each under callgrind without the steps before it.
struct TBuiltLayout {
  TBuiltLayout(TVXProject& p, const TCalendarDraw& c, const TDCGeometry& g)
      : table(p, TDCTaskTable::kSumFreeFloat | TDCTaskTable::kLinkOrder | TDCTaskTable::kKeepChartFields) {
    DCAssignRows(c, table);
    DCNumberEvents(table);
    layout = DCBuildLayout(table, c, g);
  }
  const TDCTaskTable table;
  TDCLayout layout;
};

void BM_IndexOnly(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TDCGeometry g{32, 60, 8};
  const TBuiltLayout built(p, Weeks(p), g);
  for (auto _ : state) {
    auto index = std::make_unique<TDCIndex>(built.layout, g.EventRadius);
    benchmark::DoNotOptimize(index.get());
  }
}

void BM_RouteOnly(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TCalendarDraw c = Weeks(p);
  const TDCGeometry g{32, 60, 8};
  const TBuiltLayout built(p, c, g);
  const TDCIndex index(built.layout, g.EventRadius);
  for (auto _ : state) {
    auto dummies = std::make_unique<TDCDummies>();
    DCRouteLinks(p, built.table, built.layout, index, c, g, 6, *dummies);
    benchmark::DoNotOptimize(dummies.get());
  }
}

// The walk a new project's SetProject takes first (every task's free-float
// window, what the layout steps read, the link order and the fingerprint).
void BM_TaskTable(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    TDCFingerprint print;
    const TDCTaskTable table(p, TDCTaskTable::kSumFreeFloat | TDCTaskTable::kLinkOrder | TDCTaskTable::kKeepChartFields,
                             &print);
    benchmark::DoNotOptimize(print.Data());
  }
}

// One pass: x of every task's dates, an event at every task's end.
void BM_LinearPass(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TCalendarDraw c = Weeks(p);
  for (auto _ : state) {
    TDCLayout layout;
    layout.Arrows.reserve(static_cast<size_t>(p.TaskIterator.Count()));
    for (int i = 0; i < p.TaskIterator.Count(); ++i) {
      const TVXPrjObject* t = p.TaskIterator[i];
      TDCArrow a;
      a.LeftX = a.SolidStartX = c.GetDayLeft(t->ASAP_StartDate);
      a.RightX = a.SolidEndX = c.GetDayRight(t->ASAP_EndDate);
      a.Y = i;
      layout.Arrows.push_back(a);
      layout.Events.push_back({a.RightX, a.Y, i});
    }
    benchmark::DoNotOptimize(layout.Events.data());
  }
}

// A 64-bit mix of everything a new project's SetProject leaves: every
// task's row and event numbers, the events, arrows and dummies and the
// orders painting reads. Equal before and after a change of the layout
// code, the change kept every result. Printed when DC_LAYOUT_HASHES is set.
std::uint64_t LayoutHash(int shape, int n) {
  TVXProject& p = PlanOf(shape, n);
  auto chart = std::make_unique<TVXDblCode>(nullptr);
  chart->SetProject(&p);
  std::uint64_t h = 0xCBF29CE484222325ull;
  auto add = [&h](std::int64_t v) {
    h ^= static_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
  };
  for (int i = 0; i < p.TaskIterator.Count(); ++i) {
    const TVXPrjObject* t = p.TaskIterator[i];
    for (std::int64_t v : {std::int64_t{t->DcRow}, std::int64_t{t->StartEventNo}, std::int64_t{t->EndEventNo},
                           std::int64_t{t->StartEventShared}, std::int64_t{t->EndEventShared}})
      add(v);
  }
  const TDCProject& l = *chart->Layout();
  for (const TDCEvent& e : l.Layout().Events) add(e.X), add(e.Y), add(e.Number);
  for (const TDCArrow& a : l.Layout().Arrows)
    for (int v : {a.SolidStartX, a.SolidEndX, a.FloatFromX, a.FloatToX, a.Y, a.LeftX, a.RightX, int{a.EndEvent}}) add(v);
  for (int v : l.Layout().EventOrder) add(v);
  for (const auto& d : l.Dummies()) {
    add(d ? 1 : 0);
    if (!d) continue;
    for (int v : {int{d->Arrow}, int{d->Thin}, d->From.x, d->From.y, d->To.x, d->To.y, d->LabelFrom.x, d->LabelFrom.y,
                  d->LabelTo.x, d->LabelTo.y, d->Bounds.Left, d->Bounds.Top, d->Bounds.Right, d->Bounds.Bottom})
      add(v);
    for (const TDCSegment& s : d->Segments) add(s.x1), add(s.y1), add(s.x2), add(s.y2);
    for (const TPoint& c : d->Crossings) add(c.x), add(c.y);
  }
  add(l.MaxRow());
  add(l.GetTotalWidth());
  add(l.GetTotalHeight());
  return h;
}

// Windows go before the application does.
std::map<std::pair<int, int>, std::unique_ptr<TWindow>>& Windows() {
  static std::map<std::pair<int, int>, std::unique_ptr<TWindow>> windows;
  return windows;
}

TWindow& WindowWith(int shape, int n) {
  auto& slot = Windows()[{shape, n}];
  if (!slot) {
    slot = std::make_unique<TWindow>();
    slot->chart->SetProject(&PlanOf(shape, n));
  }
  return *slot;
}

// A 1920x1080 view of the middle of the chart into an image.
void BM_Paint(benchmark::State& state) {
  TWindow& w = WindowWith(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int x = w.chart->GetTotalWidth() / 2, y = w.chart->GetTotalHeight() / 2;
  QImage image(1920, 1080, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    gdi::ImageDc dc(image);
    dc.SetViewportOrgEx(-x, -y);
    w.chart->Layout()->Draw(dc, x, y, x + 1920, y + 1080);
  }
}

// The overview: the whole picture recorded and played once into the window's size.
void BM_OverviewRender(benchmark::State& state) {
  TWindow& w = WindowWith(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  w.image->SetShowing(true);
  w.chart->SetNavigationImage(w.image);
  for (auto _ : state) {
    w.chart->ShowNavigation();
    w.image->Repaint();  // plays the new picture into the window's size
  }
}

// A repaint of the overview after the frame moved: the cached picture and the frame.
void BM_OverviewRepaint(benchmark::State& state) {
  TWindow& w = WindowWith(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  w.image->SetShowing(true);
  w.chart->SetNavigationImage(w.image);
  w.chart->ShowNavigation();
  w.image->Repaint();
  int step = 0;
  for (auto _ : state) {
    ++step;
    w.image->SetFrameRect(step % 50, step % 30);
    w.image->Repaint();
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < kShapes; ++shape)
    for (int n : {1000, 10000, 100000}) b->Args({shape, n});
}

BENCHMARK(BM_AssignRows)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberEvents)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLayout)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetProject)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetProjectSteps)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int shape = 0; shape < kShapes; ++shape)
        for (int n : {10000, 100000}) b->Args({shape, n});
    })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexOnly)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteOnly)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearPass)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskTable)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAssignRows)->Args({kFlat, 1000})->Args({kLayeredDag, 1000})->Args({kReversedChain, 1000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint)->Args({kLayeredDag, 100000})->Args({kFlat, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewRender)->Args({kLayeredDag, 10000})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewRepaint)->Args({kLayeredDag, 10000})->Args({kLayeredDag, 100000})->Unit(benchmark::kMillisecond);

// "/shape/n", as the benchmarks are named. Built by appends: GCC 12 at -O3
// takes "/" + a temporary string for an overlapping copy and warns.
std::string ArgsOf(int shape, int n) {
  std::string args = "/";
  args += std::to_string(shape);
  args += '/';
  args += std::to_string(n);
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  // The charts live in module libraries inside the core, which tunes its
  // allocator at start-up; this process stands for it, so it does the same,
  // for the chart and the linear pass alike.
  const bool tuned = sys::TuneAllocatorForLongRun();
  std::printf("allocator tuned for a long run as the core does (every side): %s\n", tuned ? "yes" : "no");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader("new project's SetProject / one linear pass:");
    for (int shape = 0; shape < kShapes; ++shape)
      for (int n : {1000, 10000, 100000}) {
        const std::string args = ArgsOf(shape, n);
        r.PrintRatio(std::string(kShapeNames[shape]) + " " + std::to_string(n), "BM_SetProject" + args,
                     "BM_LinearPass" + args);
      }
    // The walk reads seven or eight lines of the plan a task (the linear
    // pass one): its share shows what is left to the steps after it.
    // Repeated on its own it finds more of the plan in cache than in SetProject.
    std::puts("\nfirst walk alone / one linear pass, and its share of SetProject:");
    for (int shape = 0; shape < kShapes; ++shape)
      for (int n : {1000, 10000, 100000}) {
        const std::string args = ArgsOf(shape, n);
        const double walk = r.Time("BM_TaskTable" + args), pass = r.Time("BM_LinearPass" + args),
                     whole = r.Time("BM_SetProject" + args);
        if (walk > 0 && pass > 0 && whole > 0)
          std::printf("  %-10s %-7d %5.1fx  %4.0f%%\n", kShapeNames[shape], n, walk / pass, 100 * walk / whole);
      }
    std::puts("\nper decade (100k / 10k):");
    for (const char* step : {"BM_TaskTable", "BM_AssignRows", "BM_NumberEvents", "BM_BuildLayout", "BM_SetProject"})
      for (int shape = 0; shape < kShapes; ++shape) {
        const double a = r.Time(std::string(step) + "/" + std::to_string(shape) + "/10000");
        const double b = r.Time(std::string(step) + "/" + std::to_string(shape) + "/100000");
        if (a > 0 && b > 0) std::printf("  %-16s %-10s %.2fx\n", step, kShapeNames[shape], b / a);
      }
    std::puts("\nplain row rules / indexed at 1k:");
    for (int shape : {kFlat, kLayeredDag, kReversedChain}) {
      const std::string args = ArgsOf(shape, 1000);
      const double plain = r.Time("BM_PlainAssignRows" + args), ours = r.Time("BM_AssignRows" + args);
      if (plain > 0 && ours > 0) std::printf("  %-10s %.2fx\n", kShapeNames[shape], plain / ours);
    }
    const double render = r.Time("BM_OverviewRender/3/10000/iterations:3");
    if (render > 0) std::printf("\noverview of 10k (layered): rendering %.0f ms, a repaint %.3f ms (100k: %.3f ms)\n", render,
                                r.Time("BM_OverviewRepaint/3/10000"), r.Time("BM_OverviewRepaint/3/100000"));
    std::printf("viewport paint 1920x1080 at 100k: layered %.1f ms, flat %.1f ms\n", r.Time("BM_Paint/3/100000"),
                r.Time("BM_Paint/0/100000"));
    if (!qEnvironmentVariableIsEmpty("DC_LAYOUT_HASHES")) {
      std::puts("\nlayout hashes (equal across a change that keeps every result):");
      for (int shape = 0; shape < kShapes; ++shape)
        for (int n : {1000, 10000, 100000})
          std::printf("  %-10s %-7d %016llx\n", kShapeNames[shape], n,
                      static_cast<unsigned long long>(LayoutHash(shape, n)));
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS: %ld MiB\n", usage.ru_maxrss / 1024);
    std::fflush(stdout);
    Windows().clear();
  });
}
