// Painting of the data-entry grid: data cells with alternating row colours,
// the current row and cell; title cells merged across columns and rows with
// their sort marks; the fixed-column cells; the area beyond the cells; the
// footer band; the pager's place. Paint never throws: a cell that fails is
// logged and skipped.
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/base/debug_output.h"
#include "platform/base/text.h"
#include "tools/grid/vx_grid.h"
#include "tools/grid/vx_pager.h"

namespace vcl {

namespace {

// CR LF, a lone CR and a lone LF each become one line break.
std::string NormaliseLineBreaks(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') {
      // The LF after a CR is skipped, so "a\r\nb" gives "a\nb" with a single break.
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += t[i];
    }
  }
  return out;
}

// Maps a column's horizontal alignment to CalculatePos kinds: 1 left, 2 centre, 3 right. With no
// column the text goes left.
int HorzKind(const TVXColumn* c) {
  if (!c) return 1;
  return c->ColHorAlign() == haCenter ? 2 : c->ColHorAlign() == haRight ? 3 : 1;
}

// Vertical kinds for CalculatePos: 4 top, 5 middle, 6 bottom. With no column the text is centred.
int VertKind(const TVXColumn* c) {
  if (!c) return 5;
  return c->RowVerAlign() == vaTop ? 4 : c->RowVerAlign() == vaBottom ? 6 : 5;
}

// The cell the paint is drawing and the rectangle the paint gave it. Unless
// the columns are scrolled by pixels, that rectangle starts where CellRect
// says, so CalculatePos takes the cell's left and top from it instead of
// working out the grid's draw info again, twice a cell.
struct PaintedCell {
  const TVXGrid* grid;
  int col, row;
  TRect rect;
};
// Per thread, and null whenever no cell paint is in progress.
thread_local const PaintedCell* paintedCell = nullptr;

// Installs a cell for the scope and restores the previous pointer on exit, even when drawing
// throws, so nested paints unwind correctly. It cannot be copied, so each restore happens exactly
// once.
class PaintingCell {
 public:
  explicit PaintingCell(const PaintedCell* cell) : outer_(std::exchange(paintedCell, cell)) {}
  ~PaintingCell() { paintedCell = outer_; }
  PaintingCell(const PaintingCell&) = delete;
  PaintingCell& operator=(const PaintingCell&) = delete;

 private:
  const PaintedCell* outer_;
};

}  // namespace

double TVXGrid::Mod(double X, double Y) {
  // Repeated subtraction in O(1): X while X < Y; with Y <= 0 the loop would
  // never start or never end, and X is the answer given.
  if (X < Y || Y <= 0) return X;
  // Worked example: Mod(5, 2) = 5 - 2 * floor(2.5) = 1. Mod(4, 2) = 0.
  return X - Y * std::floor(X / Y);
}

bool TVXGrid::IsOddRow(int ARow) const {
  // Uses the banding index rather than the row number, so rows keep alternating across folded
  // rows. A negative index counts as odd.
  const int b = ExpandGetRowIndex(ARow);
  return b < 0 || b % 2 != 0;
}

void TVXGrid::FillSolid(const TRect& R, TColor Color) {
  // An empty or inverted rectangle is skipped. Otherwise the brush is left solid in Color for the
  // caller.
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  Canvas()->Brush->Color = Color;
  Canvas()->Brush->Style = bsSolid;
  Canvas()->FillRect(R);
}

// Draws with a one-pixel solid pen in Color. The pen is left set that way afterwards.
void TVXGrid::Line(int X1, int Y1, int X2, int Y2, TColor Color) {
  Canvas()->Pen->Color = Color;
  Canvas()->Pen->Width = 1;
  Canvas()->Pen->Style = psSolid;
  Canvas()->MoveTo(X1, Y1);
  Canvas()->LineTo(X2, Y2);
}

