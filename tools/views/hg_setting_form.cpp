/*
 * A settings dialog that edits a house grid directly while it is open. AddSwitch registers each
 * display checkbox with a getter and setter on the grid. LoadFromGrid copies the grid's current
 * values into every checkbox, both size edits and the alignment buttons. Clicks and edit exits
 * write straight back to the grid, and the loading_ flag suppresses those writes while the form is
 * setting its own control states.
 */
#include "tools/views/hg_setting_form.h"

#include "platform/base/numbers.h"
#include "platform/gdi/objects.h"
#include "tools/controls/char_type.h"
#include "tools/controls/vx_edit.h"
#include "tools/views/house_grid.h"

namespace KWPrjStruct {

namespace {

// Creates a T with the given owner, puts it inside parent and sets its bounds; owner and parent
// may differ, as they do for the group box children.
template <class T>
T* Place(vcl::TComponent* owner, vcl::TWinControl* parent, int left, int top, int width, int height) {
  auto* c = new T(owner);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

vcl::TLabel* PlaceLabel(vcl::TComponent* owner, vcl::TWinControl* parent, const char* caption, int left, int top) {
  auto* label = new vcl::TLabel(owner);
  label->SetParent(parent);
  label->SetBounds(left, top, 0, 0);
  label->SetCaption(caption);
  return label;
}

}  // namespace

TfrmHGSet::TfrmHGSet(vcl::TComponent* AOwner, std::string settingName, THouseGrid* grid)
    : vcl::TForm(AOwner), settingName_(std::move(settingName)), grid_(grid) {
  // Building checks the default alignment; nothing goes to the grid yet.
  loading_ = true;
  SetName("frmHGSet");
  SetCaption("销控表设置");
  SetBorderStyle(vcl::bsDialog);
  Position = vcl::poOwnerFormCenter;
  Font()->SetName("宋体");
  Font()->SetHeight(-12);
  Font()->SetCharset(gdi::GB2312_CHARSET);
  SetClientWidth(397);
  SetClientHeight(359);
  OnClose = [this](vcl::TObject* sender, vcl::TCloseAction& action) { FormClose(sender, action); };

  Label3 = PlaceLabel(this, this, "附加显示信息:", 4, 4);
  using G = THouseGrid;
  ckDpDetail = AddSwitch(this, "功能作用", 24, 24, &G::DisplayDetail, &G::SetDisplayDetail);
  ckDpHouseType = AddSwitch(this, "户型", 24, 47, &G::DisplayHouseType, &G::SetDisplayHouseType);
  ckDpArea = AddSwitch(this, "建筑面积", 24, 71, &G::DisplayArea, &G::SetDisplayArea);
  ckUseArea = AddSwitch(this, "套内面积", 24, 94, &G::DisplayUseArea, &G::SetDisplayUseArea);
  ckApportion = AddSwitch(this, "分摊面积", 24, 118, &G::DisplayApportionArea, &G::SetDisplayApportionArea);
  ckDpRoofGarden = AddSwitch(this, "平台面积", 24, 141, &G::DisplayRoofGarden, &G::SetDisplayRoofGarden);
  ckSaleArea = AddSwitch(this, "销售面积", 24, 165, &G::DisplaySaleArea, &G::SetDisplaySaleArea);
  ckPreSaleArea = AddSwitch(this, "预售面积", 24, 188, &G::DisplayPreSaleArea, &G::SetDisplayPreSaleArea);
  ckRightArea = AddSwitch(this, "产权面积", 24, 212, &G::DisplayRightArea, &G::SetDisplayRightArea);
  ckDpDirection = AddSwitch(this, "朝向", 180, 24, &G::DisplayDirection, &G::SetDisplayDirection);
  ckDpSight = AddSwitch(this, "景观", 180, 47, &G::DisplaySight, &G::SetDisplaySight);
  ckDpFitment = AddSwitch(this, "装修", 180, 70, &G::DisplayFitment, &G::SetDisplayFitment);
  ckDpUnitPrice = AddSwitch(this, "单价", 180, 94, &G::DisplayUnitPrice, &G::SetDisplayUnitPrice);
  ckDpTotalCost = AddSwitch(this, "总价", 180, 117, &G::DisplayTotalCost, &G::SetDisplayTotalCost);
  ckUnitLeaseCost = AddSwitch(this, "单位月租金", 180, 141, &G::DisplayUnitLeaseCost, &G::SetDisplayUnitLeaseCost);
  ckLeaseCost = AddSwitch(this, "月租金", 180, 164, &G::DisplayLeaseCost, &G::SetDisplayLeaseCost);
  ckCanLease = AddSwitch(this, "是否可租", 180, 188, &G::DisplayCanLease, &G::SetDisplayCanLease);
  ckWorkerArrived = AddSwitch(this, "工人进场", 180, 212, &G::DisplayWorkerArrived, &G::SetDisplayWorkerArrived);
  ckGroupShopping = AddSwitch(this, "团购", 292, 212, &G::DisplayGroupShopping, &G::SetDisplayGroupShopping);

  GroupBox1 = Place<vcl::TGroupBox>(this, this, 20, 244, 193, 101);
  GroupBox1->SetCaption("单元格大小");
  Label1 = PlaceLabel(this, GroupBox1, "宽度:", 12, 24);
  Label4 = PlaceLabel(this, GroupBox1, "像素", 148, 24);
  seColWidth = Place<TVXEdit>(this, GroupBox1, 52, 20, 93, 20);
  seColWidth->SetCharType(ctInteger);
  seColWidth->OnExit = [this](vcl::TObject*) { seColWidthExit(); };
  Label2 = PlaceLabel(this, GroupBox1, "高度:", 12, 52);
  Label5 = PlaceLabel(this, GroupBox1, "像素", 148, 52);
  seRowHeight = Place<TVXEdit>(this, GroupBox1, 52, 48, 93, 20);
  seRowHeight->SetCharType(ctInteger);
  seRowHeight->OnExit = [this](vcl::TObject*) { seRowHeightExit(); };
  // The auto-fill switch sits in the size group box but joins the same switch list, so
  // LoadFromGrid and SwitchClick treat it like the display switches.
  ckAutoFill = AddSwitch(GroupBox1, "让高度自动", 12, 76, &G::UnitAutoFill, &G::SetUnitAutoFill);

  GroupBox2 = Place<vcl::TGroupBox>(this, this, 228, 244, 113, 101);
  GroupBox2->SetCaption("文字对齐方式");
  const char* const alignCaptions[] = {"靠左", "居中", "靠右"};
  vcl::TRadioButton** alignButtons[] = {&rbLeft, &rbCenter, &rbRight};
  const int alignTops[] = {19, 49, 78};
  // The button index is the grid's print alignment value: 0 left, 1 centre, 2 right, matching
  // LoadFromGrid.
  for (int align = 0; align < 3; ++align) {
    auto* rb = Place<vcl::TRadioButton>(this, GroupBox2, 28, alignTops[align], 113, 17);
    rb->SetCaption(alignCaptions[align]);
    rb->OnClick = [this, align](vcl::TObject*) {
      // The guard keeps the form's own SetChecked calls, such as the one in LoadFromGrid, from
      // writing back to the grid.
      if (!loading_) grid_->SetPrintAlign(align);
    };
    *alignButtons[align] = rb;
  }
  rbCenter->SetChecked(true);

  btOk = Place<vcl::TBitBtn>(this, this, 308, 40, 75, 25);
  btOk->SetKind(vcl::bkOK);
  btOk->SetCaption("确定(O)");
  btOk->ModalResult = vcl::mrOk;
  btCancel = Place<vcl::TBitBtn>(this, this, 308, 88, 75, 25);
  btCancel->SetKind(vcl::bkCancel);
  btCancel->SetCaption("取消(C)");
  btCancel->ModalResult = vcl::mrCancel;
  // From here on clicks reach the grid; the controls show their defaults until LoadFromGrid runs.
  loading_ = false;
}

vcl::TCheckBox* TfrmHGSet::AddSwitch(vcl::TWinControl* parent, const char* caption, int left, int top, Getter get,
                                     Setter set) {
  auto* box = Place<vcl::TCheckBox>(this, parent, left, top, 97, 17);
  box->SetCaption(caption);
  switches_.push_back({box, get, set});
  // The lambda captures a copy of the switch, not a reference into switches_, because a later
  // push_back may reallocate the vector and move its elements.
  const Switch s = switches_.back();
  box->OnClick = [this, s](vcl::TObject*) { SwitchClick(s); };
  return box;
}

void TfrmHGSet::LoadFromGrid() {
  loading_ = true;
  // Each switch's getter is called through its member pointer.
  for (const Switch& s : switches_) s.box->SetChecked((grid_->*s.get)());
  seRowHeight->SetTextProp(sys::IntToStr(grid_->GetRowHeight()));
  seColWidth->SetTextProp(sys::IntToStr(grid_->GetColWidth()));
  const int align = grid_->PrintAlign();
  (align == 0 ? rbLeft : align == 2 ? rbRight : rbCenter)->SetChecked(true);
  loading_ = false;
}

void TfrmHGSet::SwitchClick(const Switch& s) {
  if (loading_) return;
  (grid_->*s.set)(s.box->Checked());
  // With auto fill on, the row-height edit is reread from the grid after every switch write;
  // otherwise it keeps the value it already had.
  if (grid_->UnitAutoFill()) ShowRowHeight();
}

void TfrmHGSet::ShowRowHeight() { seRowHeight->SetTextProp(sys::IntToStr(grid_->GetRowHeight())); }

void TfrmHGSet::seRowHeightExit() {
  // After the write, the edit is reset to the height the grid reports rather than keeping the
  // typed text.
  grid_->SetRowHeight(static_cast<int>(sys::StrToInt(seRowHeight->Text())));
  ShowRowHeight();
}

// Unlike the row height, the width edit is not refreshed from the grid after the write.
void TfrmHGSet::seColWidthExit() { grid_->SetColWidth(static_cast<int>(sys::StrToInt(seColWidth->Text()))); }

}  // namespace KWPrjStruct
