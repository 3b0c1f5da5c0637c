// The login with module catalogues of 1k/10k/100k rows: from the control's
// cdLogin to the main window's posts that follow a successful login (1126 and
// 1127, seen by subclassing the main window hosted in this process), with the
// main connection open and the file list taken already. The baseline of the
// same run is a bare client on an open connection doing the same exchange:
// the login request written, the whole reply read, its packet form decoded
// and the catalogue loaded into a record set.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/client/client_mgr.h"
#include "core/client/client_test_support.h"
#include "core/client/main_form.h"
#include "core/client/managers.h"
#include "core/runtime/comm_unit.h"
#include "core/runtime/compress.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/base/memory_tuning.h"
#include "platform/base/paths.h"
#include "platform/data/record_set.h"
#include "platform/io/spin.h"
#include "platform/vcl/forms.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

using clienttest::ScriptedServer;

// The login reply's master stream: a catalogue of rows modules, their
// libraries shared by groups of modules as in a real installation.
std::string CataloguePayload(int64_t rows) {
  data::RecordSet set;
  set.CreateDataSet({{"moduleCode", "int"}, {"windowCode", "int"}, {"bsModule", "int"}, {"moduleCaption"},
                     {"libName"}, {"moduleRight"}, {"classCode"}, {"defFunc"}, {"defRight"}});
  for (int64_t i = 0; i < rows; ++i) {
    const int code = static_cast<int>(1000 + i);
    set.AppendRecord({code, code + 500000, 1, "模块" + std::to_string(code), "lib" + std::to_string(i % 50) + ".dll",
                      "1111", "12", "f", "r"});
  }
  return MakeCompressedPayload(set.SaveToString());
}

// Answers the file list, and each login with the catalogue.
ScriptedServer::Script LoginServer(std::shared_ptr<const std::string> catalogue) {
  return [catalogue](int, const TXmlStream& request, TXmlStream& reply) -> ScriptedServer::Action {
    if (request.Operate == "500101") {
      reply.SetValue("status", "s");
      return {true, false};
    }
    if (request.Operate == "300303") {
      reply.SetValue("status", "s");
      reply.SetValue("login_username", "张三");
      reply.SetValue("login_userid", "7");
      reply.MasterStream.WriteBuffer(catalogue->data(), static_cast<int64_t>(catalogue->size()));
      return {true, false};
    }
    return {};
  };
}

// The process's page faults so far (memory touched for the first time is a
// large part of a first login's cost) and its processor time, all threads
// together: set beside the login's time, it tells work from waiting for
// threads to wake.
struct ProcessUsage {
  int64_t Faults = 0, CpuUs = 0;
  static ProcessUsage Now() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec; };
    return {usage.ru_minflt, us(usage.ru_utime) + us(usage.ru_stime)};
  }
  // The counters of what was used since this.
  void Count(benchmark::State& state) const {
    const ProcessUsage now = Now();
    state.counters["page_faults"] = static_cast<double>(now.Faults - Faults);
    state.counters["cpu_us"] = static_cast<double>(now.CpuUs - CpuUs);
  }
};

std::filesystem::path FreshRoot() {
  static int count = 0;
  const auto root = std::filesystem::temp_directory_path() /
                    ("bench_core_login_" + std::to_string(getpid()) + "_" + std::to_string(++count));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

void SendText(win::HWND window, win::WPARAM kind, const std::string& text) {
  win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(text.size()), text.data()};
  win::SendMessage(window, win::WM_COPYDATA, kind, reinterpret_cast<win::LPARAM>(&data));
}