void TVXGrid::Paint() {
  if (Updating()) return;
  // Cleared each paint, so each merged title area is painted once per paint by DrawTopFixed.
  mergesPainted_.clear();
  // The base paint calls DrawCell for every cell. The area beyond the cells, the footer and the
  // pager come after, from DrawOutGridCell.
  TKWStringGrid::Paint();
  try {
    DrawOutGridCell();
  } catch (const std::exception& e) {
    sys::OutputDebugString(std::string("TVXGrid: the area beyond the cells: ") + e.what());
  }
}

void TVXGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  // Folded rows have height -1 and produce no cell paint.
  if (ARect.Bottom - ARect.Top < 1) return;
  try {
    const PaintedCell cell{this, ACol, ARow, ARect};
    // The rectangle is shared with CalculatePos only when it starts where CellRect would. That
    // holds with no pixel column offset or in a fixed column; otherwise CalculatePos falls back to
    // CellRect.
    const PaintingCell painting(ColOffset() == 0 || ACol < TCustomGrid::FixedCols() ? &cell : nullptr);
    DrawCell(ACol, ARow, ARect);
  } catch (const std::exception& e) {
    sys::OutputDebugString("TVXGrid: cell " + std::to_string(ACol) + "," + std::to_string(ARow) + ": " + e.what());
  }
  // Runs OnDrawCell after the grid's own drawing, even when that drawing failed and was logged.
  TKWStringGrid::DrawCell(ACol, ARow, ARect, AState);  // OnDrawCell
}

void TVXGrid::DrawCell(int ACol, int ARow, const TRect& Rect) {
  // Routing uses the grid's own fixed counts, not the counts in force in the base. A cell in both
  // a title row and a fixed column is drawn as a title cell.
  if (ARow >= ownFixedRows_ && ACol >= ownFixedCols_)
    DrawDataCell(ACol, ARow, Rect);
  else if (ARow < ownFixedRows_)
    DrawTopFixed(ACol, ARow, Rect);
  else
    DrawLeftFixed(ACol, ARow, Rect);
}

int TVXGrid::CalculatePos(int ACol, int ARow, const std::string& Text, int Kind) {
  const PaintedCell* painted = paintedCell;
  // The cached rectangle counts only when it belongs to this grid and this very cell. Any other
  // call measures through CellRect.
  const TRect r = painted && painted->grid == this && painted->col == ACol && painted->row == ARow
                      ? painted->rect
                      : CellRect(ACol, ARow);
  // Left and top positions do not depend on the text, nor heights on more
  // than its font: the text is measured only for the other two.
  const int w = Kind == 2 || Kind == 3 ? Canvas()->TextWidth(Text) : 0;
  const int h = Kind == 5 || Kind == 6 ? Canvas()->TextHeight(Text) : 0;
  const int l = GridLineWidth();
  switch (Kind) {
    case 1: return r.Left + l + 1;
    case 2: return (ColWidths(ACol) - 2 * l - w) / 2 + r.Left + 1;
    case 3: return ColWidths(ACol) + r.Left + l - w - 1;
    case 4: return r.Top + l + 1;
    case 5: return (RowHeights(ARow) - 2 * l - h) / 2 + r.Top;
    // Bottom aligned: the text's top sits h above the row's bottom, shifted by line width minus
    // one.
    case 6: return RowHeights(ARow) + r.Top + l - h - 1;
    default: return 0;
  }
}

void TVXGrid::DrawCellText(int ACol, int ARow, const TRect& Rect, const std::string& Text, TVXColumn* Column) {
  const int y = CalculatePos(ACol, ARow, Text, VertKind(Column));
  // In data rows, the tree column draws its box and indent through DrawExpandFoldCell, using the
  // row's layer and fold mark.
  if (ACol == expandFoldColIndex_ && ARow >= ownFixedRows_) {
    DrawExpandFoldCell(Rect, Text, GetLayer(ARow), ExpandFoldMark(ARow), y);
  } else if (Column && Column->MultyLine()) {
    // Multi-line columns draw with word breaks and an end ellipsis. Nothing is drawn without a
    // device context.
    if (gdi::Dc* dc = Canvas()->Handle())
      WriteTextEh(*dc, Rect, false, Text, Column->ColHorAlign(), Column->RowVerAlign(), true, true, 0, 0, false,
                  false);
  } else {
    // Both callers have filled the cell with the brush already.
    TBrush& brush = *Canvas()->Brush;
    // The brush is set clear so TextRect leaves the filled background. Its style is put back
    // afterwards.
    const TBrushStyle style = brush.Style;
    brush.Style = bsClear;
    Canvas()->TextRect(Rect, CalculatePos(ACol, ARow, Text, HorzKind(Column)), y, Text);
    brush.Style = style;
  }
}

