/*
 * Draws a building's sales-control table on a custom grid, keeps one room record per floor and
 * unit, lets the mouse mark rooms, and stores the display choices as a fixed 36-byte record in the
 * current user's registry. The floor and unit counts size both the grid and rooms_, and every
 * lookup goes from a grid cell through GetCellData to a room index. The display setters share
 * SetSwitch, which recomputes the automatic row height before repainting, and DrawCell reads the
 * same switches to lay out one detail line per shown field. PackSetting and UnpackSetting convert
 * between those fields and the record; ReadSetting, SaveSetting and Setup wrap them around the
 * registry and the settings dialog.
 */
#include "tools/views/house_grid.h"

#include <algorithm>
#include <cstring>

#include "platform/base/registry.h"
#include "tools/views/hg_setting_form.h"

namespace KWPrjStruct {

using GRect = gdi::TRect;

namespace {

// Row 0 holds only unit numbers. Every path that changes the default row height sets it back to
// this value afterwards.
constexpr int kHeaderRowHeight = 18;
constexpr const char* kSettingKey = "Vessaest";

// An empty string also counts as blank, because find_first_not_of then returns npos.
bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Draws a one-pixel black line. The guard selects the pen only for this call, so the caller's pen
// comes back afterwards.
void Line(gdi::Dc& dc, int x1, int y1, int x2, int y2) {
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::RGB(0, 0, 0)));
  dc.MoveToEx(x1, y1);
  dc.LineTo(x2, y2);
}

// Draws on a copy of the rectangle and restores the caller's background mode, so the header text
// leaves the cell fill visible and the device context as it was.
void CentredText(gdi::Dc& dc, const GRect& r, const std::string& text) {
  GRect t = r;
  const int mode = dc.SetBkMode(gdi::TRANSPARENT);
  dc.DrawText(text, t, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  dc.SetBkMode(mode);
}

// Stored offsets of the switches.
enum : int {
  // Offsets 0 to 14 each take one byte per switch, and byte 15 is left at zero. Print alignment,
  // row height and column width each take four bytes at 16, 20 and 24. The lease and shopping
  // switches fill 28 to 32, and bytes 33 to 35 stay zero, for 36 in total.
  oUnitAutoFill = 0, oSight, oFitment, oDirection, oArea, oUseArea, oSaleArea, oRightArea, oPreSaleArea,
  oRoofGarden, oApportionArea, oHouseType, oUnitPrice, oTotalCost, oDetail,
  oPrintAlign = 16, oRowHeight = 20, oColWidth = 24,
  oUnitLeaseCost = 28, oLeaseCost, oCanLease, oWorkerArrived, oGroupShopping,
};

// Writes the least significant byte first. For example, 77 becomes 77, 0, 0, 0 at offsets at to
// at+3. The caller must leave four bytes of room after at.
void PutInt(THouseGridSetting& s, int at, int v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}
// Reverses PutInt by putting the four bytes back together in the same least-significant-first
// order.
int GetInt(const THouseGridSetting& s, int at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(s[at + i]) << (8 * i);
  return static_cast<int>(u);
}

}  // namespace

// The first eleven colour entries are given here and the rest are value-initialised. Entry 0
// colours the title band, entries 0 to 10 serve the statuses, and entry 20 serves kNoRoomStatus.
THouseGrid::THouseGrid(vcl::TComponent* AOwner)
    : TCustomGrid(AOwner),
      titleFont_(std::make_unique<vcl::TFont>(*Font())),
      detailFont_(std::make_unique<vcl::TFont>(*Font())),
      floorNames_(std::make_unique<sys::TStringList>()),
      houseColors_{gdi::RGB(232, 217, 184), gdi::RGB(255, 255, 255), gdi::RGB(255, 130, 0), gdi::RGB(0, 130, 132),
                   gdi::RGB(132, 130, 255), gdi::RGB(255, 130, 255), gdi::RGB(128, 128, 192), gdi::RGB(128, 255, 255),
                   gdi::RGB(255, 255, 128), gdi::RGB(0, 128, 255), gdi::RGB(128, 128, 0)} {
  // Entry 20 is the colour of kNoRoomStatus. GetDisplayColor and SetDisplayColor read and write
  // only this entry for that status.
  houseColors_[20] = gdi::RGB(34, 34, 178);
  vcl::TGridOptions o = Options();
  o << vcl::goDrawFocusSelected << vcl::goRowSizing << vcl::goColSizing;
  SetOptions(o);
  SetDefaultDrawing(false);
  // This fill colour matches houseColors_[0], so the fixed cells and the room title bands start
  // out with the same background.
  SetFixedColor(gdi::RGB(232, 217, 184));
  SetCtl3D(false);
  SetBorderStyle(vcl::bsNone);
  // Five rows and one column are placeholders; SetFloorCount and SetUnitCount size the grid for
  // real.
  SetRowCount(5);
  SetColCount(1);
  SetDefaultColWidth(60);
  SetDefaultRowHeight(40);
  // The header row and the floor-name column get their own sizes. The 50 here equals the default
  // floorNameWidth_.
  SetRowHeights(0, kHeaderRowHeight);
  SetColWidths(0, 50);
}

