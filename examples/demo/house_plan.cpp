/*
 * Fills a project with eight tasks on a working calendar with two holidays, links each to its
 * predecessors by task ID and schedules them as soon as possible from the start date.
 */
#include "examples/demo/house_plan.h"

#include <vector>

#include "platform/base/date_time.h"
#include "tools/model/calculator.h"
#include "tools/model/model.h"

void BuildHousePlan(KWPrjStruct::TVXProject& project, bool milestoneAtEnd) {
  using namespace KWPrjStruct;
  project.Calendar.SetCalendar(0, 1, 1, 1, 1, 1, 0);
  project.Calendar.AddHoliday(sys::EncodeDate(2026, 10, 1));
  project.Calendar.AddHoliday(sys::EncodeDate(2026, 10, 2));
  project.SetPlanType(ptASAP);
  project.SetStartDate(sys::EncodeDate(2026, 9, 21));

  struct Step {
    const char* id;
    const char* name;
    double days;
    std::vector<const char*> after;
  };
  // Each step's predecessors come earlier in the array, so their tasks are already inserted when
  // they are linked.
  const Step steps[] = {
      {"A", "场地平整", 3, {}},       {"B", "基础施工", 8, {"A"}},
      {"C", "主体结构", 15, {"B"}},   {"D", "水电预埋", 6, {"B"}},
      {"E", "屋面防水", 4, {"C"}},    {"F", "内部装修", 10, {"C", "D"}},
      {"G", "外墙涂装", 5, {"E"}},    {"H", "竣工验收", milestoneAtEnd ? 0.0 : 1.0, {"F", "G"}},
  };
  for (const Step& step : steps) {
    auto* task = static_cast<TVXTask*>(project.InsertChild(project.ChildCount(), ttTask));
    task->SetTaskID(step.id);
    task->SetName(step.name);
    task->SetCostDays(step.days);
    // A step of 0 days becomes a milestone, which with milestoneAtEnd is H.
    if (step.days == 0) task->SetMileStone(true);
    for (const char* before : step.after) task->AddFrontTaskImpl(before);
  }
  project.Calculator->Calculate();
}
