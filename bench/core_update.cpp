// The module-file update: a 100 MiB file and 1,000 files of 100 KiB fetched
// from the dev server over the five file connections (blocks of 64 KiB and
// 1 MiB), inflated into place with fsync, against a plain copy of the same
// compressed bytes over one loopback connection, inflated and written with
// fsync, in the same run. With a 20 ms server delay, the rate against the
// bound of five blocks a round trip. During the 100 MiB update: the longest
// gap of a 10 ms GUI timer and the growth of the resident set. Also the
// signature check against SHA-512 of the same bytes, and a list of current
// files against a stat of each plus inflating the list.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <unordered_map>

#include "bench/ratio_reporter.h"
#include "core/client/client_test_support.h"
#include "core/client/file_manager.h"
#include "core/client/file_socket.h"
#include "core/client/module_catalogue.h"
#include "core/client/wait_box.h"
#include "core/runtime/compress.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/base/file_date.h"
#include "platform/base/memory_tuning.h"
#include "platform/data/record_set.h"
#include "platform/vcl/forms.h"
#include "platform/win/window.h"
#include "tests/support/devserver_process.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Scratch() {
  static const fs::path folder =
      fs::temp_directory_path() / ("bench_core_update_" + std::to_string(getpid()));
  return folder;
}

// Words of a small vocabulary in random order: they compress to about a
// third, and quickly, so the server is ready soon.
std::string Content(size_t size, unsigned seed) {
  static const char* const words[] = {"module ", "window ", "record ", "value ", "field ", "block ",
                                      "server ", "client ", "table ",  "index ", "query ", "report ",
                                      "task ",   "plan ",   "cost ",   "date "};
  std::mt19937 random(seed);
  std::string bytes;
  bytes.reserve(size + 8);
  while (bytes.size() < size) bytes += words[random() % 16];
  bytes.resize(size);
  return bytes;
}

struct Dataset {
  fs::path Modules;
  std::vector<std::string> Payloads;  // the compressed files, as the server sends them
};

// "big": one file of 100 MiB; "many": 1,000 files of 100 KiB; "mid": 16 MiB.
const Dataset& Data(const std::string& name) {
  static std::map<std::string, Dataset> made;
  auto [at, fresh] = made.try_emplace(name);
  if (fresh) {
    Dataset& data = at->second;
    data.Modules = Scratch() / ("modules_" + name);
    fs::create_directories(data.Modules);
    const int count = name == "many" ? 1000 : 1;
    const size_t size = name == "big" ? 100u << 20 : name == "mid" ? 16u << 20 : 100u << 10;
    for (int i = 0; i < count; ++i) {
      const std::string bytes = Content(size, static_cast<unsigned>(i + 1));
      std::ofstream(data.Modules / ("f" + std::to_string(i) + ".dat"), std::ios::binary) << bytes;
      data.Payloads.push_back(
          MakeCompressedPayload(bytes, bytes.size() >= (4u << 20) ? 1 : 6));  // as the server
    }
  }
  return at->second;
}

// One dev server per dataset, block size and delay, kept for the run.
devtest::DevServerProcess& Server(const std::string& data, size_t block, int delayMs) {
  static std::map<std::string, std::unique_ptr<devtest::DevServerProcess>> servers;
  const std::string key = data + "/" + std::to_string(block) + "/" + std::to_string(delayMs);
  auto& server = servers[key];
  if (!server) {
    server =
        std::make_unique<devtest::DevServerProcess>(Scratch() / ("state_" + std::to_string(servers.size())));
    server->AddUser("zhang", "1001", "correct horse");
    server->AddAccBook("01", "book");
    devtest::DevServerProcess::Options options;
    options.Modules = Data(data).Modules;
    options.BlockSize = block;
    options.Record = false;
    server->Start(options);
    if (delayMs)
      server->Admin({{"cmd", "fault"}, {"kind", "delay"}, {"delay", delayMs}, {"connkind", "file"}});
  }
  return *server;
}

// Page faults of the calling thread: fresh memory touched.
int64_t ThreadPageFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Per update case ("big/1024"): every repetition's longest GUI gap (ms) and
// peak growth of the resident set (MiB), for the summary.
std::map<std::string, std::vector<std::pair<double, double>>>& UpdateSamples() {
  static std::map<std::string, std::vector<std::pair<double, double>>> samples;
  return samples;
}

