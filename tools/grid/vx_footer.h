// Reading a number from a cell text for the footer totals: currency signs,
// thousands separators and letters are skipped, so "¥1,234.50" reads 1234.5.
#pragma once

#include <optional>
#include <string_view>

namespace vcl {

// The message of a cell text that gives no number (the totals count it 0).
inline constexpr const char* kNotAValidFloat = "非有效浮点数据";

// The cell's value: the trimmed text keeps a leading sign, the digits and
// the first point; "", "-" and "." read 0. Empty when what is kept is no
// number or lies outside the range of a double (the totals count it 0).
// Any length is read: nothing is held in a fixed buffer.
std::optional<double> ReadFootNumber(std::string_view Text);

}  // namespace vcl
