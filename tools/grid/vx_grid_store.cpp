// TVXGrid's stored form: its published properties, the binary property
// "VXGridData", the columns, and the column widths remembered per user.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/registry.h"
#include "platform/base/registry_store.h"
#include "platform/vcl/filer.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_grid.h"

namespace vcl {
namespace {

constexpr std::int32_t kGridDataVersion = 2;
constexpr std::int32_t kLegacyVersion = 1;
// The legacy layout allows at most this many entries in any of its lists.
constexpr std::int32_t kMaxLegacyCount = 100;
constexpr const char* kReadPropertyFail = "Read property fail!";

// The saved widths: at most this many bytes are read; a width outside the
// ones a column can sensibly have reads as kFallbackWidth.
constexpr std::size_t kMaxWidthBytes = 400000;
constexpr int kFallbackWidth = 60;
constexpr int kMaxSavedWidth = 32767;
constexpr const char* kWidthsValue = "ColWidths";

constexpr const char* kHintCaption = "提示";
constexpr const char* kTakesEffectNextTime = "下次打开该窗体时生效！";

[[noreturn]] void InvalidValue(const std::string& Value) {
  throw sys::Exception("Invalid property value: \"" + Value + "\"");
}

// A whole decimal int, else "Invalid property value".
int ParseInt(const std::string& Value) {
  int result = 0;
  const char* end = Value.data() + Value.size();
  const auto [stop, error] = std::from_chars(Value.data(), end, result);
  if (error != std::errc() || stop != end) InvalidValue(Value);
  return result;
}

bool ParseBool(const std::string& Value) {
  if (Value == "true" || Value == "1") return true;
  if (Value == "false" || Value == "0") return false;
  InvalidValue(Value);
}

// An enumeration stored as its number; a number outside 0 .. Count - 1 is
// refused before it reaches a variable of the enumeration.
template <class E>
E ParseEnum(const std::string& Value, int Count) {
  const int n = ParseInt(Value);
  if (n < 0 || n >= Count) InvalidValue(Value);
  return static_cast<E>(n);
}

std::string BoolText(bool Value) { return Value ? "true" : "false"; }

// The stored integers are 4-byte little-endian.
std::int32_t Int32At(const unsigned char* Bytes) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Bytes[0]) | static_cast<std::uint32_t>(Bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(Bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(Bytes[3]) << 24);
}

void AppendInt32(std::string& Out, std::int32_t Value) {
  const auto bits = static_cast<std::uint32_t>(Value);
  for (int b = 0; b < 4; ++b) Out += static_cast<char>(bits >> (8 * b));
}

// ---------------------------------------------------------------- the legacy body

// Reads the version-1 body from a stream holding exactly the property's
// bytes. Nothing of it is kept: strings are skipped, and every count and
// length is checked against the bytes left before anything is read.
class LegacyBody {
 public:
  explicit LegacyBody(sys::TStream& Stream) : stream_(Stream) {}

  void Read() {
    const std::int32_t columns = Count();
    for (std::int32_t i = 0; i < columns; ++i) {
      Int();
      String();
      String();
      Int();
    }
    const std::int32_t groups = Count();
    for (std::int32_t i = 0; i < groups; ++i) {
      String();
      Int();
      Records();
      List();
      Int();
      Records();
      List();
    }
    Int();
    List();
  }

 private:
  [[noreturn]] static void Fail() { throw sys::EReadError(kReadPropertyFail); }

  std::int64_t Left() { return stream_.Size() - stream_.Position(); }

  std::int32_t Int() {
    if (Left() < 4) Fail();
    unsigned char bytes[4];
    stream_.ReadBuffer(bytes, 4);
    return Int32At(bytes);
  }

  void String() {
    const std::int32_t length = Int();
    if (length < 0 || length > Left()) Fail();
    stream_.Seek(length, sys::soCurrent);
  }

  std::int32_t Count() {
    const std::int32_t count = Int();
    if (count < 0 || count > kMaxLegacyCount) Fail();
    return count;
  }

  // A count, then that many {int32, string, string}.
  void Records() {
    const std::int32_t count = Count();
    for (std::int32_t i = 0; i < count; ++i) {
      Int();
      String();
      String();
    }
  }

  // A count, then that many {int32, int32, string}.
  void List() {
    const std::int32_t count = Count();
    for (std::int32_t i = 0; i < count; ++i) {
      Int();
      Int();
      String();
    }
  }

