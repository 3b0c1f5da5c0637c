// Any bytes as a module-keys file, a signature and signed bytes: the first
// line-free half is the keys text, the rest splits into signature and bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/client/module_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.empty() ? 0 : static_cast<unsigned char>(input[0]) * input.size() / 256;
  const TModuleKeys keys = TModuleKeys::Parse(input.substr(0, cut));
  const std::string_view rest = input.substr(cut);
  const std::size_t sig = rest.size() < 64 ? rest.size() : 64;
  keys.Verify("csUpdate\\Plan.dll", rest.substr(sig), rest.substr(0, sig));
  return 0;
}
