/*
 * Converts integers and doubles to text and back without the process locale, through std::to_chars
 * and std::from_chars only. Every float formatter first turns the value into a Decimal of 15 (or
 * up to 17) significant digits, rounds that decimal half away from zero, and then lays out its
 * integer and fraction digits. FormatFloat splits its pattern into at most three sections and
 * parses the chosen one into a Section that counts its placeholders; the Section then rounds and
 * renders the value. The parsers check the text against a fixed grammar by hand before from_chars
 * reads it, so only the forms in that grammar get through.
 */
#include "platform/base/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "platform/base/exception.h"

namespace sys {
namespace {

// A decimal value as 0.DIGITS x 10^exponent (digits without leading or
// trailing zeros; empty for zero), the form all formatting rounds on.
struct Decimal {
  // Kept even for zero and -0.0, so each formatter checks IsZero before it prints a minus.
  bool negative = false;
  std::string digits;
  int exponent = 0;

  bool IsZero() const { return digits.empty(); }

  static Decimal Of(double value, int precision = 15) {
    Decimal d;
    d.negative = std::signbit(value);
    // Zero returns with empty digits and exponent 0, the same form Strip gives every zero.
    if (value == 0) return d;
    char buffer[64];
    // precision - 1 decimals in scientific form give precision significant digits: 1234.5 at 15
    // becomes "1.23450000000000e+03", whose digits without the point become "123450000000000".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, precision - 1);
    const std::string_view text(buffer, result.ptr - buffer);
    const std::size_t e = text.find('e');
    for (char c : text.substr(0, e))
      if (c != '.') d.digits += c;
    int exp10 = 0;
    const std::string_view exponent_text = text.substr(e + 1);
    // from_chars reads no leading '+', so it is skipped; a '-' in the exponent is read as the
    // sign.
    std::from_chars(exponent_text.data() + (exponent_text[0] == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exp10);
    // Shifts from d.ddd x 10^e to 0.dddd x 10^(e+1): "e+03" gives exponent 4, and Strip then
    // leaves "12345".
    d.exponent = exp10 + 1;
    d.Strip();
    return d;
  }

  // Keeps the first count digits, rounding half away from zero.
  void RoundToDigits(int count) {
    // Nothing is dropped when the count covers every digit.
    if (count >= static_cast<int>(digits.size())) return;
    // A negative count means the value lies below a tenth of the last kept place, which is under
    // half of it, so it rounds to zero: 0.0004 to 2 decimals has exponent -3 and count -1.
    if (count < 0) {
      digits.clear();
      return;
    }
    const bool up = digits[count] >= '5';
    digits.resize(count);
    // The carry runs through trailing nines, and if every kept digit was a nine a new leading 1
    // raises the exponent. For example, 999.95 to 4 digits turns "9999" into "10000" with exponent
    // 4, which strips to "1", that is 1000. With count 0, 0.005 to 2 decimals goes from no digits
    // to "1" with exponent -1, which is 0.01.
    if (up) {
      int i = count - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0)
        ++digits[i];
      else {
        digits.insert(digits.begin(), '1');
        ++exponent;
      }
    }
    Strip();
  }
  // A value 0.d x 10^e has e integer digits, so keeping decimals places after the point keeps e +
  // decimals digits.
  void RoundToDecimals(int decimals) { RoundToDigits(exponent + decimals); }

  void Strip() {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // Resetting the exponent makes every zero render alike, whatever it was rounded from.
    if (digits.empty()) exponent = 0;
  }

