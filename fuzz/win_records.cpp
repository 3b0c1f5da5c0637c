// A window record file of any content: parsed or refused, and a parsed one
// formats back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/win/window_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto record = win::records::Parse(text)) {
    if (win::records::Format(*record) != text)
      std::abort();
  }
  return 0;
}
