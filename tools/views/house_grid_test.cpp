// The house grid on the offscreen platform: rows to floors, detail lines,
// status colours and frames, marking with the mouse, and the stored record.
#include "tools/views/house_grid.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include "platform/base/exception.h"
#include "platform/base/registry.h"
#include "platform/base/test_folder.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/controls/vx_edit.h"
#include "tools/views/hg_setting_form.h"

namespace KWPrjStruct {
namespace {

// Builds a window named Panel1 holding a 4-unit, 10-floor grid, so there are 11 rows and 5
// columns. The parent name becomes part of the registry value name.
class HouseGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetName("Panel1");
    form_->SetBounds(0, 0, 640, 480);
    grid_ = new THouseGrid(form_);
    grid_->SetName("HouseGrid1");
    grid_->SetParent(form_);
    grid_->SetBounds(0, 0, 600, 440);
    grid_->SetUnitCount(4);
    grid_->SetFloorCount(10);
    form_->Show();
    // Waits until the window is on screen so that painting and mouse events reach the grid.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  void TearDown() override { delete form_; }

  // Records the grid's drawing and keeps text drawn at the cell's left edge with its top inside
  // the cell. Each entry is tagged with its offset from the cell top, so line layout can be
  // compared as strings.
  std::vector<std::string> Texts(int col, int row) {
    gdi::MetafileDc dc;
    grid_->PaintTo(dc);
    const gdi::TRect r = grid_->CellRect(col, row);
    std::vector<std::string> out;
    for (const auto& rec : dc.Records())
      if (rec.kind == gdi::RecordKind::DrawText && rec.rect.Left == r.Left && rec.rect.Top >= r.Top &&
          rec.rect.Top < r.Bottom)
        out.push_back(rec.text + "@" + std::to_string(rec.rect.Top - r.Top));
    return out;
  }
  QImage Grab() {
    // Fills with black first, so pixels the grid leaves unpainted, or inverts from white, read as
    // black.
    QImage image(grid_->ClientWidth(), grid_->ClientHeight(), QImage::Format_RGB32);
    image.fill(Qt::black);
    gdi::ImageDc dc(image);
    grid_->PaintTo(dc);
    return image;
  }
  // Mouse events must go to the scroll area's viewport, which is where the cells are.
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(grid_->Widget())->viewport(); }
  QPoint Centre(int col, int row) {
    const gdi::TRect r = grid_->CellRect(col, row);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }

  vcl::TForm* form_ = nullptr;
  THouseGrid* grid_ = nullptr;
};

