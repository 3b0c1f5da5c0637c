#pragma once
// The house grid's settings dialog: every change applies to the grid at once;
// THouseGrid::Setup keeps a snapshot to undo them on Cancel.

#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/views_controls.h"

class TVXEdit;

namespace KWPrjStruct {

class THouseGrid;

class TfrmHGSet : public vcl::TForm {
 public:
  TfrmHGSet(vcl::TComponent* AOwner, std::string settingName, THouseGrid* grid);

  // Shows the grid's current settings (check boxes, sizes, alignment).
  void LoadFromGrid();
  const std::string& SettingName() const { return settingName_; }
  THouseGrid* Grid() const { return grid_; }

  vcl::TLabel* Label3;
  vcl::TCheckBox *ckDpDetail, *ckDpHouseType, *ckDpArea, *ckUseArea, *ckApportion, *ckDpRoofGarden, *ckSaleArea,
      *ckPreSaleArea, *ckRightArea, *ckDpDirection, *ckDpSight, *ckDpFitment, *ckDpUnitPrice, *ckDpTotalCost,
      *ckUnitLeaseCost, *ckLeaseCost, *ckCanLease, *ckWorkerArrived, *ckGroupShopping;
  vcl::TGroupBox* GroupBox1;
  vcl::TLabel *Label1, *Label4, *Label2, *Label5;
  TVXEdit *seColWidth, *seRowHeight;
  vcl::TCheckBox* ckAutoFill;
  vcl::TGroupBox* GroupBox2;
  vcl::TRadioButton *rbLeft, *rbCenter, *rbRight;
  vcl::TBitBtn *btOk, *btCancel;

 private:
  using Getter = bool (THouseGrid::*)() const;
  using Setter = void (THouseGrid::*)(bool);
  struct Switch {
    vcl::TCheckBox* box;
    Getter get;
    Setter set;
  };
  vcl::TCheckBox* AddSwitch(vcl::TWinControl* parent, const char* caption, int left, int top, Getter get, Setter set);
  // A check box's state goes to the grid from OnClick, which mouse, space key
  // and code alike fire, so the grid always matches what the dialog shows.
  void SwitchClick(const Switch& s);
  void ShowRowHeight();
  void seRowHeightExit();
  void seColWidthExit();
  void FormClose(vcl::TObject*, vcl::TCloseAction&) {}

  std::string settingName_;
  THouseGrid* grid_;
  std::vector<Switch> switches_;
  bool loading_ = false;
};

}  // namespace KWPrjStruct