// The core's main window in this process, connected and past its file list,
// its procedure subclassed to count the posts that end a login.
class HostedCore {
public:
  HostedCore(const std::filesystem::path& root, uint16_t port) : root_(root) {
    control_ = win::CreateMessageWindow("BenchControl", "", [](win::HWND h, win::UINT m, win::WPARAM w,
                                                                win::LPARAM l) { return win::DefWindowProc(h, m, w, l); });
    form_ = std::make_unique<TfrmMain>(std::vector<std::string>{"-H" + std::to_string(control_), "-N", "-C"},
                                       TfrmMain::Settings{});
    previous_ = win::SetWindowProc(form_->Handle(), [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
      if (m == win::WM_CORE_OPENNEXT)
        ++loginsEnded_;
      return win::CallWindowProc(previous_, h, m, w, l);
    });
    SendText(form_->Handle(), win::cdInit, "127.0.0.1\r\n1\r\n" + std::to_string(port) + "\r\n21\r\n/bs");
    while (ClientMgr->State() != TvxClientMgr::stInitialised)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ~HostedCore() {
    form_.reset();
    win::DestroyWindow(control_);
  }
  // cdLogin, then waits for the posts of the login's success.
  void LogIn() {
    const int before = loginsEnded_;
    SendText(form_->Handle(), win::cdLogin, "zhang\r\ncorrect horse\r\n01");
    while (loginsEnded_ == before)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

private:
  sys::ScopedUserRoot root_;
  win::HWND control_ = 0;
  std::unique_ptr<TfrmMain> form_;
  win::WindowProc previous_;
  int loginsEnded_ = 0;
};

void BM_CoreLogin(benchmark::State& state) {
  ScriptedServer server(LoginServer(std::make_shared<const std::string>(CataloguePayload(state.range(0)))));
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path root = FreshRoot();
    auto core = std::make_unique<HostedCore>(root, server.Port());
    const ProcessUsage before = ProcessUsage::Now();
    state.ResumeTiming();
    core->LogIn();
    state.PauseTiming();
    before.Count(state);
    core.reset();
    std::filesystem::remove_all(root);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CoreLogin)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(5)->Repetitions(5)->UseRealTime();

// The bare client's side of one exchange on a connected socket.
class BareClient {
public:
  explicit BareClient(uint16_t port) : packets_(2, 1 << 20) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~BareClient() { ::close(fd_); }
  // Writes request and reads its reply into message.
  void Exchange(const TXmlStream& request, TXmlStream& message) {
    TvxNetPacket* packet = packets_.Allocate();
    request.SaveToPacket(*packet);
    ::send(fd_, packet->Memory(), static_cast<size_t>(packet->GetSize()), MSG_NOSIGNAL);
    bytes_.clear();
    uint64_t length = 0;
    while (bytes_.size() < 11 ||
           ParseFrame(bytes_.data(), bytes_.size(), kDefaultMaxMessageSize, length) != TvxFrameStatus::Complete) {
      char buffer[1 << 16];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      bytes_.append(buffer, static_cast<size_t>(n));
    }
    packet->SetSize(0);
    packet->SetPosition(0);
    packet->Write(bytes_.data(), static_cast<int64_t>(bytes_.size()));
    packet->SetPosition(0);
    message.LoadFromPacket(*packet);
    packet->Release();
  }

private:
  int fd_ = -1;
  TvxNetPacketAllocator packets_;
  std::string bytes_;
};

void BM_BaselineBareLogin(benchmark::State& state) {
  ScriptedServer server(LoginServer(std::make_shared<const std::string>(CataloguePayload(state.range(0)))));
  BareClient client(server.Port());
  TXmlStream init, login, reply;
  init.Operate = "500101";
  client.Exchange(init, reply);
  login.Operate = "300303";
  login.SetValue("accbook", "01");
  login.SetValue("logincode", "zhang");
  login.SetValue("password", "correct horse");
  TvxCompress compress;
  for (auto _ : state) {
    const ProcessUsage before = ProcessUsage::Now();
    client.Exchange(login, reply);
    data::RecordSet catalogue;
    reply.MasterStream.SetPosition(0);
    compress.DecompressToDataSet(catalogue, reply.MasterStream);
    state.counters["rows"] = static_cast<double>(catalogue.RecordCount());
    before.Count(state);
  }
}
BENCHMARK(BM_BaselineBareLogin)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(5)->Repetitions(5)->UseRealTime();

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
  if (!std::getenv("KW_BENCH_DEBUG_OUTPUT"))
    sys::SetDebugSink([](std::string_view) {});
  vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest&) { return vcl::IDOK; });
  return kwbench::RunWithRatios(argc, argv, [tuned](const kwbench::TimeKeepingReporter& r) {
    const std::string title =
        std::string("core login time / bare client time (goals: <= 1.3x at 1k rows, <= 1.1x at 100k; allocator ") +
        (tuned ? "tuned as the core's, both sides)" : "untuned)");
    kwbench::TimeKeepingReporter::PrintRatioHeader(title.c_str());
    for (const char* rows : {"1000", "10000", "100000"})
      r.PrintRatio(std::string("login with ") + rows + " catalogue rows", std::string("BM_CoreLogin/") + rows,
                   std::string("BM_BaselineBareLogin/") + rows);
  });
}
