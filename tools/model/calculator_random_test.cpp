// TCalculator on random plans: against the plain reference scheduler, and
// the properties every unconstrained plan must have whichever way it is
// calculated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "tools/model/calculator.h"
#include "tools/model/model.h"
#include "tools/model/testing/project_generator.h"
#include "tools/model/testing/reference_scheduler.h"

namespace KWPrjStruct {
namespace {

constexpr double kSat1Mar2025 = 45717;

// One random plan, as data both schedulers can be given.
struct PlanData {
  // Index of the task is its position in PlanData::tasks. plan keeps 1 unless constraints are
  // requested; limited is set only together with a drawn kind of 3..8, and stays 0 for plan 1 and
  // 2.
  struct Task {
    double days;
    int plan = 1;
    double limited = 0;
  };
  // pred and succ are task indexes, and pred always comes earlier in the shuffled order. type is
  // 1..4 and lag may carry a half day.
  struct Link {
    int pred, succ, type;
    double lag;
  };
  std::vector<Task> tasks;
  std::vector<Link> links;
  std::vector<double> holidays;
  int planType = 1;
  // Start is two days after kSat1Mar2025 and end is 200 days after it. Both are handed unchanged
  // to the model and to the reference.
  double start = kSat1Mar2025 + 2, end = kSat1Mar2025 + 200;
};

// Links run forward in a shuffled order, 70% FS and 10% each of SS, FF, SF,
// lags -2..5 (some fractional), durations 0..20 (some fractional), 20
// holidays in the year.
PlanData RandomPlanData(std::mt19937& rng, int n, int planType, bool constraints) {
  PlanData s;
  s.planType = planType;
  std::uniform_int_distribution<int> day(0, 364), dur(0, 20), lag(-2, 5), pick(0, 99), kind(3, 8);
  // Twenty independent draws over one year, so the same holiday can appear twice.
  for (int i = 0; i < 20; ++i) s.holidays.push_back(kSat1Mar2025 + day(rng));
  for (int i = 0; i < n; ++i) {
    // One task in five gets 0.6 extra days. A draw of 0 then gives a task with no whole day and a
    // fraction, which the calculator treats as a 0-day task.
    PlanData::Task t{dur(rng) + (pick(rng) < 20 ? 0.6 : 0.0)};
    // About 6% get a constraint kind with a date. Of the rest, a second draw under 4 gives plan 2,
    // which has no date.
    if (constraints && pick(rng) < 6) {
      t.plan = kind(rng);
      // day/4 is integer division, so the offset runs from -10 to 81. With the start at +2, the
      // first twelve offsets fall before the project start.
      t.limited = kSat1Mar2025 + day(rng) / 4 - 10;  // some before the project start
    } else if (constraints && pick(rng) < 4) {
      t.plan = 2;
    }
    s.tasks.push_back(t);
  }
  // The shuffled permutation hides the direction of the links from index order. Index order is
  // also tree order when Identity is used.
  std::vector<int> perm(n);
  for (int i = 0; i < n; ++i) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  // Each task at permutation position i ≥ 1 gets two links from positions below i. The network is
  // therefore acyclic and has 2(n-1) links, and the same pair may be drawn twice.
  for (int i = 1; i < n; ++i)
    for (int k = 0; k < 2; ++k) {
      std::uniform_int_distribution<int> earlier(0, i - 1);
      const int p = pick(rng);
      // The draw p maps 0..69 to type 1, 70..79 to type 2, 80..89 to type 3 and 90..99 to type 4.
      // A second draw under 15 adds half a day to the lag.
      s.links.push_back({perm[earlier(rng)], perm[i],
                         p < 70   ? 1
                         : p < 80 ? 2
                         : p < 90 ? 3
                                  : 4,
                         lag(rng) + (pick(rng) < 15 ? 0.5 : 0.0)});
    }
  return s;
}

// Builds the plan in the model; `order` gives the position of each task in
// the tree (and so in TaskIterator). `made` receives the links in the order
// of s.links.
std::unique_ptr<TVXProject> BuildModel(const PlanData& s, const std::vector<int>& order,
                                       std::vector<TVXTaskLink*>* made = nullptr) {
  auto p = std::make_unique<TVXProject>();
  // The seven flags are set with both end flags off, the same setting the weekday plans in
  // calculator_test use.
  p->Calendar.SetCalendar(0, 1, 1, 1, 1, 1, 0);
  for (double h : s.holidays) p->Calendar.AddHoliday(h);
  p->SetPlanType(static_cast<TPlanType>(s.planType));
  p->SetStartDate(s.start);
  p->SetEndDate(s.end);
  std::vector<TVXTask*> tasks(s.tasks.size());
  // Tree position k receives task order[k]. tasks[i] still refers to plan index i, so the links
  // below can be made by index whatever the order.
  for (int i : order) {
    auto* t = static_cast<TVXTask*>(p->InsertChild(p->ChildCount(), ttTask));
    t->SetTaskID("T" + std::to_string(i));
    t->SetName("T" + std::to_string(i));
    t->SetCostDays(s.tasks[i].days);
    t->SetPlanType(static_cast<TPlanType>(s.tasks[i].plan));
    // Both limit dates take the same value, which is 0 for tasks without a dated constraint.
    t->LimitedStartDate = t->LimitedEndDate = s.tasks[i].limited;
    tasks[i] = t;
  }
  for (const PlanData::Link& l : s.links) {
    // The link hangs on the successor and names the predecessor by the ID set above. The IDs must
    // therefore be in place before any link is made.
    TVXTaskLink* link = tasks[l.succ]->AddFrontTaskImpl("T" + std::to_string(l.pred));
    link->SetType(static_cast<TFrontType>(l.type));
    link->SetFreeTime(l.lag);
    // made[j] and s.links[j] describe the same link. The edit test relies on this pairing to
    // change a link in both places.
    if (made) made->push_back(link);
  }
  return p;
}

std::vector<int> Identity(size_t n) {
  std::vector<int> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int>(i);
  return v;
}

// Tasks are added in index order and the links then pass plan indexes straight through, so task i
// of the plan is task i of the reference.
kwtest::RefPlan BuildReference(const PlanData& s) {
  kwtest::RefPlan r;
  r.holidays = s.holidays;
  r.planType = s.planType;
  r.start = s.start;
  r.end = s.end;
  for (size_t i = 0; i < s.tasks.size(); ++i) {
    const int t = r.AddTask("T" + std::to_string(i), s.tasks[i].days, s.tasks[i].plan);
    r.tasks[t].limitedStart = r.tasks[t].limitedEnd = s.tasks[i].limited;
  }
  for (const PlanData::Link& l : s.links) r.AddLink(l.pred, l.succ, l.type, l.lag);
  return r;
}

// Looks a task up by ID, so the result does not depend on its tree position. Tasks moved by
// MoveTask are still found.
TVXTask* TaskOf(TVXProject& p, int i) { return p.TaskByID("T" + std::to_string(i)); }

// ---- Against the reference ------------------------------------------------------

struct DiffCase {
  int planType;
  bool constraints;
};

// Dates are compared exactly as doubles. ASSERT leaves only this helper, so the first mismatching
// field ends the check for every later task in that round.
void ExpectSameAsReference(TVXProject& project, const kwtest::RefPlan& ref) {
  ASSERT_EQ(project.StartDate, ref.start);
  ASSERT_EQ(project.EndDate, ref.end);
  for (size_t i = 0; i < ref.tasks.size(); ++i) {
    SCOPED_TRACE("task " + std::to_string(i));
    const TVXTask* t = TaskOf(project, static_cast<int>(i));
    const kwtest::RefTask& r = ref.tasks[i];
    ASSERT_EQ(t->ASAP_StartDate, r.asapStart);
    ASSERT_EQ(t->ASAP_EndDate, r.asapEnd);
    ASSERT_EQ(t->ALAP_StartDate, r.alapStart);
    ASSERT_EQ(t->ALAP_EndDate, r.alapEnd);
    ASSERT_EQ(t->StartDate, r.start);
    ASSERT_EQ(t->EndDate, r.end);
    ASSERT_EQ(t->Critical, r.critical);
    ASSERT_EQ(t->TotalDiff, r.totalDiff);
    ASSERT_EQ(t->FreeDays, r.freeDays);
  }
}

class CalcAgainstReference : public ::testing::TestWithParam<DiffCase> {};

TEST_P(CalcAgainstReference, EveryDateFlagAndFloat) {
  const DiffCase c = GetParam();
  // The seed is distinct for each of the four cases. For example, backward with constraints gives
  // 500 + 4 + 1 = 505.
  std::mt19937 rng(500 + c.planType * 2 + c.constraints);
  for (int round = 0; round < 25; ++round) {
    // Plans grow from 2 to 2 + 24·12 = 290 tasks.
    const int n = 2 + round * 12;
    const PlanData data = RandomPlanData(rng, n, c.planType, c.constraints);
    // Tree order equals index order here; other tree orders are covered by the Shuffled property
    // check.
    auto project = BuildModel(data, Identity(data.tasks.size()));
    kwtest::RefPlan ref = BuildReference(data);
    project->Calculate();
    kwtest::RefScheduler(ref).Calculate();
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameAsReference(*project, ref);
  }
}

// Names come out as ForwardFree, BackwardFree, ForwardConstrained and BackwardConstrained.
INSTANTIATE_TEST_SUITE_P(Plans, CalcAgainstReference,
                         ::testing::Values(DiffCase{1, false}, DiffCase{2, false}, DiffCase{1, true},
                                           DiffCase{2, true}),
                         [](const auto& info) {
                           return std::string(info.param.planType == 1 ? "Forward" : "Backward") +
                                  (info.param.constraints ? "Constrained" : "Free");
                         });

// ---- The same project calculated again after edits ----------------------------------

// The calculator keeps what it read of the link network from one calculation
// to the next; edits that keep, reorder or change the network, a refused
// cycle in between, must all give the reference's answer for the plan as it
// then stands.
TEST(CalcAfterEdits, EveryRecalculationMatchesTheReference) {
  // One 60-task constrained project per direction is built once and then edited and recalculated
  // 50 times. The reference, by contrast, is rebuilt from data every round.
  for (int planType : {1, 2}) {
    std::mt19937 rng(900 + planType);
    PlanData data = RandomPlanData(rng, 60, planType, true);
    std::vector<TVXTaskLink*> links;
    auto project = BuildModel(data, Identity(data.tasks.size()), &links);
    // Draws uniformly from 0..n-1 and needs n > 0. The plan starts with 118 links and only 5 of
    // the 50 rounds delete one, so the list never empties.
    auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // Removes link j and re-adds it at the back of both data.links and links. This keeps the two
    // vectors paired index by index.
    auto relink = [&](size_t j) {  // the link made anew, last among its successor's links
      const PlanData::Link l = data.links[j];
      // The link is deleted through its pointer before the erase, while links[j] still refers to
      // it.
      TaskOf(*project, l.succ)->DelFrontTask(links[j]);
      data.links.erase(data.links.begin() + j);
      links.erase(links.begin() + j);
      TVXTaskLink* link = TaskOf(*project, l.succ)->AddFrontTaskImpl("T" + std::to_string(l.pred));
      link->SetType(static_cast<TFrontType>(l.type));
      link->SetFreeTime(l.lag);
      data.links.push_back(l);
      links.push_back(link);
    };
    // Ten edits, applied as round % 10, so each one runs five times per direction.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"nothing", [] {}},
        {"link type",
         [&] {
           const size_t j = pick(links.size());
           // Cycles the type through 1→2→3→4→1.
           data.links[j].type = data.links[j].type % 4 + 1;
           links[j]->SetType(static_cast<TFrontType>(data.links[j].type));
         }},
        {"link lag",
         [&] {
           const size_t j = pick(links.size());
           // Adding 2.5 makes a whole lag fractional, and makes a lag that already has a half day
           // whole again.
           data.links[j].lag += 2.5;
           links[j]->SetFreeTime(data.links[j].lag);
         }},
        {"link made anew", [&] { relink(pick(links.size())); }},
        {"link deleted",
         [&] {
           const size_t j = pick(links.size());
           TaskOf(*project, data.links[j].succ)->DelFrontTask(links[j]);
           data.links.erase(data.links.begin() + j);
           links.erase(links.begin() + j);
         }},
        {"link moved to the predecessor's predecessor",
         [&] {
           // Scans from a random link and wraps around, for at most one pass, looking for a link
           // whose predecessor has a predecessor of its own. If none is found, the edit does
           // nothing.
           for (size_t j = pick(links.size()), tries = 0; tries < links.size();
                ++tries, j = (j + 1) % links.size()) {
             const PlanData::Link l = data.links[j];
             const auto before = std::find_if(data.links.begin(), data.links.end(),
                                              [&](const PlanData::Link& k) { return k.succ == l.pred; });
             if (before == data.links.end()) continue;
             // The new predecessor already reaches the successor through the old one, so the move
             // cannot close a cycle.
             data.links[j].pred = before->pred;
             relink(j);  // the same successor and place in the network, another predecessor
             return;
           }
         }},
        {"task moved",
         [&] {
           const int n = static_cast<int>(data.tasks.size());
           // Only the tree order changes; data is untouched. The reference has no tree, so the
           // schedule must come out the same.
           project->MoveTask(TaskOf(*project, static_cast<int>(pick(n)))->Index,
                             TaskOf(*project, static_cast<int>(pick(n)))->Index);
         }},
        {"constraints dropped, or set on some tasks again",
         [&] {
           // Toggles between states. If any task is constrained, every task becomes plan 1;
           // otherwise about one task in ten gets a kind from 2..8. Limit dates are redrawn either
           // way.
           const bool any = std::any_of(data.tasks.begin(), data.tasks.end(),
                                        [](const PlanData::Task& t) { return t.plan != 1; });
           for (size_t i = 0; i < data.tasks.size(); ++i) {
             PlanData::Task& t = data.tasks[i];
             t.plan = any || pick(10) != 0 ? 1 : 2 + static_cast<int>(pick(7));  // 2..8
             t.limited = kSat1Mar2025 + static_cast<double>(pick(90)) - 10;
             TVXTask* task = TaskOf(*project, static_cast<int>(i));
             task->SetPlanType(static_cast<TPlanType>(t.plan));
             task->LimitedStartDate = task->LimitedEndDate = t.limited;
           }
           // A constraint may have widened the project's span: it starts again from the plan's.
           project->SetStartDate(data.start);
           project->SetEndDate(data.end);
         }},
        {"lags made whole, or some given a fraction again",
         [&] {
           // Also toggles. If any lag has a fraction, every lag is truncated; otherwise every
           // fifth link (j % 5 == 0) gains half a day.
           const bool any = std::any_of(data.links.begin(), data.links.end(),
                                        [](const PlanData::Link& l) { return l.lag != std::trunc(l.lag); });
           for (size_t j = 0; j < links.size(); ++j) {
             data.links[j].lag = any || j % 5 != 0 ? std::trunc(data.links[j].lag) : data.links[j].lag + 0.5;
             links[j]->SetFreeTime(data.links[j].lag);
           }
         }},
        {"cycle refused, then undone",
         [&] {
           // Adds the reverse of an existing link so that the two tasks form a cycle. data is left
           // unchanged.
           const PlanData::Link& l = data.links[pick(links.size())];
           TVXTask* pred = TaskOf(*project, l.pred);
           TVXTaskLink* back = pred->AddFrontTaskImpl("T" + std::to_string(l.succ));
           EXPECT_THROW(project->Calculate(), sys::Exception);
           // Removing the reverse link restores the acyclic plan. The Calculate after this edit
           // then checks that the refused run left nothing behind.
           pred->DelFrontTask(back);
         }},
    };
    for (int round = 0; round < 50; ++round) {
      // The recalculation follows an edit on the same project, so any network the calculator kept
      // from the previous round is exercised.
      const auto& [what, edit] = edits[round % edits.size()];
      SCOPED_TRACE(std::string(planType == 1 ? "forward" : "backward") + ", round " + std::to_string(round) +
                   ": " + what);
      edit();
      project->Calculate();
      kwtest::RefPlan ref = BuildReference(data);
      kwtest::RefScheduler(ref).Calculate();
      ExpectSameAsReference(*project, ref);
    }
  }
}

// ---- Properties of unconstrained plans ------------------------------------------

// Work-day ordinals: every condition below is stated in them, independently
// of the placement rules.
class Ordinals {
 public:
  explicit Ordinals(const TPrjCale& cal) : cal_(cal) {}
  // Counts work days from a base far before every plan date. The difference of two ordinals is
  // then their distance in work days.
  int operator()(double d) const { return cal_.CountWorkDays(kBase, d); }
  // The finish a successor counts from: a 0-day task finishes the work day
  // before its start.
  int Finish(const TVXTask& t) const {
    // For example, a 0-day or 0.5-day task starting on ordinal 100 finishes at 99, so an FS 0
    // successor may start on ordinal 100, the same day.
    return std::trunc(t.CostDays) == 0 ? (*this)(t.StartDate) - 1 : (*this)(t.EndDate);
  }