TEST_F(HouseGrid, HouseGridDrawing) {
  // Rows run from the top floor down while IsUnit is set.
  EXPECT_EQ(grid_->RowCount(), 11);
  // With 10 floors the top row is floor 10, and its label is built from the number because no
  // names are set yet.
  EXPECT_EQ(grid_->RowToFloor(1), 10);
  EXPECT_EQ(grid_->GetCellString(0, 1), "第10层");
  EXPECT_EQ(grid_->GetCellString(2, 0), "2");
  EXPECT_EQ(grid_->GetCellString(0, 0), "");
  grid_->GetCellData(1, 1)->RoomName = "1001";
  EXPECT_EQ(grid_->GetCellString(1, 1), "1001");
  for (int i = 1; i <= 10; ++i) grid_->FloorNames().Add("F" + std::to_string(i));
  // With ten names, floor 10 takes the last one, at index 9.
  EXPECT_EQ(grid_->GetCellString(0, 1), "F10");
  // Cleared, column 0 is one pixel wide and row r is floor r.
  TCells* top = grid_->GetCellData(1, 1);
  grid_->SetIsUnit(false);
  EXPECT_EQ(grid_->ColWidths(0), 1);
  // Outside unit mode, row 10 is floor 10, the same record that row 1 reached in unit mode.
  EXPECT_EQ(grid_->GetCellData(1, 10), top);
  grid_->SetIsUnit(true);
  EXPECT_EQ(grid_->ColWidths(0), 50);
  // Outside the rooms there is no record.
  for (auto [c, r] : {std::pair{0, 1}, {1, 0}, {5, 1}, {1, 11}, {-1, 3}}) EXPECT_EQ(grid_->GetCellData(c, r), nullptr);

  // Detail lines: "0" and blank lines take no room; the next moves up.
  TCells& room = *grid_->GetCellData(2, 1);
  room.SaleStatus = 2;
  room.RoomName = "1002";
  room.Detail = "住宅";
  room.Area = "0";
  room.UnitPrice = "  ";
  room.TotalCost = "88万";
  room.Duplex = 1;
  room.DuplexArea1 = "60";
  room.DuplexArea2 = "40";
  grid_->SetDisplayArea(true);
  grid_->SetDisplayUnitPrice(true);
  grid_->SetDisplayTotalCost(true);
  // A fixed height tall enough for every line, so none of them are clipped.
  grid_->SetRowHeight(90);
  EXPECT_EQ(Texts(2, 1), (std::vector<std::string>{"1002(复)@0", "住宅@14", "60/40@30", "88万@46"}));

  // Status colours; title band; a status outside 0..6 draws on white.
  const gdi::TRect r = grid_->CellRect(2, 1);
  QImage image = Grab();
  // The title band uses colour entry 0, and sale status 2 uses entry 2.
  EXPECT_EQ(image.pixelColor(r.Left + 3, r.Top + 2), QColor(232, 217, 184));
  EXPECT_EQ(image.pixelColor(r.Left + 3, r.Bottom - 3), QColor(255, 130, 0));
  grid_->SetDisplaySale(false);
  room.LeaseStatus = 0;  // entry 5: sale status 5 and lease status 0
  EXPECT_EQ(Grab().pixelColor(r.Left + 3, r.Bottom - 3), QColor(255, 130, 255));
  room.LeaseStatus = 9;
  // Out-of-range statuses read as white and cannot be recoloured.
  EXPECT_EQ(grid_->GetDisplayColor(9), vcl::clWhite);
  grid_->SetDisplayColor(9, vcl::clRed);
  EXPECT_EQ(grid_->GetDisplayColor(9), vcl::clWhite);
  EXPECT_EQ(Grab().pixelColor(r.Left + 3, r.Bottom - 3), QColor(255, 255, 255));
  // kNoRoomStatus reads entry 20.
  EXPECT_EQ(grid_->GetDisplayColor(6), gdi::RGB(34, 34, 178));
  // A marked room gets a red frame; a marked empty place is inverted.
  room.LeaseStatus = 1;
  grid_->SetCellSelected(2, 1, true);
  image = Grab();
  // The frame is on the cell's edge pixel. One pixel inside is the lease status 1 colour, entry 6.
  EXPECT_EQ(image.pixelColor(r.Left, r.Top + 30), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(r.Left + 1, r.Top + 30), QColor(128, 128, 192));
  grid_->SetCellSelected(3, 1, true);
  const gdi::TRect empty = grid_->CellRect(3, 1);
  // Column 3 keeps the default lease status 6, so it is an empty place: its white fill is inverted
  // to black.
  EXPECT_EQ(Grab().pixelColor(empty.Left + 5, empty.Top + 5), QColor(0, 0, 0));

  // Changing a count discards every room.
  grid_->SetFloorCount(10);
  // Even setting the same count rebuilds the room records.
  EXPECT_EQ(grid_->GetCellData(2, 1)->RoomName, "");
}

TEST_F(HouseGrid, HouseGridMarking) {
  grid_->SetOptions(grid_->Options() << vcl::goRangeSelect);
  // A plain click marks only the clicked room and starts the selection there.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Centre(1, 2));
  EXPECT_TRUE(grid_->GetCellSelected(1, 2));
  // Shift extends the selection to rows 2 to 4 and columns 1 to 3, which is 9 marked rooms.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ShiftModifier, Centre(3, 4));
  int marked = 0;
  for (int c = 1; c <= 4; ++c)
    for (int r = 1; r <= 10; ++r) marked += grid_->GetCellSelected(c, r);
  EXPECT_EQ(marked, 9);
  EXPECT_TRUE(grid_->GetCellSelected(2, 3));
  EXPECT_EQ(grid_->GetSelRange(), (gdi::TRect{7, 9, 1, 3}));  // floors 7..9, units 1..3
  // Ctrl toggles only the clicked room and leaves its neighbours marked.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, Centre(2, 3));
  EXPECT_FALSE(grid_->GetCellSelected(2, 3));
  EXPECT_TRUE(grid_->GetCellSelected(3, 3));
  // A plain click marks only its room.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Centre(4, 1));
  EXPECT_TRUE(grid_->GetCellSelected(4, 1));
  EXPECT_FALSE(grid_->GetCellSelected(3, 3));
  // Outside the rooms: nothing happens.
  grid_->SelectCells(-5, 50, 0, 99);
  EXPECT_TRUE(grid_->GetCellSelected(1, 1));
  EXPECT_TRUE(grid_->GetCellSelected(4, 10));
  // A cell outside the grid has no record, so it can be neither marked nor read as marked.
  grid_->SetCellSelected(9, 9, true);
  EXPECT_FALSE(grid_->GetCellSelected(9, 9));
  grid_->ClearSelected();
  EXPECT_FALSE(grid_->GetCellSelected(4, 10));
}