// Runs the GUI thread's events until done() holds, with a 10 ms timer
// whose longest gap between two ticks is kept.
class GuiTicker {
 public:
  GuiTicker() {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(10);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      worstGap_ = std::max(worstGap_, static_cast<double>(now - last_) / 1e6);
      last_ = now;
    });
    clock_.start();
    tick_.start();
  }
  template <class Done>
  void PumpUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  double WorstGapMs() const { return worstGap_; }

 private:
  QElapsedTimer clock_;
  qint64 last_ = 0;
  double worstGap_ = 0;
  QTimer tick_;
};

// The update as the core runs it: the client's connection fetches the list,
// the five file connections the blocks; the GUI thread waits for the first
// file as a window that needs it does (WaitForFile, its wait box pumping
// the GUI's events), then until the list is current.
void BM_Update(benchmark::State& state, const std::string& data, int delayMs) {
  const size_t block = static_cast<size_t>(state.range(0)) << 10;
  devtest::DevServerProcess& server = Server(data, block, delayMs);
  sys::ScopedDebugCapture quiet;
  vcl::EnsureApplication();
  int64_t blocks = 0;
  for (const std::string& payload : Data(data).Payloads)
    blocks += static_cast<int64_t>((payload.size() + block - 1) / block);
  double worstGap = 0, growth = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = Scratch() / ("user_" + std::to_string(++round));
    fs::create_directories(root);
    std::atomic<bool> sampling{true};
    std::atomic<int64_t> peak{0};
    {
      clienttest::HostedClient client(root);
      TvxNetPacketAllocator packets(10, 4 << 20);
      TvxClientThreadPool pool;
      pool.Start();
      // Each settled file is posted to the GUI thread, as to the core's main
      // window, so a wait sees it at once.
      const win::HWND notify = win::AllocateHWnd([](win::TMessage&) {});
      auto manager =
          std::make_unique<TvxFileManager>(root / "1", root, notify, TModuleKeys::Parse("allow-unsigned"));
      manager->SetConnections(std::make_unique<TvxFileSockets>(
          &pool, &packets,
          [&manager](TXmlStream& m, TvxCommUnit* c) { return manager->ResumeRequest(m, c); }));
      FileMgr = manager.get();
      const int64_t before = ResidentBytes();
      std::thread sampler([&] {
        while (sampling) {
          peak = std::max(peak.load(), ResidentBytes() - before);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
      state.ResumeTiming();
      GuiTicker gui;
      client.Connect(server.Host(), server.Port());
      gui.PumpUntil([&] { return manager->ListState() != TvxFileManager::lsNone; });
      if (manager->WaitForFile("f0.dat") != TFileWait::Present) state.SkipWithError("f0.dat failed");
      gui.PumpUntil([&] { return manager->ListState() == TvxFileManager::lsCurrent; });
      state.PauseTiming();
      sampling = false;
      sampler.join();
      worstGap = std::max(worstGap, gui.WorstGapMs());
      growth = std::max(growth, static_cast<double>(peak.load()) / (1 << 20));
      manager->StopAll();
      client.Mgr().Disconnect();
      pool.Stop();
      FileMgr = nullptr;
      manager.reset();
      win::DeallocateHWnd(notify);
    }
    fs::remove_all(root);
    state.ResumeTiming();
  }
  UpdateSamples()[data + "/" + std::to_string(state.range(0))].emplace_back(worstGap, growth);
  state.counters["gui_gap_ms"] = worstGap;
  state.counters["rss_growth_MiB"] = growth;
  state.counters["blocks"] = static_cast<double>(blocks);
}

// The same compressed bytes over one loopback connection, in writes of the
// block size, inflated as they come and written with fsync, file by file.
void BM_PlainCopy(benchmark::State& state, const std::string& data) {
  const size_t block = static_cast<size_t>(state.range(0)) << 10;
  const Dataset& set = Data(data);
  const fs::path target = Scratch() / "plain";
  fs::create_directories(target);
  for (auto _ : state) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread sender([&] {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      for (const std::string& payload : set.Payloads)
        for (size_t at = 0; at < payload.size(); at += block) {
          const size_t piece = std::min(block, payload.size() - at);
          for (size_t done = 0; done < piece;) {
            const ssize_t n = ::send(fd, payload.data() + at + done, piece - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
          }
        }
      ::close(fd);
    });
    const int in = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(in, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::vector<char> buffer(block);
    int index = 0;
    for (const std::string& payload : set.Payloads) {
      std::string name = "f";  // appended: GCC 12 at -O3 warns falsely on "f" + std::to_string(...)
      name += std::to_string(index++);
      const fs::path file = target / name;
      const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      TvxInflateStream inflater([out](const char* bytes, size_t size) {
        while (size > 0) {
          const ssize_t n = ::write(out, bytes, size);
          if (n <= 0) return;
          bytes += n;
          size -= static_cast<size_t>(n);
        }
      });
      for (size_t left = payload.size(); left > 0;) {
        const ssize_t n = ::recv(in, buffer.data(), std::min(left, buffer.size()), 0);
        if (n <= 0) break;
        inflater.Write(std::string_view(buffer.data(), static_cast<size_t>(n)));
        left -= static_cast<size_t>(n);
      }
      inflater.Finish();
      ::fsync(out);
      ::close(out);
    }
    sender.join();
    ::close(in);
    ::close(listener);
  }
  fs::remove_all(target);
}

// The signature check of a file against SHA-512 of the same bytes.
int BenchFile() {
  static const int fd = [] {
    const int made = ::memfd_create("bench", MFD_CLOEXEC);
    const std::string bytes = Content(64 << 20, 5);
    [[maybe_unused]] ssize_t n = ::write(made, bytes.data(), bytes.size());
    return made;
  }();
  return fd;
}

void BM_SignatureCheck(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string hex;
  for (unsigned char c : pk) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  const TModuleKeys keys = TModuleKeys::Parse(hex);
  const int fd = BenchFile();
  std::string message = "VessaBS module file signature 1\ncsupdate\\f.dll\n" + Content(64 << 20, 5);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       sk);
  std::string().swap(message);
  const std::string signature(reinterpret_cast<char*>(sig), sizeof sig);
  for (auto _ : state)
    if (!keys.VerifyDescriptor(fd, "csupdate\\f.dll", signature))
      state.SkipWithError("the signature does not verify");
  state.SetBytesProcessed(state.iterations() * (int64_t{64} << 20));
}

void BM_Sha512(benchmark::State& state) {
  const int fd = BenchFile();
  std::vector<unsigned char> buffer(1 << 20);
  for (auto _ : state) {
    crypto_hash_sha512_state hash;
    crypto_hash_sha512_init(&hash);
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
      if (n <= 0) break;
      crypto_hash_sha512_update(&hash, buffer.data(), static_cast<unsigned long long>(n));
      at += n;
    }
    unsigned char digest[64];
    crypto_hash_sha512_final(&hash, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t{64} << 20));
}

// A list of n files all current on disk.
struct CurrentList {
  fs::path Root;
  std::string Payload;
  std::vector<fs::path> Paths;
};

const CurrentList& Current(int n) {
  static std::map<int, CurrentList> made;
  auto [at, fresh] = made.try_emplace(n);
  if (fresh) {
    CurrentList& list = at->second;
    list.Root = Scratch() / ("current_" + std::to_string(n));
    fs::create_directories(list.Root / "1/csUpdate");
    constexpr int32_t kAge = (44 << 25) | (6 << 21) | (15 << 16);
    std::string text;
    for (int i = 0; i < n; ++i) {
      const fs::path path = list.Root / "1/csUpdate" / ("m" + std::to_string(i) + ".dll");
      std::ofstream(path) << "x";
      sys::FileSetDate(path, kAge);
      list.Paths.push_back(path);
      text += "csUpdate\\m" + std::to_string(i) + ".dll\r\n" + std::to_string(kAge) + "\r\n0\r\n3\r\n";
    }
    list.Payload = MakeCompressedPayload(text);
  }
  return at->second;
}

void BM_ListCurrent(benchmark::State& state) {
  const CurrentList& list = Current(static_cast<int>(state.range(0)));
  sys::ScopedDebugCapture quiet;
  TvxCompress compress;
  for (auto _ : state) {
    state.PauseTiming();
    TvxFileManager manager(list.Root / "1", list.Root / "nocache", 0);
    sys::TMemoryStream stream;
    stream.Write(list.Payload.data(), static_cast<int64_t>(list.Payload.size()));
    state.ResumeTiming();
    manager.HandleFileList(true, &stream, compress);
    if (manager.ListState() != TvxFileManager::lsCurrent) state.SkipWithError("not current");
  }
}

void BM_StatEach(benchmark::State& state) {
  const CurrentList& list = Current(static_cast<int>(state.range(0)));
  TvxCompress compress;
  for (auto _ : state) {
    benchmark::DoNotOptimize(compress.Inflate(list.Payload).size());
    for (const fs::path& path : list.Paths) {
      struct stat info {};
      ::lstat(path.c_str(), &info);
      benchmark::DoNotOptimize(sys::FileAge(path));
    }
  }
}

// A login reply's catalogue of n modules, each with a right.
const std::string& CataloguePayload(int n) {
  static std::map<int, std::string> made;
  auto [at, fresh] = made.try_emplace(n);
  if (fresh) {
    data::RecordSet set;
    set.CreateDataSet({{"moduleCode", "int"},
                       {"windowCode", "int"},
                       {"bsModule", "int"},
                       {"moduleCaption"},
                       {"libName"},
                       {"moduleRight"},
                       {"classCode"},
                       {"defFunc"},
                       {"defRight"}});
    for (int i = 0; i < n; ++i)
      set.AppendRecord(
          {i, n + i, 1, "模块" + std::to_string(i), "lib" + std::to_string(i % 500), "1111", "12", "f", "r"});
    at->second = MakeCompressedPayload(set.SaveToString());
  }
  return at->second;
}

void BM_CatalogueLoad(benchmark::State& state) {
  const std::string& payload = CataloguePayload(static_cast<int>(state.range(0)));
  TvxModuleCatalogue catalogue(Scratch() / "catalogue", {});
  const int64_t faults = ThreadPageFaults();
  for (auto _ : state) {
    sys::TMemoryStream stream;
    stream.Write(payload.data(), static_cast<int64_t>(payload.size()));
    benchmark::DoNotOptimize(catalogue.LoadCatalogue(stream).size());
  }
  state.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(ThreadPageFaults() - faults), benchmark::Counter::kAvgIterations);
}

