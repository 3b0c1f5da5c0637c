// SaveToPacket and LoadFromPacket of a 200-byte message and of a message with
// a 4 MiB master stream, each beside a plain memcpy of the same bytes: into a
// buffer that is reused (steady state) and into a freshly allocated one (as a
// packet whose body the pool has released). The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/runtime/net_packet.h"
#include "core/runtime/xml_stream.h"
#include "bench/ratio_reporter.h"

namespace {

// Each benchmark argument is both the message kind and its name suffix in the results. kSmall and
// kChinese pick the query text, and kLarge also sets the master stream's length (4 << 20 = 4194304
// bytes).
constexpr std::int64_t kSmall = 0; // the 200-byte message
constexpr std::int64_t kLarge = 4 << 20;
constexpr std::int64_t kChinese = 1; // a 200-byte message whose value is Chinese text

// Every kind gets the same fields; only the sqlstr text and the master stream differ.
void Fill(TXmlStream& message, std::int64_t kind) {
  message.Operate = "103101";
  message.ClientId = "4294967297,12";
  if (kind == kChinese)
    message.SetValue("sqlstr", "select 项目名称, 负责人 from 项目 where 状态 = 1");
  else
    message.SetValue("sqlstr", "select code, name, owner from project where state = 1 order by code");
  message.SetValue("studio", "0");
  if (kind == kLarge) {
    std::string bytes(static_cast<std::size_t>(kLarge), '\0');
    // Each byte is the low byte of i * 131, not zero.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(i * 131);
    message.MasterStream.WriteBuffer(bytes.data(), kLarge);
  }
}

TvxNetPacketAllocator& Pool() {
  // A function-local static, built on the first call and shared by every benchmark in the run.
  static TvxNetPacketAllocator pool(10, 4194304);
  return pool;
}

// Saves the message once so that the memcpy baselines copy exactly as many bytes as the packet
// holds.
std::int64_t PacketSize(std::int64_t kind) {
  TXmlStream message;
  Fill(message, kind);
  TvxNetPacket* packet = Pool().Allocate();
  message.SaveToPacket(*packet);
  const std::int64_t size = packet->GetSize();
  packet->Release();
  return size;
}

void Label(benchmark::State& state, std::int64_t size) {
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_Memcpy(benchmark::State& state) {
  const std::int64_t size = PacketSize(state.range(0));
  std::string from(static_cast<std::size_t>(size), 'x');
  std::string to(static_cast<std::size_t>(size), '\0');
  // The same destination is reused on every iteration; ClobberMemory stops the copy from being
  // dropped as unused.
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  Label(state, size);
}

void BM_MemcpyFreshBuffer(benchmark::State& state) {
  const std::int64_t size = PacketSize(state.range(0));
  std::string from(static_cast<std::size_t>(size), 'x');
  for (auto _ : state) {
    // Allocated and freed inside the timed loop, so both costs count.
    std::unique_ptr<char[]> to(new char[from.size()]);
    std::memcpy(to.get(), from.data(), from.size());
    benchmark::DoNotOptimize(to.get());
    benchmark::ClobberMemory();
  }
  Label(state, size);
}

void BM_SaveToPacket(benchmark::State& state) {
  TXmlStream message;
  Fill(message, state.range(0));
  // One packet serves every iteration; its size is read after the loop, and only then is it
  // released.
  TvxNetPacket* packet = Pool().Allocate();
  for (auto _ : state) {
    message.SaveToPacket(*packet);
    benchmark::DoNotOptimize(packet->Memory());
  }
  Label(state, packet->GetSize());
  packet->Release();
}

// A packet from the pool each time: its body starts without memory.
void BM_SaveToPacketFreshBody(benchmark::State& state) {
  TXmlStream message;
  Fill(message, state.range(0));
  std::int64_t size = 0;
  for (auto _ : state) {
    // Allocate and Release are inside the timed loop, so the pool's cost counts; the size comes
    // from the last iteration.
    TvxNetPacket* packet = Pool().Allocate();
    message.SaveToPacket(*packet);
    benchmark::DoNotOptimize(packet->Memory());
    size = packet->GetSize();
    packet->Release();
  }
  Label(state, size);
}

void BM_LoadFromPacket(benchmark::State& state) {
  TXmlStream sent;
  Fill(sent, state.range(0));
  TvxNetPacket* packet = Pool().Allocate();
  sent.SaveToPacket(*packet);
  TXmlStream received;
  for (auto _ : state) {
    // Each load starts from the start of the packet, wherever the previous load left the position.
    packet->SetPosition(0);
    received.LoadFromPacket(*packet);
    benchmark::DoNotOptimize(received.MasterStream.Memory());
  }
  Label(state, packet->GetSize());
  packet->Release();
}

// A new message each time: its streams start without memory.
void BM_LoadFromPacketFreshMessage(benchmark::State& state) {
  TXmlStream sent;
  Fill(sent, state.range(0));
  TvxNetPacket* packet = Pool().Allocate();
  sent.SaveToPacket(*packet);
  for (auto _ : state) {
    // Built and destroyed on each iteration, so its streams start empty and their teardown is
    // timed.
    TXmlStream received;
    packet->SetPosition(0);
    received.LoadFromPacket(*packet);
    benchmark::DoNotOptimize(received.MasterStream.Memory());
  }
  Label(state, packet->GetSize());
  packet->Release();
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(kSmall)->Arg(kChinese)->Arg(kLarge); }

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_MemcpyFreshBuffer)->Apply(Sizes);
BENCHMARK(BM_SaveToPacket)->Apply(Sizes);
BENCHMARK(BM_SaveToPacketFreshBody)->Apply(Sizes);
BENCHMARK(BM_LoadFromPacket)->Apply(Sizes);
BENCHMARK(BM_LoadFromPacketFreshMessage)->Apply(Sizes);

// Looks up names such as "BM_SaveToPacket/4194304". A line is printed only when both times are
// positive, so a benchmark left out of the run prints nothing.
void PrintRatios(const kwbench::TimeKeepingReporter& times) {
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_SaveToPacket", "BM_Memcpy"},
      {"BM_LoadFromPacket", "BM_Memcpy"},
      {"BM_SaveToPacketFreshBody", "BM_MemcpyFreshBuffer"},
      {"BM_LoadFromPacketFreshMessage", "BM_MemcpyFreshBuffer"}};
  const std::pair<std::int64_t, const char*> sizes[] = {
      {kSmall, "200-byte message"}, {kChinese, "200-byte message, Chinese value"}, {kLarge, "4 MiB master stream"}};
  std::printf("\nTime relative to memcpy of the same bytes (goal for the 4 MiB case: within 2x):\n");
  for (const auto& [subject, baseline] : pairs)
    for (const auto& [arg, label] : sizes) {
      const double s = times.Time(std::string(subject) + "/" + std::to_string(arg));
      const double b = times.Time(std::string(baseline) + "/" + std::to_string(arg));
      if (s > 0 && b > 0)
        std::printf("  %-30s / %-21s %-32s %8.2fx\n", subject, baseline, label, s / b);
    }
}

} // namespace

int main(int argc, char** argv) { return kwbench::RunWithRatios(argc, argv, PrintRatios); }
