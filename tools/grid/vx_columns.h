// The data-entry grid's per-column settings (TVXColumn in TVXColumns) and its
// row fonts (TRowFontItem in TRowFonts). The collections reach their grid
// through TVXColumnsHost, so they are usable (and testable) before and
// without a grid: without a host, widths read 0 and nothing is repainted.
#pragma once

#include <QVariant>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/string_list.h"
#include "platform/vcl/collection.h"
#include "platform/vcl/graphics.h"

class TItemObject;

namespace vcl {

class TVXGrid;
class TVXColumn;

enum TEditType : unsigned char { vxNone, vxEdit, vxComboBox, vxDateTime, vxTime, vxComboList, vxDropGrid };
enum TColHorAlign : unsigned char { haLeft, haRight, haCenter };
enum TRowVerAlign : unsigned char { vaTop, vaMiddle, vaBottom };
enum TColSort : unsigned char { csNone, csAsc, csDesc };
enum TCharType : unsigned char {
  gtNormal,
  gtCharacter,
  gtLetter,
  gtPlus,
  gtNegative,
  gtInteger,
  gtPlusFloat,
  gtNegativeFloat,
  gtFloat,
  gtID,
  gtSelfDefine
};
enum TCharCase : unsigned char { gcNormal, gcUpperCase, gcLowerCase };
enum TCalculateType : unsigned char { ctNone, ctSum, ctAvg, ctCount };
enum euYwComBoItem : unsigned char { cbItem1, cbItem2, cbItem3, cbItem4, cbItem5, cbItem6, cbItem7 };

namespace vx_texts {
inline constexpr const char* kInvalidPropertyValue = "Invalidate property value.";
inline constexpr const char* kListIndexOverflow = "Index overflow!";
inline constexpr const char* kCharTypeUndefined = "数据类型未定义";
inline constexpr const char* kColumnsCountTooSmall = "Columns count can't less than 1!";
}  // namespace vx_texts

// What the column and row-font lists use of their grid.
class TVXColumnsHost {
 public:
  virtual ~TVXColumnsHost() = default;
  virtual void Invalidate() = 0;
  virtual int ColWidth(int ACol) const = 0;
  virtual void SetColWidth(int ACol, int Value) = 0;
  virtual void SetTitleCell(int ACol, const std::string& Text) = 0;  // the cell (ACol, 0)
  virtual void ReCalculate(int ACol, int ARow) = 0;
  virtual bool HasFooter() const = 0;
  virtual bool AutoCal() const = 0;
  virtual int DefaultColWidth() const = 0;
  virtual const TFont& Font() const = 0;
  virtual int ColCount() const = 0;
  virtual void SetColCount(int Value) = 0;
  // The data-entry grid itself, when the host is one.
  virtual TVXGrid* VXGrid() const { return nullptr; }
};

// The letters allowed by a character type; null for the types that leave
// ValidChar as the module set it (gtNormal, gtSelfDefine).
const char* ValidCharsOf(TCharType Type);

class TVXColumns;

class TVXColumn : public TCollectionItem {
 public:
  using TButtonDownEvent = std::function<void(TVXGrid* Grid, TVXColumn* AColumn, bool& DoDefault)>;

  explicit TVXColumn(TCollection* Collection);
  ~TVXColumn() override;

  // The initial values of every setting (new fonts, an empty list).
  void SetDefaultValue();
  // Copies another column's settings (see the .cpp for what and in which order).
  void Assign(const TCollectionItem& Source) override;

