#include "tools/grid/kw_string_grid.h"

#include <algorithm>

#include "platform/base/text.h"

namespace vcl {

// ---------------------------------------------------------------- data rows

void TKWDataRow::SetPresent(std::size_t i, bool On) {
  std::uint64_t* word = &presentLow_;
  if (i >= 64) {
    const std::size_t w = i / 64 - 1;
    if (!presentHigh_ || w >= presentHigh_->size()) {
      if (!On) return;
      if (!presentHigh_) presentHigh_ = std::make_unique<std::vector<std::uint64_t>>();
      presentHigh_->resize(w + 1);
    }
    word = &(*presentHigh_)[w];
  }
  const std::uint64_t bit = std::uint64_t{1} << (i % 64);
  *word = On ? (*word | bit) : (*word & ~bit);
}

const TKWCellItem* TKWDataRow::Find(int ACol) const {
  if (ACol < 0) return nullptr;
  if (ACol < kDenseColumns) {
    const auto i = static_cast<std::size_t>(ACol);
    return (i < dense_.size() && Present(i)) ? &dense_[i] : nullptr;
  }
  auto it = std::lower_bound(far_.begin(), far_.end(), ACol, [](const auto& e, int c) { return e.first < c; });
  return (it != far_.end() && it->first == ACol) ? &it->second : nullptr;
}

TKWCellItem& TKWDataRow::Ensure(int ACol) {
  if (ACol < kDenseColumns) {
    const auto i = static_cast<std::size_t>(ACol);
    if (dense_.size() <= i) {
      // A row filled cell by cell grows once to the grid's width.
      if (dense_.capacity() <= i) dense_.reserve(std::max<std::size_t>(i + 1, widthHint_));
      dense_.resize(i + 1);
    }
    SetPresent(i, true);
    return dense_[i];
  }
  auto it = std::lower_bound(far_.begin(), far_.end(), ACol, [](const auto& e, int c) { return e.first < c; });
  if (it == far_.end() || it->first != ACol) it = far_.insert(it, {ACol, TKWCellItem{}});
  return it->second;
}

std::optional<TKWCellItem> TKWDataRow::Take(int ACol) {
  std::optional<TKWCellItem> item;
  if (ACol < kDenseColumns) {
    const auto i = static_cast<std::size_t>(ACol);
    if (i < dense_.size() && Present(i)) {
      item = std::exchange(dense_[i], TKWCellItem{});
      SetPresent(i, false);
    }
    return item;
  }
  auto it = std::lower_bound(far_.begin(), far_.end(), ACol, [](const auto& e, int c) { return e.first < c; });
  if (it != far_.end() && it->first == ACol) {
    item = std::move(it->second);
    far_.erase(it);
  }
  return item;
}

void TKWDataRow::Put(int ACol, std::optional<TKWCellItem> Item) {
  if (Item)
    Ensure(ACol) = std::move(*Item);
  else
    Take(ACol);
}

void TKWDataRow::Remove(int ACol) { Take(ACol); }

void TKWDataRow::StoreText(int ACol, const std::string& Text) {
  const TKWCellItem* found = Find(ACol);
  if (Text.empty() && (!found || !found->Object))
    Remove(ACol);
  else
    Ensure(ACol).Text = Text;
}

void TKWDataRow::StoreObject(int ACol, TObject* Object) {
  Ensure(ACol).Object = Object;
}

void TKWDataRow::MoveCell(int From, int To) {
  if (From == To) return;
  std::optional<TKWCellItem> moved = Take(From);
  if (std::max(From, To) < kDenseColumns) {
    const std::size_t need = static_cast<std::size_t>(std::max(From, To)) + 1;
    if (dense_.size() < need) dense_.resize(need);
    MoveItem(dense_, From, To);
    const int step = From < To ? 1 : -1;
    for (int c = From; c != To; c += step)
      SetPresent(static_cast<std::size_t>(c), Present(static_cast<std::size_t>(c + step)));
  } else {
    const int step = From < To ? 1 : -1;
    for (int c = From; c != To; c += step) Put(c, Take(c + step));
  }
  TKWCellItem item = moved ? std::move(*moved) : TKWCellItem{};
  Put(To, std::move(item));
}

void TKWDataRow::Clear() {
  dense_.clear();
  presentLow_ = 0;
  presentHigh_.reset();
  far_.clear();
  RecNo = -1;
  FilledRow = false;
  FilledGroup = false;
  Data.clear();
}

// ---------------------------------------------------------------- the grid

TKWStringGrid::TKWStringGrid(TComponent* AOwner) : TKWDrawGrid(AOwner) {
  // The rows the base made before this class existed get their data rows.
  rows_.resize(static_cast<std::size_t>(RowCount()));
  for (auto& r : rows_) r = std::make_unique<TKWDataRow>();
}

TKWStringGrid::~TKWStringGrid() = default;

void TKWStringGrid::CheckCell(int ACol, int ARow) const {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) InvalidGridOp(grid_texts::kIndexOutOfRange);
}

