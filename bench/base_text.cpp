// GBK conversion against iconv doing the same work and against a plain copy
// of the same bytes (the floor).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "platform/base/text.h"

namespace {

// A server reply's worth of mixed text: mostly Chinese, some ASCII fields.
std::string SampleUtf8() {
  // The row is repeated until the text reaches 4096 bytes, so the final size is a whole number of
  // rows.
  std::string text;
  while (text.size() < 4096)
    text += "<row code=\"A0012\" name=\"数据类型未定义\" memo=\"Vessa项目管理系统BS版\"/>";
  return text;
}

void BM_ToGbk(benchmark::State& state) {
  const std::string text = SampleUtf8();
  for (auto _ : state) benchmark::DoNotOptimize(sys::ToGbk(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ToGbk);

std::string Iconv(iconv_t cd, const std::string& in) {
  // Twice the input size bounds both directions. A GBK character of two bytes becomes at most
  // three UTF-8 bytes, and ASCII keeps its single byte.
  std::string out(in.size() * 2, '\0');
  char* in_ptr = const_cast<char*>(in.data());
  char* out_ptr = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  // Null input resets the conversion state, so each call starts fresh on the shared descriptor.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  // Trims the buffer to the bytes iconv wrote.
  out.resize(out.size() - out_left);
  return out;
}

void BM_ToGbk_IconvBaseline(benchmark::State& state) {
  const std::string text = SampleUtf8();
  // Opened once, outside timing, so each iteration times only the conversion.
  iconv_t cd = iconv_open("GBK", "UTF-8");
  for (auto _ : state) benchmark::DoNotOptimize(Iconv(cd, text));
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ToGbk_IconvBaseline);

void BM_FromGbk(benchmark::State& state) {
  // The GBK input comes from the library's ToGbk, so the library decoder and the iconv baseline
  // get the same bytes. Throughput is counted on the GBK size.
  const std::string gbk = sys::ToGbk(SampleUtf8());
  for (auto _ : state) benchmark::DoNotOptimize(sys::FromGbk(gbk));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gbk.size()));
}
BENCHMARK(BM_FromGbk);

void BM_FromGbk_IconvBaseline(benchmark::State& state) {
  const std::string gbk = sys::ToGbk(SampleUtf8());
  iconv_t cd = iconv_open("UTF-8", "GBK");
  for (auto _ : state) benchmark::DoNotOptimize(Iconv(cd, gbk));
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gbk.size()));
}
BENCHMARK(BM_FromGbk_IconvBaseline);

void BM_GbkLength(benchmark::State& state) {
  const std::string text = SampleUtf8();
  for (auto _ : state) benchmark::DoNotOptimize(sys::GbkLength(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GbkLength);

void BM_CopyBaseline(benchmark::State& state) {
  const std::string text = SampleUtf8();
  for (auto _ : state) {
    // A new string is allocated each iteration, as the converters return a new string.
    std::string copy(text.size(), '\0');
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CopyBaseline);

}  // namespace