  // The digits left of the decimal point ("" for a value below 1) and right of it.
  std::string IntegerDigits() const {
    if (exponent <= 0) return {};
    std::string out = digits.substr(0, static_cast<std::size_t>(exponent));
    // Pads with zeros when the exponent exceeds the digits: "1" with exponent 4 gives "1000".
    out.resize(static_cast<std::size_t>(exponent), '0');
    return out;
  }
  std::string FractionDigits() const {
    std::string out;
    // Below 0.1 the fraction starts with -exponent zeros: "1" with exponent -2 gives "001", that
    // is 0.001.
    if (exponent < 0) out.assign(static_cast<std::size_t>(-exponent), '0');
    if (static_cast<int>(digits.size()) > exponent)
      out += digits.substr(static_cast<std::size_t>(std::max(exponent, 0)));
    return out;
  }
};

// A blank is any byte up to ' ', control characters included; the unsigned cast keeps the bytes of
// multibyte characters (0x80 and up) from counting as blanks.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string Quote(std::string_view text) { return "'" + std::string(text) + "'"; }

// min_digits pads with leading zeros and always_sign adds '+' for a non-negative exponent: (3,
// true, 2) gives "+03" and (-4, false, 1) gives "-4".
std::string ExponentText(int exponent, bool always_sign, int min_digits) {
  std::string digits = std::to_string(std::abs(exponent));
  if (static_cast<int>(digits.size()) < min_digits)
    digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
  if (exponent < 0) return "-" + digits;
  return (always_sign ? "+" : "") + digits;
}

void InsertGrouping(std::string& integer) {
  // Inserting from the right keeps the earlier positions valid: "1234567" gets a comma at 4 and
  // then at 1, giving "1,234,567".
  for (int i = static_cast<int>(integer.size()) - 3; i > 0; i -= 3)
    integer.insert(static_cast<std::size_t>(i), ",");
}

std::string GeneralText(Decimal d, int precision) {
  d.RoundToDigits(precision);
  // Zero is "0" with no sign, even for -0.0 or a value that rounded away to nothing.
  if (d.IsZero()) return "0";
  std::string out = d.negative ? "-" : "";
  // Also scientific when there are more integer digits than precision: 1e15 at 15 (exponent 16)
  // gives "1E15", while 123456789012345 (exponent 15) stays plain.
  if (d.exponent > precision || d.exponent < -3) {  // below 0.0001: scientific
    out += d.digits[0];
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    // The exponent is one less because the mantissa is written as d.ddd: digits "15" with exponent
    // 21 give "1.5E20".
    return out + "E" + ExponentText(d.exponent - 1, false, 1);
  }
  std::string integer = d.IntegerDigits();
  out += integer.empty() ? "0" : integer;
  const std::string fraction = d.FractionDigits();
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

std::string SpecialText(double value) {
  // NaN gives "NAN" whatever its sign bit.
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// One section of a FormatFloat pattern, and what its placeholders ask for.
struct Section {
  std::string_view text;
  int integer_places = 0;    // '0' and '#' before the decimal point
  int required_integer = 0;  // places from the first '0' to the decimal point
  int decimal_places = 0;
  int required_decimals = 0;  // up to the last '0' after the point
  bool grouping = false;
  bool scientific = false;

  explicit Section(std::string_view section) : text(section) {
    bool after_point = false;
    int first_zero = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // Quoted text is skipped, and an unclosed quote runs to the end of the section.
      if (c == '"' || c == '\'') {
        const std::size_t end = text.find(c, i + 1);
        i = end == std::string_view::npos ? text.size() : end;
      } else if ((c == 'E' || c == 'e') && i + 1 < text.size() &&
                 (text[i + 1] == '+' || text[i + 1] == '-')) {
        // Scanning stops at the exponent marker, so placeholders after it are not counted as
        // places.
        scientific = true;
        break;
      } else if (c == '0' || c == '#') {
        if (after_point) {
          ++decimal_places;
          if (c == '0') required_decimals = decimal_places;
        } else {
          if (c == '0' && first_zero < 0) first_zero = integer_places;
          ++integer_places;
        }
      } else if (c == '.') {
        after_point = true;
      } else if (c == ',') {
        // One comma anywhere before the exponent turns grouping on for the whole integer part.
        grouping = true;
      }
    }
    // "#,##0" has 4 integer places with its first '0' at index 3, so 1 place is required; "0.0#"
    // has 2 decimal places, of which 1 is required.
    if (first_zero >= 0) required_integer = integer_places - first_zero;
  }

  Decimal Rounded(const Decimal& value) const {
    Decimal d = value;
    // In scientific form the significant digits are the integer places (at least 1) plus the
    // decimal places, so "0.00E+00" keeps 3 digits and 1234.5 becomes "123" with exponent 4.
    if (scientific)
      d.RoundToDigits(std::max(integer_places, 1) + decimal_places);
    else
      d.RoundToDecimals(decimal_places);
    return d;
  }

  std::string Render(const Decimal& d) const {
    std::string integer, fraction;
    int shown_exponent = 0;
    if (scientific) {
      const int places = std::max(integer_places, 1);
      // The exponent shown is what remains after the places digits move before the point: 1234.5
      // with one place shows 4 - 1 = 3, giving "1.23E+03"; zero shows 0.
      shown_exponent = d.IsZero() ? 0 : d.exponent - places;
      integer = d.digits.substr(0, std::min<std::size_t>(d.digits.size(), places));
      if (!d.IsZero()) integer.resize(static_cast<std::size_t>(places), '0');
      if (d.digits.size() > static_cast<std::size_t>(places)) fraction = d.digits.substr(places);
    } else {
      integer = d.IntegerDigits();
      fraction = d.FractionDigits();
    }
    // Zero-fills the integer up to the '0' placeholders, so 42 under "00000" becomes "00042" and a
    // zero value with no integer digits gets its "0" here.
    if (static_cast<int>(integer.size()) < required_integer)
      integer.insert(0, static_cast<std::size_t>(required_integer) - integer.size(), '0');
    // Pads the fraction to the required decimals, caps it at the places, then drops optional
    // trailing zeros: 3 under "0.0#" goes from "" to "0" and shows "3.0".
    fraction.resize(std::max<std::size_t>(fraction.size(), static_cast<std::size_t>(required_decimals)), '0');
    fraction.resize(std::min<std::size_t>(fraction.size(), static_cast<std::size_t>(decimal_places)));
    while (static_cast<int>(fraction.size()) > required_decimals && fraction.back() == '0')
      fraction.pop_back();
    return Layout(integer, fraction, shown_exponent);
  }

  // Walks the section, putting digits where its placeholders stand.
  std::string Layout(const std::string& integer, const std::string& fraction, int exponent) const {
    std::string out;
    const int n = static_cast<int>(integer.size());
    int place = 0;  // integer placeholders passed
    int decimal = 0;
    bool after_point = false;
    bool exponent_done = false;  // placeholders after the exponent are plain text
    auto emit_integer_digit = [&](int index) {
      // An index out of range prints nothing, which keeps a '#' with no digit left blank.
      if (index < 0 || index >= n) return;
      out += integer[static_cast<std::size_t>(index)];
      // A comma follows each digit that has a multiple of three digits after it: in "1234567" that
      // is after index 0 and after index 3.
      if (grouping && index < n - 1 && (n - 1 - index) % 3 == 0) out += ',';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"' || c == '\'') {
        const std::size_t end = text.find(c, i + 1);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        out.append(text.substr(i + 1, stop - i - 1));
        i = stop;
      } else if (exponent_done) {
        out += c;
      } else if (scientific && (c == 'E' || c == 'e') && i + 1 < text.size() &&
                 (text[i + 1] == '+' || text[i + 1] == '-')) {
        exponent_done = true;
        int zeros = 0;
        std::size_t j = i + 2;
        while (j < text.size() && text[j] == '0') ++zeros, ++j;
        out += c;
        out += ExponentText(exponent, text[i + 1] == '+', zeros);
        // Leaves i on the last zero, so the loop's increment moves past the whole marker.
        i = j - 1;
      } else if ((c == '0' || c == '#') && !after_point) {
        if (place == 0)
          for (int k = 0; k < n - integer_places; ++k) emit_integer_digit(k);
        emit_integer_digit(n - integer_places + place);
        ++place;
      } else if ((c == '0' || c == '#') && after_point) {
        // A fraction placeholder with no digit left, such as a dropped optional zero, prints
        // nothing.
        if (decimal < static_cast<int>(fraction.size())) out += fraction[static_cast<std::size_t>(decimal)];
        ++decimal;
      } else if (c == '.' && !after_point) {
        after_point = true;
        if (place == 0)  // no integer placeholder: the integer digits go before the point
          for (int k = 0; k < n; ++k) emit_integer_digit(k);
        place = std::max(place, 1);
        // The point appears only when a fraction digit follows: 3 under "0.###" gives "3", and 0.5
        // under "#.##" gives ".5".
        if (!fraction.empty()) out += '.';
      } else if (c == ',') {
        // grouping marker, not shown
      } else {
        out += c;
      }
    }
    return out;
  }
};

// After the second ';' the rest is the third section, which is then cut at its own next unquoted
// ';'. For example, "0.00;;'zero'" gives "0.00", "" and "'zero'".
std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = format.find(c, i + 1);
      // Quoted text may hold ';', and an unclosed quote ends the scan.
      i = end == std::string_view::npos ? format.size() - 1 : end;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
      if (sections.size() == 2) break;
    }
  }
  sections.push_back(format.substr(start));
  if (sections.size() == 3) {
    // a third section ends at its own ';' if any
    const std::string_view zero = sections[2];
    std::size_t i = 0;
    for (; i < zero.size(); ++i) {
      const char c = zero[i];
      if (c == '"' || c == '\'') {
        const std::size_t end = zero.find(c, i + 1);
        i = end == std::string_view::npos ? zero.size() - 1 : end;
      } else if (c == ';')
        break;
    }
    sections[2] = zero.substr(0, i);
  }
  return sections;
}

