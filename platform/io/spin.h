// A brief look before a thread sleeps in the kernel.
//
// Waking a thread that sleeps costs 15-25 µs on a virtual machine (its processor has
// gone idle and is woken by an interrupt), against well under a microsecond for a
// thread that is still running. The threads of a connection hand work to each other
// in quick succession (a close, then the reconnect; a write, then its reply), so a
// thread that has just taken work keeps looking for the next item a little while
// before it sleeps. Only such a thread looks: a thread whose wait timed out, or that
// has looked once without finding anything, sleeps at once, so nothing burns the
// processor while nothing happens.
#pragma once

#include <chrono>
#include <cstdint>

namespace io {

class Spin {
 public:
  // This thread's wait has just handed it work: its next wait looks first.
  static void WorkTaken();
  // Whether this thread's next wait looks before it sleeps.
  static bool Armed();
  // Calls ready() until it answers true or the budget is spent, yielding the
  // processor between looks; the look is used up either way. False at once when
  // the thread is not armed.
  template <typename Ready>
  static bool Briefly(Ready ready) {
    if (!Disarm()) return false;
    const int64_t budget = BudgetNs();
    if (budget <= 0) return false;
    const int64_t start = NowNs();
    for (;;) {
      if (ready()) return true;
      if (NowNs() - start >= budget) return false;
      Pause();
    }
  }

  // How long a look lasts (default 300 µs; 0 turns looking off).
  static void SetBudget(std::chrono::nanoseconds budget);
  static std::chrono::nanoseconds Budget();

 private:
  static bool Disarm();  // true when the thread was armed
  static int64_t BudgetNs();
  static int64_t NowNs();
  static void Pause();
};

}  // namespace io
