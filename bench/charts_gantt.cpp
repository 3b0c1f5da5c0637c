// The Gantt chart at 1k, 10k and 100k rows of a balanced, scheduled plan with
// every status, milestones, critical and foreign rows, in a 1920x1080 window:
//   - a paint (header, rows, links, labels, lines) into an image at the top,
//     the middle and the bottom, against plain QPainter drawing the same
//     cells, bars, links and labels, whose geometry is recorded before timing;
//   - the same paint into a metafile (layout and recording only);
//   - SetProject (the date range and label widths) against a bare pass over
//     the same dates and labels;
//   - 1,000 additions in one update scope, counting the AutoAligns.
// The flow chart: 2,000 new boxes, and deleting the head of a 10k chain
// against a bare breadth-first walk of the same chain.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

#include "bench/ratio_reporter.h"
#include "platform/base/numbers.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/charts/flow_chart.h"
#include "tools/charts/gantt.h"
#include "tools/model/calculator.h"
#include "tools/model/testing/project_generator.h"

namespace {

using namespace KWPrjStruct;

constexpr int kWidth = 1920, kHeight = 1080;

// Brings WMPaint into the public section, so PaintInto can call it with a canvas of its own
// instead of waiting for a window paint.
class BenchGantt : public TVXGantt {
 public:
  using TVXGantt::TVXGantt;
  using TVXGantt::WMPaint;
};

// A scheduled balanced plan, every summary open, with statuses and a foreign project.
std::unique_ptr<TVXProject> MakePlan(int nodes) {
  // The options fix node count, shape and seed, so each run builds its plan from the same
  // settings.
  testing::TGeneratorOptions o;
  o.Nodes = nodes;
  o.Shape = testing::TPlanShape::Balanced;
  o.Seed = 11;
  auto p = testing::GenerateProject(o);
  // The foreign project is appended after every generated top-level child, at index ChildCount().
  TVXPrjObject* foreign = p->InsertChild(p->ChildCount(), ttForeignProject);
  foreign->SetTaskID("F");
  for (int i = 0; i < 20; ++i) {
    TVXPrjObject* t = foreign->InsertChild(i, ttTask);
    t->SetTaskID("F" + std::to_string(i));
    t->SetCostDays(3);
  }
  // Calculate runs before the loop below, so the dates and durations that loop reads and copies
  // are the calculated ones.
  p->Calculate();
  for (int i = 0; i < p->ObjectIterator.Count(); ++i) {
    TVXPrjObject* n = p->ObjectIterator[i];
    n->Expanded = true;
    if (n->GetType() != ttTask) continue;
    // Each task gets a name built from its index in the object list, so the label widths measured
    // later vary with that index.
    n->SetName("任务" + std::to_string(i));
    // Foreign tasks are given dates after Calculate: start is the plan start plus i % 30, end two
    // days later; e.g. i = 45 gives start + 15 and end + 17.
    if (n->IsForeign()) {
      n->StartDate = p->StartDate + i % 30;
      n->EndDate = n->StartDate + 2;
    }
    // Statuses cycle on i % 4: 1 is started, 2 is finished, and 0 and 3 keep the status the
    // generator gave them.
    switch (i % 4) {
      case 1:
        n->TaskStatus = tsStarted;
        n->FactStartDate = n->StartDate;
        n->FactCostDays = 1;
        n->ProcessDate = n->StartDate + 1;
        // FactWorkLoad runs from 0 to 99; e.g. i = 105 gives 5.
        n->FactWorkLoad = i % 100;
        break;
      case 2:
        n->TaskStatus = tsFinished;
        n->FactStartDate = n->StartDate;
        // The fact end moves by i % 3 - 1 days; e.g. i = 6 gives EndDate - 1, i = 10 gives
        // EndDate, i = 14 gives EndDate + 1.
        n->FactEndDate = n->EndDate + (i % 3 - 1);
        n->FactCostDays = n->CostDays;
        break;
      default: break;
    }
  }
  // Open every group: fold and open the top level, whose descendants keep their flags.
  for (int i = 0; i < p->ChildCount(); ++i) {
    TVXPrjObject* top = p->GetChild(i);
    if (top->GetType() == ttTask) continue;
    // Fold takes the visible row of the top-level group, while Expand takes the object itself.
    p->ExpandFoldIterator.Fold(top->VisibleIndex);
    p->ExpandFoldIterator.Expand(top);
  }
  return p;
}

// One built chart: plan and form are owned here; gantt is created with the form passed to its
// constructor and is never deleted in this file; rows is the visible row count after the project
// was bound.
struct Fixture {
  std::unique_ptr<TVXProject> plan;
  std::unique_ptr<vcl::TForm> form;
  BenchGantt* gantt;
  int rows;
};

// The charts built so far, by plan size. main empties it while the
// application still exists: a chart outliving it would crash at exit.
std::map<int, Fixture>& Fixtures() {
  static std::map<int, Fixture> fixtures;
  return fixtures;
}

// Builds each plan size once and reuses it, so later benchmarks of the same size share the chart
// and also its scroll position; each paint benchmark therefore scrolls first.
Fixture& Chart(int nodes) {
  std::map<int, Fixture>& fixtures = Fixtures();
  auto it = fixtures.find(nodes);
  if (it != fixtures.end()) return it->second;
  Fixture f;
  f.plan = MakePlan(nodes);
  f.form = std::make_unique<vcl::TForm>(nullptr);
  // The form is 40 pixels larger each way, so the whole 1920x1080 chart fits inside it.
  f.form->SetBounds(0, 0, kWidth + 40, kHeight + 40);
  f.gantt = new BenchGantt(f.form.get());
  f.gantt->SetParent(f.form.get());
  f.gantt->SetBounds(0, 0, kWidth, kHeight);
  // The same face and height BM_BareRangePass measures with, so the two label passes are
  // comparable.
  f.gantt->ChartFont()->SetName(gdi::kTestFontFace);
  f.gantt->ChartFont()->SetHeight(-12);
  // Both lines switched on, so every paint includes them.
  f.gantt->SetShowProgressLine(true);
  f.gantt->SetShowPgViewLine(true);
  f.form->Show();
  // Events are processed after Show and before the project is bound.
  QApplication::processEvents();
  f.gantt->SetProject(f.plan.get());
  f.rows = f.plan->ExpandFoldIterator.Count();
  // A std::map element never moves when others are inserted, so the returned reference stays valid
  // while the map holds it.
  return fixtures.emplace(nodes, std::move(f)).first->second;
}

// Scrolls to the top (0), the middle (1) or the bottom (2).
void ScrollTo(Fixture& f, int where) {
  // Row index by position: 0, rows / 2 or rows - 1; e.g. 10,000 rows give 0, 5,000 or 9,999.
  TVXPrjObject* row = f.plan->ExpandFoldIterator[where == 0 ? 0 : where == 1 ? f.rows / 2 : f.rows - 1];
  f.gantt->SetTopTask(row);
  // Three days before the row's start, so its bar appears near the left edge.
  f.gantt->SetLeftDay(row->StartDate - 3);
}

void PaintInto(Fixture& f, gdi::Dc& dc) {
  vcl::TCanvas canvas;
  canvas.SetHandle(&dc);
  f.gantt->WMPaint(canvas);
  // Detaches the device before the canvas goes out of scope, so the canvas keeps no pointer to dc
  // afterwards.
  canvas.SetHandle(nullptr);
}

void BM_GanttPaint(benchmark::State& state) {
  Fixture& f = Chart(static_cast<int>(state.range(0)));
  ScrollTo(f, static_cast<int>(state.range(1)));
  QImage image(f.gantt->ClientWidth(), f.gantt->ClientHeight(), QImage::Format_RGB32);
  for (auto _ : state) {
    // Cleared to white each iteration, so every paint starts from the same picture; the ImageDc is
    // built inside the loop, so its setup is timed too.
    image.fill(Qt::white);
    gdi::ImageDc dc(image);
    PaintInto(f, dc);
    benchmark::DoNotOptimize(image.bits());
  }
}

// The records of one paint, drawn straight with QPainter.
void DrawRecords(QPainter& p, const std::vector<gdi::Record>& records) {
  // Each record sets its own pen and brush, and NULL styles map to Qt's NoPen and NoBrush.
  for (const gdi::Record& r : records) {
    p.setTransform(QTransform::fromTranslate(0, 0));
    const QColor pen = gdi::ToQColor(r.attrs.pen.color);
    p.setPen(r.attrs.pen.style == gdi::PS_NULL ? QPen(Qt::NoPen) : QPen(pen, r.attrs.pen.width));
    p.setBrush(r.attrs.brush.style == gdi::BS_NULL ? QBrush(Qt::NoBrush)
                                                   : QBrush(gdi::ToQColor(r.attrs.brush.color)));
    switch (r.kind) {
      case gdi::RecordKind::Rectangle:
        // An outlined QRect covers one pixel more than its width and height, so one is taken off
        // each; e.g. Left 10, Width 20 gives width 19, drawn over x 10 to 29.
        p.drawRect(QRect(r.rect.Left, r.rect.Top, r.rect.Width() - 1, r.rect.Height() - 1));
        break;
      case gdi::RecordKind::Ellipse:
        p.drawEllipse(QRect(r.rect.Left, r.rect.Top, r.rect.Width() - 1, r.rect.Height() - 1));
        break;
      case gdi::RecordKind::Stroke:
      // Both kinds share the point conversion; only Polygon is closed and filled with the brush.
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
        // The text colour replaces the pen for this record only; the next record sets its pen
        // again.
        p.setPen(gdi::ToQColor(r.attrs.textColor));
        p.setFont(gdi::QFontFromLogFont(r.attrs.font));
        p.drawText(QRect(r.rect.Left, r.rect.Top, r.rect.Width(), r.rect.Height()),
                   Qt::AlignVCenter | ((r.format & gdi::DT_RIGHT) ? Qt::AlignRight
                                       : (r.format & gdi::DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft),
                   QString::fromStdString(r.text));
        break;
      // Any other record kind is skipped, so the baseline draws only these five kinds.
      default: break;
    }
  }
}

void BM_PlainQPainter(benchmark::State& state) {
  Fixture& f = Chart(static_cast<int>(state.range(0)));
  ScrollTo(f, static_cast<int>(state.range(1)));
  gdi::MetafileDc recorder;
  // The same scrolled view is recorded once, before timing, and copied out, so the loop only
  // replays geometry.
  PaintInto(f, recorder);
  const std::vector<gdi::Record> records = recorder.Records();
  QImage image(f.gantt->ClientWidth(), f.gantt->ClientHeight(), QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    // The painter is opened inside the loop, matching the ImageDc built per iteration in
    // BM_GanttPaint.
    QPainter p(&image);
    DrawRecords(p, records);
    benchmark::DoNotOptimize(image.bits());
  }
  // The number of drawing calls one paint replays.
  state.counters["calls"] = static_cast<double>(records.size());
}

void BM_GanttPaintMetafile(benchmark::State& state) {
  Fixture& f = Chart(static_cast<int>(state.range(0)));
  ScrollTo(f, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // A fresh recorder each iteration; no pixels are drawn, so this times layout and recording
    // alone.
    gdi::MetafileDc dc;
    PaintInto(f, dc);
    benchmark::DoNotOptimize(dc.Records().size());
  }
}

void BM_SetProject(benchmark::State& state) {
  Fixture& f = Chart(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Unbinding first makes each SetProject start from no project; the unbinding is timed as well,
    // and the chart ends bound again.
    f.gantt->SetProject(nullptr);
    f.gantt->SetProject(f.plan.get());
  }
}

// The same dates and labels in one bare pass: earliest start, latest end,
// widest "name duration天" label in the same font.
void BM_BareRangePass(benchmark::State& state) {
  Fixture& f = Chart(static_cast<int>(state.range(0)));
  vcl::TFont font;
  font.SetName(gdi::kTestFontFace);
  font.SetHeight(-12);
  // The same face and height as the chart font, taken once outside the timed loop.
  const gdi::LogFont lf = font.LogFont();
  for (auto _ : state) {
    // Sentinels that any real date replaces: 1e9 for the minimum and 0 for the maximum.
    double start = 1e9, end = 0;
    int widest = 0;
    const TExpandFoldIterator& rows = f.plan->ExpandFoldIterator;
    for (int r = 0; r < rows.Count(); ++r) {
      TVXPrjObject* n = rows[r];
      // A FactStartDate of 2 or less is replaced by 1e9, so it never becomes the earliest start.
      start = std::min({start, n->StartDate, n->FactStartDate > 2 ? n->FactStartDate : 1e9});
      end = std::max({end, n->EndDate, n->FactEndDate});
      // Label text: name, a space, the duration from FloatToStr, then the suffix.
      const std::string label = n->Name + " " + sys::FloatToStr(n->CostDays) + "天";
      widest = std::max(widest, gdi::MeasureText(lf, label).cx);
    }
    benchmark::DoNotOptimize(start + end + widest);
  }
}

// Project, form and chart are rebuilt untimed each iteration; only the 1,000 insertions and
// EndUpdate are timed.
void BM_ThousandAdditionsInOneScope(benchmark::State& state) {
  long long aligns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto project = std::make_unique<TVXProject>();
    vcl::TForm form(nullptr);
    auto* gantt = new TVXGantt(&form);
    gantt->SetParent(&form);
    gantt->SetProject(project.get());
    // AutoAligns are counted from after the empty project was bound, so those bound during setup
    // are excluded.
    const int before = gantt->Layout()->AutoAlignRuns();
    state.ResumeTiming();
    project->BeginUpdate();
    for (int i = 0; i < 1000; ++i) {
      TVXPrjObject* t = project->InsertChild(i, ttTask);
      // Starts cycle over 50 days, each ending two days later; e.g. i = 73 gives 45323 to 45325.
      t->SetStartDate(45300 + i % 50);
      t->SetEndDate(45302 + i % 50);
      t->SetCostDays(3);
    }
    project->EndUpdate();
    state.PauseTiming();
    // Only the last iteration's count survives into the counter below.
    aligns = gantt->Layout()->AutoAlignRuns() - before;
    // The chart is deleted before the project it was bound to is released.
    delete gantt;
    project.reset();
    state.ResumeTiming();
  }
  state.counters["AutoAligns"] = static_cast<double>(aligns);
}

void BM_FlowNewBoxes(benchmark::State& state) {
  for (auto _ : state) {
    // A new chart each iteration; its destruction at the end of the body is timed too.
    TVXFlowChartEx chart(nullptr);
    for (int i = 0; i < 2000; ++i) chart.NewFlowNode();
    benchmark::DoNotOptimize(chart.GetNodeCount());
  }
}

void BM_FlowDeleteChainHead(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto chart = std::make_unique<TVXFlowChartEx>(nullptr);
    TVXFlowNodeEx* prev = nullptr;
    for (int i = 0; i < 10000; ++i) {
      // Node i + 1 sits at x = 70 + 160 i, y 45; e.g. node "3" is at x 390, and each node lists
      // the one before it in PrevNodes.
      auto* n = new TVXFlowNodeEx(chart.get(), std::to_string(i + 1), 70 + 160 * i, 45, "");
      if (prev) n->PrevNodes.push_back(prev);
      chart->AddFlowNode(n);
      prev = n;
    }
    state.ResumeTiming();
    // Only deleting the head is timed; building the chain and releasing the chart are not.
    chart->DelFlowNode(0);
    state.PauseTiming();
    chart.reset();
    state.ResumeTiming();
  }
}

