// The ratios of the model's benchmarks to their baselines of the same run.
#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"

namespace {

void PrintRatios(const kwbench::TimeKeepingReporter& times) {
  kwbench::TimeKeepingReporter::PrintRatioHeader("Building a plan, relative to the plain vector-of-structs build:");
  for (const char* shape : {"flat", "balanced"})
    for (const char* size : {"1000", "10000", "100000"})
      for (const char* kind : {"BM_BuildLoading", "BM_BuildInteractive"}) {
        // Gives names such as "BM_BuildLoading/flat/1000", matching the captured benchmark names.
        const std::string suffix = std::string("/") + shape + "/" + size;
        times.PrintRatio(kind + suffix, kind + suffix, "BM_BuildBaseline" + suffix);
      }
  std::printf("\nDeleting the top summary (a tenth of the plan), ms:\n");
  for (const char* size : {"1000", "10000", "100000"}) {
    // Times gives the minimum, median, maximum and count over the repetitions; dividing by 1000
    // gives the ms of the heading, and a count of zero prints no line.
    const auto t = times.Times(std::string("BM_DeleteTopSummary/") + size);
    if (t.count > 0)
      std::printf("  %-52s %7.2f  %7.2f  %7.2f   (%d)\n", size, t.min / 1000, t.median / 1000, t.max / 1000, t.count);
  }
  std::printf("\nLetting go of a 100k plan, ms:\n");
  for (const char* name : {"BM_ClearProject/100000", "BM_DestroyProject/100000"}) {
    const auto t = times.Times(name);
    if (t.count > 0)
      std::printf("  %-52s %7.2f  %7.2f  %7.2f   (%d)\n", name, t.min / 1000, t.median / 1000, t.max / 1000, t.count);
  }
}

}  // namespace

int main(int argc, char** argv) { return kwbench::RunWithRatios(argc, argv, PrintRatios); }
