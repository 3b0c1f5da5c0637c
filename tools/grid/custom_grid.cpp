/*
 * Keeps a grid's counts, fixed cells, per-cell sizes, current cell, anchor and top-left cell, and
 * turns them into per-axis draw info that painting, hit testing, scrolling and invalidation all
 * share. Draw info is cached against a snapshot of its inputs, and the largest top-left is cached
 * against the same snapshot. Any change that alters geometry must therefore reach those inputs,
 * then call InvalidateGrid and UpdateScrollRange or the change handlers. Mouse handling is driven
 * by gridState_: a press picks sizing, selecting or moving, moves and the 60 ms timer update it,
 * and release finishes it. The in-place editor is created on first need, reloaded whenever the
 * current cell changes, and writes its text back through SetEditText when hidden.
 */
#include "tools/grid/custom_grid.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

#include "platform/gdi/fonts.h"
#include "platform/vcl/filer.h"
#include "platform/vcl/forms.h"
#include "tools/grid/inplace_edit.h"

namespace vcl {

namespace {

// MulDiv: a * b / c rounded half away from zero; 0 when c is 0.
int MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  // A zero divisor gives 0 instead of failing, so callers can pass an empty range such as max ==
  // fixed.
  if (c == 0) return 0;
  // The product is taken in 64 bits, so a * b cannot overflow int before the division.
  const std::int64_t p = a * b;
  // Rounds half away from zero by adding half the divisor to the magnitude. MulDiv(7, 1, 2) gives
  // (7 + 1) / 2 = 4, and MulDiv(-7, 1, 2) gives -4. A zero product gives 0 whatever the sign of c.
  const std::int64_t q = (p >= 0) == (c > 0) ? (std::abs(p) + std::abs(c) / 2) / std::abs(c)
                                             : -((std::abs(p) + std::abs(c) / 2) / std::abs(c));
  return static_cast<int>(q);
}

// Clamps each coordinate into [min, max]; the max is applied last, so min wins when min > max.
// With X limits 1..4, X = 7 becomes 4 and X = -1 becomes 1.
void Restrict(TGridCoord& c, int minX, int minY, int maxX, int maxY) {
  c.X = std::max(minX, std::min(c.X, maxX));
  c.Y = std::max(minY, std::min(c.Y, maxY));
}

// Adjusts a cell index for a move of one cell from FromIndex to ToIndex.
void MoveAdjust(int& pos, int from, int to) {
  // Moving cell 2 to 5 sends index 2 to 5 and shifts 3, 4 and 5 down to 2, 3 and 4. Moving 5 to 2
  // sends 5 to 2 and shifts 2, 3 and 4 up. Indices outside the span are left unchanged.
  if (pos == from)
    pos = to;
  else if (pos > from && pos <= to)
    --pos;
  else if (pos < from && pos >= to)
    ++pos;
}

void Fill(gdi::Dc& dc, const TRect& r, TColor c) {
  // Empty or inverted rectangles are skipped, so callers can pass strips clipped to zero width.
  if (r.Right > r.Left && r.Bottom > r.Top) dc.FillRect(r, gdi::CreateSolidBrush(ColorToRGB(c)));
}

// Calls f(index, start, extent) for every cell with a positive extent from
// first on, while the cell starts before stop.
template <class Span, class Next, class Extent, class F>
void WalkShown(int first, int count, int start, int stop, int lw, Span span, Next next, Extent extentOf, F f) {
  // Starts at the first shown cell at or after first. span adds whatever the table gives for any
  // cells skipped over. Positions are summed in 64 bits and narrowed only when passed to f.
  int i = next(first);
  std::int64_t pos = start + span(first, i);
  while (i < count && pos < stop) {
    const int ext = extentOf(i);
    f(i, static_cast<int>(pos), ext);
    // Each step advances by the cell's extent plus one line, then over the next run of skipped
    // cells.
    pos += ext + lw;
    const int j = next(i + 1);
    pos += span(i + 1, j);
    i = j;
  }
}

}  // namespace

// ---------------------------------------------------------------- construction

TCustomGrid::TCustomGrid(TComponent* AOwner) : TScrollWindow(AOwner), timer_(std::make_unique<TTimer>(nullptr)) {
  // The grid starts as 5 by 5 with one fixed row and one fixed column.
  ControlStyle = csCaptureMouse | csOpaque | csDoubleClicks;
  colCount_ = 5;
  rowCount_ = 5;
  fixedCols_ = 1;
  fixedRows_ = 1;
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
  SetBorderStyle(bsSingle);
  SetBounds(0, 0, 320, 120);
  // StrongFocus lets the grid take keyboard focus from both clicks and Tab.
  if (QWidget* w = Widget()) w->setFocusPolicy(Qt::StrongFocus);
  // The timer exists from construction but only runs while a drag-select or a row or column move
  // is in progress.
  timer_->SetEnabled(false);
  timer_->SetInterval(60);
  timer_->SetOnTimer([this](TObject*) { WMTimer(); });
  // Initialize must come before UpdateScrollRange, because the scroll range is computed from
  // topLeft_.
  Initialize();
  UpdateScrollRange();
}

TCustomGrid::~TCustomGrid() {
  BeginDestroy();
  // The timer is destroyed before the editor, so its callback, which captures this, cannot run
  // while the grid is being torn down.
  timer_.reset();
  // The editor goes first, while the grid it reports to still exists.
  if (inplaceEdit_) {
    // Detaching first means deleting the editor no longer refers back to this grid.
    inplaceEdit_->SetGrid(nullptr);
    delete inplaceEdit_;
    inplaceEdit_ = nullptr;
  }
}

// Resets the view and the selection to the first scrolling cell. SetFixedCols and SetFixedRows
// call this, so changing a fixed count also resets the position.
void TCustomGrid::Initialize() {
  topLeft_ = {fixedCols_, fixedRows_};
  current_ = topLeft_;
  anchor_ = current_;
  // In row-select mode the anchor sits in the last column, so the selection rectangle spans the
  // whole row.
  if (options_.Contains(goRowSelect)) anchor_.X = colCount_ - 1;
}

// ---------------------------------------------------------------- counts and sizes

void TCustomGrid::ChangeSize(int NewColCount, int NewRowCount) {
  const int oldCols = colCount_, oldRows = rowCount_;
  // The tables grow before the counts change, so a failure changes nothing.
  colWidths_.Cover(NewColCount, defaultColWidth_);
  tabStops_.Cover(NewColCount, 1);
  rowHeights_.Cover(NewRowCount, defaultRowHeight_);
  colCount_ = NewColCount;
  rowCount_ = NewRowCount;
  // colOffset_ is a pixel offset used only when there is a single column (see
  // UpdateScrollRangeOnce), so any other count clears it.
  if (NewColCount != 1) colOffset_ = 0;
  // A fixed count above the new count drops to count - 1, which leaves one scrolling cell.
  // SetColCount and SetRowCount already lower it before calling here.
  if (fixedCols_ > NewColCount) fixedCols_ = NewColCount - 1;
  if (fixedRows_ > NewRowCount) fixedRows_ = NewRowCount - 1;
  // Columns and rows that come back later start with the default size.
  if (NewColCount < oldCols) {
    colWidths_.Fill(NewColCount, defaultColWidth_);
    tabStops_.Fill(NewColCount, 1);
  }
  if (NewRowCount < oldRows) rowHeights_.Fill(NewRowCount, defaultRowHeight_);
  // Current cell, anchor and top-left are clamped into the new bounds, so none of them points past
  // a removed cell.
  Restrict(current_, fixedCols_, fixedRows_, colCount_ - 1, rowCount_ - 1);
  Restrict(anchor_, fixedCols_, fixedRows_, colCount_ - 1, rowCount_ - 1);
  Restrict(topLeft_, fixedCols_, fixedRows_, colCount_ - 1, rowCount_ - 1);
  if (options_.Contains(goRowSelect)) anchor_.X = colCount_ - 1;
  // If the editor sat on a removed cell, its position is forgotten and it reloads at the current
  // cell.
  if (inplaceCol_ >= colCount_ || inplaceRow_ >= rowCount_) InvalidateEditor();
  // SizeChanged is a hook that receives the old counts; it is empty here.
  SizeChanged(oldCols, oldRows);
  InvalidateGrid();
  UpdateScrollRange();
}

void TCustomGrid::SetColCount(int Value) {
  if (colCount_ == Value) return;
  // The equality test runs before the clamp, so asking for 0 columns on a one-column grid still
  // goes through ChangeSize(1, ...).
  if (Value < 1) Value = 1;
  // Fixed columns are lowered first so SetFixedCols' bound check passes against the old count. For
  // example, 5 columns with 2 fixed set to 2 columns gives 1 fixed column, then size 2.
  if (Value <= fixedCols_) SetFixedCols(Value - 1);
  ChangeSize(Value, rowCount_);
  if (options_.Contains(goRowSelect)) {
    anchor_.X = colCount_ - 1;
    Invalidate();
  }
}

void TCustomGrid::SetRowCount(int Value) {
  if (rowCount_ == Value) return;
  if (Value < 1) Value = 1;
  if (Value <= fixedRows_) SetFixedRows(Value - 1);
  ChangeSize(colCount_, Value);
}

void TCustomGrid::SetFixedCols(int Value) {
  if (fixedCols_ == Value) return;
  // Negative counts, and counts that leave no scrolling column, are reported through
  // InvalidGridOp.
  if (Value < 0) InvalidGridOp(grid_texts::kIndexOutOfRange);
  if (Value >= colCount_) InvalidGridOp(grid_texts::kFixedColTooBig);
  fixedCols_ = Value;
  // Initialize moves the view and selection back to the first scrolling cell, because the old
  // positions may now lie inside the fixed area.
  Initialize();
  InvalidateGrid();
  UpdateScrollRange();
}

void TCustomGrid::SetFixedRows(int Value) {
  if (fixedRows_ == Value) return;
  if (Value < 0) InvalidGridOp(grid_texts::kIndexOutOfRange);
  if (Value >= rowCount_) InvalidGridOp(grid_texts::kFixedRowTooBig);
  fixedRows_ = Value;
  Initialize();
  InvalidateGrid();
  UpdateScrollRange();
}

void TCustomGrid::SetDefaultColWidth(int Value) {
  // Every column shows the new default: the widths set so far are dropped.
  colWidths_.Drop();
  defaultColWidth_ = Value;
  // ColWidthsChanged recomputes the scroll range and moves the editor to the new cell geometry.
  ColWidthsChanged();
  InvalidateGrid();
}

void TCustomGrid::SetDefaultRowHeight(int Value) {
  // Dropping the table returns every row to the new default height.
  rowHeights_.Drop();
  defaultRowHeight_ = Value;
  RowHeightsChanged();
  InvalidateGrid();
}

void TCustomGrid::SetGridLineWidth(int Value) {
  if (gridLineWidth_ == Value) return;
  // A negative width is stored as 0. Both axes change because the line width enters both axes'
  // draw info.
  gridLineWidth_ = std::max(0, Value);
  ColWidthsChanged();
  RowHeightsChanged();
  InvalidateGrid();
}

void TCustomGrid::SetColWidths(int Index, int Value) {
  if (Index < 0 || Index >= colCount_) InvalidGridOp(grid_texts::kIndexOutOfRange);
  // The early return is taken only once a table exists. On an unallocated table the Set runs even
  // for a value equal to the default.
  if (colWidths_.Allocated() && ColWidths(Index) == Value) return;
  colWidths_.Set(Index, Value, colCount_, defaultColWidth_);
  // Repaint comes before ColWidthsChanged, which may resize the scroll bars and move the editor.
  InvalidateGrid();
  ColWidthsChanged();
}

