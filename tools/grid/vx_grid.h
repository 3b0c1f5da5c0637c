// TVXGrid: the string grid of the data-entry forms. Its columns are described
// by a TVXColumns collection (one item per grid column, moving with its
// column), its title cells merge across columns and rows and carry sort
// marks, a footer band shows per-column sums, averages or counts, rows may
// form a tree in one column, a row state chooses the row's font, and a pager
// strip pages through data loaded a page at a time.
//
// Footer totals are kept per summed column as the numbers read from its
// cells and their row-order running sum at every 64th row (`TFootTotals`): a
// write reads its one cell and adds again from its row's block on, an
// appended row costs O(1), and the result is the plain row-order loop's, bit
// for bit.
//
// Tree rows keep their layer, banding index, expand state, filled flag and
// row state in hidden cells far right of any column (kLayerCol ...), so the
// marks travel with their rows through inserts, moves and deletes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/grid/kw_string_grid.h"
#include "tools/grid/vx_columns.h"
#include "tools/grid/vx_footer.h"

namespace vcl {

class TvxPagerPanel;
class TCustomForm;

// Hidden per-row cells, far to the right of any column.
inline constexpr int kLayerCol = 17705;
inline constexpr int kBandingCol = 17706;
inline constexpr int kExpandStateCol = 17707;
inline constexpr int kFilledFlagCol = 17708;
inline constexpr int kRowStateCol = 17709;

// The message the editor's list pop-up sends after a choice (OnListClick).
inline constexpr unsigned kWMListClick = 1134;

namespace vx_texts {
inline constexpr const char* kIndexOverflow = "Index overflow";
inline constexpr const char* kRowCountTooSmall = "ColCount can not less 1";
inline constexpr const char* kColIndexOverflow = "Col index overflow";
inline constexpr const char* kResetColCount = "Please Reset property [ColCount].";
inline constexpr const char* kHint = "Hint";
inline constexpr const char* kTreeMarkError = "TPrjGrid::DrawName逻辑错误";
}  // namespace vx_texts

class TVXGrid : public TKWStringGrid {
 public:
  using TGetCellStringEvent =
      std::function<void(TObject* Sender, int ACol, int ARow, std::string& AString, bool& Result)>;
  using TSortEvent = std::function<void(TVXGrid* Grid, TVXColumn* AColumn)>;
  using TExpandEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanExpand)>;
  using TFormatFootTextEvent = std::function<void(int ACol, int ARow, double Value, std::string& NewValue)>;
  using TPageEvent = std::function<void(TVXGrid* Grid, int PageNo)>;

  explicit TVXGrid(TComponent* AOwner);
  ~TVXGrid() override;

  // ---- colours (each setter: nothing when unchanged, else store and repaint)
  TColor SelectColor() const { return selectColor_; }
  void SetSelectColor(TColor Value) { SetColour(selectColor_, Value); }
  TColor EvenGridColor() const { return evenGridColor_; }
  void SetEvenGridColor(TColor Value) { SetColour(evenGridColor_, Value); }
  TColor OddGridColor() const { return oddGridColor_; }
  void SetOddGridColor(TColor Value) { SetColour(oddGridColor_, Value); }
  TColor CurrRowColor() const { return currRowColor_; }
  void SetCurrRowColor(TColor Value) { SetColour(currRowColor_, Value); }
  TColor FooterColor() const { return footerColor_; }
  void SetFooterColor(TColor Value) { SetColour(footerColor_, Value); }
  TColor WarningColor() const { return warningColor_; }
  void SetWarningColor(TColor Value) { SetColour(warningColor_, Value); }

  // ---- flags
  // A read-only grid refuses every edit and shows no editor.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value);
  bool HighLight() const { return highLight_; }
  void SetHighLight(bool Value) { highLight_ = Value; }
  // Fills the control beyond the cells so the table looks continuous.
  bool FullFill() const { return fullFill_; }
  void SetFullFill(bool Value);
  bool AllowSort() const { return allowSort_; }
  void SetAllowSort(bool Value) { allowSort_ = Value; }
  bool ReadSaveWidth() const { return readSaveWidth_; }
  void SetReadSaveWidth(bool Value) { readSaveWidth_ = Value; }
  std::string FormatStr() const { return {}; }
  void SetFormatStr(const std::string&) {}

