// String maps and matrices from arbitrary bytes (the account-book list).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/runtime/string_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TvxEnhanceStream stream;
  stream.WriteBuffer(data, static_cast<std::int64_t>(size));
  stream.SetPosition(0);
  TvxStringMap map;
  map.LoadFromStream(stream);

  TvxStringMatrix matrix;
  if (!matrix.LoadFromStream(stream))
    return 0;
  // The normalised form reads back as itself.
  const std::vector<char> first = matrix.SaveToBuffer();
  TvxEnhanceStream saved;
  saved.WriteBuffer(first.data(), static_cast<std::int64_t>(first.size()));
  TvxStringMatrix again;
  if (!again.LoadFromStream(saved) || again.SaveToBuffer() != first)
    std::abort();
  return 0;
}
