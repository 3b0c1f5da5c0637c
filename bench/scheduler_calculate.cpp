// TVXProject::Calculate against a bare linear-time critical-path computation
// over the same network, in the same run.
//
// The baseline is the physical limit of the job: a topological order (Kahn),
// a forward and a backward relaxation in work-day ordinals and one table
// lookup per date, on flat arrays prepared outside the timing. Calculate also
// reads the project, checks it, writes every date, flag and float back and
// rolls the summaries up. Each row prints both times and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <sys/resource.h>

#include "bench/ratio_reporter.h"
#include "platform/base/date_time.h"
#include "tools/model/model.h"
#include "tools/model/testing/project_generator.h"

using namespace KWPrjStruct;

namespace {

constexpr double kMon3Mar2025 = 45719;

struct Edge {
  int pred, succ, type, lag;
};

// The network both sides work on.
struct Network {
  std::vector<int> dur;
  std::vector<Edge> edges;
  std::uint8_t week[7] = {0, 1, 1, 1, 1, 1, 0};
  std::vector<std::int64_t> holidays;  // ascending
  std::int64_t start = static_cast<std::int64_t>(kMon3Mar2025);
  std::int64_t end = 0;  // for backward plans
};

// A generated random DAG (the shared generator): 2 predecessors a task, 70%
// FS and 10% each of SS, FF and SF, lags -2..5, durations 0..20, 20 holidays
// a year.
struct Input {
  testing::TGeneratedPlan plan;
  Network net;
};

Input Generate(int n) {
  testing::TGeneratorOptions options;
  options.Nodes = n;
  options.Shape = testing::TPlanShape::Flat;
  options.Years = 30;
  options.Seed = 42;
  Input in{testing::GeneratePlan(options), {}};
  std::vector<int> taskOf(in.plan.Nodes.size(), -1);
  for (size_t i = 0; i < in.plan.Nodes.size(); ++i) {
    taskOf[i] = static_cast<int>(in.net.dur.size());
    in.net.dur.push_back(static_cast<int>(std::trunc(in.plan.Nodes[i].CostDays)));
  }
  for (const testing::TGenLink& l : in.plan.Links)
    in.net.edges.push_back(
        {taskOf[l.Front], taskOf[l.Task], static_cast<int>(l.Type), static_cast<int>(std::trunc(l.Lag))});
  for (TDateTime h : in.plan.Holidays) in.net.holidays.push_back(static_cast<std::int64_t>(h));
  std::sort(in.net.holidays.begin(), in.net.holidays.end());
  in.net.holidays.erase(std::unique(in.net.holidays.begin(), in.net.holidays.end()), in.net.holidays.end());
  in.net.start = static_cast<std::int64_t>(in.plan.Start);
  in.net.end = in.net.start + 4000;
  return in;
}

std::unique_ptr<TVXProject> BuildProject(const Input& in, bool backward) {
  auto project = std::make_unique<TVXProject>();
  TTaskData::ReadingData = true;  // as a loader reads a plan in
  testing::BuildProject(*project, in.plan);
  TTaskData::ReadingData = false;
  project->SetPlanType(backward ? ptALAP : ptASAP);
  project->SetStartDate(static_cast<double>(in.net.start));
  project->SetEndDate(static_cast<double>(in.net.end));
  return project;
}

// ---- The baseline -------------------------------------------------------------

struct Dates {
  std::vector<double> es, ef, ls, lf;
};

class WorkDays {
 public:
  WorkDays(const Network& net) : net_(net) {}
  // Work days from the start on (ordinal 0 = the start), and before it.
  void Cover(std::int64_t lo, std::int64_t hi) {
    ahead_.clear();
    behind_.clear();
    auto work = [&](std::int64_t d) {
      const int wd = static_cast<int>(((d % 7) + 7 + 6) % 7);
      return net_.week[wd] == 1 && !std::binary_search(net_.holidays.begin(), net_.holidays.end(), d);
    };
    for (std::int64_t d = net_.start; static_cast<std::int64_t>(ahead_.size()) <= hi; ++d)
      if (work(d)) ahead_.push_back(d);
    for (std::int64_t d = net_.start - 1; - static_cast<std::int64_t>(behind_.size()) > lo; --d)
      if (work(d)) behind_.push_back(d);
  }
  double Date(std::int64_t ordinal) const {
    return static_cast<double>(ordinal >= 0 ? ahead_[ordinal] : behind_[-ordinal - 1]);
  }

