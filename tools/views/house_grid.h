#pragma once
// THouseGrid: the sales-control table of one building. One row per floor,
// one column per unit, one cell per room: a title band with the room's name
// and the room's details below it, one line each, on a background coloured
// by the room's sale status (or lease status in lease mode). Rooms can be
// marked with the mouse; the display choices are kept per user in the
// registry as one 36-byte record.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/base/string_list.h"
#include "tools/grid/custom_grid.h"

namespace KWPrjStruct {

using vcl::TColor;

// The standard setting name of house grids.
inline constexpr const char* kHGSetting = "HGSetting";

struct TCells {
  std::string RoomKey, RoomName, Detail, HouseType, Direction, Area, UseArea, SaleArea, PreSaleArea, RightArea,
      RoofGarden, Sight, Fitment, DuplexArea1, DuplexArea2, ApportionArea, UnitPrice, TotalCost;
  int Duplex = 0;
  int SaleStatus = 6;
  bool Marked = false;
  std::string UnitLeaseCost, LeaseCost, LeaseNote;
  int LeaseStatus = 6;
  std::string WorkerArrived, GroupShopping;
};

// The stored record of a grid's display choices.
constexpr int kHouseGridSettingSize = 36;
using THouseGridSetting = std::array<std::uint8_t, kHouseGridSettingSize>;

class THouseGrid : public vcl::TCustomGrid {
 public:
  static constexpr int kColorCount = 21;
  static constexpr int kNoRoomStatus = 6;
  static constexpr int kMaxCellSize = 4096;

  explicit THouseGrid(vcl::TComponent* AOwner);
  ~THouseGrid() override;

  // --- rooms
  int FloorCount() const { return floorCount_; }
  void SetFloorCount(int n);
  int UnitCount() const { return unitCount_; }
  void SetUnitCount(int n);
  TCells* GetCellData(int ACol, int ARow);
  std::string GetCellString(int ACol, int ARow);
  int RowToFloor(int ARow) const { return ARow <= 0 ? 0 : floorCount_ - ARow + 1; }
  int GetStatus(const TCells* cell) const { return displaySale_ ? cell->SaleStatus : cell->LeaseStatus; }
  TColor GetDisplayColor(int status) const;
  void SetDisplayColor(int status, TColor color);
  int GetFloor() const { return isUnit_ ? RowToFloor(Row()) : Row(); }
  void SetFloor(int floor);
  int GetUnit() const { return Col(); }
  void SetUnit(int unit);
  bool IsUnit() const { return isUnit_; }
  void SetIsUnit(bool value);
  sys::TStringList& FloorNames() { return *floorNames_; }
  vcl::TFont& TitleFont() { return *titleFont_; }
  void SetTitleFont(const vcl::TFont& f);
  vcl::TFont& DetailFont() { return *detailFont_; }
  void SetDetailFont(const vcl::TFont& f);

  // --- marks
  // Floors (Left first, Top last) and units (Right first, Bottom last).
  vcl::TRect GetSelRange() const;
  void ClearSelected();
  void SelectCells(int RowFrom, int RowTo, int ColA, int ColB);
  bool GetCellSelected(int ACol, int ARow);
  void SetCellSelected(int ACol, int ARow, bool Value);