THouseGrid::~THouseGrid() = default;

// ---------------------------------------------------------------- rooms

void THouseGrid::RebuildRooms() {
  // Every count change throws away all room data, including marks. The records are rebuilt empty
  // rather than kept.
  rooms_.clear();
  // Stores floors one after another, each holding unitCount_ rooms. When either count is zero, no
  // room is kept.
  if (floorCount_ > 0 && unitCount_ > 0) rooms_.resize(static_cast<std::size_t>(floorCount_) * unitCount_);
}

// Negative counts are treated as zero. The grid always has one extra row for the header.
void THouseGrid::SetFloorCount(int n) {
  floorCount_ = std::max(n, 0);
  SetRowCount(floorCount_ + 1);
  // With only the header row there is no room row to fix a header above, so fixed rows and rooms
  // are left untouched.
  if (RowCount() < 2) return;
  SetFixedRows(1);
  RebuildRooms();
}

// Mirrors SetFloorCount: column 0 holds the floor names and columns 1 to unitCount_ are the units.
void THouseGrid::SetUnitCount(int n) {
  unitCount_ = std::max(n, 0);
  SetColCount(unitCount_ + 1);
  if (ColCount() < 2) return;
  SetFixedCols(1);
  RebuildRooms();
}

// Floor and unit are both 1-based. For example, with 4 units, floor 3 unit 2 is index 2*4+1 = 9.
TCells* THouseGrid::Room(int floor, int unit) {
  if (floor < 1 || floor > floorCount_ || unit < 1 || unit > unitCount_) return nullptr;
  const std::size_t i = static_cast<std::size_t>(floor - 1) * unitCount_ + (unit - 1);
  // The size check also covers rooms_ being stale after a count change that returned before
  // RebuildRooms.
  return i < rooms_.size() ? &rooms_[i] : nullptr;
}

// Header cells and cells outside the grid have no record. In unit mode a row is turned into a
// floor; otherwise the row number is the floor itself.
TCells* THouseGrid::GetCellData(int ACol, int ARow) {
  if (ACol <= 0 || ARow <= 0 || ACol >= ColCount() || ARow >= RowCount()) return nullptr;
  // For example, with 10 floors in unit mode, row 1 maps to floor 10, so (1,1) is index 9*4+0 =
  // 36.
  return Room(isUnit_ ? RowToFloor(ARow) : ARow, ACol);
}

std::string THouseGrid::GetCellString(int ACol, int ARow) {
  if (ACol >= 1 && ARow >= 1) {
    const TCells* c = GetCellData(ACol, ARow);
    return c ? c->RoomName : std::string();
  }
  // The header row shows the unit number, which equals the column index.
  if (ARow == 0 && ACol >= 1) return std::to_string(ACol);
  if (ACol == 0 && ARow >= 1) {
    const int floor = RowToFloor(ARow);
    // A floor name is used only when the list reaches that floor, at index floor-1. Otherwise the
    // label is built from the floor number.
    if (floor >= 1 && floorNames_->Count() >= floor) return floorNames_->Strings(floor - 1);
    return "第" + std::to_string(floor) + "层";
  }
  return {};
}

// Statuses 0 to 5 index from 0 in sale mode and from 5 in lease mode. For example, lease status 1
// uses entry 6. Sale status 5 and lease status 0 therefore share entry 5.
TColor THouseGrid::GetDisplayColor(int status) const {
  if (status == kNoRoomStatus) return houseColors_[20];
  // Any other status, apart from kNoRoomStatus, draws on white.
  if (status < 0 || status > 5) return vcl::clWhite;
  return houseColors_[displaySale_ ? status : status + 5];
}

