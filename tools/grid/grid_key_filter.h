// The cell editor's character filter: what one typed character, or one
// pasted text, may do to the cell of a data-entry grid column. Pure functions
// of the column's settings and of the editor's text, caret and selection at
// the moment the character arrives; they keep no state between keys.
//
// How the editor uses them:
// - KeyPress (every column but vxDateTime, whose characters go to the date
//   typing of grid_date_typing.h): build a TGridKeyColumn with KeyColumnOf and
//   a TGridEditState from the edit, call GridFilterKey, then
//     * FocusGrid: give the focus to the grid (Enter);
//     * Rewrite: set Text through the editor's typed path (the cell is written
//       and the change events fire, as for typed text), put the caret at Caret;
//     * hand Key on to the base editor's KeyPress (0 when refused).
//   GridFilterKey raises sys::Exception("类型未定义！") for a CharType beyond
//   gtSelfDefine; nothing has changed then.
// - Every paste route: GridPasteText; nullopt refuses the paste (nothing
//   changes), otherwise set Text through the typed path and the caret at
//   Caret. The editor asks the grid's CanEditModify first, as for keys.
//
// Lengths: MaxLen and DigLen count the bytes a text takes in GBK, as the
// server stores it; a character is accepted or refused whole. Positions
// (SelStart, SelLength, Caret) count the edit's UTF-16 units, as QLineEdit
// does.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "platform/vcl/system.h"
#include "tools/grid/vx_columns.h"

namespace vcl {

// What the filter reads of a column.
struct TGridKeyColumn {
  TEditType EditType = vxEdit;
  TCharType CharType = gtNormal;
  TCharCase CharCase = gcNormal;
  std::string ValidChar;  // UTF-8
  int DigLen = 0;
  int MaxLen = 0;  // 0: no limit
};

TGridKeyColumn KeyColumnOf(const TVXColumn& Column);

// The editor when a character arrives. SelStart is the caret, or the start
// of the selection when there is one; both are clamped to the text.
struct TGridEditState {
  QString Text;
  int SelStart = 0;
  int SelLength = 0;
};

// What the filter decided for one character.
struct TGridKeyResult {
  WideChar Key = 0;        // the key to hand on to the base KeyPress; 0: refused
  bool FocusGrid = false;  // Enter: the focus goes to the grid (Key is 0)
  // The sign prefix of gtNegative and gtNegativeFloat: the selection removed
  // and "-" put in front; the caret at Caret, where Key then goes.
  bool Rewrite = false;
  QString Text;
  int Caret = 0;
};

// The filter for one key:
// - Enter: FocusGrid, refused. vxComboList: every other key refused.
// - vxEdit and vxComboBox, every key but Backspace: CharCase, then for a
//   typed column (CharType other than gtNormal) the key must be in ValidChar
//   and pass its type's rule (length, sign, point and digit rules).
// - vxTime, vxDropGrid, vxNone (and vxDateTime, which the editor does not
//   filter here): any key.
// - In every column a key of 32 and above that would take the text past
//   MaxLen bytes is refused (the edit's own length limit); control
//   characters are not text and pass it, so Ctrl+C/X/V/Z work in a full
//   gtNormal cell, while typed columns refuse the control characters their
//   ValidChar lacks.
TGridKeyResult GridFilterKey(const TGridKeyColumn& Column, const TGridEditState& State, WideChar Key);

// The edit after a paste.
struct TGridPasteResult {
  QString Text;
  int Caret = 0;
};

// A paste: typed through the column's filter at the caret over the
// selection, taken whole or not at all (a character the filter refuses, a
// control character, or a text past MaxLen refuses it all; CharCase
// converts letters as typing does). A vxDateTime column takes only a text
// StrToDateEx reads, which replaces the cell as "yyyy-mm-dd"; vxComboList
// refuses every paste. An empty paste changes nothing (nullopt). Linear in
// the lengths of the text and the paste.
std::optional<TGridPasteResult> GridPasteText(const TGridKeyColumn& Column, const TGridEditState& State,
                                              const QString& Pasted);

}  // namespace vcl