void TCustomGrid::SetRowHeights(int Index, int Value) {
  if (Index < 0 || Index >= rowCount_) InvalidGridOp(grid_texts::kIndexOutOfRange);
  if (rowHeights_.Allocated() && RowHeights(Index) == Value) return;
  rowHeights_.Set(Index, Value, rowCount_, defaultRowHeight_);
  InvalidateGrid();
  RowHeightsChanged();
}

void TCustomGrid::SetTabStops(int Index, bool Value) {
  if (Index < 0 || Index >= colCount_) InvalidGridOp(grid_texts::kIndexOutOfRange);
  // Stored as 1 or 0 with a default of 1, so every column is a tab stop until it is cleared.
  tabStops_.Set(Index, Value ? 1 : 0, colCount_, 1);
}

// Gives the pixels from the start of cell from to the start of cell to, lines included, as a
// difference of two prefix sums. It is 0 for an empty or inverted range, and 64-bit so long tables
// do not overflow.
std::int64_t TCustomGrid::AxisSpan(bool horz, int from, int to, int lineWidth) const {
  if (to <= from) return 0;
  const TGridSizeTable& t = horz ? colWidths_ : rowHeights_;
  const int def = horz ? defaultColWidth_ : defaultRowHeight_;
  return t.Prefix(to, lineWidth, def) - t.Prefix(from, lineWidth, def);
}

// Picks the column or row table and hands it the matching count and default size.
int TCustomGrid::NextShownCell(bool horz, int i) const {
  return horz ? colWidths_.NextShown(i, colCount_, defaultColWidth_)
              : rowHeights_.NextShown(i, rowCount_, defaultRowHeight_);
}

int TCustomGrid::PrevShownCell(bool horz, int i) const {
  return horz ? colWidths_.PrevShown(i, colCount_, defaultColWidth_)
              : rowHeights_.PrevShown(i, rowCount_, defaultRowHeight_);
}

// GridBoundary is the end of the last fully shown cell, or the whole extent when a partly shown
// cell follows.
int TCustomGrid::GridWidth() const {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  return di.Horz.GridBoundary;
}

int TCustomGrid::GridHeight() const {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  return di.Vert.GridBoundary;
}

// ---------------------------------------------------------------- appearance

void TCustomGrid::SetOptions(TGridOptions Value) {
  if (options_ == Value) return;
  // Row selection removes goAlwaysShowEditor, because the editor never shows in row-select mode
  // (see CanEditShow).
  if (Value.Contains(goRowSelect)) Value >> goAlwaysShowEditor;
  options_ = Value;
  // Outside editor mode, the editor is shown or hidden to match the new option. In editor mode it
  // is left as it is.
  if (!editorMode_) {
    if (Value.Contains(goAlwaysShowEditor))
      ShowEditor();
    else
      HideEditor();
  }
  // Re-applying the current cell pins current_.X to the first scrolling column and the anchor to
  // the last column. SelectCell can still refuse the move.
  if (Value.Contains(goRowSelect)) MoveCurrent(Col(), Row(), true, false);
  InvalidateGrid();
  UpdateScrollRange();
}

void TCustomGrid::SetFixedColor(TColor Value) {
  if (fixedColor_ == Value) return;
  fixedColor_ = Value;
  InvalidateGrid();
}

void TCustomGrid::SetScrollBars(TScrollStyle Value) {
  if (scrollBars_ == Value) return;
  scrollBars_ = Value;
  UpdateScrollRange();
}

void TCustomGrid::SetDefaultDrawing(bool Value) {
  if (defaultDrawing_ == Value) return;
  defaultDrawing_ = Value;
  // The whole control is invalidated, because switching default drawing affects every cell.
  Invalidate();
}

// ---------------------------------------------------------------- draw info and geometry

void TCustomGrid::CalcAxis(bool horz, TGridAxisDrawInfo& A, int fixedCount, int first, int count,
                           int extent) const {
  // In this axis, lw is the width of the lines that separate its cells. FixedBoundary is the end
  // of the fixed cells, lines included.
  const int lw = A.EffectiveLineWidth;
  A.FixedCellCount = fixedCount;
  A.FirstGridCell = first;
  A.GridCellCount = count;
  A.GridExtent = extent;
  A.FixedBoundary = static_cast<int>(AxisSpan(horz, 0, fixedCount, lw));
  A.GridBoundary = A.FixedBoundary;
  A.FullVisBoundary = A.FixedBoundary;
  A.LastFullVisibleCell = first;
  // When no scrolling cell exists from first on, every boundary stays at the end of the fixed
  // cells.
  if (first >= count) return;
  const TGridSizeTable& t = horz ? colWidths_ : rowHeights_;
  const int def = horz ? defaultColWidth_ : defaultRowHeight_;
  const std::int64_t base = t.Prefix(first, lw, def);
  // The extra lw lets the last cell's trailing line fall outside the area and still count that
  // cell as fully shown.
  const std::int64_t avail = std::int64_t{extent} + lw - A.FixedBoundary;
  const int fit = avail < 0 ? 0 : t.CellsWithin(base + avail, count, lw, def);
  if (fit > first) {
    // Continuing that example with first 1: LastFullVisibleCell is 2 and FullVisBoundary is 65 +
    // 130 = 195.
    A.LastFullVisibleCell = fit - 1;
    A.FullVisBoundary = static_cast<int>(A.FixedBoundary + t.Prefix(fit, lw, def) - base);
    A.GridBoundary = A.FullVisBoundary;
  }
  // A partly shown cell after the last full one makes the drawn grid reach the area's end: 200 in
  // the example.
  if (fit < count) A.GridBoundary = extent;
}

TCustomGrid::DrawInfoInputs TCustomGrid::CurrentDrawInfoInputs() const {
  // A line width counts only when a line option for that direction is set; otherwise cells are
  // packed with no gap. The table stamps stand in for the tables, so a size change invalidates the
  // cache without comparing every entry.
  return {(options_.Contains(goFixedVertLine) || options_.Contains(goVertLine)) ? gridLineWidth_ : 0,
          (options_.Contains(goFixedHorzLine) || options_.Contains(goHorzLine)) ? gridLineWidth_ : 0,
          fixedCols_,
          fixedRows_,
          topLeft_.X,
          topLeft_.Y,
          colCount_,
          rowCount_,
          CellAreaWidth(),
          CellAreaHeight(),
          defaultColWidth_,
          defaultRowHeight_,
          colWidths_.Stamp(),
          rowHeights_.Stamp()};
}

void TCustomGrid::CalcDrawInfo(TGridDrawInfo& di) const {
  // Everything the draw info is worked out from; the same inputs give the
  // same draw info, kept from the last time.
  const DrawInfoInputs in = CurrentDrawInfoInputs();
  // Only the inputs listed in CurrentDrawInfoInputs are compared. Anything else that CalcAxis
  // reads must be added there, or stale draw info will be reused.
  if (drawInfoKept_ && in == drawInfoInputs_) {
    di = drawInfo_;
    return;
  }
  di.Horz.EffectiveLineWidth = in.horzLine;
  di.Vert.EffectiveLineWidth = in.vertLine;
  CalcAxis(true, di.Horz, fixedCols_, topLeft_.X, colCount_, in.areaWidth);
  CalcAxis(false, di.Vert, fixedRows_, topLeft_.Y, rowCount_, in.areaHeight);
  drawInfoInputs_ = in;
  drawInfo_ = di;
  drawInfoKept_ = true;
}

TGridCoord TCustomGrid::CalcCoordFromPoint(int X, int Y, const TGridDrawInfo& di) const {
  // Maps an offset on one axis to a cell index, or -1.
  auto calc = [this](bool horz, const TGridAxisDrawInfo& A, int n) {
    const TGridSizeTable& t = horz ? colWidths_ : rowHeights_;
    const int def = horz ? defaultColWidth_ : defaultRowHeight_;
    const int lw = A.EffectiveLineWidth;
    int start, stop, line;
    // Offsets inside the fixed area search the fixed cells from 0. Other offsets search the
    // scrolling cells from FirstGridCell, measured from FixedBoundary.
    if (n < A.FixedBoundary) {
      start = 0;
      stop = A.FixedCellCount - 1;
      line = 0;
    } else {
      start = A.FirstGridCell;
      stop = A.GridCellCount - 1;
      line = A.FixedBoundary;
    }
    // A region with no cells, such as no fixed columns, yields -1 without searching.
    if (stop < start) return -1;
    const std::int64_t base = t.Prefix(start, lw, def);
    // The cell in which the offset falls: past the cells whose pitch fits.
    const int cell = t.CellsWithin(base + (std::int64_t{n} - line), stop + 1, lw, def);
    // Offsets past the last cell of the region land beyond stop and give -1.
    return (cell >= start && cell <= stop) ? cell : -1;
  };
  return {calc(true, di.Horz, X), calc(false, di.Vert, Y)};
}

TGridCoord TCustomGrid::MouseCoord(int X, int Y) const {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  TGridCoord c = CalcCoordFromPoint(X, Y, di);
  // If either axis missed, both become -1, so callers can test a single coordinate.
  if (c.X < 0)
    c.Y = -1;
  else if (c.Y < 0)
    c.X = -1;
  return c;
}

void TCustomGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const {
  const TGridCoord c = MouseCoord(X, Y);
  ACol = c.X;
  ARow = c.Y;
}

// Gives the screen position where Line starts. Fixed cells are measured from 0 and scrolling cells
// from FixedBoundary.
int TCustomGrid::LinePos(bool horz, const TGridAxisDrawInfo& A, int Line) const {
  int result = 0, start;
  if (Line < A.FixedCellCount) {
    start = 0;
  } else {
    // A scrolling cell scrolled off before FirstGridCell keeps result 0.
    if (Line >= A.FirstGridCell) result = A.FixedBoundary;
    start = A.FirstGridCell;
  }
  if (Line <= start) return result;
  const std::int64_t pos = result + AxisSpan(horz, start, Line, A.EffectiveLineWidth);
  // A start past the drawn area also gives 0, so 0 means off-screen for any cell other than the
  // first one of the area.
  return pos > A.GridExtent ? 0 : static_cast<int>(pos);
}

bool TCustomGrid::CalcScreenAxis(bool horz, const TGridAxisDrawInfo& A, int Min, int Max, int& ScreenMin,
                                 int& ScreenMax) const {
  // A range that begins in the scrolled-away part is cut to start at the first shown cell. The
  // call fails when the whole range lies there.
  if (Min >= A.FixedCellCount && Min < A.FirstGridCell) {
    if (Max < A.FirstGridCell) return false;
    Min = A.FirstGridCell;
  }
  // A range reaching past the view keeps at most one partly shown cell after the last full one. It
  // drops back again if that cell starts off-screen.
  if (Max > A.LastFullVisibleCell) {
    Max = A.LastFullVisibleCell;
    if (Max < A.GridCellCount - 1) ++Max;
    if (LinePos(horz, A, Max) == 0) --Max;
  }
  ScreenMin = LinePos(horz, A, Min);
  ScreenMax = LinePos(horz, A, Max);
  const int extMin = std::max(0, AxisExtent(horz, Min));
  const int extMax = std::max(0, AxisExtent(horz, Max));
  // When Max has no screen position, the end is taken from Min's start plus Min's extent.
  if (ScreenMax == 0)
    ScreenMax = ScreenMin + extMin;
  else
    ScreenMax += extMax;
  // Clipped to the area, so a partly shown cell ends at the window edge.
  if (ScreenMax > A.GridExtent) ScreenMax = A.GridExtent;
  return true;
}

