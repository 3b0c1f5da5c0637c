// FormatFloat and FloatToStr against snprintf formatting the same values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/numbers.h"

namespace {

// 256 values, each 1.37 times the last plus 0.011, with every third one negated. A value past 1e12
// restarts at 0.37, which keeps every printed value short enough for the 64-byte buffers.
std::vector<double> Values() {
  std::vector<double> values;
  double v = 0.37;
  for (int i = 0; i < 256; ++i) {
    values.push_back(i % 3 == 0 ? -v : v);
    v = v * 1.37 + 0.011;
    if (v > 1e12) v = 0.37;
  }
  return values;
}

void BM_FormatFloat(benchmark::State& state) {
  const std::vector<double> values = Values();
  std::size_t i = 0;
  // The mask cycles the index through the 256 values.
  for (auto _ : state) benchmark::DoNotOptimize(sys::FormatFloat("#,##0.00", values[i++ & 255]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFloat);

void BM_FormatFloat_SnprintfBaseline(benchmark::State& state) {
  const std::vector<double> values = Values();
  std::size_t i = 0;
  for (auto _ : state) {
    char buffer[64];
    // n is the length written, without the terminating null. The string is built from it so the
    // baseline also pays for a std::string, as FormatFloat's result does.
    const int n = std::snprintf(buffer, sizeof buffer, "%.2f", values[i++ & 255]);
    benchmark::DoNotOptimize(std::string(buffer, static_cast<std::size_t>(n)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFloat_SnprintfBaseline);

void BM_FloatToStr(benchmark::State& state) {
  const std::vector<double> values = Values();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sys::FloatToStr(values[i++ & 255]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatToStr);

void BM_FloatToStr_SnprintfBaseline(benchmark::State& state) {
  const std::vector<double> values = Values();
  std::size_t i = 0;
  for (auto _ : state) {
    char buffer[64];
    // Fifteen significant digits as the shortest-form baseline for FloatToStr.
    const int n = std::snprintf(buffer, sizeof buffer, "%.15g", values[i++ & 255]);
    benchmark::DoNotOptimize(std::string(buffer, static_cast<std::size_t>(n)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatToStr_SnprintfBaseline);

}  // namespace
