// TKWStringGrid: the string grid of the data-entry grid. Every row keeps a
// data row with its cells (text, object and a number per cell) and a row
// record (RecNo, FilledRow, FilledGroup, Data) that travel with the row
// through inserts, moves and deletes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <sanitizer/asan_interface.h>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tools/grid/kw_grid.h"
#include "tools/grid/string_grid.h"

namespace vcl {

// A cell's text in 16 bytes: up to 15 bytes held inline, a longer text in a
// block of its own. A grid keeps one per filled cell, so the size matters
// more than anything else here.
class TKWCellText {
 public:
  static constexpr std::size_t kInline = 15;

  TKWCellText() = default;
  TKWCellText(TKWCellText&& o) noexcept { Take(o); }
  TKWCellText& operator=(TKWCellText&& o) noexcept {
    if (this != &o) {
      Free();
      Take(o);
    }
    return *this;
  }
  TKWCellText(const TKWCellText&) = delete;
  TKWCellText& operator=(const TKWCellText&) = delete;
  ~TKWCellText() { Free(); }

  std::string_view View() const {
    if (!(tag_ & kHeap)) return {bytes_, static_cast<std::size_t>(tag_ & kSizeMask)};
    const char* block = Block();
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    return {block + sizeof size, size};
  }
  bool Empty() const { return (tag_ & (kHeap | kSizeMask)) == 0; }
  // An inline text's size, -1 for a text in a block of its own. An inline
  // text lies at the start of the cell's 16 bytes, all readable from Bytes().
  int InlineSize() const { return (tag_ & kHeap) ? -1 : (tag_ & kSizeMask); }
  const char* Bytes() const { return reinterpret_cast<const char*>(this); }
  // Text may lie in this very cell. Inline here for the common case, a
  // short text over a short text: cells are filled by the million.
  void Assign(std::string_view Text) {
    if (Text.size() <= kInline && !(tag_ & kHeap)) {
      CopyShort(bytes_, Text.data(), Text.size());
      tag_ = static_cast<std::uint8_t>((tag_ & kPresent) | Text.size());
    } else {
      AssignLong(Text);
    }
  }
  // Assign of a text of 1 .. kInline bytes to a cell holding no block, with
  // the item made present: Chunk is the text followed by any bytes, 16 in
  // all, copied at once (the cell's bytes past the text are never read).
  // Returns false, changing nothing, when the cell holds a block.
  bool AssignShortChunk(const char* Chunk, std::size_t Size) {
    if (tag_ & kHeap) return false;
    std::memcpy(static_cast<void*>(this), Chunk, sizeof(TKWCellText));
    tag_ = static_cast<std::uint8_t>(kPresent | Size);
    return true;
  }
  // Whether the cell holds an item (a dense cell may hold none).
  bool Present() const { return tag_ & kPresent; }
  void SetPresent(bool On) { tag_ = On ? (tag_ | kPresent) : (tag_ & ~kPresent); }

 private:
  static constexpr std::uint8_t kSizeMask = 0x0f, kHeap = 0x40, kPresent = 0x80;
  static_assert(kInline <= kSizeMask);
  // Copies n <= 15 bytes as two fixed-size pieces that overlap as needed,
  // both read before either is written, so `from` may overlap `to` (a cell
  // given a piece of its own text); this spares each cell a call to the
  // library's general copy.
  static void CopyShort(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
      const char first = from[0], middle = from[n / 2], last = from[n - 1];
      to[0] = first;
      to[n / 2] = middle;
      to[n - 1] = last;
    }
  }
  // Assign for the other cases: a long text, or a cell holding one.
  void AssignLong(std::string_view Text);
  char* Block() const {
    char* block;
    std::memcpy(&block, bytes_, sizeof block);
    return block;
  }
  void Free() {
    if (tag_ & kHeap) delete[] Block();
  }
  void Take(TKWCellText& o) {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    tag_ = o.tag_;
    o.tag_ = 0;
  }

  // Inline: the text's bytes. On the heap: a pointer to a block holding the
  // size (std::size_t) followed by the text.
  char bytes_[kInline];
  std::uint8_t tag_ = 0;  // present flag, heap flag, inline size
};
static_assert(sizeof(TKWCellText) == 16);
static_assert(std::is_standard_layout_v<TKWCellText>);

// A row's cells far to the right, sorted by column: the first two held in
// the row (rows usually carry two marks there), more in a block of their own.
class TKWFarCells {
 public:
  using Entry = std::pair<int, TKWCellText>;

