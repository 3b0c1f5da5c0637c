// One side of bench/taskjuggler_compare.sh: builds a random finish-to-start
// (optionally also start-to-start) network, times TVXProject::Calculate on it,
// writes the same network as a TaskJuggler project and prints our time and
// our project end.
//
//   bench_scheduler_taskjuggler <tasks> <seed> <fs|fsss> <5|7> <out.tjp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/base/date_time.h"
#include "tools/model/model.h"

using namespace KWPrjStruct;

namespace {

struct Link {
  int pred, succ;
  bool startToStart;
  int lag;
};

std::string DateText(double d) { return sys::FormatDateTime("yyyy-mm-dd", d); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <tasks> <seed> <fs|fsss> <5|7> <out.tjp>\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const unsigned seed = static_cast<unsigned>(std::atoi(argv[2]));
  const bool withSS = std::string(argv[3]) == "fsss";
  const bool sevenDays = std::string(argv[4]) == "7";
  const std::string out = argv[5];
  if (n < 1) return 2;

  // Durations of at least one day (TaskJuggler's milestones are not tasks
  // of 0 days), lags 0..3 work days, 2 predecessors a task among the tasks
  // before it in a shuffled order.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dur(1, 10), lag(0, 3), pick(0, 99);
  std::vector<int> durations(n);
  for (int& d : durations) d = dur(rng);
  std::vector<int> perm(n);
  for (int i = 0; i < n; ++i) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  std::vector<Link> links;
  for (int i = 1; i < n; ++i)
    for (int k = 0; k < 2; ++k) {
      std::uniform_int_distribution<int> earlier(0, i - 1);
      const int p = perm[earlier(rng)];
      if (std::any_of(links.end() - std::min<size_t>(links.size(), k), links.end(),
                      [&](const Link& l) { return l.pred == p && l.succ == perm[i]; }))
        continue;  // TaskJuggler refuses a repeated dependency
      links.push_back({p, perm[i], withSS && pick(rng) < 30, lag(rng)});
    }

  const double start = sys::EncodeDate(2025, 3, 3);  // a Monday
  TVXProject project;
  if (sevenDays)
    project.Calendar.SetCalendar(1, 1, 1, 1, 1, 1, 1);
  else
    project.Calendar.SetCalendar(0, 1, 1, 1, 1, 1, 0);
  project.SetPlanType(ptASAP);
  project.SetStartDate(start);
  std::vector<TVXTask*> tasks;
  TTaskData::ReadingData = true;  // read in as a loader would: no WBS codes
  for (int i = 0; i < n; ++i) {
    auto* t = static_cast<TVXTask*>(project.InsertChild(project.ChildCount(), ttTask));
    t->SetTaskID("t" + std::to_string(i));
    t->SetName("t" + std::to_string(i));
    t->SetCostDays(durations[i]);
    tasks.push_back(t);
  }
  for (const Link& l : links) {
    TVXTaskLink* link = tasks[l.succ]->AddFrontTaskImpl("t" + std::to_string(l.pred));
    link->SetType(l.startToStart ? ftStartStart : ftFinishStart);
    link->SetFreeTime(l.lag);
  }
  TTaskData::ReadingData = false;

  const auto t0 = std::chrono::steady_clock::now();
  project.Calculate();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

  std::ofstream tjp(out);
  tjp << "project p \"compare\" " << DateText(start) << " +40y {\n"
      << "  timezone \"UTC\"\n"
      << "  workinghours " << (sevenDays ? "mon - sun" : "mon - fri") << " 9:00 - 12:00, 13:00 - 18:00\n"
      << "}\n";
  std::vector<std::vector<const Link*>> preds(n);
  for (const Link& l : links) preds[l.succ].push_back(&l);
  for (int i = 0; i < n; ++i) {
    tjp << "task t" << i << " \"t" << i << "\" { length " << durations[i] << "d";
    if (preds[i].empty()) tjp << " start ${projectstart}";
    for (size_t k = 0; k < preds[i].size(); ++k) {
      const Link& l = *preds[i][k];
      tjp << (k == 0 ? " depends " : ", ") << "t" << l.pred;
      if (l.startToStart || l.lag > 0) {
        tjp << " {";
        if (l.startToStart) tjp << " onstart";
        if (l.lag > 0) tjp << " gaplength " << l.lag << "d";
        tjp << " }";
      }
    }
    tjp << " }\n";
  }
  tjp << "taskreport \"" << out << ".ends\" { formats csv columns id, end timeformat \"%Y-%m-%d\" }\n";

  std::printf("ours_ms=%.3f end=%s\n", ms, DateText(project.EndDate).c_str());
  return 0;
}