// Uses the same entry choice as GetDisplayColor. An out-of-range status returns without changing
// anything or repainting.
void THouseGrid::SetDisplayColor(int status, TColor color) {
  if (status == kNoRoomStatus)
    houseColors_[20] = color;
  else if (status >= 0 && status <= 5)
    houseColors_[displaySale_ ? status : status + 5] = color;
  else
    return;
  Invalidate();
}

void THouseGrid::SetFloor(int floor) {
  // Inverts RowToFloor in unit mode. For example, with 10 floors, floor 7 is row 4.
  const int row = isUnit_ ? floorCount_ - floor + 1 : floor;
  // The grid only moves when the target row differs from the current one.
  if (row != Row()) SetRow(row);
}

void THouseGrid::SetUnit(int unit) {
  if (unit != Col()) SetCol(unit);
}

// Outside unit mode the floor column shrinks to one pixel and so hides the floor names.
void THouseGrid::RestoreFloorColumn() { SetColWidths(0, isUnit_ ? floorNameWidth_ : 1); }

void THouseGrid::SetIsUnit(bool value) {
  if (value == isUnit_) return;
  isUnit_ = value;
  RestoreFloorColumn();
  Invalidate();
}

void THouseGrid::SetTitleFont(const vcl::TFont& f) {
  // Copying a font into itself is skipped. The grid is repainted either way.
  if (&f != titleFont_.get()) titleFont_->Assign(f);
  Invalidate();
}

void THouseGrid::SetDetailFont(const vcl::TFont& f) {
  if (&f != detailFont_.get()) detailFont_->Assign(f);
  Invalidate();
}

// ---------------------------------------------------------------- marks

vcl::TRect THouseGrid::GetSelRange() const {
  // Selection is in grid rows and columns. Rows become floors here so that callers receive floor
  // numbers.
  const vcl::TGridRect s = Selection();
  int f1 = isUnit_ ? RowToFloor(s.Top) : s.Top, f2 = isUnit_ ? RowToFloor(s.Bottom) : s.Bottom;
  // In unit mode the top row is the highest floor. For example, rows 2 to 4 with 10 floors give 9
  // and 7, which are swapped into 7..9.
  if (f1 > f2) std::swap(f1, f2);
  return {f1, f2, std::min(s.Left, s.Right), std::max(s.Left, s.Right)};
}

void THouseGrid::ClearSelected() {
  // With no rooms there is nothing to clear, and the grid is not repainted.
  if (rooms_.empty()) return;
  for (TCells& c : rooms_) c.Marked = false;
  Invalidate();
}

// Adds marks without clearing the existing ones. The bounds may come in either order and are
// clamped to the room rows and columns. For example, (-5, 50, 0, 99) covers rows 1 to 10 and
// columns 1 to 4.
void THouseGrid::SelectCells(int RowFrom, int RowTo, int ColA, int ColB) {
  if (RowFrom > RowTo) std::swap(RowFrom, RowTo);
  if (ColA > ColB) std::swap(ColA, ColB);
  RowFrom = std::max(RowFrom, 1), RowTo = std::min(RowTo, RowCount() - 1);
  ColA = std::max(ColA, 1), ColB = std::min(ColB, ColCount() - 1);
  for (int r = RowFrom; r <= RowTo; ++r)
    for (int c = ColA; c <= ColB; ++c)
      if (TCells* cell = GetCellData(c, r)) cell->Marked = true;
  Invalidate();
}

bool THouseGrid::GetCellSelected(int ACol, int ARow) {
  const TCells* c = GetCellData(ACol, ARow);
  return c && c->Marked;
}

// Only the one cell is invalidated. Header and outside cells are ignored silently.
void THouseGrid::SetCellSelected(int ACol, int ARow, bool Value) {
  TCells* c = GetCellData(ACol, ARow);
  if (!c) return;
  c->Marked = Value;
  InvalidateCell(ACol, ARow);
}

// Replaces every mark with the grid's current selection rectangle. Grid rows go straight to
// SelectCells, which works in rows.
void THouseGrid::MarkSelection() {
  const vcl::TGridRect s = Selection();
  ClearSelected();
  SelectCells(s.Top, s.Bottom, s.Left, s.Right);
}