  TKWFarCells() = default;
  TKWFarCells(const TKWFarCells&) = delete;
  TKWFarCells& operator=(const TKWFarCells&) = delete;
  ~TKWFarCells() { clear(); }

  Entry* begin() { return data(); }
  Entry* end() { return data() + size_; }
  const Entry* begin() const { return data(); }
  const Entry* end() const { return data() + size_; }
  Entry* data() { return heap_ ? heap_ : reinterpret_cast<Entry*>(inline_); }
  // Whether the entries lie in a block of their own.
  bool OnHeap() const { return heap_ != nullptr; }
  const Entry* data() const { return heap_ ? heap_ : reinterpret_cast<const Entry*>(inline_); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // A new entry for column Col, its text empty, placed at At (begin()..end()).
  Entry* insert(Entry* At, int Col);
  // The last entry when it is column Col's; else a new one (its text empty)
  // after it when Col lies past it and there is room in place; else null.
  Entry* LastOrAppended(int Col) {
    Entry* d = data();
    if (size_ > 0 && d[size_ - 1].first >= Col) return d[size_ - 1].first == Col ? &d[size_ - 1] : nullptr;
    if (size_ == capacity_) return nullptr;
    return new (d + size_++) Entry(Col, TKWCellText());
  }
  void erase(Entry* At);
  // Removes every entry and frees the block.
  void clear() noexcept;

 private:
  static constexpr std::uint32_t kInline = 2;
  alignas(Entry) unsigned char inline_[kInline * sizeof(Entry)];
  Entry* heap_ = nullptr;
  std::uint32_t size_ = 0, capacity_ = kInline;
};

// The memory a grid's rows live in: rows are carved from blocks the store
// keeps and go back to a free list of their size, so loading a grid row by
// row makes and frees no allocation a row. The blocks are freed with the
// store; rows must be gone by then.
class TKWRowStore {
 public:
  TKWRowStore() = default;
  TKWRowStore(const TKWRowStore&) = delete;
  TKWRowStore& operator=(const TKWRowStore&) = delete;
  ~TKWRowStore();