  TEditType EditType() const { return editType_; }
  void SetEditType(TEditType Value);
  const TFont& ColumnFont() const { return *titleFont_; }
  const TFont& GetTitleFont() const { return *titleFont_; }
  void SetTitleFont(const TFont& Value);
  void SetColumnFont(const TFont& Value) { SetTitleFont(Value); }
  TColHorAlign ColHorAlign() const { return colHorAlign_; }
  void SetColHorAlign(TColHorAlign Value);
  TRowVerAlign RowVerAlign() const { return rowVerAlign_; }
  void SetRowVerAlign(TRowVerAlign Value);
  TColSort ColSort() const { return colSort_; }
  void SetColSort(TColSort Value);
  const std::string& SortField() const { return sortField_; }
  void SetSortField(const std::string& Value) { sortField_ = Value; }
  TCharType CharType() const { return charType_; }
  // Raises "数据类型未定义" for a value outside the enumeration.
  void SetCharType(TCharType Value);
  TCharCase CharCase() const { return charCase_; }
  void SetCharCase(TCharCase Value);
  euYwComBoItem KeyItem() const { return keyItem_; }
  void SetKeyItem(euYwComBoItem Value) { keyItem_ = Value; }
  const std::string& TitleString() const { return title_; }
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& Value);
  void SetTitleString(const std::string& Value) { SetTitle(Value); }
  int ColumnWidth() const { return GetColWidth(); }
  int GetColWidth() const;
  void SetColWidth(int Value);
  void SetColumnWidth(int Value) { SetColWidth(Value); }
  bool Merged() const { return merged_; }
  void SetMerged(bool Value);
  // Negative counts raise "Invalidate property value."; while a count is 0
  // its order stays 0.
  int RowMergeCount() const { return rowMergeCount_; }
  void SetRowMergeCount(int Value);
  int RowMergeOrder() const { return rowMergeOrder_; }
  void SetRowMergeOrder(int Value);
  int ColMergeCount() const { return colMergeCount_; }
  void SetColMergeCount(int Value);
  int ColMergeOrder() const { return colMergeOrder_; }
  void SetColMergeOrder(int Value);
  bool ColumnVisible() const { return columnVisible_; }
  void SetColumnVisible(bool Value);
  bool EditButtonVisible() const { return editButtonVisible_; }
  void SetEditButtonVisible(bool Value) { editButtonVisible_ = Value; }
  // A DigLen that leaves no room under a set MaxLen is stored as 0.
  int DigLen() const { return digLen_; }
  void SetDigLen(int Value);
  int MaxLen() const { return maxLen_; }
  void SetMaxLen(int Value) { maxLen_ = Value; }
  const std::string& ValidChar() const { return validChar_; }
  void SetValidChar(const std::string& Value) { validChar_ = Value; }
  TVXGrid* DropGrid() const { return dropGrid_; }
  void SetDropGrid(TVXGrid* Value) { dropGrid_ = Value; }
  const std::string& FootText() const;
  void SetFootText(const std::string& Value);
  // The footer shows Value with Digits digits after the point (as
  // FormatFootTotal writes it). The text is written when first read: a grid
  // loading rows one by one totals after each row, and nobody reads most of
  // those totals. Answers whether the text may have changed; without
  // Repaint the caller repaints the footer (once for several columns).
  bool SetFootTotal(double Value, int Digits, bool Repaint = true) {
    // The same bits and digits write the same text (-0 differs from 0).
    // Inline: a grid loading rows under AutoCal sets each footer per row.
    if (footTotal_ && std::memcmp(&footTotal_->value, &Value, sizeof Value) == 0 && footTotal_->digits == Digits)
      return false;
    footTotal_ = TFootTotal{Value, Digits};
    footTextStale_ = true;
    if (Repaint) RepaintIfFooter();
    return true;
  }
  TCalculateType CalType() const { return calType_; }
  void SetCalType(TCalculateType Value);
  // Changes whenever SetCalType changes a column's kind, in any grid: the
  // only way a column becomes one the footer computes.
  static std::uint64_t CalTypesStamp() { return calTypesStamp_; }
  const TFont& FootFont() const { return *footFont_; }
  void SetFootFont(const TFont& Value);
  bool MultyLine() const { return multyLine_; }
  void SetMultyLine(bool Value);
  const std::string& Name() const { return name_; }
  void SetName(const std::string& Value) { name_ = Value; }
  // The width the column gets back when shown again (see SetColumnVisible).
  int SavedWidth() const { return savedWidth_; }
  void SetSavedWidth(int Value) { savedWidth_ = Value; }
  int LocatedIndex() const { return locatedIndex_; }
  // -1 (none) or an index of the list; anything else raises "Index overflow!".
  void SetLocatedIndex(int Value);

  TButtonDownEvent OnButtonDown;
  TNotifyEvent OnChange;

