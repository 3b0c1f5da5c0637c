// A deliberately plain scheduler used as an oracle by the scheduler tests.
//
// It works on its own flat structs (no project model), places tasks by
// recursion through their links and steps the calendar one day at a time, so
// it shares no code and no shortcut with TCalculator. Two corrections that
// TCalculator makes (a 0-day predecessor finishing on the previous work day,
// a tight finish-to-start link having no free float) are switches here, so a
// test can compare against either behaviour.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kwtest {

struct RefLink {
  int pred = 0;  // position of the predecessor in RefPlan::tasks
  int succ = 0;  // position of the successor
  int type = 1;  // 1 FS, 2 SS, 3 FF, 4 SF
  double lag = 0;
};

struct RefTask {
  std::string name;
  int index = 0;
  double costDays = 0;
  int planType = 1;
  double limitedStart = 0;
  double limitedEnd = 0;
  bool foreign = false;
  std::vector<int> front;  // links whose successor is this task, in order
  std::vector<int> late;   // links whose predecessor is this task, in order

  // Results.
  double calcStart = 0, calcEnd = 0;
  double start = 0, end = 0;
  double asapStart = 0, asapEnd = 0;
  double alapStart = 0, alapEnd = 0;
  bool critical = false;
  double totalDiff = 0, freeDays = 0;

  // Scratch of the passes.
  bool calculated = false;
  bool visited = false;
};

struct RefPlan {
  std::array<int, 7> week{0, 1, 1, 1, 1, 1, 0};  // Sunday first, 1 = work day
  std::vector<double> holidays;
  int planType = 1;  // 1 forward, 2 backward
  double start = 0, end = 0;
  double asapStart = 0, asapEnd = 0, alapStart = 0, alapEnd = 0;
  double today = 0;  // what an unset constraint date reads as
  std::vector<RefTask> tasks;
  std::vector<RefLink> links;

  int AddTask(const std::string& name, double costDays, int planType = 1);
  void AddLink(int pred, int succ, int type = 1, double lag = 0);
};

struct RefOptions {
  // A 0-day predecessor finishes on the work day before its start (otherwise
  // on the calendar day before), and the late pass mirrors that.
  bool milestoneInWorkDays = true;
  // A tight finish-to-start link has free float 0 (otherwise 1).
  bool tightLinkFloatZero = true;
};

class RefScheduler {
 public:
  RefScheduler(RefPlan& plan, RefOptions options = {});

  int Calculate();      // throws std::runtime_error with the system's message
  int CalculateImpl();  // the cycle test and the three passes only
  double WorkDayOffset(double d, int n) const;
  bool IsWorkDay(double d) const;

 private:
  bool IsCyclic();
  std::string ErrorLinks() const;
  void PreCalcTask(int t, double& s, double& e, int pass);
  void CalcTask(int t, double& s, double& e, int pass);
  void PassOneLinks(int t, bool final, double& S, double& E);
  void PassTwoLinks(int t, bool final, double& S, double& E);
  void ApplyConstraint(const RefTask& t, double& s, double& e) const;
  double LimitedDate(const RefTask& t) const;
  void ResetCalc();
  double MaxCalcEnd() const;
  double MinCalcStart() const;
  int Dur(const RefTask& t) const;

  RefPlan& p_;
  RefOptions o_;
  double PS_ = 0, PE_ = 0;
};

}  // namespace kwtest