// The same walk over a plain chain: successor lists from the previous
// lists, then breadth first from the head, then the nodes freed.
void BM_BareChainBfs(benchmark::State& state) {
  struct Node {
    std::vector<Node*> prev;
  };
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 10000; ++i) {
      nodes.push_back(std::make_unique<Node>());
      if (i) nodes.back()->prev.push_back(nodes[static_cast<std::size_t>(i - 1)].get());
    }
    state.ResumeTiming();
    // Successor lists are built inside the timed region; in this chain every node but the last
    // gets exactly one.
    std::unordered_map<const Node*, std::vector<const Node*>> next;
    for (const auto& n : nodes)
      for (const Node* p : n->prev) next[p].push_back(n.get());
    std::deque<const Node*> queue{nodes.front().get()};
    std::unordered_map<const Node*, bool> seen{{nodes.front().get(), true}};
    while (!queue.empty()) {
      const Node* n = queue.front();
      queue.pop_front();
      for (const Node* m : next[n])
        if (seen.emplace(m, true).second) queue.push_back(m);
    }
    // Freeing the nodes is timed, as the comment above the function says.
    nodes.clear();
    benchmark::DoNotOptimize(seen.size());
  }
}

void PaintArgs(benchmark::internal::Benchmark* b) {
  // Nine argument pairs, named e.g. BM_GanttPaint/10000/1, which main looks up by that name.
  for (int n : {1000, 10000, 100000})
    for (int where : {0, 1, 2}) b->Args({n, where});
}

