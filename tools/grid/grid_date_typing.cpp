#include "tools/grid/grid_date_typing.h"

#include <string>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "tools/controls/date_edit.h"

namespace vcl {

namespace {

const char kDateError[] = "日期格式错误";

// T[a..b], counted from 1 as the rules are written; past the end: empty.
QString Part(const QString& T, int a, int b) {
  if (a > T.size() || b < a) return {};
  return T.mid(a - 1, b - a + 1);
}

// T[i], or NUL past the end (below every digit).
QChar At(const QString& T, int i) { return i >= 1 && i <= T.size() ? T[i - 1] : QChar(u'\0'); }

// The text as one byte per character, so that the date edit's position
// rules read the same characters (a character beyond ASCII reads as "?",
// which no number takes).
std::string Narrow(const QString& s) {
  std::string out;
  out.reserve(static_cast<std::size_t>(s.size()));
  for (QChar c : s) out += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?';
  return out;
}

// A piece as a number, with the integer conversion's own error.
int Num(const QString& piece) { return sys::StrToInt(Narrow(piece)); }

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool IsBlank(const QString& T) {
  for (QChar c : T)
    if (c.unicode() > 32) return false;
  return true;
}

TDateTypingStep Write(const QString& old, QString text, int caret) {
  const bool changed = text != old;
  return TDateTypingStep{std::move(text), caret, changed};
}

std::optional<TDateTypingStep> Seed(const QString& T, char16_t key) {
  if (key == u'1') {
    QString sep = QString::fromStdString(GetDateSeparator());
    if (sep.isEmpty()) sep = QStringLiteral("-");
    return Write(T, QStringLiteral("1999") + sep + "01" + sep + "01", 1);
  }
  if (key >= u'2' && key <= u'9') {
    const QString today = QString::fromStdString(sys::FormatDateTime("yyyy-mm-dd", sys::Date()));
    return Write(T, QChar(key) + today.mid(1), 1);
  }
  return std::nullopt;
}

// The rows for a caret in the year and the month (S from 0 to 6): the new
// text before ValidDay, or nullopt for nothing.
std::optional<QString> YearOrMonth(const QString& T, int S, QChar K) {
  const QString key(K);
  switch (S) {
    case 0:
      if (K == u'0') return std::nullopt;
      if (K == u'1' && Num(Part(T, 2, 4)) <= 752) return "18" + Part(T, 3, 10);
      return key + Part(T, 2, 10);
    case 1:
      if (At(T, 1) == u'1') {
        if (K < u'7') return std::nullopt;
        if (K == u'7' && Num(Part(T, 3, 4)) <= 52) return Part(T, 1, 1) + key + "6" + Part(T, 4, 10);
      }
      return Part(T, 1, 1) + key + Part(T, 3, 10);
    case 2: {
      const int n = Num(Part(T, 1, 2));
      if (n < 17) throw sys::Exception(kDateError);
      const QString number = QString::number(n);
      if (n > 17) return number + key + Part(T, 4, 10);
      if (K < u'5') return std::nullopt;
      if (K > u'5' || At(T, 4) > u'2') return number + key + Part(T, 4, 10);
      if (At(T, 4) < u'2') return number + key + "2" + Part(T, 5, 10);
      if (Num(Part(T, 6, 7)) >= 10) return number + "52" + Part(T, 5, 10);
      return number + "52-10-" + Part(T, 9, 10);
    }
    case 3: {
      const int n = Num(Part(T, 1, 3));
      if (n < 175) throw sys::Exception(kDateError);
      const QString number = QString::number(n);
      if (n > 175) return number + key + Part(T, 5, 10);
      if (K < u'2') return std::nullopt;
      if (K > u'2') return number + key + Part(T, 5, 10);
      if (Num(Part(T, 6, 7)) >= 10) return number + "2" + Part(T, 5, 10);
      return number + "2-10-" + Part(T, 9, 10);
    }
    case 5: {
      const int year = Num(Part(T, 1, 4));
      if (year < 1752) throw sys::Exception(kDateError);
      if (K == u'0' && year > 1752)
        return Part(T, 1, 5) + key + (At(T, 7) == u'0' ? "1" + Part(T, 8, 10) : Part(T, 7, 10));
      if (K == u'1') return Part(T, 1, 5) + key + (At(T, 7) > u'2' ? "0" + Part(T, 8, 10) : Part(T, 7, 10));
      return std::nullopt;
    }
    case 6:
      if (At(T, 6) == u'0') {
        if (K == u'0') return std::nullopt;
      } else if (At(T, 6) == u'1') {
        if (K > u'2') return std::nullopt;
      } else {
        throw sys::Exception(kDateError);
      }
      return Part(T, 1, 6) + key + Part(T, 8, 10);
    default:
      return std::nullopt;
  }
}

// The rows for a caret in the day (S 8 and 9); days is DayCount of T, read
// only by the rows that need it.
std::optional<QString> Day(const QString& T, int S, QChar K) {
  const QString key(K);
  const QString head = Part(T, 1, 8);
  if (S == 8) {
    const QChar last = At(T, 10);
    if (K == u'0') return head + key + (last == u'0' ? QStringLiteral("1") : Part(T, 10, 10));
    if (K == u'1') return head + key + Part(T, 10, 10);
    if (K == u'2') {
      if (DayCount(T) > 28 || last != u'9') return head + key + Part(T, 10, 10);
      return head + "28";
    }
    if (K == u'3') {
      const int days = DayCount(T);
      if (days < 30) return std::nullopt;
      if (days == 30) return head + "30";
      if (last == u'0' || last == u'1') return head + key + Part(T, 10, 10);
      return head + "30";
    }
    return std::nullopt;
  }
  const QString upToDay = Part(T, 1, 9);
  switch (At(T, 9).unicode()) {
    case u'0':
      return K == u'0' ? std::nullopt : std::optional<QString>(upToDay + key);
    case u'1':
      return upToDay + key;
    case u'2':
      if (DayCount(T) >= 29 || K != u'9') return upToDay + key;
      return std::nullopt;
    case u'3': {
      const int days = DayCount(T);
      if (days < 30) throw sys::Exception(kDateError);
      if (days == 30) return K == u'0' ? std::optional<QString>(head + "30") : std::nullopt;
      if (K == u'0' || K == u'1') return upToDay + key;
      return std::nullopt;
    }
    default:
      return T;
  }
}

}  // namespace

int DayCount(const QString& Text) { return TVXDateEdit::DayCount(Narrow(Text)); }

QString ValidDay(const QString& Text) {
  const int day = Num(Part(Text, 9, 10));
  if (day > 28) {
    const int days = DayCount(Text);
    if (days < day) return Part(Text, 1, 8) + QString::number(days);
  }
  return Text;
}

std::optional<TDateTypingStep> DateTypingKey(const QString& T, int S, WideChar Key) {
  if (IsBlank(T)) return Seed(T, Key);
  const QChar K(Key);
  if (!IsDigit(K) || S < 0) return std::nullopt;
  if (S == 4 || S == 7 || S >= 10) return TDateTypingStep{T, S + 1, false};
  if (S <= 6) {
    const std::optional<QString> N = YearOrMonth(T, S, K);
    if (!N) return std::nullopt;
    // Over the separator after the year's last digit and the month's.
    return Write(T, ValidDay(*N), S == 3 || S == 6 ? S + 2 : S + 1);
  }
  const std::optional<QString> N = Day(T, S, K);
  if (!N) return std::nullopt;
  return Write(T, *N, S + 1);
}

}  // namespace vcl
