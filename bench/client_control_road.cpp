// The control's two costs beside what they are built on, in one run:
//   ShowForm by the control, 1k/10k/100k parameter   vs  the bare WM_COPYDATA
//   round trip of the same bytes to the same core     vs  a raw Unix-socket
//   ping-pong (the physical limit)
//   a killed core restarted until its replayed Login vs  a bare start of the
//   is taken                                              core to its READY,
//                                                     and a bare kill, end and
//                                                     start to READY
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

fs::path coreFolder;

// Sleeps in the loop until done: a waiter that spun would take a processor
// from the core it waits for. The tick only bounds a wake-up that is missed.
void WaitFor(const std::function<bool()>& done) {
  QTimer tick;
  tick.start(5);
  while (!done())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::unique_ptr<TvxWebClientMgr> MakeManager() {
  TvxWebClientOptions options;
  options.coreFolders = {coreFolder};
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

void BM_ControlRestart(benchmark::State& state) {
  const auto mgr = MakeManager();
  mgr->AddHost("10.0.0.2", 5150, "", 21, "");
  mgr->Init("erp.example", 1, 5150, 21, "/vessa");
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
BENCHMARK(BM_ControlRestart)->UseRealTime()->Unit(benchmark::kMillisecond);

// The core started with no keeper: a window of this process hears its READY.
class BareCore {
public:
  BareCore()
      : home_(win::AllocateHWnd([this](win::TMessage& m) {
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
    win::CreateProcess((coreFolder / "KwBSCore").string(), {"-H" + std::to_string(home_), "-NKwBSCore.exe", "-C"},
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
  win::HWND ready_ = 0;
  const win::HWND home_;
  win::PROCESS_INFORMATION info_;
};

double MsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

void BM_BareCoreStart(benchmark::State& state) {
  BareCore core;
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
BENCHMARK(BM_BareCoreStart)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same work as a restart with no keeper: the running core killed, its
// end waited for, a new one started to its READY. What the keeper adds to a
// restart is what it takes beyond this.
void BM_BareCoreRestart(benchmark::State& state) {
  BareCore core;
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
BENCHMARK(BM_BareCoreRestart)->UseRealTime()->Unit(benchmark::kMillisecond);

void PrintRatios(const kwbench::TimeKeepingReporter& times) {
  std::printf("\nShowForm by the control / bare WM_COPYDATA round trip (goal <= 1.25), and / raw socket ping-pong:\n");
  for (const char* size : {"1024", "10240", "102400"}) {
    const double control = times.Time(std::string("BM_ControlShowForm/") + size + "/real_time");
    const double bare = times.Time(std::string("BM_BareCopyDataRoundTrip/") + size + "/real_time");
    const double raw = times.Time(std::string("BM_RawSocketPingPong/") + size + "/real_time");
    if (control > 0 && bare > 0 && raw > 0)
      std::printf("  %6s bytes: %.2fx   %.2fx\n", size, control / bare, control / raw);
  }
  const double restart = times.Time("BM_ControlRestart/real_time");
  const double start = times.Time("BM_BareCoreStart/real_time");
  const double bareRestart = times.Time("BM_BareCoreRestart/real_time");
  if (restart > 0 && start > 0)
    std::printf("Restart through the keeper (kill -> replayed Login taken) / bare start to READY (goal <= 1.05): "
                "%.2fx\n",
                restart / start);
  if (restart > 0 && bareRestart > 0)
    std::printf("Restart through the keeper / bare kill, end and start to READY: %.2fx\n", restart / bareRestart);
  // With --benchmark_repetitions (and --benchmark_enable_random_interleaving,
  // so that a busy machine weighs on each alike), the spread of the pairs.
  if (times.Ratio("BM_ControlRestart", "BM_BareCoreStart").count > 1) {
    kwbench::TimeKeepingReporter::PrintRatioHeader("Restart, paired repetitions:");
    times.PrintRatio("keeper restart / bare start to READY", "BM_ControlRestart", "BM_BareCoreStart");
    times.PrintRatio("keeper restart / bare kill, end and start", "BM_ControlRestart", "BM_BareCoreRestart");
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
  sys::SetDebugSink([](std::string_view) {});  // the control's notes are not the benchmark's output
  const int status = kwbench::RunWithRatios(argc, argv, PrintRatios);
  std::error_code ignored;
  fs::remove_all(coreFolder, ignored);
  return status;
}
