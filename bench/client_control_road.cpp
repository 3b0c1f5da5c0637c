// The control's two costs beside what they are built on, in one run:
//   ShowForm by the control, 1k/10k/100k parameter   vs  the bare WM_COPYDATA
//   round trip of the same bytes to the same core     vs  a raw Unix-socket
//   ping-pong (the physical limit)
//   a killed core restarted until its replayed Login vs  a bare start of the
//   is taken                                              core to its READY,
//                                                     and a bare kill, end and
//                                                     start to READY
// The restart runs go once with the stand-in core ("/stand_in") and, when the
// build has it, once with the real one ("/core"; its own notes go to the
// standard error).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "client_control/core_texts.h"
#include "client_control/web_client_mgr.h"
#include "platform/base/debug_output.h"
#include "platform/base/environment.h"
#include "platform/win/win.h"

namespace {

namespace fs = std::filesystem;

// The stand-in core, quiet (the ShowForm runs and the restart runs), and
// the real core when this build has one (the restart runs: its start to
// READY is what a page waits for after a crash).
fs::path coreFolder;
fs::path realCoreFolder;

// Sleeps in the loop until done: a waiter that spun would take a processor
// from the core it waits for. The tick only bounds a wake-up that is missed.
void WaitFor(const std::function<bool()>& done) {
  QTimer tick;
  tick.start(5);
  while (!done())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::unique_ptr<TvxWebClientMgr> MakeManager(const fs::path& folder = coreFolder) {
  TvxWebClientOptions options;
  options.coreFolders = {folder};
  // Every exit is a slow one: the restart goes at once.
  options.keeper.fastExit = std::chrono::milliseconds(0);
  auto mgr = std::make_unique<TvxWebClientMgr>(std::move(options));
  WaitFor([&] { return mgr->CoreWnd() != 0; });
  return mgr;
}

std::string Param(std::int64_t size) { return std::string(static_cast<std::size_t>(size), 'p'); }

// ---- ShowForm -------------------------------------------------------------

void BM_ControlShowForm(benchmark::State& state) {
  const auto mgr = MakeManager();
  const std::string param = Param(state.range(0));
  for (auto _ : state)
    mgr->ShowForm(1240302, param, 1, 0);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ControlShowForm)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->UseRealTime();

void BM_BareCopyDataRoundTrip(benchmark::State& state) {
  const auto mgr = MakeManager();
  const std::string text = MakeShowFormText(1240302, Param(state.range(0)), 1, 0);
  win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(text.size()), text.data()};
  for (auto _ : state)
    win::SendMessage(mgr->CoreWnd(), win::WM_COPYDATA, win::cdShowForm, reinterpret_cast<win::LPARAM>(&data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareCopyDataRoundTrip)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->UseRealTime();

void BM_RawSocketPingPong(benchmark::State& state) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string buffer;
    for (;;) {
      std::uint32_t size;
      if (::recv(fds[1], &size, sizeof size, MSG_WAITALL) != sizeof size)
        ::_exit(0);
      buffer.resize(size);
      if (size && ::recv(fds[1], buffer.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size))
        ::_exit(0);
      const std::uint64_t answer = 0;
      if (::send(fds[1], &answer, sizeof answer, MSG_NOSIGNAL) != sizeof answer)
        ::_exit(0);
    }
  }
  ::close(fds[1]);
  const std::string text = MakeShowFormText(1240302, Param(state.range(0)), 1, 0);
  for (auto _ : state) {
    const auto size = static_cast<std::uint32_t>(text.size());
    std::string frame(reinterpret_cast<const char*>(&size), sizeof size);
    frame += text;
    ::send(fds[0], frame.data(), frame.size(), MSG_NOSIGNAL);
    std::uint64_t answer = 0;
    ::recv(fds[0], &answer, sizeof answer, MSG_WAITALL);
    benchmark::DoNotOptimize(answer);
  }
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawSocketPingPong)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->UseRealTime();

// ---- restart --------------------------------------------------------------

void BM_ControlRestart(benchmark::State& state, const fs::path* folder) {
  const auto mgr = MakeManager(*folder);
  // A server that refuses at once: the real core's connection attempts
  // cost it nothing while it is timed.
  mgr->AddHost("127.0.0.1", 1, "", 21, "");
  mgr->Init("127.0.0.1", 1, 1, 21, "/vessa");
  mgr->Login("admin", "secret", "001");
  // Where the time goes: the kill until the new core is started (the end
  // noticed, the process made), and the rest (the core's start to READY and
  // the replay).
  using Clock = std::chrono::steady_clock;
  Clock::time_point killed, started;
  mgr->AppHandler()->OnRestart = [&](TvxAppHandler*) { started = Clock::now(); };
  double toStart = 0;
  for (auto _ : state) {
    const win::HWND before = mgr->CoreWnd();
    killed = Clock::now();
    ::kill(static_cast<pid_t>(mgr->AppHandler()->ProcessId()), SIGKILL);
    // The replay is sent inside the READY's handling: a new window means the
    // Login has been taken.
    WaitFor([&] { return mgr->CoreWnd() != before; });
    toStart += std::chrono::duration<double, std::milli>(started - killed).count();
  }
  state.counters["kill_to_start_ms"] = benchmark::Counter(toStart, benchmark::Counter::kAvgIterations);
}

// The core started with no keeper: a window of this process hears its READY.
class BareCore {
public:
  explicit BareCore(fs::path program)
      : program_(std::move(program)), home_(win::AllocateHWnd([this](win::TMessage& m) {
          if (m.Msg == win::WM_CORE_READY)
            ready_ = static_cast<win::HWND>(m.WParam);
        })) {}
  ~BareCore() {
    if (info_.hProcess)
      End(false);
    win::DeallocateHWnd(home_);
  }
  // Starts the core; returns once the process is made (its READY comes later).
  void Spawn() {
    ready_ = 0;
    win::CreateProcess(program_.string(), {"-H" + std::to_string(home_), "-NKwBSCore.exe", "-C"},
                       std::nullopt, "", info_);
  }
  void WaitReady() {
    WaitFor([&] { return ready_ != 0; });
  }
  // Kills the core and waits for its end.
  void End(bool bySignal) {
    if (bySignal)
      ::kill(static_cast<pid_t>(info_.dwProcessId), SIGKILL);
    else
      win::TerminateProcess(info_.hProcess, 0);
    win::WaitForSingleObject(info_.hProcess, win::INFINITE);
    win::CloseHandle(info_.hProcess);
    info_ = {};
  }

private:
  const fs::path program_;
  win::HWND ready_ = 0;
  const win::HWND home_;
  win::PROCESS_INFORMATION info_;
};

double MsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

void BM_BareCoreStart(benchmark::State& state, const fs::path* folder) {
  BareCore core(*folder / "KwBSCore");
  double spawn = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    core.Spawn();
    spawn += MsSince(begin);
    core.WaitReady();
    state.PauseTiming();
    core.End(false);
    state.ResumeTiming();
  }
  state.counters["spawn_ms"] = benchmark::Counter(spawn, benchmark::Counter::kAvgIterations);
}