TRect TCustomGrid::GridRectToScreenRect(const TGridRect& R, bool IncludeLine) const {
  TRect s{};
  if (R.Left > R.Right || R.Top > R.Bottom) return s;
  TGridDrawInfo di;
  CalcDrawInfo(di);
  // Anything starting beyond the one partly shown cell after the view has no screen rectangle, and
  // an empty TRect is returned.
  if (R.Left > di.Horz.LastFullVisibleCell + 1 || R.Top > di.Vert.LastFullVisibleCell + 1) return s;
  // Out-of-range ranges also give an empty rectangle rather than an error, so invalidation of
  // stale coordinates does nothing.
  if (R.Left < 0 || R.Top < 0 || R.Right >= colCount_ || R.Bottom >= rowCount_) return s;
  if (!CalcScreenAxis(true, di.Horz, R.Left, R.Right, s.Left, s.Right)) return TRect{};
  if (!CalcScreenAxis(false, di.Vert, R.Top, R.Bottom, s.Top, s.Bottom)) return TRect{};
  // Including the trailing line lets a repaint cover the grid lines to the right and below the
  // range.
  if (IncludeLine) {
    s.Right += di.Horz.EffectiveLineWidth;
    s.Bottom += di.Vert.EffectiveLineWidth;
  }
  return s;
}

// Gives an empty TRect for cells that are not on screen.
TRect TCustomGrid::CellRect(int ACol, int ARow) const { return GridRectToScreenRect({ACol, ARow, ACol, ARow}, false); }

int TCustomGrid::VisibleColCount() const {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  // The result is at least 1, because CalcAxis never puts LastFullVisibleCell before the first
  // scrolling cell.
  return di.Horz.LastFullVisibleCell - topLeft_.X + 1;
}

int TCustomGrid::VisibleRowCount() const {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  return di.Vert.LastFullVisibleCell - topLeft_.Y + 1;
}

TGridCoord TCustomGrid::MaxTopLeft(TGridDrawInfo& di) const {
  CalcDrawInfo(di);
  // Worked out from the same inputs as the draw info (the last cell is
  // given by the counts among them): kept with it.
  if (!maxTopLeftKept_ || !(maxTopLeftInputs_ == drawInfoInputs_)) {
    maxTopLeft_ = CalcMaxTopLeft({colCount_ - 1, rowCount_ - 1}, di);
    maxTopLeftInputs_ = drawInfoInputs_;
    maxTopLeftKept_ = true;
  }
  return maxTopLeft_;
}

TGridCoord TCustomGrid::CalcMaxTopLeft(const TGridCoord& Coord, const TGridDrawInfo& di) const {
  // For one axis, finds the smallest first cell from which every cell up to start fits in the
  // area. Fixed indices are returned as they are.
  auto calc = [this](bool horz, const TGridAxisDrawInfo& A, int start) {
    if (start < A.FixedCellCount) return start;
    const TGridSizeTable& t = horz ? colWidths_ : rowHeights_;
    const int def = horz ? defaultColWidth_ : defaultRowHeight_;
    const int lw = A.EffectiveLineWidth;
    const std::int64_t avail = std::int64_t{A.GridExtent} + lw - A.FixedBoundary;
    // target is how far the end of cell start lies beyond one area's worth of pixels.
    const std::int64_t target = t.Prefix(start + 1, lw, def) - avail;
    // The first cell from which the cells up to start fit.
    int s = target <= 0 ? 0 : t.CellsWithin(target - 1, start + 1, lw, def) + 1;
    s = std::min(std::max(s, A.FixedCellCount), start);
    // Advances to a shown cell, so the view never starts on a skipped one.
    if (s < start) s = std::min(NextShownCell(horz, s), start);
    return s;
  };
  return {calc(true, di.Horz, Coord.X), calc(false, di.Vert, Coord.Y)};
}

// ---------------------------------------------------------------- current cell and selection

TGridRect TCustomGrid::Selection() const { return GridRectOf(current_, anchor_); }

void TCustomGrid::SetSelection(const TGridRect& Value) {
  // The anchor at the top-left corner, the current cell at the other; the
  // view does not move.
  const TGridRect old = Selection();
  anchor_ = {Value.Left, Value.Top};
  current_ = {Value.Right, Value.Bottom};
  // Both corners are clamped into the scrolling cells, so a selection cannot cover fixed cells.
  Restrict(current_, fixedCols_, fixedRows_, colCount_ - 1, rowCount_ - 1);
  Restrict(anchor_, fixedCols_, fixedRows_, colCount_ - 1, rowCount_ - 1);
  if (options_.Contains(goRowSelect)) anchor_.X = colCount_ - 1;
  // SelectionMoved repaints the old and the new rectangles.
  SelectionMoved(old);
}

// This hook runs before every move of the current cell. A subclass can return false to veto the
// move.
bool TCustomGrid::SelectCell(int, int) { return true; }

void TCustomGrid::MoveCurrent(int ACol, int ARow, bool MoveAnchor, bool Show) {
  // Out-of-range targets are reported through InvalidGridOp before the hook is asked.
  if (ACol < 0 || ARow < 0 || ACol >= colCount_ || ARow >= rowCount_) InvalidGridOp(grid_texts::kIndexOutOfRange);
  if (!SelectCell(ACol, ARow)) return;
  const TGridRect old = Selection();
  current_ = {ACol, ARow};
  // Leaving a cell hides the editor unless it is always shown. HideEdit writes its text back
  // first.
  if (!options_.Contains(goAlwaysShowEditor)) HideEditor();
  // Without range selection, the anchor always follows the current cell, so the selection is a
  // single cell.
  if (MoveAnchor || !options_.Contains(goRangeSelect)) {
    anchor_ = current_;
    if (options_.Contains(goRowSelect)) anchor_.X = colCount_ - 1;
  }
  // In row-select mode the current cell sits in the first scrolling column while the anchor holds
  // the last, giving a full-row selection.
  if (options_.Contains(goRowSelect)) current_.X = fixedCols_;
  if (Show) ClampInView(current_);
  SelectionMoved(old);
}

// With range select, only the anchor moves and the view follows it. Otherwise the call becomes a
// plain move of the current cell.
void TCustomGrid::MoveAnchor(const TGridCoord& NewAnchor) {
  if (options_.Contains(goRangeSelect)) {
    const TGridRect old = Selection();
    anchor_ = NewAnchor;
    if (options_.Contains(goRowSelect)) anchor_.X = colCount_ - 1;
    ClampInView(NewAnchor);
    SelectionMoved(old);
  } else {
    MoveCurrent(NewAnchor.X, NewAnchor.Y, true, true);
  }
}

void TCustomGrid::SelectionMoved(const TGridRect& OldSel) {
  // When the rectangle is unchanged, only the current cell is repainted; its focus state may still
  // have changed.
  if (OldSel == Selection()) {
    InvalidateCell(current_.X, current_.Y);
    return;
  }
  InvalidateGridRect(OldSel);
  InvalidateGridRect(Selection());
}

// Used by the keyboard and the property setters: it moves the cell, reloads the editor there, then
// fires Click.
void TCustomGrid::FocusCell(int ACol, int ARow, bool MoveAnchor) {
  MoveCurrent(ACol, ARow, MoveAnchor, true);
  UpdateEdit();
  Click();
}

void TCustomGrid::SetCol(int Value) {
  if (Col() != Value) FocusCell(Value, Row(), true);
}

void TCustomGrid::SetRow(int Value) {
  if (Row() != Value) FocusCell(Col(), Value, true);
}

// The view moves only as far as needed. Going left or up makes Coord the first shown cell. Going
// right or down uses CalcMaxTopLeft so that Coord becomes the last fully shown cell.
void TCustomGrid::ClampInView(const TGridCoord& Coord) {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  const bool inView = Coord.X <= di.Horz.LastFullVisibleCell && Coord.Y <= di.Vert.LastFullVisibleCell &&
                      Coord.X >= topLeft_.X && Coord.Y >= topLeft_.Y;
  if (inView) return;
  const TGridCoord old = topLeft_;
  const TGridCoord maxTopLeft = CalcMaxTopLeft(Coord, di);
  if (Coord.X < topLeft_.X)
    topLeft_.X = Coord.X;
  else if (Coord.X > di.Horz.LastFullVisibleCell)
    topLeft_.X = maxTopLeft.X;
  if (Coord.Y < topLeft_.Y)
    topLeft_.Y = Coord.Y;
  else if (Coord.Y > di.Vert.LastFullVisibleCell)
    topLeft_.Y = maxTopLeft.Y;
  TopLeftMoved(old);
}

void TCustomGrid::SetLeftCol(int Value) {
  // Clamped to the cell range only, not to MaxTopLeft, so the view can start beyond the largest
  // top-left cell.
  Value = std::max(fixedCols_, std::min(Value, colCount_ - 1));
  MoveTopLeft(Value, topLeft_.Y);
}

void TCustomGrid::SetTopRow(int Value) {
  Value = std::max(fixedRows_, std::min(Value, rowCount_ - 1));
  MoveTopLeft(topLeft_.X, Value);
}

void TCustomGrid::MoveTopLeft(int ALeft, int ATop) {
  if (ALeft == topLeft_.X && ATop == topLeft_.Y) return;
  const TGridCoord old = topLeft_;
  topLeft_ = {ALeft, ATop};
  TopLeftMoved(old);
}

void TCustomGrid::TopLeftMoved(const TGridCoord& OldTopLeft) {
  // Every top-left change funnels here. It repaints, moves the bar positions, then lets
  // TopLeftChanged follow with the editor.
  if (OldTopLeft == topLeft_) return;
  InvalidateGrid();
  UpdateScrollPos();
  TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {
  // The editor is moved to the current cell's new screen rectangle, which is empty once the cell
  // scrolls out of view.
  if (editorMode_ && inplaceEdit_) inplaceEdit_->Move(CellRect(Col(), Row()));
}

// ---------------------------------------------------------------- moving and deleting

void TCustomGrid::MoveColumn(int FromIndex, int ToIndex) {
  if (FromIndex == ToIndex) return;
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= colCount_ || ToIndex >= colCount_)
    InvalidGridOp(grid_texts::kIndexOutOfRange);
  // Widths and tab stops travel with the column. MoveAdjust keeps current cell, anchor and editor
  // column on the same logical cells.
  colWidths_.Move(FromIndex, ToIndex);
  tabStops_.Move(FromIndex, ToIndex);
  MoveAdjust(current_.X, FromIndex, ToIndex);
  MoveAdjust(anchor_.X, FromIndex, ToIndex);
  // topLeft_ is not adjusted, so the view stays at the same index.
  MoveAdjust(inplaceCol_, FromIndex, ToIndex);
  InvalidateGrid();
  ColumnMoved(FromIndex, ToIndex);
  // With no width table every column has the default width, and moving one changes no geometry.
  if (colWidths_.Allocated()) ColWidthsChanged();
  UpdateEdit();
}

void TCustomGrid::MoveRow(int FromIndex, int ToIndex) {
  if (FromIndex == ToIndex) return;
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= rowCount_ || ToIndex >= rowCount_)
    InvalidGridOp(grid_texts::kIndexOutOfRange);
  rowHeights_.Move(FromIndex, ToIndex);
  MoveAdjust(current_.Y, FromIndex, ToIndex);
  MoveAdjust(anchor_.Y, FromIndex, ToIndex);
  MoveAdjust(inplaceRow_, FromIndex, ToIndex);
  InvalidateGrid();
  RowMoved(FromIndex, ToIndex);
  if (rowHeights_.Allocated()) RowHeightsChanged();
  UpdateEdit();
}

void TCustomGrid::DeleteColumn(int ACol) {
  // Moving the column to the end first means the width that is dropped is the removed column's
  // own. With one column, the count stays 1.
  MoveColumn(ACol, colCount_ - 1);
  SetColCount(colCount_ - 1);
}

void TCustomGrid::DeleteRow(int ARow) {
  MoveRow(ARow, rowCount_ - 1);
  SetRowCount(rowCount_ - 1);
}

