// Building a project: every node by InsertChild with its TaskID, then two
// predecessor links per task by TaskID. The baseline builds the same plan into
// a vector of plain structs with a hash map from TaskID to position.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/model/project.h"
#include "tools/model/testing/project_generator.h"

namespace {

using namespace KWPrjStruct;
using KWPrjStruct::testing::TGeneratedPlan;
using KWPrjStruct::testing::TGeneratorOptions;
using KWPrjStruct::testing::TPlanShape;

const TGeneratedPlan& Plan(int nodes, TPlanShape shape) {
  static std::unordered_map<long long, TGeneratedPlan> plans;
  const long long key = nodes * 4LL + static_cast<int>(shape);
  auto it = plans.find(key);
  if (it == plans.end()) {
    TGeneratorOptions options;
    options.Nodes = nodes;
    options.Shape = shape;
    options.Seed = 7;
    it = plans.emplace(key, KWPrjStruct::testing::GeneratePlan(options)).first;
  }
  return it->second;
}

// As a loader builds it: ReadingData set (no WBS codes, no roll-ups).
void BM_BuildLoading(benchmark::State& state, TPlanShape shape) {
  const TGeneratedPlan& plan = Plan(static_cast<int>(state.range(0)), shape);
  for (auto _ : state) {
    auto project = std::make_unique<TVXProject>();
    TTaskData::ReadingData = true;
    KWPrjStruct::testing::BuildProject(*project, plan);
    TTaskData::ReadingData = false;
    benchmark::DoNotOptimize(project->TaskLinkIterator.Count());
    state.PauseTiming();  // the destruction is not part of the build
    project.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(plan.Nodes.size()));
}

// As a user builds it: WBS codes generated, edits tracked, roll-ups run.
void BM_BuildInteractive(benchmark::State& state, TPlanShape shape) {
  const TGeneratedPlan& plan = Plan(static_cast<int>(state.range(0)), shape);
  for (auto _ : state) {
    auto project = std::make_unique<TVXProject>();
    for (int level = 0; level < 8; ++level) {
      auto* rule = new TWBSRule;
      rule->Length = 8;  // room for 100,000 siblings
      project->WBSRules.Add(rule);
    }
    KWPrjStruct::testing::BuildProject(*project, plan);
    benchmark::DoNotOptimize(project->TaskLinkIterator.Count());
    state.PauseTiming();
    project.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(plan.Nodes.size()));
}

struct PlainNode {
  int Parent;
  std::string TaskID;
  double CostDays;
  std::vector<int> Front;
  std::vector<int> Late;
};

void BM_BuildBaseline(benchmark::State& state, TPlanShape shape) {
  const TGeneratedPlan& plan = Plan(static_cast<int>(state.range(0)), shape);
  for (auto _ : state) {
    std::vector<PlainNode> nodes;
    std::unordered_map<std::string, int> byId;
    for (const auto& g : plan.Nodes) {
      byId.emplace(g.TaskID, static_cast<int>(nodes.size()));
      nodes.push_back({g.Parent, g.TaskID, g.CostDays, {}, {}});
    }
    for (const auto& l : plan.Links) {
      auto it = byId.find(plan.Nodes[static_cast<std::size_t>(l.Front)].TaskID);
      if (it == byId.end())
        continue;
      nodes[static_cast<std::size_t>(l.Task)].Front.push_back(it->second);
      nodes[static_cast<std::size_t>(it->second)].Late.push_back(l.Task);
    }
    benchmark::DoNotOptimize(nodes.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(plan.Nodes.size()));
}

// Five repetitions, each in the same process: the first build of a size
// meets fresh memory, the later ones reuse the blocks the earlier freed.
#define KW_BUILD_BENCH(fn, shape, kind)                                                   \
  BENCHMARK_CAPTURE(fn, shape, kind)                                                      \
      ->Arg(1000)->Arg(10000)->Arg(100000)->Repetitions(5)->Unit(benchmark::kMillisecond)
KW_BUILD_BENCH(BM_BuildBaseline, flat, TPlanShape::Flat);
KW_BUILD_BENCH(BM_BuildLoading, flat, TPlanShape::Flat);
KW_BUILD_BENCH(BM_BuildInteractive, flat, TPlanShape::Flat);
KW_BUILD_BENCH(BM_BuildBaseline, balanced, TPlanShape::Balanced);
KW_BUILD_BENCH(BM_BuildLoading, balanced, TPlanShape::Balanced);
KW_BUILD_BENCH(BM_BuildInteractive, balanced, TPlanShape::Balanced);

} // namespace