void TVXGrid::DrawDataCell(int ACol, int ARow, const TRect& Rect) {
  std::string text;
  bool handled = false;
  // A handler may supply the text and set handled. Otherwise the cell's stored text is used.
  if (OnGetCellString) OnGetCellString(this, ACol, ARow, text, handled);
  if (!handled) text = Cells(ACol, ARow);
  TCanvas* c = Canvas();
  c->Font->Assign(RowStateFont(ARow));
  TColor back = ParityColor(IsOddRow(ARow));
  const bool rowSelect = Options().Contains(goRowSelect);
  // The current cell, or the whole current row with goRowSelect, gets the selection colour with
  // white text. The rest of the current row gets currRowColor_.
  if (ARow == Row() && (rowSelect || ACol == Col())) {
    back = selectColor_;
    c->Font->SetColor(clWhite);
  } else if (ARow == Row()) {
    back = currRowColor_;
  }
  TRect fill = Rect;
  // Without vertical lines, the fill covers the line's width too, so no unpainted strip stays
  // between cells.
  if (!Options().Contains(goVertLine)) fill.Right += GridLineWidth();
  FillSolid(fill, back);
  DrawCellText(ACol, ARow, Rect, text, ColumnOf(ACol));
}

TRect TVXGrid::MergeArea(int ACol, int ARow, TGridCoord& Origin, bool& Merged) const {
  Origin = {ACol, ARow};
  Merged = false;
  const TVXColumn* c = ColumnOf(ACol);
  // A cell outside its column's merge range, or in a column without a merge, is its own area.
  if (!c || !c->Merged() || ACol < c->ColMergeOrder() || ACol >= c->ColMergeOrder() + c->ColMergeCount() ||
      ARow < c->RowMergeOrder() || ARow >= c->RowMergeOrder() + c->RowMergeCount())
    return CellRect(ACol, ARow);
  Origin = {c->ColMergeOrder(), c->RowMergeOrder()};
  Merged = true;
  // Merge counts that run past the grid are cut at the last column and row.
  const int lastCol = std::min(ColCount() - 1, Origin.X + c->ColMergeCount() - 1);
  const int lastRow = std::min(RowCount() - 1, Origin.Y + c->RowMergeCount() - 1);
  // From the extents, so an area partly out of view keeps its height and
  // width: the columns' left edges as the view places them.
  TGridDrawInfo di;
  CalcDrawInfo(di);
  const int lw = di.Horz.EffectiveLineWidth, lh = di.Vert.EffectiveLineWidth;
  const int fixedCols = TCustomGrid::FixedCols(), fixedRows = TCustomGrid::FixedRows();
  // Left edges in 64 bits. Fixed columns are measured from 0. Columns from LeftCol on start after
  // the fixed boundary minus the pixel offset. Columns scrolled out to the left go back from the
  // boundary to negative positions.
  auto colLeft = [&](int col) -> std::int64_t {
    if (col < fixedCols) return AxisSpan(true, 0, col, lw);
    if (col >= LeftCol()) return di.Horz.FixedBoundary - ColOffset() + AxisSpan(true, LeftCol(), col, lw);
    return di.Horz.FixedBoundary - AxisSpan(true, col, LeftCol(), lw);
  };
  auto rowTop = [&](int row) -> std::int64_t {
    if (row < fixedRows) return AxisSpan(false, 0, row, lh);
    if (row >= TopRow()) return di.Vert.FixedBoundary + AxisSpan(false, TopRow(), row, lh);
    return di.Vert.FixedBoundary - AxisSpan(false, row, TopRow(), lh);
  };
  const std::int64_t right = colLeft(lastCol) + std::max(0, ColWidths(lastCol));
  const std::int64_t bottom = rowTop(lastRow) + std::max(0, RowHeights(lastRow));
  auto clamp = [](std::int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi)); };
  const int w = CellAreaWidth(), h = CellAreaHeight();
  // Clamped to -1 through the cell area size. An edge out of view to the left or top becomes -1.
  return {clamp(colLeft(Origin.X), -1, w), clamp(rowTop(Origin.Y), -1, h), clamp(right, -1, w),
          clamp(bottom, -1, h)};
}