TEST_F(HouseGrid, HouseGridSettings) {
  sys::testing_support::TestFolder folder;
  // Redirects the registry to a temporary folder so the test neither reads nor writes the real
  // profile.
  sys::ScopedRegistryFolder store(folder.path());
  // Row heights: at least 30, or the automatic height.
  grid_->SetRowHeight(20);
  EXPECT_EQ(grid_->GetRowHeight(), 30);
  grid_->SetUnitAutoFill(true);
  EXPECT_EQ(grid_->GetRowHeight(), 30);  // 14 + 16 for the detail line
  grid_->SetDisplayArea(true);
  // Turning a switch on recomputes the height at once while automatic mode is on.
  EXPECT_EQ(grid_->GetRowHeight(), 14 + 16 * 3);  // detail, area and the duplex line
  grid_->SetUnitAutoFill(false);
  // Clamped to kMaxCellSize.
  grid_->SetColWidth(1 << 20);
  EXPECT_EQ(grid_->GetColWidth(), 4096);
  grid_->SetPrintAlign(7);
  EXPECT_EQ(grid_->PrintAlign(), 1);
  grid_->SetPrintAlign(2);
  grid_->SetRowHeight(77);
  grid_->SetColWidth(66);
  grid_->SetDisplayGroupShopping(true);

  const std::string name = grid_->SettingValueName(kHGSetting);
  EXPECT_EQ(name, "HGSettingPanel1HouseGrid1");
  grid_->SaveSetting(kHGSetting);
  sys::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vessaest", false));
  const std::string bytes = reg.ReadBinary(name);
  ASSERT_EQ(bytes.size(), 36u);
  // The record is compared byte for byte, including the unused bytes that PackSetting leaves at
  // zero.
  const std::string expected("\0\0\0\0\1\0\0\0\0\0\0\0\0\0\1\0"
                             "\2\0\0\0" "\x4d\0\0\0" "\x42\0\0\0"
                             "\0\0\0\0\1\0\0\0", 36);
  EXPECT_EQ(bytes, expected);

  // Read back into a fresh grid.
  auto* other = new THouseGrid(form_);
  other->SetName("HouseGrid1");
  other->SetParent(form_);
  other->ReadSetting(kHGSetting);
  EXPECT_EQ(other->PackSetting(), grid_->PackSetting());

  // A short value is deleted; a long one is ignored.
  auto* third = new THouseGrid(form_);
  third->SetName("HouseGrid1");
  third->SetParent(form_);
  const THouseGridSetting before = third->PackSetting();
  // Twenty bytes is shorter than a record, so ReadSetting deletes the value.
  reg.WriteBinaryData(name, expected.data(), 40 - 20);
  third->ReadSetting(kHGSetting);
  EXPECT_FALSE(reg.ValueExists(name));
  EXPECT_EQ(third->PackSetting(), before);
  const std::string longer = expected + "abcd";
  // Forty bytes is longer than a record, so the read fails and the value is kept. A string value
  // below fails the same way.
  reg.WriteBinaryData(name, longer.data(), 40);
  third->ReadSetting(kHGSetting);
  EXPECT_TRUE(reg.ValueExists(name));
  EXPECT_EQ(third->PackSetting(), before);
  reg.WriteString(name, "text");
  third->ReadSetting(kHGSetting);
  EXPECT_EQ(third->PackSetting(), before);
}

// Setup creates the dialog with the grid as its owner, so it is found among the grid's components.
TfrmHGSet* OpenDialog(THouseGrid* grid) {
  for (int i = 0; i < grid->ComponentCount(); ++i)
    if (auto* dialog = dynamic_cast<TfrmHGSet*>(grid->Components(i))) return dialog;
  return nullptr;
}

// Runs Setup, handing the open dialog to `use` once it shows.
void RunSetup(THouseGrid* grid, const std::function<void(TfrmHGSet&)>& use) {
  bool used = false;
  // A zero-delay timer fires inside the modal loop of ShowModal, once the dialog exists.
  QTimer::singleShot(0, [&] {
    TfrmHGSet* dialog = OpenDialog(grid);
    ASSERT_NE(dialog, nullptr);
    used = true;
    use(*dialog);
  });
  grid->Setup(kHGSetting);
  EXPECT_TRUE(used);
  // After Setup returns the unique_ptr has freed the dialog, so the grid no longer owns it.
  EXPECT_EQ(OpenDialog(grid), nullptr) << "the dialog is freed";
}

// Clicks the check box widget itself so that OnClick fires as it would for a real mouse click.
void Tick(vcl::TCheckBox* box) { QTest::mouseClick(box->Box(), Qt::LeftButton, {}, QPoint(7, 8)); }

