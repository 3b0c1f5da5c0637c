/*
 * Stores a string grid's cell texts and objects sparsely, and shows one row or column of them as a
 * string list. A row is allocated on the first write into it and grows only up to the highest
 * column written. Reads of unwritten cells give an empty text and a null object. Each write goes
 * through Changed, which repaints the cell unless an update is open, and refreshes an open editor
 * unless the write came from that editor through StoreEditText. Moves and size changes keep the
 * stored cells in line with the grid's rows and columns before the base grid handles them.
 */
#include "tools/grid/string_grid.h"

#include <algorithm>

namespace vcl {

// ---------------------------------------------------------------- string views

int TStringGridStrings::Count() const {
  // A row's view is indexed by column, so its length is the column count; a column's view is
  // indexed by row.
  return axis_ == Axis::Row ? cells_->CellColCount() : cells_->CellRowCount();
}

void TStringGridStrings::Check(int i) const {
  if (i < 0 || i >= Count()) throw sys::EListError("List index out of bounds (" + std::to_string(i) + ")");
}

std::string TStringGridStrings::Strings(int i) const {
  Check(i);
  return cells_->CellText(Col(i), Row(i));
}

void TStringGridStrings::SetStrings(int i, const std::string& s) {
  Check(i);
  cells_->SetCellText(Col(i), Row(i), s);
}

TObject* TStringGridStrings::Objects(int i) const {
  Check(i);
  return cells_->CellObject(Col(i), Row(i));
}

void TStringGridStrings::SetObjects(int i, TObject* o) {
  Check(i);
  cells_->SetCellObject(Col(i), Row(i), o);
}

// Fills the first entry whose text is empty and returns its index, or -1 when none is empty. An
// empty s is stored as a single space so that the next Add does not take the same entry again.
int TStringGridStrings::Add(const std::string& s) {
  for (int i = 0, n = Count(); i < n; ++i)
    if (cells_->CellText(Col(i), Row(i)).empty()) {
      cells_->SetCellText(Col(i), Row(i), s.empty() ? " " : s);
      return i;
    }
  return -1;
}

void TStringGridStrings::Insert(int, const std::string&) {
  throw EInvalidGridOperation(grid_texts::kCannotInsertDelete);
}

void TStringGridStrings::Delete(int) { throw EInvalidGridOperation(grid_texts::kCannotInsertDelete); }

// Empties the text and object of each entry in place; the count stays, since the grid's size sets
// it.
void TStringGridStrings::Clear() {
  for (int i = 0, n = Count(); i < n; ++i) {
    cells_->SetCellText(Col(i), Row(i), "");
    cells_->SetCellObject(Col(i), Row(i), nullptr);
  }
}

void TStringGridStrings::Assign(const sys::TStringList& source) {
  const int n = std::min(Count(), source.Count());
  for (int i = 0; i < n; ++i) {
    cells_->SetCellText(Col(i), Row(i), source.Strings(i));
    cells_->SetCellObject(Col(i), Row(i), static_cast<TObject*>(source.Objects(i)));
  }
}

void TStringGridStrings::Assign(const TStringGridStrings& source) {
  const int n = std::min(Count(), source.Count());
  for (int i = 0; i < n; ++i) {
    // Both parts of source entry i are read before either is written, so a source that shares
    // cells with this view gives each pair as it stood.
    const std::string text = source.Strings(i);
    TObject* object = source.Objects(i);
    cells_->SetCellText(Col(i), Row(i), text);
    cells_->SetCellObject(Col(i), Row(i), object);
  }
}

sys::TStringList TStringGridStrings::ToStringList() const {
  sys::TStringList list;
  for (int i = 0, n = Count(); i < n; ++i) list.AddObject(Strings(i), Objects(i));
  return list;
}

// Raises editUpdate around the write so that Changed, which tests it, does not refresh the editor
// the text came from; the count is restored when the write throws too. An unchanged value is not
// written, so no repaint follows.
void StoreEditText(TGridCellAccess& cells, int& editUpdate, int ACol, int ARow, const std::string& Value) {
  ++editUpdate;
  try {
    if (Value != cells.CellText(ACol, ARow)) cells.SetCellText(ACol, ARow, Value);
  } catch (...) {
    --editUpdate;
    throw;
  }
  --editUpdate;
}

// ---------------------------------------------------------------- the string grid

TStringGrid::TStringGrid(TComponent* AOwner) : TDrawGrid(AOwner) {}

TStringGrid::~TStringGrid() = default;

void TStringGrid::CheckIndex(int ACol, int ARow) const {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount())
    InvalidGridOp(grid_texts::kIndexOutOfRange);
}

