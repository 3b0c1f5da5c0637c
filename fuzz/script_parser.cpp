// Lines of kwbs-script: any bytes parse to a statement, nothing, or an error
// with a column inside the line; a statement's canonical form parses to the
// same statement.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scripthost/statement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const scripthost::ParsedLine parsed = scripthost::ParseLine(line);
  if (parsed.error && (parsed.statement || parsed.error->column < 1 ||
                       static_cast<std::size_t>(parsed.error->column) > size + 1))
    std::abort();
  if (parsed.statement) {
    const std::string canonical = scripthost::Format(*parsed.statement);
    const scripthost::ParsedLine again = scripthost::ParseLine(canonical);
    if (!again.statement || !(*again.statement == *parsed.statement)) std::abort();
  }
  scripthost::SyntaxError error;
  if (const auto value = scripthost::ParseValue(line, &error)) {
    const auto again = scripthost::ParseValue(scripthost::FormatValue(*value));
    if (!again || !(*again == *value)) std::abort();
  }
  return 0;
}