  sys::TStream& stream_;
};

// ---------------------------------------------------------------- the columns

// Rows of the item tables.
template <class Item>
TItemPropInfo TextItem(const char* Name, const std::string& (Item::*Get)() const,
                       void (Item::*Set)(const std::string&)) {
  return ItemProp<Item>(
      Name, "", [Get](const Item& i) { return (i.*Get)(); },
      [Set](Item& i, const std::string& v) { (i.*Set)(v); });
}

template <class Item>
TItemPropInfo IntItem(const char* Name, int Default, int (Item::*Get)() const, void (Item::*Set)(int)) {
  return ItemProp<Item>(
      Name, std::to_string(Default), [Get](const Item& i) { return std::to_string((i.*Get)()); },
      [Set](Item& i, const std::string& v) { (i.*Set)(ParseInt(v)); });
}

template <class Item>
TItemPropInfo BoolItem(const char* Name, bool Default, bool (Item::*Get)() const, void (Item::*Set)(bool)) {
  return ItemProp<Item>(
      Name, BoolText(Default), [Get](const Item& i) { return BoolText((i.*Get)()); },
      [Set](Item& i, const std::string& v) { (i.*Set)(ParseBool(v)); });
}

template <class Item, class E>
TItemPropInfo EnumItem(const char* Name, E Default, int Count, E (Item::*Get)() const, void (Item::*Set)(E)) {
  return ItemProp<Item>(
      Name, std::to_string(static_cast<int>(Default)),
      [Get](const Item& i) { return std::to_string(static_cast<int>((i.*Get)())); },
      [Set, Count](Item& i, const std::string& v) { (i.*Set)(ParseEnum<E>(v, Count)); });
}

// The sub-properties of a font held by an item: Prefix.Name, Prefix.Height
// and so on. Defaults empty: each is stored.
template <class Item>
void AddFontItems(TItemPropTable& Table, const std::string& Prefix, const TFont* Defaults,
                  const TFont& (Item::*Get)() const, void (Item::*Set)(const TFont&)) {
  auto row = [&](const char* name, std::string def, std::function<std::string(const TFont&)> read,
                 std::function<void(TFont&, const std::string&)> write) {
    Table.push_back(ItemProp<Item>(
        Prefix + "." + name, Defaults ? def : std::string(),
        [Get, read](const Item& i) { return read((i.*Get)()); },
        [Get, Set, write](Item& i, const std::string& v) {
          TFont font((i.*Get)());
          write(font, v);
          (i.*Set)(font);
        }));
  };
  const TFont plain;
  const TFont& d = Defaults ? *Defaults : plain;
  row("Name", d.Name(), [](const TFont& f) { return f.Name(); }, [](TFont& f, const std::string& v) { f.SetName(v); });
  row("Height", std::to_string(d.Height()), [](const TFont& f) { return std::to_string(f.Height()); },
      [](TFont& f, const std::string& v) { f.SetHeight(ParseInt(v)); });
  row("Color", std::to_string(d.Color()), [](const TFont& f) { return std::to_string(f.Color()); },
      [](TFont& f, const std::string& v) { f.SetColor(ParseInt(v)); });
  row("Style", std::to_string(d.Style()), [](const TFont& f) { return std::to_string(f.Style()); },
      [](TFont& f, const std::string& v) {
        const int bits = ParseInt(v);
        if (bits < 0 || bits > static_cast<int>(fsBold | fsItalic | fsUnderline | fsStrikeOut)) InvalidValue(v);
        f.SetStyle(static_cast<TFontStyles>(bits));
      });
  row("Charset", std::to_string(d.Charset()), [](const TFont& f) { return std::to_string(f.Charset()); },
      [](TFont& f, const std::string& v) {
        const int charset = ParseInt(v);
        if (charset < 0 || charset > 255) InvalidValue(v);
        f.SetCharset(charset);
      });
  row("Pitch", std::to_string(d.Pitch()), [](const TFont& f) { return std::to_string(f.Pitch()); },
      [](TFont& f, const std::string& v) { f.SetPitch(ParseEnum<TFontPitch>(v, fpFixed + 1)); });
}

// The stored properties of a column, in declared order (DigLen before
// MaxLen, CharType before ValidChar, ColumnWidth before ColumnVisible). A
// column's drop grid is a reference to another component and is not stored.
const TItemPropTable& ColumnProps() {
  static const TItemPropTable table = [] {
    using C = TVXColumn;
    // A new column's fonts are the declared defaults of its font rows.
    static const TVXColumn fresh(nullptr);
    TItemPropTable t;
    t.push_back(EnumItem<C, TEditType>("EditType", vxNone, vxDropGrid + 1, &C::EditType, &C::SetEditType));
    AddFontItems<C>(t, "ColumnFont", &fresh.ColumnFont(), &C::ColumnFont, &C::SetColumnFont);
    t.push_back(EnumItem<C, TColHorAlign>("ColHorAlign", haLeft, haCenter + 1, &C::ColHorAlign, &C::SetColHorAlign));
    t.push_back(
        EnumItem<C, TRowVerAlign>("RowVerAlign", vaMiddle, vaBottom + 1, &C::RowVerAlign, &C::SetRowVerAlign));
    t.push_back(EnumItem<C, TColSort>("ColSort", csNone, csDesc + 1, &C::ColSort, &C::SetColSort));
    t.push_back(TextItem<C>("SortField", &C::SortField, &C::SetSortField));
    t.push_back(EnumItem<C, TCharType>("CharType", gtNormal, gtSelfDefine + 1, &C::CharType, &C::SetCharType));
    t.push_back(EnumItem<C, TCharCase>("CharCase", gcNormal, gcLowerCase + 1, &C::CharCase, &C::SetCharCase));
    t.push_back(EnumItem<C, euYwComBoItem>("KeyItem", cbItem1, cbItem7 + 1, &C::KeyItem, &C::SetKeyItem));
    t.push_back(TextItem<C>("TitleString", &C::TitleString, &C::SetTitleString));
    t.push_back(IntItem<C>("ColumnWidth", 50, &C::ColumnWidth, &C::SetColumnWidth));
    t.push_back(BoolItem<C>("Merged", false, &C::Merged, &C::SetMerged));
    t.push_back(IntItem<C>("RowMergeCount", 1, &C::RowMergeCount, &C::SetRowMergeCount));
    t.push_back(IntItem<C>("RowMergeOrder", 0, &C::RowMergeOrder, &C::SetRowMergeOrder));
    t.push_back(IntItem<C>("ColMergeCount", 1, &C::ColMergeCount, &C::SetColMergeCount));
    t.push_back(IntItem<C>("ColMergeOrder", 0, &C::ColMergeOrder, &C::SetColMergeOrder));
    t.push_back(BoolItem<C>("ColumnVisible", true, &C::ColumnVisible, &C::SetColumnVisible));
    t.push_back(BoolItem<C>("EditButtonVisible", false, &C::EditButtonVisible, &C::SetEditButtonVisible));
    t.push_back(IntItem<C>("DigLen", 0, &C::DigLen, &C::SetDigLen));
    t.push_back(IntItem<C>("MaxLen", 0, &C::MaxLen, &C::SetMaxLen));
    t.push_back(TextItem<C>("ValidChar", &C::ValidChar, &C::SetValidChar));
    t.push_back(TextItem<C>("FootText", &C::FootText, &C::SetFootText));
    t.push_back(EnumItem<C, TCalculateType>("CalType", ctNone, ctCount + 1, &C::CalType, &C::SetCalType));
    AddFontItems<C>(t, "FootFont", &fresh.FootFont(), &C::FootFont, &C::SetFootFont);
    t.push_back(BoolItem<C>("MultyLine", false, &C::MultyLine, &C::SetMultyLine));
    t.push_back(TextItem<C>("Name", &C::Name, &C::SetName));
    return t;
  }();
  return table;
}

// A row font starts as a copy of its grid's font, which a form may have
// changed: each of its font rows is stored.
const TItemPropTable& RowFontProps() {
  static const TItemPropTable table = [] {
    TItemPropTable t;
    AddFontItems<TRowFontItem>(t, "Font", nullptr, &TRowFontItem::Font, &TRowFontItem::SetFont);
    return t;
  }();
  return table;
}

// The columns a stored form holds, read apart from the grid: their widths are
// kept here until the grid's own columns take them over.
class StagedColumns : public TVXColumnsHost {
 public:
  explicit StagedColumns(const TVXGrid& Grid) : grid_(Grid), columns_(this) {}