// Hooks called after a move, for subclasses that keep per-cell data.
void TCustomGrid::ColumnMoved(int, int) {}
void TCustomGrid::RowMoved(int, int) {}

void TCustomGrid::ColWidthsChanged() {
  UpdateScrollRange();
  UpdateEdit();
}

void TCustomGrid::RowHeightsChanged() {
  UpdateScrollRange();
  UpdateEdit();
}

// Hook for subclasses, called from ChangeSize with the old counts.
void TCustomGrid::SizeChanged(int, int) {}

// The drag hooks allow every drag by default. They take the indices by reference, so a subclass
// can change the source or target as well as refuse.
bool TCustomGrid::BeginColumnDrag(int&, int&, const TPoint&) { return true; }
bool TCustomGrid::CheckColumnDrag(int&, int&, const TPoint&) { return true; }
bool TCustomGrid::EndColumnDrag(int&, int&, const TPoint&) { return true; }
bool TCustomGrid::BeginRowDrag(int&, int&, const TPoint&) { return true; }
bool TCustomGrid::CheckRowDrag(int&, int&, const TPoint&) { return true; }
bool TCustomGrid::EndRowDrag(int&, int&, const TPoint&) { return true; }

// ---------------------------------------------------------------- repainting

QWidget* TCustomGrid::ClientWidget() const {
  // Updates go to the scroll area's viewport when there is one, because the viewport is the widget
  // whose contents Qt paints.
  auto* area = qobject_cast<QAbstractScrollArea*>(Widget());
  return area ? area->viewport() : Widget();
}

void TCustomGrid::InvalidateClientArea() {
  // (A window that does not show has nothing to repaint: see InvalidateShown.)
  if (QWidget* w = Widget(); !w || !w->isVisible()) return;
  if (QWidget* w = ClientWidget()) w->update();
}

void TCustomGrid::InvalidateShown() {
  if (QWidget* w = Widget(); w && w->isVisible()) Invalidate();
}

