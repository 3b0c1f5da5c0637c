// Numbers to text and back, independent of the process locale: '.' is the
// decimal point, ',' the thousand separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

std::string IntToStr(std::int64_t value);
// Upper-case hex, at least digits wide.
std::string IntToHex(std::uint64_t value, int digits);

// Decimal with an optional sign, or hex with '$' or "0x"; blanks around are
// allowed. StrToInt raises EConvertError "'<text>' is not a valid integer value"
// (also when the value does not fit).
int StrToInt(std::string_view text);
bool TryStrToInt(std::string_view text, int& result);
int StrToIntDef(std::string_view text, int default_value);
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt64(std::string_view text, std::int64_t& result);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t default_value);

// Decimal with optional sign, fraction and exponent; blanks around are allowed.
// StrToFloat raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, double& result);
double StrToFloatDef(std::string_view text, double default_value);

// 15 significant digits, shortest form: 0.1 -> "0.1", 1e15 -> "1E15", 1e-5 -> "1E-5",
// 1234.5 -> "1234.5". NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStr(double value);

enum class FloatFormat { General, Exponent, Fixed, Number };
// The class library's FloatToStrF: General (precision significant digits),
// Exponent ("d.dddE+dddd"), Fixed (digits decimals), Number (Fixed with thousand separators).
std::string FloatToStrF(double value, FloatFormat format, int precision, int digits);

// Formats by a pattern of up to three sections "positive;negative;zero".
// In a section: '0' a digit, '#' a digit when significant, '.' the decimal
// point, ',' thousand grouping, "E+"/"E-"/"e+"/"e-" an exponent, '...' and "..."
// literal text, other characters as they stand. Values are rounded half away
// from zero on their decimal form of 15 significant digits:
// FormatFloat("#,##0.00", 1234.5) -> "1,234.50", FormatFloat("#,##0.00", -0.005) -> "-0.01".
// A value that rounds to zero takes the zero section and no sign. An empty
// negative or zero section falls back to the positive section. An empty
// pattern gives FloatToStr(value).
std::string FormatFloat(std::string_view format, double value);

}  // namespace sys
