#include "tools/grid/vx_footer.h"

#include <cmath>
#include <string>

#include "platform/base/numbers.h"

namespace vcl {

std::optional<double> ReadFootNumber(std::string_view Text) {
  // Trim as the class library does: every control character and space.
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  if (Text.empty() || Text == "-" || Text == ".") return 0.0;
  std::string kept;
  kept.reserve(Text.size());
  bool point = false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if ((c == '+' || c == '-') && i == 0)
      kept += c;
    else if (c >= '0' && c <= '9')
      kept += c;
    else if (c == '.' && !point) {
      point = true;
      kept += c;
    }
  }
  double value = 0;
  if (!sys::TryStrToFloat(kept, value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace vcl
