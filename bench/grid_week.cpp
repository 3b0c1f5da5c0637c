// The week grid's calendar of 1, 5 and 10 years (two leading columns, day
// columns 19 pixels wide) beside plain writes of the same grid: the same
// column count, the two title rows with the same texts and the same widths,
// inside BeginUpdate / EndUpdate. Each run starts from a new grid of five
// columns; making and freeing the grid is not timed.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/base/date_time.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_week_grid.h"

namespace {

constexpr int kLeading = 2, kDayWidth = 19;
const sys::TDateTime kStart = sys::EncodeDate(2023, 12, 31);  // a Sunday

int Days(int years) { return static_cast<int>(sys::EncodeDate(2024 + years, 1, 6) - kStart) + 1; }

template <class Grid>
struct Host {
  std::unique_ptr<vcl::TForm> form = std::make_unique<vcl::TForm>(nullptr);
  Grid* grid;
  Host() {
    form->SetBounds(0, 0, 1000, 600);
    grid = new Grid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 960, 560);
  }
};

// The titles the calendar writes, made once: what plain writes copy.
struct Titles {
  std::vector<std::string> weeks, days;
  explicit Titles(int days) {
    for (int d = 0; d < days; ++d) {
      const sys::TDateTime day = kStart + d;
      if (d % 7 == 0) weeks.push_back(sys::FormatDateTime(R"(YYYY"年"MM"月"DD"日")", day));
      this->days.push_back(vcl::WeekDayName(sys::DayOfWeek(day)));
    }
  }
};

void BM_WeekCalendar(benchmark::State& state) {
  const int days = Days(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<Host<vcl::TVXWeekGrid>>();
    host->grid->SetBeginColIndex(kLeading);
    host->grid->SetDayGridWidth(kDayWidth);
    state.ResumeTiming();
    host->grid->SetGridStartEndDate(kStart, kStart + days - 1);
    benchmark::DoNotOptimize(host->grid->ColCount());
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
  state.counters["columns"] = kLeading + days;
}

void BM_PlainWrites(benchmark::State& state) {
  const int days = Days(static_cast<int>(state.range(0)));
  const Titles titles(days);
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<Host<vcl::TVXGrid>>();
    state.ResumeTiming();
    vcl::TVXGrid& g = *host->grid;
    g.BeginUpdate();
    g.SetColCount(kLeading + days);
    g.SetFixedRows(2);
    for (int d = 0; d < days; ++d) {
      const int c = kLeading + d;
      g.SetCells(c, 1, titles.days[static_cast<std::size_t>(d)]);
      g.SetColWidths(c, kDayWidth);
      g.SetCells(c, 0, titles.weeks[static_cast<std::size_t>(d / 7)]);
    }
    g.EndUpdate();
    benchmark::DoNotOptimize(g.ColCount());
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
  state.counters["columns"] = kLeading + days;
}

BENCHMARK(BM_WeekCalendar)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrites)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader("week calendar / plain writes (same run; goal <= 2)");
    for (const char* years : {"1", "5", "10"})
      r.PrintRatio(std::string(years) + " years", std::string("BM_WeekCalendar/") + years,
                   std::string("BM_PlainWrites/") + years);
  });
}
