/*
 * Keeps the core process running. Start creates the process and turns on the watchdog timer. The
 * exit notice, or the watchdog's own exit-code check when the end cannot be watched, leads to
 * Ended, which starts the core again at once or, after fast exits, arms startTimer_ with a growing
 * delay. SetCoreWindow marks the core ready and gives Stop a window to close; Stop posts WM_CLOSE,
 * waits up to a limit and then terminates the process. OnTimer also restarts the core once a day,
 * and Guarded logs exceptions from these paths instead of letting them escape into the message
 * loop.
 */
#include "client_control/app_handler.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <random>

#include "core/runtime/guid_text.h"
#include "platform/base/date_time.h"
#include "platform/base/debug_output.h"
#include "platform/base/environment.h"
#include "platform/base/numbers.h"
#include "platform/win/messages.h"
#include "platform/win/process_watch.h"
#include "platform/win/window.h"

namespace {

// The exit notice of the watched core (wParam exit code, lParam handle).
constexpr win::UINT kCoreEnded = win::WM_USER + 1;

void Log(const std::string& text) { sys::OutputDebugString("TvxAppHandler::" + text); }

// Keeps the keeper's own failures from ending the page's loop.
template <typename F>
void Guarded(const char* where, F&& body) {
  // Any exception is logged as "where() - Exception: ..." and execution continues after the call,
  // so a failing restart or stop never ends the loop.
  try {
    body();
  } catch (const std::exception& e) {
    Log(std::string(where) + "() - Exception: " + e.what());
  } catch (...) {
    Log(std::string(where) + "() - Exception: unknown");
  }
}

// Gives a factor in [0.8, 1.2) from a per-thread generator that is seeded once from random_device.
// It is used only when the settings carry no jitter function.
double RandomJitter() {
  thread_local std::mt19937 random{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.8, 1.2)(random);
}

// Leaves value unchanged when the variable is empty, is not an integer or is negative; zero is
// accepted.
void ReadSetting(const char* name, std::chrono::milliseconds& value) {
  const std::string text = sys::GetEnvText(name);
  int number = 0;
  if (!text.empty() && sys::TryStrToInt(text, number) && number >= 0)
    value = std::chrono::milliseconds(number);
}

} // namespace

TvxKeeperSettings TvxKeeperSettings::FromEnvironment() {
  TvxKeeperSettings settings;
  ReadSetting("KWBS_KEEPER_BACKOFF_MS", settings.backoffBase);
  ReadSetting("KWBS_KEEPER_BACKOFF_CAP_MS", settings.backoffCap);
  ReadSetting("KWBS_KEEPER_STOP_MS", settings.stopLimit);
  return settings;
}

TvxAppHandler::TvxAppHandler(std::string program, std::vector<std::string> arguments, std::string caption,
                             std::string instanceName, TvxKeeperSettings settings)
    : program_(std::move(program)), arguments_(std::move(arguments)),
      instanceName_(instanceName.empty() ? NewGuidText() : std::move(instanceName)), caption_(std::move(caption)),
      settings_(std::move(settings)) {
  // The instance name and caption follow the caller's arguments. commandLine_ joins program and
  // arguments with single spaces, but it is not what CreateProcess receives; that takes program_
  // and the vector.
  arguments_.push_back("-N" + instanceName_);
  arguments_.push_back("-C" + caption_);
  commandLine_ = program_;
  for (const auto& argument : arguments_)
    commandLine_ += " " + argument;
  // NotifyProcessExit reports to this window, and its messages go to OnNotice.
  noticeWnd_ = win::AllocateHWnd([this](win::TMessage& message) { OnNotice(message); });
  // Both timers stay off until Start. startTimer_ acts as a one-shot by disabling itself when it
  // fires, and it clears pendingDelay_ before starting the core.
  timer_.SetEnabled(false);
  timer_.SetInterval(settings_.watchdogMs);
  timer_.SetOnTimer([this] { OnTimer(); });
  startTimer_.SetEnabled(false);
  startTimer_.SetOnTimer([this] {
    startTimer_.SetEnabled(false);
    pendingDelay_ = std::chrono::milliseconds(0);
    Guarded("Restart", [this] { StartNow(); });
  });
  nextDaily_ = NextDailyRestart(sys::Now());
}

