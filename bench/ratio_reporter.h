// The console table of Google Benchmark, plus each run's time kept by name so
// that a benchmark can print its ratios to the baseline of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kwbench {

class TimeKeepingReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Iteration)
        repetitions_[ShortName(run)].push_back(run.GetAdjustedRealTime());
    }
  }
  // The adjusted real time of the named run; 0 when it did not run.
  double Time(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second;
  }

  // The ratio subject / baseline of each repetition, paired by number, as
  // min, median and max; count 0 when either did not run. Names are the
  // function and its arguments ("BM_Build/flat/1000"), whatever the
  // repetition and time options.
  struct Spread {
    double min = 0, median = 0, max = 0;
    int count = 0;
  };
  Spread Ratio(const std::string& subject, const std::string& baseline) const {
    const auto s = repetitions_.find(subject), b = repetitions_.find(baseline);
    if (s == repetitions_.end() || b == repetitions_.end()) return {};
    std::vector<double> ratios;
    for (std::size_t i = 0; i < s->second.size() && i < b->second.size(); ++i)
      if (b->second[i] > 0) ratios.push_back(s->second[i] / b->second[i]);
    return SpreadOf(std::move(ratios));
  }
  // The repetitions' own times, in the benchmark's time unit.
  Spread Times(const std::string& name) const {
    const auto found = repetitions_.find(name);
    return found == repetitions_.end() ? Spread{} : SpreadOf(found->second);
  }
  static Spread SpreadOf(std::vector<double> values) {
    Spread spread;
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    spread.min = values.front();
    spread.max = values.back();
    const std::size_t n = values.size();
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.count = static_cast<int>(n);
    return spread;
  }
  // One line: the label, then min / median / max of the ratio.
  void PrintRatio(const std::string& label, const std::string& subject, const std::string& baseline) const {
    const Spread r = Ratio(subject, baseline);
    if (r.count == 0) return;
    std::printf("  %-52s %7.2fx %7.2fx %7.2fx  (%d)\n", label.c_str(), r.min, r.median, r.max, r.count);
  }
  static void PrintRatioHeader(const char* title) {
    std::printf("\n%s\n  %-52s %8s %8s %8s  %s\n", title, "", "min", "median", "max", "(repetitions)");
  }

private:
  static std::string ShortName(const Run& run) {
    return run.run_name.args.empty() ? run.run_name.function_name
                                     : run.run_name.function_name + "/" + run.run_name.args;
  }

  std::map<std::string, double> times_;
  std::map<std::string, std::vector<double>> repetitions_;
};

// Runs the benchmarks the command line selects, then prints the ratios.
inline int RunWithRatios(int argc, char** argv,
                         const std::function<void(const TimeKeepingReporter&)>& printRatios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimeKeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kwbench
