// TKWStringGrid: the string grid of the data-entry grid. Every row keeps a
// data row with its cells (text, object and a number per cell) and a row
// record (RecNo, FilledRow, FilledGroup, Data) that travel with the row
// through inserts, moves and deletes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/grid/kw_grid.h"
#include "tools/grid/string_grid.h"

namespace vcl {

// One cell's item: a cell without one reads empty, no object, number 0.
struct TKWCellItem {
  std::string Text;
  TObject* Object = nullptr;
  double DoubleData = 0;
};

// The data of one grid row. Ordinary columns are kept dense, an item per
// column with a bit telling whether the cell has one; columns far to the
// right (marks some grids keep out of sight) in a small sorted list.
class TKWDataRow {
 public:
  static constexpr int kDenseColumns = 1024;

  int RecNo = -1;
  bool FilledRow = false;
  bool FilledGroup = false;
  std::string Data;

  // The columns a row is likely to fill: the first dense cell reserves them.
  void SetWidthHint(int Columns) { widthHint_ = static_cast<std::uint16_t>(std::clamp(Columns, 0, kDenseColumns)); }
  const TKWCellItem* Find(int ACol) const;
  TKWCellItem& Ensure(int ACol);
  void Remove(int ACol);
  // The text rule: an empty text on a cell without object drops the item,
  // number included.
  void StoreText(int ACol, const std::string& Text);
  void StoreObject(int ACol, TObject* Object);
  // Takes the cell out of From and inserts it at To: text, object and
  // number move with it, and To always has an item afterwards.
  void MoveCell(int From, int To);
  // Frees the items and returns the record to its initial values.
  void Clear();

 private:
  std::optional<TKWCellItem> Take(int ACol);
  void Put(int ACol, std::optional<TKWCellItem> Item);
  bool Present(std::size_t i) const {
    const std::size_t w = i / 64 - 1;
    const std::uint64_t word = i < 64 ? presentLow_ : (presentHigh_ && w < presentHigh_->size() ? (*presentHigh_)[w] : 0);
    return (word >> (i % 64)) & 1;
  }
  void SetPresent(std::size_t i, bool On);

  std::vector<TKWCellItem> dense_;
  // Which dense cells have an item: columns 0-63 here, the rest (rare) in
  // words of 64 from column 64 on. A row is kept small: there are many.
  std::uint64_t presentLow_ = 0;
  std::unique_ptr<std::vector<std::uint64_t>> presentHigh_;
  std::uint16_t widthHint_ = 0;
  std::vector<std::pair<int, TKWCellItem>> far_;  // sorted by column
};

class TKWStringGrid : public TKWDrawGrid, public TGridCellAccessOf<TKWStringGrid> {
 public:
  explicit TKWStringGrid(TComponent* AOwner);
  ~TKWStringGrid() override;

  std::string Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const std::string& Value);
  TObject* Objects(int ACol, int ARow) const;
  void SetObjects(int ACol, int ARow, TObject* Value);
  TStringGridStrings Rows(int ARow) { return {*this, TStringGridStrings::Axis::Row, ARow}; }
  TStringGridStrings Cols(int ACol) { return {*this, TStringGridStrings::Axis::Col, ACol}; }

  // The row's data, created (empty) when missing.
  TKWDataRow& EnsureDataRow(int ARow);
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
  const TKWDataRow* DataRow(int ARow) const;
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
  void CheckCell(int ACol, int ARow) const;
  void UpdateStep(int ACol, int ARow);

  // A column's texts one after another, as of data version `version`:
  // row r's text is text[ends[r - 1] .. ends[r]) (from 0 for row 0).
  struct TColumnTexts {
    int col = -1;
    std::uint64_t version = 0;
    std::string text;
    std::vector<std::size_t> ends;
  };
  const TColumnTexts& ColumnTexts(int ACol) const;
  // Marks the searchable copies out of date: every path that may change a
  // row's data or the rows' order passes here.
  void DataTouched() { ++dataVersion_; }

  // One slot per row; rows that fell away or were deleted leave no slot.
  std::vector<std::unique_ptr<TKWDataRow>> rows_;
  std::uint64_t dataVersion_ = 1;
  // The columns searched last, the most recent first.
  mutable std::vector<TColumnTexts> columnTexts_;
  int editUpdate_ = 0;
};

}  // namespace vcl
