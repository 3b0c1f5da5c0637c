// TInplaceEdit: the edit the grid shows over its current cell. Keys that move
// between cells go to the grid; characters pass the grid's CanEditAcceptKey
// and CanEditModify; Enter goes to the grid first (which hides the editor
// unless goAlwaysShowEditor, else toggles the selection). Only edits the user
// makes reach the grid (UpdateText); text loaded by the grid does not.
#pragma once

#include <string>

#include "platform/vcl/stdctrls.h"

namespace vcl {

class TCustomGrid;

class TInplaceEdit : public TMaskEdit {
 public:
  explicit TInplaceEdit(TComponent* AOwner);
  TCustomGrid* Grid() const { return grid_; }
  void SetGrid(TCustomGrid* g) { grid_ = g; }

  // Puts the editor over a cell rectangle (client coordinates of the grid)
  // and shows it; an empty rectangle hides it.
  void Move(const TRect& Loc);
  // Loads the grid's text, mask and limit for the current cell (silently).
  virtual void UpdateContents();
  void Deselect();
  // Sets the text without notifying the grid.
  void SetTextSilently(const std::string& s);

 protected:
  virtual void BoundsChanged();
  // Hands a key to the grid's KeyDown and clears it.
  void SendToParent(WORD& Key, TShiftState Shift);
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(WideChar& Key) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  void Change() override;
  // Paste, cut, delete and undo (context menu and messages) change the cell
  // only where the grid may modify it.
  void Paste() override;
  void Cut() override;
  void DeleteSelection() override;
  void UndoEdit() override;
  void DoExit() override;
  bool WantsAllKeys() const override { return true; }
  bool HandleEvent(QEvent* e, const BaseHandler& base) override;

 private:
  TCustomGrid* grid_ = nullptr;
  int silent_ = 0;
};

}  // namespace vcl
