// Base64 of 64 MiB: the library's encoder and decoder against a plain
// table loop (one byte at a time, the physical baseline) and against the
// system's base64 command on the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/ratio_reporter.h"
#include "platform/base/stream.h"
#include "tools/automation/base64.h"

// posix_spawnp below passes this process's environment to the child, so the child finds base64
// through the same PATH.
extern char** environ;

namespace {

// 64 << 20 = 67,108,864 bytes. That is 2^26, which leaves a remainder of 1 when divided by 3.
constexpr std::size_t kBytes = 64u << 20;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built once on the first call. Each byte is the top eight bits of a 32-bit linear congruential
// step seeded with 12345, so every run gets the same bytes without reading any file.
const std::string& Data() {
  static const std::string data = [] {
    std::string s(kBytes, '\0');
    std::uint32_t x = 12345;
    for (auto& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    return s;
  }();
  return data;
}
// The library's own encoding of Data(), also built once. The decode benchmarks and the text file
// in Files both read it.
const std::string& Text() {
  static const std::string text = StrToBase64(Data());
  return text;
}

// The textbook loop: groups of three bytes, one table look-up per character.
std::size_t PlainEncode(const unsigned char* s, std::size_t n, char* out) {
  char* o = out;
  std::size_t i = 0;
  // Only whole groups of three are taken. The loop runs while i + 2 < n, so for n = 7 it encodes
  // bytes 0 to 5 into 8 characters and returns 8, with no padding written.
  for (; i + 2 < n; i += 3) {
    const unsigned a = s[i], b = s[i + 1], c = s[i + 2];
    // For the bytes 77, 97, 110 the four indices are 19, 22, 5 and 46, which give "TWFu".
    o[0] = kAlphabet[a >> 2];
    o[1] = kAlphabet[((a & 3) << 4) | (b >> 4)];
    o[2] = kAlphabet[((b & 15) << 2) | (c >> 6)];
    o[3] = kAlphabet[c & 63];
    o += 4;
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t PlainDecode(const unsigned char* s, std::size_t n, unsigned char* out) {
  // Built once. Every byte outside the 64-character alphabet, '=' included, maps to -1.
  static const auto table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
  }();
  unsigned char* o = out;
  // Only whole groups of four are read; a tail shorter than four characters is not looked at.
  for (std::size_t i = 0; i + 3 < n; i += 4) {
    const int a = table[s[i]], b = table[s[i + 1]], c = table[s[i + 2]], d = table[s[i + 3]];
    // Valid values are 0 to 63, so the OR is negative only when one of the four is -1. A last
    // group "QQ==" therefore writes nothing.
    if ((a | b | c | d) < 0) break;  // the plain loop checks too, and stops at the padding
    *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
    *o++ = static_cast<unsigned char>((b << 4) | (c >> 2));
    *o++ = static_cast<unsigned char>((c << 6) | d);
  }
  // The count of bytes written, which stops at the first group that holds a character outside the
  // table.
  return static_cast<std::size_t>(o - out);
}

void BM_LibraryEncode(benchmark::State& state) {
  // The output buffer is allocated before timing, so each iteration times the encoding alone.
  std::string out(Base64EncodeBufSize(kBytes), '\0');
  for (auto _ : state) benchmark::DoNotOptimize(Base64Encode(Data().data(), kBytes, out.data()));
  // Throughput is counted on the 64 MiB of raw bytes for encoders and decoders alike, so their
  // rates compare on the same count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
void BM_PlainEncode(benchmark::State& state) {
  std::string out(Base64EncodeBufSize(kBytes), '\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(PlainEncode(reinterpret_cast<const unsigned char*>(Data().data()), kBytes, out.data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
void BM_LibraryDecode(benchmark::State& state) {
  // Sized from the encoded text once, outside the timed loop.
  std::string out(Base64DecodeBufSize(Text().data(), Text().size()), '\0');
  for (auto _ : state) benchmark::DoNotOptimize(Base64Decode(Text().data(), Text().size(), out.data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
void BM_PlainDecode(benchmark::State& state) {
  std::string out(Base64DecodeBufSize(Text().data(), Text().size()), '\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(PlainDecode(reinterpret_cast<const unsigned char*>(Text().data()), Text().size(),
                                         reinterpret_cast<unsigned char*>(out.data())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

// The pointers in args point into argv's strings, which must outlive the spawn. Standard input
// comes from in, and standard output goes to out, truncated, mode 0600. The raw waitpid status is
// returned, or -1 when the spawn fails.
int RunCommand(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int status = -1;
  // posix_spawnp searches PATH for args[0]. Waiting for the child keeps its whole run inside the
  // timed iteration.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

// A file as a stream, for the library's stream forms (pieces of 6144 bytes
// or 8192 characters, as the command reads and writes in pieces too).
class FileStream : public sys::TStream {
 public:
  FileStream(const std::string& path, bool write)
      : fd_(::open(path.c_str(), write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY, 0600)) {}
  ~FileStream() override { ::close(fd_); }
  // Passes ::read's result straight through: the bytes read, 0 at end of file, or -1.
  std::int64_t Read(void* buffer, std::int64_t count) override { return ::read(fd_, buffer, count); }
  std::int64_t Write(const void* buffer, std::int64_t count) override { return ::write(fd_, buffer, count); }
  std::int64_t Seek(std::int64_t offset, sys::SeekOrigin origin) override {
    // Maps the stream's origin onto lseek's whence.
    return ::lseek(fd_, offset, origin == sys::soBeginning ? SEEK_SET : origin == sys::soCurrent ? SEEK_CUR : SEEK_END);
  }
  // The (void)! discards ftruncate's result without a warning about an unused return value.
  void SetSize(std::int64_t size) override { (void)!::ftruncate(fd_, size); }

 private:
  int fd_;
};

struct Files {
  // dir is declared first, so it is constructed before the paths below that use it.
  QTemporaryDir dir;
  std::string plain = dir.filePath("plain").toStdString();
  std::string text = dir.filePath("text").toStdString();
  std::string out = dir.filePath("out").toStdString();
  Files() {
    // Each temporary ofstream is flushed and closed at the end of its statement, before the next
    // file is written.
    std::ofstream(plain, std::ios::binary) << Data();
    std::ofstream(text, std::ios::binary) << Text();
  }
};
// Built on first use and removed with the temporary directory at exit.
Files& TheFiles() {
  static Files files;
  return files;
}

void BM_CommandEncode(benchmark::State& state) {
  // -w0 turns off the command's line wrapping.
  for (auto _ : state) RunCommand({"base64", "-w0"}, TheFiles().plain, TheFiles().out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
void BM_LibraryFileEncode(benchmark::State& state) {
  for (auto _ : state) {
    // Both streams are opened each iteration, so opening, truncating and closing are timed, as
    // they are for the command.
    FileStream in(TheFiles().plain, false), out(TheFiles().out, true);
    Base64Encode(in, out, 0, 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
void BM_CommandDecode(benchmark::State& state) {
  for (auto _ : state) RunCommand({"base64", "-d"}, TheFiles().text, TheFiles().out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
void BM_LibraryFileDecode(benchmark::State& state) {
  for (auto _ : state) {
    FileStream in(TheFiles().text, false), out(TheFiles().out, true);
    Base64Decode(in, out, 0, 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

// Wall time, because the command's work happens in a child process whose CPU time this process
// does not count.
BENCHMARK(BM_PlainEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
// File to file, as the command works.
BENCHMARK(BM_CommandEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Three fixed iterations add "/iterations:3" to the name that main looks up.
BENCHMARK(BM_LibraryFileEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CommandDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LibraryFileDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Text() calls Data() first, so this one call builds both.
  Text();  // the data are made before any timing
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& r) {
    // Prints only when both times were recorded. For example, 120 ms against 100 ms prints 1.20x.
    auto ratio = [&](const char* a, const char* b) {
      const double ta = r.Time(a), tb = r.Time(b);
      if (ta > 0 && tb > 0) std::printf("%-40s %.2fx\n", (std::string(a) + " / " + b).c_str(), ta / tb);
    };
    std::printf("\nRatios (library time / baseline time; goal: <= 1.2 against the plain loop, < 1 against base64)\n");
    ratio("BM_LibraryEncode/real_time", "BM_PlainEncode/real_time");
    ratio("BM_LibraryDecode/real_time", "BM_PlainDecode/real_time");
    ratio("BM_LibraryFileEncode/iterations:3/real_time", "BM_CommandEncode/iterations:3/real_time");
    ratio("BM_LibraryFileDecode/iterations:3/real_time", "BM_CommandDecode/iterations:3/real_time");
  });
}
