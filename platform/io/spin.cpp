#include "platform/io/spin.h"

#include <atomic>
#include <sched.h>

#include <ctime>

namespace io {
namespace {

thread_local bool t_armed = false;
// A look outlasts the usual gap between a request and its reply on a loaded
// host (100-300 µs): the thread that handled the request's cause (a close,
// a reply) is then still looking when the reply comes, instead of being woken
// for it.
std::atomic<int64_t> g_budgetNs{300'000};

}  // namespace

void Spin::WorkTaken() { t_armed = true; }

bool Spin::Armed() { return t_armed; }

bool Spin::Disarm() {
  const bool was = t_armed;
  t_armed = false;
  return was;
}

void Spin::SetBudget(std::chrono::nanoseconds budget) {
  g_budgetNs.store(budget.count() < 0 ? 0 : budget.count(), std::memory_order_relaxed);
}

std::chrono::nanoseconds Spin::Budget() { return std::chrono::nanoseconds(BudgetNs()); }

int64_t Spin::BudgetNs() { return g_budgetNs.load(std::memory_order_relaxed); }

int64_t Spin::NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The processor is offered to any other thread ready to run on it: a thread woken
// meanwhile, often the very one that will hand over the next item, is not kept
// waiting behind the look (measured: looking with the processor's pause
// instruction made every hand-off slower on a loaded machine).
void Spin::Pause() { sched_yield(); }

}  // namespace io