 private:
  static constexpr double kBase = kSat1Mar2025 - 4000;
  const TPrjCale& cal_;
};

// Checks each front link of each task against its type's inequality in work days. The model's own
// links are used, so the check covers whatever the plan holds.
void CheckLinksHold(TVXProject& p) {
  Ordinals o(p.Calendar);
  for (int i = 0; i < p.TaskIterator.Count(); ++i) {
    TVXTask* c = p.TaskIterator[i];
    for (int k = 0; k < c->FrontLinks.Count(); ++k) {
      const TVXTaskLink* l = c->FrontLinks[k];
      const TVXTask& pr = *l->FrontTask;
      // The lag is truncated toward zero: 2.9 counts as 2 and -1.5 as -1.
      const int n = static_cast<int>(std::trunc(l->FreeTime));
      SCOPED_TRACE(pr.Name + " -> " + c->Name + " type " + std::to_string(l->Type));
      switch (l->Type) {
        case 1:
          // For FS, a predecessor finishing on ordinal 50 with lag 2 lets the successor start on
          // ordinal 53 at the earliest.
          EXPECT_GE(o(c->StartDate), o.Finish(pr) + 1 + n);
          break;
        case 2:
          EXPECT_GE(o(c->StartDate), o(pr.StartDate) + n);
          break;
        case 3:
          EXPECT_GE(o(c->EndDate), o.Finish(pr) + n);
          break;
        default:
          // For SF, the successor may end the work day before the predecessor's start when the lag
          // is 0.
          EXPECT_GE(o(c->EndDate), o(pr.StartDate) + n - 1);
          break;
      }
    }
  }
}

// A generated plan with its tasks in another tree order (flat plans only).
testing::TGeneratedPlan Shuffled(const testing::TGeneratedPlan& plan, std::mt19937& rng) {
  // order[k] is the old index placed at position k, and where maps each old index to its new one.
  // The links are then renumbered through where.
  std::vector<int> order = Identity(plan.Nodes.size());
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<int> where(order.size());
  testing::TGeneratedPlan out = plan;
  for (size_t k = 0; k < order.size(); ++k) {
    out.Nodes[k] = plan.Nodes[order[k]];
    where[order[k]] = static_cast<int>(k);
  }
  for (testing::TGenLink& l : out.Links) {
    l.Task = where[l.Task];
    l.Front = where[l.Front];
  }
  return out;
}

std::unique_ptr<TVXProject> BuildGenerated(const testing::TGeneratedPlan& plan, int planType) {
  auto p = std::make_unique<TVXProject>();
  // The flag is set only while the plan is built, as the reversed-chain test in calculator_test
  // also does.
  TTaskData::ReadingData = true;
  testing::BuildProject(*p, plan);
  TTaskData::ReadingData = false;
  p->SetPlanType(static_cast<TPlanType>(planType));
  p->SetStartDate(plan.Start);
  // Every generated plan gets an end 400 days after its start, and ReferenceOf uses the same span.
  p->SetEndDate(plan.Start + 400);
  return p;
}

kwtest::RefPlan ReferenceOf(const testing::TGeneratedPlan& plan, int planType) {
  kwtest::RefPlan r;
  r.holidays = plan.Holidays;
  r.planType = planType;
  r.start = plan.Start;
  r.end = plan.Start + 400;
  // Maps each generated node to its reference task. Nodes that are not tasks stay -1 and get no
  // reference task.
  std::vector<int> ref(plan.Nodes.size(), -1);
  for (size_t i = 0; i < plan.Nodes.size(); ++i)
    if (plan.Nodes[i].Kind == ttTask) ref[i] = r.AddTask(plan.Nodes[i].TaskID, plan.Nodes[i].CostDays);
  for (const testing::TGenLink& l : plan.Links) r.AddLink(ref[l.Front], ref[l.Task], l.Type, l.Lag);
  return r;
}

struct PropertyCase {
  int planType;
  testing::TPlanShape shape;
};

class CalcProperties : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(CalcProperties, HoldOnGeneratedNetworks) {
  const PropertyCase c = GetParam();
  // options.Seed gives both directions the same twelve plans; rng only drives the shuffle.
  std::mt19937 rng(77 + c.planType);
  for (int round = 0; round < 12; ++round) {
    testing::TGeneratorOptions options;
    options.Nodes = 20 + round * 40;  // up to 460 nodes
    options.Shape = c.shape;
    // Rounds grow by 40 nodes each, from 20 up to 460.
    options.Seed = 1000 + round;
    const testing::TGeneratedPlan plan = testing::GeneratePlan(options);
    auto p = BuildGenerated(plan, c.planType);
    p->Calculate();
    SCOPED_TRACE("round " + std::to_string(round));
    const TDateTime first = p->StartDate, last = p->EndDate;
    bool criticalAtEnd = false;
    for (int i = 0; i < p->TaskIterator.Count(); ++i) {
      TVXTask& t = *p->TaskIterator[i];
      SCOPED_TRACE(t.TaskID);
      EXPECT_LE(t.ASAP_StartDate, t.ALAP_StartDate);
      EXPECT_TRUE(p->Calendar.IsWorkingDay(t.StartDate));
      EXPECT_TRUE(p->Calendar.IsWorkingDay(t.ASAP_StartDate));
      EXPECT_TRUE(p->Calendar.IsWorkingDay(t.ALAP_StartDate));
      EXPECT_GE(t.StartDate, first);
      EXPECT_LE(t.EndDate, last);
      if (c.planType == 1) {
        // Critical is exactly "no slack", and slack is never negative.
        EXPECT_EQ(t.Critical, t.ASAP_StartDate == t.ALAP_StartDate);
        EXPECT_GE(t.TotalDiff, 0);
        if (t.Critical && t.EndDate == last) criticalAtEnd = true;
        // A critical task that does not start the plan is driven by a
        // critical predecessor.
        if (t.Critical && t.StartDate > first) {
          bool driven = false;
          // At least one front link of such a task must itself be critical.
          for (int k = 0; k < t.FrontLinks.Count(); ++k) driven |= t.FrontLinks[k]->GetCritical();
          EXPECT_TRUE(driven);
        }
      }
    }
    if (c.planType == 1) {
      // Some critical task must end on the project end.
      EXPECT_TRUE(criticalAtEnd);
    }
    CheckLinksHold(*p);

    // Against the reference, away from what it cannot know (summaries).
    kwtest::RefPlan ref = ReferenceOf(plan, c.planType);
    kwtest::RefScheduler(ref).Calculate();
    EXPECT_EQ(p->StartDate, ref.start);
    EXPECT_EQ(p->EndDate, ref.end);
    // Tasks are compared by position, so this assumes TaskIterator lists tasks in the node order
    // ReferenceOf added them.
    ASSERT_EQ(static_cast<size_t>(p->TaskIterator.Count()), ref.tasks.size());
    for (int i = 0; i < p->TaskIterator.Count(); ++i) {
      const TVXTask& t = *p->TaskIterator[i];
      ASSERT_EQ(t.StartDate, ref.tasks[i].start) << t.TaskID;
      ASSERT_EQ(t.ALAP_StartDate, ref.tasks[i].alapStart) << t.TaskID;
      ASSERT_EQ(t.FreeDays, ref.tasks[i].freeDays) << t.TaskID;
    }

    // The same plan entered in another order gives the same schedule.
    if (c.shape != testing::TPlanShape::Flat) continue;
    auto q = BuildGenerated(Shuffled(plan, rng), c.planType);
    q->Calculate();
    EXPECT_EQ(q->StartDate, p->StartDate);
    EXPECT_EQ(q->EndDate, p->EndDate);
    for (int i = 0; i < p->TaskIterator.Count(); ++i) {
      const TVXTask& a = *p->TaskIterator[i];
      // Matched by TaskID because the positions differ between the two projects.
      const TVXTask& b = *q->TaskByID(a.TaskID);
      ASSERT_EQ(a.StartDate, b.StartDate) << a.TaskID;
      ASSERT_EQ(a.ALAP_StartDate, b.ALAP_StartDate) << a.TaskID;
      ASSERT_EQ(a.ASAP_StartDate, b.ASAP_StartDate) << a.TaskID;
      ASSERT_EQ(a.FreeDays, b.FreeDays) << a.TaskID;
      ASSERT_EQ(a.Critical, b.Critical) << a.TaskID;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, CalcProperties,
                         ::testing::Values(PropertyCase{1, testing::TPlanShape::Flat},
                                           PropertyCase{2, testing::TPlanShape::Flat},
                                           PropertyCase{1, testing::TPlanShape::Balanced},
                                           PropertyCase{2, testing::TPlanShape::Balanced}),
                         [](const auto& info) {
                           return std::string(info.param.planType == 1 ? "Forward" : "Backward") +
                                  (info.param.shape == testing::TPlanShape::Flat ? "Flat" : "Balanced");
                         });

}  // namespace
}  // namespace KWPrjStruct