void THouseGrid::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  // The base class runs first so that Col and Row already point at the clicked cell.
  TCustomGrid::MouseDown(Button, Shift, X, Y);
  // Shift extends the marks to the whole selection and Ctrl toggles the clicked room, but only
  // while range selection is on. Any other click leaves just the clicked room marked.
  if (Options().Contains(vcl::goRangeSelect) && Shift.Contains(vcl::ssShift)) {
    MarkSelection();
  } else if (Options().Contains(vcl::goRangeSelect) && Shift.Contains(vcl::ssCtrl)) {
    SetCellSelected(Col(), Row(), !GetCellSelected(Col(), Row()));
  } else {
    ClearSelected();
    SetCellSelected(Col(), Row(), true);
  }
}

void THouseGrid::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  // Marks only follow a drag selection. A drag with Ctrl held leaves the marks as they are.
  if (GridState() != vcl::gsSelecting || Shift.Contains(vcl::ssCtrl)) return TCustomGrid::MouseMove(Shift, X, Y);
  const vcl::TGridRect before = Selection();
  TCustomGrid::MouseMove(Shift, X, Y);
  // The marks are rebuilt only when the drag actually changed the selection rectangle.
  if (!(Selection() == before)) MarkSelection();
}

// ---------------------------------------------------------------- display

void THouseGrid::SetSwitch(bool& field, bool value, bool repaint) {
  if (field == value) return;
  field = value;
  if (unitAutoFill_) SetGridHeightAndWidth();
  // The grid repaints only when the macro passes true for that switch.
  if (repaint) Invalidate();
}

void THouseGrid::SetDisplaySale(bool v) {
  if (displaySale_ == v) return;
  displaySale_ = v;
  Invalidate();
}

void THouseGrid::SetUnitAutoFill(bool Value) {
  if (unitAutoFill_ == Value) return;
  unitAutoFill_ = Value;
  // Turning the mode off keeps the last computed height until SetRowHeight sets a new one.
  if (Value) SetGridHeightAndWidth();
  Invalidate();
}

void THouseGrid::SetGridHeightAndWidth() {
  // A fixed height chosen by the user is left alone.
  if (!unitAutoFill_) return;
  // There is one entry per drawable line. The last one stands for the duplex line, which DrawCell
  // shows under area or use area.
  const bool lines[] = {DisplayDetail_,      DisplaySight_,        DisplayFitment_,       DisplayDirection_,
                        DisplayUnitPrice_,   DisplayTotalCost_,    DisplayApportionArea_, DisplayArea_,
                        DisplayRoofGarden_,  DisplayUseArea_,      DisplaySaleArea_,      DisplayPreSaleArea_,
                        DisplayRightArea_,   DisplayHouseType_,    DisplayUnitLeaseCost_, DisplayLeaseCost_,
                        DisplayCanLease_,    DisplayWorkerArrived_, DisplayGroupShopping_,
                        DisplayArea_ || DisplayUseArea_};
  const int k = static_cast<int>(std::count(std::begin(lines), std::end(lines), true));
  // For example, with detail and area shown the count is detail + area + duplex = 3, giving 14 +
  // 16*3 = 62.
  SetDefaultRowHeight(titleHeight_ + itemHeight_ * k);
  // Changing the default row height resets every row, so the header row is set back to its own
  // height.
  SetRowHeights(0, kHeaderRowHeight);
}

void THouseGrid::SetColWidth(int Value) {
  // Changing the default width resets every column, so RestoreFloorColumn puts the floor-name
  // column back.
  SetDefaultColWidth(std::clamp(Value, 1, kMaxCellSize));
  RestoreFloorColumn();
}

void THouseGrid::SetRowHeight(int Value) {
  // While automatic mode is on, the height is computed and the value is ignored. Otherwise it is
  // clamped, so 20 becomes 30. The header row is reset in both cases.
  if (!unitAutoFill_) SetDefaultRowHeight(std::clamp(Value, 30, kMaxCellSize));
  SetRowHeights(0, kHeaderRowHeight);
}

void THouseGrid::SetPrintAlign(int Value) {
  // DrawCell reads 0 as left, 2 as right and anything else as centred. Out-of-range values fall
  // back to 1.
  if (Value < 0 || Value > 2) Value = 1;
  if (Value == printAlign_) return;
  printAlign_ = Value;
  Invalidate();
}

