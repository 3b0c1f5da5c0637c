// Inflating payloads of 4 MiB and 64 MiB: TvxCompress (checked, growing
// output) against zlib's uncompress into a buffer of the known size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "core/runtime/compress.h"

namespace {

// Record-set-like text: compresses about as well as real query replies.
std::string Text(std::size_t size) {
  std::string text;
  text.reserve(size + 200);
  unsigned seed = 12345;
  while (text.size() < size) {
    seed = seed * 1103515245 + 12345;
    text += "<z:row id='" + std::to_string(seed % 100000) + "' code='M" +
            std::to_string(seed >> 20) + "' name='项目名称" + std::to_string(seed % 977) +
            "' amount='" + std::to_string(seed % 10007) + ".25' stamp='2024-01-" +
            std::to_string(10 + seed % 18) + "T08:30:00'/>\n";
  }
  text.resize(size);
  return text;
}

struct Fixture {
  std::string data;
  std::string payload; // int32 length + zlib stream
  std::string zlib() const { return payload.substr(4); }
};

const Fixture& Payload(std::size_t size) {
  static std::vector<std::pair<std::size_t, Fixture>> cache;
  for (auto& [s, f] : cache)
    if (s == size)
      return f;
  Fixture f;
  f.data = Text(size);
  uLongf len = compressBound(size);
  std::string z(len, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(f.data.data()),
            size, Z_DEFAULT_COMPRESSION);
  z.resize(len);
  const auto n = static_cast<std::uint32_t>(size);
  f.payload = std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + z;
  cache.emplace_back(size, std::move(f));
  return cache.back().second;
}

void BM_Uncompress(benchmark::State& state) {
  const Fixture& f = Payload(static_cast<std::size_t>(state.range(0)));
  const std::string z = f.zlib();
  std::string out(f.data.size(), '\0');
  for (auto _ : state) {
    uLongf len = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                   reinterpret_cast<const Bytef*>(z.data()), z.size()) != Z_OK)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
  state.counters["ratio"] = double(f.data.size()) / double(z.size());
}

// The same into a buffer allocated for each payload, as a reader of new
// payloads must (fresh pages are part of the cost).
void BM_UncompressFreshBuffer(benchmark::State& state) {
  const Fixture& f = Payload(static_cast<std::size_t>(state.range(0)));
  const std::string z = f.zlib();
  for (auto _ : state) {
    std::unique_ptr<char[]> out(new char[f.data.size()]);
    uLongf len = f.data.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.get()), &len,
                   reinterpret_cast<const Bytef*>(z.data()), z.size()) != Z_OK)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

// The checked inflater with a fresh object each time: the buffer grows from
// nothing, as for the first reply of a query.
void BM_TvxCompressInflate(benchmark::State& state) {
  const Fixture& f = Payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TvxCompress compress;
    benchmark::DoNotOptimize(compress.Inflate(f.payload).data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

// Decompress in place: inflating, then handing the inflated block to the
// stream (no copy).
void BM_TvxCompressDecompress(benchmark::State& state) {
  const Fixture& f = Payload(static_cast<std::size_t>(state.range(0)));
  sys::TMemoryStream stream;
  TvxCompress compress;
  for (auto _ : state) {
    state.PauseTiming();
    stream.Clear();
    stream.WriteBuffer(f.payload.data(), static_cast<std::int64_t>(f.payload.size()));
    state.ResumeTiming();
    compress.Decompress(stream);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

constexpr std::int64_t k4MiB = 4 << 20, k64MiB = 64 << 20;
BENCHMARK(BM_Uncompress)->Arg(k4MiB)->Arg(k64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressFreshBuffer)->Arg(k4MiB)->Arg(k64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TvxCompressInflate)->Arg(k4MiB)->Arg(k64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TvxCompressDecompress)->Arg(k4MiB)->Arg(k64MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
