/*
 * Extends the class library's grid with footer and pager bands, a height for the fixed rows,
 * default sizes that keep existing sizes, and its own sizing, moving, scrolling and key rules. The
 * band setters call Initialize, which returns the current cell to the first data cell, and
 * CellAreaHeight then shrinks the cell area. With AutoCal and a footer on, the setters call
 * ReCalculate(-1, -1). Each user edit runs UpdateText, which writes the cell and fires
 * OnEditControlChange; HideEdit sets hiding_ so that the editor emptying itself writes nothing.
 */
#include "tools/grid/kw_grid.h"

#include <QLineEdit>

namespace vcl {

// ---------------------------------------------------------------- bands

TKWCustomGrid::TKWCustomGrid(TComponent* AOwner) : TCustomGrid(AOwner) {}

// For example, a client height of 200 with a 20-pixel footer and a 20-pixel pager leaves 160 for
// the cells.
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
  // Recalculates only when the footer is turned on.
  if (autoCal_ && hasFooter_) ReCalculate(-1, -1);
  InvalidateGrid();
}

void TKWCustomGrid::SetFootHeight(int Value) {
  if (footHeight_ == Value) return;
  footHeight_ = Value;
  // A hidden band's height changes only the stored value.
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

// Empty in this class; an override supplies the footer computation.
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
  // Rows newly made fixed take the fixed-row height after the base has resized the table.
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
  // The fixed rows are set back to fixedRowHeight_, so the new default never reaches them.
  ApplyFixedRowHeight();
  RowHeightsChanged();
  InvalidateGrid();
}

// ---------------------------------------------------------------- editing and moves

TInplaceEdit* TKWCustomGrid::CreateEditor() { return new TKWInplaceEdit(this); }

void TKWCustomGrid::HideEdit() {
  // hiding_ turns UpdateText into a no-op while the base hides the editor. The catch keeps the
  // flag from staying set if the base throws.
  hiding_ = true;
  try {
    TCustomGrid::HideEdit();
  } catch (...) {
    hiding_ = false;
    throw;
  }
  hiding_ = false;
  // The editor is emptied silently, so the next cell starts from blank text without a change
  // event.
  if (TInplaceEdit* e = InplaceEditor()) e->SetTextSilently("");
}

void TKWCustomGrid::UpdateText() {
  if (hiding_ || InplaceCol() == -1 || InplaceRow() == -1) return;
  const int col = InplaceCol(), row = InplaceRow();
  SetEditText(col, row, InplaceEditor()->Text());
  // The event reports the cell the editor is bound to, which may differ from Col/Row.
  if (OnEditControlChange) OnEditControlChange(this, col, row, InplaceEditor()->Text());
}

void TKWCustomGrid::FocusCell(int ACol, int ARow, bool MoveAnchor) {
  TCustomGrid::FocusCell(ACol, ARow, MoveAnchor);
  InvalidateGrid();
}

bool TKWCustomGrid::EndColumnDrag(int& Origin, int& Destination, const TPoint& MousePt) {
  bool can = TCustomGrid::EndColumnDrag(Origin, Destination, MousePt);
  // The veto event runs only for a move the base allows that changes position, and it may set can
  // to false.
  if (can && Origin != Destination && OnBeforeColumnMoved) OnBeforeColumnMoved(this, Origin, Destination, can);
  return can;
}

bool TKWCustomGrid::EndRowDrag(int& Origin, int& Destination, const TPoint& MousePt) {
  bool can = TCustomGrid::EndRowDrag(Origin, Destination, MousePt);
  if (can && Origin != Destination && OnBeforeRowMoved) OnBeforeRowMoved(this, Origin, Destination, can);
  return can;
}

// ---------------------------------------------------------------- sizing and moving