// Writes result only on success, so a failed parse leaves the caller's value as it was. A sign may
// come before the '$' or "0x" prefix, so "-$10" is -16.
template <typename Int>
bool ParseInteger(std::string_view text, Int& result) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  using Unsigned = std::make_unsigned_t<Int>;
  Unsigned magnitude = 0;
  // Reading into the unsigned type rejects a second sign, and from_chars fails on values past the
  // unsigned range, such as "$1FFFFFFFF" for int.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // A negative value may reach one past the maximum: 2147483648 for int, which is read as
  // -2147483648.
  const Unsigned limit = static_cast<Unsigned>(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) {
    // hex is a bit pattern: "$FFFFFFFF" is -1 as in the class library
    if (base != 16 || negative) return false;
    result = static_cast<Int>(magnitude);
    return true;
  }
  // Negating in the unsigned type avoids the signed overflow of -(2147483648).
  result = negative ? static_cast<Int>(Unsigned(0) - magnitude) : static_cast<Int>(magnitude);
  return true;
}

}  // namespace

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string IntToHex(std::uint64_t value, int digits) {
  char buffer[32];
  // to_chars writes lower-case digits, which the loop below raises; a wider value is never cut,
  // since digits only pads.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  std::string out(buffer, result.ptr);
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  if (static_cast<int>(out.size()) < digits)
    out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
  return out;
}