// The timers go off first, so that no later tick or delayed start creates a new core after this
// stop.
TvxAppHandler::~TvxAppHandler() {
  timer_.SetEnabled(false);
  startTimer_.SetEnabled(false);
  Guarded("Stop", [this] { Stop(settings_.stopLimit); });
  win::DeallocateHWnd(noticeWnd_);
}

bool TvxAppHandler::CreateCoreProcess() {
  // Any earlier handle is closed and readiness reset, so the new process starts unannounced, with
  // no window for Stop.
  CloseProcess();
  coreWnd_ = 0;
  ready_ = false;
  if (!win::CreateProcess(program_, arguments_, std::nullopt, "", processInfo_)) {
    Log("CreateCoreProcess() - " + program_ + " could not be started (error " +
        std::to_string(win::GetLastError()) + ")");
    // On failure processInfo_ stays empty, so IsRunning, Stop and OnTimer see no core.
    processInfo_ = {};
    return false;
  }
  startedAt_ = Clock::now();
  // Once registered, kCoreEnded arrives on noticeWnd_ with the exit code and the handle; when
  // registration fails, only OnTimer's poll notices the end.
  if (!win::NotifyProcessExit(processInfo_.hProcess, noticeWnd_, kCoreEnded))
    Log("CreateCoreProcess() - the core's end cannot be watched; the watchdog looks every tick");
  return true;
}

void TvxAppHandler::CloseProcess() {
  if (processInfo_.hProcess)
    win::CloseHandle(processInfo_.hProcess);
  processInfo_ = {};
}

// A failed first start counts as one fast exit and schedules a retry; the watchdog is enabled
// either way.
bool TvxAppHandler::Start() {
  bool started = false;
  Guarded("Start", [this, &started] {
    started = CreateCoreProcess();
    if (!started) {
      ++fastExits_;
      StartLater();
    }
  });
  timer_.SetEnabled(true);
  return started;
}

// The handle is closed when the exit code cannot be read or the process has ended, so later calls
// return false at once.
bool TvxAppHandler::IsRunning() {
  if (!processInfo_.hProcess)
    return false;
  win::DWORD code = 0;
  if (!win::GetExitCodeProcess(processInfo_.hProcess, &code)) {
    CloseProcess();
    return false;
  }
  if (code == win::STILL_ACTIVE)
    return true;
  CloseProcess();
  return false;
}

bool TvxAppHandler::Stop(std::chrono::milliseconds limit) {
  if (!processInfo_.hProcess)
    return false;
  bool ended = false;
  // Only the window of the core this keeper started is asked to close.
  win::DWORD owner = 0;
  // The comma expression runs GetWindowThreadProcessId only for its output. WM_CLOSE is posted
  // only when the window belongs to this core's process id.
  if (coreWnd_ && win::IsWindow(coreWnd_) && (win::GetWindowThreadProcessId(coreWnd_, &owner), true) &&
      owner == processInfo_.dwProcessId && win::PostMessage(coreWnd_, win::WM_CLOSE, 0, 0)) {
    ended = win::WaitForSingleObject(processInfo_.hProcess, static_cast<win::DWORD>(limit.count())) ==
            win::WAIT_OBJECT_0;
    if (!ended)
      Log("Stop() - the core did not end within " + std::to_string(limit.count()) + " ms; it is killed");
  }
  // Reached with no window, a failed post or a timeout. The process is terminated and then waited
  // on without limit; if termination fails but the process has already ended, it still counts as
  // ended.
  if (!ended) {
    ended = win::TerminateProcess(processInfo_.hProcess, 0);
    if (ended)
      win::WaitForSingleObject(processInfo_.hProcess, win::INFINITE);
    else if (win::WaitForSingleObject(processInfo_.hProcess, 0) == win::WAIT_OBJECT_0)
      ended = true;  // it ended on its own meanwhile
  }
  // The handle and readiness are cleared in every case, including when the core could not be
  // ended.
  CloseProcess();
  coreWnd_ = 0;
  ready_ = false;
  return ended;
}

void TvxAppHandler::StartNow() {
  if (!CreateCoreProcess()) {
    ++fastExits_;
    StartLater();
    return;
  }
  if (OnRestart)
    OnRestart(this);
}