// Converts the right and bottom edges into Qt's width and height. Empty rectangles are ignored.
void TCustomGrid::InvalidateClientRect(const TRect& r) {
  QWidget* w = ClientWidget();
  if (!w || r.Right <= r.Left || r.Bottom <= r.Top) return;
  w->update(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

void TCustomGrid::InvalidateCell(int ACol, int ARow) { InvalidateGridRect({ACol, ARow, ACol, ARow}); }

void TCustomGrid::InvalidateCol(int ACol) {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  // Rows reach one past the last full one to include a partly shown row, clamped to the row count.
  InvalidateGridRect({ACol, 0, ACol, std::min(rowCount_ - 1, di.Vert.LastFullVisibleCell + 1)});
}

void TCustomGrid::InvalidateRow(int ARow) {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  // A row below the view shows nowhere (as GridRectToScreenRect would find):
  // rows written by a program mostly lie there.
  if (ARow > di.Vert.LastFullVisibleCell + 1) return;
  InvalidateGridRect({0, ARow, std::min(colCount_ - 1, di.Horz.LastFullVisibleCell + 1), ARow});
}

// Negative and out-of-range bounds are clipped first. Ranges that end up off-screen become empty
// rectangles, which InvalidateClientRect ignores.
void TCustomGrid::InvalidateGridRect(const TGridRect& R) {
  // The visible part of the range, fixed cells included when the range
  // covers them.
  TGridRect v = R;
  v.Left = std::max(v.Left, 0);
  v.Top = std::max(v.Top, 0);
  v.Right = std::min(v.Right, colCount_ - 1);
  v.Bottom = std::min(v.Bottom, rowCount_ - 1);
  InvalidateClientRect(GridRectToScreenRect(v, true));
}

// ---------------------------------------------------------------- stored forms

void TCustomGrid::DefineProperties(TFiler& Filer) {
  TScrollWindow::DefineProperties(Filer);
  // Sizes are stored only when a table was allocated; otherwise every cell has the default and
  // nothing is written.
  Filer.DefineBinaryProperty(
      "ColWidths", [this](sys::TStream& s) { ReadSizes(s, true); }, [this](sys::TStream& s) { WriteSizes(s, true); },
      colWidths_.Allocated());
  Filer.DefineBinaryProperty(
      "RowHeights", [this](sys::TStream& s) { ReadSizes(s, false); },
      [this](sys::TStream& s) { WriteSizes(s, false); }, rowHeights_.Allocated());
}

void TCustomGrid::ReadSizes(sys::TStream& Stream, bool Horz) {
  // The stream holds 32-bit little-endian signed values, one per cell. Values beyond the count,
  // and a trailing partial value, are ignored.
  const std::string bytes = Stream.ReadAll();
  const int count = Horz ? colCount_ : rowCount_;
  const int n = static_cast<int>(std::min<std::size_t>(bytes.size() / 4, static_cast<std::size_t>(count)));
  TGridSizeTable& table = Horz ? colWidths_ : rowHeights_;
  const int def = Horz ? defaultColWidth_ : defaultRowHeight_;
  for (int i = 0; i < n; ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
    // For example, the bytes 40 00 00 00 (hex) read as 64.
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                                 static_cast<std::uint32_t>(b[2]) << 16 |
                                                 static_cast<std::uint32_t>(b[3]) << 24);
    table.Set(i, value, count, def);
  }
  // An empty or too short stream changes nothing and triggers no repaint.
  if (n == 0) return;
  InvalidateGrid();
  Horz ? ColWidthsChanged() : RowHeightsChanged();
}

void TCustomGrid::WriteSizes(sys::TStream& Stream, bool Horz) {
  const int count = Horz ? colCount_ : rowCount_;
  // Every cell is written, defaults included, so the stream is 4 * count bytes. Negative sizes
  // keep their two's-complement bits.
  std::string bytes(4 * static_cast<std::size_t>(count), '\0');
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint32_t>(Horz ? ColWidths(i) : RowHeights(i));
    for (int k = 0; k < 4; ++k) bytes[4 * static_cast<std::size_t>(i) + k] = static_cast<char>(v >> (8 * k));
  }
  Stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// ---------------------------------------------------------------- painting

void TCustomGrid::PaintTo(gdi::Dc& dc) {
  TCanvas* c = Canvas();
  // The canvas is borrowed: it is pointed at dc for one Paint and restored afterwards, including
  // when Paint throws.
  gdi::Dc* previous = c->Handle();
  c->SetHandle(&dc);
  c->Font->Assign(*Font());
  c->Brush->Color = Color();
  try {
    Paint();
  } catch (...) {
    c->SetHandle(previous);
    throw;
  }
  c->SetHandle(previous);
}

// Hook for the background of cells that are not highlighted. The state is unused here, but
// subclasses can use it to vary the fill.
void TCustomGrid::FillCellBackground(const TRect& Where, TGridDrawState, TColor AreaColor) {
  Canvas()->Brush->Color = AreaColor;
  Canvas()->FillRect(Where);
}

void TCustomGrid::PaintLines(gdi::Dc& dc, const TGridDrawInfo& di) {
  // hlw is the horizontal axis's line width, which is the width of the vertical lines between
  // columns; vlw is the width of the rows' lines.
  const int hlw = di.Horz.EffectiveLineWidth, vlw = di.Vert.EffectiveLineWidth;
  if (hlw <= 0 && vlw <= 0) return;
  // These adapters give WalkShown the axis helpers in the shape it expects.
  auto span = [this](bool horz, int lw) {
    return [this, horz, lw](int a, int b) { return AxisSpan(horz, a, b, lw); };
  };
  auto next = [this](bool horz) { return [this, horz](int i) { return NextShownCell(horz, i); }; };
  auto extent = [this](bool horz) { return [this, horz](int i) { return AxisExtent(horz, i); }; };
  // One area: vertical lines after each column, horizontal lines after each
  // row, across the area.
  auto area = [&](bool doHorz, bool doVert, int col, int row, TRect r, TColor color) {
    // Each vertical line fills the strip from x + w to x + w + hlw, clipped at the area's right
    // edge.
    if (doVert && hlw > 0)
      WalkShown(col, colCount_, r.Left, r.Right, hlw, span(true, hlw), next(true), extent(true),
                [&](int, int x, int w) { Fill(dc, {x + w, r.Top, std::min(x + w + hlw, r.Right), r.Bottom}, color); });
    if (doHorz && vlw > 0)
      WalkShown(row, rowCount_, r.Top, r.Bottom, vlw, span(false, vlw), next(false), extent(false),
                [&](int, int y, int h) { Fill(dc, {r.Left, y + h, r.Right, std::min(y + h + vlw, r.Bottom)}, color); });
  };
  // Fixed areas follow the fixed-line options and the scrolling area follows goHorzLine and
  // goVertLine; the two line colours are fixed.
  const bool fh = options_.Contains(goFixedHorzLine), fv = options_.Contains(goFixedVertLine);
  const TColor fixedLine = clBlack, lineColor = clSilver;
  // The four areas are painted in turn: the corner, fixed rows over scrolling columns, fixed
  // columns beside scrolling rows, and the scrolling cells.
  area(fh, fv, 0, 0, {0, 0, di.Horz.FixedBoundary, di.Vert.FixedBoundary}, fixedLine);
  // With a single column, colOffset_ shifts the scrolling part left by that many pixels.
  const int scrolledLeft = di.Horz.FixedBoundary - colOffset_;
  area(fh, fv, topLeft_.X, 0, {scrolledLeft, 0, di.Horz.GridBoundary, di.Vert.FixedBoundary}, fixedLine);
  area(fh, fv, 0, topLeft_.Y, {0, di.Vert.FixedBoundary, di.Horz.FixedBoundary, di.Vert.GridBoundary}, fixedLine);
  area(options_.Contains(goHorzLine), options_.Contains(goVertLine), topLeft_.X, topLeft_.Y,
       {scrolledLeft, di.Vert.FixedBoundary, di.Horz.GridBoundary, di.Vert.GridBoundary}, lineColor);
}

void TCustomGrid::PaintCells(gdi::Dc& dc, const TGridDrawInfo& di, int ACol, int ARow, int StartX, int StartY,
                             int StopX, int StopY, TColor AColor, TGridDrawState IncludeState) {
  const TGridRect sel = Selection();
  // The grid counts as focused while its editor has focus as well.
  const bool focused = IsActiveControl();
  const bool editorShown = editorMode_ && inplaceEdit_ && inplaceEdit_->Visible();
  const bool fv = options_.Contains(goFixedVertLine), fh = options_.Contains(goFixedHorzLine);
  const int hlw = di.Horz.EffectiveLineWidth, vlw = di.Vert.EffectiveLineWidth;
  TCanvas* c = Canvas();
  auto rowSpan = [this, vlw](int a, int b) { return AxisSpan(false, a, b, vlw); };
  auto colSpan = [this, hlw](int a, int b) { return AxisSpan(true, a, b, hlw); };
  auto nextRow = [this](int i) { return NextShownCell(false, i); };
  auto nextCol = [this](int i) { return NextShownCell(true, i); };
  auto rowExt = [this](int i) { return RowHeights(i); };
  auto colExt = [this](int i) { return ColWidths(i); };
  // Rows form the outer walk and columns the inner one, and both stop at the end of the area.
  WalkShown(ARow, rowCount_, StartY, StopY, vlw, rowSpan, nextRow, rowExt, [&](int row, int y, int h) {
    WalkShown(ACol, colCount_, StartX, StopX, hlw, colSpan, nextCol, colExt, [&](int col, int x, int w) {
      const TRect where{x, y, x + w, y + h};
      TGridDrawState state = IncludeState;
      if (focused && row == current_.Y && col == current_.X) state << gdFocused;
      if (sel.Contains(col, row)) state << gdSelected;
      // The focused cell under a visible editor is not painted unless PaintsCellUnderEditor says
      // so, because the editor covers it.
      if (state.Contains(gdFocused) && options_.Contains(goEditing) && editorShown && !PaintsCellUnderEditor())
        return;
      if (defaultDrawing_) {
        c->Font->Assign(*Font());
        // A selected cell gets the highlight, except a focused cell in plain mode, which keeps its
        // normal fill and gets the inverted frame instead.
        if (state.Contains(gdSelected) &&
            (!state.Contains(gdFocused) || options_.Contains(goDrawFocusSelected) || options_.Contains(goRowSelect))) {
          c->Brush->Color = clHighlight;
          c->Font->SetColor(clHighlightText);
          c->FillRect(where);
        } else {
          FillCellBackground(where, state, AColor);
        }
      }
      // DrawCell runs even with default drawing off, so subclasses can paint everything
      // themselves.
      DrawCell(col, row, where, state);
      if (defaultDrawing_ && state.Contains(gdFixed) && Ctl3D() && (fv || fh)) {
        // The raised inner edge of a fixed cell.
        TRect r = where;
        // With only one kind of fixed line, the edge extends over the other axis's line strip so
        // the bevel reaches the neighbouring cell.
        if (!fv)
          r.Right += hlw;
        else if (!fh)
          r.Bottom += vlw;
        if (fv) {
          Fill(dc, {r.Left, r.Top, r.Left + 1, r.Bottom}, clBtnHighlight);
          Fill(dc, {r.Right - 1, r.Top, r.Right, r.Bottom}, clBtnShadow);
        }
        if (fh) {
          Fill(dc, {r.Left, r.Top, r.Right, r.Top + 1}, clBtnHighlight);
          Fill(dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, clBtnShadow);
        }
      }
      // The focus frame is omitted in row-select mode and while the editor is always shown in
      // editing mode.
      if (defaultDrawing_ && state.Contains(gdFocused) && !options_.Contains(goRowSelect) &&
          !(options_.Contains(goEditing) && options_.Contains(goAlwaysShowEditor))) {
        // The focus rectangle: an inverted frame.
        dc.InvertRect({where.Left, where.Top, where.Right, where.Top + 1});
        dc.InvertRect({where.Left, where.Bottom - 1, where.Right, where.Bottom});
        dc.InvertRect({where.Left, where.Top + 1, where.Left + 1, where.Bottom - 1});
        dc.InvertRect({where.Right - 1, where.Top + 1, where.Right, where.Bottom - 1});
      }
    });
  });
}

void TCustomGrid::Paint() {
  gdi::Dc* dc = Canvas()->Handle();
  // Without a device context there is nothing to draw on.
  if (!dc) return;
  TGridDrawInfo di;
  CalcDrawInfo(di);
  // Lines are painted first. Cells fill only their own rectangles, which leave the line strips
  // alone.
  PaintLines(*dc, di);
  const TGridDrawState fixed{gdFixed};
  PaintCells(*dc, di, 0, 0, 0, 0, di.Horz.FixedBoundary, di.Vert.FixedBoundary, fixedColor_, fixed);
  const int scrolledLeft = di.Horz.FixedBoundary - colOffset_;
  PaintCells(*dc, di, topLeft_.X, 0, scrolledLeft, 0, di.Horz.GridBoundary, di.Vert.FixedBoundary, fixedColor_,
             fixed);
  PaintCells(*dc, di, 0, topLeft_.Y, 0, di.Vert.FixedBoundary, di.Horz.FixedBoundary, di.Vert.GridBoundary,
             fixedColor_, fixed);
  PaintCells(*dc, di, topLeft_.X, topLeft_.Y, scrolledLeft, di.Vert.FixedBoundary, di.Horz.GridBoundary,
             di.Vert.GridBoundary, Color(), {});
  // The area the cells do not cover.
  if (di.Horz.GridBoundary < di.Horz.GridExtent)
    Fill(*dc, {di.Horz.GridBoundary, 0, di.Horz.GridExtent, di.Vert.GridBoundary}, Color());
  // Space beyond the last cell is filled with the grid colour, right of the cells and below them.
  if (di.Vert.GridBoundary < di.Vert.GridExtent)
    Fill(*dc, {0, di.Vert.GridBoundary, di.Horz.GridExtent, di.Vert.GridExtent}, Color());
  // The overlay is painted last, so the inverted bands sit over the final pixels.
  PaintOverlay(*dc, di);
}

void TCustomGrid::DrawMoveLine(gdi::Dc& dc, const TRect& Band) { dc.InvertRect(Band); }

void TCustomGrid::PaintOverlay(gdi::Dc& dc, const TGridDrawInfo&) {
  // Each band is inverted once per paint, and moving it repaints the strips it covered.
  if (sizingLine_) dc.InvertRect(*sizingLine_);
  if (moveLine_) DrawMoveLine(dc, *moveLine_);
}

TRect TCustomGrid::SizingBand() const {
  // A one-pixel line across the cell area at sizingPos_.
  if (gridState_ == gsColSizing) return {sizingPos_, 0, sizingPos_ + 1, CellAreaHeight()};
  return {0, sizingPos_, CellAreaWidth(), sizingPos_ + 1};
}

TRect TCustomGrid::MoveBand() const {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  // The band is 5 pixels wide around the target cell's edge: after the cell when moving forward,
  // before it otherwise. A target row with top 100 moving back gives 98..103.
  if (gridState_ == gsRowMoving) {
    const TRect r = CellRect(0, movePos_);
    const int pos = movePos_ > moveIndex_ ? r.Bottom : r.Top;
    return {0, pos - 2, di.Horz.GridBoundary, pos + 3};
  }
  const TRect r = CellRect(movePos_, 0);
  const int pos = movePos_ > moveIndex_ ? r.Right : r.Left;
  return {pos - 2, 0, pos + 3, di.Vert.GridBoundary};
}

void TCustomGrid::DrawSizingLine() {
  // The line is state drawn at the end of each paint: moving it repaints the
  // two strips.
  if (sizingLine_) InvalidateClientRect(*sizingLine_);
  // Before a new band is computed, the old band's strip is invalidated. MouseUp clears gridState_
  // briefly so this call removes the line.
  sizingLine_.reset();
  if (gridState_ == gsColSizing || gridState_ == gsRowSizing) {
    sizingLine_ = SizingBand();
    InvalidateClientRect(*sizingLine_);
  }
}

void TCustomGrid::DrawMove() {
  if (moveLine_) InvalidateClientRect(*moveLine_);
  moveLine_.reset();
  // A negative movePos_ means no target yet, so no band is shown.
  if ((gridState_ == gsRowMoving || gridState_ == gsColMoving) && movePos_ >= 0) {
    moveLine_ = MoveBand();
    InvalidateClientRect(*moveLine_);
  }
}

// ---------------------------------------------------------------- scrolling

void TCustomGrid::ApplyScrollBarChecked(int Bar, const TGridScrollBar& State) {
  // Slot 0 holds the horizontal bar and slot 1 the vertical bar.
  const int i = Bar == SB_VERT ? 1 : 0;
  TScrollInfo info;
  info.fMask = SIF_RANGE | SIF_POS;
  info.nMin = State.Min;
  // A hidden bar is given range 0.
  info.nMax = State.Visible ? State.Max : 0;
  info.nPos = State.Position;
  // A bar that already shows this state, as the grid set it and as nothing
  // has moved it since, is left alone: setting it again changes nothing.
  // Once the bar was seen showing it, an unchanged count of its changes
  // says it still does.
  if (barApplied_[i] && bars_[i] == State && (barShownAt_[i] == BarChanges(Bar) || BarShows(Bar, info))) {
    barShownAt_[i] = BarChanges(Bar);
    return;
  }
  bars_[i] = State;
  SetScrollInfo(Bar, info);
  barApplied_[i] = true;
  // After setting, the bar counts as not yet seen, so the next call has to check it with BarShows
  // before the shortcut applies.
  barShownAt_[i] = kBarNotSeen;
}

// The bar matches only when the platform's range and position match, Qt's bar shows the same
// value, and the user is not dragging the slider.
bool TCustomGrid::BarShows(int Bar, const TScrollInfo& Info) const {
  TScrollInfo now;
  now.fMask = SIF_RANGE | SIF_POS;
  if (!GetScrollInfo(Bar, now)) return false;
  const QScrollBar* bar = Bar == SB_VERT ? VertBar() : HorzBar();
  return now.nMin == Info.nMin && now.nMax == Info.nMax && now.nPos == Info.nPos && bar && bar->value() == now.nPos &&
         !bar->isSliderDown();
}

void TCustomGrid::PlaceScrollBars(TGridScrollBar& h, TGridScrollBar& v, const TGridCoord& maxTopLeft) const {
  // Maps the first scrolling cell onto 0..kGridScrollMax. With fixed 1 and largest 11, first 6
  // gives MulDiv(5, kGridScrollMax, 10), which is half the range rounded.
  auto pos = [](int first, int fixed, int max) {
    if (max <= fixed) return 0;
    return std::max(0, std::min(kGridScrollMax, MulDiv(first - fixed, kGridScrollMax, max - fixed)));
  };
  // In single-column mode the position is the pixel offset itself, matching the pixel range set in
  // UpdateScrollRangeOnce.
  if (colCount_ == 1)
    h.Position = h.Visible ? colOffset_ : 0;
  else
    h.Position = h.Visible ? pos(topLeft_.X, fixedCols_, maxTopLeft.X) : 0;
  v.Position = v.Visible ? pos(topLeft_.Y, fixedRows_, maxTopLeft.Y) : 0;
}

void TCustomGrid::UpdateScrollPos() {
  TGridDrawInfo di;
  const TGridCoord maxTopLeft = MaxTopLeft(di);
  // Starts from the applied bars, so only positions change and ranges and visibility are kept.
  TGridScrollBar h = bars_[0], v = bars_[1];
  PlaceScrollBars(h, v, maxTopLeft);
  ApplyScrollBar(SB_HORZ, h);
  ApplyScrollBar(SB_VERT, v);
}

void TCustomGrid::UpdateScrollRange() {
  // Re-entry from the applies below, for example through a resize, returns at once.
  if (updatingScrollRange_ || SettleBarsForAppendedRows()) return;
  // Showing or hiding a bar changes the client area, and with it what the
  // other bar needs: a second pass settles it.
  for (int pass = 0; pass < 2; ++pass) {
    const int width = ClientWidth(), height = ClientHeight();
    UpdateScrollRangeOnce();
    if (width == ClientWidth() && height == ClientHeight()) break;
  }
  // These inputs are what the appended-rows shortcut compares against next time.
  KeepScrollRangeInputs();
}

TCustomGrid::ScrollRangeInputs TCustomGrid::CurrentScrollRangeInputs() const {
  ScrollRangeInputs in{CurrentDrawInfoInputs(), ClientWidth(), ClientHeight(), colOffset_, scrollBars_,
                       {ScrollRangeInputs::Bar(bars_[0]), ScrollRangeInputs::Bar(bars_[1])}};
  // Zeroing the row count makes a grid that only gained rows compare equal. keptScrollRows_ holds
  // the count instead.
  in.drawInfo.rowCount = 0;  // the row count is kept beside
  return in;
}

void TCustomGrid::KeepScrollRangeInputs() {
  keptScrollRange_ = CurrentScrollRangeInputs();
  keptScrollRows_ = rowCount_;
}

bool TCustomGrid::SettleBarsForAppendedRows() {
  // A grid filled row by row asks for the bars after every row: this is the
  // common case, and the full update costs more than storing the row.
  if (updatingScrollRange_ || !keptScrollRange_ || rowCount_ < keptScrollRows_ || !bars_[1].Visible ||
      !(CurrentScrollRangeInputs() == *keptScrollRange_))
    return false;
  // Rows only came at the end, and a row takes no room from the rows above
  // it, so the largest top row can only have grown: the vertical bar that
  // showed still shows, the client area keeps its size, and with it
  // everything across. The vertical position is all that can move, and it
  // stays 0 while the first scrolling row is at the top.
  updatingScrollRange_ = true;
  // The flag makes any UpdateScrollRange reached during the applies return at once.
  TGridScrollBar h = bars_[0], v = bars_[1];
  // While the first scrolling row is at the top, the position is 0 whatever the new largest top
  // row is, so no draw info is computed.
  if (topLeft_.Y == fixedRows_) {
    v.Position = 0;
  } else {
    TGridDrawInfo di;
    PlaceScrollBars(h, v, MaxTopLeft(di));
  }
  // Each is left alone when the window's bar shows it already.
  ApplyScrollBar(SB_HORZ, h);
  ApplyScrollBar(SB_VERT, v);
  updatingScrollRange_ = false;
  // Of the inputs kept, only these two can have changed.
  keptScrollRange_->bars[1] = ScrollRangeInputs::Bar(bars_[1]);
  keptScrollRows_ = rowCount_;
  return true;
}

void TCustomGrid::UpdateScrollRangeOnce() {
  // The flag stops UpdateScrollRange re-entering while the bars are applied.
  updatingScrollRange_ = true;
  TGridDrawInfo di;
  const TGridCoord maxTopLeft = MaxTopLeft(di);
  const TGridCoord old = topLeft_;
  // The left column comes back into range; a top row set by the program may
  // stay below the largest, so a grid and a chart beside it stay aligned.
  if (topLeft_.X > maxTopLeft.X) topLeft_.X = std::max(fixedCols_, maxTopLeft.X);
  // ssNone shows neither bar.
  const bool horz = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
  const bool vert = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
  TGridScrollBar h, v;
  // A single column scrolls by pixels, because one wide column has no other column to scroll to.
  if (colCount_ == 1) {
    // Pixels: the bar's range is how much of the column does not fit.
    const int maxOffset = horz ? MaxColOffset(di) : 0;
    // A shrunken range pulls the offset back, and the grid is repainted at the new offset.
    if (colOffset_ > maxOffset) {
      colOffset_ = maxOffset;
      InvalidateGrid();
    }
    h.Visible = maxOffset > 0;
    h.Max = maxOffset;
  } else {
    // The bar shows only when some column lies beyond the view, that is, when the largest left
    // column is past the first scrolling one.
    h.Visible = horz && maxTopLeft.X > fixedCols_;
    h.Max = h.Visible ? kGridScrollMax : 0;
  }
  v.Visible = vert && maxTopLeft.Y > fixedRows_;
  v.Max = v.Visible ? kGridScrollMax : 0;
  // With the positions the bars will have unless showing or hiding one
  // changes the client area: then UpdateScrollPos moves them, otherwise it
  // finds them in place.
  PlaceScrollBars(h, v, maxTopLeft);
  ApplyScrollBar(SB_HORZ, h);
  ApplyScrollBar(SB_VERT, v);
  // Recomputes positions in case applying the bars changed the client area.
  UpdateScrollPos();
  updatingScrollRange_ = false;
  // Called after the flag is cleared, so the repaint and the bar update it makes are not blocked.
  if (topLeft_ != old) TopLeftMoved(old);
}

int TCustomGrid::ModifyScrollBar(int Bar, int Code, int Pos) {
  TGridDrawInfo di;
  const TGridCoord maxTopLeft = MaxTopLeft(di);
  const bool horz = Bar == SB_HORZ;
  const TGridAxisDrawInfo& a = horz ? di.Horz : di.Vert;
  const int min = horz ? fixedCols_ : fixedRows_;
  // max is never below min, so an empty range still gives a valid result.
  const int max = std::max(min, horz ? maxTopLeft.X : maxTopLeft.Y);
  const int first = horz ? topLeft_.X : topLeft_.Y;
  // A page is the count of fully shown scrolling cells minus one, at least 1. Cells 3 to 9 shown
  // give 6, so Page Down from 3 lands on 9.
  const int page = std::max(1, a.LastFullVisibleCell - a.FirstGridCell);
  int result = first;
  switch (Code) {
    case SB_LINEUP: result = first - 1; break;
    case SB_LINEDOWN: result = first + 1; break;
    case SB_PAGEUP: result = first - page; break;
    case SB_PAGEDOWN: result = first + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // Thumb tracking is ignored without goThumbTracking and the view stays put until the thumb
      // is released.
      if (options_.Contains(goThumbTracking) || Code == SB_THUMBPOSITION)
        result = min + MulDiv(Pos, max - min, kGridScrollMax);
      break;
    case SB_BOTTOM: result = max; break;
    case SB_TOP: result = min; break;
    default: break;
  }
  // A top row the program put beyond the largest stays until the user
  // scrolls up.
  const int high = (!horz && first > max) ? first : max;
  return std::max(min, std::min(result, high));
}

int TCustomGrid::MaxColOffset(const TGridDrawInfo& di) const {
  // How far column 0 exceeds the space after the fixed columns. A column 500 wide in a 320-pixel
  // area gives 180.
  return std::max(0, ColWidths(0) - (di.Horz.GridExtent - di.Horz.FixedBoundary));
}

void TCustomGrid::ScrollColOffset(int Code, int Pos) {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  const int space = di.Horz.GridExtent - di.Horz.FixedBoundary, max = MaxColOffset(di);
  int offset = colOffset_;
  // A line is the width of a digit in the grid's font.
  auto line = [this] { return gdi::MeasureText(Font()->LogFont(), "0").cx; };
  switch (Code) {
    case SB_LINEUP: offset -= line(); break;
    case SB_LINEDOWN: offset += line(); break;
    case SB_PAGEUP: offset -= space; break;
    case SB_PAGEDOWN: offset += space; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      if (options_.Contains(goThumbTracking) || Code == SB_THUMBPOSITION) offset = Pos;
      break;
    case SB_TOP: offset = 0; break;
    case SB_BOTTOM: offset = max; break;
    default: break;
  }
  // Always clamped to 0..max, so paging past either end stops there.
  offset = std::max(0, std::min(offset, max));
  if (offset == colOffset_) return;
  colOffset_ = offset;
  InvalidateGrid();
  UpdateScrollPos();
  UpdateEdit();
}

void TCustomGrid::ScrollRequest(int Bar, int Code, int Pos) {
  // The end of a scroll gesture needs nothing, because each step has already moved the view.
  if (Code == SB_ENDSCROLL) return;
  // A single column is scrolled in pixels, not by top-left cell.
  if (Bar == SB_HORZ && colCount_ == 1) {
    ScrollColOffset(Code, Pos);
    return;
  }
  const int v = ModifyScrollBar(Bar, Code, Pos);
  if (Bar == SB_HORZ)
    MoveTopLeft(v, topLeft_.Y);
  else
    MoveTopLeft(topLeft_.X, v);
}

// The wheel moves the current row, and the view follows it. It reports the wheel as handled, even
// at the last row.
bool TCustomGrid::DoMouseWheelDown(TShiftState, TPoint) {
  if (Row() < rowCount_ - 1) SetRow(Row() + 1);
  return true;
}

bool TCustomGrid::DoMouseWheelUp(TShiftState, TPoint) {
  if (Row() > fixedRows_) SetRow(Row() - 1);
  return true;
}

// ---------------------------------------------------------------- timer and drag scrolling

void TCustomGrid::StartTimer() { timer_->SetEnabled(true); }
void TCustomGrid::StopTimer() { timer_->SetEnabled(false); }
bool TCustomGrid::TimerRunning() const { return timer_->Enabled(); }

TPoint TCustomGrid::CursorClientPos() const { return ScreenToClient(Mouse->CursorPos()); }

void TCustomGrid::WMTimer() {
  // Other states ignore the tick, even though the timer is only stopped on release.
  if (gridState_ != gsSelecting && gridState_ != gsRowMoving && gridState_ != gsColMoving) return;
  const TPoint pt = CursorClientPos();
  TGridDrawInfo di;
  CalcDrawInfo(di);
  const TGridCoord hit = CalcCoordFromPoint(pt.x, pt.y, di);
  switch (gridState_) {
    case gsColMoving: MoveAndScroll(pt.x, hit.X, di, true, pt); break;
    case gsRowMoving: MoveAndScroll(pt.y, hit.Y, di, false, pt); break;
    case gsSelecting: {
      TGridScrollDirection dir;
      // The direction comes from where the pointer sits outside the fully shown area. Each 60 ms
      // tick moves the anchor one cell, about 16 cells per second.
      if (pt.x < di.Horz.FixedBoundary)
        dir << sdLeft;
      else if (pt.x > di.Horz.FullVisBoundary)
        dir << sdRight;
      if (pt.y < di.Vert.FixedBoundary)
        dir << sdUp;
      else if (pt.y > di.Vert.FullVisBoundary)
        dir << sdDown;
      if (!dir.Empty()) TimedScroll(dir);
      break;
    }
    default: break;
  }
}

void TCustomGrid::TimedScroll(TGridScrollDirection Direction) {
  TGridCoord a = anchor_;
  // Each direction stops at its edge, and MoveAnchor's ClampInView does the scrolling.
  if (Direction.Contains(sdLeft) && anchor_.X > fixedCols_) --a.X;
  if (Direction.Contains(sdRight) && anchor_.X < colCount_ - 1) ++a.X;
  if (Direction.Contains(sdUp) && anchor_.Y > fixedRows_) --a.Y;
  if (Direction.Contains(sdDown) && anchor_.Y < rowCount_ - 1) ++a.Y;
  if (a != anchor_) MoveAnchor(a);
}

void TCustomGrid::MoveAndScroll(int Mouse, int CellHit, TGridDrawInfo& di, bool horz, const TPoint& MousePt) {
  TGridAxisDrawInfo* a = horz ? &di.Horz : &di.Vert;
  // Nothing changes while the pointer stays on the same cell inside the view.
  if (CellHit == movePos_ && Mouse >= a->FixedBoundary && Mouse < a->FullVisBoundary) return;
  // At either end there is nothing further to scroll to.
  if (movePos_ == a->FixedCellCount && Mouse < a->FixedBoundary) return;
  if (movePos_ == a->GridCellCount - 1 && Mouse > a->GridBoundary) return;
  // Over the fixed area the view steps back one cell when it can, and the target becomes the first
  // shown cell.
  if (Mouse < a->FixedBoundary) {
    if (movePos_ > a->FixedCellCount && a->FirstGridCell > a->FixedCellCount) {
      ScrollRequest(horz ? SB_HORZ : SB_VERT, SB_LINEUP, 0);
      // Scrolling changed topLeft_, so the draw info is recomputed and a is pointed into the fresh
      // copy.
      CalcDrawInfo(di);
      a = horz ? &di.Horz : &di.Vert;
    }
    CellHit = a->FirstGridCell;
  } else if (Mouse >= a->FullVisBoundary) {
    // Past the view it steps forward only once the target has reached the last fully shown cell.
    if (movePos_ == a->LastFullVisibleCell && movePos_ < a->GridCellCount - 1) {
      ScrollRequest(horz ? SB_HORZ : SB_VERT, SB_LINEDOWN, 0);
      CalcDrawInfo(di);
      a = horz ? &di.Horz : &di.Vert;
    }
    CellHit = a->LastFullVisibleCell;
  } else if (CellHit < 0) {
    CellHit = movePos_;
  }
  // The check can veto the target or rewrite CellHit through the reference.
  const bool ok = gridState_ == gsColMoving ? CheckColumnDrag(moveIndex_, CellHit, MousePt)
                                            : CheckRowDrag(moveIndex_, CellHit, MousePt);
  if (ok) movePos_ = CellHit;
  DrawMove();
}

// ---------------------------------------------------------------- sizing

void TCustomGrid::CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos, int& SizingOfs,
                                  TGridDrawInfo& FixedInfo) {
  State = gsNormal;
  Index = -1;
  if (!options_.Contains(goColSizing) && !options_.Contains(goRowSizing)) return;
  // The extents of the passed draw info are set to the client size. The caller's copy keeps them.
  FixedInfo.Horz.GridExtent = ClientWidth();
  FixedInfo.Vert.GridExtent = ClientHeight();
  auto axis = [&](bool horz, const TGridAxisDrawInfo& A, int pos, TGridState newState) {
    const int lw = A.EffectiveLineWidth;
    int range = lw, back = 0;
    // The grab zone is at least 7 pixels wide and reaches back by half the difference. With lw 1,
    // back is 3, so the zone runs from the cell's end - 3 to end + 4.
    if (range < 7) {
      range = 7;
      back = (range - lw) >> 1;
    }
    int line = A.FixedBoundary;
    int i = NextShownCell(horz, A.FirstGridCell);
    line += static_cast<int>(AxisSpan(horz, A.FirstGridCell, i, lw));
    for (; i < A.GridCellCount; ) {
      line += AxisExtent(horz, i);
      // Cells ending past the drawn grid are not offered.
      if (line > A.GridBoundary) break;
      if (pos >= line - back && pos <= line - back + range) {
        State = newState;
        SizingPos = line;
        SizingOfs = line - pos;
        Index = i;
        return;
      }
      line += lw;
      const int j = NextShownCell(horz, i + 1);
      line += static_cast<int>(AxisSpan(horz, i + 1, j, lw));
      i = j;
    }
    // When a cell is cut at the window edge, the edge itself grabs that partly shown cell.
    if (A.GridBoundary == A.GridExtent && pos >= A.GridExtent - back && pos <= A.GridExtent) {
      State = newState;
      SizingPos = A.GridExtent;
      SizingOfs = A.GridExtent - pos;
      Index = A.LastFullVisibleCell + 1;
    }
  };
  // Columns are sized only from the fixed rows and rows only from the fixed columns; a press
  // elsewhere returns gsNormal.
  if (X > FixedInfo.Horz.FixedBoundary && options_.Contains(goColSizing)) {
    if (Y >= FixedInfo.Vert.FixedBoundary) return;
    axis(true, FixedInfo.Horz, X, gsColSizing);
  } else if (Y > FixedInfo.Vert.FixedBoundary && options_.Contains(goRowSizing)) {
    if (X >= FixedInfo.Horz.FixedBoundary) return;
    axis(false, FixedInfo.Vert, Y, gsRowSizing);
  }
}