void TVXGrid::DrawTopFixed(int ACol, int ARow, const TRect& Rect) {
  (void)Rect;
  TGridCoord origin;
  bool merged = false;
  TRect a = MergeArea(ACol, ARow, origin, merged);
  if (merged) {
    // Every cell of a merge area paints the whole area: the first one does.
    if (std::find(mergesPainted_.begin(), mergesPainted_.end(), origin) != mergesPainted_.end()) return;
    mergesPainted_.push_back(origin);
  }
  const int fixedCols = TCustomGrid::FixedCols();
  // In a scrolling column, the area's left edge is kept right of the fixed columns, so a title
  // scrolled partly under them does not paint over them. Two 64-pixel fixed columns give f = 129.
  if (ACol >= fixedCols && fixedCols > 0) {
    int f = 1;
    for (int c = 0; c < fixedCols; ++c) f += std::max(0, ColWidths(c));
    a.Left = std::max(a.Left, f);
  }
  if (a.Right <= a.Left || a.Bottom <= a.Top) return;
  FillSolid(a, FixedColor());
  TCanvas* c = Canvas();
  const TVXColumn* originColumn = ColumnOf(origin.X);
  // The area's text is the origin cell's, so its font comes from the origin column.
  c->Font->Assign(originColumn ? originColumn->ColumnFont() : *Font());
  const std::string text = Cells(origin.X, origin.Y);
  const TSize size = c->TextExtent(text);
  const int l = GridLineWidth(), th = std::max(1, size.cy);
  const int aw = a.Right - a.Left, ah = a.Bottom - a.Top;
  // One line when the text fits. With height 40 and text height 16, the top moves down 20 - 8 =
  // 12.
  if (size.cx < aw) {
    a.Top += ah / 2 - th / 2;
  } else {
    // As many lines as fit, at least one, centred as a block.
    const int n = std::max(1, ah / std::max(1, 2 * l + th));
    a.Top += (ah - n * th) / 2;
    a.Bottom = a.Top + n * (th + l);
  }
  if (gdi::Dc* dc = c->Handle()) {
    dc->SetBkMode(gdi::TRANSPARENT);
    TRect r = a;
    dc->DrawText(text, r, gdi::DT_CENTER | gdi::DT_WORDBREAK | gdi::DT_EXTERNALLEADING);
  }
  const TVXColumn* own = ColumnOf(ACol);
  // The sort mark comes from the painted cell's own column, not the origin's. It is drawn only
  // where the area is wider than the text less 10.
  if (own && own->ColSort() != csNone && aw > size.cx - 10) DrawSortMark(a, size.cx, own->ColSort());
}

void TVXGrid::DrawSortMark(const TRect& A, int TextWidth, TColSort Sort) {
  // Six pixels right of the centred text's right end, one pixel above the area's middle.
  const int x = (A.Left + A.Right + TextWidth) / 2 + 6;
  const int y = (A.Top + A.Bottom) / 2 - 1;
  // Two lines of each triangle are drawn in white. The remaining one is grey in ascending and
  // white in descending.
  if (Sort == csAsc) {
    Line(x, y - 3, x - 3, y + 4, clGray);
    Line(x - 3, y + 4, x + 4, y + 4, clWhite);
    Line(x + 4, y + 4, x + 1, y - 3, clWhite);
  } else {
    Line(x + 4, y - 3, x - 3, y - 3, clGray);
    Line(x - 3, y - 3, x, y + 4, clGray);
    Line(x + 1, y + 4, x + 4, y - 3, clWhite);
  }
}

