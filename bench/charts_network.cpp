// Network chart layout: placement, routing and both together (what
// AutoAlign runs) on generated plans of 1k, 10k and 100k tasks (flat,
// balanced partly folded, reversed chain, layered, hubs), against a
// single linear pass (columns by longest path in outline order, rows by
// count per column, a two-point route per link), the plain rules at 1k, and
// `dot -Tplain` (rankdir=LR) on the same graph at 1k and 10k, spawned in the same run;
// and a 1920x1080 viewport paint in the middle of the laid-out chart.
#include <sys/resource.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/base/memory_tuning.h"
#include "platform/gdi/painter_device.h"
#include "tools/charts/net_chart_layout.h"
#include "tools/charts/net_chart_project.h"
#include "tools/charts/net_routing.h"
#include "tools/charts/testing/net_chart_host.h"
#include "tools/charts/testing/net_chart_plain.h"
#include "tools/model/testing/project_generator.h"

namespace {

using namespace KWPrjStruct;
namespace gen = KWPrjStruct::testing;

enum Shape { kFlat, kBalanced, kReversedChain, kLayeredDag, kHubs, kShapes };
const char* const kShapeNames[] = {"flat", "balanced", "reversed", "layered", "hubs"};

// One plan per shape and size, built once; balanced plans have every third
// summary folded.
TVXProject& PlanOf(int shape, int n) {
  static std::map<std::pair<int, int>, std::unique_ptr<TVXProject>> plans;
  auto& slot = plans[{shape, n}];
  if (slot) return *slot;
  if (shape == kLayeredDag || shape == kHubs) {
    slot = std::make_unique<TVXProject>();
    const bool saved = TTaskData::ReadingData;
    TTaskData::ReadingData = true;  // as a loader builds it: no WBS codes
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
  // Every summary expanded but each third from the end of the outline, set
  // on the nodes and listed once per top summary (expanding row by row
  // would re-list the outline for each summary).
  TObjectIterator& all = slot->ObjectIterator;
  std::vector<TVXPrjObject*> summaries;
  for (int i = 0; i < all.Count(); ++i)
    if (all[i]->GetType() == ttAbstractTask) summaries.push_back(all[i]);
  for (TVXPrjObject* s : summaries) s->Expanded = true;
  for (std::size_t k = 3; k <= summaries.size(); k += 3) summaries[summaries.size() - k]->Expanded = false;
  TExpandFoldIterator& outline = slot->ExpandFoldIterator;
  for (int i = 0; i < slot->ChildCount(); ++i) {
    TVXPrjObject* top = slot->GetChild(i);
    if (top->GetType() != ttAbstractTask) continue;
    const bool expanded = top->Expanded;
    top->Expanded = true;
    outline.Fold(top->VisibleIndex);
    if (expanded) outline.Expand(top);
  }
  return *slot;
}

const TNCMetrics kMetrics{};

// Placement with its buffers kept between passes, as the chart keeps them.
void BM_Placement(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TNCPlaceBuffers buffers;
  for (auto _ : state) NCAlignTaskPosition(p, &buffers);
}

// Routing with its buffers kept between passes, as the chart keeps them.
void BM_Routing(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TNCPlaceBuffers placing;
  NCAlignTaskPosition(p, &placing);
  TNCRouterBuffers buffers;
  for (auto _ : state) NCAlignTaskLinkPosition(p, kMetrics, NCPlacedOutline(placing), &buffers);
}

// The chart's AutoAlign: placement, then routing.
void BM_AutoAlign(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  gen::TFixedNetHost host(kMetrics);
  TNCProject layout(&host);
  layout.SetProject(&p);
  for (auto _ : state) layout.AutoAlign();
}

void BM_PlainAutoAlign(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    gen::PlainAlignTaskPosition(p);
    gen::PlainAlignTaskLinkPosition(p, kMetrics);
  }
}

// The baseline: every outline node once, every link once.
void BM_LinearPass(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TExpandFoldIterator& outline = p.ExpandFoldIterator;
  TTaskLinkIterator& links = p.TaskLinkIterator;
  for (auto _ : state) {
    std::unordered_map<int, int> perColumn;
    for (int i = 0; i < outline.Count(); ++i) {
      TVXPrjObject* n = outline[i];
      int c = n->Parent() == &p ? 0 : n->Parent()->ChartLeft + 1;
      for (int k = 0; k < n->GetFrontTaskCount(); ++k) c = std::max(c, n->GetFrontTask(k)->FrontTask->ChartLeft + 1);
      n->ChartLeft = c;
      n->ChartTop = perColumn[c]++;
    }
    for (int i = 0; i < links.Count(); ++i) {
      TVXTaskLink* l = links[i];
      l->Points[0] = NCTaskLinkFirstPoint(kMetrics, l);
      l->Points[1] = NCTaskLinkLastPoint(kMetrics, l);
      l->PointCount = 2;
    }
    benchmark::DoNotOptimize(perColumn.size());
  }
}


// One full-HD window's paint in the middle of the chart: the nodes and the
// links meeting it, into an image; the first paint after the layout (which
// indexes the boxes) as a counter.
void BM_ViewportPaint(benchmark::State& state) {
  TVXProject& p = PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  gen::TFixedNetHost host(kMetrics);
  TNCProject layout(&host);
  layout.SetProject(&p);
  layout.AutoAlign();
  QImage image(1920, 1080, QImage::Format_RGB32);
  gdi::ImageDc dc(image);
  const int x = NCMaxLeft(p) * kMetrics.CellWidth() / 2, y = NCMaxTop(p) * kMetrics.CellHeight() / 2;
  dc.SetViewportOrgEx(-x, -y);
  // The first paint after a layout also indexes the boxes it culls by.
  const auto start = std::chrono::steady_clock::now();
  layout.Draw(dc, {x, y, x + 1920, y + 1080});
  state.counters["first_paint_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (auto _ : state) {
    image.fill(Qt::white);
    layout.Draw(dc, {x, y, x + 1920, y + 1080});
  }
}

// The same graph for dot: visible nodes, links between them, and a
// parent-to-child edge per visible child.
// (Appended piece by piece: GCC 12 at -O3 warns falsely on "n" + a string.)
std::string DotGraph(TVXProject& p) {
  std::string g = "digraph G {\nrankdir=LR;\n";
  auto node = [&g](int i) {
    g += 'n';
    g += std::to_string(i);
  };
  auto edge = [&](int from, int to) {
    node(from);
    g += "->";
    node(to);
    g += ";\n";
  };
  TExpandFoldIterator& outline = p.ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) {
    TVXPrjObject* n = outline[i];
    node(i);
    g += ";\n";
    if (n->Parent() != &p) edge(n->Parent()->VisibleIndex, i);
  }
  TTaskLinkIterator& links = p.TaskLinkIterator;
  for (int i = 0; i < links.Count(); ++i) {
    const TVXTaskLink* l = links[i];
    if (l->FrontTask->VisibleIndex >= 0 && l->Task->VisibleIndex >= 0)
      edge(l->FrontTask->VisibleIndex, l->Task->VisibleIndex);
  }
  return g + "}\n";
}