const TKWDataRow* TKWStringGrid::DataRow(int ARow) const {
  if (ARow < 0 || ARow >= static_cast<int>(rows_.size())) return nullptr;
  return rows_[static_cast<std::size_t>(ARow)].get();
}

TKWDataRow& TKWStringGrid::EnsureDataRow(int ARow) {
  if (ARow < 0 || ARow >= RowCount()) InvalidGridOp(grid_texts::kIndexOutOfRange);
  // Whoever asks for a row to change may change it.
  DataTouched();
  if (static_cast<int>(rows_.size()) <= ARow) rows_.resize(static_cast<std::size_t>(ARow) + 1);
  auto& r = rows_[static_cast<std::size_t>(ARow)];
  if (!r) r = std::make_unique<TKWDataRow>();
  r->SetWidthHint(std::min(ColCount(), TKWDataRow::kDenseColumns));
  return *r;
}

std::string TKWStringGrid::Cells(int ACol, int ARow) const {
  const TKWDataRow* r = DataRow(ARow);
  const TKWCellItem* c = r ? r->Find(ACol) : nullptr;
  return c ? c->Text : std::string();
}

TObject* TKWStringGrid::Objects(int ACol, int ARow) const {
  const TKWDataRow* r = DataRow(ARow);
  const TKWCellItem* c = r ? r->Find(ACol) : nullptr;
  return c ? c->Object : nullptr;
}

void TKWStringGrid::SetCells(int ACol, int ARow, const std::string& Value) {
  CheckCell(ACol, ARow);
  EnsureDataRow(ARow).StoreText(ACol, Value);
  DataChanged(ACol, ARow);
  if (AutoCal() && HasFooter()) ReCalculate(ACol, ARow);
  UpdateStep(ACol, ARow);
}

void TKWStringGrid::SetObjects(int ACol, int ARow, TObject* Value) {
  CheckCell(ACol, ARow);
  EnsureDataRow(ARow).StoreObject(ACol, Value);
  if (!updating_) UpdateStep(ACol, ARow);
}

void TKWStringGrid::UpdateStep(int ACol, int ARow) {
  if (!updating_) InvalidateCell(ACol, ARow);
  // Text set by the program shows in an editor open on the cell.
  if (ACol == Col() && ARow == Row() && editUpdate_ == 0 && InplaceCol() >= 0) InvalidateEditor();
}

void TKWStringGrid::EndUpdate() {
  updating_ = false;
  InvalidateGrid();
  UpdateScrollPos();
}

int TKWStringGrid::GetRecNo(int ARow) const {
  const TKWDataRow* r = DataRow(ARow);
  return r ? r->RecNo : -1;
}
void TKWStringGrid::SetRecNo(int ARow, int Value) { EnsureDataRow(ARow).RecNo = Value; }

bool TKWStringGrid::GetFilledRow(int ARow) const {
  const TKWDataRow* r = DataRow(ARow);
  return r && r->FilledRow;
}
void TKWStringGrid::SetFilledRow(int ARow, bool Value) { EnsureDataRow(ARow).FilledRow = Value; }

bool TKWStringGrid::GetFilledGroup(int ARow) const {
  const TKWDataRow* r = DataRow(ARow);
  return r && r->FilledGroup;
}
void TKWStringGrid::SetFilledGroup(int ARow, bool Value) { EnsureDataRow(ARow).FilledGroup = Value; }

std::string TKWStringGrid::GetData(int ARow) const {
  const TKWDataRow* r = DataRow(ARow);
  return r ? r->Data : std::string();
}
void TKWStringGrid::SetData(int ARow, const std::string& Value) { EnsureDataRow(ARow).Data = Value; }

double TKWStringGrid::GetDoubleData(int ACol, int ARow) const {
  const TKWDataRow* r = DataRow(ARow);
  const TKWCellItem* c = r ? r->Find(ACol) : nullptr;
  return c ? c->DoubleData : 0;
}

void TKWStringGrid::SetDoubleData(int ACol, int ARow, double Value) {
  if (ACol < 0) InvalidGridOp(grid_texts::kIndexOutOfRange);
  EnsureDataRow(ARow).Ensure(ACol).DoubleData = Value;
}

// ---------------------------------------------------------------- rows

void TKWStringGrid::InsertRow(int ARow) {
  DataTouched();
  if (ARow < 0 || ARow > RowCount()) InvalidGridOp(grid_texts::kIndexOutOfRange);
  rows_.resize(static_cast<std::size_t>(RowCount()));
  rows_.insert(rows_.begin() + ARow, std::make_unique<TKWDataRow>());
  try {
    // The base's count only: the new row already has its data.
    TKWCustomGrid::SetRowCount(RowCount() + 1);
  } catch (...) {
    rows_.erase(rows_.begin() + ARow);
    throw;
  }
  DataChanged(-1, ARow);
  // Heights follow their rows: the new row's default entry moves to ARow.
  if (rowHeights_.Allocated()) {
    rowHeights_.Move(RowCount() - 1, ARow);
    RowHeightsChanged();
  }
  if (AutoCal() && HasFooter()) ReCalculate(-1, -1);
  InvalidateGrid();
}

