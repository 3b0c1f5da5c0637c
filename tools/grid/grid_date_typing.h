// Date typing in the date cells (vxDateTime) of a data-entry grid: a typed
// character is never inserted; each digit rebuilds the whole ten-character
// date text (year, separator, month, separator, day) around the caret and
// keeps the date plausible. A pure function of the text, the caret and the
// key, plus today's date (sys::Date(), which tests fix with sys::ScopedClock)
// and the date separator (GetDateSeparator) for the seeds of an empty cell.
//
// How the editor uses it, from its character message in a vxDateTime column:
// swallow the character (it is never passed on, Backspace and Enter
// included); when the editor is read-only or the grid may not modify the
// cell, stop; else call DateTypingKey. nullopt: nothing happens. A step with
// TextChanged: set Text through the editor's typed path (the cell is written
// and the change events fire, as for typed text), then the caret at Caret;
// without TextChanged only the caret moves. Exceptions ("日期格式错误", or the
// integer conversion's error for a text without digits where a rule reads a
// number) leave text and caret as they were; the editor hands them to the
// application's exception handling.
#pragma once

#include <QString>
#include <optional>

#include "platform/vcl/system.h"

namespace vcl {

struct TDateTypingStep {
  QString Text;  // the new text; the old one when only the caret moves
  int Caret = 0;
  bool TextChanged = false;
};

// One character typed at caret Caret (0 = before the first character) into
// a date cell holding Text.
std::optional<TDateTypingStep> DateTypingKey(const QString& Text, int Caret, WideChar Key);

// The number of days of the month of a date text (year in characters 1 to 4,
// month in 6 and 7). Raises "日期格式错误" for a month outside 1 to 12.
int DayCount(const QString& Text);

// The date text with its day (characters 9 and 10) lowered to the last day
// of its month when it is too large; days of 28 and below are left alone.
QString ValidDay(const QString& Text);

}  // namespace vcl
