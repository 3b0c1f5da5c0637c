/*
 * Stores the string grid's cell data and keeps it in step with the grid's rows. Each cell text
 * fits in 16 bytes: up to 15 bytes are held inline, and a longer text goes into a heap block that
 * starts with its size. TKWFarCells keeps a sorted list of cells far to the right, with room for
 * two entries inside the object. TKWRowStore carves rows from 64 KiB blocks and keeps one free
 * list per row size. TKWDataRow keeps dense cells, far cells and a sorted side list of objects and
 * numbers, and moves whole items between cells through Take and Put. TKWStringGrid holds one owned
 * row per grid row, made on the first write, and calls DataTouched on each change so that
 * ColumnTexts rebuilds its cached column copies only when FindText needs them.
 */
#include "tools/grid/kw_string_grid.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <span>

#include "platform/base/text.h"

namespace vcl {

// ---------------------------------------------------------------- cell texts

void TKWCellText::AssignLong(std::string_view Text) {
  // The text may lie in this cell (inline or in its block): it is copied
  // before the old block goes.
  char* old = (tag_ & kHeap) ? Block() : nullptr;
  // The present flag is kept through the assignment; only the size bits and the heap bit are
  // rewritten.
  const std::uint8_t present = tag_ & kPresent;
  if (Text.size() <= kInline) {
    static_assert(kInline < 16);
    // Text may lie in the old block, which is still alive here because it is deleted only at the
    // end.
    CopyShort(bytes_, Text.data(), Text.size());
    tag_ = static_cast<std::uint8_t>(present | Text.size());
  } else {
    const std::size_t size = Text.size();
    // A block holds a std::size_t length followed by the bytes, with no terminator; on a 64-bit
    // target a 20-byte text takes 28 bytes.
    char* block = new char[sizeof size + size];
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + sizeof size, Text.data(), size);
    // The block's address is kept in the first bytes of bytes_, and Block() reads it back with
    // memcpy.
    std::memcpy(bytes_, &block, sizeof block);
    tag_ = static_cast<std::uint8_t>(present | kHeap);
  }
  // The old block is freed last so that a Text lying in it has already been copied; delete[] of
  // null does nothing for an inline cell.
  delete[] old;
}

// ---------------------------------------------------------------- far cells

TKWFarCells::Entry* TKWFarCells::insert(Entry* At, int Col) {
  // The position is kept as an index because growing moves the entries and leaves At pointing at
  // the old storage.
  const std::size_t at = static_cast<std::size_t>(At - begin());
  if (size_ == capacity_) {
    // Capacity doubles from the two inline entries: 2, 4, 8 and so on.
    const std::uint32_t capacity = 2 * capacity_;
    auto* block = static_cast<Entry*>(::operator new(capacity * sizeof(Entry)));
    std::uninitialized_move_n(data(), size_, block);
    std::destroy_n(data(), size_);
    // Only an earlier heap block is freed; the inline buffer is part of the object.
    if (heap_) ::operator delete(heap_);
    heap_ = block;
    capacity_ = capacity;
  }
  Entry* d = data();
  if (at == size_) {
    new (d + size_) Entry(Col, TKWCellText());
  } else {
    // To insert in the middle, a new last entry is move-constructed from the old last one, the
    // rest shift up by one, and the new entry is assigned at `at`. For example, with size 3 and
    // `at` 1: d[3] comes from d[2], d[2] from d[1], and d[1] gets the new entry.
    new (d + size_) Entry(std::move(d[size_ - 1]));
    std::move_backward(d + at, d + size_ - 1, d + size_);
    d[at] = Entry(Col, TKWCellText());
  }
  ++size_;
  return d + at;
}

void TKWFarCells::erase(Entry* At) {
  // The entries after At shift down by one and the stale last entry is destroyed, so At must lie
  // in begin()..end()-1.
  std::move(At + 1, end(), At);
  std::destroy_at(end() - 1);
  --size_;
}

void TKWFarCells::clear() noexcept {
  std::destroy_n(data(), size_);
  if (heap_) ::operator delete(heap_);
  heap_ = nullptr;
  // The list goes back to the inline buffer of two entries.
  capacity_ = kInline;
  size_ = 0;
}

