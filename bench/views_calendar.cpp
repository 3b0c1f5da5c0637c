// The task calendar as a host drives it, one task after another of 1000:
// clear the plan, add 365 daily records, page to the plan's start, paint into
// an image, read every value back by key and take the total. Baseline: the
// same records in a std::vector read back by index, plus the paint of the
// same page without records.
// Then one calendar of 1k, 10k and 100k records (add, paint, read back,
// total), which should grow linearly.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/views/prj_calendar.h"

namespace {

using namespace KWPrjStruct;

constexpr int kTasks = 1000;
constexpr int kDays = 365;
const TDateTime kFirstStart = sys::EncodeDate(2024, 1, 1);

struct Calendar {
  vcl::TForm form{nullptr};
  TPrjCalendar* cal;
  Calendar() {
    form.SetBounds(0, 0, 600, 480);
    cal = new TPrjCalendar(&form);
    cal->SetParent(&form);
    cal->Grid()->SetBounds(0, 0, 540, 392);
    cal->Grid()->SetDefaultColWidth(76);
    cal->Grid()->SetDefaultRowHeight(64);
  }
};

QImage& Image() {
  static QImage image(540, 392, QImage::Format_RGB32);
  return image;
}

// Task t's plan: 365 days from its own start, keys from t * 1000.
TDateTime StartOf(int task) { return kFirstStart + 3 * task; }
int KeyOf(int task, int day) { return task * 1000 + day; }
double ValueOf(int day) { return 0.5 * (day % 17); }

// One task per iteration, cycling through the 1000.
void BM_DailyPlanTask(benchmark::State& state) {
  Calendar c;
  c.cal->SetCompDate(kFirstStart + 100);
  gdi::ImageDc dc(Image());
  int task = 0;
  for (auto _ : state) {
    const TDateTime start = StartOf(task);
    c.cal->ClearDailyPlan();
    for (int d = 0; d < kDays; ++d) c.cal->AddDailyPlan(KeyOf(task, d), start + d, ValueOf(d), wdWork);
    c.cal->SetDate(start);
    c.cal->Grid()->PaintTo(dc);
    double sum = 0;
    for (int d = 0; d < kDays; ++d) sum += c.cal->GetDailyPlan(KeyOf(task, d));
    benchmark::DoNotOptimize(sum + c.cal->GetTotalValue());
    task = (task + 1) % kTasks;
  }
}

void BM_DailyPlanTaskBaseline(benchmark::State& state) {
  Calendar c;
  const TDateTime completed = kFirstStart + 100;
  gdi::ImageDc dc(Image());
  std::vector<TDailyPlanData> plans;
  int task = 0;
  for (auto _ : state) {
    const TDateTime start = StartOf(task);
    plans.clear();
    for (int d = 0; d < kDays; ++d)
      plans.push_back({KeyOf(task, d), start + d, ValueOf(d), start + d <= completed ? wdCompleted : wdWork});
    c.cal->SetDate(start);
    c.cal->Grid()->PaintTo(dc);
    double sum = 0, total = 0;
    for (int d = 0; d < kDays; ++d) sum += plans[static_cast<std::size_t>(KeyOf(task, d) - KeyOf(task, 0))].Value;
    for (const TDailyPlanData& p : plans) total += p.Value;
    benchmark::DoNotOptimize(sum + total);
    task = (task + 1) % kTasks;
  }
}

void BM_DailyPlanRecords(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Calendar c;
  gdi::ImageDc dc(Image());
  for (auto _ : state) {
    c.cal->ClearDailyPlan();
    for (int d = 0; d < n; ++d) c.cal->AddDailyPlan(d, kFirstStart + d, ValueOf(d), wdWork);
    c.cal->SetDate(kFirstStart + n / 2);
    c.cal->Grid()->PaintTo(dc);
    double sum = 0;
    for (int d = 0; d < n; ++d) sum += c.cal->GetDailyPlan(d);
    benchmark::DoNotOptimize(sum + c.cal->GetTotalValue());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_DailyPlanTask)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DailyPlanTaskBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DailyPlanRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::EnsureApplication();
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader("ratios to the baselines of this run:");
    r.PrintRatio("daily plan of a task, 365 days / vector and empty page", "BM_DailyPlanTask",
                 "BM_DailyPlanTaskBaseline");
    r.PrintRatio("one calendar, 10k / 1k records", "BM_DailyPlanRecords/10000", "BM_DailyPlanRecords/1000");
    r.PrintRatio("one calendar, 100k / 10k records", "BM_DailyPlanRecords/100000", "BM_DailyPlanRecords/10000");
  });
}