void TKWStringGrid::DeleteRow(int ARow) {
  DataTouched();
  if (ARow < 0 || ARow >= RowCount()) InvalidGridOp(grid_texts::kIndexOutOfRange);
  if (ARow < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(ARow)].reset();
  TKWDrawGrid::DeleteRow(ARow);
}

void TKWStringGrid::SetRowCount(int Value) {
  DataTouched();
  const int old = RowCount();
  TKWDrawGrid::SetRowCount(Value);
  const int now = RowCount();
  if (now == old) return;
  DataChanged(-1, std::min(old, now));
  if (now > old) {
    rows_.resize(static_cast<std::size_t>(now));
    for (int r = old; r < now; ++r)
      if (!rows_[static_cast<std::size_t>(r)]) rows_[static_cast<std::size_t>(r)] = std::make_unique<TKWDataRow>();
  } else {
    // The rows that fall away are emptied without recalculating each cell;
    // the totals are recomputed once AutoCal is back.
    const bool autoCal = AutoCal();
    SetAutoCal(false);
    for (int r = std::min(old, static_cast<int>(rows_.size())) - 1; r >= now; --r)
      if (auto& row = rows_[static_cast<std::size_t>(r)]) {
        row->Clear();
        row.reset();
      }
    if (static_cast<int>(rows_.size()) > now) rows_.resize(static_cast<std::size_t>(now));
    SetAutoCal(autoCal);
  }
  if (AutoCal() && HasFooter()) {
    ReCalculate(-1, -1);
    InvalidateGrid();
  }
}

void TKWStringGrid::RowMoved(int FromIndex, int ToIndex) {
  DataTouched();
  const std::size_t need = static_cast<std::size_t>(std::max(FromIndex, ToIndex)) + 1;
  if (rows_.size() < need) rows_.resize(need);
  MoveItem(rows_, FromIndex, ToIndex);
  DataChanged(-1, std::min(FromIndex, ToIndex));
  TKWDrawGrid::RowMoved(FromIndex, ToIndex);
}

void TKWStringGrid::ColumnMoved(int FromIndex, int ToIndex) {
  DataTouched();
  for (auto& row : rows_)
    if (row) row->MoveCell(FromIndex, ToIndex);
  DataChanged(-1, 0);
  TKWDrawGrid::ColumnMoved(FromIndex, ToIndex);
}

// ---------------------------------------------------------------- searching

const TKWStringGrid::TColumnTexts& TKWStringGrid::ColumnTexts(int ACol) const {
  auto it = std::find_if(columnTexts_.begin(), columnTexts_.end(), [ACol](const auto& c) { return c.col == ACol; });
  if (it == columnTexts_.end()) {
    constexpr std::size_t kKept = 4;
    if (columnTexts_.size() == kKept) columnTexts_.pop_back();
    columnTexts_.emplace_back();
    it = columnTexts_.end() - 1;
    it->col = ACol;
  }
  std::rotate(columnTexts_.begin(), it, it + 1);
  TColumnTexts& c = columnTexts_.front();
  if (c.version == dataVersion_) return c;
  c.text.clear();
  c.ends.clear();
  const int rows = RowCount();
  c.ends.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const TKWDataRow* row = DataRow(r);
    if (const TKWCellItem* cell = row ? row->Find(ACol) : nullptr) c.text += cell->Text;
    c.ends.push_back(c.text.size());
  }
  c.version = dataVersion_;
  return c;
}

int TKWStringGrid::FindText(int ACol, std::string_view Value, bool IgnoreCase, int FromRow) const {
  if (ACol < 0 || ACol >= ColCount()) return -1;
  const TColumnTexts& c = ColumnTexts(ACol);
  const std::size_t rows = c.ends.size(), length = Value.size();
  for (std::size_t r = static_cast<std::size_t>(std::max(FromRow, 0)); r < rows; ++r) {
    const std::size_t begin = r == 0 ? 0 : c.ends[r - 1];
    // Texts of another length never match, with or without case.
    if (c.ends[r] - begin != length) continue;
    const std::string_view text(c.text.data() + begin, length);
    if (IgnoreCase ? sys::SameText(text, Value) : text == Value) return static_cast<int>(r);
  }
  return -1;
}

// ---------------------------------------------------------------- editing and drawing

std::string TKWStringGrid::GetEditText(int ACol, int ARow) {
  std::string v = Cells(ACol, ARow);
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, v);
  return v;
}

void TKWStringGrid::SetEditText(int ACol, int ARow, const std::string& Value) {
  StoreEditText(*this, editUpdate_, ACol, ARow, Value);
  TKWDrawGrid::SetEditText(ACol, ARow, Value);
}

void TKWStringGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  if (DefaultDrawing()) {
    const TKWDataRow* r = DataRow(ARow);
    if (const TKWCellItem* c = r ? r->Find(ACol) : nullptr; c && !c->Text.empty())
      Canvas()->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, c->Text);
  }
  TKWDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

}  // namespace vcl