const TStringGrid::Cell* TStringGrid::Find(int ACol, int ARow) const {
  // A cell never written may have no row, or a row too short to reach it; both give null here
  // rather than allocating.
  if (ARow < 0 || ARow >= static_cast<int>(rows_.size()) || !rows_[static_cast<std::size_t>(ARow)]) return nullptr;
  const RowData& r = *rows_[static_cast<std::size_t>(ARow)];
  return (ACol >= 0 && ACol < static_cast<int>(r.size())) ? &r[static_cast<std::size_t>(ACol)] : nullptr;
}

TStringGrid::Cell& TStringGrid::Ensure(int ACol, int ARow) {
  // Checks the index against the grid's counts first, then grows the row list and the row only up
  // to this cell.
  CheckIndex(ACol, ARow);
  if (static_cast<int>(rows_.size()) <= ARow) rows_.resize(static_cast<std::size_t>(ARow) + 1);
  auto& row = rows_[static_cast<std::size_t>(ARow)];
  if (!row) row = std::make_unique<RowData>();
  if (static_cast<int>(row->size()) <= ACol) row->resize(static_cast<std::size_t>(ACol) + 1);
  return (*row)[static_cast<std::size_t>(ACol)];
}

std::string TStringGrid::Cells(int ACol, int ARow) const {
  const Cell* c = Find(ACol, ARow);
  return c ? c->text : std::string();
}

TObject* TStringGrid::Objects(int ACol, int ARow) const {
  const Cell* c = Find(ACol, ARow);
  return c ? c->object : nullptr;
}

void TStringGrid::SetCells(int ACol, int ARow, const std::string& Value) {
  Ensure(ACol, ARow).text = Value;
  Changed(ACol, ARow);
}

void TStringGrid::SetObjects(int ACol, int ARow, TObject* Value) {
  Ensure(ACol, ARow).object = Value;
  Changed(ACol, ARow);
}

void TStringGrid::Changed(int ACol, int ARow) {
  // During an update the repaint waits for EndUpdate, which repaints the whole grid when the last
  // nested update ends.
  if (updating_ == 0) InvalidateCell(ACol, ARow);
  // Text set by the program shows in an editor open on the cell.
  if (ACol == Col() && ARow == Row() && editUpdate_ == 0 && InplaceCol() >= 0) InvalidateEditor();
}

void TStringGrid::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) InvalidateGrid();
}

std::string TStringGrid::GetEditText(int ACol, int ARow) {
  std::string v = Cells(ACol, ARow);
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, v);
  return v;
}

void TStringGrid::SetEditText(int ACol, int ARow, const std::string& Value) {
  StoreEditText(*this, editUpdate_, ACol, ARow, Value);
  TDrawGrid::SetEditText(ACol, ARow, Value);
}

void TStringGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  if (DefaultDrawing()) {
    if (const Cell* c = Find(ACol, ARow); c && !c->text.empty())
      Canvas()->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, c->text);
  }
  TDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

void TStringGrid::ColumnMoved(int FromIndex, int ToIndex) {
  for (auto& row : rows_) {
    if (!row) continue;
    // Each allocated row is padded to cover both indices so that MoveItem can shift within it;
    // rows never allocated are skipped and stay empty.
    const std::size_t need = static_cast<std::size_t>(std::max(FromIndex, ToIndex)) + 1;
    if (row->size() < need) row->resize(need);
    MoveItem(*row, FromIndex, ToIndex);
  }
  TDrawGrid::ColumnMoved(FromIndex, ToIndex);
}

void TStringGrid::RowMoved(int FromIndex, int ToIndex) {
  // Missing rows are added as null entries so that the moved row lands at its new index.
  const std::size_t need = static_cast<std::size_t>(std::max(FromIndex, ToIndex)) + 1;
  if (rows_.size() < need) rows_.resize(need);
  MoveItem(rows_, FromIndex, ToIndex);
  TDrawGrid::RowMoved(FromIndex, ToIndex);
}

void TStringGrid::SizeChanged(int OldColCount, int OldRowCount) {
  // Rows and columns that fall away take their cells with them.
  if (RowCount() < OldRowCount && static_cast<int>(rows_.size()) > RowCount())
    rows_.resize(static_cast<std::size_t>(RowCount()));
  // Each allocated row is trimmed so that cells past the new column count do not show again if the
  // columns come back.
  if (ColCount() < OldColCount)
    for (auto& row : rows_)
      if (row && static_cast<int>(row->size()) > ColCount()) row->resize(static_cast<std::size_t>(ColCount()));
  TDrawGrid::SizeChanged(OldColCount, OldRowCount);
}

}  // namespace vcl