  // --- display
  int GetColWidth() const { return DefaultColWidth(); }
  void SetColWidth(int Value);
  int GetRowHeight() const { return DefaultRowHeight(); }
  void SetRowHeight(int Value);
  int PrintAlign() const { return printAlign_; }
  void SetPrintAlign(int Value);
  int GetFloorNameWidth() const { return floorNameWidth_; }
  void SetFloorNameWidth(int Value);
  bool UnitAutoFill() const { return unitAutoFill_; }
  void SetUnitAutoFill(bool Value);
  void SetGridHeightAndWidth();

#define KW_HG_SWITCH(Name, Repaint)                              \
  bool Name() const { return Name##_; }                          \
  void Set##Name(bool v) { SetSwitch(Name##_, v, Repaint); }
  KW_HG_SWITCH(DisplaySight, true)
  KW_HG_SWITCH(DisplayFitment, true)
  KW_HG_SWITCH(DisplayDirection, true)
  KW_HG_SWITCH(DisplayArea, true)
  KW_HG_SWITCH(DisplayHouseType, true)
  KW_HG_SWITCH(DisplayDetail, true)
  KW_HG_SWITCH(DisplayUseArea, false)
  KW_HG_SWITCH(DisplaySaleArea, false)
  KW_HG_SWITCH(DisplayPreSaleArea, false)
  KW_HG_SWITCH(DisplayRightArea, false)
  KW_HG_SWITCH(DisplayUnitPrice, true)
  KW_HG_SWITCH(DisplayTotalCost, true)
  KW_HG_SWITCH(DisplayRoofGarden, true)
  KW_HG_SWITCH(DisplayApportionArea, true)
  KW_HG_SWITCH(DisplayUnitLeaseCost, true)
  KW_HG_SWITCH(DisplayLeaseCost, true)
  KW_HG_SWITCH(DisplayCanLease, true)
  KW_HG_SWITCH(DisplayWorkerArrived, true)
  KW_HG_SWITCH(DisplayGroupShopping, true)
#undef KW_HG_SWITCH
  bool DisplaySale() const { return displaySale_; }
  void SetDisplaySale(bool v);

  // --- settings
  THouseGridSetting PackSetting() const;
  // Applies a record through the setters, in the stored order.
  void UnpackSetting(const THouseGridSetting& s);
  // The value name under which a setting of this name is kept.
  std::string SettingValueName(const std::string& name) const;
  void ReadSetting(const std::string& name);
  void SaveSetting(const std::string& name);
  // Lets the user change the settings in a modal dialog, live on the grid;
  // OK stores them under this name, anything else undoes every change.
  void Setup(const std::string& name);

  int TitleHeight() const { return titleHeight_; }
  int ItemHeight() const { return itemHeight_; }

 protected:
  void DrawCell(int ACol, int ARow, const vcl::TRect& ARect, vcl::TGridDrawState AState) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;

 private:
  void SetSwitch(bool& field, bool value, bool repaint);
  void RebuildRooms();
  TCells* Room(int floor, int unit);
  void MarkSelection();
  // Draws one detail line below the previous one; skipped when "0" or blank.
  void DrawCellItem(gdi::Dc& dc, const vcl::TRect& cell, int& y, const std::string& text, unsigned format);
  void RestoreFloorColumn();

  int floorCount_ = 0, unitCount_ = 0;
  bool isUnit_ = true;
  std::unique_ptr<vcl::TFont> titleFont_, detailFont_;
  std::unique_ptr<sys::TStringList> floorNames_;
  bool DisplaySight_ = false, DisplayFitment_ = false, DisplayDirection_ = false, DisplayArea_ = false,
       DisplayHouseType_ = false, DisplayDetail_ = true, unitAutoFill_ = false, DisplayUseArea_ = false,
       DisplaySaleArea_ = false, DisplayRightArea_ = false, DisplayPreSaleArea_ = false, DisplayUnitPrice_ = false,
       DisplayTotalCost_ = false, DisplayRoofGarden_ = false, DisplayApportionArea_ = false,
       DisplayUnitLeaseCost_ = false, DisplayLeaseCost_ = false, displaySale_ = true, DisplayCanLease_ = false,
       DisplayWorkerArrived_ = false, DisplayGroupShopping_ = false;
  int printAlign_ = 1;
  int floorNameWidth_ = 50;
  std::vector<TCells> rooms_;
  std::array<TColor, kColorCount> houseColors_;
  int titleHeight_ = 14;
  int itemHeight_ = 16;
};

}  // namespace KWPrjStruct
