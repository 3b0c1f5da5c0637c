// TKWCustomGrid: the grid base of the data-entry grid. It is the class
// library's grid with a footer band and a pager band under the cells, totals
// recalculated on demand (ReCalculate, AutoCal), a height of its own for the
// fixed rows, default sizes that keep the sizes set so far, an event on every
// change the user makes to the edited text, and events that may veto a row or
// column move made with the mouse.
//
// TKWDrawGrid adds the draw grid's events; TKWInplaceEdit is its editor.
#pragma once

#include <functional>
#include <string>

#include "tools/grid/draw_grid.h"
#include "tools/grid/inplace_edit.h"

namespace vcl {

using TEditControlChange = std::function<void(TObject* Sender, int ACol, int ARow, const std::string& Text)>;
using TBeforeMovedEvent = std::function<void(TObject* Sender, int FromIndex, int ToIndex, bool& CanMove)>;

class TKWInplaceEdit;

class TKWCustomGrid : public TCustomGrid {
 public:
  explicit TKWCustomGrid(TComponent* AOwner);

  bool HasFooter() const { return hasFooter_; }
  void SetHasFooter(bool Value);
  int FootHeight() const { return footHeight_; }
  void SetFootHeight(int Value);
  bool HasPager() const { return hasPager_; }
  void SetHasPager(bool Value);
  int PagerHeight() const { return pagerHeight_; }
  void SetPagerHeight(int Value);
  bool AutoCal() const { return autoCal_; }
  void SetAutoCal(bool Value);
  int FixedRowHeight() const { return fixedRowHeight_; }
  void SetFixedRowHeight(int Value);

  void SetFixedRows(int Value) override;
  // The sizes set so far stay; columns or rows past the count take the new
  // default when they come.
  void SetDefaultColWidth(int Value) override;
  void SetDefaultRowHeight(int Value) override;

  // Recomputes the footer values of the cell's column; (-1, -1): all of them.
  virtual void ReCalculate(int ACol, int ARow);

  // While set, the grid paints nothing (string grids' BeginUpdate).
  bool Updating() const { return updating_; }

  TEditControlChange OnEditControlChange;
  TBeforeMovedEvent OnBeforeColumnMoved;
  TBeforeMovedEvent OnBeforeRowMoved;

 protected:
  // The cells end above the footer and the pager.
  int CellAreaHeight() const override;
  TInplaceEdit* CreateEditor() override;
  // Every change the user made was written back as it happened, so hiding
  // the editor writes nothing: it forgets its cell and empties its text.
  void HideEdit() override;
  void UpdateText() override;
  void FocusCell(int ACol, int ARow, bool MoveAnchor) override;
  bool EndColumnDrag(int& Origin, int& Destination, const TPoint& MousePt) override;
  bool EndRowDrag(int& Origin, int& Destination, const TPoint& MousePt) override;
  void Paint() override;
  // Fixed cells can be sized too; column sizing is tested only within the
  // fixed rows, row sizing only left of the fixed columns (and, with column
  // sizing on, only at X <= 0).
  void CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos, int& SizingOfs,
                       TGridDrawInfo& FixedInfo) override;
  // A fixed cell is measured from the axis origin, and refused when the
  // fixed part would fill the visible grid.
  void FinishSizing(const TGridDrawInfo& DrawInfo) override;
  // Rows move from any cell of a data row, columns from any title cell.
  void StartMoveFromPress(const TGridCoord& CellHit, int X, int Y) override;
  // With goRowSelect a cell left of the left column is in view.
  void ClampInView(const TGridCoord& Coord) override;
  // The horizontal bar shows exactly when the columns' widths exceed the
  // client width.
  void UpdateScrollRange() override;
  // With goRowSelect and without Ctrl, Left and Right move a row up and down.
  void KeyDown(WORD& Key, TShiftState Shift) override;
  // The cell under a shown editor is painted too.
  bool PaintsCellUnderEditor() const override { return true; }
  void ApplyFixedRowHeight();
  // The marker of a row or column being dragged (kw_grid_move_line.cpp).
  void DrawMoveLine(gdi::Dc& dc, const TRect& Band) override;

  bool updating_ = false;

 private:
  // UpdateScrollRange when the bars are not settled for appended rows: kept
  // apart so that the settled case, once a row as a grid fills, stays a call.
  void UpdateScrollRangeInFull();

  bool hasFooter_ = false;
  int footHeight_ = 20;
  bool hasPager_ = false;
  int pagerHeight_ = 20;
  bool autoCal_ = false;
  int fixedRowHeight_ = 20;
  bool hiding_ = false;

  friend class TKWInplaceEdit;
};

class TKWDrawGrid : public TDrawGridEvents<TKWCustomGrid> {
 public:
  explicit TKWDrawGrid(TComponent* AOwner) : TDrawGridEvents<TKWCustomGrid>(AOwner) {}
};

// The editor remembers the text each key sequence started from (pop-up
// pickers restore it) and keeps Delete to itself.
class TKWInplaceEdit : public TInplaceEdit {
 public:
  explicit TKWInplaceEdit(TComponent* AOwner);

  const std::string& SavedText() const { return savedText_; }
  void SetSavedText(const std::string& Value) { savedText_ = Value; }
  bool TextSaved() const { return textSaved_; }
  void SetTextSaved(bool Value) { textSaved_ = Value; }

  // Reports the text to the grid's OnEditControlChange for the grid's
  // current cell; users of the grid may assign it to OnChange.
  virtual void MyTextOnChange(TObject* Sender);

 protected:
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;

 private:
  TKWCustomGrid* KWGrid() const;
  bool textSaved_ = false;
  std::string savedText_;
};

}  // namespace vcl
