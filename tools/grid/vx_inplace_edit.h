// TVXInplaceEdit: the data-entry grid's cell editor. It takes what the
// column of its cell asks for: a drop-down or an ellipsis button at its right
// edge, a pop-up per edit type (a list of the column's items, a month
// calendar, a time picker, or the column's drop grid), the column's character
// filter, date typing in date columns, and the colour of the row.
//
// One gate: every path that changes the cell from the editor or from one of
// its pop-ups (typed keys, every paste route, cut, clear, a list choice, a
// date or time choice, the date typing, Ctrl+Down and the button) first asks
// the grid's CanEditModify. Text the editor sets by its own key handling (the
// date typing, the minus put in front of a number) is written to the cell as
// typed text is; text the grid loads or empties is not an edit.
#pragma once

#include <string>

#include "tools/grid/grid_key_filter.h"
#include "tools/grid/kw_grid.h"
#include "tools/grid/vx_columns.h"

class TMYPopupForm;

namespace vcl {

class TSpeedButton;
class TVXGrid;

namespace vx_texts {
inline constexpr const char* kEditTypeUndefined = "TVXColumn EditType not defined!";
}  // namespace vx_texts

class TVXInplaceEdit : public TKWInplaceEdit {
 public:
  explicit TVXInplaceEdit(TComponent* AOwner);
  ~TVXInplaceEdit() override;

  // The column and row of the cell the editor was last placed on; null and
  // -1 outside the data area. The column is looked up in the grid each time,
  // so a column deleted meanwhile is never reached.
  TVXColumn* Column() const;
  int EditRow() const { return row_; }
  TVXGrid* VXGrid() const;

  TSpeedButton* DropDownButton() const { return dropButton_; }
  TSpeedButton* EllipsisButton() const { return dotButton_; }
  TMYPopupForm* ListPopup() const { return listPopup_; }

  // Shows the button the column needs and sets the length limit; raises
  // "TVXColumn EditType not defined!" for a type outside the seven.
  void LayoutButtons();
  // Both buttons' click: the column's OnButtonDown, then its pop-up.
  virtual void ButtonClick(TObject* Sender);
  // Opens the list of the column's items under the editor.
  void ShowList();
  void ShowListItems();
  // The list's choice of item Index written to the cell (see the .cpp).
  void ChooseListItem(int Index);

  // A pop-up's choice: the editor and the grid's current cell take Text,
  // and when the cell's text changed OnEditControlChange fires with Sender
  // and the column's OnChange with the editor. Nothing, and false, where
  // the grid may not modify the cell.
  bool CommitChoice(TObject* Sender, const std::string& Text);

  // One character as the window's character message brings it: the date
  // typing or the filter, then insertion (the grid hands over the key that
  // opened the editor this way).
  void TypeChar(WideChar Ch);

 protected:
  // Binds the column and row of the grid's current cell and takes the row's
  // colour, then lays the buttons out.
  void BoundsChanged() override;
  // Ctrl+Down opens the pop-up; Enter moves on to the next shown cell after
  // the editor's own handling; the rest is the column's key handling.
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(WideChar& Key) override;
  void Paste() override;
  void Cut() override;
  void DeleteSelection() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ColumnKeyDown(WORD& Key, TShiftState Shift);
  // The date typing of date columns: every character ends here.
  void DateChar(WideChar Key);
  // The character filter of the other columns (Key 0: refused).
  void FilterChar(WideChar& Key);
  TGridEditState EditState() const;
  // Whether the grid lets the editor change the cell.
  bool MayModify();
  // Puts Text in the editor as typed text: the cell and the events follow.
  void SetTypedText(const std::string& Text, int Caret);
  void PlaceButton(TSpeedButton* Button);
  void SizeListPopup();
  bool DeleteKeyRefused() const;

  int col_ = -1;
  int row_ = -1;
  TSpeedButton* dropButton_ = nullptr;  // owned
  TSpeedButton* dotButton_ = nullptr;   // owned
  TMYPopupForm* listPopup_ = nullptr;   // owned
};

}  // namespace vcl