// The record set alone, inflated and loaded from the same payload.
void BM_RecordSetLoad(benchmark::State& state) {
  const std::string& payload = CataloguePayload(static_cast<int>(state.range(0)));
  TvxCompress compress;
  const int64_t faults = ThreadPageFaults();
  for (auto _ : state) {
    sys::TMemoryStream stream;
    stream.Write(payload.data(), static_cast<int64_t>(payload.size()));
    data::RecordSet rows;
    compress.DecompressToDataSet(rows, stream);
    benchmark::DoNotOptimize(rows.RecordCount());
  }
  state.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(ThreadPageFaults() - faults), benchmark::Counter::kAvgIterations);
}

int NextCode(int code, int n) { return (code + 7919) % n; }

void BM_CatalogueLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& payload = CataloguePayload(n);
  TvxModuleCatalogue catalogue(Scratch() / "catalogue", {});
  sys::TMemoryStream stream;
  stream.Write(payload.data(), static_cast<int64_t>(payload.size()));
  catalogue.LoadCatalogue(stream);
  int code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(catalogue.GetModule(code).get());
    code = NextCode(code, n);
  }
}

void BM_HashMapLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unordered_map<int, std::shared_ptr<const TvxModuleInfo>> modules;
  for (int i = 0; i < n; ++i) modules.emplace(i, std::make_shared<TvxModuleInfo>());
  int code = 0;
  for (auto _ : state) {
    const auto found = modules.find(code);
    benchmark::DoNotOptimize(found == modules.end() ? nullptr : found->second);
    code = NextCode(code, n);
  }
}

