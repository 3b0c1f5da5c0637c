// Compressed payloads from the network: any bytes must be inflated or refused
// with EZDecompressionError, never crash, hang or allocate past the limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/runtime/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TvxCompress compress(std::int64_t{64} << 20);
  try {
    const std::string_view out =
        compress.Inflate(std::string_view(reinterpret_cast<const char*>(data), size));
    // What was accepted has exactly the declared length.
    const std::uint32_t n = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                            std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
    if (out.size() != n)
      __builtin_trap();
  } catch (const EZDecompressionError&) {
  }
  return 0;
}