  // Room for a row with Own cells of its own (Bytes in all, the same for
  // every Own), or null when such a row is too big for the store.
  void* Take(std::uint16_t Own, std::size_t Bytes) {
    if (Bytes > kLargest) return nullptr;
    Free& f = FreeOf(Own, Bytes);
    void* got = f.head;
    if (got) {
      ASAN_UNPOISON_MEMORY_REGION(got, Bytes);
      std::memcpy(&f.head, got, sizeof f.head);
    } else {
      if (static_cast<std::size_t>(end_ - next_) < Bytes) NewBlock();
      got = next_;
      next_ += Bytes;
      ASAN_UNPOISON_MEMORY_REGION(got, Bytes);
    }
    return got;
  }
  // Takes back a destroyed row Take gave room for.
  void Give(std::uint16_t Own, void* Row) noexcept {
    for (Free& f : free_)
      if (f.own == Own) {
        std::memcpy(Row, &f.head, sizeof f.head);
        f.head = Row;
        // A free row reads as freed memory to the address checker.
        ASAN_POISON_MEMORY_REGION(Row, f.bytes);
        return;
      }
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024, kLargest = kBlock / 8;
  struct Free {
    std::uint16_t own;
    std::size_t bytes;
    void* head;  // each free row starts with the next one's address
  };
  // The free list of rows with Own cells, made by the first Take of them
  // (so that Give never allocates).
  Free& FreeOf(std::uint16_t Own, std::size_t Bytes) {
    for (Free& f : free_)
      if (f.own == Own) return f;
    return free_.emplace_back(Free{Own, Bytes, nullptr});
  }
  void NewBlock();

  std::vector<void*> blocks_;
  std::vector<Free> free_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// The data of one grid row: its record (RecNo, FilledRow, FilledGroup, Data)
// and its cells' items (text, object and number). Ordinary columns keep
// their texts dense, one TKWCellText per column; columns far to the right
// (marks some grids keep out of sight) keep theirs in a small sorted list.
// Objects and numbers, rarely set, sit in a sorted side list made when the
// first is set. A cell without an item reads empty, no object, number 0.
class TKWDataRow {
 public:
  static constexpr int kDenseColumns = 1024;

  // A row with room for its first Columns dense cells in its own allocation:
  // a row a grid fills to its width costs one allocation. More cells move
  // to a block of their own.
  struct Deleter {
    void operator()(TKWDataRow* Row) const noexcept;
  };
  using Owned = std::unique_ptr<TKWDataRow, Deleter>;
  // Store, when given, holds the row's memory and must outlive the row.
  static Owned Make(int Columns, TKWRowStore* Store = nullptr);

  TKWDataRow() = default;
  ~TKWDataRow();
  TKWDataRow(const TKWDataRow&) = delete;
  TKWDataRow& operator=(const TKWDataRow&) = delete;

  int RecNo = -1;
  bool FilledRow = false;
  bool FilledGroup = false;
  std::string_view Data() const { return data_.View(); }
  void SetData(std::string_view Value) { data_.Assign(Value); }

  // The columns a row is likely to fill: the first dense cell reserves them.
  void SetWidthHint(int Columns) { widthHint_ = static_cast<std::uint16_t>(std::clamp(Columns, 0, kDenseColumns)); }

  // Whether the cell has an item.
  bool Has(int ACol) const { return FindText(ACol) != nullptr; }
  // The text of a dense cell with an item, else null (a far cell too).
  const TKWCellText* DenseText(int ACol) const {
    const TKWCellText* t = ACol >= 0 && ACol < size_ ? &cells_[static_cast<std::size_t>(ACol)] : nullptr;
    return t && t->Present() ? t : nullptr;
  }
  std::string_view Text(int ACol) const {
    // A dense cell is read inline: loads read a few cells of every row.
    if (ACol >= 0 && ACol < size_) {
      const TKWCellText& cell = cells_[static_cast<std::size_t>(ACol)];
      return cell.Present() ? cell.View() : std::string_view();
    }
    const TKWCellText* t = FindText(ACol);
    return t ? t->View() : std::string_view();
  }
  TObject* Object(int ACol) const {
    const Extra* e = extras_.empty() ? nullptr : FindExtra(ACol);
    return e ? e->object : nullptr;
  }
  double DoubleData(int ACol) const {
    const Extra* e = extras_.empty() ? nullptr : FindExtra(ACol);
    return e ? e->number : 0;
  }

  // The text rule: an empty text on a cell without object drops the item,
  // number included.
  void StoreText(int ACol, std::string_view Text) {
    // A dense cell the row has made already takes a text in place (Assign
    // copes with a text from this very cell).
    if (!Text.empty() && ACol >= 0 && ACol < size_) {
      TKWCellText& cell = cells_[static_cast<std::size_t>(ACol)];
      cell.SetPresent(true);
      if (Text.size() > TKWCellText::kInline) blocks_ = true;
      cell.Assign(Text);
    } else {
      StoreTextElsewhere(ACol, Text);
    }
  }
  // StoreText for a column past the dense ones and a text that is none of
  // this row's: rows write their marks in column order, so the last far
  // cell or a new one after it is tried first.
  void StoreFarText(int ACol, std::string_view Text) {
    TKWFarCells::Entry* e = Text.empty() || ACol < kDenseColumns ? nullptr : far_.LastOrAppended(ACol);
    if (e) {
      if (Text.size() > TKWCellText::kInline) blocks_ = true;
      e->second.Assign(Text);
    } else {
      StoreText(ACol, Text);
    }
  }
  // The dense cells made so far, with items or without, for short texts
  // only (a cell given a block here would not be freed): good until a store
  // into a cell past them (which makes more).
  class ShortCells {
   public:
    ShortCells(TKWCellText* Cells, std::size_t Size) : cells_(Cells), size_(Size) {}
    std::size_t size() const { return size_; }
    // AssignShortChunk on cell Index; false, changing nothing, when the row
    // has not made that cell or it holds a block.
    bool AssignShortChunk(std::size_t Index, const char* Chunk, std::size_t Size) {
      return Index < size_ && cells_[Index].AssignShortChunk(Chunk, Size);
    }

   private:
    TKWCellText* cells_;
    std::size_t size_;
  };
  ShortCells MadeCells() { return {cells_, size_}; }
  // Whether a cell of the row holds an object or a number.
  bool HasExtras() const { return !extras_.empty(); }
  void StoreObject(int ACol, TObject* Object);
  // Gives the cell an item (empty text) when it has none.
  void StoreDoubleData(int ACol, double Value);
  void Remove(int ACol);
  // Takes the cell out of From and inserts it at To: text, object and
  // number move with it, and To always has an item afterwards.
  void MoveCell(int From, int To);
  // Frees the items and returns the record to its initial values.
  void Clear();
  // Whether all the row holds lies in the allocation Store gave it (see
  // Make): no cell's text, far cell, side entry or record text in a block of
  // its own. Such a row may be left undestroyed when its store goes, as its
  // memory goes with the store.
  bool HeldByStoreAlone() const {
    return store_ && !blocks_ && capacity_ == own_ && !far_.OnHeap() && extras_.capacity() == 0 &&
           data_.InlineSize() >= 0;
  }

 private:
  struct Extra {
    int col;
    TObject* object;
    double number;
  };
  // A cell's item taken out of the row.
  struct Item {
    TKWCellText text;
    TObject* object = nullptr;
    double number = 0;
  };
  // StoreText for an empty text, or a cell not made yet.
  void StoreTextElsewhere(int ACol, std::string_view Text);
  const TKWCellText* FindText(int ACol) const;
  // The cell's text slot, the item made when missing.
  TKWCellText& EnsureText(int ACol);
  const Extra* FindExtra(int ACol) const;
  Extra& EnsureExtra(int ACol);
  void DropExtra(int ACol);
  // The side list keeps entries with an object or a number only.
  void SetExtra(int ACol, TObject* Object, double Number);
  std::optional<Item> Take(int ACol);
  void Put(int ACol, std::optional<Item> Item);
  // The cells in the row's own allocation, right after the row.
  TKWCellText* OwnCells() { return reinterpret_cast<TKWCellText*>(this + 1); }
  // Makes the first Count dense cells exist (new ones without an item).
  void GrowCells(std::size_t Count);
  void FreeCells() noexcept;
  bool WithinCells(const char* p) const;

  std::uint16_t widthHint_ = 0;
  std::uint16_t size_ = 0;      // dense cells made
  std::uint16_t capacity_ = 0;  // dense cells cells_ has room for
  std::uint16_t own_ = 0;       // dense cells the row's own allocation has room for
  // Whether a cell, dense or far, may hold a block. Rows are freed by the
  // hundred thousand, nearly all with short texts alone: their cells need no
  // visit.
  bool blocks_ = false;
  TKWRowStore* store_ = nullptr;  // where the row's own allocation came from, else the heap
  TKWCellText data_;
  TKWCellText* cells_ = nullptr;                  // the row's own cells or a block of their own
  TKWFarCells far_;
  std::vector<Extra> extras_;                     // sorted by column
};
static_assert(sizeof(TKWDataRow) % alignof(TKWCellText) == 0);

class TKWStringGrid : public TKWDrawGrid, public TGridCellAccessOf<TKWStringGrid> {
 public:
  explicit TKWStringGrid(TComponent* AOwner);
  ~TKWStringGrid() override;

  std::string Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const std::string& Value);
  TObject* Objects(int ACol, int ARow) const {
    const TKWDataRow* r = DataRow(ARow);
    return r ? r->Object(ACol) : nullptr;
  }
  void SetObjects(int ACol, int ARow, TObject* Value);
  TStringGridStrings Rows(int ARow) { return {*this, TStringGridStrings::Axis::Row, ARow}; }
  TStringGridStrings Cols(int ACol) { return {*this, TStringGridStrings::Axis::Col, ACol}; }

  // The row's data, created (empty) when missing. A row's cells written one
  // by one each ask for it: a row that has its data is found inline.
  TKWDataRow& EnsureDataRow(int ARow) {
    if (ARow >= 0 && ARow < RowCount() && ARow < static_cast<int>(rows_.size()))
      if (TKWDataRow* row = rows_[static_cast<std::size_t>(ARow)].get()) {
        // Whoever asks for a row to change may change it.
        DataTouched();
        row->SetWidthHint(std::min(ColCount(), TKWDataRow::kDenseColumns));
        return *row;
      }
    return MakeDataRow(ARow);
  }
  // Rows without data read the initial record; setters create the data row.
  int GetRecNo(int ARow) const;
  void SetRecNo(int ARow, int Value);
  bool GetFilledRow(int ARow) const;
  void SetFilledRow(int ARow, bool Value);
  bool GetFilledGroup(int ARow) const;
  void SetFilledGroup(int ARow, bool Value);
  std::string GetData(int ARow) const;
  void SetData(int ARow, const std::string& Value);
  double GetDoubleData(int ACol, int ARow) const;
  void SetDoubleData(int ACol, int ARow, double Value);

  // A new empty row at ARow; the rows from ARow down move one place down
  // with their data and heights.
  void InsertRow(int ARow);
  void DeleteRow(int ARow) override;
  void SetRowCount(int Value) override;

  // The first row from FromRow on whose text in column ACol is Value (with
  // IgnoreCase, equal without regard to ASCII case); -1 when none or when
  // the column is outside the grid. A search walks the column's texts laid
  // out one after another, made on the first search after the data changed.
  int FindText(int ACol, std::string_view Value, bool IgnoreCase, int FromRow = 0) const;

  // While updating, cell changes paint nothing; EndUpdate repaints all.
  void BeginUpdate() { updating_ = true; }
  void EndUpdate();

  TGridCellAccess& CellAccess() { return *this; }
  // Fired by the grids built on this one when they fill rows.
  std::function<void(TObject* Sender, int RowStart, int RowEnd)> OnFill;

 protected:
  const TKWDataRow* DataRow(int ARow) const {
    return ARow >= 0 && ARow < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(ARow)].get() : nullptr;
  }
  // SetCells for a text given as a view.
  void StoreCellText(int ACol, int ARow, std::string_view Value) {
    CheckCell(ACol, ARow);
    StoreCellText(EnsureDataRow(ARow), ACol, ARow, Value);
  }
  // The same for a cell of Row, row ARow's data (from EnsureDataRow), when
  // ACol is known to be in the grid: a row written cell by cell finds its
  // data once.
  void StoreCellText(TKWDataRow& Row, int ACol, int ARow, std::string_view Value) {
    StoreCellTextReporting(Row, ACol, ARow, Value, [this](int C, int R) { DataChanged(C, R); });
  }
  // The same with the change reported by Reported(ACol, ARow) where
  // StoreCellText calls DataChanged: a subclass storing a whole row calls
  // what its own (final) DataChanged does for a cell, directly.
  template <class Report>
  void StoreCellTextReporting(TKWDataRow& Row, int ACol, int ARow, std::string_view Value, Report&& Reported) {
    DataTouched();
    Row.StoreText(ACol, Value);
    Reported(ACol, ARow);
    if (AutoCal() && HasFooter()) ReCalculate(ACol, ARow);
    UpdateStep(ACol, ARow);
  }
  // Whether StoreCellTextReporting on row ARow's cells would do no more than
  // touch the data, store the text and report: nothing repaints while
  // updating, no editor shows the row, no total follows each write. A
  // subclass storing a whole row may then store into its data directly
  // (after one DataTouched) and report itself.
  bool StoresOnlyIntoRow(int ARow) const {
    return updating_ && !(AutoCal() && HasFooter()) && (ARow != Row() || editUpdate_ != 0 || InplaceCol() < 0);
  }
  // Marks the searchable copies out of date: every path that may change a
  // row's data or the rows' order passes here.
  void DataTouched() { ++dataVersion_; }
  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
  std::string GetEditText(int ACol, int ARow) override;
  void SetEditText(int ACol, int ARow, const std::string& Value) override;
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void RowMoved(int FromIndex, int ToIndex) override;
  // The texts of column ACol (-1: of every column) changed in row FromRow
  // or changed place from there on (a write, an insert, a move, a delete).
  virtual void DataChanged(int ACol, int FromRow) {
    (void)ACol;
    (void)FromRow;
  }

