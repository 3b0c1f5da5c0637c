// The keeper of the core process: starts it, notices its end at once through
// the process handle and starts it again (backing off when it keeps ending
// soon after its start), restarts it once a day, and stops it in an orderly
// way before it is killed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/process.h"
#include "platform/win/timer.h"
#include "platform/win/types.h"

struct TvxKeeperSettings {
  using ms = std::chrono::milliseconds;
  // A core that ends within fastExit of its start is a fast exit; after k of
  // them in a row the next start waits min(backoffBase * 2^(k-1), backoffCap),
  // give or take 20%. A failed start counts as one.
  ms backoffBase{1000};
  ms backoffCap{30000};
  ms fastExit{10000};
  // A core that has announced itself and then runs this long ends the row.
  ms steadyRun{10000};
  // How long Stop waits for the core's orderly shutdown before killing it.
  ms stopLimit{5000};
  // The watchdog's tick (the daily restart is looked at on each).
  unsigned watchdogMs = 1000;
  // The daily restart: the first tick at or after this time of day.
  int dailyHour = 4, dailyMinute = 30, dailySecond = 1;
  // The back-off's spread: a factor in [0.8, 1.2]; random when empty.
  std::function<double()> jitter;

  // The defaults, with base, cap and stop limit taken from the environment
  // variables KWBS_KEEPER_BACKOFF_MS, KWBS_KEEPER_BACKOFF_CAP_MS and
  // KWBS_KEEPER_STOP_MS when they hold a number.
  static TvxKeeperSettings FromEnvironment();
};

class TvxAppHandler {
public:
  // Starts nothing yet. InstanceName is a new GUID text when none is given;
  // the core is run as program, arguments..., "-N" + InstanceName, "-C" + Caption.
  TvxAppHandler(std::string program, std::vector<std::string> arguments, std::string caption,
                std::string instanceName, TvxKeeperSettings settings = {});
  // Stops the core.
  ~TvxAppHandler();
  TvxAppHandler(const TvxAppHandler&) = delete;
  TvxAppHandler& operator=(const TvxAppHandler&) = delete;

  // Starts the core and the watchdog; false when the core could not be
  // started (a later start is scheduled).
  bool Start();
  // Whether the core runs; forgets a process that has ended.
  bool IsRunning();
  // Asks the core's window to close and waits up to limit; kills the core
  // when it has no window yet or does not end in time. False when there was
  // no core or it could not be ended.
  bool Stop(std::chrono::milliseconds limit);
  // Stop with the configured limit, then a new core; OnRestart after a start.
  void Restart();
  // The watchdog's tick: the daily restart and a core found ended.
  void OnTimer();

  // The core's main window, once the core has announced itself: it is what
  // Stop closes, and it starts the steady run that ends a row of fast exits.
  void SetCoreWindow(win::HWND hwnd);

  win::DWORD ProcessId() const { return processInfo_.dwProcessId; }
  const std::string& CommandLine() const { return commandLine_; }
  const std::string& InstanceName() const { return instanceName_; }
  const std::string& Caption() const { return caption_; }
  int FastExits() const { return fastExits_; }
  // The delay of the start now waiting (zero when none waits).
  std::chrono::milliseconds PendingDelay() const { return pendingDelay_; }

  // Fired after each successful restart.
  std::function<void(TvxAppHandler*)> OnRestart;

private:
  using Clock = std::chrono::steady_clock;

  bool CreateCoreProcess();
  void CloseProcess();
  void Ended(win::DWORD exitCode);
  void StartLater();
  void StartNow();
  void OnNotice(win::TMessage& message);
  double NextDailyRestart(double after) const;

  std::string program_;
  std::vector<std::string> arguments_;
  std::string instanceName_;
  std::string caption_;
  std::string commandLine_;
  TvxKeeperSettings settings_;
  win::PROCESS_INFORMATION processInfo_;
  win::HWND coreWnd_ = 0;
  win::HWND noticeWnd_ = 0;
  win::TTimer timer_;
  win::TTimer startTimer_;
  Clock::time_point startedAt_;
  Clock::time_point readyAt_;
  bool ready_ = false;
  int fastExits_ = 0;
  std::chrono::milliseconds pendingDelay_{0};
  double nextDaily_ = 0;
};
