// Text a user types or pastes into the input controls. The first bytes pick
// the character type, limits, caret and key; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QString>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "tools/controls/char_type.h"
#include "tools/controls/date_edit.h"

namespace {

void CheckDates(const std::string& text, int caret, char16_t key) {
  sys::TDateTime value = 0;
  try {
    value = StrToDateEx(text);
  } catch (const sys::EConvertError&) {
    return;
  }
  // A date read back from its own text is the same day.
  const std::string shown = sys::FormatDateTime("yyyy-mm-dd", value);
  if (StrToDateEx(shown) != value) std::abort();
  try {
    const DateKeyResult r = DateAssistKey(shown, caret, key, sys::EncodeDate(2026, 12, 12));
    if (r.kind == DateKeyResult::Write) {
      const std::string next = r.validDay ? TVXDateEdit::ValidDay(r.text) : r.text;
      if (next.size() != 10) std::abort();
      if (r.caret < 0 || r.caret > 10) std::abort();
    }
  } catch (const sys::Exception&) {
    // "日期格式错误" and conversion errors are the assistant's answers.
  }
}

void CheckFilter(const std::uint8_t* p, const QString& text) {
  EditFilterState s;
  s.charType = p[0] % 12;  // 11 is out of range on purpose
  s.charCase = static_cast<euYwCharCase>(p[1] % 3);
  s.digLen = p[2] % 8;
  s.maxLength = p[3] % 12;
  s.text = text.left(20);
  s.selStart = p[4] % (s.text.size() + 1);
  s.selLength = p[5] % (s.text.size() - s.selStart + 1);
  s.ctrlDown = p[1] & 0x80;
  std::string def;
  try {
    ApplyCharType(s.charType, p[2] & 0x80, s.validChar, def);
  } catch (const sys::Exception&) {
  }
  try {
    const EditFilterResult r = FilterEditKey(s, static_cast<char16_t>(p[6] | (p[7] << 8)));
    if (r.rewrite && (r.caret < 0 || r.caret > r.text.size())) std::abort();
    QString typed;
    int caret = 0;
    if (TypeThrough(s, text.mid(20, 20), typed, caret) && (caret < 0 || caret > typed.size())) std::abort();
  } catch (const sys::Exception&) {
    // "类型未定义！" for the out-of-range type.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const sys::ScopedClock clock(sys::EncodeDate(2026, 12, 12));
  if (size < 8) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
  CheckDates(text, data[4] % 12, static_cast<char16_t>(data[6]));
  CheckFilter(data, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  (void)FormatMoney(static_cast<double>(data[2]) * 1234.5, data[3] % 12);
  return 0;
}
