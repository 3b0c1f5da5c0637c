#include "tools/grid/grid_key_filter.h"

#include <algorithm>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "platform/base/text.h"
#include "tools/controls/char_type.h"
#include "tools/controls/date_edit.h"

namespace vcl {

namespace {

const char kTypeUndefined[] = "类型未定义！";

constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The bytes one UTF-16 unit takes in GBK. A unit of a pair outside the
// basic plane counts one byte (GBK has no such character; it is stored as
// "?"), so that lengths add up over any split of a text.
int CharBytes(char16_t c) {
  if (c < 0x80 || QChar::isSurrogate(c)) return 1;
  char utf8[3];
  std::size_t n = 0;
  if (c < 0x800) {
    utf8[n++] = static_cast<char>(0xC0 | (c >> 6));
  } else {
    utf8[n++] = static_cast<char>(0xE0 | (c >> 12));
    utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
  return static_cast<int>(sys::GbkLength(std::string_view(utf8, n)));
}

// What the rules read of the text, caret and selection. Kept up to date
// character by character while a paste is typed through, so that a paste
// stays linear in its length.
struct Facts {
  int length = 0;      // characters
  int bytes = 0;       // GBK bytes of the text
  int caret = 0;       // S
  int caretBytes = 0;  // bytes before the caret
  int sel = 0;         // L
  int selBytes = 0;    // bytes of the selection
  int point = 0;       // P: position of the first "." counted from 1; 0 none
  int pointBytes = 0;  // bytes up to and with that "."
  bool minus = false;  // the text begins with "-"

  static Facts Of(const QString& text, int selStart, int selLength) {
    Facts f;
    f.length = static_cast<int>(text.size());
    f.caret = std::clamp(selStart, 0, f.length);
    f.sel = std::clamp(selLength, 0, f.length - f.caret);
    f.minus = text.startsWith(u'-');
    for (int i = 0; i < f.length; ++i) {
      const char16_t c = text[i].unicode();
      const int b = CharBytes(c);
      f.bytes += b;
      if (i < f.caret) f.caretBytes += b;
      if (i >= f.caret && i < f.caret + f.sel) f.selBytes += b;
      if (c == u'.' && f.point == 0) {
        f.point = i + 1;
        f.pointBytes = f.bytes;
      }
    }
    return f;
  }

  // key inserted at the caret, with nothing selected.
  void Insert(char16_t key) {
    const int b = CharBytes(key);
    if (caret == 0) minus = key == u'-';
    if (point > caret) {
      ++point;
      pointBytes += b;
    }
    if (key == u'.' && (point == 0 || point > caret + 1)) {
      point = caret + 1;
      pointBytes = caretBytes + b;
    }
    ++length;
    bytes += b;
    ++caret;
    caretBytes += b;
  }
};

// The length rule of the text-like types, in bytes, the key taken whole: a
// key beyond DigLen, or one that would lengthen a full text past it.
bool LengthRuleRefuses(const Facts& f, int D, char16_t key) {
  if (D <= 0) return false;
  if (f.caretBytes > D) return true;
  const int after = f.bytes - f.selBytes + CharBytes(key);
  return after > D && (f.sel == 0 || after > f.bytes);
}

// "-" only in front of a text without one; no digit before its "-".
bool SignRuleRefuses(const Facts& f, char16_t key) {
  if (key == u'-') return f.caret != 0 || f.minus;
  return f.caret == 0 && f.minus;
}

// "." needs decimals (D), no "." yet, and at most D characters behind it.
// selectionTest: that last refusal only without a selection.
bool PointRuleRefuses(const Facts& f, int D, bool selectionTest) {
  if (D == 0 || f.point > 0) return true;
  return D >= 0 && f.bytes - f.caretBytes > D && (!selectionTest || f.sel == 0);
}

// A digit: behind the point at most D decimals; before it at most
// M - D - roomOffset integer places (the sign not counted in the signed
// types), unless it replaces a selection.
bool DigitRuleRefuses(const Facts& f, int D, int M, int roomOffset, bool skipMinus) {
  if (f.point > 0 && f.caret >= f.point) return D >= 0 && f.bytes - f.pointBytes >= D;
  int integer = f.point > 0 ? f.pointBytes - 1 : f.bytes;
  if (skipMinus && f.minus) --integer;
  return M > 0 && integer >= M - D - roomOffset && f.sel == 0;
}

bool InValidChar(const std::string& valid, char16_t key) {
  if (key < 0x80) return valid.find(static_cast<char>(key)) != std::string::npos;
  return QString::fromStdString(valid).contains(QChar(key));
}

// The outcome of a typed column's rule.
struct Decision {
  bool accept = false;
  bool prefix = false;  // "-" in front first (the selection removed)
};

constexpr Decision kRefuse{};
constexpr Decision kAccept{true, false};

// The sign prefix of gtNegative and gtNegativeFloat: the selection goes
// first, then "-" in front, the caret one further. text is the text the
// facts describe; it is read only when a selection is removed.
Facts AfterPrefix(const Facts& f, const QString* text) {
  if (f.sel > 0 && text) {
    QString rest = *text;
    rest.remove(f.caret, f.sel);
    return Facts::Of(QLatin1Char('-') + rest, f.caret + 1, 0);
  }
  Facts g = f;
  ++g.length;
  ++g.bytes;
  ++g.caret;
  ++g.caretBytes;
  if (g.point > 0) {
    ++g.point;
    ++g.pointBytes;
  }
  g.minus = true;
  return g;
}

Decision TypedRule(const TGridKeyColumn& c, const Facts& f, const QString* text, char16_t key) {
  const int D = c.DigLen;
  const int M = c.MaxLen;
  const bool digit = IsDigit(key);
  switch (c.CharType) {
    case gtCharacter:
      return digit || LengthRuleRefuses(f, D, key) ? kRefuse : kAccept;
    case gtLetter:
      return !IsLetter(key) || LengthRuleRefuses(f, D, key) ? kRefuse : kAccept;
    case gtPlus:
      return digit ? kAccept : kRefuse;
    case gtInteger:
      return (digit || key == u'-') && !SignRuleRefuses(f, key) ? kAccept : kRefuse;
    case gtNegative:
      if ((!digit && key != u'-') || SignRuleRefuses(f, key)) return kRefuse;
      return Decision{true, digit && !f.minus};
    case gtPlusFloat:
      if (key == u'.') return PointRuleRefuses(f, D, true) ? kRefuse : kAccept;
      return digit && !DigitRuleRefuses(f, D, M, 1, false) ? kAccept : kRefuse;
    case gtNegativeFloat: {
      if (key == u'.') return PointRuleRefuses(f, D, true) ? kRefuse : kAccept;
      if ((!digit && key != u'-') || SignRuleRefuses(f, key)) return kRefuse;
      if (key == u'-') return kAccept;
      const bool prefix = !f.minus;
      // The digit rule reads the text as the prefix leaves it.
      if (DigitRuleRefuses(prefix ? AfterPrefix(f, text) : f, D, M, 2, true)) return kRefuse;
      return Decision{true, prefix};
    }
    case gtFloat:
      if (key == u'.') return PointRuleRefuses(f, D, false) ? kRefuse : kAccept;
      if ((!digit && key != u'-') || SignRuleRefuses(f, key)) return kRefuse;
      if (key == u'-') return kAccept;
      return DigitRuleRefuses(f, D, M, 1, true) ? kRefuse : kAccept;
    case gtID:
      if (f.caret == 0 && !IsLetter(key)) return kRefuse;
      return LengthRuleRefuses(f, D, key) ? kRefuse : kAccept;
    case gtSelfDefine:
      return LengthRuleRefuses(f, D, key) ? kRefuse : kAccept;
    default:
      throw sys::Exception(kTypeUndefined);
  }
}

// The edit's own length limit, MaxLen bytes: a character that would take
// the text past it is refused whole. Control characters are no text.
bool CrossesMaxLen(const TGridKeyColumn& c, const Facts& f, bool prefix, char16_t key) {
  if (c.MaxLen <= 0 || key < 32) return false;
  const int before = prefix ? f.bytes - f.selBytes + 1 : f.bytes - f.selBytes;
  return before + CharBytes(key) > c.MaxLen;
}

struct KeyOutcome {
  char16_t key = 0;  // 0: refused
  bool focusGrid = false;
  bool prefix = false;
};

// text: the text f describes; needed only while something is selected.
KeyOutcome Filter(const TGridKeyColumn& c, const Facts& f, const QString* text, char16_t key) {
  if (key == kEnter) return {0, true, false};
  if (c.EditType == vxComboList) return {};
  if (key == kBackspace) return {key, false, false};
  bool prefix = false;
  if (c.EditType == vxEdit || c.EditType == vxComboBox) {
    key = ConvertCase(key, static_cast<euYwCharCase>(c.CharCase));
    if (c.CharType != gtNormal) {
      if (!InValidChar(c.ValidChar, key)) return {};
      const Decision d = TypedRule(c, f, text, key);
      if (!d.accept) return {};
      prefix = d.prefix;
    }
  }
  if (CrossesMaxLen(c, f, prefix, key)) return {};
  return {key, false, prefix};
}

QString RemoveSelection(const QString& text, const Facts& f) {
  QString rest = text;
  rest.remove(f.caret, f.sel);
  return rest;
}

std::optional<TGridPasteResult> PasteDate(const QString& pasted) {
  try {
    const sys::TDateTime d = StrToDateEx(pasted.toStdString());
    const QString text = QString::fromStdString(sys::FormatDateTime("yyyy-mm-dd", d));
    return TGridPasteResult{text, static_cast<int>(text.size())};
  } catch (const sys::Exception&) {
    return std::nullopt;
  }
}

}  // namespace

TGridKeyColumn KeyColumnOf(const TVXColumn& Column) {
  return TGridKeyColumn{Column.EditType(),  Column.CharType(), Column.CharCase(),
                        Column.ValidChar(), Column.DigLen(),   Column.MaxLen()};
}

TGridKeyResult GridFilterKey(const TGridKeyColumn& Column, const TGridEditState& State, WideChar Key) {
  const Facts f = Facts::Of(State.Text, State.SelStart, State.SelLength);
  const KeyOutcome o = Filter(Column, f, &State.Text, Key);
  TGridKeyResult r;
  r.Key = o.key;
  r.FocusGrid = o.focusGrid;
  if (o.prefix) {
    r.Rewrite = true;
    r.Text = QLatin1Char('-') + RemoveSelection(State.Text, f);
    r.Caret = f.caret + 1;
  }
  return r;
}

std::optional<TGridPasteResult> GridPasteText(const TGridKeyColumn& Column, const TGridEditState& State,
                                              const QString& Pasted) {
  if (Pasted.isEmpty() || Column.EditType == vxComboList) return std::nullopt;
  if (Column.EditType == vxDateTime) return PasteDate(Pasted);
  Facts f = Facts::Of(State.Text, State.SelStart, State.SelLength);
  // The text is head + typed + tail: what stood before the caret (with the
  // sign prefix once it comes), the pasted characters, what stood behind
  // the selection.
  QString head = State.Text.left(f.caret);
  const QString tail = State.Text.mid(f.caret + f.sel);
  QString typed;
  typed.reserve(Pasted.size());
  for (QChar qc : Pasted) {
    const char16_t c = qc.unicode();
    if (c < 32) return std::nullopt;
    const KeyOutcome o = Filter(Column, f, f.sel > 0 ? &State.Text : nullptr, c);
    if (o.key == 0) return std::nullopt;  // the filter changes a key only by CharCase
    if (o.prefix) head.prepend(QLatin1Char('-'));
    typed.append(QChar(o.key));
    if (o.prefix || f.sel > 0) {
      // The selection is gone (and maybe a "-" came): read the text anew, once.
      f = Facts::Of(head + typed + tail, static_cast<int>(head.size() + typed.size()), 0);
    } else {
      f.Insert(o.key);
    }
  }
  return TGridPasteResult{head + typed + tail, static_cast<int>(head.size() + typed.size())};
}

}  // namespace vcl