  TVXColumns& Columns() { return columns_; }

  void Invalidate() override {}
  int ColWidth(int ACol) const override {
    // A width the form does not hold is the declared default.
    return ACol >= 0 && static_cast<std::size_t>(ACol) < widths_.size() ? widths_[static_cast<std::size_t>(ACol)]
                                                                         : kDefaultWidth;
  }
  void SetColWidth(int ACol, int Value) override {
    if (ACol < 0) return;
    if (static_cast<std::size_t>(ACol) >= widths_.size()) widths_.resize(static_cast<std::size_t>(ACol) + 1, kDefaultWidth);
    widths_[static_cast<std::size_t>(ACol)] = Value;
  }
  void SetTitleCell(int, const std::string&) override {}
  void ReCalculate(int, int) override {}
  bool HasFooter() const override { return false; }
  bool AutoCal() const override { return false; }
  int DefaultColWidth() const override { return grid_.DefaultColWidth(); }
  const TFont& Font() const override { return *grid_.Font(); }
  int ColCount() const override { return columns_.Count(); }
  void SetColCount(int) override {}

 private:
  static constexpr int kDefaultWidth = 50;
  const TVXGrid& grid_;
  std::vector<int> widths_;
  TVXColumns columns_;
};

// The settings of a column that TVXColumn::Assign leaves out but a stored
// form carries.
void CopyUnassigned(TVXColumn& Target, const TVXColumn& Source) {
  Target.SetKeyItem(Source.KeyItem());
  Target.SetFootText(Source.FootText());
  Target.SetMultyLine(Source.MultyLine());
  Target.SetName(Source.Name());
}

// ---------------------------------------------------------------- saved widths

// The key of a grid's saved widths, or "" when the id cannot name one key of
// the store (it would reach another key, or the store refuses it).
std::string WidthsKeyOf(const std::string& Id) {
  if (Id.empty() || Id.size() > sys::registry::kMaxKeyNameLength || Id.find('\\') != std::string::npos) return {};
  return std::string(TVXGrid::kSavedWidthsKey) + Id;
}

}  // namespace

