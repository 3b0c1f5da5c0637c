// Pastes and typed dates in a data-entry grid cell. The first bytes make a
// column; then a start text is typed key by key through the column's filter,
// and a caret, a selection and pasted characters follow. A paste either
// changes nothing or gives exactly the text that typing its characters one
// by one gives, and that text keeps the column's characters, its byte
// limits and its one point and, when nothing was selected, a sign only in
// front of the integer part, its decimals and integer places. In date cells a run of typed digits keeps a
// valid date valid, and date typing on any text either answers or raises
// the grid's own exceptions.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "platform/base/text.h"
#include "tools/grid/grid_date_typing.h"
#include "tools/grid/grid_key_filter.h"

namespace {

using namespace vcl;

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

// A character from a byte: ASCII as it is, the bytes above 0x7F a few wide
// characters, one outside GBK and the halves of a surrogate pair.
char16_t CharOf(std::uint8_t b) {
  static const char16_t kWide[8] = {u'中', u'年', u'é', u'€', 0xD800, 0xDC00, u'Ａ', u'ß'};
  return b < 0x80 ? b : kWide[b & 7];
}

QString TextOf(Input& in, int length) {
  QString s;
  for (int i = 0; i < length; ++i) s += QChar(CharOf(in.Byte()));
  return s;
}

int Bytes(const QString& s) {
  int n = 0;
  for (QChar c : s) n += c.isSurrogate() ? 1 : static_cast<int>(sys::GbkLength(QString(c).toStdString()));
  return n;
}

TGridKeyColumn ColumnOf(Input& in) {
  TGridKeyColumn c;
  c.EditType = static_cast<TEditType>(in.Byte() % 7);
  c.CharType = static_cast<TCharType>(in.Byte() % 11);
  c.CharCase = static_cast<TCharCase>(in.Byte() % 3);
  c.DigLen = in.Byte() % 8 - 1;
  c.MaxLen = in.Byte() % 24;
  switch (in.Byte() % 4) {
    case 0:
      if (const char* valid = ValidCharsOf(c.CharType)) c.ValidChar = valid;
      break;
    case 1:
      break;
    case 2:
      c.ValidChar = "ab中-.0123456789";
      break;
    default:
      for (char ch = 32; ch < 127; ++ch) c.ValidChar += ch;
      c.ValidChar += "中年";
  }
  return c;
}

bool Typed(const TGridKeyColumn& c) {
  return (c.EditType == vxEdit || c.EditType == vxComboBox) && c.CharType != gtNormal;
}

bool Signed(TCharType t) { return t == gtNegative || t == gtInteger || t == gtNegativeFloat || t == gtFloat; }
bool Decimal(TCharType t) { return t == gtPlusFloat || t == gtNegativeFloat || t == gtFloat; }

// What every text the filter lets through keeps. wholeRules: the decimals
// and integer places, which hold while nothing selected is typed over.
void CheckKept(const TGridKeyColumn& c, const QString& t, bool wholeRules) {
  if (c.MaxLen > 0 && Bytes(t) > c.MaxLen) std::abort();
  if (!Typed(c)) return;
  const QString valid = QString::fromStdString(c.ValidChar);
  for (int i = 0; i < t.size(); ++i) {
    const QChar ch = t[i];
    if (!valid.contains(ch)) std::abort();
    const bool digit = ch >= u'0' && ch <= u'9';
    const bool letter = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
    switch (c.CharType) {
      case gtCharacter:
        if (digit) std::abort();
        break;
      case gtLetter:
        if (!letter) std::abort();
        break;
      case gtID:
        if (i == 0 && !letter) std::abort();
        break;
      case gtPlus:
        if (!digit) std::abort();
        break;
      default:
        if (Signed(c.CharType) || Decimal(c.CharType)) {
          // The sign rule keeps "-" at the front of the integer part; a "."
          // typed in front of it moves it behind the point, as the rules
          // allow, and typing over a selection that holds the point may
          // bring it back into the integer part.
          const int point = static_cast<int>(t.indexOf(u'.'));
          if (ch == u'-' && !Signed(c.CharType)) std::abort();
          if (ch == u'-' && wholeRules && i != 0 && (point < 0 || i < point)) std::abort();
          if (ch == u'.' && !Decimal(c.CharType)) std::abort();
          if (!digit && ch != u'-' && ch != u'.') std::abort();
        }
    }
  }
  const bool textType =
      c.CharType == gtCharacter || c.CharType == gtLetter || c.CharType == gtID || c.CharType == gtSelfDefine;
  if (textType && c.DigLen > 0 && Bytes(t) > c.DigLen) std::abort();
  if (!Decimal(c.CharType)) return;
  const int point = static_cast<int>(t.indexOf(u'.'));
  if (point >= 0 && (c.DigLen == 0 || t.indexOf(u'.', point + 1) >= 0)) std::abort();
  if (!wholeRules) return;
  if (point >= 0 && c.DigLen > 0 && t.size() - point - 1 > c.DigLen) std::abort();
  int integer = point >= 0 ? point : static_cast<int>(t.size());
  if (c.CharType != gtPlusFloat && t.startsWith(u'-')) --integer;
  const int room = c.MaxLen - c.DigLen - (c.CharType == gtNegativeFloat ? 2 : 1);
  if (c.MaxLen > 0 && integer > std::max(room, 0)) std::abort();
}

// Types one key into text at caret (nothing selected); false when refused.
bool TypeKey(const TGridKeyColumn& c, QString& text, int& caret, int selLength, char16_t key) {
  const TGridKeyResult r = GridFilterKey(c, {text, caret, selLength}, key);
  if (r.Key < 32) return false;
  if (r.Rewrite) {
    text = r.Text;
    caret = r.Caret;
  } else {
    text.remove(caret, selLength);
  }
  text.insert(caret++, QChar(r.Key));
  return true;
}

void FuzzPaste(Input& in) {
  TGridKeyColumn c = ColumnOf(in);
  if (c.EditType == vxDateTime) c.EditType = vxEdit;
  QString text;
  int caret = 0;
  for (int keys = in.Byte() % 24; keys > 0; --keys) {
    caret = std::min<int>(in.Byte() % 32, static_cast<int>(text.size()));
    try {
      TypeKey(c, text, caret, 0, CharOf(in.Byte()));
    } catch (const sys::Exception&) {
      if (c.CharType <= gtSelfDefine) std::abort();
    }
  }
  CheckKept(c, text, true);
  const int start = std::min<int>(in.Byte() % 32, static_cast<int>(text.size()));
  const int selLength = std::min<int>(in.Byte() % 4, static_cast<int>(text.size()) - start);
  const QString pasted = TextOf(in, in.Byte() % 48);
  std::optional<TGridPasteResult> r;
  try {
    r = GridPasteText(c, {text, start, selLength}, pasted);
  } catch (const sys::Exception&) {
    return;  // only an undefined character type raises, as typing does
  }
  if (!r) return;
  CheckKept(c, r->Text, selLength == 0);
  // The same characters typed one by one.
  QString typed = text;
  int at = start;
  int sel = selLength;
  for (QChar ch : pasted) {
    if (!TypeKey(c, typed, at, sel, ch.unicode())) std::abort();
    sel = 0;
  }
  if (typed != r->Text || at != r->Caret) std::abort();
}

bool ValidDate(const QString& t) {
  if (t.size() != 10) return false;
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k)
    for (int i = starts[k]; i < starts[k] + lengths[k]; ++i) {
      if (t[i] < u'0' || t[i] > u'9') return false;
      parts[k] = parts[k] * 10 + (t[i].unicode() - u'0');
    }
  sys::TDateTime d;
  return parts[0] >= 1752 && sys::TryEncodeDate(parts[0], parts[1], parts[2], d);
}

