#include "tools/grid/vx_grid.h"

#include <algorithm>

#include "platform/base/numbers.h"
#include "platform/base/text.h"

namespace vcl {

TVXGrid::TVXGrid(TComponent* AOwner) : TKWStringGrid(AOwner) {}

template <class F>
void TVXGrid::WithoutAutoCal(F&& body) {
  const bool autoCal = AutoCal();
  SetAutoCal(false);
  try {
    body();
  } catch (...) {
    SetAutoCal(autoCal);
    throw;
  }
  SetAutoCal(autoCal);
}

std::vector<std::string> TVXGrid::SplitFields(const std::string& Text, bool KeepLast) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = Text.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.emplace_back(Text, start, tab - start);
  if (KeepLast || start < Text.size()) fields.emplace_back(Text, start);
  return fields;
}

void TVXGrid::StoreFields(int ARow, const std::vector<std::string>& Fields) {
  const int n = std::min(ColCount(), static_cast<int>(Fields.size()));
  for (int c = 0; c < n; ++c) {
    SetCells(c, ARow, Fields[static_cast<std::size_t>(c)]);
    if (Objects(c, ARow)) SetObjects(c, ARow, nullptr);
  }
}

void TVXGrid::MarkFilled(int ARow) {
  TKWDataRow& row = EnsureDataRow(ARow);
  row.StoreText(kFilledFlagCol, "1");
  row.StoreText(kRowStateCol, "0");
}

void TVXGrid::AddItem(const std::string& Text, int Index) {
  // Checked first, so a bad index changes nothing.
  if (Index < -1 || Index > RowCount()) throw sys::Exception(vx_texts::kIndexOverflow);
  if (Index >= 0 && Index < FixedRows()) Index = FixedRows();
  WithoutAutoCal([&] {
    const int last = RowCount();
    SetRowCount(last + 1);
    if (Index == -1)
      Index = last;
    else
      MoveRow(last, Index);
    StoreFields(Index, SplitFields(Text, false));
    MarkFilled(Index);
  });
}

void TVXGrid::ChangeItem(const std::string& Text, int Index) {
  if (Index < 0 || Index >= RowCount()) throw sys::Exception(vx_texts::kIndexOverflow);
  WithoutAutoCal([&] {
    StoreFields(Index, SplitFields(Text, true));
    if (Index >= FixedRows()) SetRow(Index);
  });
}

void TVXGrid::RemoveItem(int Index) {
  if (Index < 0 || Index >= RowCount()) throw sys::Exception(vx_texts::kIndexOverflow);
  if (RowCount() <= 1) throw sys::Exception(vx_texts::kRowCountTooSmall);
  Rows(Index).Clear();
  DeleteRow(Index);
  const int row = std::min(Index, RowCount() - 1);
  // The base's current cell is never a title row.
  if (row >= FixedRows()) SetRow(row);
}

std::string TVXGrid::GetRowString(int ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return {};
  std::string s;
  for (int c = 0; c < ColCount(); ++c) {
    s += Cells(c, ARow);
    s += '\t';
  }
  return s;
}

void TVXGrid::SetRowString(int ARow, const std::string& Text) {
  if (ARow < 0 || ARow >= RowCount()) return;
  StoreFields(ARow, SplitFields(Text, false));
  MarkFilled(ARow);
}

int TVXGrid::LocateGrid(int ACol, const std::string& Value) {
  if (ACol < 0 || ACol >= ColCount()) throw sys::Exception(vx_texts::kColIndexOverflow);
  for (int r = 0; r < RowCount(); ++r)
    if (sys::SameText(Cells(ACol, r), Value)) {
      if (r >= FixedRows()) SetRow(r);
      return r;
    }
  return -1;
}

int TVXGrid::LocateGrid(const std::string& Cols, const std::string& Values) {
  std::vector<int> cols;
  for (const std::string& c : SplitFields(Cols, false)) cols.push_back(sys::StrToInt(c));
  std::vector<std::string> values = SplitFields(Values, true);
  if (!values.empty() && values.back().empty()) values.pop_back();
  if (static_cast<int>(cols.size()) > ColCount() || static_cast<int>(values.size()) > ColCount())
    throw sys::Exception(vx_texts::kColIndexOverflow);
  for (int c : cols)
    if (c < 0 || c >= ColCount()) throw sys::Exception(vx_texts::kColIndexOverflow);
  for (int r = 0; r < RowCount(); ++r) {
    bool all = true;
    for (std::size_t i = 0; all && i < values.size(); ++i)
      all = Cells(i < cols.size() ? cols[i] : 0, r) == values[i];
    if (all) {
      if (r >= FixedRows()) SetRow(r);
      return r;
    }
  }
  return -1;
}

void TVXGrid::CopyCols(int Source, int Dest) {
  if (Source < 0 || Dest < 0 || Source >= ColCount() || Dest >= ColCount())
    throw sys::Exception(vx_texts::kColIndexOverflow);
  Cols(Dest).Assign(Cols(Source));
}

void TVXGrid::SetRowCount(int Value) {
  if (Value < 0) InvalidGridOp(grid_texts::kIndexOutOfRange);
  if (Value == 0) throw sys::Exception(vx_texts::kRowCountTooSmall);
  TKWStringGrid::SetRowCount(Value);
}

}  // namespace vcl