void THouseGrid::SetFloorNameWidth(int Value) {
  if (Value == floorNameWidth_) return;
  // The stored width is not applied outside unit mode, where the column stays one pixel wide.
  floorNameWidth_ = Value < 0 ? 1 : Value;
  if (isUnit_) SetColWidths(0, floorNameWidth_);
}

// ---------------------------------------------------------------- drawing

void THouseGrid::DrawCellItem(gdi::Dc& dc, const GRect& cell, int& y, const std::string& text, unsigned format) {
  // Skipped values take no line, so the next shown field moves up into their place.
  if (text == "0" || Blank(text)) return;
  GRect line{cell.Left, y, cell.Right, y + itemHeight_};
  // y advances even for a line that is clipped, so every later line also falls below the cell.
  y += itemHeight_;
  if (line.Top >= cell.Bottom) return;
  // The last visible line is cut at the cell bottom instead of spilling into the next row.
  line.Bottom = std::min(line.Bottom, cell.Bottom);
  dc.DrawText(text, line, format);
}

void THouseGrid::DrawCell(int ACol, int ARow, const GRect& R, vcl::TGridDrawState AState) {
  gdi::Dc* dcp = Canvas()->Handle();
  if (!dcp) return;
  gdi::Dc& dc = *dcp;
  // SaveDC/RestoreDC bracket the clip region and text colour changes so they do not leak into the
  // next cell.
  const int saved = dc.SaveDC();
  dc.IntersectClipRect(R.Left, R.Top, R.Right, R.Bottom);
  gdi::SelectGuard font(dc, Font()->Handle());
  dc.SetTextColor(gdi::ColorToRGB(Font()->Color()));
  // Header row and floor column share the fixed colour fill; room cells are filled later by
  // status.
  if (ACol == 0 || ARow == 0) dc.FillRect(R, gdi::CreateSolidBrush(gdi::ColorToRGB(FixedColor())));
  if (ACol == 0 && ARow == 0) {
    Line(dc, R.Left, R.Top, R.Right, R.Top);
    Line(dc, R.Left, R.Top, R.Left, R.Bottom);
  } else if (ARow == 0) {
    Line(dc, R.Left, R.Top, R.Right, R.Top);
    CentredText(dc, R, std::to_string(ACol));
  } else if (ACol == 0) {
    // Outside unit mode the floor column is one pixel wide and receives only the fill.
    if (isUnit_) {
      Line(dc, R.Left, R.Top, R.Left, R.Bottom);
      CentredText(dc, R, GetCellString(0, ARow));
    }
  } else if (TCells* c = GetCellData(ACol, ARow); c && !AState.Contains(vcl::gdFixed)) {
    const int status = GetStatus(c);
    if (status == kNoRoomStatus) {
      dc.FillRect(R, gdi::CreateSolidBrush(gdi::RGB(255, 255, 255)));
    } else {
      // The cell is split into a title band of titleHeight_ and a detail area below it, whose
      // background is the status colour.
      const GRect title{R.Left, R.Top, R.Right, R.Top + titleHeight_};
      const GRect detail{R.Left, R.Top + titleHeight_, R.Right, R.Bottom};
      {
        gdi::SelectGuard f(dc, titleFont_->Handle());
        dc.SetTextColor(gdi::ColorToRGB(titleFont_->Color()));
        dc.FillRect(title, gdi::CreateSolidBrush(gdi::ColorToRGB(houseColors_[0])));
        GRect t = title;
        const int mode = dc.SetBkMode(gdi::TRANSPARENT);
        // Duplex rooms get a suffix after the name. Overlong names end in an ellipsis rather than
        // wrapping.
        dc.DrawText(c->RoomName + (c->Duplex ? "(复)" : ""), t,
                    gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_END_ELLIPSIS);
        dc.SetBkMode(mode);
      }
      dc.FillRect(detail, gdi::CreateSolidBrush(gdi::ColorToRGB(GetDisplayColor(status))));
      gdi::SelectGuard f(dc, detailFont_->Handle());
      dc.SetTextColor(gdi::ColorToRGB(detailFont_->Color()));
      const int mode = dc.SetBkMode(gdi::TRANSPARENT);
      const unsigned align = printAlign_ == 0 ? gdi::DT_LEFT : printAlign_ == 2 ? gdi::DT_RIGHT : gdi::DT_CENTER;
      const unsigned format = gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_END_ELLIPSIS | align;
      // Lines start right under the title and are drawn in this fixed order. For example, with
      // title height 14 and item height 16, detail, a "0" area, the duplex areas, a blank unit
      // price and the total cost land at offsets 14, 30 and 46.
      int y = R.Top + titleHeight_;
      auto item = [&](bool on, const std::string& text) {
        if (on) DrawCellItem(dc, R, y, text, format);
      };
      item(DisplayDetail_, c->Detail);
      item(DisplayHouseType_, c->HouseType);
      item(DisplaySight_, c->Sight);
      item(DisplayFitment_, c->Fitment);
      item(DisplayDirection_, c->Direction);
      item(DisplayUseArea_, c->UseArea);
      item(DisplayApportionArea_, c->ApportionArea);
      item(DisplayRoofGarden_, c->RoofGarden);
      item(DisplayArea_, c->Area);
      const std::string duplex = c->DuplexArea1 + "/" + c->DuplexArea2;
      // The duplex line needs a duplex room and at least one non-empty part. With both parts empty
      // the text is just the separator, which is skipped.
      item((DisplayArea_ || DisplayUseArea_) && c->Duplex != 0 && duplex != "/", duplex);
      item(DisplaySaleArea_, c->SaleArea);
      item(DisplayPreSaleArea_, c->PreSaleArea);
      item(DisplayRightArea_, c->RightArea);
      item(DisplayUnitPrice_, c->UnitPrice);
      item(DisplayTotalCost_, c->TotalCost);
      item(DisplayUnitLeaseCost_, c->UnitLeaseCost);
      item(DisplayLeaseCost_, c->LeaseCost);
      item(DisplayWorkerArrived_, c->WorkerArrived);
      item(DisplayGroupShopping_, c->GroupShopping);
      dc.SetBkMode(mode);
      Line(dc, R.Left, R.Top + titleHeight_, R.Right, R.Top + titleHeight_);
    }
    // A marked room gets a red frame. A marked empty place has its white fill inverted, because it
    // has no title band to frame against.
    if (c->Marked) {
      if (status == kNoRoomStatus)
        dc.InvertRect(R);
      else
        dc.FrameRect(R, gdi::CreateSolidBrush(gdi::RGB(255, 0, 0)));
    }
  }
  dc.RestoreDC(saved);
}