 private:
  void CheckCell(int ACol, int ARow) const {
    if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) InvalidGridOp(grid_texts::kIndexOutOfRange);
  }
  // EnsureDataRow for a row without data (or outside the grid: raises).
  TKWDataRow& MakeDataRow(int ARow);
  void UpdateStep(int ACol, int ARow) {
    if (!updating_) InvalidateCell(ACol, ARow);
    // Text set by the program shows in an editor open on the cell.
    if (ACol == Col() && ARow == Row() && editUpdate_ == 0 && InplaceCol() >= 0) InvalidateEditor();
  }

  // A column's texts one after another, as of data version `version`:
  // row r's text is text[ends[r - 1] .. ends[r]) (from 0 for row 0).
  struct TColumnTexts {
    int col = -1;
    std::uint64_t version = 0;
    std::string text;
    std::vector<std::size_t> ends;
  };
  const TColumnTexts& ColumnTexts(int ACol) const;

  // Declared before rows_: the rows go back to it before it goes.
  TKWRowStore rowStore_;
  // One slot per row; rows that fell away or were deleted leave no slot,
  // and a row gets its data on its first write.
  std::vector<TKWDataRow::Owned> rows_;
  std::uint64_t dataVersion_ = 1;
  // The columns searched last, the most recent first.
  mutable std::vector<TColumnTexts> columnTexts_;
  int editUpdate_ = 0;
};

}  // namespace vcl
