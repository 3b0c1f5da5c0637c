// Ini files as found on disk: any bytes parse, and a document written back
// reads the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sys::IniDocument document = sys::IniDocument::Parse(bytes);
  const std::string written = document.Serialize();
  const sys::IniDocument reread = sys::IniDocument::Parse(written);
  for (const std::string& section : document.SectionNames())
    for (const std::string& key : document.Keys(section))
      if (document.Find(section, key) != reread.Find(section, key)) std::abort();

  document.Set("Fuzz", "Key", "value");
  if (document.Find("FUZZ", "key") != std::optional<std::string>("value")) std::abort();
  document.EraseSection("fuzz");
  if (document.HasSection("Fuzz")) std::abort();
  return 0;
}