bool RunDot(const std::string& graph) {
  FILE* dot = popen("dot -Tplain > /dev/null 2>&1", "w");
  if (!dot) return false;
  std::fwrite(graph.data(), 1, graph.size(), dot);
  return pclose(dot) == 0;
}

void BM_Dot(benchmark::State& state) {
  const std::string graph =
      state.range(1) == 1 ? std::string("digraph G { n0; }\n")
                          : DotGraph(PlanOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  for (auto _ : state)
    if (!RunDot(graph)) {
      state.SkipWithError("dot is not installed (Debian package graphviz)");
      break;
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < kShapes; ++shape)
    for (int n : {1000, 10000, 100000}) b->Args({shape, n});
}

BENCHMARK(BM_Placement)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Routing)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoAlign)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearPass)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewportPaint)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAutoAlign)->Args({kLayeredDag, 1000})->Args({kBalanced, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dot)->Args({kLayeredDag, 1})->Args({kLayeredDag, 1000})->Args({kLayeredDag, 10000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The charts live in module libraries inside the core, which tunes its
  // allocator at start-up; this process stands for it, so it does the same,
  // for the chart, the linear pass and the plain rules alike.
  const bool tuned = sys::TuneAllocatorForLongRun();
  std::printf("allocator tuned for a long run as the core does (every side): %s\n", tuned ? "yes" : "no");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader("AutoAlign (placement and routing) / one linear pass:");
    for (int shape = 0; shape < kShapes; ++shape)
      for (int n : {1000, 10000, 100000}) {
        const std::string args = std::string("/").append(std::to_string(shape)).append("/").append(std::to_string(n));
        r.PrintRatio(std::string(kShapeNames[shape]) + " " + std::to_string(n), "BM_AutoAlign" + args,
                     "BM_LinearPass" + args);
      }
    std::puts("\nAutoAlign 100k / 10k (medians):");
    for (int shape = 0; shape < kShapes; ++shape) {
      const double a = r.Times("BM_AutoAlign/" + std::to_string(shape) + "/10000").median;
      const double b = r.Times("BM_AutoAlign/" + std::to_string(shape) + "/100000").median;
      if (a > 0 && b > 0) std::printf("  %-10s %.2fx\n", kShapeNames[shape], b / a);
    }
    const double plain = r.Times("BM_PlainAutoAlign/3/1000").median, ours = r.Times("BM_AutoAlign/3/1000").median;
    if (plain > 0 && ours > 0) std::printf("\nplain rules / indexed at 1k (layered): %.2fx\n", plain / ours);
    const double dotStart = r.Times("BM_Dot/3/1").median;
    std::printf("dot -Tplain start-up on one node: %.1f ms\n", dotStart);
    for (int n : {1000, 10000}) {
      const std::string args = "/3/" + std::to_string(n);
      const double dot = r.Times("BM_Dot" + args).median, align = r.Times("BM_AutoAlign" + args).median;
      if (dot > 0 && align > 0)
        std::printf("dot -Tplain at %dk (layered): %.1f ms, %.0fx AutoAlign (goal at 10k: 100x)\n", n / 1000, dot,
                    dot / align);
    }
    std::puts("\nviewport paint 1920x1080 in the middle of the chart (goal: under 16 ms at 100k):");
    for (int shape = 0; shape < kShapes; ++shape)
      for (int n : {10000, 100000}) {
        const double t = r.Times("BM_ViewportPaint/" + std::to_string(shape) + "/" + std::to_string(n)).median;
        if (t > 0) std::printf("  %-10s %6d  %.2f ms\n", kShapeNames[shape], n, t);
      }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS: %ld MiB\n", usage.ru_maxrss / 1024);
  });
}