void TCustomGrid::FinishSizing(const TGridDrawInfo& di) {
  const bool horz = gridState_ == gsColSizing;
  const TGridAxisDrawInfo& a = horz ? di.Horz : di.Vert;
  // start is the cell's screen start, so the new size is the distance from that start to the
  // released line. A line at 180 for a cell starting at 130 gives 50.
  const int start = a.FixedBoundary + static_cast<int>(AxisSpan(horz, a.FirstGridCell, sizingIndex_,
                                                                a.EffectiveLineWidth));
  const int newSize = sizingPos_ - start;
  // Sizes of 1 pixel or less are ignored, so a cell cannot be collapsed by dragging.
  if (newSize <= 1) return;
  const int count = horz ? colCount_ : rowCount_;
  // The extra index from the window-edge grab may equal the count, and such an index is ignored.
  if (sizingIndex_ < 0 || sizingIndex_ >= count) return;
  if (horz)
    SetColWidths(sizingIndex_, newSize);
  else
    SetRowHeights(sizingIndex_, newSize);
}

void TCustomGrid::SetCursorFor(TGridState State) {
  QWidget* w = Widget();
  if (!w) return;
  if (State == gsColSizing)
    w->setCursor(Qt::SplitHCursor);
  else if (State == gsRowSizing)
    w->setCursor(Qt::SplitVCursor);
  else
    SetCursor(Cursor());
}