std::string TVXGrid::GridSelfID() const {
  std::string id = Name();
  for (const TWinControl* p = Parent(); p; p = p->Parent()) id = p->Name() + id;
  return id;
}

std::string TVXGrid::SavedWidthsKey() const {
  if (!Parent()) return {};
  const std::string id = GridSelfID();
  return id == Name() ? std::string() : WidthsKeyOf(id);
}

void TVXGrid::SaveProperty() {
  if (!ReadSaveWidth()) return;
  const std::string key = SavedWidthsKey();
  if (key.empty()) return;
  const int n = std::min(ColCount(), columns_->Count());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(n) * 4);
  for (int i = 0; i < n; ++i) {
    const TVXColumn* column = columns_->GetColumn(i);
    // A column hidden through ColumnVisible keeps its width in SavedWidth; one
    // narrowed by the title menu is stored as the -1 it has.
    AppendInt32(bytes, column->ColumnVisible() ? ColWidths(i) : column->SavedWidth());
  }
  try {
    sys::TRegistry registry(sys::HKEY_CURRENT_USER);
    if (!registry.OpenKey(key, true)) return;
    registry.WriteBinaryData(kWidthsValue, bytes.data(), static_cast<int>(bytes.size()));
  } catch (const std::exception&) {
    // The widths are a convenience: a store that cannot take them loses them.
  }
}

void TVXGrid::ReadProperty() {
  if (!ReadSaveWidth()) return;
  const std::string key = SavedWidthsKey();
  if (key.empty()) return;
  std::string bytes;
  try {
    sys::TRegistry registry(sys::HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly(key)) return;
    bytes = registry.ReadBinary(kWidthsValue);
  } catch (const std::exception&) {
    return;  // not binary, or no store: the widths stay as they are
  }
  if (bytes.size() > kMaxWidthBytes) return;
  const int n = std::min(ColCount(), columns_->Count());
  const int m = std::min(static_cast<int>(bytes.size() / 4), n);
  for (int i = 0; i < m; ++i) {
    if (!columns_->GetColumn(i)->ColumnVisible()) continue;
    const std::int32_t w = Int32At(reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i);
    // -1 is a column the title menu narrowed; a width the grid cannot sum
    // safely is as unusable as 0, 1 or 2.
    SetColWidths(i, w == -1 || (w > 2 && w <= kMaxSavedWidth) ? w : kFallbackWidth);
  }
}

