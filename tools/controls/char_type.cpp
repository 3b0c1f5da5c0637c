/*
 * Decides for each key whether an edit takes it, refuses it, or takes it after rewriting the text.
 * FilterEditKey applies the type rules in FilterByType, then the GBK byte limit. TypeThrough feeds
 * pasted text through that same filter one character at a time, working on a copy of the state.
 * ApplyCharType supplies the valid-character sets the filter checks first.
 */
#include "tools/controls/char_type.h"

#include <algorithm>

#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "platform/base/text.h"

namespace {

const char kLetters[] = "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz";

// Letters, a space and the digits, then each listed code appended as one char, in list order.
std::string CharacterSet() {
  std::string s = kLetters;
  s += ' ';
  s += "1234567890";
  for (int code : {45, 61, 92, 124, 43, 95, 41, 40, 42, 38, 94, 37, 36, 35, 64, 33, 126, 96, 91, 93, 123, 125, 39, 34,
                   47, 63, 46, 62, 44, 60})
    s += static_cast<char>(code);
  return s;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool InValidChar(const std::string& valid, char16_t key) {
  // Keys from 0x80 up are searched as characters, because a cast to char would keep only the low
  // byte and could match an unrelated ASCII character.
  if (key >= 0x80) {
    // A character beyond ASCII is valid only if the set holds it.
    return QString::fromStdString(valid).contains(QChar(key));
  }
  return valid.find(static_cast<char>(key)) != std::string::npos;
}

// Byte length of text as the server stores it (GBK).
int ByteLength(const QString& text) { return static_cast<int>(sys::GbkLength(text.toStdString())); }

// The length rule of the text-like types: with DigLen > 0 a key is refused
// beyond DigLen, or when the text is full and nothing is selected.
bool LengthRuleRefuses(const EditFilterState& s) {
  if (s.digLen <= 0) return false;
  // With digLen 5 and text 'abcde', every key is refused when nothing is selected; with a
  // selection, keys pass as long as the caret stays within 5 bytes.
  const int caretBytes = ByteLength(s.text.left(s.selStart));
  return caretBytes > s.digLen || (ByteLength(s.text) >= s.digLen && s.selLength == 0);
}

bool StartsWithMinus(const QString& t) { return t.startsWith(QLatin1Char('-')); }

// "." for the decimal types. strictSelection: the part after the caret counts
// only without a selection (ctPlusFloat, ctNegativeFloat).
bool PointRefused(const EditFilterState& s, const QString& text, bool strictSelection) {
  // The characters after the caret would become decimals: '12345' with digLen 3 refuses the point
  // at caret 1 and takes it at caret 2, giving '12.345'.
  if (s.digLen == 0 || text.contains(QLatin1Char('.'))) return true;
  const int after = static_cast<int>(text.size()) - s.selStart;
  if (after > s.digLen && (!strictSelection || s.selLength == 0)) return true;
  return false;
}

// Rules (a) to (c) for a digit (or "," in money mode) of the decimal types.
bool DecimalDigitRefused(const EditFilterState& s, const QString& text, int caret, bool skipMinus, int limitOffset) {
  // p is 1-based, so caret >= p puts the caret right of the point, where only the count of
  // decimals matters.
  const int p = static_cast<int>(text.indexOf(QLatin1Char('.'))) + 1;  // 1-based, 0 none
  if (p > 0 && caret >= p) {
    const int afterPoint = static_cast<int>(text.size()) - p;
    return s.digLen >= 0 && afterPoint >= s.digLen;  // (a), then (b) ends the filter
  }
  QString integer = p > 0 ? text.left(p - 1) : text;
  if (skipMinus && integer.startsWith(QLatin1Char('-'))) integer.remove(0, 1);
  // Integer digits are capped at maxLength - digLen - limitOffset, for example 10 - 2 - 1 = 7, and
  // the cap applies only without a selection.
  return s.maxLength > 0 && integer.size() >= s.maxLength - s.digLen - limitOffset && s.selLength == 0;
}

// The minus of the negative types goes in front of what stays once the
// selection is removed, so typing over a selection gives "-5", not "-50".
void PutMinusInFront(const EditFilterState& s, EditFilterResult& r, QString& text, int& caret) {
  QString rest = s.text;
  rest.remove(s.selStart, s.selLength);
  // Text '-12' with '1' selected leaves '-2', which keeps its minus, and the caret stays at 1;
  // otherwise a minus is prefixed and the caret moves one place right.
  if (StartsWithMinus(rest) && !(s.selLength > 0 && s.selStart == 0)) {
    text = rest;
    caret = s.selStart;
  } else {
    text = QLatin1Char('-') + rest;
    caret = s.selStart + 1;
  }
  r.rewrite = true;
  r.text = text;
  r.caret = caret;
}

}  // namespace

bool IsNumericType(int type) { return type >= ctPlus && type <= ctFloat; }

void ApplyCharType(int type, bool isCurrency, std::string& validChar, std::string& defaultValue) {
  switch (type) {
    case ctNormal: return;
    case ctCharacter: validChar = CharacterSet(); defaultValue.clear(); return;
    case ctLetter: validChar = kLetters; defaultValue.clear(); return;
    case ctPlus: validChar = "0123456789"; defaultValue = "0"; return;
    case ctNegative:
    case ctInteger: validChar = "-0123456789"; defaultValue = "0"; return;
    case ctPlusFloat: validChar = ".0123456789"; defaultValue = "0"; return;
    case ctNegativeFloat: validChar = "-.0123456789"; defaultValue = "0"; return;
    case ctFloat:
      validChar = isCurrency ? "-.0123456789," : "-.0123456789";
      defaultValue = "0";
      return;
    case ctID: validChar = std::string(kLetters) + "0123456789-"; defaultValue.clear(); return;
    case ctSelfDefine: defaultValue.clear(); return;
    default: throw sys::Exception("数据类型未定义");
  }
}

char16_t ConvertCase(char16_t key, euYwCharCase charCase) {
  // For example, 'a' (97) becomes 'A' (65).
  if (charCase == ccUpperCase && key >= u'a' && key <= u'z') return static_cast<char16_t>(key - 32);
  if (charCase == ccLowerCase && key >= u'A' && key <= u'Z') return static_cast<char16_t>(key + 32);
  return key;
}

namespace {

EditFilterResult FilterByType(const EditFilterState& s, char16_t key) {
  EditFilterResult r;
  // Key 13 sets only enter, and key 8 passes unchanged; both are handled ahead of case conversion
  // and every type rule.
  if (key == 13) {
    r.enter = true;
    return r;
  }
  if (key == 8) {
    r.key = key;
    return r;
  }
  key = ConvertCase(key, s.charCase);
  // ctNormal ignores the valid-character set; only a printable key into full text with nothing
  // selected is refused.
  if (s.charType == ctNormal) {
    // Control characters (Ctrl+C, Ctrl+V...) are no text: a full edit takes them.
    if (key >= 32 && s.maxLength > 0 && ByteLength(s.text) >= s.maxLength && s.selLength == 0) return r;
    r.key = key;
    return r;
  }
  if (s.ctrlDown) {
    r.key = key;
    return r;
  }
  // A refused key returns the empty result, with key 0.
  if (!InValidChar(s.validChar, key)) return r;

  QString text = s.text;
  int caret = s.selStart;
  const bool minus = key == u'-';
  const bool point = key == u'.';
  switch (s.charType) {
    case ctCharacter:
      // Digits are refused here even though CharacterSet includes them.
      if (IsDigit(key) || LengthRuleRefuses(s)) return r;
      break;
    case ctLetter:
      if (!IsLetter(key) || LengthRuleRefuses(s)) return r;
      break;
    case ctPlus:
      if (!IsDigit(key)) return r;
      break;
    case ctNegative:
    case ctInteger:
      if (!IsDigit(key) && !minus) return r;
      // A minus goes only at caret 0 into text without one; a digit in front of an existing minus
      // needs a selection.
      if (minus) {
        if (caret != 0 || StartsWithMinus(text)) return r;
        break;
      }
      if (caret == 0 && StartsWithMinus(text) && !(s.selLength > 0)) return r;
      // For ctNegative, every accepted digit leaves the text starting with '-'.
      if (s.charType == ctNegative) PutMinusInFront(s, r, text, caret);
      break;
    case ctPlusFloat:
      if (!IsDigit(key) && !point) return r;
      if (point) {
        if (PointRefused(s, text, true)) return r;
        break;
      }
      if (DecimalDigitRefused(s, text, caret, false, 1)) return r;
      break;
    case ctNegativeFloat:
      if (!IsDigit(key) && !minus && !point) return r;
      if (minus) {
        if (caret != 0 || StartsWithMinus(text)) return r;
        break;
      }
      if (point) {
        if (PointRefused(s, text, true)) return r;
        break;
      }
      if (caret == 0 && StartsWithMinus(text) && !(s.selLength > 0)) return r;
      PutMinusInFront(s, r, text, caret);
      {
        // The selection is already gone from the rewritten text, so the decimal rules see none,
        // with the minus skipped.
        EditFilterState after = s;
        after.selLength = 0;
        if (DecimalDigitRefused(after, text, caret, true, 2)) {
          // A fresh result drops the rewrite that was already set, so a refusal changes nothing.
          r = EditFilterResult{};
          return r;
        }
      }
      break;
    case ctFloat:
      if (!IsDigit(key) && !minus && !point && key != u',') return r;
      if (minus) {
        if (caret != 0 || StartsWithMinus(text)) return r;
        break;
      }
      if (point) {
        // For this type, the digits after the caret refuse the point even when a selection is
        // typed over.
        if (PointRefused(s, text, false)) return r;
        break;
      }
      if (caret == 0 && StartsWithMinus(text) && s.selLength == 0) return r;
      if (DecimalDigitRefused(s, text, caret, true, 1)) return r;
      break;
    case ctID:
      // A key at the start must be a letter, even when it types over a selection.
      if (s.selStart == 0 && !IsLetter(key)) return r;
      if (LengthRuleRefuses(s)) return r;
      break;
    case ctSelfDefine:
      if (LengthRuleRefuses(s)) return r;
      break;
    default: throw sys::Exception("类型未定义！");
  }
  r.key = key;
  return r;
}

// MaxLength counts the bytes the text takes in GBK, as the server stores it:
// a character whose bytes would cross it is refused whole.
bool CrossesByteLimit(const EditFilterState& s, const EditFilterResult& r) {
  // Counts the text after the rewrite or the selection removal, plus the key: maxLength 10, 9
  // bytes of text and a 2-byte key give 11, so the key is refused.
  if (s.maxLength <= 0 || r.key < 32) return false;
  QString after = r.rewrite ? r.text : s.text;
  if (!r.rewrite) after.remove(s.selStart, s.selLength);
  return ByteLength(after) + ByteLength(QString(QChar(r.key))) > s.maxLength;
}

}  // namespace

EditFilterResult FilterEditKey(const EditFilterState& s, char16_t key) {
  EditFilterResult r = FilterByType(s, key);
  if (CrossesByteLimit(s, r)) return EditFilterResult{};
  return r;
}

QString LeftWithinBytes(const QString& text, int maxBytes) {
  if (maxBytes <= 0 || ByteLength(text) <= maxBytes) return text;
  int bytes = 0, end = 0;
  while (end < text.size()) {
    // A surrogate pair is measured and kept whole; maxBytes 3 over 'ab' followed by a 2-byte
    // character keeps 'ab'.
    const int width = text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
    bytes += ByteLength(text.mid(end, width));
    if (bytes > maxBytes) break;
    end += width;
  }
  return text.left(end);
}

bool TypeThrough(const EditFilterState& start, const QString& typed, QString& result, int& caret) {
  EditFilterState s = start;
  for (QChar qc : typed) {
    const char16_t c = qc.unicode();
    if (c < 32) return false;
    const EditFilterResult r = FilterEditKey(s, c);
    // A refusal, or a key that differs from the case-converted character, fails the whole paste.
    if (r.key == 0 || r.key != ConvertCase(c, s.charCase)) return false;
    // A rewrite is applied first and clears the selection, as in the edit.
    if (r.rewrite) {
      s.text = r.text;
      s.selStart = r.caret;
      s.selLength = 0;
    }
    s.text.remove(s.selStart, s.selLength);
    s.text.insert(s.selStart, QChar(r.key));
    s.selStart += 1;
    s.selLength = 0;
  }
  result = s.text;
  caret = s.selStart;
  return true;
}

std::string StripThousands(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ',') out += c;
  return out;
}

std::string FormatMoney(double value, int digLen) {
  // digLen 3 gives '#,##0.000'; decimals are capped at 10.
  if (digLen <= 0) return sys::FormatFloat("#,##0.00", value);
  return sys::FormatFloat("#,##0." + std::string(static_cast<std::size_t>(std::min(digLen, 10)), '0'), value);
}