// ---------------------------------------------------------------- mouse

void TCustomGrid::StartMoveFromPress(const TGridCoord& hit, int X, int Y) {
  const TPoint pt{X, Y};
  // A row move starts from a fixed-column cell of a scrolling row. A column move starts from a
  // fixed-row cell of a scrolling column.
  if (options_.Contains(goRowMoving) && hit.X >= 0 && hit.X < fixedCols_ && hit.Y >= fixedRows_) {
    moveIndex_ = hit.Y;
    movePos_ = moveIndex_;
    // The Begin hook can refuse, and then the grid stays in its normal state.
    if (BeginRowDrag(moveIndex_, movePos_, pt)) {
      gridState_ = gsRowMoving;
      DrawMove();
      StartTimer();
    }
  } else if (options_.Contains(goColMoving) && hit.Y >= 0 && hit.Y < fixedRows_ && hit.X >= fixedCols_) {
    moveIndex_ = hit.X;
    movePos_ = moveIndex_;
    if (BeginColumnDrag(moveIndex_, movePos_, pt)) {
      gridState_ = gsColMoving;
      DrawMove();
      StartTimer();
    }
  }
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Focus is not taken from the editor, so a click does not pull focus out of an edit in progress.
  if (CanFocus() && !Focused() && !(inplaceEdit_ && inplaceEdit_->Focused())) SetFocus();
  // Double clicks are left to the base class.
  if (Button == mbLeft && !Shift.Contains(ssDouble)) {
    TGridDrawInfo di;
    CalcDrawInfo(di);
    // Sizing wins over every other action when the press falls on a grab zone.
    CalcSizingState(X, Y, gridState_, sizingIndex_, sizingPos_, sizingOfs_, di);
    if (gridState_ != gsNormal) {
      DrawSizingLine();
      return;
    }
    const TGridCoord hit = CalcCoordFromPoint(X, Y, di);
    // In editing mode, clicking the current cell opens the editor, and clicking another cell moves
    // there and loads it.
    if (hit.X >= fixedCols_ && hit.Y >= fixedRows_) {
      if (options_.Contains(goEditing)) {
        if (hit.X == Col() && hit.Y == Row()) {
          ShowEditor();
        } else {
          MoveCurrent(hit.X, hit.Y, true, true);
          UpdateEdit();
        }
        Click();
      } else {
        // Selecting starts the timer, so holding the pointer outside the view keeps extending the
        // selection.
        gridState_ = gsSelecting;
        StartTimer();
        if (Shift.Contains(ssShift))
          MoveAnchor(hit);
        else
          MoveCurrent(hit.X, hit.Y, true, true);
      }
    }
    // Runs after any cell hit, but its conditions need a fixed cell, so only presses on fixed
    // cells start a move.
    StartMoveFromPress(hit, X, Y);
  }
  TScrollWindow::MouseDown(Button, Shift, X, Y);
}

void TCustomGrid::MouseMove(TShiftState Shift, int X, int Y) {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  switch (gridState_) {
    case gsSelecting: {
      const TGridCoord hit = CalcCoordFromPoint(X, Y, di);
      // The anchor follows only over cells inside the area. Outside it, the timer scrolls instead.
      if (hit.X >= fixedCols_ && hit.Y >= fixedRows_ && hit.X <= di.Horz.LastFullVisibleCell + 1 &&
          hit.Y <= di.Vert.LastFullVisibleCell + 1 && X >= 0 && X < di.Horz.GridExtent && Y >= 0 &&
          Y < di.Vert.GridExtent)
        MoveAnchor(hit);
      break;
    }
    case gsColMoving: MoveAndScroll(X, CalcCoordFromPoint(X, Y, di).X, di, true, {X, Y}); break;
    case gsRowMoving: MoveAndScroll(Y, CalcCoordFromPoint(X, Y, di).Y, di, false, {X, Y}); break;
    case gsColSizing:
    case gsRowSizing:
      // The line follows the pointer plus the offset taken at the press, so it does not jump at
      // the start of the drag.
      sizingPos_ = (gridState_ == gsColSizing ? X : Y) + sizingOfs_;
      DrawSizingLine();
      break;
    // While idle, the cursor shows whether a press here would start sizing.
    default: {
      TGridState state;
      int index, pos, ofs;
      CalcSizingState(X, Y, state, index, pos, ofs, di);
      SetCursorFor(state);
      break;
    }
  }
  TScrollWindow::MouseMove(Shift, X, Y);
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  const TPoint pt{X, Y};
  switch (gridState_) {
    case gsSelecting:
      // One last move takes the release position into the selection.
      MouseMove(Shift, X, Y);
      StopTimer();
      UpdateEdit();
      Click();
      break;
    case gsColSizing:
    case gsRowSizing: {
      const TGridState state = gridState_;
      FinishSizing(di);
      gridState_ = gsNormal;
      DrawSizingLine();
      // The state is cleared just long enough for DrawSizingLine to remove the line, and it is
      // reset to normal below in any case.
      gridState_ = state;
      break;
    }
    case gsColMoving:
    case gsRowMoving: {
      const bool cols = gridState_ == gsColMoving;
      StopTimer();
      const int from = moveIndex_;
      int to = movePos_;
      gridState_ = gsNormal;
      // The band is removed before the End hook, which may change moveIndex_ and to.
      DrawMove();
      const bool ok = cols ? EndColumnDrag(moveIndex_, to, pt) : EndRowDrag(moveIndex_, to, pt);
      // The move goes from the index captured before the hook.
      if (ok && moveIndex_ != to) {
        if (cols)
          MoveColumn(from, to);
        else
          MoveRow(from, to);
      }
      UpdateEdit();
      break;
    }
    default: UpdateEdit(); break;
  }
  gridState_ = gsNormal;
  TScrollWindow::MouseUp(Button, Shift, X, Y);
}

// ---------------------------------------------------------------- keyboard

bool TCustomGrid::CanGridAcceptKey(WORD, TShiftState) { return true; }
bool TCustomGrid::CanEditAcceptKey(WideChar) { return true; }
bool TCustomGrid::CanEditModify() { return canEditModify_; }

intptr_t TCustomGrid::WantSpecialKey(WORD Key, TShiftState) {
  // Tab is claimed only with goTabs, and Return and Escape only with goEditing; otherwise they go
  // to the form.
  if (Key == VK_TAB) return options_.Contains(goTabs) ? 1 : 0;
  if (Key == VK_RETURN || Key == VK_ESCAPE) return options_.Contains(goEditing) ? 1 : 0;
  return 0;
}