  // ---- counts. FixedRows and FixedCols read the grid's own counts, which
  // the counts in force follow as far as RowCount and ColCount allow.
  int FixedRows() const { return ownFixedRows_; }
  void SetFixedRows(int Value) override;
  int FixedCols() const { return ownFixedCols_; }
  void SetFixedCols(int Value);
  // Raises "Columns count can't less than 1!" for a count below 1; brings
  // Columns to Value items (new ones with initial settings).
  void SetColCount(int Value);
  // Value 0 raises "ColCount can not less 1", a negative one "Grid index out
  // of range", both before any change.
  void SetRowCount(int Value) override;
  void DeleteRow(int ARow) override { TKWStringGrid::DeleteRow(ARow); }

  // ---- the collections: the grid keeps its own, assigned from those given
  TVXColumns* Columns() const { return columns_.get(); }
  void SetColumns(const TVXColumns& Value) { columns_->Assign(Value); }
  TRowFonts* RowFonts() const { return rowFonts_.get(); }
  void SetRowFonts(const TRowFonts& Value) { rowFonts_->Assign(Value); }
  // The column of ACol, null past the collection.
  TVXColumn* ColumnOf(int ACol) const {
    return ACol >= 0 && ACol < columns_->Count() ? columns_->GetColumn(ACol) : nullptr;
  }

  // ---- tree column: -1 for none; a value outside the columns becomes -1
  int ExpandFoldColIndex() const { return expandFoldColIndex_; }
  void SetExpandFoldColIndex(int Value);

  // ---- pager
  TvxPagerPanel* Pager() const { return pager_; }
  TAlign PagerAlign() const;
  void SetPagerAlign(TAlign Value);
  int PageCount() const;
  void SetPageCount(int Value);
  // The pager's page change (PageNo from 0): fires OnPage.
  void OnGridPage(int PageNo);

  // ---- events
  TGetCellStringEvent OnGetCellString;
  TSortEvent OnSort;
  TExpandEvent OnExpand;
  TFormatFootTextEvent OnFormatFootText;
  TPageEvent OnPage;
  TNotifyEvent OnListClick;

  // ---- row texts (TAB-separated fields)
  // Adds a row at Index (-1: appended) holding the fields of Text; an Index
  // among the title rows adds the row under them. Outside -1 .. RowCount:
  // "Index overflow", nothing changed.
  void AddItem(const std::string& Text, int Index);
  // Replaces the row's texts by the fields of Text and makes it current.
  void ChangeItem(const std::string& Text, int Index);
  // Empties and deletes the row; the row now at Index (or the last) becomes
  // current. The only row stays ("ColCount can not less 1").
  void RemoveItem(int Index);
  // The row's texts, each followed by a TAB; "" outside the rows.
  std::string GetRowString(int ARow) const;
  void SetRowString(int ARow, const std::string& Text);
  std::string GetTextMatrix(int ARow, int ACol) const { return Cells(ACol, ARow); }
  void SetTextMatrix(int ARow, int ACol, const std::string& Value) { SetCells(ACol, ARow, Value); }
  // The cell of the column named ColName; "" (or nothing written) without one.
  std::string GetCellText(const std::string& ColName, int ARow) const;
  using TKWStringGrid::SetCellText;
  void SetCellText(const std::string& ColName, int ARow, const std::string& Value);
  // The first row whose cell in ACol equals Value, letter case ignored.
  int LocateGrid(int ACol, const std::string& Value);
  // The first row whose cells in the TAB-separated columns Cols equal the
  // TAB-separated Values exactly.
  int LocateGrid(const std::string& Cols, const std::string& Values);
  void CopyCols(int Source, int Dest);
  // The summed widths exceed the client width and a horizontal bar is allowed.
  bool HasHScroll() const;
  void HideEditor() { TCustomGrid::HideEditor(); }
  // The editor's Enter: the next shown cell right of the current one, else
  // the first shown one of the next shown rows; nothing when there is none.
  void MoveToNextShownCell();
  // The pop-up the editor's button last opened (null once it is gone).
  TCustomForm* CurrentPopup() const { return currentPopup_; }