// ---------------------------------------------------------------- settings

THouseGridSetting THouseGrid::PackSetting() const {
  // Value-initialised, so the unused bytes are always written as zero.
  THouseGridSetting s{};
  s[oUnitAutoFill] = unitAutoFill_;
  s[oSight] = DisplaySight_;
  s[oFitment] = DisplayFitment_;
  s[oDirection] = DisplayDirection_;
  s[oArea] = DisplayArea_;
  s[oUseArea] = DisplayUseArea_;
  s[oSaleArea] = DisplaySaleArea_;
  s[oRightArea] = DisplayRightArea_;
  s[oPreSaleArea] = DisplayPreSaleArea_;
  s[oRoofGarden] = DisplayRoofGarden_;
  s[oApportionArea] = DisplayApportionArea_;
  s[oHouseType] = DisplayHouseType_;
  s[oUnitPrice] = DisplayUnitPrice_;
  s[oTotalCost] = DisplayTotalCost_;
  s[oDetail] = DisplayDetail_;
  PutInt(s, oPrintAlign, printAlign_);
  // The heights stored are the current defaults, which in automatic mode are the computed ones.
  PutInt(s, oRowHeight, GetRowHeight());
  PutInt(s, oColWidth, GetColWidth());
  s[oUnitLeaseCost] = DisplayUnitLeaseCost_;
  s[oLeaseCost] = DisplayLeaseCost_;
  s[oCanLease] = DisplayCanLease_;
  s[oWorkerArrived] = DisplayWorkerArrived_;
  s[oGroupShopping] = DisplayGroupShopping_;
  return s;
}

