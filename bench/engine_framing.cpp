// Cutting messages out of received bytes, against a memcpy of the same bytes in the
// same reads. Each "read" takes a packet from the pool and copies the bytes into it
// (what the system's receive does), then the framing runs and each message is taken
// as a logic worker takes it (copied once); the baseline only copies the reads into
// one buffer. Messages of 200 B, 64 KiB and 4 MiB; reads of 1460 B
// (one TCP segment) and 64 KiB. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "core/runtime/net_packet.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int64_t kStreamBytes = 16 << 20;

std::string Counted(const std::string& s) {
  int32_t n = static_cast<int32_t>(s.size() + 1);
  return std::string(reinterpret_cast<const char*>(&n), 4) + s + std::string(1, '\0');
}

std::string Message(size_t size) {
  std::string head = "<vxerp_msg " + Counted("103102") + Counted("cls") + Counted("12,3") + Counted("") +
                     Counted("<vxerp_value status='s'/>\r\n") + Counted("<vxerp_item/>\r\n");
  const size_t fixed = head.size() + 16 + 12;
  const int64_t master = static_cast<int64_t>(size > fixed ? size - fixed : 0);
  const int64_t none = 0;
  return head + std::string(reinterpret_cast<const char*>(&master), 8) + std::string(master, 'm') +
         std::string(reinterpret_cast<const char*>(&none), 8) + "</vxerp_msg>";
}

const std::string& Stream(size_t messageSize) {
  static std::map<size_t, std::string> streams;
  std::string& s = streams[messageSize];
  if (s.empty()) {
    const std::string m = Message(messageSize);
    while (static_cast<int64_t>(s.size()) < kStreamBytes) s += m;
  }
  return s;
}

// Takes each message as a logic worker does: a message still in its read is copied
// into one packet used again and again, and the references of the messages of one
// read go back together.
class Taker {
public:
  explicit Taker(TvxNetPacketAllocator& packets) : copy_(packets.Allocate()) {}
  ~Taker() {
    GiveBackSource();
    copy_->Release();
  }
  void Take(const TvxMessageSlice& slice) {
    if (slice.Whole) {
      slice.Packet->Release();
      return;
    }
    CopyMessage(slice, copy_);
    benchmark::DoNotOptimize(copy_->Memory());
    if (slice.Packet != source_) {
      GiveBackSource();
      source_ = slice.Packet;
    }
    ++sourceRefs_;
  }
  void GiveBackSource() {
    if (sourceRefs_ > 0) source_->Release(sourceRefs_);
    source_ = nullptr;
    sourceRefs_ = 0;
  }

private:
  TvxNetPacket* copy_;
  TvxNetPacket* source_ = nullptr;
  int32_t sourceRefs_ = 0;
};

void BM_Framing(benchmark::State& state) {
  const std::string& stream = Stream(static_cast<size_t>(state.range(0)));
  const size_t read = static_cast<size_t>(state.range(1));
  TvxNetPacketAllocator packets(10, 4 << 20);
  Taker taker(packets);
  int64_t messages = 0;
  for (auto _ : state) {
    TvxFrameAssembler frames(&packets);
    for (size_t at = 0; at < stream.size(); at += read) {
      const size_t n = std::min(read, stream.size() - at);
      TvxNetPacket* p = packets.Allocate();
      p->SetSize(0);
      p->SetPosition(0);
      p->Write(stream.data() + at, static_cast<int64_t>(n));
      frames.Append(p);
      frames.Extract(
          [&](const TvxMessageSlice& slice) {
            ++messages;
            taker.Take(slice);
          },
          nullptr);
    }
    taker.GiveBackSource();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
  state.counters["msgs/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& stream = Stream(static_cast<size_t>(state.range(0)));
  const size_t read = static_cast<size_t>(state.range(1));
  std::vector<char> buffer(stream.size());
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += read) {
      const size_t n = std::min(read, stream.size() - at);
      std::memcpy(buffer.data() + at, stream.data() + at, n);
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int64_t size : {200, 64 << 10, 4 << 20})
    for (int64_t read : {1460, 64 << 10}) b->Args({size, read});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Memcpy)->Apply(Cases);
BENCHMARK(BM_Framing)->Apply(Cases);

void PrintRatios(const kwbench::TimeKeepingReporter& times) {
  std::printf("\nFraming throughput relative to memcpy of the same bytes in the same reads:\n");
  for (int64_t size : {200, 64 << 10, 4 << 20})
    for (int64_t read : {1460, 64 << 10}) {
      char args[48];
      std::snprintf(args, sizeof args, "/%lld/%lld", static_cast<long long>(size), static_cast<long long>(read));
      const double framing = times.Time(std::string("BM_Framing") + args);
      const double copy = times.Time(std::string("BM_Memcpy") + args);
      if (framing > 0 && copy > 0)
        std::printf("  message %8lld B, reads of %6lld B: %6.1f%% of memcpy's bytes/s\n",
                    static_cast<long long>(size), static_cast<long long>(read), 100.0 * copy / framing);
    }
}

}  // namespace

int main(int argc, char** argv) { return kwbench::RunWithRatios(argc, argv, PrintRatios); }