 private:
  const Network& net_;
  std::vector<std::int64_t> ahead_, behind_;
};

void BareCpm(const Network& net, Dates& out) {
  const int n = static_cast<int>(net.dur.size());
  std::vector<int> predBegin(n + 1, 0), succBegin(n + 1, 0);
  for (const Edge& e : net.edges) {
    ++predBegin[e.succ + 1];
    ++succBegin[e.pred + 1];
  }
  for (int i = 0; i < n; ++i) {
    predBegin[i + 1] += predBegin[i];
    succBegin[i + 1] += succBegin[i];
  }
  std::vector<int> predFill(predBegin.begin(), predBegin.end() - 1);
  std::vector<int> succFill(succBegin.begin(), succBegin.end() - 1);
  std::vector<const Edge*> preds(net.edges.size()), succs(net.edges.size());
  for (const Edge& e : net.edges) {
    preds[predFill[e.succ]++] = &e;
    succs[succFill[e.pred]++] = &e;
  }
  std::vector<int> order, inDegree(n);
  order.reserve(n);
  for (int i = 0; i < n; ++i)
    if ((inDegree[i] = predBegin[i + 1] - predBegin[i]) == 0) order.push_back(i);
  for (size_t h = 0; h < order.size(); ++h)
    for (int l = succBegin[order[h]]; l < succBegin[order[h] + 1]; ++l)
      if (--inDegree[succs[l]->succ] == 0) order.push_back(succs[l]->succ);

  std::vector<std::int64_t> es(n), ef(n), ls(n), lf(n);
  std::int64_t pe = 0;
  for (int v : order) {
    const int d = net.dur[v];
    std::int64_t s = 0;
    for (int l = predBegin[v]; l < predBegin[v + 1]; ++l) {
      const Edge& e = *preds[l];
      switch (e.type) {
        case 1:
          s = std::max(s, ef[e.pred] + 1 + e.lag);
          break;
        case 2:
          s = std::max(s, es[e.pred] + e.lag);
          break;
        case 3:
          s = std::max(s, ef[e.pred] + e.lag - d + 1);
          break;
        default:
          s = std::max(s, es[e.pred] + e.lag - d);
          break;
      }
    }
    es[v] = s;
    ef[v] = s + std::max(d, 1) - 1;
    pe = std::max(pe, ef[v]);
  }
  std::int64_t lo = 0;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int v = *it;
    const int d = net.dur[v];
    std::int64_t f = pe;
    for (int l = succBegin[v]; l < succBegin[v + 1]; ++l) {
      const Edge& e = *succs[l];
      switch (e.type) {
        case 1:
          f = std::min(f, ls[e.succ] - 1 - e.lag);
          break;
        case 2:
          f = std::min(f, ls[e.succ] - e.lag + d - 1);
          break;
        case 3:
          f = std::min(f, lf[e.succ] - e.lag);
          break;
        default:
          f = std::min(f, lf[e.succ] - e.lag + d);
          break;
      }
    }
    lf[v] = f;
    ls[v] = f - std::max(d, 1) + 1;
    lo = std::min(lo, ls[v]);
  }
  WorkDays days(net);
  days.Cover(lo, pe);
  out.es.resize(n);
  out.ef.resize(n);
  out.ls.resize(n);
  out.lf.resize(n);
  for (int v = 0; v < n; ++v) {
    out.es[v] = days.Date(es[v]);
    out.ef[v] = days.Date(ef[v]);
    out.ls[v] = days.Date(ls[v]);
    out.lf[v] = days.Date(lf[v]);
  }
}

