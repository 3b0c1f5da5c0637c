// The main connection's way back to a logged-in session, against a bare
// client doing the same exchange with the same server in the same run:
// - after a reset of a logged-in connection: reset seen, connect, re-login
//   300417 and its reply, against a bare connect and login;
// - at start with k refused servers first in the failover order: k refused
//   connects, then the file list 500101 and the login 300303 on the server
//   that answers, against k refused connects and the same two exchanges;
// - the connection thread's CPU while no server answers;
// - the memory that 1k/10k/100k relayed requests queued while disconnected
//   take, against their bytes.
// The core's side is timed until its main window receives the posts of a
// successful login.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/client/client_bl.h"
#include "core/client/client_mgr.h"
#include "core/client/client_socket.h"
#include "core/client/client_test_support.h"
#include "core/client/host_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/base/memory_tuning.h"
#include "platform/io/spin.h"
#include "platform/vcl/forms.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

using clienttest::RefusingPorts;
using clienttest::ScriptedServer;

// Answers the file list and the logins.
ScriptedServer::Action Serve(int, const TXmlStream& request, TXmlStream& reply) {
  if (request.Operate == "500101" || request.Operate == "300303" || request.Operate == "300417") {
    reply.SetValue("status", "s");
    return {true, false};
  }
  return {};
}

// Stands for the core's main window: counts the posts that follow a
// successful login, and lets the benchmark wait for the next one on the
// event loop without spinning.
class MainWindow {
public:
  MainWindow() {
    handle_ = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == win::WM_CORE_SHOWIM)
        ++logins_;
    });
  }
  ~MainWindow() { win::DeallocateHWnd(handle_); }
  win::HWND Handle() const { return handle_; }
  int Logins() const { return logins_; }
  void WaitForLoginAfter(int count) {
    while (logins_ == count)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

private:
  win::HWND handle_ = 0;
  int logins_ = 0;
};

// The median of one repetition's iterations (µs), beside the mean the time
// column gives: on a loaded machine a few stalled iterations move the mean a
// long way and the median hardly at all.
class IterationTimes {
public:
  void Start() { start_ = std::chrono::steady_clock::now(); }
  void Stop() {
    times_.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start_).count());
  }
  void Report(benchmark::State& state) {
    if (times_.empty())
      return;
    std::nth_element(times_.begin(), times_.begin() + times_.size() / 2, times_.end());
    state.counters["iteration_median_us"] = times_[times_.size() / 2];
  }

private:
  std::chrono::steady_clock::time_point start_;
  std::vector<double> times_;
};

// With KW_BENCH_SLEEPS set, the times the process's threads went to sleep
// during the timed spans (voluntary context switches, summed over the
// threads), per iteration: each is a wake-up some thread pays for. Off by
// default, as reading them takes time of its own.
class ThreadSleeps {
public:
  ThreadSleeps() : on_(std::getenv("KW_BENCH_SLEEPS") != nullptr) {}
  void Start() {
    if (on_)
      start_ = Count();
  }
  void Stop() {
    if (on_) {
      total_ += Count() - start_;
      ++spans_;
    }
  }
  void Report(benchmark::State& state) const {
    if (on_ && spans_ > 0)
      state.counters["thread_sleeps"] = static_cast<double>(total_) / static_cast<double>(spans_);
  }

private:
  static int64_t Count() {
    int64_t sum = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream status(task.path() / "status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
          sum += std::stoll(line.substr(24));
    }
    return sum;
  }
  bool on_;
  int64_t start_ = 0, total_ = 0, spans_ = 0;
};

