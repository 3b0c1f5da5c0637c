// Transfers through the attachment object's FTP client (progress window up)
// against the curl command on the same loopback server and files: RETR and
// STOR of 1, 16 and 256 MiB, and 200 uploads of 4 KiB on one connection
// against 200 curl runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>

#include <cstdio>
#include <fstream>
#include <memory>

#include "bench/ratio_reporter.h"
#include "tools/automation/ftp_client.h"
#include "tools/automation/ftp_forms.h"
#include "tools/automation/ftp_test_server.h"

// Handed to posix_spawnp so curl inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Constructed on first use and kept until exit, so every benchmark talks to the same server.
ftptest::FtpTestServer& Server() {
  static ftptest::FtpTestServer server;
  return server;
}

std::string Url(const std::string& name) { return "ftp://127.0.0.1:" + std::to_string(Server().Port()) + "/" + name; }

// Skips the write when a file of the same size is already there. Otherwise it writes 1 MiB blocks
// of 'k' and shortens the last block to what is left.
void MakeFile(const fs::path& path, std::int64_t size) {
  if (fs::exists(path) && static_cast<std::int64_t>(fs::file_size(path)) == size) return;
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, 'k');
  for (std::int64_t left = size; left > 0; left -= static_cast<std::int64_t>(block.size()))
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, block.size())));
}

void Curl(std::vector<std::string> args) {
  // Silent, extended passive, with the same user and password the client sets.
  args.insert(args.begin(), {"curl", "-s", "--epsv", "-u", "kw:secret"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  // curl's exit status is not read. The wait only keeps the whole run inside the timed iteration.
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
}

// progress is declared before ftp, so it is constructed first and destroyed after the client that
// holds a pointer to it.
struct Client {
  KwFtpProgress progress;
  ftp::FtpClient ftp;
  Client() {
    ftp.Settings().port = Server().Port();
    ftp.Settings().user = "kw";
    ftp.Settings().password = "secret";
    // Passive mode, so the client opens each data connection, as curl does with --epsv.
    ftp.Settings().passive = true;
    ftp.SetProgress(&progress);
    // The client connects once, outside the timed loop, and every Get and Put reuses that
    // connection.
    ftp.Connect();
  }
};

std::string Name(std::int64_t mib) { return "f" + std::to_string(mib) + ".bin"; }

void BM_ClientRetr(benchmark::State& state) {
  // MiB to bytes: 16 << 20 = 16,777,216.
  MakeFile(Server().Home() / Name(state.range(0)), state.range(0) << 20);
  Client c;
  // Every iteration overwrites the same scratch file.
  for (auto _ : state) c.ftp.Get(Name(state.range(0)), Server().Scratch() / "down.bin");
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
void BM_CurlRetr(benchmark::State& state) {
  MakeFile(Server().Home() / Name(state.range(0)), state.range(0) << 20);
  for (auto _ : state) Curl({"-o", (Server().Scratch() / "down.bin").string(), Url(Name(state.range(0)))});
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
void BM_ClientStor(benchmark::State& state) {
  // The upload source sits in Scratch and is stored on the server as up.bin.
  MakeFile(Server().Scratch() / Name(state.range(0)), state.range(0) << 20);
  Client c;
  for (auto _ : state) c.ftp.Put(Server().Scratch() / Name(state.range(0)), "up.bin");
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
void BM_CurlStor(benchmark::State& state) {
  MakeFile(Server().Scratch() / Name(state.range(0)), state.range(0) << 20);
  for (auto _ : state) Curl({"-T", (Server().Scratch() / Name(state.range(0))).string(), Url("up.bin")});
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
void BM_Client200Small(benchmark::State& state) {
  // The 4096-byte source is written once before connecting.
  std::ofstream(Server().Scratch() / "small.bin", std::ios::binary) << std::string(4096, 's');
  Client c;
  for (auto _ : state)
    for (int i = 0; i < 200; ++i) c.ftp.Put(Server().Scratch() / "small.bin", "s" + std::to_string(i) + ".bin");
}
void BM_Curl200Small(benchmark::State& state) {
  std::ofstream(Server().Scratch() / "small.bin", std::ios::binary) << std::string(4096, 's');
  for (auto _ : state)
    for (int i = 0; i < 200; ++i)
      Curl({"-T", (Server().Scratch() / "small.bin").string(), Url("c" + std::to_string(i) + ".bin")});
}

// The names become, for example, BM_ClientRetr/16/iterations:3/real_time, which main looks up.
BENCHMARK(BM_ClientRetr)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlRetr)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ClientStor)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlStor)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Client200Small)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Curl200Small)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless a platform is already chosen, so QApplication starts without a display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    std::printf("\nSpeed of the client against curl (curl time / client time; goal >= 0.9)\n");
    for (const char* kind : {"Retr", "Stor"})
      for (const char* mib : {"1", "16", "256"}) {
        const std::string suffix = std::string("/") + mib + "/iterations:3/real_time";
        const double client = r.Time(std::string("BM_Client") + kind + suffix);
        const double curl = r.Time(std::string("BM_Curl") + kind + suffix);
        // Above 1 means the client was faster. For example, curl at 90 ms against the client at
        // 100 ms prints 0.90x.
        if (client > 0 && curl > 0) std::printf("%s %4s MiB: %.2fx\n", kind, mib, curl / client);
      }
    const double c = r.Time("BM_Client200Small/iterations:1/real_time");
    const double k = r.Time("BM_Curl200Small/iterations:1/real_time");
    if (c > 0 && k > 0) std::printf("200 uploads of 4 KiB: curl runs / one connection = %.2fx\n", k / c);
  });
}
