// TStringGrid: a draw grid that keeps a text and an object per cell, draws
// the text, edits it in place and moves it with its row or column. Rows and
// columns can be read and written as string lists through views.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/string_list.h"
#include "tools/grid/draw_grid.h"

namespace vcl {

// The cells a string view reads and writes. Grids with their own cell
// storage implement it and share the views and their rules.
class TGridCellAccess {
 public:
  virtual ~TGridCellAccess() = default;
  virtual int CellColCount() const = 0;
  virtual int CellRowCount() const = 0;
  virtual std::string CellText(int ACol, int ARow) const = 0;
  virtual void SetCellText(int ACol, int ARow, const std::string& Value) = 0;
  virtual TObject* CellObject(int ACol, int ARow) const = 0;
  virtual void SetCellObject(int ACol, int ARow, TObject* Value) = 0;
};

// TGridCellAccess over a grid class's own ColCount, RowCount, Cells,
// SetCells, Objects and SetObjects (both string grids derive from it).
template <class Grid>
class TGridCellAccessOf : public TGridCellAccess {
 public:
  int CellColCount() const override { return Self().ColCount(); }
  int CellRowCount() const override { return Self().RowCount(); }
  std::string CellText(int ACol, int ARow) const override { return Self().Cells(ACol, ARow); }
  void SetCellText(int ACol, int ARow, const std::string& Value) override { Self().SetCells(ACol, ARow, Value); }
  TObject* CellObject(int ACol, int ARow) const override { return Self().Objects(ACol, ARow); }
  void SetCellObject(int ACol, int ARow, TObject* Value) override { Self().SetObjects(ACol, ARow, Value); }

 private:
  const Grid& Self() const { return static_cast<const Grid&>(*this); }
  Grid& Self() { return static_cast<Grid&>(*this); }
};

// The string grids' rule for an edited text: stored only when it differs,
// counted as an edit update so that storing it does not reload the editor.
void StoreEditText(TGridCellAccess& cells, int& editUpdate, int ACol, int ARow, const std::string& Value);

// One row (ColCount strings) or one column (RowCount strings) of a grid.
class TStringGridStrings {
 public:
  enum class Axis { Row, Col };
  TStringGridStrings(TGridCellAccess& cells, Axis axis, int index) : cells_(&cells), axis_(axis), index_(index) {}

  int Count() const;
  std::string Strings(int i) const;
  void SetStrings(int i, const std::string& s);
  TObject* Objects(int i) const;
  void SetObjects(int i, TObject* o);
  // Fills the first empty string (an empty text is stored as " ") and
  // returns its index, or -1 when none is empty.
  int Add(const std::string& s);
  // A grid's rows and columns have a fixed count.
  [[noreturn]] void Insert(int i, const std::string& s);
  [[noreturn]] void Delete(int i);
  // Every string and object empty.
  void Clear();
  // Texts and objects up to the smaller count; the rest keep theirs.
  void Assign(const sys::TStringList& source);
  void Assign(const TStringGridStrings& source);
  sys::TStringList ToStringList() const;

 private:
  int Col(int i) const { return axis_ == Axis::Row ? i : index_; }
  int Row(int i) const { return axis_ == Axis::Row ? index_ : i; }
  void Check(int i) const;
  TGridCellAccess* cells_;
  Axis axis_;
  int index_;
};

class TStringGrid : public TDrawGrid, public TGridCellAccessOf<TStringGrid> {
 public:
  explicit TStringGrid(TComponent* AOwner);
  ~TStringGrid() override;

  std::string Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const std::string& Value);
  TObject* Objects(int ACol, int ARow) const;
  void SetObjects(int ACol, int ARow, TObject* Value);
  TStringGridStrings Rows(int ARow) { return {*this, TStringGridStrings::Axis::Row, ARow}; }
  TStringGridStrings Cols(int ACol) { return {*this, TStringGridStrings::Axis::Col, ACol}; }
  // While updating, setting cells repaints nothing; EndUpdate repaints all.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();

 protected:
  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
  std::string GetEditText(int ACol, int ARow) override;
  void SetEditText(int ACol, int ARow, const std::string& Value) override;
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void RowMoved(int FromIndex, int ToIndex) override;
  void SizeChanged(int OldColCount, int OldRowCount) override;

 private:
  struct Cell {
    std::string text;
    TObject* object = nullptr;
  };
  using RowData = std::vector<Cell>;
  const Cell* Find(int ACol, int ARow) const;
  Cell& Ensure(int ACol, int ARow);
  void CheckIndex(int ACol, int ARow) const;
  void Changed(int ACol, int ARow);

  // Rows are made on the first write to one of their cells.
  std::vector<std::unique_ptr<RowData>> rows_;
  int updating_ = 0;
  int editUpdate_ = 0;
};

}  // namespace vcl