// ---- The benchmark --------------------------------------------------------------
//
// Five repetitions of each; the ratios pair the repetitions by number with the
// baseline's of the same run and print min / median / max. Each row also
// counts the page faults of its timed part per iteration: a fault is the first
// touch of a fresh page (a huge page counts once; memory the system has to
// find and clear costs tens of microseconds a 4 KiB page on a virtual
// machine). The baseline's first touches fall into the untimed runs that size
// its iteration count, while a first calculation runs once a repetition; so
// that both are timed in a process that has run them before, each size's
// first calculation is preceded by one untimed first calculation of another
// freshly built plan, whose time is shown as `cold_ms` (the first row of the
// size): what a process pays the first time it calculates a plan that large.

// Minor page faults of the process so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct Fixture {
  Input in;
  std::unique_ptr<TVXProject> project;  // calculated once, for the re-calculations
};

Fixture& FixtureFor(int n, bool backward) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[{n, backward}];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->in = Generate(n);
    slot->project = BuildProject(slot->in, backward);
    slot->project->Calculate();
  }
  return *slot;
}

// The first calculation of a freshly built plan: every date changes.
void BM_FirstCalculate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool backward = state.range(1) != 0;
  const Input& in = FixtureFor(n, backward).in;
  static std::set<std::pair<int, bool>> warmed;
  if (warmed.insert({n, backward}).second) {
    auto project = BuildProject(in, backward);
    const auto start = std::chrono::steady_clock::now();
    project->Calculate();
    state.counters["cold_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto project = BuildProject(in, backward);
    const long before = MinorFaults();
    state.ResumeTiming();
    project->Calculate();
    state.PauseTiming();
    faults += MinorFaults() - before;
    project.reset();
    state.ResumeTiming();
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  state.SetLabel(backward ? "backward" : "forward");
}

// A calculation of a plan that is already placed: nothing changes.
void BM_Calculate(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<int>(state.range(0)), state.range(1) != 0);
  const long before = MinorFaults();
  for (auto _ : state) f.project->Calculate();
  state.counters["faults"] =
      benchmark::Counter(static_cast<double>(MinorFaults() - before), benchmark::Counter::kAvgIterations);
  state.SetLabel(state.range(1) != 0 ? "backward" : "forward");
}

void BM_BareCpm(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<int>(state.range(0)), false);
  Dates dates;
  const long before = MinorFaults();
  for (auto _ : state) {
    BareCpm(f.in.net, dates);
    benchmark::DoNotOptimize(dates.es.data());
  }
  state.counters["faults"] =
      benchmark::Counter(static_cast<double>(MinorFaults() - before), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_BareCpm)->Arg(1000)->Arg(10000)->Arg(100000)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCalculate)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calculate)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

void PrintRatios(const kwbench::TimeKeepingReporter& times) {
  kwbench::TimeKeepingReporter::PrintRatioHeader(
      "Calculate relative to the bare critical-path computation (goals at 100k: first <= 3x, again <= 2x):");
  for (const char* n : {"1000", "10000", "100000"})
    for (const char* dir : {"0", "1"}) {
      const std::string args = std::string(n) + "/" + dir;
      const std::string what = std::string(n) + (dir[0] == '0' ? " forward" : " backward");
      times.PrintRatio("first calculation, " + what, "BM_FirstCalculate/" + args, std::string("BM_BareCpm/") + n);
      times.PrintRatio("calculation again, " + what, "BM_Calculate/" + args, std::string("BM_BareCpm/") + n);
    }
}

}  // namespace

int main(int argc, char** argv) { return kwbench::RunWithRatios(argc, argv, PrintRatios); }
