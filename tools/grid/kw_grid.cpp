#include "tools/grid/kw_grid.h"

#include <QLineEdit>

namespace vcl {

// ---------------------------------------------------------------- bands

TKWCustomGrid::TKWCustomGrid(TComponent* AOwner) : TCustomGrid(AOwner) {}

int TKWCustomGrid::CellAreaHeight() const {
  int h = ClientHeight();
  if (hasFooter_) h -= footHeight_;
  if (hasPager_) h -= pagerHeight_;
  return h;
}

void TKWCustomGrid::SetHasFooter(bool Value) {
  if (hasFooter_ == Value) return;
  hasFooter_ = Value;
  Initialize();
  UpdateScrollPos();
  if (autoCal_ && hasFooter_) ReCalculate(-1, -1);
  InvalidateGrid();
}

void TKWCustomGrid::SetFootHeight(int Value) {
  if (footHeight_ == Value) return;
  footHeight_ = Value;
  if (hasFooter_) {
    Initialize();
    InvalidateGrid();
  }
}

void TKWCustomGrid::SetHasPager(bool Value) {
  if (hasPager_ == Value) return;
  hasPager_ = Value;
  Initialize();
  UpdateScrollPos();
  InvalidateGrid();
}

void TKWCustomGrid::SetPagerHeight(int Value) {
  if (pagerHeight_ == Value) return;
  pagerHeight_ = Value;
  if (hasPager_) {
    Initialize();
    InvalidateGrid();
  }
}

void TKWCustomGrid::SetAutoCal(bool Value) {
  if (autoCal_ == Value) return;
  autoCal_ = Value;
  if (autoCal_ && hasFooter_) {
    ReCalculate(-1, -1);
    InvalidateGrid();
  }
}

void TKWCustomGrid::ReCalculate(int, int) {}

// ---------------------------------------------------------------- sizes

void TKWCustomGrid::ApplyFixedRowHeight() {
  for (int r = 0; r < FixedRows(); ++r) SetRowHeights(r, fixedRowHeight_);
}

void TKWCustomGrid::SetFixedRowHeight(int Value) {
  fixedRowHeight_ = Value;
  ApplyFixedRowHeight();
  RowHeightsChanged();
  InvalidateGrid();
}

void TKWCustomGrid::SetFixedRows(int Value) {
  if (FixedRows() == Value) return;
  TCustomGrid::SetFixedRows(Value);
  ApplyFixedRowHeight();
  InvalidateGrid();
}

void TKWCustomGrid::SetDefaultColWidth(int Value) {
  // Once the table exists it holds a width for every column: those stay.
  if (colWidths_.Allocated()) colWidths_.Fill(ColCount(), Value);
  defaultColWidth_ = Value;
  ColWidthsChanged();
  InvalidateGrid();
}

void TKWCustomGrid::SetDefaultRowHeight(int Value) {
  if (rowHeights_.Allocated()) rowHeights_.Fill(RowCount(), Value);
  defaultRowHeight_ = Value;
  ApplyFixedRowHeight();
  RowHeightsChanged();
  InvalidateGrid();
}

// ---------------------------------------------------------------- editing and moves

TInplaceEdit* TKWCustomGrid::CreateEditor() { return new TKWInplaceEdit(this); }

void TKWCustomGrid::HideEdit() {
  hiding_ = true;
  try {
    TCustomGrid::HideEdit();
  } catch (...) {
    hiding_ = false;
    throw;
  }
  hiding_ = false;
  if (TInplaceEdit* e = InplaceEditor()) e->SetTextSilently("");
}

void TKWCustomGrid::UpdateText() {
  if (hiding_ || InplaceCol() == -1 || InplaceRow() == -1) return;
  const int col = InplaceCol(), row = InplaceRow();
  SetEditText(col, row, InplaceEditor()->Text());
  if (OnEditControlChange) OnEditControlChange(this, col, row, InplaceEditor()->Text());
}

void TKWCustomGrid::FocusCell(int ACol, int ARow, bool MoveAnchor) {
  TCustomGrid::FocusCell(ACol, ARow, MoveAnchor);
  InvalidateGrid();
}

bool TKWCustomGrid::EndColumnDrag(int& Origin, int& Destination, const TPoint& MousePt) {
  bool can = TCustomGrid::EndColumnDrag(Origin, Destination, MousePt);
  if (can && OnBeforeColumnMoved) OnBeforeColumnMoved(this, Origin, Destination, can);
  return can;
}

bool TKWCustomGrid::EndRowDrag(int& Origin, int& Destination, const TPoint& MousePt) {
  bool can = TCustomGrid::EndRowDrag(Origin, Destination, MousePt);
  if (can && OnBeforeRowMoved) OnBeforeRowMoved(this, Origin, Destination, can);
  return can;
}

void TKWCustomGrid::Paint() {
  if (!updating_) TCustomGrid::Paint();
}

// ---------------------------------------------------------------- the editor

TKWInplaceEdit::TKWInplaceEdit(TComponent* AOwner) : TInplaceEdit(AOwner) { SetBorderStyle(bsSingle); }

TKWCustomGrid* TKWInplaceEdit::KWGrid() const { return dynamic_cast<TKWCustomGrid*>(Grid()); }

void TKWInplaceEdit::MyTextOnChange(TObject*) {
  TKWCustomGrid* g = KWGrid();
  if (g && g->OnEditControlChange) g->OnEditControlChange(g, g->Col(), g->Row(), Text());
}

void TKWInplaceEdit::KeyDown(WORD& Key, TShiftState Shift) {
  if (!textSaved_) {
    savedText_ = Text();
    textSaved_ = true;
  }
  TKWCustomGrid* g = KWGrid();
  if (g && Key == VK_DELETE && Shift.Contains(ssCtrl)) {
    // Delete stays in the editor, also with Ctrl.
    if (!g->CanEditModify()) return;
    if (g->OnKeyDown) g->OnKeyDown(g, Key, Shift);
    if (Key != 0) TMaskEdit::KeyDown(Key, Shift);
    return;
  }
  TInplaceEdit::KeyDown(Key, Shift);
}

void TKWInplaceEdit::KeyUp(WORD& Key, TShiftState Shift) {
  textSaved_ = false;
  TInplaceEdit::KeyUp(Key, Shift);
}

}  // namespace vcl
