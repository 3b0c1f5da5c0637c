/*
 * Builds test projects from a seeded mt19937_64. GeneratePlan first produces a plan as plain data:
 * nodes in preorder, then links among the leaf tasks, then holiday dates. All draws come from one
 * engine, so they happen in a fixed order. BuildProject turns a plan into a project, and
 * GenerateProject does both steps with ReadingData set. GenerateLayeredDag and GenerateHubs build
 * fixed shapes without any randomness.
 */
#include "tools/model/testing/project_generator.h"

#include <algorithm>
#include <random>

namespace KWPrjStruct::testing {

namespace {

class TRandom {
public:
  explicit TRandom(std::uint64_t seed) : engine(seed) {}
  int Between(int low, int high) {  // both included
    return std::uniform_int_distribution<int>(low, high)(engine);
  }

private:
  std::mt19937_64 engine;
};

TFrontType DrawType(TRandom& random, int fsPercent) {
  // Example with fsPercent 70: rolls 0 to 69 give FS. Rolls 70 to 79 scale to 0 (SS), 80 to 89 to
  // 1 (FF), and 90 to 99 to 2 (SF).
  const int roll = random.Between(0, 99);
  if (roll < fsPercent)
    return ftFinishStart;
  const int rest = (roll - fsPercent) * 3 / std::max(1, 100 - fsPercent);
  return rest == 0 ? ftStartStart : rest == 1 ? ftFinishFinish : ftStartFinish;
}

void AddBalanced(TGeneratedPlan& plan, const TGeneratorOptions& o, TRandom& random, int parent,
                 int level, int levels) {
  const int index = static_cast<int>(plan.Nodes.size());
  // Levels below levels-1 become summaries and the last level becomes tasks. Children stop once
  // the node budget is reached, so late summaries can have fewer than FanOut children, or none.
  const bool summary = level < levels - 1;
  if (summary) {
    plan.Nodes.push_back({parent, ttAbstractTask, "S" + std::to_string(index), 0});
    for (int k = 0; k < o.FanOut && static_cast<int>(plan.Nodes.size()) < o.Nodes; ++k)
      AddBalanced(plan, o, random, index, level + 1, levels);
  } else {
    plan.Nodes.push_back({parent, ttTask, "T" + std::to_string(index),
                          static_cast<double>(random.Between(o.MinDuration, o.MaxDuration))});
  }
}

} // namespace

TGeneratedPlan GeneratePlan(const TGeneratorOptions& o) {
  TGeneratedPlan plan;
  plan.Start = o.Start;
  TRandom random(o.Seed);
  plan.Nodes.reserve(static_cast<std::size_t>(std::max(0, o.Nodes)));

  if (o.Shape == TPlanShape::Balanced) {
    // Enough levels for a complete tree of FanOut to hold every node.
    int levels = 1;
    long long capacity = 1, width = 1;
    // Example: FanOut 10 and 1000 nodes take capacity from 1 to 11, 111 and 1111, so levels is 4.
    // Each top subtree then holds 111 nodes; nine of them make 999, and the last node added is a
    // summary with no children.
    while (capacity < o.Nodes) {
      width *= std::max(2, o.FanOut);
      capacity += width;
      ++levels;
    }
    // Top-level summaries until the node budget is spent.
    while (static_cast<int>(plan.Nodes.size()) < o.Nodes)
      AddBalanced(plan, o, random, -1, 1, std::max(2, levels));
  } else {
    for (int i = 0; i < o.Nodes; ++i)
      plan.Nodes.push_back({-1, ttTask, "T" + std::to_string(i),
                            static_cast<double>(random.Between(o.MinDuration, o.MaxDuration))});
  }

  // Links join only ttTask nodes, addressed by their index in Nodes.
  std::vector<int> tasks;
  for (int i = 0; i < static_cast<int>(plan.Nodes.size()); ++i)
    if (plan.Nodes[static_cast<std::size_t>(i)].Kind == ttTask)
      tasks.push_back(i);

  if (o.Shape == TPlanShape::ReversedChain) {
    // Each task takes the next task as its predecessor, as FS with lag 0.
    for (std::size_t k = 0; k + 1 < tasks.size(); ++k)
      plan.Links.push_back({tasks[k], tasks[k + 1], ftFinishStart, 0});
  } else {
    for (std::size_t k = 1; k < tasks.size(); ++k) {
      // A task gets at most LinksPerTask predecessors, and never more than the k tasks before it.
      const int links = std::min<int>(o.LinksPerTask, static_cast<int>(k));
      int lastFront = -1;
      for (int l = 0; l < links; ++l) {
        // Predecessors among the earlier tasks, mostly close by.
        const int back = random.Between(1, static_cast<int>(std::min<std::size_t>(k, 50)));
        const int front = tasks[k - static_cast<std::size_t>(back)];
        // Only a repeat of the previous draw is skipped, and skipped draws are not redrawn.
        if (front == lastFront)
          continue;
        lastFront = front;
        plan.Links.push_back({tasks[k], front, DrawType(random, o.FsPercent),
                              static_cast<double>(random.Between(o.MinLag, o.MaxLag))});
      }
    }
  }

  for (int y = 0; y < o.Years; ++y) {
    std::vector<int> days;
    // The cap of 364 lets the loop for distinct days finish. Days 1 to 364 are added to Start +
    // 365*y.
    while (static_cast<int>(days.size()) < std::min(o.HolidaysPerYear, 364)) {
      const int day = random.Between(1, 364);
      if (std::find(days.begin(), days.end(), day) == days.end())
        days.push_back(day);
    }
    for (int day : days)
      plan.Holidays.push_back(o.Start + 365.0 * y + day);
  }
  return plan;
}

std::vector<TVXPrjObject*> BuildProject(TVXProject& project, const TGeneratedPlan& plan) {
  project.SetStartDate(plan.Start);
  for (TDateTime day : plan.Holidays)
    project.Calendar.AddHoliday(day);
  std::vector<TVXPrjObject*> nodes;
  nodes.reserve(plan.Nodes.size());
  for (const TGenNode& g : plan.Nodes) {
    // Nodes is in preorder, so each parent is created before its children.
    TVXPrjObject* parent = g.Parent < 0 ? &project : nodes[static_cast<std::size_t>(g.Parent)];
    TVXPrjObject* node = parent->InsertChild(parent->ChildCount(), g.Kind);
    node->SetTaskID(g.TaskID);
    node->SetName(g.TaskID);
    node->SetCostDays(g.CostDays);
    nodes.push_back(node);
  }
  for (const TGenLink& l : plan.Links) {
    TVXPrjObject* task = nodes[static_cast<std::size_t>(l.Task)];
    TVXTaskLink* link = task->AddFrontTaskImpl(plan.Nodes[static_cast<std::size_t>(l.Front)].TaskID);
    // AddFrontTaskImpl returns null when the TaskID is not found; that link is skipped.
    if (link) {
      link->SetType(l.Type);
      link->SetFreeTime(l.Lag);
    }
  }
  return nodes;
}

std::unique_ptr<TVXProject> GenerateProject(const TGeneratorOptions& options) {
  auto project = std::make_unique<TVXProject>();
  const bool saved = TTaskData::ReadingData;
  TTaskData::ReadingData = true;
  try {
    BuildProject(*project, GeneratePlan(options));
  } catch (...) {
    // ReadingData is restored on both exits, including when an exception is thrown.
    TTaskData::ReadingData = saved;
    throw;
  }
  TTaskData::ReadingData = saved;
  return project;
}

TGeneratedPlan GenerateLayeredDag(int n) {
  TGeneratedPlan plan;
  plan.Start = 45719;
  constexpr int kWidth = 20;
  for (int i = 0; i < n; ++i) {
    plan.Nodes.push_back({-1, ttTask, "T" + std::to_string(i), 1.0 + i % 5});
    if (i < kWidth) continue;
    // layerStart is the first index of the previous layer. Example: i = 25 gives layerStart 0 and
    // a first predecessor T15 (175 % 20). Because 25 is odd, it also gets T10 (330 % 20).
    const int layerStart = i / kWidth * kWidth - kWidth;
    plan.Links.push_back({i, layerStart + (i * 7) % kWidth, ftFinishStart, 0});
    if (i % 2) plan.Links.push_back({i, layerStart + (i * 13 + 5) % kWidth, ftFinishStart, 0});
  }
  return plan;
}

TGeneratedPlan GenerateHubs(int n) {
  TGeneratedPlan plan;
  plan.Start = 45719;
  constexpr int kSpan = 1001;
  for (int i = 0; i < n; ++i) {
    plan.Nodes.push_back({-1, ttTask, "T" + std::to_string(i), 1.0 + i % 4});
    // Hubs fall on multiples of 1001. Every other task links to its own hub, and each hub after
    // the first links to the 1000 non-hubs before it; for example, T1001 takes T1 to T1000.
    const int hub = i / kSpan * kSpan;
    if (i != hub) plan.Links.push_back({i, hub, ftFinishStart, 0});
    else if (i > 0)
      for (int k = hub - kSpan + 1; k < hub; ++k) plan.Links.push_back({i, k, ftFinishStart, 0});
  }
  return plan;
}

} // namespace KWPrjStruct::testing
