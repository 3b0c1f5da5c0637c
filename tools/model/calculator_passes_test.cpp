// The placement passes and the work-day index against the plain reference
// scheduler, which steps the calendar day by day and places tasks by
// recursion, on random plans.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

#include "platform/base/exception.h"
#include "tools/model/calculator.h"
#include "tools/model/testing/reference_scheduler.h"

namespace KWPrjStruct {
namespace {

// Base day number of every random plan; holidays, start, end, today and constraint days are
// offsets from it.
constexpr double kSat1Mar2025 = 45717;

// Builds n tasks and 20 holidays within 365 days of the base; holidays may repeat. About 30% of
// durations and 20% of lags carry a fraction that the network drops. With constraints, about 5% of
// tasks get a plan type 3..8 and a few more get plan type 2.
kwtest::RefPlan RandomPlan(std::mt19937& rng, int n, bool constraints) {
  kwtest::RefPlan plan;
  std::uniform_int_distribution<int> day(0, 364);
  for (int i = 0; i < 20; ++i) plan.holidays.push_back(kSat1Mar2025 + day(rng));
  plan.start = kSat1Mar2025 + 2;  // Monday 3 March
  plan.end = kSat1Mar2025 + 300;
  plan.today = kSat1Mar2025 + 10;
  std::uniform_int_distribution<int> dur(0, 20), lag(-2, 5), pick(0, 99), plan8(3, 8);
  for (int i = 0; i < n; ++i) {
    const int t = plan.AddTask("T" + std::to_string(i), dur(rng) + (pick(rng) < 30 ? 0.7 : 0));
    if (constraints && pick(rng) < 5) {
      plan.tasks[t].planType = plan8(rng);
      // day / 3 keeps constraint days within the first 122 days from the base.
      plan.tasks[t].limitedStart = plan.tasks[t].limitedEnd = kSat1Mar2025 + day(rng) / 3;
    } else if (constraints && pick(rng) < 5) {
      plan.tasks[t].planType = 2;
    }
  }
  // Links point forward in a random permutation, so the task order is not a
  // topological order.
  std::vector<int> perm(n);
  for (int i = 0; i < n; ++i) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  // Each task after the first in the permutation gets two links from tasks earlier in it. The
  // network is therefore acyclic but may hold duplicate links; about 70% of links are type 1.
  for (int i = 1; i < n; ++i)
    for (int k = 0; k < 2; ++k) {
      std::uniform_int_distribution<int> earlier(0, i - 1);
      const int p = pick(rng);
      const int type = p < 70 ? 1 : p < 80 ? 2 : p < 90 ? 3 : 4;
      plan.AddLink(perm[earlier(rng)], perm[i], type, lag(rng) + (pick(rng) < 20 ? 0.5 : 0));
    }
  return plan;
}

// Types 3, 5 and 7 use the start limit and the others the end limit. A limit whose whole part is
// not positive falls back to plan.today.
double LimitedOf(const kwtest::RefPlan& plan, const kwtest::RefTask& t) {
  double d = (t.planType == 3 || t.planType == 5 || t.planType == 7) ? t.limitedStart : t.limitedEnd;
  return std::trunc(d) > 0 ? d : plan.today;
}

// Fills both link directions straight from the reference's lists, without Mirror, truncating
// durations and lags toward zero. limited gets an entry for every task, 0 below type 3.
TCalcNetwork NetworkOf(const kwtest::RefPlan& plan) {
  TCalcNetwork net;
  for (const kwtest::RefTask& t : plan.tasks) {
    net.dur.push_back(static_cast<std::int32_t>(std::trunc(t.costDays)));
    net.plan.push_back(static_cast<std::uint8_t>(t.planType));
    net.limited.push_back(t.planType >= 3 ? static_cast<std::int32_t>(std::floor(LimitedOf(plan, t))) : 0);
    net.predBegin.push_back(static_cast<std::int32_t>(net.pred.size()));
    for (int li : t.front) {
      const kwtest::RefLink& l = plan.links[li];
      net.pred.push_back(
          {l.pred, static_cast<std::int32_t>(std::trunc(l.lag)), static_cast<std::uint8_t>(l.type)});
    }
    net.succBegin.push_back(static_cast<std::int32_t>(net.succ.size()));
    for (int li : t.late) {
      const kwtest::RefLink& l = plan.links[li];
      net.succ.push_back(
          {l.succ, static_cast<std::int32_t>(std::trunc(l.lag)), static_cast<std::uint8_t>(l.type)});
    }
  }
  net.predBegin.push_back(static_cast<std::int32_t>(net.pred.size()));
  net.succBegin.push_back(static_cast<std::int32_t>(net.succ.size()));
  return net;
}

TWorkDayIndex IndexOf(const kwtest::RefPlan& plan) {
  std::uint8_t week[7];
  for (int i = 0; i < 7; ++i) week[i] = static_cast<std::uint8_t>(plan.week[i]);
  return TWorkDayIndex(week, plan.holidays);
}

// Days from 400 before the base to 800 after, with offsets up to 60 work days, reach past the
// first window on both sides. This exercises the fast path, SlowOffset and growth.
TEST(CalcWorkDayIndex, OffsetsMatchDayByDayStepping) {
  std::mt19937 rng(7);
  kwtest::RefPlan plan = RandomPlan(rng, 0, false);
  plan.holidays.push_back(kSat1Mar2025 + 11.5);  // a holiday with a time of day counts by its day
  kwtest::RefScheduler ref(plan);
  TWorkDayIndex days = IndexOf(plan);
  std::uniform_int_distribution<int> day(-400, 800), n(-60, 60);
  for (int i = 0; i < 5000; ++i) {
    const double d = kSat1Mar2025 + day(rng);
    const int k = n(rng);
    ASSERT_EQ(days.Offset(static_cast<std::int64_t>(d), k), ref.WorkDayOffset(d, k)) << d << " " << k;
  }
  // Far beyond the first window, in both directions.
  EXPECT_EQ(days.Offset(static_cast<std::int64_t>(kSat1Mar2025), 20000),
            ref.WorkDayOffset(kSat1Mar2025, 20000));
  EXPECT_EQ(days.Offset(static_cast<std::int64_t>(kSat1Mar2025), -20000),
            ref.WorkDayOffset(kSat1Mar2025, -20000));
  // The holiday at base + 11.5 counts as day base + 11.
  EXPECT_FALSE(days.IsWorkDay(static_cast<std::int64_t>(kSat1Mar2025 + 11)));
}

TEST(CalcWorkDayIndex, OrdinalTableAgreesWithOffsets) {
  std::mt19937 rng(11);
  kwtest::RefPlan plan = RandomPlan(rng, 0, false);
  TWorkDayIndex days = IndexOf(plan);
  const std::int64_t monday = static_cast<std::int64_t>(kSat1Mar2025) + 2;
  ASSERT_TRUE(days.IsWorkDay(monday));
  // A small window first, then ranges that make the index grow either way.
  for (const auto& [lo, hi] :
       {std::pair{-3, 5}, std::pair{0, 30000}, std::pair{-25000, 0}, std::pair{-10, 10}}) {
    // Each range may rebuild the index, so the table is fetched again. It is checked against
    // Offset's rule: k > 0 matches Offset(k + 1) and k < 0 matches Offset(k - 1).
    const std::int64_t* dayOf = days.Ordinals(monday, lo, hi);
    EXPECT_EQ(dayOf[0], monday);
    for (std::int64_t k = lo; k <= hi; ++k) {
      if (k == 0) continue;
      ASSERT_EQ(dayOf[k], days.Offset(monday, k > 0 ? k + 1 : k - 1)) << lo << ".." << hi << ": " << k;
    }
  }
}

TEST(CalcWorkDayIndex, CalendarWithoutWorkDayIsRefused) {
  // Only the value 1 marks a work day, so this week has none and the constructor must raise.
  const std::uint8_t week[7] = {0, 0, 0, 0, 0, 0, 2};
  try {
    TWorkDayIndex days(week, {});
    FAIL() << "a week without a work day was accepted";
  } catch (const sys::Exception& e) {
    EXPECT_STREQ(e.what(), "项目日历中没有工作日，无法计算计划");
  }
}

struct PassCase {
  int planType;
  bool constraints;
};

class CalcPassesAgainstReference : public ::testing::TestWithParam<PassCase> {};

TEST_P(CalcPassesAgainstReference, SameDatesAndCriticalFlags) {
  const PassCase c = GetParam();
  // The seed depends on the case, so the four cases draw different plans; each runs 40 rounds of 1
  // to 469 tasks.
  std::mt19937 rng(1000 + c.planType * 10 + c.constraints);
  for (int round = 0; round < 40; ++round) {
    const int n = 1 + round * 12;
    kwtest::RefPlan plan = RandomPlan(rng, n, c.constraints);
    plan.planType = c.planType;
    TCalcNetwork net = NetworkOf(plan);
    // RandomPlan links only forward in its permutation, so the sort must succeed.
    ASSERT_TRUE(net.Sort());
    TWorkDayIndex days = IndexOf(plan);
    kwtest::RefScheduler ref(plan);
    ref.CalculateImpl();

    TCalcPasses passes(net, days, c.planType);
    if (c.planType == 1) {
      // The project end returned must equal plan.end as the reference calculation left it.
      const auto end = passes.Forward(static_cast<std::int64_t>(plan.start));
      EXPECT_EQ(end, plan.end);
    } else {
      const auto start = passes.Backward(static_cast<std::int64_t>(plan.end));
      EXPECT_EQ(start, plan.start);
    }
    for (int i = 0; i < n; ++i) {
      const kwtest::RefTask& t = plan.tasks[i];
      SCOPED_TRACE("round " + std::to_string(round) + " task " + std::to_string(i));
      // Early, late and final dates and the critical flag must match the reference task by task;
      // final dates are read through FinalStart and FinalEnd.
      ASSERT_EQ(net.asapS[i], t.asapStart);
      ASSERT_EQ(net.asapE[i], t.asapEnd);
      ASSERT_EQ(net.alapS[i], t.alapStart);
      ASSERT_EQ(net.alapE[i], t.alapEnd);
      ASSERT_EQ(net.FinalStart()[i], t.start);
      ASSERT_EQ(net.FinalEnd()[i], t.end);
      ASSERT_EQ(net.critical[i] != 0, t.critical);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, CalcPassesAgainstReference,
                         ::testing::Values(PassCase{1, false}, PassCase{2, false}, PassCase{1, true},
                                           PassCase{2, true}),
                         [](const auto& info) {
                           // Names each instance by plan direction and whether constraints are
                           // drawn.
                           return std::string(info.param.planType == 1 ? "Forward" : "Backward") +
                                  (info.param.constraints ? "Constrained" : "Free");
                         });

// Node 3 lies downstream of the cycle without being on it, and node 5 is peeled. Only the
// three-node cycle and the self-linked node 4 are reported.
TEST(CalcNetworkSort, CycleMembersExcludeNodesDownstream) {
  // 0 -> 1 -> 2 -> 0, 2 -> 3, 4 -> 4, 5 alone.
  kwtest::RefPlan plan;
  for (int i = 0; i < 6; ++i) plan.AddTask("T", 1);
  plan.AddLink(0, 1);
  plan.AddLink(1, 2);
  plan.AddLink(2, 0);
  plan.AddLink(2, 3);
  plan.AddLink(4, 4);
  TCalcNetwork net = NetworkOf(plan);
  EXPECT_FALSE(net.Sort());
  EXPECT_EQ(net.cyclic, (std::vector<std::int32_t>{0, 1, 2, 4}));
}

}  // namespace
}  // namespace KWPrjStruct