  // ---- footer
  void ReCalculate(int ACol, int ARow) override;
  // The column's total over the data rows (folded rows included).
  double CalcauteFootSum(int ACol, TCalculateType Kind);

  // ---- tree rows and row metadata
  void SetLayer(int ARow, int Layer);
  int GetLayer(int ARow) const;
  void SetIsFilled(int ARow, int Value);
  // 1 for rows outside the grid and rows that take no part in a tree.
  int GetIsFilled(int ARow) const;
  void SetRowState(int ARow, int Value);
  int GetRowState(int ARow) const;
  // The row's font: the row-font item of its state, else the grid's font.
  const TFont& RowStateFont(int ARow) const;
  // The banding index: the row's own unless the tree renumbered it.
  int ExpandGetRowIndex(int ARow) const;
  // Numbers the shown data rows from FixedRows; hidden rows get none.
  void ReIndexRowIndex();
  // 0: no box; 1: expanded (minus); 2: folded (plus).
  int ExpandFoldMark(int ARow) const;
  void Expand(int ARow);
  void Fold(int ARow);
  // A press at X in the box column of the row's layer folds or expands it.
  void ExpandMouseDown(int ACol, int ARow, int X, int Y);
  void DrawExpandFoldCell(const TRect& Rect, const std::string& Text, int Layer, int Mark, int Y);
  void DrawExpandFold(gdi::Dc& DC, int X, int Y, bool Expanded);

  // ---- painting
  // The remainder of X by Y as repeated subtraction gives it (X when X < Y).
  static double Mod(double X, double Y);
  // A row is odd when its banding index is (negative indexes are odd).
  bool IsOddRow(int ARow) const;
  void DrawCell(int ACol, int ARow, const TRect& Rect);
  void DrawTopFixed(int ACol, int ARow, const TRect& Rect);
  void DrawLeftFixed(int ACol, int ARow, const TRect& Rect);
  void DrawFootText(int ACol, const TRect& Rect);
  void DrawOutGridCell();
  // Draws Text in Rect with DrawText's word break and end ellipsis, the line
  // breaks normalised first.
  void WriteTextEh(gdi::Dc& DC, const TRect& Rect, bool FillRect, const std::string& Text, TColHorAlign Alignment,
                   TRowVerAlign Layout, bool MultyL, bool EndEllipsis, int LeftMarg, int RightMarg,
                   bool RightToLeftAlignment, bool RightToLeftReading);
  // Where a text starts in the cell: Kind 1-3 horizontally (left, centre,
  // right), 4-6 vertically (top, middle, bottom), else 0.
  virtual int CalculatePos(int ACol, int ARow, const std::string& Text, int Kind);

