/*
 * Builds, on first use, the table of published properties for TDrawGrid and reuses it on every
 * later call. The table chains to TWinControl's table as its parent. Each entry pairs a property
 * name, a type name and a default string with a getter and a setter that turn the value into text
 * and back. Entries are added in a fixed order, so RowCount comes before FixedRows.
 */
#include "tools/grid/draw_grid.h"

namespace vcl {

// The constructor only forwards the owner to the event base built over TCustomGrid.
TDrawGrid::TDrawGrid(TComponent* AOwner) : TDrawGridEvents<TCustomGrid>(AOwner) {}

const TPropTable& TDrawGrid::ClassPublished() {
  // The lambda runs once, because a function-local static is initialised only on the first call.
  static const TPropTable table = [] {
    TPropTable t("TDrawGrid", &TWinControl::ClassPublished());
    t.Add(IntProp<TDrawGrid>("ColCount", "int", "5", &TDrawGrid::ColCount, &TDrawGrid::SetColCount));
    t.Add(IntProp<TDrawGrid>("DefaultColWidth", "int", "64", &TDrawGrid::DefaultColWidth,
                             &TDrawGrid::SetDefaultColWidth));
    t.Add(IntProp<TDrawGrid>("DefaultRowHeight", "int", "24", &TDrawGrid::DefaultRowHeight,
                             &TDrawGrid::SetDefaultRowHeight));
    t.Add(BoolProp<TDrawGrid>("DefaultDrawing", true, &TDrawGrid::DefaultDrawing, &TDrawGrid::SetDefaultDrawing));
    t.Add(IntProp<TDrawGrid>("FixedColor", "TColor", "clBtnFace", &TDrawGrid::FixedColor,
                             &TDrawGrid::SetFixedColor));
    t.Add(IntProp<TDrawGrid>("FixedCols", "int", "1", &TDrawGrid::FixedCols, &TDrawGrid::SetFixedCols));
    // RowCount before FixedRows: a stored FixedRows must find its rows.
    t.Add(IntProp<TDrawGrid>("RowCount", "int", "5", &TDrawGrid::RowCount, &TDrawGrid::SetRowCount));
    t.Add(IntProp<TDrawGrid>("FixedRows", "int", "1", &TDrawGrid::FixedRows, &TDrawGrid::SetFixedRows));
    t.Add(IntProp<TDrawGrid>("GridLineWidth", "int", "1", &TDrawGrid::GridLineWidth,
                             &TDrawGrid::SetGridLineWidth));
    // Options is stored as its bit set written in decimal. The setter parses with base 0, so
    // decimal, 0x hex or leading-zero octal text all load.
    t.Add({"Options", "TGridOptions", std::to_string(kDefaultGridOptions.Bits()),
           [](const TComponent& c) { return std::to_string(static_cast<const TDrawGrid&>(c).Options().Bits()); },
           [](TComponent& c, const std::string& v) {
             static_cast<TDrawGrid&>(c).SetOptions(TGridOptions::FromBits(static_cast<unsigned>(std::stoul(v, nullptr, 0))));
           }});
    // ScrollBars is written as the enum's integer value and read back by casting the result of
    // std::stoi.
    t.Add({"ScrollBars", "TScrollStyle", "ssBoth",
           [](const TComponent& c) { return std::to_string(static_cast<const TDrawGrid&>(c).ScrollBars()); },
           [](TComponent& c, const std::string& v) {
             static_cast<TDrawGrid&>(c).SetScrollBars(static_cast<TScrollStyle>(std::stoi(v)));
           }});
    return t;
  }();
  return table;
}

}  // namespace vcl
