// TVXGrid: the string grid of the data-entry forms. This part holds the row
// operations the module programs use: adding, changing and removing rows from
// TAB-separated texts, a row as one text, and finding rows by cell values.
#pragma once

#include <string>
#include <vector>

#include "tools/grid/kw_string_grid.h"

namespace vcl {

// Hidden per-row cells, far to the right of any column: the row's filled
// flag and its state.
inline constexpr int kFilledFlagCol = 17708;
inline constexpr int kRowStateCol = 17709;

namespace vx_texts {
inline constexpr const char* kIndexOverflow = "Index overflow";
inline constexpr const char* kRowCountTooSmall = "ColCount can not less 1";
inline constexpr const char* kColIndexOverflow = "Col index overflow";
}  // namespace vx_texts

class TVXGrid : public TKWStringGrid {
 public:
  explicit TVXGrid(TComponent* AOwner);

  // Adds a row at Index (-1: appended) holding the TAB-separated fields of
  // Text; an Index among the title rows adds the row under them.
  void AddItem(const std::string& Text, int Index);
  // Replaces the row's texts by the fields of Text and makes it current.
  void ChangeItem(const std::string& Text, int Index);
  // Empties and deletes the row; the row now at Index (or the last) becomes
  // current.
  void RemoveItem(int Index);
  // The row's texts, each followed by a TAB; "" outside the rows.
  std::string GetRowString(int ARow) const;
  void SetRowString(int ARow, const std::string& Text);
  std::string GetTextMatrix(int ARow, int ACol) const { return Cells(ACol, ARow); }
  void SetTextMatrix(int ARow, int ACol, const std::string& Value) { SetCells(ACol, ARow, Value); }
  // The first row whose cell in ACol equals Value, letter case ignored.
  int LocateGrid(int ACol, const std::string& Value);
  // The first row whose cells in the TAB-separated columns Cols equal the
  // TAB-separated Values exactly.
  int LocateGrid(const std::string& Cols, const std::string& Values);
  void CopyCols(int Source, int Dest);

  void SetRowCount(int Value) override;

 private:
  // The texts between TABs; what follows the last TAB counts when it is not
  // empty or when KeepLast.
  static std::vector<std::string> SplitFields(const std::string& Text, bool KeepLast);
  void StoreFields(int ARow, const std::vector<std::string>& Fields);
  void MarkFilled(int ARow);
  // Runs body with AutoCal off, restoring it (and its recalculation) after.
  template <class F>
  void WithoutAutoCal(F&& body);
};

}  // namespace vcl
