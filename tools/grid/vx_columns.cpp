/*
 * Implements the data-entry grid's per-column settings and row fonts, keeping each setting on the
 * item and passing visible changes to the grid through TVXColumnsHost. Most column setters
 * compare, store and call Repaint, which invalidates the host only when the column sits in a
 * TVXColumns that has one. Width, title and visibility instead write through to the host's column
 * at the item's Index(). Each column owns the records behind its combo list and frees them in
 * ClearListItem. The Assign methods copy through setters inside a BeginUpdate/EndUpdate bracket,
 * and TVXColumns::Assign keeps the grid's ColCount equal to the item count.
 */
#include "tools/grid/vx_columns.h"

#include <cstring>

#include "platform/base/exception.h"
#include "tools/controls/combo_box.h"
#include "tools/grid/vx_footer.h"

namespace vcl {

namespace {

// The allowed-character sets that ValidCharsOf hands out for gtLetter, gtCharacter and gtID;
// SetCharType copies them into the column's ValidChar.
constexpr const char* kLetters = "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz";
constexpr const char* kCharacters =
    "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz 1234567890-=\\|+_)(*&^%$#@!~`[]{}'\"/?.>,<";
constexpr const char* kIdChars = "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz0123456789-";

// A width of 5 or less is no width to come back to.
constexpr int kSmallestRestoredWidth = 6;

// Each call builds a separate font. SetDefaultValue copies the foot font from it, so the two start
// alike but change independently.
std::unique_ptr<TFont> NewTitleFont() {
  auto font = std::make_unique<TFont>();
  font->SetCharset(134);  // GB2312
  font->SetName("宋体");
  font->SetSize(9);
  return font;
}

// Strings and byte arrays count as text, so LocateComboxByKey compares them as upper-cased
// strings; a key of any other type is compared as a QVariant.
bool IsText(const QVariant& v) {
  const auto id = v.typeId();
  return id == QMetaType::QString || id == QMetaType::QByteArray;
}

// Only negatives raise. Zero is accepted, and while a count is 0 its order setter pins the order
// to 0.
void CheckMergeCount(int Value) {
  if (Value < 0) throw sys::Exception(vx_texts::kInvalidPropertyValue);
}

// Pairwise assignment, surplus items deleted from the end, missing ones added.
void AssignItems(TCollection& Target, const TCollection& Source) {
  // Example: a target of 5 items and a source of 3 assigns items 0..2, then deletes items 4 and 3.
  // A target of 2 and a source of 4 assigns items 0..1, then adds two items that each assign from
  // the source.
  const int common = std::min(Target.Count(), Source.Count());
  for (int i = 0; i < common; ++i) Target.Items(i)->Assign(*Source.Items(i));
  Target.BeginUpdate();
  while (Target.Count() > Source.Count()) Target.Delete(Target.Count() - 1);
  Target.EndUpdate();
  for (int i = common; i < Source.Count(); ++i) Target.Add()->Assign(*Source.Items(i));
}

}  // namespace

// The switch has no default, so only a value outside the enumeration reaches the throw below. The
// null cases tell SetCharType to keep the current ValidChar.
const char* ValidCharsOf(TCharType Type) {
  switch (Type) {
    case gtNormal:
    case gtSelfDefine:
      return nullptr;
    case gtCharacter:
      return kCharacters;
    case gtLetter:
      return kLetters;
    case gtPlus:
      return "0123456789";
    case gtNegative:
    case gtInteger:
      return "-0123456789";
    case gtPlusFloat:
      return ".0123456789";
    case gtNegativeFloat:
    case gtFloat:
      return "-.0123456789";
    case gtID:
      return kIdChars;
  }
  throw sys::Exception(vx_texts::kCharTypeUndefined);
}

// ---------------------------------------------------------------- TVXColumn

TVXColumn::TVXColumn(TCollection* Collection) : TCollectionItem(Collection) { SetDefaultValue(); }

// The records behind the list entries belong to the column, so they are deleted here along with
// the entries.
TVXColumn::~TVXColumn() { ClearListItem(); }

TVXColumns* TVXColumn::Columns() const { return dynamic_cast<TVXColumns*>(Collection()); }

TVXColumnsHost* TVXColumn::Host() const {
  const TVXColumns* columns = Columns();
  return columns ? columns->Grid() : nullptr;
}

// Does nothing when the column has no host, either because it is outside a TVXColumns or because
// its columns have no grid.
void TVXColumn::Repaint() const {
  if (auto* grid = Host()) grid->Invalidate();
}

// Footer-only changes repaint only when the grid actually shows a footer.
void TVXColumn::RepaintIfFooter() const {
  if (auto* grid = Host(); grid && grid->HasFooter()) grid->Invalidate();
}

// Fields are written directly, without Repaint or any host call. The list is cleared, and both
// fonts are replaced with new objects.
void TVXColumn::SetDefaultValue() {
  colHorAlign_ = haLeft;
  rowVerAlign_ = vaMiddle;
  colSort_ = csNone;
  charType_ = gtNormal;
  charCase_ = gcNormal;
  keyItem_ = cbItem1;
  editType_ = vxNone;
  merged_ = false;
  rowMergeCount_ = 1;
  rowMergeOrder_ = 0;
  colMergeCount_ = 1;
  colMergeOrder_ = 0;
  columnVisible_ = true;
  editButtonVisible_ = false;
  multyLine_ = false;
  calType_ = ctNone;
  savedWidth_ = 50;
  locatedIndex_ = -1;
  sortField_.clear();
  validChar_.clear();
  title_.clear();
  footText_.clear();
  footTotal_.reset();
  footTextStale_ = false;
  name_.clear();
  digLen_ = 0;
  maxLen_ = 0;
  dropGrid_ = nullptr;
  ClearListItem();
  titleFont_ = NewTitleFont();
  footFont_ = std::make_unique<TFont>(*titleFont_);
}

void TVXColumn::SetEditType(TEditType Value) {
  if (editType_ == Value) return;
  editType_ = Value;
  Repaint();
}

// Title and footer fonts repaint whatever the footer: the title font shows in
// every grid.
void TVXColumn::SetTitleFont(const TFont& Value) {
  // Skips the case where the caller passes the column's own font back in.
  if (&Value == titleFont_.get()) return;
  titleFont_->Assign(Value);
  Repaint();
}

void TVXColumn::SetFootFont(const TFont& Value) {
  if (&Value == footFont_.get()) return;
  footFont_->Assign(Value);
  Repaint();
}

void TVXColumn::SetColHorAlign(TColHorAlign Value) {
  colHorAlign_ = Value;
  Repaint();
}

void TVXColumn::SetRowVerAlign(TRowVerAlign Value) {
  rowVerAlign_ = Value;
  Repaint();
}

void TVXColumn::SetColSort(TColSort Value) {
  colSort_ = Value;
  Repaint();
}

void TVXColumn::SetCharType(TCharType Value) {
  const char* chars = ValidCharsOf(Value);  // raises before anything changes
  charType_ = Value;
  // For gtNormal and gtSelfDefine the earlier ValidChar survives, including a set made with
  // SetValidChar.
  if (chars) validChar_ = chars;
}

void TVXColumn::SetCharCase(TCharCase Value) {
  if (charCase_ == Value) return;
  charCase_ = Value;
  Repaint();
}

void TVXColumn::SetTitle(const std::string& Value) {
  if (title_ == Value) return;
  title_ = Value;
  if (auto* grid = Host()) {
    grid->SetTitleCell(Index(), Value);
    grid->Invalidate();
  }
}

// Reads 0 when there is no host, which is why Assign copies the width only from a source that has
// a host.
int TVXColumn::GetColWidth() const {
  auto* grid = Host();
  return grid ? grid->ColWidth(Index()) : 0;
}

void TVXColumn::SetColWidth(int Value) {
  if (auto* grid = Host()) grid->SetColWidth(Index(), Value);
}

void TVXColumn::SetMerged(bool Value) {
  if (merged_ == Value) return;
  merged_ = Value;
  Repaint();
}

void TVXColumn::SetRowMergeCount(int Value) {
  if (rowMergeCount_ == Value) return;
  CheckMergeCount(Value);
  rowMergeCount_ = Value;
  Repaint();
}

void TVXColumn::SetRowMergeOrder(int Value) {
  if (rowMergeOrder_ == Value) return;
  // The early return above has already ruled out an order of 0. So with a count of 0,
  // SetRowMergeOrder(3) stores 0 and does not repaint.
  if (rowMergeCount_ == 0) {
    rowMergeOrder_ = 0;
    return;
  }
  rowMergeOrder_ = Value;
  Repaint();
}

void TVXColumn::SetColMergeCount(int Value) {
  if (colMergeCount_ == Value) return;
  CheckMergeCount(Value);
  colMergeCount_ = Value;
  Repaint();
}

void TVXColumn::SetColMergeOrder(int Value) {
  if (colMergeOrder_ == Value) return;
  if (colMergeCount_ == 0) {
    colMergeOrder_ = 0;
    return;
  }
  colMergeOrder_ = Value;
  Repaint();
}

void TVXColumn::SetColumnVisible(bool Value) {
  if (columnVisible_ == Value) return;
  columnVisible_ = Value;
  auto* grid = Host();
  if (!grid) return;
  // Hiding saves the host's current width and sets the width to -1. Showing restores the saved
  // width, or the grid's DefaultColWidth when the saved width is below 6 (for example 4). Without
  // a host only the flag changes.
  if (!Value) {
    savedWidth_ = grid->ColWidth(Index());
    grid->SetColWidth(Index(), -1);
  } else {
    grid->SetColWidth(Index(), savedWidth_ >= kSmallestRestoredWidth ? savedWidth_ : grid->DefaultColWidth());
  }
}

void TVXColumn::SetDigLen(int Value) {
  if (digLen_ == Value) return;
  // With MaxLen 5, a Value of 4 gives 4 + 1 >= 5 and is stored as 0, while 3 is kept. A MaxLen of
  // 0 sets no limit.
  digLen_ = (maxLen_ != 0 && Value + 1 >= maxLen_) ? 0 : Value;
  Repaint();
}

// Whenever the text is stale, a total is present, because SetFootTotal sets both together. The
// mutable members let this const read write the text once and clear the flag.
const std::string& TVXColumn::FootText() const {
  if (footTextStale_) {
    footText_ = FormatFootTotal(footTotal_->value, footTotal_->digits);
    footTextStale_ = false;
  }
  return footText_;
}

void TVXColumn::SetFootText(const std::string& Value) {
  // Comparing through FootText() first formats any pending total. Resetting footTotal_ afterwards
  // means a later SetFootTotal with the old value is no longer skipped as unchanged.
  if (FootText() == Value) return;
  footText_ = Value;
  footTotal_.reset();
  RepaintIfFooter();
}

void TVXColumn::SetCalType(TCalculateType Value) {
  if (calType_ == Value) return;
  calType_ = Value;
  // The shared stamp moves on every real change, even without a host. A whole-grid recalculation
  // (-1, -1) runs only under AutoCal and only for a type other than ctNone.
  ++calTypesStamp_;
  if (auto* grid = Host(); grid && grid->AutoCal() && Value != ctNone) grid->ReCalculate(-1, -1);
}

void TVXColumn::SetMultyLine(bool Value) {
  if (multyLine_ == Value) return;
  multyLine_ = Value;
  Repaint();
}

// ---- list items

TItemObject* TVXColumn::ItemRecord(int Index) const { return static_cast<TItemObject*>(items_.Objects(Index)); }

void TVXColumn::AddListItem(const std::string& Item1, const std::string& Item2, const std::string& Item3,
                            const std::string& Item4, const std::string& Item5, const std::string& Item6,
                            const std::string& Item7) {
  // The unique_ptr frees the record if AddObject throws, and is released only once the list holds
  // the pointer. The entry's text is Item1, and the record holds all seven values at indices 0..6.
  auto record = std::make_unique<TItemObject>();
  const std::string* values[] = {&Item1, &Item2, &Item3, &Item4, &Item5, &Item6, &Item7};
  for (int i = 0; i < 7; ++i) record->SetItem(i, QString::fromStdString(*values[i]));
  items_.AddObject(Item1, record.get());
  record.release();  // owned by the list from here
}

void TVXColumn::DeleteListItem(int Index) {
  // Checks the bounds before anything is freed, so a bad index leaves the list untouched.
  if (Index < 0 || Index >= items_.Count()) throw sys::Exception(vx_texts::kListIndexOverflow);
  delete ItemRecord(Index);
  items_.Delete(Index);
}

void TVXColumn::ClearListItem() {
  for (int i = 0; i < items_.Count(); ++i) delete ItemRecord(i);
  items_.Clear();
}

int TVXColumn::LocateComboxByKey(const QVariant& Key) {
  // Reset first, so a search that fails also clears an earlier location. Example: with KeyItem
  // cbItem2, the key "abc" matches an item whose second value is "ABC".
  locatedIndex_ = -1;
  const bool textKey = IsText(Key);
  const QString upperKey = textKey ? Key.toString().toUpper() : QString();
  for (int i = 0; i < items_.Count(); ++i) {
    const QVariant value = ItemRecord(i)->GetItem(keyItem_);
    const bool match = textKey ? value.toString().toUpper() == upperKey : value == Key;
    if (match) {
      locatedIndex_ = i;
      break;
    }
  }
  return locatedIndex_;
}

void TVXColumn::SetLocatedIndex(int Value) {
  if (Value < -1 || Value >= items_.Count()) throw sys::Exception(vx_texts::kListIndexOverflow);
  locatedIndex_ = Value;
}

QVariant TVXColumn::GetComboxItems(int Index) const {
  // Also answers the integer 0 when Index is outside 0..6. A located index always lies within the
  // list, because only the search and SetLocatedIndex write it.
  if (locatedIndex_ == -1 || Index < 0 || Index > 6) return QVariant(0);
  return ItemRecord(locatedIndex_)->GetItem(Index);
}

// ---- assignment

// Copies through the setters, in this order; MaxLen goes before DigLen so
// that the copy's DigLen is limited by the same MaxLen as the source's.
// KeyItem, FootText, Name, DropGrid, MultyLine, OnChange, SavedWidth and
// LocatedIndex stay the target's own.
void TVXColumn::Assign(const TCollectionItem& Source) {
  const auto* src = dynamic_cast<const TVXColumn*>(&Source);
  // Sources that are not columns go to the base Assign unchanged.
  if (!src) {
    TCollectionItem::Assign(Source);
    return;
  }
  TCollection* owner = Collection();
  if (owner) owner->BeginUpdate();
  // If any setter raises (SetCharType on a bad type, or a negative merge count), the catch ends
  // the update before rethrowing. The target keeps whatever was copied so far.
  try {
    SetEditType(src->editType_);
    SetTitleFont(*src->titleFont_);
    SetColHorAlign(src->colHorAlign_);
    SetRowVerAlign(src->rowVerAlign_);
    SetColSort(src->colSort_);
    SetSortField(src->sortField_);
    SetCharType(src->charType_);
    SetCharCase(src->charCase_);
    SetTitle(src->title_);
    if (src->Host()) SetColWidth(src->GetColWidth());
    SetMerged(src->merged_);
    SetRowMergeCount(src->rowMergeCount_);
    SetRowMergeOrder(src->rowMergeOrder_);
    SetColMergeCount(src->colMergeCount_);
    SetColMergeOrder(src->colMergeOrder_);
    SetColumnVisible(src->columnVisible_);
    SetEditButtonVisible(src->editButtonVisible_);
    maxLen_ = src->maxLen_;
    SetDigLen(src->digLen_);
    validChar_ = src->validChar_;
    // Each record is copy-constructed, so the target owns its own records and never shares the
    // source's.
    ClearListItem();
    for (int i = 0; i < src->items_.Count(); ++i) {
      auto record = std::make_unique<TItemObject>(*src->ItemRecord(i));
      items_.AddObject(src->items_[i], record.get());
      record.release();
    }
    OnButtonDown = src->OnButtonDown;
    SetCalType(src->calType_);
    SetFootFont(*src->footFont_);
  } catch (...) {
    if (owner) owner->EndUpdate();
    throw;
  }
  if (owner) owner->EndUpdate();
}

// ---------------------------------------------------------------- TVXColumns

TVXColumns::TVXColumns(TVXColumnsHost* Grid)
    : TCollection([](TCollection* c) -> TCollectionItem* { return new TVXColumn(c); }), grid_(Grid) {}

// GetColumn raises a list-index error outside the collection before any Assign happens.
void TVXColumns::SetColumn(int Index, const TVXColumn& Column) { GetColumn(Index)->Assign(Column); }

TVXColumn* TVXColumns::GetColumnByName(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (GetColumn(i)->Name() == Name) return GetColumn(i);
  return nullptr;
}

int TVXColumns::GetColIndex(const std::string& Name) const {
  const TVXColumn* column = GetColumnByName(Name);
  return column ? column->Index() : -1;
}

void TVXColumns::SetColumnByName(const std::string& Name, const TVXColumn& Column) {
  if (TVXColumn* column = GetColumnByName(Name)) column->Assign(Column);
}

void TVXColumns::Assign(const TCollection& Source) {
  if (!dynamic_cast<const TVXColumns*>(&Source)) {
    TCollection::Assign(Source);
  } else {
    // An empty source raises here, before any column or the ColCount changes.
    if (Source.Count() < 1) throw sys::Exception(vx_texts::kColumnsCountTooSmall);
    AssignItems(*this, Source);  // added columns start from their defaults
  }
  // Runs after either branch, so a base-class assign also brings the grid's ColCount in line.
  if (grid_ && grid_->ColCount() != Count()) grid_->SetColCount(Count());
}

// ---------------------------------------------------------------- row fonts

TRowFontItem::TRowFontItem(TCollection* Collection) : TCollectionItem(Collection) {
  // The grid font is copied only when the item is created inside a TRowFonts that has a grid;
  // otherwise the font keeps its defaults.
  if (auto* grid = Host()) font_.Assign(grid->Font());
}

TVXColumnsHost* TRowFontItem::Host() const {
  const auto* fonts = dynamic_cast<const TRowFonts*>(Collection());
  return fonts ? fonts->Grid() : nullptr;
}

void TRowFontItem::SetRowFont(const TFont& Value) {
  if (&Value == &font_) return;
  font_.Assign(Value);
  if (auto* grid = Host()) grid->Invalidate();
}

void TRowFontItem::Assign(const TCollectionItem& Source) {
  const auto* src = dynamic_cast<const TRowFontItem*>(&Source);
  if (!src) {
    TCollectionItem::Assign(Source);
    return;
  }
  TCollection* owner = Collection();
  // Brackets the single font copy in one update of the owning collection, when there is one.
  if (owner) owner->BeginUpdate();
  font_.Assign(src->font_);
  if (owner) owner->EndUpdate();
}

TRowFonts::TRowFonts(TVXColumnsHost* Grid)
    : TCollection([](TCollection* c) -> TCollectionItem* { return new TRowFontItem(c); }), grid_(Grid) {}

TRowFontItem* TRowFonts::GetFontItem(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return static_cast<TRowFontItem*>(Items(Index));
}

void TRowFonts::SetFontItem(int Index, const TRowFontItem& Item) {
  // An Index outside the collection appends instead: with 3 items, SetFontItem(10, x) fills a new
  // item 3.
  TRowFontItem* target = GetFontItem(Index);
  if (!target) target = static_cast<TRowFontItem*>(Add());
  target->Assign(Item);
}

void TRowFonts::Assign(const TCollection& Source) {
  if (!dynamic_cast<const TRowFonts*>(&Source)) {
    TCollection::Assign(Source);
    return;
  }
  AssignItems(*this, Source);
}

// Any change to any column invalidates the whole grid rather than one column.
void TVXColumns::Update(TCollectionItem*) {
  if (grid_) grid_->Invalidate();
}

void TRowFonts::Update(TCollectionItem*) {
  if (grid_) grid_->Invalidate();
}

}  // namespace vcl
