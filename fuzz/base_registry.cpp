// The registry store's file: any bytes load, and a saved hive loads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const sys::registry::Hive hive = sys::registry::Hive::Parse(bytes);
  const std::string written = hive.Serialize();
  if (sys::registry::Hive::Parse(written).Serialize() != written) std::abort();
  return 0;
}