BENCHMARK(BM_GanttPaint)->Apply(PaintArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainQPainter)->Apply(PaintArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GanttPaintMetafile)->Apply(PaintArgs)->Unit(benchmark::kMicrosecond);
// Both at the same three sizes, so main can pair BM_SetProject/n with BM_BareRangePass/n.
BENCHMARK(BM_SetProject)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRangePass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandAdditionsInOneScope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowNewBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowDeleteChainHead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareChainBfs)->Unit(benchmark::kMillisecond);

}  // namespace

// The 10k plan as text for the comparison with another Gantt chart
// (bench/kgantt_compare.sh): "R<TAB>row<TAB>parent row<TAB>kind<TAB>start<TAB>end<TAB>name"
// per visible row (dates as days since 30 December 1899, end exclusive),
// then "L<TAB>from row<TAB>to row<TAB>type" per link.
void DumpPlan(const char* path) {
  // Builds the 10k chart if it does not exist yet; a failed open writes nothing, and main still
  // returns 0.
  Fixture& f = Chart(10000);
  std::FILE* out = std::fopen(path, "w");
  if (!out) return;
  const TExpandFoldIterator& rows = f.plan->ExpandFoldIterator;
  for (int r = 0; r < rows.Count(); ++r) {
    TVXPrjObject* n = rows[r];
    // -1 for a row without a parent or whose parent is the plan itself; otherwise the parent's
    // visible row.
    const int parent = n->Parent() && n->Parent() != f.plan.get() ? n->Parent()->VisibleIndex : -1;
    // Kind 0 is a task, 2 a milestone task, and 1 any other type.
    const int kind = n->GetType() == ttTask ? (n->MileStone ? 2 : 0) : 1;
    std::fprintf(out, "R\t%d\t%d\t%d\t%.0f\t%.0f\t%s\n", r, parent, kind, n->StartDate,
                 n->EndDate + (n->CostDays > 0 ? 1 : 0), n->Name.c_str());
  }
  const TTaskLinkIterator& links = f.plan->TaskLinkIterator;
  for (int i = 0; i < links.Count(); ++i) {
    TVXTaskLink* l = links[i];
    // A link is written only when both its tasks have a visible row, i.e. an index of 0 or more.
    if (l->FrontTask->VisibleIndex >= 0 && l->Task->VisibleIndex >= 0)
      std::fprintf(out, "L\t%d\t%d\t%d\n", l->FrontTask->VisibleIndex, l->Task->VisibleIndex, int(l->Type));
  }
  std::fclose(out);
}