void TVXGrid::DeleteProperty() {
  const std::string key = SavedWidthsKey();
  if (key.empty()) return;
  bool gone = false;
  try {
    sys::TRegistry registry(sys::HKEY_CURRENT_USER);
    if (registry.KeyExists(key)) registry.DeleteKey(key);
    gone = !registry.KeyExists(key);
    if (!gone) throw sys::ERegistryException("Failed to delete key '" + key + "'");
  } catch (const std::exception& e) {
    // The widths would come back: say so rather than confirm.
    MessageBox(e.what(), kHintCaption, MB_OK | MB_ICONWARNING);
    return;
  }
  SetReadSaveWidth(false);
  MessageBox(kTakesEffectNextTime, kHintCaption, MB_OK | MB_ICONWARNING);
}

// ---------------------------------------------------------------- stored form

void TVXGrid::DefineProperties(TFiler& Filer) {
  TKWStringGrid::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "VXGridData", [this](sys::TStream& s) { ReadItems(s); }, [this](sys::TStream& s) { WriteItems(s); }, true);
  if (dynamic_cast<TReader*>(&Filer)) {
    // Read apart and then assigned, as the Columns property is: the grid keeps
    // one column per grid column whatever the form holds, and a refused value
    // leaves the grid's columns as they were.
    StagedColumns staged(*this);
    Filer.DefineCollection("Columns", staged.Columns(), ColumnProps());
    const TVXColumns& read = staged.Columns();
    if (read.Count() > 0) {
      // The grid's columns first, so that each read column finds its own.
      if (ColCount() < read.Count()) SetColCount(read.Count());
      columns_->Assign(read);
      for (int i = 0; i < read.Count(); ++i) CopyUnassigned(*columns_->GetColumn(i), *read.GetColumn(i));
    }
  } else {
    Filer.DefineCollection("Columns", *columns_, ColumnProps());
  }
  Filer.DefineCollection("RowFonts", *rowFonts_, RowFontProps());
}

void TVXGrid::WriteItems(sys::TStream& Stream) {
  std::string bytes;
  AppendInt32(bytes, kGridDataVersion);
  Stream.WriteBuffer(bytes.data(), 4);
}

void TVXGrid::ReadItems(sys::TStream& Stream) {
  // Fewer bytes than a version: nothing to read.
  if (Stream.Size() - Stream.Position() < 4) return;
  unsigned char bytes[4];
  Stream.ReadBuffer(bytes, 4);
  if (Int32At(bytes) == kLegacyVersion) ReadVersion1(Stream);
}

void TVXGrid::ReadVersion1(sys::TStream& Stream) {
  try {
    LegacyBody(Stream).Read();
  } catch (const std::exception&) {
    // Old forms load whatever their legacy body holds: nothing of it is used.
  }
}

// ---------------------------------------------------------------- stored properties

namespace {

template <class E>
TPropInfo EnumProp(const char* Name, const char* Type, std::string Default, int Count, E (TVXGrid::*Get)() const,
                   void (TVXGrid::*Set)(E)) {
  return {Name, Type, std::move(Default),
          [Get](const TComponent& c) { return std::to_string(static_cast<int>((static_cast<const TVXGrid&>(c).*Get)())); },
          [Set, Count](TComponent& c, const std::string& v) { (static_cast<TVXGrid&>(c).*Set)(ParseEnum<E>(v, Count)); }};
}

constexpr unsigned kAllGridOptions = (1u << (goThumbTracking + 1)) - 1;
// What the constructor gives a new grid.
constexpr TColor kFixedColour = 0xB8D9E8;
constexpr TGridOptions kNewGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goRowSizing, goColSizing};

}  // namespace