void TvxAppHandler::Restart() {
  Guarded("Restart", [this] {
    startTimer_.SetEnabled(false);
    pendingDelay_ = std::chrono::milliseconds(0);
    Stop(settings_.stopLimit);
    StartNow();
  });
}

void TvxAppHandler::StartLater() {
  using std::chrono::milliseconds;
  // With base 1000 and cap 30000: k=1 gives 1000, k=3 gives 4000, k=6 gives 32000 capped to 30000,
  // and then the jitter scales it, e.g. 4000 * 1.1 = 4400 ms. A fastExits_ of 0 is treated as 1,
  // and the exponent stops at 30.
  const int k = std::max(fastExits_, 1);
  const double base = static_cast<double>(settings_.backoffBase.count());
  const double plain = std::min(base * std::ldexp(1.0, std::min(k - 1, 30)),
                                static_cast<double>(settings_.backoffCap.count()));
  const double factor = settings_.jitter ? settings_.jitter() : RandomJitter();
  pendingDelay_ = milliseconds(static_cast<long long>(std::llround(plain * factor)));
  // When the delay ends, startTimer_'s handler calls StartNow.
  startTimer_.SetInterval(static_cast<win::UINT>(pendingDelay_.count()));
  startTimer_.SetEnabled(true);
}

void TvxAppHandler::Ended(win::DWORD exitCode) {
  const auto now = Clock::now();
  const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(now - startedAt_);
  // Only a core that announced itself and has run steadyRun since then resets the row. A core that
  // is not steady but ran at least fastExit restarts at once and keeps the count.
  const bool steady = ready_ && now - readyAt_ >= settings_.steadyRun;
  CloseProcess();
  coreWnd_ = 0;
  ready_ = false;
  if (steady)
    fastExits_ = 0;
  if (!steady && ran < settings_.fastExit) {
    ++fastExits_;
    StartLater();
    Log("Ended() - the core ended with code " + std::to_string(exitCode) + " after " + std::to_string(ran.count()) +
        " ms, fast exit " + std::to_string(fastExits_) + " in a row; next start in " +
        std::to_string(pendingDelay_.count()) + " ms");
    return;
  }
  Log("Ended() - the core ended with code " + std::to_string(exitCode) + " after " + std::to_string(ran.count()) +
      " ms; started again");
  StartNow();
}

void TvxAppHandler::OnNotice(win::TMessage& message) {
  if (message.Msg != kCoreEnded)
    return;
  // A notice about a core this keeper has already let go of is stale.
  if (processInfo_.hProcess == 0 || message.LParam != static_cast<win::LPARAM>(processInfo_.hProcess))
    return;
  Guarded("Ended", [&] { Ended(static_cast<win::DWORD>(message.WParam)); });
}

void TvxAppHandler::OnTimer() {
  Guarded("OnTimer", [this] {
    const double now = sys::Now();
    // The daily restart takes the whole tick. The next time is computed from now before Restart,
    // so the following restart falls on the next day.
    if (now >= nextDaily_) {
      nextDaily_ = NextDailyRestart(now);
      Log("OnTimer() - daily restart");
      Restart();
      return;
    }
    // Normally the exit notice comes first; this covers a core whose end
    // could not be watched.
    if (processInfo_.hProcess) {
      win::DWORD code = 0;
      if (win::GetExitCodeProcess(processInfo_.hProcess, &code) && code != win::STILL_ACTIVE)
        Ended(code);
    }
  });
}

void TvxAppHandler::SetCoreWindow(win::HWND hwnd) {
  coreWnd_ = hwnd;
  // Only the first announcement sets readyAt_, so the steady run counts from it; later calls only
  // replace the window.
  if (!ready_) {
    ready_ = true;
    readyAt_ = Clock::now();
  }
}

// Gives today's configured time, or tomorrow's when that is not later than after. With 04:30:01,
// an after of exactly 04:30:01 gives the next day's; dates count in days, so += 1 is one day.
double TvxAppHandler::NextDailyRestart(double after) const {
  double next = sys::DateOf(after) +
                sys::EncodeTime(settings_.dailyHour, settings_.dailyMinute, settings_.dailySecond, 0);
  if (next <= after)
    next += 1;
  return next;
}