  intptr_t Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) override;

  // The stored properties, in the order a stored form sets them (RowCount
  // and ColCount before the fixed counts that need them).
  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }

  // ---- stored grid data and saved column widths (vx_grid_store.cpp)
  // The key below HKEY_CURRENT_USER under which a grid's widths are saved,
  // followed by its GridSelfID; the value is "ColWidths".
  static constexpr const char* kSavedWidthsKey = "\\Software\\Quillmark\\VXGRID\\";
  // The grid's Name preceded by the Names of its parents, outermost first.
  std::string GridSelfID() const;
  // Remembers, restores and forgets the column widths in the per-user
  // settings store, while the grid has a parent. SaveProperty and
  // ReadProperty act only while ReadSaveWidth is on and ignore the store's
  // failures; DeleteProperty confirms once the widths are gone, and otherwise
  // shows the store's error.
  void SaveProperty();
  void ReadProperty();
  void DeleteProperty();
  // ---- end of stored grid data

 protected:
  // ---- stored grid data (vx_grid_store.cpp)
  void DefineProperties(TFiler& Filer) override;
  void ReadItems(sys::TStream& Stream);
  void WriteItems(sys::TStream& Stream);
  void ReadVersion1(sys::TStream& Stream);
  // The full key of the saved widths; "" when the grid keeps none (no
  // parent, or an id that cannot name a single key of the store).
  std::string SavedWidthsKey() const;
  // ---- end of stored grid data

  void Paint() override;
  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
  TInplaceEdit* CreateEditor() override;
  bool CanEditShow() const override;
  bool CanEditAcceptKey(WideChar Key) override;
  bool CanEditModify() override;
  bool SelectCell(int ACol, int ARow) override;
  void TopLeftChanged() override;
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void FocusCell(int ACol, int ARow, bool MoveAnchor) override;
  // Final: the row-text stores call it directly (StoreCellTextReporting).
  void DataChanged(int ACol, int FromRow) final;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  // A character typed on the grid opens the editor and reaches it as if
  // typed there (the editor's filter and date typing).
  void DefaultCharAction(WideChar Key, QKeyEvent* e, const BaseHandler& base) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool HandleEvent(QEvent* e, const BaseHandler& base) override;
  void WMHScroll(int ScrollCode, int Pos) override;
  void WMVScroll(int ScrollCode, int Pos) override;

 private:
  class ColumnsHost;
  friend class TVXInplaceEdit;

  void SetCurrentPopup(TCustomForm* Popup);

  void SetColour(TColor& Field, TColor Value);
  // The texts between TABs; what follows the last TAB counts when it is not
  // empty or when KeepLast.
  static std::vector<std::string_view> SplitFields(std::string_view Text, bool KeepLast);
  // Writes Text's fields (as SplitFields cuts them) into the row's cells
  // from column 0; fields past the last column are left out. The row is
  // repainted once unless the caller has the whole grid repainted anyway.
  enum class TRowRepaint { Row, ByCaller };
  void StoreFields(int ARow, std::string_view Text, bool KeepLast, TRowRepaint Repaint = TRowRepaint::Row);
  void MarkFilled(int ARow);
  // Runs body with AutoCal off, restoring it (and its recalculation) after.
  template <class F>
  void WithoutAutoCal(F&& body);
  // The column's settings refuse editing; a cell past the columns asks to
  // reset ColCount.
  bool ColumnEditable(bool& Known);
  bool ColumnShown(int ACol) const;
  bool RowShown(int ARow) const { return RowHeights(ARow) > 0; }
  // The number the footer reads from a cell (0 for none).
  double FootValue(int ACol, int ARow) const;
  static double FootValueIn(const TKWDataRow* Row, int ACol) {
    // A short inline text is read with its cell's bytes, here: a grid
    // loading rows under AutoCal reads a cell of each summed column per row.
    double value;
    if (const TKWCellText* cell = Row ? Row->DenseText(ACol) : nullptr;
        cell && cell->InlineSize() >= 0 &&
        ReadPlainFootWord(cell->Bytes(), static_cast<std::size_t>(cell->InlineSize()), value))
      return value;
    return FootValueOfText(Row, ACol);
  }
  // FootValueIn for a cell whose bytes gave no number.
  static double FootValueOfText(const TKWDataRow* Row, int ACol);
  // The cell's text without a copy ("" for a cell without one).
  std::string_view CellView(int ACol, int ARow) const;
  // The hidden metadata cell as an integer; Fallback when empty or no number.
  int MetaInt(int ARow, int ACol, int Fallback) const;
  void SetMeta(int ARow, int ACol, int Value);
  // The cell under a client point, walked as the mouse handlers do: rows
  // step by height + RowLine, scrolled columns are hit only Margin pixels
  // inside their edges.
  TGridCoord HitCell(int X, int Y, int RowLine, int Margin) const;
  // The same walk, each axis found or not on its own (-1).
  TGridCoord HitAxes(int X, int Y, int RowLine, int Margin) const;
  // The right button's release over a title row opens the title menu.
  void TitleMenuClick(int X, int Y);
  // The double-click on a title cell that cycles the column's sort mark;
  // true when the base must not see the click.
  bool SortClick(int X, int Y);
  // Navigation over shown columns and rows; -1 when none.
  int NextShownCol(int From, int Step) const;
  int NextShownRow(int From, int Step) const;
  // The merge area of a title cell and its origin cell; Merged tells
  // whether the cell belongs to a merge area.
  TRect MergeArea(int ACol, int ARow, TGridCoord& Origin, bool& Merged) const;
  void DrawDataCell(int ACol, int ARow, const TRect& Rect);
  void DrawCellText(int ACol, int ARow, const TRect& Rect, const std::string& Text, TVXColumn* Column);
  void DrawSortMark(const TRect& A, int TextWidth, TColSort Sort);
  void DrawFooter(int Bottom);
  void PlacePager();
  TColor ParityColor(bool Odd) const { return Odd ? evenGridColor_ : oddGridColor_; }
  void FillSolid(const TRect& R, TColor Color);
  void Line(int X1, int Y1, int X2, int Y2, TColor Color);

  TColor currRowColor_ = 0xE6E6C4, selectColor_ = 0x0E5B78, evenGridColor_ = 0xFFFFFF, oddGridColor_ = 0xEFF3F7;
  bool readOnly_ = true, highLight_ = false, fullFill_ = true, allowSort_ = false, readSaveWidth_ = false;
  int ownFixedRows_ = 1, ownFixedCols_ = 1;
  int expandFoldColIndex_ = -1;
  TColor footerColor_ = 0, warningColor_ = clBlack;
  std::unique_ptr<ColumnsHost> host_;
  std::unique_ptr<TVXColumns> columns_;
  std::unique_ptr<TRowFonts> rowFonts_;
  TvxPagerPanel* pager_ = nullptr;  // owned as a child component
  // The summed columns' values and running sums, data row 0 being row
  // FixedRows.
  TFootTotals footTotals_;
  // DataChanged for one cell (ACol >= 0). Every cell a row text stores
  // passes here, mostly for a column no total keeps: that case is inline.
  void CellChanged(int ACol, int ARow) {
    if (ARow >= ownFixedRows_ && footTotals_.Keeps(ACol)) KeptCellChanged(ACol, ARow);
  }
  void KeptCellChanged(int ACol, int ARow) {
    footTotals_.CellChanged(ACol, static_cast<std::size_t>(ARow - ownFixedRows_), [&] { return FootValue(ACol, ARow); });
  }
  // ReCalculate's lists of the columns the footer computes, kept between
  // calls (a grid loading rows totals after each one) with what they were
  // found from. They hold while no kind was set since (the stamp), the
  // counts are the same and each listed column is still where it was, of
  // the kind it was: a column the footer did not compute then could only
  // become one through its kind being set.
  struct TComputedColumns {
    struct Entry {
      int col;
      TVXColumn* column;
      TCalculateType kind;
    };
    std::vector<Entry> computed;
    std::vector<int> summed;  // the columns of computed summed or averaged
    std::uint64_t stamp = 0;
    int colCount = -1, columnCount = -1;
  };
  // Lists the columns anew unless the kept lists still hold.
  void FindComputedColumns(TComputedColumns& Lists) const;
  // ReCalculate(-1, -1) of a grid whose one new row is the last, the totals
  // of the rows before it kept (a grid loading rows): adds that row's values
  // and sets the footers. False when the totals are not so: the full
  // recalculation is due.
  bool ReCalculateAppendedRow(bool& Repaint);
  // A summed or averaged column's figure from its sum over Rows data rows.
  static double SummedFigure(TCalculateType Kind, double Sum, int Rows) {
    if (Kind == ctSum) return Sum;
    return Sum == 0 ? 0 : Sum / Rows;
  }
  TComputedColumns computedColumns_;
  // The merge areas painted in the paint under way: each paints once.
  std::vector<TGridCoord> mergesPainted_;
  TCustomForm* currentPopup_ = nullptr;  // weak
};

}  // namespace vcl
