// Seeded random projects for tests and benchmarks: flat, balanced and
// reversed-chain shapes, mixed link types and lags, durations and holidays.
// The same seed and options always give the same plan.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/model/project.h"

namespace KWPrjStruct::testing {

enum class TPlanShape {
  Flat,           // every task at the top level
  Balanced,       // summaries with FanOut children down to tasks at the leaves
  ReversedChain,  // flat; task i depends on task i + 1 (links against tree order)
};

struct TGeneratorOptions {
  int Nodes = 1000;        // tasks and summaries together
  TPlanShape Shape = TPlanShape::Flat;
  int FanOut = 10;         // children per summary (Balanced)
  int LinksPerTask = 2;    // predecessors drawn among earlier tasks (Flat, Balanced)
  int FsPercent = 70;      // the rest split evenly over SS, FF and SF
  int MinLag = -2;
  int MaxLag = 5;
  int MinDuration = 0;     // 0 gives milestones
  int MaxDuration = 20;
  int HolidaysPerYear = 20;
  int Years = 2;           // holidays are drawn over this many years from Start
  TDateTime Start = 45719; // Monday 3 March 2025
  std::uint64_t Seed = 1;
};

// A plan as plain data, so that baselines and reference code use the same input.
struct TGenNode {
  int Parent;              // index of the parent node, -1 for the top level
  TTaskType Kind;          // ttTask or ttAbstractTask
  std::string TaskID;
  double CostDays;
};

struct TGenLink {
  int Task;                // successor node index
  int Front;               // predecessor node index
  TFrontType Type;
  double Lag;
};

struct TGeneratedPlan {
  std::vector<TGenNode> Nodes;   // in preorder
  std::vector<TGenLink> Links;   // in the order they are added
  std::vector<TDateTime> Holidays;
  TDateTime Start = 0;
};

TGeneratedPlan GeneratePlan(const TGeneratorOptions& options);

// n tasks in layers of 20; each task after the first layer has one or two
// predecessors in the layer before (1.5 on average).
TGeneratedPlan GenerateLayeredDag(int n);

// n tasks in hubs of 1,000 links: every 1,001st task fans out to the 1,000
// after it, which all lead into the next hub.
TGeneratedPlan GenerateHubs(int n);

// Inserts the plan's nodes under the project root in order (InsertChild,
// SetTaskID, SetCostDays), then adds every link by TaskID (AddFrontTaskImpl,
// SetType, SetFreeTime). Calendar holidays and the project start are set too.
// Returns the created nodes by plan index.
std::vector<TVXPrjObject*> BuildProject(TVXProject& project, const TGeneratedPlan& plan);

// GeneratePlan and BuildProject in one step, with ReadingData set while the
// project is built (as a loader would).
std::unique_ptr<TVXProject> GenerateProject(const TGeneratorOptions& options);

} // namespace KWPrjStruct::testing