bool TryStrToInt(std::string_view text, int& result) { return ParseInteger(text, result); }
bool TryStrToInt64(std::string_view text, std::int64_t& result) { return ParseInteger(text, result); }

int StrToInt(std::string_view text) {
  int result = 0;
  // The message quotes the text as given, blanks included.
  if (!TryStrToInt(text, result)) throw EConvertError(Quote(text) + " is not a valid integer value");
  return result;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t result = 0;
  if (!TryStrToInt64(text, result)) throw EConvertError(Quote(text) + " is not a valid integer value");
  return result;
}

int StrToIntDef(std::string_view text, int default_value) {
  int result = 0;
  return TryStrToInt(text, result) ? result : default_value;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t default_value) {
  std::int64_t result = 0;
  return TryStrToInt64(text, result) ? result : default_value;
}

namespace {

// Reads text that the grammar has already checked, in place; false if it is out of range.
bool ReadWholeFloat(std::string_view text, double& value) {
  const char* const end = text.data() + text.size();
  // A value past the double range, such as "1e400", makes from_chars report an error, so the read
  // fails.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

}  // namespace

bool TryStrToFloat(std::string_view text, double& result) {
  text = TrimBlanks(text);
  // The grammar first: from_chars also takes "inf", "nan" and hex forms.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t number_start = i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // A digit is needed on one side of the point: "5." and ".5" pass, while "." fails.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // An exponent marker needs digits after it, so "1e" fails.
    if (i == exponent_start) return false;
  }
  if (i != text.size()) return false;
  // The sign is left out of what from_chars reads and applied at the end, since from_chars does
  // not take '+'.
  const std::string_view unsigned_text = text.substr(number_start);
  double value = 0;
  if (unsigned_text.size() > 1 && unsigned_text[0] == '.') {
    // Only a leading point needs a copy, to be read with its zero.
    std::string zeroed(1, '0');
    zeroed.append(unsigned_text);
    if (!ReadWholeFloat(zeroed, value)) return false;
  } else if (!ReadWholeFloat(unsigned_text, value)) {
    return false;
  }
  // After trimming and the grammar, the text holds at least one digit, so text[0] exists.
  result = text[0] == '-' ? -value : value;
  return true;
}