void TVXGrid::DrawLeftFixed(int ACol, int ARow, const TRect& Rect) {
  // Hidden rows draw nothing.
  if (RowHeights(ARow) < 1) return;
  TCanvas* c = Canvas();
  c->Pen->Color = clBlack;
  c->Pen->Width = 1;
  c->Pen->Style = psSolid;
  c->Brush->Color = FixedColor();
  c->Brush->Style = bsSolid;
  // One pixel larger on every side, so the black frame lies over the grid lines around the cell.
  c->Rectangle(Rect.Left - 1, Rect.Top - 1, Rect.Right + 1, Rect.Bottom + 1);
  TVXColumn* column = ColumnOf(ACol);
  c->Font->Assign(column ? column->ColumnFont() : *Font());
  // Row state 1 shows its fixed-column text in warningColor_.
  if (GetRowState(ARow) == 1) c->Font->SetColor(warningColor_);
  DrawCellText(ACol, ARow, Rect, Cells(ACol, ARow), column);
}

void TVXGrid::WriteTextEh(gdi::Dc& DC, const TRect& Rect, bool, const std::string& Text, TColHorAlign Alignment,
                          TRowVerAlign Layout, bool MultyL, bool EndEllipsis, int LeftMarg, int RightMarg,
                          bool RightToLeftAlignment, bool RightToLeftReading) {
  unsigned flags = gdi::DT_EXPANDTABS | gdi::DT_NOPREFIX;
  if (MultyL) flags |= gdi::DT_WORDBREAK;
  if (EndEllipsis) flags |= gdi::DT_END_ELLIPSIS;
  if (RightToLeftReading) flags |= gdi::DT_RTLREADING;
  // Right-to-left alignment mirrors left and right, margins included. Centre is unchanged.
  if (RightToLeftAlignment) {
    Alignment = Alignment == haLeft ? haRight : Alignment == haRight ? haLeft : Alignment;
    std::swap(LeftMarg, RightMarg);
  }
  flags |= Alignment == haRight ? gdi::DT_RIGHT : Alignment == haCenter ? gdi::DT_CENTER : gdi::DT_LEFT;
  const std::string text = NormaliseLineBreaks(Text);
  TRect r{Rect.Left + LeftMarg, Rect.Top, Rect.Right - RightMarg, Rect.Bottom};
  // Middle or bottom layouts first measure the wrapped text with DT_CALCRECT, then move the top.
  // With height 40 and text height 16, middle gives Top + 20 - 8.
  if (Layout != vaTop) {
    TRect calc = r;
    DC.DrawText(text, calc, flags | gdi::DT_CALCRECT);
    const int h = calc.Bottom - calc.Top;
    r.Top = Layout == vaMiddle ? Rect.Top + (Rect.Bottom - Rect.Top) / 2 - h / 2 : Rect.Bottom - h;
  }
  // The clip is saved and restored, so text placed above or below the cell never draws outside it.
  const int saved = DC.SaveDC();
  DC.IntersectClipRect(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
  DC.SetBkMode(gdi::TRANSPARENT);
  DC.DrawText(text, r, flags);
  DC.RestoreDC(saved);
}

void TVXGrid::DrawFootText(int ACol, const TRect& Rect) {
  const TVXColumn* column = ColumnOf(ACol);
  // Foot text that is blank after trimming draws nothing, not even the frame.
  if (!column || sys::Trim(column->FootText()).empty()) return;
  TCanvas* c = Canvas();
  gdi::Dc* dc = c->Handle();
  if (!dc) return;
  c->Font->Assign(column->FootFont());
  const std::string& text = column->FootText();
  const TSize size = c->TextExtent(text);
  const int l = GridLineWidth();
  int x = Rect.Left + l + 1;
  if (column->ColHorAlign() == haCenter) x = (ColWidths(ACol) - 2 * l - size.cx) / 2 + Rect.Left + 1;
  if (column->ColHorAlign() == haRight) x = ColWidths(ACol) + Rect.Left + l - size.cx - 1;
  // Alignment works as in CalculatePos, but against FootHeight instead of the row height.
  int y = (FootHeight() - size.cy) / 2 + Rect.Top;
  if (column->RowVerAlign() == vaTop) y = Rect.Top + l + 1;
  if (column->RowVerAlign() == vaBottom) y = Rect.Top + FootHeight() - size.cy - l;
  c->Brush->Style = bsClear;
  c->TextRect(Rect, x, y, text);
  // The brush is made solid black so FrameRect draws the cell's outline.
  c->Brush->Style = bsSolid;
  c->Brush->Color = clBlack;
  c->FrameRect(Rect);
}

void TVXGrid::DrawFooter(int Top) {
  TGridDrawInfo di;
  CalcDrawInfo(di);
  const int l = GridLineWidth(), w = CellAreaWidth(), lw = di.Horz.EffectiveLineWidth;
  // The band starts at Top and spans the cell area's width. Its height is FootHeight less one
  // line.
  const TRect band{0, Top, w, Top + FootHeight() - l};
  auto cell = [&](int c, int left) {
    // Each footer cell reaches one line width past both edges, so neighbouring frames share their
    // lines.
    const TRect r{left - l, band.Top, left + ColWidths(c) + l, band.Bottom};
    FillSolid(r, footerColor_);
    Canvas()->Brush->Color = clBlack;
    Canvas()->FrameRect(r);
    DrawFootText(c, r);
  };
  for (int c = 0; c < TCustomGrid::FixedCols(); ++c)
    if (ColWidths(c) > 0) cell(c, static_cast<int>(AxisSpan(true, 0, c, lw)));
  int last = -1;
  // Up to one column past the visible count, so a partly shown last column gets its footer cell.
  // The loop stops at the first left edge past the area.
  for (int c = LeftCol(); c <= LeftCol() + VisibleColCount() && c < ColCount(); ++c) {
    const std::int64_t left = di.Horz.FixedBoundary - ColOffset() + AxisSpan(true, LeftCol(), c, lw);
    if (left >= w) break;
    if (ColWidths(c) > 0) cell(c, static_cast<int>(left));
    last = c;
  }
  const int gridWidth = GridWidth();
  // The space right of the last column is painted only once that column has been reached. It
  // becomes a framed footer fill with fullFill_, or the grid's colour otherwise.
  if (gridWidth < w && last == ColCount() - 1) {
    if (fullFill_) {
      const TRect r{gridWidth - l, band.Top, w, band.Bottom};
      FillSolid(r, footerColor_);
      Canvas()->Brush->Color = clBlack;
      Canvas()->FrameRect(r);
    } else {
      FillSolid({gridWidth, band.Top, w, band.Bottom}, Color());
    }
  }
}

void TVXGrid::DrawOutGridCell() {
  // No device context, nothing to draw: not even the footer or pager.
  if (!Canvas()->Handle()) return;
  const int l = GridLineWidth(), w = CellAreaWidth();
  const int gridWidth = GridWidth(), gridHeight = GridHeight();
  const int fixedRows = TCustomGrid::FixedRows(), fixedCols = TCustomGrid::FixedCols();
  // The pager strip at the bottom is kept out of the filled area.
  const int bottom = ClientHeight() - (HasPager() ? PagerHeight() : 0);
  const bool horzLines = Options().Contains(goHorzLine);
  TGridDrawInfo di;
  CalcDrawInfo(di);
  if (fullFill_) {
    SetCtl3D(false);
    // The title band and the rows continue right of the last column.
    if (gridWidth < w && fixedRows > 0) {
      const int titleBottom = static_cast<int>(AxisSpan(false, 0, fixedRows, di.Vert.EffectiveLineWidth)) -
                              di.Vert.EffectiveLineWidth;
      FillSolid({gridWidth, 0, w, titleBottom}, FixedColor());
      FillSolid({gridWidth, titleBottom, w, titleBottom + l}, clBlack);
    }
    int lastShown = -1;
    // Walks the shown rows from TopRow, skipping folded ones, until a row's top passes the grid
    // extent.
    for (int r = NextShownCell(false, TopRow()); r < RowCount(); r = NextShownCell(false, r + 1)) {
      const std::int64_t top = di.Vert.FixedBoundary + AxisSpan(false, TopRow(), r, di.Vert.EffectiveLineWidth);
      if (top >= di.Vert.GridExtent) break;
      lastShown = r;
      if (gridWidth < w && r >= fixedRows) {
        const int t = static_cast<int>(top), h = RowHeights(r);
        FillSolid({gridWidth, t, w, t + h}, ParityColor(IsOddRow(r)));
        if (horzLines) FillSolid({gridWidth, t + h, w, t + h + l}, clSilver);
      }
    }
    // Filler rows below the last row, banded on from it.
    const int step = std::max(1, DefaultRowHeight() + l);
    // Filler rows continue the banding from the last row's index. Last index 4 gives 5 for the
    // first filler, painted in the odd colour.
    int index = RowCount() > 0 ? ExpandGetRowIndex(RowCount() - 1) + 1 : 0;
    const int fixedRight = fixedCols > 0 ? di.Horz.FixedBoundary : 0;
    // One default row height plus a line per filler row. The last filler row is cut off at bottom.
    for (int y = gridHeight; y < bottom; y += step, ++index) {
      const int rowBottom = std::min(y + DefaultRowHeight(), bottom);
      int x = 0;
      for (int c = 0; c < fixedCols; ++c) {
        const int cw = ColWidths(c);
        // Hidden fixed columns (negative width) take no room in filler rows.
        if (cw < 0) continue;
        FillSolid({x, y, x + cw, rowBottom}, FixedColor());
        FillSolid({x, rowBottom, x + cw, std::min(rowBottom + l, bottom)}, clBlack);
        FillSolid({x + cw, y, x + cw + l, std::min(rowBottom + l, bottom)}, clBlack);
        x += cw + l;
      }
      FillSolid({fixedRight, y, w, rowBottom}, ParityColor(index < 0 || index % 2 != 0));
      if (horzLines) FillSolid({fixedRight, rowBottom, w, std::min(rowBottom + l, bottom)}, clSilver);
    }
    (void)lastShown;
    if (Options().Contains(goVertLine)) {
      int top = 0;
      // The title rows' heights, plus one line each, give where vertical lines may start.
      for (int r = 0; r < fixedRows; ++r) top += std::max(0, RowHeights(r)) + 1;
      // Counts shown columns up to VisibleColCount, skipping hidden ones. It stops at the first
      // right edge outside the area.
      for (int c = LeftCol(), seen = 0; c < ColCount() && seen < VisibleColCount(); ++c) {
        if (ColWidths(c) <= 0) continue;
        ++seen;
        const std::int64_t right =
            di.Horz.FixedBoundary - ColOffset() + AxisSpan(true, LeftCol(), c, di.Horz.EffectiveLineWidth) +
            ColWidths(c);
        if (right >= w) break;
        // The line starts at the lower of the title bottom and the grid's height, so only the
        // filler area below the cells gets it.
        FillSolid({static_cast<int>(right), std::max(top, gridHeight), static_cast<int>(right) + l, bottom},
                  clSilver);
      }
    }
  }
  // The footer goes just below the cell area, with or without fullFill_.
  if (HasFooter()) DrawFooter(CellAreaHeight());
  PlacePager();
}

void TVXGrid::PlacePager() {
  if (!pager_) return;
  // With the pager on, the strip spans the client width at the bottom, PagerHeight high. Otherwise
  // the pager is only marked as not shown.
  if (HasPager()) {
    pager_->SetShown(true);
    pager_->SetBounds(0, ClientHeight() - PagerHeight(), ClientWidth(), pager_->Height());
    pager_->SetStripWidth(ClientWidth());
    pager_->SetStripHeight(PagerHeight());
    pager_->SetVisible(true);
  } else {
    pager_->SetShown(false);
  }
}

}  // namespace vcl