const TPropTable& TVXGrid::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TVXGrid", &TWinControl::ClassPublished());
    using G = TVXGrid;
    // A declared default is the value a new grid has, so a form that keeps it
    // stores nothing and reads it back from the new grid. Five properties
    // have a documented default that no new grid has: they declare none and
    // are always stored, so no value of theirs can be lost.
    auto colour = [&t](const char* name, std::string def, TColor (G::*get)() const, void (G::*set)(TColor)) {
      t.Add(IntProp<G>(name, "TColor", std::move(def), get, set));
    };
    t.Add(BoolProp<G>("ReadSaveWidth", false, &G::ReadSaveWidth, &G::SetReadSaveWidth));
    colour("SelectColor", "", &G::SelectColor, &G::SetSelectColor);
    colour("EvenGridColor", std::to_string(0xFFFFFF), &G::EvenGridColor, &G::SetEvenGridColor);
    colour("OddGridColor", "", &G::OddGridColor, &G::SetOddGridColor);
    // RowCount and ColCount before the fixed counts and the tree column that
    // need them.
    t.Add(IntProp<G>("RowCount", "int", "5", &G::RowCount, &G::SetRowCount));
    t.Add(IntProp<G>("ColCount", "int", "5", &G::ColCount, &G::SetColCount));
    t.Add(IntProp<G>("FixedRows", "int", "1", &G::FixedRows, &G::SetFixedRows));
    t.Add(IntProp<G>("FixedCols", "int", "1", &G::FixedCols, &G::SetFixedCols));
    t.Add(IntProp<G>("DefaultColWidth", "int", "64", &G::DefaultColWidth, &G::SetDefaultColWidth));
    t.Add(IntProp<G>("DefaultRowHeight", "int", "18", &G::DefaultRowHeight, &G::SetDefaultRowHeight));
    colour("FixedColor", std::to_string(kFixedColour), &G::FixedColor, &G::SetFixedColor);
    t.Add(IntProp<G>("GridLineWidth", "int", "1", &G::GridLineWidth, &G::SetGridLineWidth));
    t.Add({"Options", "TGridOptions", std::to_string(kNewGridOptions.Bits()),
           [](const TComponent& c) { return std::to_string(static_cast<const G&>(c).Options().Bits()); },
           [](TComponent& c, const std::string& v) {
             const int bits = ParseInt(v);
             if (bits < 0 || (static_cast<unsigned>(bits) & ~kAllGridOptions) != 0) InvalidValue(v);
             static_cast<G&>(c).SetOptions(TGridOptions::FromBits(static_cast<unsigned>(bits)));
           }});
    t.Add(EnumProp<TScrollStyle>("ScrollBars", "TScrollStyle", std::to_string(ssBoth), ssBoth + 1, &G::ScrollBars,
                                 &G::SetScrollBars));
    t.Add(TextProp<G>("FormatStr", "", &G::FormatStr, &G::SetFormatStr));
    t.Add(BoolProp<G>("ReadOnly", true, &G::ReadOnly, &G::SetReadOnly));
    t.Add(BoolProp<G>("HighLight", false, &G::HighLight, &G::SetHighLight));
    t.Add(BoolProp<G>("FullFill", true, &G::FullFill, &G::SetFullFill));
    t.Add(BoolProp<G>("AllowSort", false, &G::AllowSort, &G::SetAllowSort));
    t.Add(IntProp<G>("ExpandFoldColIndex", "int", "-1", &G::ExpandFoldColIndex, &G::SetExpandFoldColIndex));
    colour("FooterColor", "", &G::FooterColor, &G::SetFooterColor);
    colour("CurrRowColor", "", &G::CurrRowColor, &G::SetCurrRowColor);
    t.Add(BoolProp<G>("HasFooter", false, &G::HasFooter, &G::SetHasFooter));
    t.Add(IntProp<G>("FootHeight", "int", "20", &G::FootHeight, &G::SetFootHeight));
    t.Add(BoolProp<G>("HasPager", false, &G::HasPager, &G::SetHasPager));
    t.Add(IntProp<G>("PagerHeight", "int", "20", &G::PagerHeight, &G::SetPagerHeight));
    t.Add(IntProp<G>("FixedRowHeight", "int", "20", &G::FixedRowHeight, &G::SetFixedRowHeight));
    t.Add(BoolProp<G>("AutoCal", false, &G::AutoCal, &G::SetAutoCal));
    t.Add(EnumProp<TAlign>("PagerAlign", "TAlign", "", alClient + 1, &G::PagerAlign, &G::SetPagerAlign));
    t.Add(IntProp<G>("PageCount", "int", "0", &G::PageCount, &G::SetPageCount));
    colour("WarningColor", std::to_string(clBlack), &G::WarningColor, &G::SetWarningColor);
    return t;
  }();
  return table;
}

}  // namespace vcl