void TKWCustomGrid::CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos, int& SizingOfs,
                                    TGridDrawInfo& FixedInfo) {
  State = gsNormal;
  Index = -1;
  TGridOptions options = Options();
  // At design time both sizing options count as on, whatever Options holds.
  if (ComponentState().Contains(csDesigning)) options = options + TGridOptions{goColSizing, goRowSizing};
  const bool colSizing = options.Contains(goColSizing), rowSizing = options.Contains(goRowSizing);
  if (!colSizing && !rowSizing) return;
  FixedInfo.Horz.GridExtent = ClientWidth();
  FixedInfo.Vert.GridExtent = ClientHeight();
  auto axis = [&](bool horz, const TGridAxisDrawInfo& A, int pos, TGridState newState) {
    const int lw = A.EffectiveLineWidth;
    // The hit band is at least 7 pixels wide and is centred by back. With line width 1, range is 7
    // and back is 3, so a line at 64 is hit from 61 to 68.
    int range = lw, back = 0;
    if (range < 7) {
      range = 7;
      back = (range - lw) >> 1;
    }
    auto hit = [&](int line, int i) {
      State = newState;
      SizingPos = line;
      SizingOfs = line - pos;
      Index = i;
    };
    // Past the fixed cells the scan starts at the first scrolled cell;
    // within them at cell 0, so fixed cells can be sized too.
    const bool fixedPart = pos <= A.FixedBoundary;
    int line = fixedPart ? 0 : A.FixedBoundary;
    int i = fixedPart ? 0 : A.FirstGridCell;
    auto step = [&](int from) {
      int j = NextShownCell(horz, from);
      // Stepping past the last fixed cell jumps to the first scrolled cell, skipping cells that
      // are scrolled out of view.
      if (fixedPart && from < A.FixedCellCount && j >= A.FixedCellCount) j = NextShownCell(horz, A.FirstGridCell);
      return j;
    };
    for (i = step(i); i < A.GridCellCount;) {
      line += AxisExtent(horz, i);
      if (line > A.GridBoundary) break;
      if (pos >= line - back && pos <= line - back + range) return hit(line, i);
      line += lw;
      i = step(i + 1);
    }
    // When the grid ends exactly at the client edge, its last few pixels size the cell after the
    // last fully visible one.
    if (A.GridBoundary == A.GridExtent && pos >= A.GridExtent - back && pos <= A.GridExtent)
      hit(A.GridExtent, A.LastFullVisibleCell + 1);
  };
  if (X > 0 && colSizing) {
    if (Y < FixedInfo.Vert.FixedBoundary) axis(true, FixedInfo.Horz, X, gsColSizing);
  } else if (Y > FixedInfo.Vert.FixedBoundary && rowSizing && X < FixedInfo.Horz.FixedBoundary) {
    axis(false, FixedInfo.Vert, Y, gsRowSizing);
  }
}

void TKWCustomGrid::FinishSizing(const TGridDrawInfo& di) {
  const bool horz = gridState_ == gsColSizing;
  const TGridAxisDrawInfo& a = horz ? di.Horz : di.Vert;
  const int count = horz ? ColCount() : RowCount();
  // An index outside the axis sizes nothing.
  if (sizingIndex_ < 0 || sizingIndex_ >= count) return;
  const int lw = a.EffectiveLineWidth;
  const int fixedCount = horz ? FixedCols() : FixedRows();
  int start;
  if (sizingIndex_ <= fixedCount) {
    start = static_cast<int>(AxisSpan(horz, 0, sizingIndex_, lw));
    // For example, fixed column 0 dragged to 94 gives start 0 and a new width of 94.
    const int newSize = sizingPos_ - start;
    // The fixed part may not fill the visible grid.
    if (a.FixedBoundary + newSize - AxisExtent(horz, sizingIndex_) >= a.GridBoundary) return;
  } else {
    start = a.FixedBoundary + static_cast<int>(AxisSpan(horz, a.FirstGridCell, sizingIndex_, lw));
  }
  const int newSize = sizingPos_ - start;
  // A size of 1 or less is ignored, so a cell cannot be dragged shut.
  if (newSize <= 1) return;
  if (horz)
    SetColWidths(sizingIndex_, newSize);
  else
    SetRowHeights(sizingIndex_, newSize);
}

void TKWCustomGrid::StartMoveFromPress(const TGridCoord& hit, int X, int Y) {
  const TPoint pt{X, Y};
  // Row moving is tested first, so with both options on, a press on a data row in any column
  // starts a row drag; only a press in a title row starts a column drag.
  if (Options().Contains(goRowMoving) && hit.X >= 0 && hit.Y >= FixedRows()) {
    moveIndex_ = hit.Y;
    movePos_ = moveIndex_;
    // The begin call may refuse. The state, the marker and the timer start only when it agrees.
    if (BeginRowDrag(moveIndex_, movePos_, pt)) {
      gridState_ = gsRowMoving;
      DrawMove();
      StartTimer();
    }
  } else if (Options().Contains(goColMoving) && hit.Y >= 0 && hit.Y < FixedRows() && hit.X >= 0) {
    moveIndex_ = hit.X;
    movePos_ = moveIndex_;
    if (BeginColumnDrag(moveIndex_, movePos_, pt)) {
      gridState_ = gsColMoving;
      DrawMove();
      StartTimer();
    }
  }
}