TEST_F(HouseGrid, HouseGridSetupCancelRestores) {
  sys::testing_support::TestFolder folder;
  sys::ScopedRegistryFolder store(folder.path());
  grid_->SetPrintAlign(2);
  // Non-default values make a restore that fails visible in the packed record.
  grid_->SetRowHeight(40);
  const THouseGridSetting before = grid_->PackSetting();
  RunSetup(grid_, [&](TfrmHGSet& dialog) {
    EXPECT_EQ(dialog.Caption(), "销控表设置");
    EXPECT_EQ(dialog.ClientWidth(), 397);
    EXPECT_EQ(dialog.ClientHeight(), 359);
    EXPECT_EQ(dialog.SettingName(), kHGSetting);
    EXPECT_EQ(dialog.ckWorkerArrived->Caption(), "工人进场");
    EXPECT_EQ(dialog.ckGroupShopping->Left(), 292);
    EXPECT_EQ(dialog.ckAutoFill->Parent(), dialog.GroupBox1);
    // Loaded from the grid.
    EXPECT_TRUE(dialog.rbRight->Checked());
    EXPECT_FALSE(dialog.rbCenter->Checked());
    EXPECT_EQ(dialog.seRowHeight->Text(), "40");
    EXPECT_EQ(dialog.ckDpArea->Checked(), grid_->DisplayArea());
    EXPECT_EQ(dialog.ckUseArea->Checked(), grid_->DisplayUseArea());
    // Every change applies at once; with automatic height the height box follows.
    Tick(dialog.ckAutoFill);
    EXPECT_TRUE(grid_->UnitAutoFill());
    const int autoHeight = grid_->GetRowHeight();
    Tick(dialog.ckUseArea);
    EXPECT_EQ(grid_->DisplayUseArea(), dialog.ckUseArea->Checked());
    // Use area adds its line and can add the duplex line, so the computed height changes and the
    // height box follows it.
    EXPECT_NE(grid_->GetRowHeight(), autoHeight);
    EXPECT_EQ(dialog.seRowHeight->Text(), std::to_string(grid_->GetRowHeight()));
    Tick(dialog.ckDpDetail);
    Tick(dialog.ckGroupShopping);
    dialog.rbLeft->SetChecked(true);
    EXPECT_EQ(grid_->PrintAlign(), 0);
    EXPECT_NE(grid_->PackSetting(), before);
    dialog.btCancel->PerformClick();
  });
  // Cancel has undone every change, including the automatic mode and the alignment.
  EXPECT_EQ(grid_->PackSetting(), before);
  sys::TRegistry reg;
  // Cancel writes nothing to the registry.
  EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\Vessaest", false) && reg.ValueExists(grid_->SettingValueName(kHGSetting)));
}

TEST_F(HouseGrid, HouseGridSetupSavesAKeyboardToggleOnOk) {
  sys::testing_support::TestFolder folder;
  sys::ScopedRegistryFolder store(folder.path());
  const bool wasShown = grid_->DisplayWorkerArrived();
  RunSetup(grid_, [&](TfrmHGSet& dialog) {
    // The space key toggles the box through the same OnClick as the mouse, so the grid follows it.
    QTest::keyClick(dialog.ckWorkerArrived->Box(), Qt::Key_Space);
    EXPECT_EQ(dialog.ckWorkerArrived->Checked(), !wasShown);
    dialog.seColWidth->SetTextProp("120");
    // The column width is applied when the edit box is left.
    dialog.seColWidth->OnExit(dialog.seColWidth);
    // The height box shows what the grid took; a non-number leaves the grid alone.
    dialog.seRowHeight->SetTextProp("12");
    // 12 is clamped to the minimum of 30, and the box is updated to show it.
    dialog.seRowHeight->OnExit(dialog.seRowHeight);
    EXPECT_EQ(dialog.seRowHeight->Text(), "30");
    dialog.seRowHeight->SetTextProp("abc");
    EXPECT_THROW(dialog.seRowHeight->OnExit(dialog.seRowHeight), sys::EConvertError);
    EXPECT_EQ(grid_->GetRowHeight(), 30);
    dialog.btOk->PerformClick();
  });
  EXPECT_EQ(grid_->DisplayWorkerArrived(), !wasShown);
  EXPECT_EQ(grid_->GetColWidth(), 120);
  sys::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vessaest", false));
  const std::string bytes = reg.ReadBinary(grid_->SettingValueName(kHGSetting));
  ASSERT_EQ(bytes.size(), 36u);
  // Offset 31 is the worker-arrived switch byte in the stored record.
  EXPECT_EQ(bytes[31], wasShown ? 0 : 1);
  // Offset 24 is the low byte of the column width, which is stored least-significant first. 120
  // fits in that one byte.
  EXPECT_EQ(bytes[24], 120);
}

}  // namespace
}  // namespace KWPrjStruct
