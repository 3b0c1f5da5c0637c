// Reconnection: the time from a server closing a logged-in main connection
// until the core is logged in again on a new one (close seen, connect,
// re-login 300417 and its reply), against a bare client's connect and login
// exchange with the same server in the same run. Also the CPU the connection
// thread spends while no server answers.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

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
#include "platform/vcl/forms.h"

namespace {

using clienttest::ScriptedServer;

// Answers the file list and the logins; closes the connection on 100020.
ScriptedServer::Action Serve(int, const TXmlStream& request, TXmlStream& reply) {
  if (request.Operate == "100020")
    return {false, true};
  if (request.Operate == "500101" || request.Operate == "300303" || request.Operate == "300417") {
    reply.SetValue("status", "s");
    return {true, false};
  }
  return {};
}

void WaitUntil(const std::function<bool()>& done) {
  while (!done())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_CoreReconnectAfterClose(benchmark::State& state) {
  ScriptedServer server(Serve);
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("bench_core_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  clienttest::HostedClient client(root);
  TvxClientMgr* mgr = &client.Mgr();
  client.Connect("127.0.0.1", server.Port());
  WaitUntil([&] { return mgr->IsLoggedIn(); });
  TXmlStream trigger;
  trigger.Operate = "100020";
  for (auto _ : state) {
    const size_t logins = server.Record().size();
    ClientSocket->WriteNow(trigger);
    // The re-login is on record once the state has left 5; its reply brings it back.
    WaitUntil([&] { return server.Record().size() >= logins + 2; });
    WaitUntil([&] { return mgr->IsLoggedIn(); });
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_CoreReconnectAfterClose)->Iterations(200)->UseRealTime();

void BM_BaselineConnectAndLogin(benchmark::State& state) {
  ScriptedServer server(Serve);
  TvxNetPacketAllocator packets(2, 1 << 16);
  TXmlStream login;
  login.Operate = "300417";
  login.SetValue("logincode", "u");
  TvxNetPacket* packet = packets.Allocate();
  login.SaveToPacket(*packet);
  const std::string bytes(packet->Memory(), static_cast<size_t>(packet->GetSize()));
  packet->Release();
  for (auto _ : state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.Port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char reply[256];
    benchmark::DoNotOptimize(::recv(fd, reply, sizeof reply, 0));
    ::close(fd);
  }
}
BENCHMARK(BM_BaselineConnectAndLogin)->Iterations(200)->UseRealTime();

// The connection thread's CPU over 3 s while no server answers (a refused
// port): the pauses between passes keep it near nothing.
void BM_CoreCpuWhileNoServerAnswers(benchmark::State& state) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("bench_core_cpu_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  clienttest::HostedClient client(root);
  for (auto _ : state) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    client.Connect("127.0.0.1", 1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::getrusage(RUSAGE_SELF, &after);
    const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       (after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    state.counters["cpu_percent"] = 100.0 * cpu / 3.0;
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_CoreCpuWhileNoServerAnswers)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  sys::SetDebugSink([](std::string_view) {});
  vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest&) { return vcl::IDOK; });
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    const double core = r.Time("BM_CoreReconnectAfterClose/iterations:200/real_time");
    const double bare = r.Time("BM_BaselineConnectAndLogin/iterations:200/real_time");
    if (core > 0 && bare > 0)
      std::printf("reconnection after a close: %.2fx a bare connect and login\n", core / bare);
  });
}