void TCustomGrid::KeyDown(WORD& Key, TShiftState Shift) {
  TScrollWindow::KeyDown(Key, Shift);
  // A refused key becomes 0 and matches no case below.
  if (!CanGridAcceptKey(Key, Shift)) Key = 0;
  TGridCoord cur = current_, tl = topLeft_;
  TGridDrawInfo di;
  CalcDrawInfo(di);
  const int pageWidth = std::max(1, di.Horz.LastFullVisibleCell - topLeft_.X);
  const int pageHeight = std::max(1, di.Vert.LastFullVisibleCell - topLeft_.Y);
  const bool rowSelect = options_.Contains(goRowSelect);
  if (Shift.Contains(ssCtrl)) {
    switch (Key) {
      // With Ctrl, Up and Down scroll the view and leave the current cell where it is.
      case VK_UP: --tl.Y; break;
      case VK_DOWN: ++tl.Y; break;
      case VK_LEFT:
        if (!rowSelect) cur.X -= pageWidth;
        tl.X -= pageWidth;
        break;
      case VK_RIGHT:
        if (!rowSelect) cur.X += pageWidth;
        tl.X += pageWidth;
        break;
      // Ctrl+PgUp and Ctrl+PgDn jump to the first and last fully shown row.
      case VK_PRIOR: cur.Y = topLeft_.Y; break;
      case VK_NEXT: cur.Y = di.Vert.LastFullVisibleCell; break;
      case VK_HOME:
        cur.X = fixedCols_;
        cur.Y = fixedRows_;
        break;
      case VK_END:
        cur.X = colCount_ - 1;
        cur.Y = rowCount_ - 1;
        break;
      default: break;
    }
  } else {
    switch (Key) {
      case VK_UP: --cur.Y; break;
      case VK_DOWN: ++cur.Y; break;
      case VK_LEFT:
        // In row-select mode, Left and Right scroll the view, because the current cell spans the
        // row.
        if (rowSelect)
          --tl.X;
        else
          --cur.X;
        break;
      case VK_RIGHT:
        if (rowSelect)
          ++tl.X;
        else
          ++cur.X;
        break;
      case VK_NEXT:
        cur.Y += pageHeight;
        tl.Y += pageHeight;
        break;
      case VK_PRIOR:
        cur.Y -= pageHeight;
        tl.Y -= pageHeight;
        break;
      case VK_HOME:
        if (rowSelect)
          cur.Y = fixedRows_;
        else
          cur.X = fixedCols_;
        break;
      case VK_END:
        if (rowSelect)
          cur.Y = rowCount_ - 1;
        else
          cur.X = colCount_ - 1;
        break;
      case VK_TAB:
        if (!Shift.Contains(ssAlt)) {
          const int start = current_.X;
          // Tab wraps to the next row and from the last row to the first. In 4 columns with 1
          // fixed, Tab at (3, 2) goes to (1, 3).
          do {
            if (Shift.Contains(ssShift)) {
              if (--cur.X < fixedCols_) {
                cur.X = colCount_ - 1;
                if (--cur.Y < fixedRows_) cur.Y = rowCount_ - 1;
              }
            } else {
              if (++cur.X >= colCount_) {
                cur.X = fixedCols_;
                if (++cur.Y >= rowCount_) cur.Y = fixedRows_;
              }
            }
          } while (!TabStops(cur.X) && cur.X != start);
          // Shift is cleared so the Tab move also moves the anchor, even for Shift+Tab.
          Shift = TShiftState();
        }
        break;
      case kVkF2: SetEditorMode(true); break;
      case VK_ESCAPE:
        if (editorMode_ && inplaceEdit_ && inplaceCol_ >= 0) {
          // Esc takes back what was typed since the editor was shown.
          if (inplaceEdit_->Text() != editOriginal_) {
            inplaceEdit_->SetTextSilently(editOriginal_);
            SetEditText(inplaceCol_, inplaceRow_, editOriginal_);
          }
          if (!options_.Contains(goAlwaysShowEditor))
            HideEditor();
          else
            inplaceEdit_->SelectAll();
        }
        break;
      default: break;
    }
  }
  const TGridCoord maxTopLeft = CalcMaxTopLeft({colCount_ - 1, rowCount_ - 1}, di);
  if (tl != topLeft_) {
    // Moving the view up or keeping it lets a top row beyond the largest stay: with largest 10 and
    // top 15, Ctrl+Up gives 14.
    int highY = std::max(fixedRows_, maxTopLeft.Y);
    if (tl.Y <= topLeft_.Y) highY = std::max(highY, tl.Y);
    Restrict(tl, fixedCols_, fixedRows_, std::max(fixedCols_, maxTopLeft.X), highY);
    if (tl != topLeft_) MoveTopLeft(tl.X, tl.Y);
  }
  // Keys may push the current cell past either end, and it is clamped here.
  Restrict(cur, fixedCols_, fixedRows_, colCount_ - 1, rowCount_ - 1);
  if (cur != current_) FocusCell(cur.X, cur.Y, !Shift.Contains(ssShift));
}

void TCustomGrid::KeyPress(WideChar& Key) {
  TScrollWindow::KeyPress(Key);
  // Enter toggles the editor unless it is always shown, and is consumed.
  if (!options_.Contains(goAlwaysShowEditor) && Key == 13) {
    if (editorMode_)
      HideEditor();
    else
      ShowEditor();
    Key = 0;
  }
}

void TCustomGrid::DefaultCharAction(WideChar Key, QKeyEvent*, const BaseHandler&) {
  // Backspace and printable characters start editing in the current cell.
  if (options_.Contains(goEditing) && (Key == 8 || Key >= 32)) ShowEditorChar(Key);
}

// Keys the grid does not use stop here rather than reach the form.
void TCustomGrid::DefaultKeyAction(QKeyEvent* e, const BaseHandler&) { e->accept(); }

// The base class runs first, then the wheel moves the current row.
void TCustomGrid::MouseWheel(TShiftState Shift, int WheelDelta, int X, int Y) {
  TScrollWindow::MouseWheel(Shift, WheelDelta, X, Y);
  if (WheelDelta < 0)
    DoMouseWheelDown(Shift, {X, Y});
  else if (WheelDelta > 0)
    DoMouseWheelUp(Shift, {X, Y});
}

void TCustomGrid::WMPaint(TCanvas&) { Paint(); }

bool TCustomGrid::HandleEvent(QEvent* e, const BaseHandler& base) {
  // These keys are taken before the base handler, which would otherwise move focus between
  // controls.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const int qk = k->key();
    const bool special = qk == Qt::Key_Tab || qk == Qt::Key_Backtab || qk == Qt::Key_Return ||
                         qk == Qt::Key_Enter || qk == Qt::Key_Escape;
    if (special) {
      TShiftState shift;
      // Backtab arrives as its own key and is treated as Shift+Tab.
      if (k->modifiers() & Qt::ShiftModifier || qk == Qt::Key_Backtab) shift << ssShift;
      if (k->modifiers() & Qt::ControlModifier) shift << ssCtrl;
      if (k->modifiers() & Qt::AltModifier) shift << ssAlt;
      WORD key = (qk == Qt::Key_Tab || qk == Qt::Key_Backtab) ? VK_TAB : qk == Qt::Key_Escape ? VK_ESCAPE : VK_RETURN;
      if (WantSpecialKey(key, shift)) {
        const WideChar ch = key == VK_RETURN ? 13 : key == VK_ESCAPE ? 27 : 9;
        Protect(this, [&] {
          KeyDown(key, shift);
          // Tab gets no KeyPress, because KeyDown has already moved the cell.
          if (key != 0 && key != VK_TAB) {
            WideChar c = ch;
            KeyPress(c);
          }
        });
        // A claimed key is consumed.
        return true;
      }
    }
  }
  return TScrollWindow::HandleEvent(e, base);
}

intptr_t TCustomGrid::Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) {
  switch (Msg) {
    case WM_TIMER:
      // Only timer id 1 drives the drag scrolling.
      if (WParam == 1) WMTimer();
      return 0;
    case CM_WANTSPECIALKEY: return WantSpecialKey(static_cast<WORD>(WParam), TShiftState());
    default: return TScrollWindow::Perform(Msg, WParam, LParam);
  }
}

void TCustomGrid::Resize() {
  // A new size changes what fits, so the bars and the editor's rectangle follow before the
  // repaint.
  UpdateScrollRange();
  UpdateEdit();
  Invalidate();
  TScrollWindow::Resize();
}

void TCustomGrid::DoExit() {
  TScrollWindow::DoExit();
  // The form names the editor its active control before this runs; the
  // application's focus widget follows only once the window is active.
  const TCustomForm* form = GetParentForm(this);
  // Focus that moves into the editor does not hide it. Focus that leaves both the grid and the
  // editor does.
  const bool toEditor = inplaceEdit_ && ((form && form->ActiveControl() == inplaceEdit_) ||
                                         (inplaceEdit_->Widget() && QApplication::focusWidget() == inplaceEdit_->Widget()));
  if (!options_.Contains(goAlwaysShowEditor) && !toEditor) HideEditor();
}

// ---------------------------------------------------------------- in-place editing

bool TCustomGrid::IsActiveControl() const {
  // The grid counts as active while its editor has focus.
  const bool editorFocused = inplaceEdit_ && inplaceEdit_->Focused();
  return Focused() || editorFocused;
}

bool TCustomGrid::CanEditShow() const {
  // All four conditions must hold. Row selection always keeps the editor hidden.
  return options_.Contains(goEditing) && !options_.Contains(goRowSelect) && editorMode_ &&
         (options_.Contains(goAlwaysShowEditor) || IsActiveControl());
}

// Default text hooks: empty text, nothing stored, no mask, no limit.
std::string TCustomGrid::GetEditText(int, int) { return {}; }
void TCustomGrid::SetEditText(int, int, const std::string&) {}
std::string TCustomGrid::GetEditMask(int, int) { return {}; }
int TCustomGrid::GetEditLimit() { return 0; }

TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

void TCustomGrid::SetEditorMode(bool Value) {
  if (!Value) {
    HideEditor();
  } else {
    ShowEditor();
    // Deselect undoes the select-all that the load performs, so F2 does not put the text at risk
    // of being replaced.
    if (inplaceEdit_) inplaceEdit_->Deselect();
  }
}

void TCustomGrid::ShowEditor() {
  editorMode_ = true;
  UpdateEdit();
}

void TCustomGrid::HideEditor() {
  editorMode_ = false;
  HideEdit();
}

void TCustomGrid::UpdateEdit() {
  if (!CanEditShow()) return;
  // Loads the current cell into the editor and keeps its text in editOriginal_, for Escape to
  // restore.
  auto load = [this] {
    inplaceCol_ = Col();
    inplaceRow_ = Row();
    inplaceEdit_->UpdateContents();
    // A MaxLength of -1 marks the cell as read-only for typed characters.
    canEditModify_ = inplaceEdit_->MaxLength() != -1;
    editOriginal_ = inplaceEdit_->Text();
    inplaceEdit_->SelectAll();
  };
  // The editor is created on first need and parented to the grid.
  if (!inplaceEdit_) {
    inplaceEdit_ = CreateEditor();
    inplaceEdit_->SetGrid(this);
    inplaceEdit_->SetParent(this);
    load();
  } else if (Col() != inplaceCol_ || Row() != inplaceRow_) {
    HideEdit();
    load();
  }
  if (CanEditShow()) inplaceEdit_->Move(CellRect(Col(), Row()));
}

void TCustomGrid::HideEdit() {
  if (!inplaceEdit_) return;
  UpdateText();
  inplaceCol_ = -1;
  inplaceRow_ = -1;
  // Focus returns to the grid if the editor had it, so keys keep working after hiding.
  const bool hadFocus = inplaceEdit_->Focused();
  inplaceEdit_->Hide();
  if (hadFocus && CanFocus()) SetFocus();
}

void TCustomGrid::UpdateText() {
  // A cleared position (-1) writes nothing, so text is saved once per load.
  if (inplaceCol_ != -1 && inplaceRow_ != -1) SetEditText(inplaceCol_, inplaceRow_, inplaceEdit_->Text());
}

void TCustomGrid::InvalidateEditor() {
  // Forgetting the position makes UpdateEdit reload even when the current cell is unchanged, and
  // nothing is written back.
  inplaceCol_ = -1;
  inplaceRow_ = -1;
  UpdateEdit();
}

void TCustomGrid::ShowEditorChar(WideChar Ch) {
  ShowEditor();
  // Nothing is typed when the editor could not be shown.
  if (!inplaceEdit_ || !inplaceEdit_->Visible() || inplaceCol_ < 0) return;
  if (!CanEditModify()) return;
  QLineEdit* e = inplaceEdit_->Edit();
  if (Ch == 8) {
    e->backspace();
  } else if (CanEditAcceptKey(Ch)) {
    // Because loading selects all the text, the first typed character replaces the cell's
    // contents.
    e->insert(QString(QChar(static_cast<char16_t>(Ch))));
  }
}

}  // namespace vcl
