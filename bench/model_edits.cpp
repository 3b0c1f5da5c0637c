// Single edits of an interactive session on a balanced project (fan-out 10):
// moving a task across the tree, re-parenting it under another summary,
// deleting a top-level summary (about a tenth of the project), folding and
// expanding the top summary with all its rows shown, and one date change on a
// leaf. The baseline moves the same number of pointers in a plain vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tools/model/project.h"
#include "tools/model/testing/project_generator.h"

namespace {

using namespace KWPrjStruct;

std::unique_ptr<TVXProject> Balanced(int nodes) {
  KWPrjStruct::testing::TGeneratorOptions options;
  options.Nodes = nodes;
  options.Shape = KWPrjStruct::testing::TPlanShape::Balanced;
  options.Seed = 11;
  return KWPrjStruct::testing::GenerateProject(options);
}

TVXPrjObject* FirstTaskBelow(TVXPrjObject* node) {
  while (node->ChildCount() > 0)
    node = node->GetChild(0);
  return node;
}

// Shows every row of the first top-level summary.
void ExpandTop(TVXProject& p) {
  TVXPrjObject* top = p.GetChild(0);
  p.ExpandFoldIterator.Fold(0);
  for (TVXPrjObject* n : p.PreorderNodes())
    if (n != top && n->ChildCount() > 0)
      n->Expanded = true;
  p.ExpandFoldIterator.Expand(0);
}

void BM_MoveTask(benchmark::State& state) {
  auto p = Balanced(static_cast<int>(state.range(0)));
  TVXPrjObject* task = FirstTaskBelow(p->GetChild(0));
  TVXPrjObject* far = p->TaskIterator[p->TaskIterator.Count() - 1];  // deep in the last summary
  TVXPrjObject* home = task->Parent()->GetChild(1);
  bool out = true;
  for (auto _ : state) {
    p->MoveTask(task->Index, out ? far->Index : home->Index);
    out = !out;
  }
}

void BM_AddChildTask(benchmark::State& state) {
  auto p = Balanced(static_cast<int>(state.range(0)));
  TVXPrjObject* task = FirstTaskBelow(p->GetChild(0));
  TVXPrjObject* home = task->Parent();
  TVXPrjObject* away = p->TaskIterator[p->TaskIterator.Count() - 1]->Parent();
  bool out = true;
  for (auto _ : state) {
    p->AddChildTask(task->Index, out ? away->Index : home->Index);
    out = !out;
  }
}

void BM_DeleteTopSummary(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto p = Balanced(static_cast<int>(state.range(0)));
    TVXPrjObject* top = p->GetChild(0);
    state.counters["subtree"] = static_cast<double>(top->SubtreeSize());
    state.ResumeTiming();
    p->DeleteChild(top);
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
}

// Letting go of a whole plan: Clear keeps the project, the destructor ends it.
void BM_ClearProject(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto p = Balanced(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    p->Clear();
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
}

void BM_DestroyProject(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto p = Balanced(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    p.reset();
  }
}

// A move to the top level rebuilds the WBS codes of the whole tree.
void BM_MoveTaskToTopLevel(benchmark::State& state) {
  auto p = Balanced(static_cast<int>(state.range(0)));
  TVXPrjObject* task = FirstTaskBelow(p->GetChild(0));
  TVXPrjObject* home = task->Parent()->GetChild(1);
  bool out = true;
  for (auto _ : state) {
    p->MoveTask(task->Index, out ? -1 : home->Index);
    out = !out;
  }
}

void BM_FoldExpandTop(benchmark::State& state) {
  auto p = Balanced(static_cast<int>(state.range(0)));
  ExpandTop(*p);
  state.counters["rows"] = p->ExpandFoldIterator.Count();
  bool fold = true;
  for (auto _ : state) {
    if (fold)
      p->ExpandFoldIterator.Fold(0);
    else
      p->ExpandFoldIterator.Expand(0);
    fold = !fold;
  }
}

void BM_SetStartDateOnLeaf(benchmark::State& state) {
  auto p = Balanced(static_cast<int>(state.range(0)));
  TVXPrjObject* task = FirstTaskBelow(p->GetChild(0));
  double day = 45719;
  for (auto _ : state) {
    task->SetStartDate(day);
    day = day == 45719 ? 45720 : 45719;
  }
}

// The physical floor of one edit: erase and re-insert one pointer at the front
// of a vector as long as the project.
void BM_EditBaseline(benchmark::State& state) {
  std::vector<void*> list(static_cast<std::size_t>(state.range(0)), nullptr);
  for (auto _ : state) {
    // Both halves of erase-then-insert at the front, written out (the vector
    // never changes size, which the compiler cannot see through insert).
    void* first = list.front();
    std::move(list.begin() + 1, list.end(), list.begin());
    benchmark::DoNotOptimize(list.data());
    std::move_backward(list.begin(), list.end() - 1, list.end());
    list.front() = first;
    benchmark::DoNotOptimize(list.data());
  }
}

BENCHMARK(BM_EditBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveTask)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveTaskToTopLevel)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddChildTask)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteTopSummary)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearProject)->Arg(100000)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DestroyProject)->Arg(100000)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FoldExpandTop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetStartDateOnLeaf)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