// ---------------------------------------------------------------- data rows

namespace {

// Whether p points into the n elements from first.
template <class T>
bool Within(const T* first, std::size_t n, const char* p) {
  // Addresses are compared as integers, so a pointer into any object can be tested.
  const auto at = reinterpret_cast<std::uintptr_t>(p), begin = reinterpret_cast<std::uintptr_t>(first);
  return at >= begin && at < begin + n * sizeof(T);
}

}  // namespace

// Rows are carved one after another from a block: each must start aligned.
static_assert(sizeof(TKWDataRow) % alignof(TKWDataRow) == 0 && sizeof(TKWCellText) % alignof(TKWDataRow) == 0);
// Rows are carved from blocks made by operator new, so a row's alignment cannot exceed what
// operator new gives.
static_assert(alignof(TKWDataRow) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

TKWRowStore::~TKWRowStore() {
  for (void* block : blocks_) {
    // Free rows and the unused tail are poisoned, so the whole block is unpoisoned before it is
    // freed.
    ASAN_UNPOISON_MEMORY_REGION(block, kBlock);
    ::operator delete(block);
  }
}

void TKWRowStore::NewBlock() {
  // The tail of the block before is left unused: rows of a grid are of one
  // size or two, so little is lost.
  blocks_.reserve(blocks_.size() + 1);
  next_ = static_cast<char*>(::operator new(kBlock));
  end_ = next_ + kBlock;
  blocks_.push_back(next_);
  // The block starts poisoned, and Take unpoisons each piece it hands out.
  ASAN_POISON_MEMORY_REGION(next_, kBlock);
}

TKWDataRow::Owned TKWDataRow::Make(int Columns, TKWRowStore* Store) {
  // Own cells are clamped to 0..kDenseColumns: a 5-column grid gives 5, a 2000-column grid gives
  // 1024.
  const auto own = static_cast<std::size_t>(std::clamp(Columns, 0, kDenseColumns));
  const std::size_t bytes = sizeof(TKWDataRow) + own * sizeof(TKWCellText);
  // Take returns null for rows over kLargest (8 KiB). Such a row then goes on the heap with store_
  // null, so the deleter frees it with operator delete.
  void* block = Store ? Store->Take(static_cast<std::uint16_t>(own), bytes) : nullptr;
  if (!block) {
    Store = nullptr;
    block = ::operator new(bytes);
  }
  auto* row = new (block) TKWDataRow();
  row->store_ = Store;
  // capacity_ equals own_ while the cells stay in the row's allocation; capacity_ > own_ marks a
  // separate block.
  row->own_ = row->capacity_ = static_cast<std::uint16_t>(own);
  if (own > 0) {
    // Made at once, without items: the row's first write finds its cell
    // like every other.
    row->cells_ = row->OwnCells();
    std::uninitialized_value_construct_n(row->cells_, own);
    row->size_ = static_cast<std::uint16_t>(own);
  }
  return Owned(row);
}

void TKWDataRow::Deleter::operator()(TKWDataRow* Row) const noexcept {
  // store_ and own_ are read before the destructor runs, because Give needs them to find the right
  // free list.
  TKWRowStore* store = Row->store_;
  const std::uint16_t own = Row->own_;
  Row->~TKWDataRow();
  if (store)
    store->Give(own, Row);
  else
    ::operator delete(Row);
}

TKWDataRow::~TKWDataRow() { FreeCells(); }

void TKWDataRow::FreeCells() noexcept {
  // Cells are destroyed only when one may hold a block; otherwise there is nothing for them to
  // free.
  if (blocks_) std::destroy_n(cells_, size_);
  if (cells_ && capacity_ > own_) ::operator delete(cells_);
  // cells_ goes back to the own cells (or null) with none made; GrowCells constructs them again.
  cells_ = own_ > 0 ? OwnCells() : nullptr;
  capacity_ = own_;
  size_ = 0;
}

void TKWDataRow::GrowCells(std::size_t Count) {
  if (Count <= size_) return;
  if (Count > capacity_) {
    // Capacity at least doubles and is capped at kDenseColumns; for example, capacity 5 and Count
    // 6 gives 10.
    const std::size_t capacity =
        std::min<std::size_t>(std::max<std::size_t>(Count, 2 * std::size_t{capacity_}), kDenseColumns);
    auto* cells = static_cast<TKWCellText*>(::operator new(capacity * sizeof(TKWCellText)));
    std::uninitialized_move_n(cells_, size_, cells);
    std::destroy_n(cells_, size_);
    // Own cells are part of the row's allocation and are never freed on their own.
    if (cells_ && capacity_ > own_) ::operator delete(cells_);
    cells_ = cells;
    capacity_ = static_cast<std::uint16_t>(capacity);
  }
  // Cells from the old size up to Count start empty and without an item.
  std::uninitialized_value_construct_n(cells_ + size_, Count - size_);
  size_ = static_cast<std::uint16_t>(Count);
}

bool TKWDataRow::WithinCells(const char* p) const { return Within(cells_, size_, p); }

const TKWCellText* TKWDataRow::FindText(int ACol) const {
  if (ACol < 0) return nullptr;
  if (ACol < kDenseColumns) {
    const auto i = static_cast<std::size_t>(ACol);
    return (i < size_ && cells_[i].Present()) ? &cells_[i] : nullptr;
  }
  // Far cells are sorted by column, so a binary search finds them.
  auto it = std::lower_bound(far_.begin(), far_.end(), ACol, [](const auto& e, int c) { return e.first < c; });
  return (it != far_.end() && it->first == ACol) ? &it->second : nullptr;
}

TKWCellText& TKWDataRow::EnsureText(int ACol) {
  if (ACol < kDenseColumns) {
    const auto i = static_cast<std::size_t>(ACol);
    // A row filled cell by cell grows once to the grid's width.
    if (size_ <= i) GrowCells(std::max<std::size_t>(i + 1, widthHint_));
    cells_[i].SetPresent(true);
    return cells_[i];
  }
  auto it = std::lower_bound(far_.begin(), far_.end(), ACol, [](const auto& e, int c) { return e.first < c; });
  if (it == far_.end() || it->first != ACol) {
    // The insert keeps far_ sorted. A far cell's item exists as long as its entry does.
    it = far_.insert(it, ACol);
  }
  return it->second;
}

const TKWDataRow::Extra* TKWDataRow::FindExtra(int ACol) const {
  auto it = std::lower_bound(extras_.begin(), extras_.end(), ACol, [](const Extra& e, int c) { return e.col < c; });
  return (it != extras_.end() && it->col == ACol) ? &*it : nullptr;
}

TKWDataRow::Extra& TKWDataRow::EnsureExtra(int ACol) {
  auto it = std::lower_bound(extras_.begin(), extras_.end(), ACol, [](const Extra& e, int c) { return e.col < c; });
  // A new side entry starts with a null object and number 0; SetExtra then fills it in.
  if (it == extras_.end() || it->col != ACol) it = extras_.insert(it, Extra{ACol, nullptr, 0});
  return *it;
}

void TKWDataRow::DropExtra(int ACol) {
  auto it = std::lower_bound(extras_.begin(), extras_.end(), ACol, [](const Extra& e, int c) { return e.col < c; });
  if (it != extras_.end() && it->col == ACol) extras_.erase(it);
}

std::optional<TKWDataRow::Item> TKWDataRow::Take(int ACol) {
  std::optional<Item> item;
  if (ACol < 0) return item;
  if (ACol < kDenseColumns) {
    const auto i = static_cast<std::size_t>(ACol);
    if (i < size_ && cells_[i].Present()) {
      item.emplace();
      // The move leaves the dense cell with tag 0, so it is empty and no longer has an item.
      item->text = std::move(cells_[i]);
    }
  } else {
    auto it = std::lower_bound(far_.begin(), far_.end(), ACol, [](const auto& e, int c) { return e.first < c; });
    if (it != far_.end() && it->first == ACol) {
      item.emplace();
      item->text = std::move(it->second);
      far_.erase(it);
    }
  }
  if (item) {
    // The taken text is marked absent; Put marks it present again where it lands.
    item->text.SetPresent(false);
    if (const Extra* e = FindExtra(ACol)) {
      item->object = e->object;
      item->number = e->number;
      // The object and number travel with the text, and the side entry is removed.
      DropExtra(ACol);
    }
  }
  return item;
}

void TKWDataRow::Put(int ACol, std::optional<Item> It) {
  // An empty optional means no item, so the target cell loses its item.
  if (!It) {
    Take(ACol);
    return;
  }
  TKWCellText& slot = EnsureText(ACol);
  // A text moved in from a block means the row must visit its cells when it is freed.
  if (It->text.InlineSize() < 0) blocks_ = true;
  slot = std::move(It->text);
  slot.SetPresent(true);
  SetExtra(ACol, It->object, It->number);
}

void TKWDataRow::SetExtra(int ACol, TObject* Object, double Number) {
  // -0 is kept: a number reads back as it was set.
  if (Object || Number != 0 || std::signbit(Number)) {
    Extra& e = EnsureExtra(ACol);
    e.object = Object;
    e.number = Number;
  } else {
    DropExtra(ACol);
  }
}

void TKWDataRow::Remove(int ACol) { Take(ACol); }

void TKWDataRow::StoreTextElsewhere(int ACol, std::string_view Text) {
  if (Text.empty() && !Object(ACol)) {
    Remove(ACol);
    return;
  }
  if (Text.size() > TKWCellText::kInline) blocks_ = true;
  // An empty text for a cell with an object, in a dense cell made already.
  if (ACol >= 0 && ACol < size_) {
    TKWCellText& cell = cells_[static_cast<std::size_t>(ACol)];
    cell.SetPresent(true);
    cell.Assign(Text);
    return;
  }
  // Text may be another cell of this row, held inline where the cells may
  // move when the row grows: then it is copied first. (A long text lives in
  // a block of its own, which stays.)
  char copy[TKWCellText::kInline];
  // For example, "abc" from cell 2 stored into column 40 with size_ 8: GrowCells may reallocate
  // cells_, so the three bytes are copied to the stack first.
  if (!Text.empty() && Text.size() <= sizeof copy &&
      (WithinCells(Text.data()) || Within(far_.data(), far_.size(), Text.data()))) {
    std::memcpy(copy, Text.data(), Text.size());
    Text = std::string_view(copy, Text.size());
  }
  EnsureText(ACol).Assign(Text);
}

void TKWDataRow::StoreObject(int ACol, TObject* Object) {
  // This makes sure the cell has an item, and the cell's number is kept.
  EnsureText(ACol);
  SetExtra(ACol, Object, DoubleData(ACol));
}

void TKWDataRow::StoreDoubleData(int ACol, double Value) {
  EnsureText(ACol);
  // The object is kept and only the number is replaced.
  SetExtra(ACol, this->Object(ACol), Value);
}

void TKWDataRow::MoveCell(int From, int To) {
  if (From == To) return;
  // From's item is removed first, so the shifting below finds an empty slot at From.
  std::optional<Item> moved = Take(From);
  if (std::max(From, To) < kDenseColumns) {
    const std::size_t need = static_cast<std::size_t>(std::max(From, To)) + 1;
    GrowCells(need);
    std::span<TKWCellText> cells(cells_, size_);
    MoveItem(cells, From, To);
    // The side list's columns between the two shift with their cells.
    const int lo = std::min(From, To), hi = std::max(From, To), step = From < To ? -1 : 1;
    for (Extra& e : extras_)
      if (e.col >= lo && e.col <= hi) e.col += step;
  } else {
    const int step = From < To ? 1 : -1;
    // Cells shift one at a time, each carrying its object and number; with From 2 and To 5, cell 2
    // takes 3, 3 takes 4, and 4 takes 5.
    for (int c = From; c != To; c += step) Put(c, Take(c + step));
  }
  // When From had no item, To still gets an empty one.
  if (!moved) moved.emplace();
  Put(To, std::move(moved));
}

void TKWDataRow::Clear() {
  FreeCells();
  far_.clear();
  blocks_ = false;
  extras_.clear();
  // Releasing the capacity lets the extras_.capacity() == 0 check in HeldByStoreAlone pass again,
  // where the library honours the request.
  extras_.shrink_to_fit();
  RecNo = -1;
  FilledRow = false;
  FilledGroup = false;
  // Assigning an empty view also frees any block the record text held.
  data_.Assign({});
}

// ---------------------------------------------------------------- the grid

TKWStringGrid::TKWStringGrid(TComponent* AOwner) : TKWDrawGrid(AOwner) {
  // The rows the base made before this class existed get their slots.
  rows_.resize(static_cast<std::size_t>(RowCount()));
}

// Rows held by the store alone are released, not destroyed: rowStore_ is declared before rows_, so
// it is destroyed after rows_ and frees their memory. rows_ destroys the remaining rows, which go
// back to the store's free lists.
TKWStringGrid::~TKWStringGrid() {
  // A grid of a hundred thousand rows of short texts goes with its store's
  // blocks; its rows are not visited one by one.
  for (TKWDataRow::Owned& row : rows_)
    if (row && row->HeldByStoreAlone()) static_cast<void>(row.release());
}

TKWDataRow& TKWStringGrid::MakeDataRow(int ARow) {
  // A row outside the grid raises through InvalidGridOp.
  if (ARow < 0 || ARow >= RowCount()) InvalidGridOp(grid_texts::kIndexOutOfRange);
  DataTouched();
  // rows_ may be shorter than RowCount(), so it grows to reach ARow.
  if (static_cast<int>(rows_.size()) <= ARow) rows_.resize(static_cast<std::size_t>(ARow) + 1);
  auto& r = rows_[static_cast<std::size_t>(ARow)];
  const int width = std::min(ColCount(), TKWDataRow::kDenseColumns);
  // A new row gets dense cells for the grid's width, capped at kDenseColumns, and is carved from
  // the grid's store.
  if (!r) r = TKWDataRow::Make(width, &rowStore_);
  // The hint is refreshed on each call because ColCount() may have changed.
  r->SetWidthHint(width);
  return *r;
}

std::string TKWStringGrid::Cells(int ACol, int ARow) const {
  const TKWDataRow* r = DataRow(ARow);
  return r ? std::string(r->Text(ACol)) : std::string();
}

void TKWStringGrid::SetCells(int ACol, int ARow, const std::string& Value) { StoreCellText(ACol, ARow, Value); }



void TKWStringGrid::SetObjects(int ACol, int ARow, TObject* Value) {
  CheckCell(ACol, ARow);
  EnsureDataRow(ARow).StoreObject(ACol, Value);
  // While updating, neither the cell nor an open editor is invalidated.
  if (!updating_) UpdateStep(ACol, ARow);
}


void TKWStringGrid::EndUpdate() {
  // updating_ is a flag, not a count, so one EndUpdate ends any number of BeginUpdate calls.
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
  return r ? std::string(r->Data()) : std::string();
}
void TKWStringGrid::SetData(int ARow, const std::string& Value) { EnsureDataRow(ARow).SetData(Value); }

double TKWStringGrid::GetDoubleData(int ACol, int ARow) const {
  const TKWDataRow* r = DataRow(ARow);
  // A row without data reads 0.
  return r ? r->DoubleData(ACol) : 0;
}

void TKWStringGrid::SetDoubleData(int ACol, int ARow, double Value) {
  // Only a negative column is refused here; MakeDataRow checks the row.
  if (ACol < 0) InvalidGridOp(grid_texts::kIndexOutOfRange);
  EnsureDataRow(ARow).StoreDoubleData(ACol, Value);
}

// ---------------------------------------------------------------- rows

void TKWStringGrid::InsertRow(int ARow) {
  DataTouched();
  if (ARow < 0 || ARow > RowCount()) InvalidGridOp(grid_texts::kIndexOutOfRange);
  // rows_ is first brought to RowCount() slots, so the inserted slot lands at ARow and every later
  // row shifts with it.
  rows_.resize(static_cast<std::size_t>(RowCount()));
  rows_.insert(rows_.begin() + ARow, nullptr);
  try {
    // The base's count only: the new row already has its data.
    TKWCustomGrid::SetRowCount(RowCount() + 1);
  } catch (...) {
    // If the base refuses the new count, the slot is removed so rows_ matches the old count again.
    rows_.erase(rows_.begin() + ARow);
    throw;
  }
  DataChanged(-1, ARow);
  // Heights follow their rows: the new row's default entry moves to ARow.
  if (rowHeights_.Allocated()) {
    // With 10 rows and an insert at 3, the entry of the new last row, 10, moves to 3, and heights
    // 3..9 shift down by one.
    rowHeights_.Move(RowCount() - 1, ARow);
    RowHeightsChanged();
  }
  if (AutoCal() && HasFooter()) ReCalculate(-1, -1);
  InvalidateGrid();
}

void TKWStringGrid::DeleteRow(int ARow) {
  DataTouched();
  if (ARow < 0 || ARow >= RowCount()) InvalidGridOp(grid_texts::kIndexOutOfRange);
  // The row's data is freed before the base removes the row.
  if (ARow < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(ARow)].reset();
  TKWDrawGrid::DeleteRow(ARow);
}

void TKWStringGrid::SetRowCount(int Value) {
  DataTouched();
  const int old = RowCount();
  TKWDrawGrid::SetRowCount(Value);
  const int now = RowCount();
  // If the base kept the count, nothing changed.
  if (now == old) return;
  // The change is reported from the first row that appeared or fell away.
  DataChanged(-1, std::min(old, now));
  if (now > old) {
    // A grid filled a row at a time grows by one entry: appended, without
    // the general resize's work.
    if (static_cast<std::size_t>(now) == rows_.size() + 1)
      rows_.emplace_back();
    else
      rows_.resize(static_cast<std::size_t>(now));
  } else {
    // The rows that fall away are emptied without recalculating each cell;
    // the totals are recomputed once AutoCal is back.
    const bool autoCal = AutoCal();
    SetAutoCal(false);
    // Slots are walked from the last one held down to the new count; with old 10, rows_ 6 and now
    // 3, slots 5, 4 and 3 are cleared.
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
  // rows_ may be shorter than the moved indices, so slots are added first.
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
  // Any column of any row may have changed place, so the change is reported from row 0.
  DataChanged(-1, 0);
  TKWDrawGrid::ColumnMoved(FromIndex, ToIndex);
}

// ---------------------------------------------------------------- searching

const TKWStringGrid::TColumnTexts& TKWStringGrid::ColumnTexts(int ACol) const {
  // A cached column is found by a linear search over at most four copies.
  auto it = std::find_if(columnTexts_.begin(), columnTexts_.end(), [ACol](const auto& c) { return c.col == ACol; });
  if (it == columnTexts_.end()) {
    constexpr std::size_t kKept = 4;
    // When four copies are kept, the last one, used least recently, is dropped.
    if (columnTexts_.size() == kKept) columnTexts_.pop_back();
    columnTexts_.emplace_back();
    it = columnTexts_.end() - 1;
    it->col = ACol;
  }
  // The copy found or made moves to the front, and the others keep their order.
  std::rotate(columnTexts_.begin(), it, it + 1);
  TColumnTexts& c = columnTexts_.front();
  // dataVersion_ starts at 1 and a new copy at 0, so a new copy is always built on its first use.
  if (c.version == dataVersion_) return c;
  c.text.clear();
  c.ends.clear();
  const int rows = RowCount();
  c.ends.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const TKWDataRow* row = DataRow(r);
    // A row without data adds no text but still gets an end, so ends has one entry per row.
    if (row) c.text += row->Text(ACol);
    c.ends.push_back(c.text.size());
  }
  c.version = dataVersion_;
  return c;
}

int TKWStringGrid::FindText(int ACol, std::string_view Value, bool IgnoreCase, int FromRow) const {
  if (ACol < 0 || ACol >= ColCount()) return -1;
  const TColumnTexts& c = ColumnTexts(ACol);
  const std::size_t rows = c.ends.size(), length = Value.size();
  // A negative FromRow starts the search at row 0.
  for (std::size_t r = static_cast<std::size_t>(std::max(FromRow, 0)); r < rows; ++r) {
    // With ends {3, 3, 8}, row 0 is [0, 3), row 1 is empty, and row 2 is [3, 8).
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
  // The handler may change the text the editor shows.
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
    // An empty text draws nothing; other texts are drawn 2 pixels inside the cell.
    if (const std::string_view text = r ? r->Text(ACol) : std::string_view(); !text.empty())
      Canvas()->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, std::string(text));
  }
  // The base's DrawCell runs after the text is drawn.
  TKWDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

}  // namespace vcl