// ---------------------------------------------------------------- view and keys

void TKWCustomGrid::ClampInView(const TGridCoord& Coord) {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  // With goRowSelect the column test is dropped, so a cell left of LeftCol counts as in view and
  // the base does not scroll for it.
  const bool inView = Coord.X <= di.Horz.LastFullVisibleCell && Coord.Y <= di.Vert.LastFullVisibleCell &&
                      Coord.Y >= TopRow() && (Options().Contains(goRowSelect) || Coord.X >= LeftCol());
  if (!inView) TCustomGrid::ClampInView(Coord);
}

void TKWCustomGrid::UpdateScrollRange() {
  // Rows appended leave the horizontal bar as it is (see the base).
  if (!SettleBarsForAppendedRows()) UpdateScrollRangeInFull();
}

void TKWCustomGrid::UpdateScrollRangeInFull() {
  TCustomGrid::UpdateScrollRange();
  if (!(ScrollBars() == ssHorizontal || ScrollBars() == ssBoth) || !Widget()) return;
  // Showing or hiding the bar changes the client size, which can change whether the columns fit. A
  // second pass settles this and stops as soon as the size is unchanged.
  for (int pass = 0; pass < 2; ++pass) {
    const int width = ClientWidth(), height = ClientHeight();
    std::int64_t widths = 0;
    // The widths are summed in 64 bits so that many wide columns cannot overflow the total.
    for (int c = 0; c < ColCount(); ++c) widths += ColWidths(c);
    TGridScrollBar h;
    h.Visible = widths > ClientWidth();
    if (h.Visible) {
      TGridDrawInfo di;
      // With one column the bar scrolls over the pixels by which that column overflows; with more
      // columns it is non-zero only when MaxTopLeft lies past the fixed columns.
      if (ColCount() == 1)
        h.Max = std::max(0, ColWidths(0) - ClientWidth());
      else
        h.Max = FixedCols() < MaxTopLeft(di).X ? kGridScrollMax : 0;
    } else {
      // The left column returns to the first, without scrolling events.
      topLeft_.X = FixedCols();
    }
    // The position is clamped to the new maximum, and the bar is reapplied only when its state
    // differs.
    h.Position = std::min(ScrollBarState(SB_HORZ).Position, h.Max);
    if (!(h == ScrollBarState(SB_HORZ))) ApplyScrollBar(SB_HORZ, h);
    if (width == ClientWidth() && height == ClientHeight()) break;
  }
  KeepScrollRangeInputs();
}

void TKWCustomGrid::KeyDown(WORD& Key, TShiftState Shift) {
  const WORD key = Key;
  if (Options().Contains(goRowSelect) && !Shift.Contains(ssCtrl) && (Key == VK_LEFT || Key == VK_RIGHT)) {
    // For example, Right reaches the base as Down. If the base consumed it (Key 0), it stays 0;
    // otherwise the caller gets Right back.
    Key = Key == VK_LEFT ? VK_UP : VK_DOWN;
    TCustomGrid::KeyDown(Key, Shift);
    if (Key != 0) Key = key;
    return;
  }
  TCustomGrid::KeyDown(Key, Shift);
}

void TKWCustomGrid::Paint() {
  if (!updating_) TCustomGrid::Paint();
}

// ---------------------------------------------------------------- the editor

TKWInplaceEdit::TKWInplaceEdit(TComponent* AOwner) : TInplaceEdit(AOwner) { SetBorderStyle(bsSingle); }

// Null when no grid is set or when the grid is not a TKWCustomGrid.
TKWCustomGrid* TKWInplaceEdit::KWGrid() const { return dynamic_cast<TKWCustomGrid*>(Grid()); }

void TKWInplaceEdit::MyTextOnChange(TObject*) {
  TKWCustomGrid* g = KWGrid();
  if (g && g->OnEditControlChange) g->OnEditControlChange(g, g->Col(), g->Row(), Text());
}

void TKWInplaceEdit::KeyDown(WORD& Key, TShiftState Shift) {
  // Only the first KeyDown since the last KeyUp records the text, so a repeating key keeps the
  // text from before the sequence.
  if (!textSaved_) {
    savedText_ = Text();
    textSaved_ = true;
  }
  TKWCustomGrid* g = KWGrid();
  if (g && Key == VK_DELETE && Shift.Contains(ssCtrl)) {
    // Delete stays in the editor, also with Ctrl.
    if (!g->CanEditModify()) return;
    // Only the grid's OnKeyDown handler sees the key, not the grid's KeyDown, so the current cell
    // does not move.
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