// The same work as a restart with no keeper: the running core killed, its
// end waited for, a new one started to its READY. What the keeper adds to a
// restart is what it takes beyond this.
void BM_BareCoreRestart(benchmark::State& state, const fs::path* folder) {
  BareCore core(*folder / "KwBSCore");
  core.Spawn();
  core.WaitReady();
  double toStart = 0;
  for (auto _ : state) {
    const auto killed = std::chrono::steady_clock::now();
    core.End(true);
    core.Spawn();
    toStart += MsSince(killed);
    core.WaitReady();
  }
  state.counters["kill_to_start_ms"] = benchmark::Counter(toStart, benchmark::Counter::kAvgIterations);
}

// The three restart runs for a core: "stand_in" or "core".
void RegisterRestarts(const char* core, const fs::path* folder) {
  const std::string suffix = std::string("/") + core;
  for (const auto& [name, run] : {std::pair{"BM_ControlRestart", &BM_ControlRestart},
                                  std::pair{"BM_BareCoreStart", &BM_BareCoreStart},
                                  std::pair{"BM_BareCoreRestart", &BM_BareCoreRestart}})
    benchmark::RegisterBenchmark((name + suffix).c_str(), run, folder)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

void PrintRatios(const kwbench::TimeKeepingReporter& times) {
  std::printf("\nShowForm by the control / bare WM_COPYDATA round trip (goal <= 1.25), and / raw socket ping-pong:\n");
  for (const char* size : {"1024", "10240", "102400"}) {
    const double control = times.Time(std::string("BM_ControlShowForm/") + size + "/real_time");
    const double bare = times.Time(std::string("BM_BareCopyDataRoundTrip/") + size + "/real_time");
    const double raw = times.Time(std::string("BM_RawSocketPingPong/") + size + "/real_time");
    if (control > 0 && bare > 0 && raw > 0)
      std::printf("  %6s bytes: %.2fx   %.2fx\n", size, control / bare, control / raw);
  }
  for (const char* core : {"stand_in", "core"}) {
    const std::string suffix = std::string("/") + core;
    const std::string keeper = "BM_ControlRestart" + suffix, bareStart = "BM_BareCoreStart" + suffix,
                      bareEnd = "BM_BareCoreRestart" + suffix;
    const double restart = times.Time(keeper + "/real_time");
    const double start = times.Time(bareStart + "/real_time");
    const double bareRestart = times.Time(bareEnd + "/real_time");
    if (restart <= 0 || start <= 0)
      continue;
    std::printf("Restart of the %s: through the keeper (kill -> replayed Login taken) / bare start to READY "
                "(goal <= 1.05): %.2fx\n",
                core, restart / start);
    if (bareRestart > 0)
      std::printf("  through the keeper / bare kill, end and start to READY: %.2fx\n", restart / bareRestart);
    // With --benchmark_repetitions (and --benchmark_enable_random_interleaving,
    // so that a busy machine weighs on each alike), the spread of the pairs.
    if (times.Ratio(keeper, bareStart).count <= 1)
      continue;
    kwbench::TimeKeepingReporter::PrintRatioHeader("  paired repetitions:");
    times.PrintRatio("keeper restart / bare start to READY", keeper, bareStart);
    times.PrintRatio("keeper restart / bare kill, end and start", keeper, bareEnd);
    // A restart cannot begin before the kernel has torn the killed core
    // down, which a bare start does not wait for: what is left to the keeper
    // is the rest.
    if (bareRestart > 0)
      std::printf("  medians, ms: bare start to READY %.1f, + the killed core's end %.1f (bare kill, end and start\n"
                  "  - bare start), + the keeper's own steps %.1f (the end noticed, the replay)\n",
                  start, bareRestart - start, restart - bareRestart);
  }
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  char pattern[] = "/tmp/kw-bench-control-XXXXXX";
  if (!::mkdtemp(pattern))
    return 1;
  coreFolder = pattern;
  fs::copy_file(KW_TEST_CORE, coreFolder / "KwBSCore");
  fs::permissions(coreFolder / "KwBSCore", fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  sys::SetEnvText("KWBS_TEST_CORE_MODE", "quiet");
  RegisterRestarts("stand_in", &coreFolder);
#ifdef KW_REAL_CORE
  // The real core keeps its files under a root of its own, here a temporary
  // one, and runs without a display.
  realCoreFolder = coreFolder / "core";
  fs::create_directories(realCoreFolder);
  fs::copy_file(KW_REAL_CORE, realCoreFolder / "KwBSCore");
  sys::SetEnvText("XDG_CACHE_HOME", (coreFolder / "cache").string());
  sys::SetEnvText("XDG_CONFIG_HOME", (coreFolder / "config").string());
  if (sys::GetEnvText("QT_QPA_PLATFORM").empty())
    sys::SetEnvText("QT_QPA_PLATFORM", "offscreen");
  RegisterRestarts("core", &realCoreFolder);
#endif
  sys::SetDebugSink([](std::string_view) {});  // the control's notes are not the benchmark's output
  const int status = kwbench::RunWithRatios(argc, argv, PrintRatios);
  std::error_code ignored;
  fs::remove_all(coreFolder, ignored);
  return status;
}