// Each call goes through its setter. Switch setters may recompute the automatic height, and
// SetRowHeight is ignored while automatic mode is still on from before.
void THouseGrid::UnpackSetting(const THouseGridSetting& s) {
  SetDisplayDetail(s[oDetail] != 0);
  SetDisplaySight(s[oSight] != 0);
  SetDisplayFitment(s[oFitment] != 0);
  SetDisplayDirection(s[oDirection] != 0);
  SetDisplayArea(s[oArea] != 0);
  SetDisplayUseArea(s[oUseArea] != 0);
  SetDisplaySaleArea(s[oSaleArea] != 0);
  SetDisplayPreSaleArea(s[oPreSaleArea] != 0);
  SetDisplayRightArea(s[oRightArea] != 0);
  SetDisplayHouseType(s[oHouseType] != 0);
  SetDisplayUnitPrice(s[oUnitPrice] != 0);
  SetDisplayTotalCost(s[oTotalCost] != 0);
  SetDisplayRoofGarden(s[oRoofGarden] != 0);
  SetDisplayApportionArea(s[oApportionArea] != 0);
  SetPrintAlign(GetInt(s, oPrintAlign));
  // The height comes before the automatic mode. A record with the mode on therefore overwrites
  // this height when SetUnitAutoFill recomputes it.
  SetRowHeight(GetInt(s, oRowHeight));
  SetColWidth(GetInt(s, oColWidth));
  SetUnitAutoFill(s[oUnitAutoFill] != 0);
  SetDisplayCanLease(s[oCanLease] != 0);
  SetDisplayLeaseCost(s[oLeaseCost] != 0);
  SetDisplayUnitLeaseCost(s[oUnitLeaseCost] != 0);
  SetDisplayWorkerArrived(s[oWorkerArrived] != 0);
  SetDisplayGroupShopping(s[oGroupShopping] != 0);
}

std::string THouseGrid::SettingValueName(const std::string& name) const {
  // The parent's name and the grid's own name keep grids apart. For example, kHGSetting under
  // Panel1 for HouseGrid1 gives "HGSettingPanel1HouseGrid1". Grids with the same names share one
  // value.
  return Parent() ? name + Parent()->Name() + Name() : name;
}

void THouseGrid::ReadSetting(const std::string& name) {
  sys::TRegistry reg(sys::HKEY_CURRENT_USER);
  // Keys are only opened, never created. A missing key or value leaves the grid unchanged.
  if (!reg.OpenKey("SOFTWARE", false) || !reg.KeyExists(kSettingKey) || !reg.OpenKey(kSettingKey, false)) return;
  const std::string value = SettingValueName(name);
  if (!reg.ValueExists(value)) return;
  THouseGridSetting s{};
  int size = 0;
  try {
    size = reg.ReadBinaryData(value, s.data(), kHouseGridSettingSize);
  } catch (const std::exception&) {
    return;  // another type, or longer than a record: left as it is
  }
  // A value shorter than the record is deleted and the grid keeps its current settings.
  if (size < kHouseGridSettingSize) {
    reg.DeleteValue(value);
    return;
  }
  reg.CloseKey();
  UnpackSetting(s);
}

void THouseGrid::SaveSetting(const std::string& name) {
  sys::TRegistry reg(sys::HKEY_CURRENT_USER);
  // Passing true for the second key creates it when missing, so the first save works on a clean
  // profile.
  if (!reg.OpenKey("SOFTWARE", false) || !reg.OpenKey(kSettingKey, true)) return;
  const THouseGridSetting s = PackSetting();
  reg.WriteBinaryData(SettingValueName(name), s.data(), kHouseGridSettingSize);
  reg.CloseKey();
}

void THouseGrid::Setup(const std::string& name) {
  // The dialog is owned by the unique_ptr and freed when Setup returns. Its changes are applied to
  // the grid while it is open.
  auto dialog = std::make_unique<TfrmHGSet>(this, kHGSetting, this);
  dialog->LoadFromGrid();
  // The snapshot is taken before the dialog is shown, so it holds the state to return to on
  // anything but OK.
  const THouseGridSetting snapshot = PackSetting();
  if (dialog->ShowModal() == vcl::mrOk) {
    // The grid already shows the accepted state, so saving needs only PackSetting.
    SaveSetting(name);
    return;
  }
  // Unpacking sets the row height before the automatic mode, so a height
  // would be lost while the dialog left the grid in automatic mode: leave it
  // first when the snapshot was not in it.
  if (!snapshot[oUnitAutoFill]) SetUnitAutoFill(false);
  UnpackSetting(snapshot);
}

}  // namespace KWPrjStruct