int main(int argc, char** argv) {
  // Falls back to the offscreen platform only when none is set.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  // With this variable set the program only writes the plan and runs no benchmarks.
  if (const char* path = std::getenv("KW_GANTT_PLAN_OUT")) {
    DumpPlan(path);
    return 0;
  }
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    std::puts("\nratios to the baselines of this run:");
    for (int n : {1000, 10000, 100000})
      for (int where : {0, 1, 2}) {
        const std::string args = "/" + std::to_string(n) + "/" + std::to_string(where);
        const double ours = r.Time("BM_GanttPaint" + args), plain = r.Time("BM_PlainQPainter" + args);
        // A ratio is printed only when both times are positive.
        if (ours > 0 && plain > 0)
          std::printf("paint %6d rows, %s: %.2fx plain QPainter\n", n,
                      where == 0 ? "top" : where == 1 ? "middle" : "bottom", ours / plain);
      }
    for (int where : {0, 1, 2}) {
      // Paint scaling at the same position: 100k rows over 1k rows.
      const double small = r.Time("BM_GanttPaint/1000/" + std::to_string(where));
      const double large = r.Time("BM_GanttPaint/100000/" + std::to_string(where));
      if (small > 0 && large > 0) std::printf("paint at 100k rows / at 1k rows (%d): %.2fx\n", where, large / small);
    }
    for (int n : {1000, 10000, 100000}) {
      const double ours = r.Time("BM_SetProject/" + std::to_string(n));
      const double bare = r.Time("BM_BareRangePass/" + std::to_string(n));
      if (ours > 0 && bare > 0) std::printf("SetProject %6d rows: %.2fx the bare pass\n", n, ours / bare);
    }
    const double del = r.Time("BM_FlowDeleteChainHead"), bfs = r.Time("BM_BareChainBfs");
    if (del > 0 && bfs > 0) std::printf("flow chart chain deletion: %.2fx a bare BFS\n", del / bfs);
    std::fflush(stdout);
    // The callback runs inside RunWithRatios, while app in main is still alive.
    Fixtures().clear();
  });
}
