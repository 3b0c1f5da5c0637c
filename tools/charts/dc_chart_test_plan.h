#pragma once
// Small plans for the double-code chart tests, written as lines
// "ID start duration [predecessor...]": days from Day0, a predecessor as its
// ID (finish-to-start) or "SS:ID", "FF:ID", "SF:ID". Every task's early,
// late and plan dates are the same, so its free-float window is its own span
// unless a successor starts later; the project's range covers all tasks.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tools/model/model.h"

namespace KWPrjStruct::testing {

constexpr double kDcDay0 = 45000;

inline void BuildDcPlan(TVXProject& project, const std::vector<std::string>& plan) {
  std::vector<std::pair<TVXPrjObject*, std::string>> links;
  double first = 1e9, last = -1e9;
  for (const std::string& line : plan) {
    std::vector<std::string> w;
    for (size_t i = 0, j; i < line.size(); i = j + 1) {
      j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      w.push_back(line.substr(i, j - i));
    }
    TVXPrjObject* t = project.InsertChild(project.ChildCount(), ttTask);
    t->SetTaskID(w[0]);
    t->SetName(w[0]);
    const double start = kDcDay0 + std::stoi(w[1]);
    const int days = std::stoi(w[2]);
    const double end = days > 0 ? start + days - 1 : start;
    t->CostDays = days;
    t->MileStone = days == 0;
    t->StartDate = t->ASAP_StartDate = t->ALAP_StartDate = t->FFStartDate = start;
    t->EndDate = t->ASAP_EndDate = t->ALAP_EndDate = t->FFEndDate = end;
    first = std::min(first, start);
    last = std::max(last, end);
    for (size_t k = 3; k < w.size(); ++k) links.push_back({t, w[k]});
  }
  for (auto& [t, pred] : links) {
    TFrontType type = ftFinishStart;
    std::string id = pred;
    if (pred.size() > 3 && pred[2] == ':') {
      const std::string k = pred.substr(0, 2);
      type = k == "SS" ? ftStartStart : k == "FF" ? ftFinishFinish : k == "SF" ? ftStartFinish : ftFinishStart;
      id = pred.substr(3);
    }
    TVXTaskLink* l = t->AddFrontTaskImpl(id);
    ASSERT_NE(l, nullptr) << id;
    l->Type = type;
  }
  project.StartDate = project.ASAP_StartDate = first;
  project.EndDate = project.ALAP_EndDate = last;
}

// A foreign project "F" after the plan's tasks, whose tasks "FI" and "FD"
// link among themselves (FD after FI) and FI after the plan's "T0", and F
// itself after "T1": links with an end outside the task order, and one into
// the foreign project's own node. Returns F.
inline TVXPrjObject* AddLinkedForeignProject(TVXProject& project) {
  TVXPrjObject* f = project.InsertChild(project.ChildCount(), ttForeignProject);
  f->SetTaskID("F");
  TVXPrjObject* inner = f->InsertChild(0, ttTask);
  inner->SetTaskID("FI");
  TVXPrjObject* deep = f->InsertChild(1, ttTask);
  deep->SetTaskID("FD");
  static_cast<TVXTask*>(deep)->AddFrontTaskImpl("FI");
  static_cast<TVXTask*>(inner)->AddFrontTaskImpl("T0");
  static_cast<TVXTask*>(f)->AddFrontTaskImpl("T1");
  return f;
}

}  // namespace KWPrjStruct::testing
