// Dates, times and numbers typed by users or sent by the server. The first
// byte picks the date order and separator; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "platform/base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const sys::ScopedClock clock(sys::EncodeDate(2023, 7, 1));
  if (size == 0) return 0;
  // '/' in a format stands for the date separator.
  static const char* const kFormats[] = {"yyyy-mm-dd", "yyyy/m/d", "dd/mm/yyyy", "m/d/yy"};
  static const char kSeparators[] = {'-', '/', '.', ':'};
  sys::FormatSettings settings;
  settings.ShortDateFormat = kFormats[data[0] & 3];
  settings.DateSeparator = kSeparators[(data[0] >> 2) & 3];
  sys::SetFormatSettings(settings);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  sys::TDateTime value = 0;
  if (sys::TryStrToDate(text, value)) {
    // A parsed date is a real day and prints as one.
    if (value < -693593 || value > 2958465) std::abort();
    const std::string shown = sys::DateToStr(value);
    sys::TDateTime again = 0;
    if (!sys::TryStrToDate(shown, again)) std::abort();
  }
  try {
    sys::StrToDate(text);
  } catch (const sys::EConvertError&) {
  }
  sys::TryStrToDateTime(text, value);
  sys::TryStrToTime(text, value);
  double number = 0;
  if (sys::TryStrToFloat(text, number)) sys::FormatFloat("#,##0.00;(#,##0.00);'-'", number);
  int integer = 0;
  sys::TryStrToInt(text, integer);
  sys::FormatDateTime(text, 45000.5);  // the text as a format
  sys::FormatFloat(text, -1234.5678);
  sys::GbkLength(text);
  sys::FromGbk(sys::ToGbk(text));
  return 0;
}