void FuzzDates(Input& in) {
  // Any text: an answer, or the grid's own exceptions.
  const QString any = TextOf(in, in.Byte() % 14);
  try {
    if (auto s = DateTypingKey(any, in.Byte() % 14, CharOf(in.Byte())))
      if (s->TextChanged == (s->Text == any)) std::abort();
  } catch (const sys::Exception&) {
  }
  // A valid date stays valid under typed digits, and no digit raises.
  sys::TDateTime d = 0;
  const int year = 1752 + (in.Byte() << 8 | in.Byte()) % (9999 - 1752 + 1);
  const int month = 1 + in.Byte() % 12;
  sys::TryEncodeDate(year, month, 1 + in.Byte() % sys::DaysInAMonth(year, month), d);
  QString date = QString::fromStdString(sys::FormatDateTime("yyyy-mm-dd", d));
  for (int keys = in.Byte() % 16; keys > 0; --keys) {
    const int caret = in.Byte() % 12;
    const char16_t digit = u'0' + in.Byte() % 10;
    try {
      if (auto s = DateTypingKey(date, caret, digit)) date = s->Text;
    } catch (const sys::Exception&) {
      std::abort();
    }
    if (!ValidDate(date)) std::abort();
  }
  // A pasted date reads back as itself.
  TGridKeyColumn c;
  c.EditType = vxDateTime;
  if (auto r = GridPasteText(c, {date, 0, 0}, TextOf(in, in.Byte() % 16)))
    if (r->Text.size() != 10 || GridPasteText(c, {}, r->Text)->Text != r->Text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool fixed = [] {
    sys::SetClock([] { return sys::EncodeDate(2024, 5, 17); });
    return true;
  }();
  (void)fixed;
  Input in{data, size};
  if (in.Byte() & 1)
    FuzzDates(in);
  else
    FuzzPaste(in);
  return 0;
}