  // ---- list items: each entry's text is its first value, its object the
  // record of all seven values.
  const sys::TStringList& ListItems() const { return items_; }
  int ListItemCount() const { return items_.Count(); }
  void AddListItem(const std::string& Item1, const std::string& Item2, const std::string& Item3,
                   const std::string& Item4, const std::string& Item5, const std::string& Item6,
                   const std::string& Item7);
  // Raises "Index overflow!" outside the list.
  void DeleteListItem(int Index);
  void ClearListItem();
  // The first item whose key value (KeyItem) equals Key, texts compared
  // without case; -1 when none. Also sets LocatedIndex.
  int LocateComboxByKey(const QVariant& Key);
  // The value at Index (0..6) of the located item; the integer 0 when none
  // is located or Index is outside.
  QVariant GetComboxItems(int Index) const;

  TVXColumns* Columns() const;

 private:
  TVXColumnsHost* Host() const;
  void Repaint() const;
  void RepaintIfFooter() const;
  TItemObject* ItemRecord(int Index) const;

  TColHorAlign colHorAlign_ = haLeft;
  TRowVerAlign rowVerAlign_ = vaMiddle;
  TColSort colSort_ = csNone;
  TCharType charType_ = gtNormal;
  TCharCase charCase_ = gcNormal;
  euYwComBoItem keyItem_ = cbItem1;
  std::string sortField_, validChar_, title_, name_;
  // The total the footer shows, when it shows one; footText_ is written
  // from it on the first read.
  struct TFootTotal {
    double value;
    int digits;
  };
  mutable std::string footText_;
  std::optional<TFootTotal> footTotal_;
  mutable bool footTextStale_ = false;
  std::unique_ptr<TFont> titleFont_, footFont_;
  TEditType editType_ = vxNone;
  sys::TStringList items_;  // objects: owned TItemObject records
  TVXGrid* dropGrid_ = nullptr;
  bool merged_ = false, editButtonVisible_ = false, multyLine_ = false, columnVisible_ = true;
  int rowMergeCount_ = 1, rowMergeOrder_ = 0, colMergeCount_ = 1, colMergeOrder_ = 0;
  int digLen_ = 0, maxLen_ = 0;
  int savedWidth_ = 50;
  int locatedIndex_ = -1;
  TCalculateType calType_ = ctNone;
  static inline std::uint64_t calTypesStamp_ = 0;
};

class TVXColumns : public TCollection {
 public:
  explicit TVXColumns(TVXColumnsHost* Grid);

  TVXColumnsHost* Grid() const { return grid_; }
  // List-index error outside the collection.
  TVXColumn* GetColumn(int Index) const { return static_cast<TVXColumn*>(Items(Index)); }
  void SetColumn(int Index, const TVXColumn& Column);
  // Exact, case-sensitive match on Name; null / -1 when no column has it.
  TVXColumn* GetColumnByName(const std::string& Name) const;
  int GetColIndex(const std::string& Name) const;
  // The first column named Name assigns Column; nothing without one.
  void SetColumnByName(const std::string& Name, const TVXColumn& Column);
  TVXColumn* AddColumn() { return static_cast<TVXColumn*>(Add()); }

  // Takes the source's columns, count included, and brings the grid's
  // ColCount to it. An empty source raises "Columns count can't less than
  // 1!" and changes nothing: the grid always has one column per item.
  void Assign(const TCollection& Source) override;

 protected:
  // Any change of the columns repaints the grid.
  void Update(TCollectionItem* Item) override;

 private:
  TVXColumnsHost* grid_;
};

class TRowFontItem : public TCollectionItem {
 public:
  // The font starts as a copy of the grid's font.
  explicit TRowFontItem(TCollection* Collection);

  const TFont& Font() const { return font_; }
  void SetRowFont(const TFont& Value);
  void SetFont(const TFont& Value) { SetRowFont(Value); }
  void Assign(const TCollectionItem& Source) override;

 private:
  TVXColumnsHost* Host() const;
  TFont font_;
};

class TRowFonts : public TCollection {
 public:
  explicit TRowFonts(TVXColumnsHost* Grid);

  TVXColumnsHost* Grid() const { return grid_; }
  // Null outside 0 .. Count - 1.
  TRowFontItem* GetFontItem(int Index) const;
  // Outside the collection a new item is appended and takes Item instead.
  void SetFontItem(int Index, const TRowFontItem& Item);
  void Assign(const TCollection& Source) override;

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  TVXColumnsHost* grid_;
};

}  // namespace vcl