double StrToFloat(std::string_view text) {
  double result = 0;
  if (!TryStrToFloat(text, result)) throw EConvertError(Quote(text) + " is not a valid floating point value");
  return result;
}

double StrToFloatDef(std::string_view text, double default_value) {
  double result = 0;
  return TryStrToFloat(text, result) ? result : default_value;
}

std::string FloatToStr(double value) { return FloatToStrF(value, FloatFormat::General, 15, 0); }

std::string FloatToStrF(double value, FloatFormat format, int precision, int digits) {
  if (!std::isfinite(value)) return SpecialText(value);
  // A precision outside 1..17 or digits outside 0..18 are clamped into range.
  precision = std::clamp(precision, 1, 17);
  digits = std::clamp(digits, 0, 18);
  // Rounded twice on purpose: first to the 15 digits a user sees, then half away from zero.
  Decimal d = Decimal::Of(value, std::max(precision, 15));
  switch (format) {
    case FloatFormat::General:
      return GeneralText(d, precision);
    case FloatFormat::Exponent: {
      d.RoundToDigits(precision);
      std::string mantissa = d.IsZero() ? std::string("0") : d.digits;
      // The mantissa always shows exactly precision digits: 1234.5 at precision 4 rounds to "1235"
      // and prints "1.235E+03".
      mantissa.resize(static_cast<std::size_t>(precision), '0');
      std::string out = d.negative && !d.IsZero() ? "-" : "";
      out += mantissa.substr(0, 1);
      if (precision > 1) out += "." + mantissa.substr(1);
      return out + "E" + ExponentText(d.IsZero() ? 0 : d.exponent - 1, true, digits);
    }
    case FloatFormat::Fixed:
    case FloatFormat::Number: {
      // A value with more integer digits than precision falls back to the general form: 1e20 at 15
      // gives "1E20".
      if (d.exponent > precision) return GeneralText(d, precision);
      d.RoundToDecimals(digits);
      std::string integer = d.IntegerDigits();
      if (integer.empty()) integer = "0";
      if (format == FloatFormat::Number) InsertGrouping(integer);
      std::string fraction = d.FractionDigits();
      // Rounding left at most digits fraction digits; this pads them to exactly that many, so 12.5
      // with 2 gives "12.50".
      fraction.resize(static_cast<std::size_t>(digits), '0');
      std::string out = d.negative && !d.IsZero() ? "-" : "";
      out += integer;
      if (digits > 0) out += "." + fraction;
      return out;
    }
  }
  // Reached only for a FloatFormat value outside the four listed.
  return {};
}

std::string FormatFloat(std::string_view format, double value) {
  if (!std::isfinite(value)) return SpecialText(value);
  if (format.empty()) return FloatToStr(value);
  const std::vector<std::string_view> sections = SplitSections(format);
  // The value's 15-digit decimal form, which the chosen section rounds afresh.
  const Decimal exact = Decimal::Of(value);

  Section section(sections[0]);
  // The section is picked by the value as rounded in the positive section: 0.001 under
  // "0.00;(0.00);'zero'" rounds to zero and takes the zero section.
  Decimal rounded = section.Rounded(exact);
  bool minus = false;
  // A value that rounds to zero with no usable zero section stays in the positive section with no
  // minus, so -0.004 under "#,##0.00" gives "0.00".
  if (rounded.IsZero()) {
    if (sections.size() > 2 && !sections[2].empty()) section = Section(sections[2]);
  } else if (exact.negative) {
    // A non-empty negative section prints without an added minus; an empty or missing one uses the
    // positive section with '-'.
    if (sections.size() > 1 && !sections[1].empty())
      section = Section(sections[1]);
    else
      minus = true;
  }
  // An empty chosen section, such as the positive one in ";(0)", gives the default form.
  if (section.text.empty()) return FloatToStr(value);
  // Rounded again because the chosen section may have other places than the positive one.
  rounded = section.Rounded(exact);
  // More than 18 integer digits falls back: 1e20 (exponent 21) under "0" gives "1E20".
  if (!section.scientific && rounded.exponent > 18) return FloatToStr(value);
  const std::string body = section.Render(rounded);
  return minus ? "-" + body : body;
}

}  // namespace sys