const int kRepetitions = 5;

}  // namespace

BENCHMARK_CAPTURE(BM_Update, big, "big", 0)
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_PlainCopy, big, "big")
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_Update, many, "many", 0)
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_PlainCopy, many, "many")
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(BM_Update, delayed, "mid", 20)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_SignatureCheck)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_Sha512)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ListCurrent)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_CatalogueLoad)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_RecordSetLoad)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_CatalogueLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Repetitions(kRepetitions);
BENCHMARK(BM_HashMapLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Repetitions(kRepetitions);
BENCHMARK(BM_StatEach)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);

int main(int argc, char** argv) {
  // The core tunes its allocator at start-up; this process stands for the
  // core (its update, its catalogue), so it does the same, for the baselines
  // and the core alike.
  const bool tuned = sys::TuneAllocatorForLongRun();
  std::printf("allocator tuned for a long run as the core does (both sides): %s\n", tuned ? "yes" : "no");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);  // the GUI thread's events, as in the core
  vcl::EnsureApplication();
  // The core has shown forms before it waits for a file: the first form's
  // one-time costs (fonts, the platform window) are paid here, not during an
  // update.
  ShowWaitBox(false, "");
  for (int i = 0; i < 3; ++i) PollWaitBox(0, 0, 0);
  HideWaitBox();
  const int status = kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    kwbench::TimeKeepingReporter::PrintRatioHeader(
        "Plain copy time / update time (the update's speed as a share of the plain copy; goal >= 0.60 at 1 "
        "MiB "
        "blocks, >= 0.40 at 64 KiB)");
    for (const char* data : {"big", "many"})
      for (const char* block : {"64", "1024"})
        r.PrintRatio(std::string(data) + ", blocks of " + block + " KiB",
                     std::string("BM_PlainCopy/") + data + "/" + block,
                     std::string("BM_Update/") + data + "/" + block);
    const auto delayed = r.Times("BM_Update/delayed/64");
    if (delayed.count && delayed.min > 0) {
      const double blocks =
          static_cast<double>((Data("mid").Payloads[0].size() + (64 << 10) - 1) / (64 << 10));
      // Five blocks a 20 ms round trip: as a rate, and in whole round trips
      // (the last one carries what is left).
      for (const double bound : {blocks / 5 * 20, std::ceil(blocks / 5) * 20})
        std::printf(
            "\n  20 ms server delay, %.0f blocks, bound %.0f ms: %.2f / %.2f / %.2f of the "
            "five-blocks-a-round-trip bound (min/median/max; goal >= 0.80)",
            blocks, bound, bound / delayed.max, bound / delayed.median, bound / delayed.min);
      std::printf("\n");
    }
    std::printf("\n  During the update (goal: GUI gap <= 50 ms, resident growth <= 32 MiB for 100 MiB):\n");
    for (const auto& [name, samples] : UpdateSamples()) {
      std::vector<double> gaps, growths;
      for (const auto& [gap, growth] : samples) {
        gaps.push_back(gap);
        growths.push_back(growth);
      }
      const auto gap = kwbench::TimeKeepingReporter::SpreadOf(gaps);
      const auto growth = kwbench::TimeKeepingReporter::SpreadOf(growths);
      std::printf(
          "  %-16s GUI gap %5.1f / %5.1f / %5.1f ms, resident growth %5.1f / %5.1f / %5.1f MiB "
          "(min/median/max)\n",
          name.c_str(), gap.min, gap.median, gap.max, growth.min, growth.median, growth.max);
    }
    kwbench::TimeKeepingReporter::PrintRatioHeader(
        "Signature check / SHA-512 of the same 64 MiB (goal <= 1.25)");
    r.PrintRatio("signature check", "BM_SignatureCheck", "BM_Sha512");
    kwbench::TimeKeepingReporter::PrintRatioHeader(
        "List of current files / stat of each plus the list inflated "
        "(goal <= 2)");
    for (const char* n : {"1000", "10000", "100000"})
      r.PrintRatio(std::string(n) + " files", std::string("BM_ListCurrent/") + n,
                   std::string("BM_StatEach/") + n);
    kwbench::TimeKeepingReporter::PrintRatioHeader(
        "Catalogue load / the record set alone (goal <= 1.2); lookup / a hash map (goal <= 3)");
    for (const char* n : {"1000", "10000", "100000"}) {
      r.PrintRatio(std::string("load, ") + n + " modules", std::string("BM_CatalogueLoad/") + n,
                   std::string("BM_RecordSetLoad/") + n);
      r.PrintRatio(std::string("lookup, ") + n + " modules", std::string("BM_CatalogueLookup/") + n,
                   std::string("BM_HashMapLookup/") + n);
    }
  });
  std::error_code ignored;
  fs::remove_all(Scratch(), ignored);
  return status;
}