// A folder of its own for the server history of one client.
std::filesystem::path FreshRoot(const char* name) {
  static int count = 0;
  const auto root = std::filesystem::temp_directory_path() /
                    (std::string(name) + "_" + std::to_string(getpid()) + "_" + std::to_string(++count));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

// The packet form of a message, as a bare client sends it.
std::string PacketBytes(const TXmlStream& message) {
  TvxNetPacketAllocator packets(1, 1 << 16);
  TvxNetPacket* packet = packets.Allocate();
  message.SaveToPacket(*packet);
  std::string bytes(packet->Memory(), static_cast<size_t>(packet->GetSize()));
  packet->Release();
  return bytes;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A bare client's exchange: connect, then for each request send it and read
// one reply (a reply here always fits one read). False when the connect failed.
bool BareExchange(uint16_t port, const std::vector<std::string>& requests) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (connected)
    for (const std::string& bytes : requests) {
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      char reply[512];
      benchmark::DoNotOptimize(::recv(fd, reply, sizeof reply, 0));
    }
  ::close(fd);
  return connected;
}

std::string Login(const char* operate) {
  TXmlStream login;
  login.Operate = operate;
  login.SetValue("accbook", "01");
  login.SetValue("logincode", "zhang");
  login.SetValue("password", "correct horse");
  return PacketBytes(login);
}

void BM_CoreReconnectAfterReset(benchmark::State& state) {
  ScriptedServer server(Serve);
  MainWindow window;
  const std::filesystem::path root = FreshRoot("bench_core_reconnect");
  {
    clienttest::HostedClient client(root, window.Handle());
    client.Connect("127.0.0.1", server.Port());
    window.WaitForLoginAfter(0);
    IterationTimes times;
    ThreadSleeps sleeps;
    for (auto _ : state) {
      sleeps.Start();
      times.Start();
      const int logins = window.Logins();
      server.ResetNewest();
      window.WaitForLoginAfter(logins);
      times.Stop();
      sleeps.Stop();
    }
    times.Report(state);
    sleeps.Report(state);
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_CoreReconnectAfterReset)->Iterations(200)->Repetitions(5)->UseRealTime();

void BM_BaselineConnectAndLogin(benchmark::State& state) {
  ScriptedServer server(Serve);
  const std::vector<std::string> exchange{Login("300417")};
  IterationTimes times;
  for (auto _ : state) {
    times.Start();
    BareExchange(server.Port(), exchange);
    times.Stop();
  }
  times.Report(state);
}
BENCHMARK(BM_BaselineConnectAndLogin)->Iterations(200)->Repetitions(5)->UseRealTime();

// A fresh client whose failover order holds the k refusing servers first and
// the answering one last; timed from the start of connecting to the login.
// The core's threads run long before the control hands it its servers: the
// client is given a moment to start them before the time is taken.
void BM_CoreRefusedHostsFirst(benchmark::State& state) {
  ScriptedServer server(Serve);
  RefusingPorts refusing(static_cast<int>(state.range(0)));
  MainWindow window;
  IterationTimes times;
  ThreadSleeps sleeps;
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path root = FreshRoot("bench_core_failover");
    auto client = std::make_unique<clienttest::HostedClient>(root, window.Handle());
    // A configured name that no entry carries: the walk takes the order as given.
    client->Hosts().Init("configured.invalid", false, 0, 21, "");
    for (const uint16_t port : refusing.Ports())
      client->Hosts().AddHost("127.0.0.1", port, "127.0.0.1", 21, "");
    client->Hosts().AddHost("127.0.0.1", server.Port(), "127.0.0.1", 21, "");
    const int logins = window.Logins();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sleeps.Start();
    state.ResumeTiming();
    times.Start();
    ClientSocket->StartConnect();
    window.WaitForLoginAfter(logins);
    times.Stop();
    state.PauseTiming();
    sleeps.Stop();
    client.reset();
    std::filesystem::remove_all(root);
    state.ResumeTiming();
  }
  times.Report(state);
  sleeps.Report(state);
}
BENCHMARK(BM_CoreRefusedHostsFirst)->Arg(1)->Arg(4)->Arg(16)->Iterations(20)->Repetitions(5)->UseRealTime();

// k refused connects and the login exchange of a bare client; pauseFirst
// waits the same 20 ms, outside the timing, as the core's side does.
void BareRefusedThenLogin(benchmark::State& state, bool pauseFirst) {
  ScriptedServer server(Serve);
  RefusingPorts refusing(static_cast<int>(state.range(0)));
  TXmlStream init;
  init.Operate = "500101";
  const std::vector<std::string> exchange{PacketBytes(init), Login("300303")};
  IterationTimes times;
  for (auto _ : state) {
    if (pauseFirst) {
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      state.ResumeTiming();
    }
    times.Start();
    for (const uint16_t port : refusing.Ports())
      BareExchange(port, {});
    BareExchange(server.Port(), exchange);
    times.Stop();
  }
  times.Report(state);
}

void BM_BaselineRefusedThenLogin(benchmark::State& state) { BareRefusedThenLogin(state, false); }
BENCHMARK(BM_BaselineRefusedThenLogin)->Arg(1)->Arg(4)->Arg(16)->Iterations(20)->Repetitions(5)->UseRealTime();

// The same bare exchange after the same 20 ms pause as the core's side takes
// before its timing starts. On this host a processor left idle is slow to wake
// and to run its first system calls (a refused connect right after 20 ms asleep
// takes ten times as long as one in a loop), so this line compares the two sides
// from the same idle start; the line above stays the goal's measure.
void BM_BaselineRefusedThenLoginAfterPause(benchmark::State& state) { BareRefusedThenLogin(state, true); }
BENCHMARK(BM_BaselineRefusedThenLoginAfterPause)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(20)
    ->Repetitions(5)
    ->UseRealTime();

// The connection thread's CPU over 3 s while no server answers (a refused
// port): the pauses between passes keep it near nothing.
void BM_CoreCpuWhileNoServerAnswers(benchmark::State& state) {
  const std::filesystem::path root = FreshRoot("bench_core_cpu");
  {
    clienttest::HostedClient client(root);
    for (auto _ : state) {
      rusage before{}, after{};
      ::getrusage(RUSAGE_SELF, &before);
      client.Connect("127.0.0.1", 1);
      std::this_thread::sleep_for(std::chrono::seconds(3));
      ::getrusage(RUSAGE_SELF, &after);
      const double cpu =
          (after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
          (after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
      state.counters["cpu_percent"] = 100.0 * cpu / 3.0;
    }
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_CoreCpuWhileNoServerAnswers)->Iterations(1)->UseRealTime();

int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stoll(line.substr(6)) * 1024;
  return 0;
}

// Module requests relayed through the communication window while no server
// answers: each waits in the send queue (and the book of requests) for the
// next login. The growth of the resident memory against the requests' bytes.
void BM_CoreQueuedRequestsMemory(benchmark::State& state) {
  const int64_t count = state.range(0);
  const std::filesystem::path root = FreshRoot("bench_core_queue");
  {
    clienttest::HostedClient client(root);
    MainWindow replies;  // the module window the requests name
    TXmlStream request;
    request.Operate = "103101";
    request.SetValue("sql", std::string(200, 's'));
    const std::string body(1024, 'q');
    request.MasterStream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
    const std::string prefix = std::to_string(replies.Handle()) + ",";
    for (auto _ : state) {
      const int64_t before = ResidentBytes();
      int64_t bytes = 0;
      for (int64_t i = 0; i < count; ++i) {
        request.ClientId = prefix + std::to_string(i);
        const std::string text = request.SaveToText();
        bytes += static_cast<int64_t>(text.size());
        win::COPYDATASTRUCT data{74, static_cast<win::DWORD>(text.size()), text.data()};
        win::SendMessage(client.Mgr().CommWnd(), win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&data));
      }
      const int64_t grown = ResidentBytes() - before;
      state.counters["queued"] = static_cast<double>(ClientSocket->QueuedCount());
      state.counters["request_MiB"] = static_cast<double>(bytes) / (1 << 20);
      state.counters["rss_growth_MiB"] = static_cast<double>(grown) / (1 << 20);
      // The goal: at most twice the requests' bytes and 8 MiB.
      state.counters["of_limit_percent"] = 100.0 * static_cast<double>(grown) / static_cast<double>(2 * bytes + (8 << 20));
      state.PauseTiming();
      ClientSocket->ClearSendQueue();
      client.Mgr().Requests().Clear();
      state.ResumeTiming();
    }
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_CoreQueuedRequestsMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  // The core tunes its allocator at start-up; this process stands for the
  // core, so it does the same, for the baseline and the core alike.
  const bool tuned = sys::TuneAllocatorForLongRun();
  std::printf("allocator tuned for a long run as the core does (both sides): %s\n", tuned ? "yes" : "no");
  QCoreApplication app(argc, argv);
  // KW_SPIN_NS sets how long the runtime's threads look for work before they
  // sleep (the core's side only: the bare client has no such threads).
  if (const char* spin = std::getenv("KW_SPIN_NS"))
    io::Spin::SetBudget(std::chrono::nanoseconds(std::atoll(spin)));
  std::printf("spin budget %lld ns\n", static_cast<long long>(io::Spin::Budget().count()));
  // KW_BENCH_TRACE prints the core's debug output with the time of each line.
  if (std::getenv("KW_BENCH_TRACE"))
    sys::SetDebugSink([](std::string_view text) {
      static const auto start = std::chrono::steady_clock::now();
      std::fprintf(stderr, "%10.1f us  %.*s\n",
                   std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count(),
                   static_cast<int>(text.size()), text.data());
    });
  else if (!std::getenv("KW_BENCH_DEBUG_OUTPUT"))
    sys::SetDebugSink([](std::string_view) {});
  vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest&) { return vcl::IDOK; });
  return kwbench::RunWithRatios(argc, argv, [tuned](const kwbench::TimeKeepingReporter& r) {
    const std::string title = std::string("core time / bare client time (goals: reconnection <= 2x, k refused "
                                          "servers first <= 1.5x; allocator ") +
                              (tuned ? "tuned as the core's, both sides)" : "untuned)");
    kwbench::TimeKeepingReporter::PrintRatioHeader(title.c_str());
    r.PrintRatio("reconnection after a reset", "BM_CoreReconnectAfterReset", "BM_BaselineConnectAndLogin");
    for (const char* k : {"1", "4", "16"})
      r.PrintRatio(std::string(k) + " refused servers first, then the login",
                   std::string("BM_CoreRefusedHostsFirst/") + k, std::string("BM_BaselineRefusedThenLogin/") + k);
    for (const char* k : {"1", "4", "16"})
      r.PrintRatio(std::string(k) + " refused first, both sides idle 20 ms before",
                   std::string("BM_CoreRefusedHostsFirst/") + k,
                   std::string("BM_BaselineRefusedThenLoginAfterPause/") + k);
  });
}
