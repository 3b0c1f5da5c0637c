// TVXGrid's stored form: its published properties, the binary property
// "VXGridData", and the column widths remembered per user.
#include <string>

#include "platform/vcl/filer.h"
#include "tools/grid/vx_grid.h"

namespace vcl {

std::string TVXGrid::GridSelfID() const {
  std::string id = Name();
  for (const TWinControl* p = Parent(); p; p = p->Parent()) id = p->Name() + id;
  return id;
}

void TVXGrid::SaveProperty() {}

void TVXGrid::ReadProperty() {}

void TVXGrid::DeleteProperty() {}

void TVXGrid::DefineProperties(TFiler& Filer) { TKWStringGrid::DefineProperties(Filer); }

void TVXGrid::ReadItems(sys::TStream&) {}

void TVXGrid::WriteItems(sys::TStream&) {}

void TVXGrid::ReadVersion1(sys::TStream&) {}

// ---------------------------------------------------------------- stored properties

const TPropTable& TVXGrid::ClassPublished() {
  static const TPropTable table = [] {
    TPropTable t("TVXGrid", &TWinControl::ClassPublished());
    using G = TVXGrid;
    auto colour = [&t](const char* name, TColor def, TColor (G::*get)() const, void (G::*set)(TColor)) {
      t.Add(IntProp<G>(name, "TColor", std::to_string(def), get, set));
    };
    t.Add(BoolProp<G>("ReadSaveWidth", false, &G::ReadSaveWidth, &G::SetReadSaveWidth));
    // The declared defaults are the values a new grid has, so a form that
    // stores exactly those gets them back.
    colour("SelectColor", 0x0E5B78, &G::SelectColor, &G::SetSelectColor);
    colour("EvenGridColor", 0xFFFFFF, &G::EvenGridColor, &G::SetEvenGridColor);
    colour("OddGridColor", 0xEFF3F7, &G::OddGridColor, &G::SetOddGridColor);
    t.Add(IntProp<G>("RowCount", "int", "5", &G::RowCount, &G::SetRowCount));
    t.Add(IntProp<G>("ColCount", "int", "5", &G::ColCount, &G::SetColCount));
    t.Add(IntProp<G>("FixedRows", "int", "1", &G::FixedRows, &G::SetFixedRows));
    t.Add(IntProp<G>("FixedCols", "int", "1", &G::FixedCols, &G::SetFixedCols));
    t.Add(IntProp<G>("DefaultColWidth", "int", "64", &G::DefaultColWidth, &G::SetDefaultColWidth));
    t.Add(IntProp<G>("DefaultRowHeight", "int", "18", &G::DefaultRowHeight, &G::SetDefaultRowHeight));
    t.Add(BoolProp<G>("ReadOnly", true, &G::ReadOnly, &G::SetReadOnly));
    t.Add(BoolProp<G>("HighLight", false, &G::HighLight, &G::SetHighLight));
    t.Add(BoolProp<G>("FullFill", true, &G::FullFill, &G::SetFullFill));
    t.Add(BoolProp<G>("AllowSort", false, &G::AllowSort, &G::SetAllowSort));
    t.Add(IntProp<G>("ExpandFoldColIndex", "int", "-1", &G::ExpandFoldColIndex, &G::SetExpandFoldColIndex));
    colour("FooterColor", 0xB8D9E8, &G::FooterColor, &G::SetFooterColor);
    colour("CurrRowColor", 0xE6E6C4, &G::CurrRowColor, &G::SetCurrRowColor);
    t.Add(BoolProp<G>("HasFooter", false, &G::HasFooter, &G::SetHasFooter));
    t.Add(IntProp<G>("FootHeight", "int", "20", &G::FootHeight, &G::SetFootHeight));
    t.Add(BoolProp<G>("HasPager", false, &G::HasPager, &G::SetHasPager));
    t.Add(IntProp<G>("PagerHeight", "int", "20", &G::PagerHeight, &G::SetPagerHeight));
    t.Add(IntProp<G>("FixedRowHeight", "int", "20", &G::FixedRowHeight, &G::SetFixedRowHeight));
    t.Add(BoolProp<G>("AutoCal", false, &G::AutoCal, &G::SetAutoCal));
    t.Add(IntProp<G>("PagerAlign", "TAlign", std::to_string(alClient), &G::PagerAlign, &G::SetPagerAlign));
    t.Add(IntProp<G>("PageCount", "int", "0", &G::PageCount, &G::SetPageCount));
    colour("WarningColor", clBlack, &G::WarningColor, &G::SetWarningColor);
    return t;
  }();
  return table;
}

}  // namespace vcl
