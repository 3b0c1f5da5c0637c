#include "examples/demo/views_demo.h"
#include "examples/demo/demo_pictures.h"
#include "examples/demo/house_plan.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <cstdio>
#include <string>

#include "platform/base/date_time.h"
#include "platform/vcl/forms.h"
#include "tools/model/model.h"
#include "tools/views/cale_view.h"
#include "tools/views/hg_setting_form.h"
#include "tools/views/house_grid.h"
#include "tools/views/prj_calendar.h"

namespace {

using namespace KWPrjStruct;

TVXTask* TaskById(TVXProject& project, const std::string& id) {
  for (int i = 0; i < project.ChildCount(); ++i)
    if (project.GetChild(i)->TaskID == id) return static_cast<TVXTask*>(project.GetChild(i));
  return nullptr;
}

bool MonthViewPicture(const std::string& outDir) {
  TVXProject project;
  BuildHousePlan(project, true);
  vcl::TForm form(nullptr);
  form.SetCaption("月历视图");
  // Cells of this height hold the plan's four lanes of bars.
  form.SetBounds(40, 40, 760, 540);
  auto* view = new TCaleView(&form);
  view->SetParent(&form);
  view->SetAlign(vcl::alClient);
  view->SetProject(&project);
  // Selecting through the model pages the view to the task's first week.
  project.SetSelected(TaskById(project, "C"));
  form.Show();
  QApplication::processEvents();
  if (!SavePng(view->Widget()->grab().toImage(), outDir + "/month_view.png")) return false;
  // Shorter cells hold three lanes: the days of the fourth show the overflow
  // mark, and its bars (the milestone among them) are left out.
  form.SetHeight(420);
  QApplication::processEvents();
  return SavePng(view->Widget()->grab().toImage(), outDir + "/month_view_overflow.png");
}

// The plan's longest task, as the planner sees it in the task calendar: its
// daily work load (weekends rest), the days up to the progress cut-off
// completed, a Shift selection of a week and the editor open on a work day.
bool TaskCalendarPicture(const std::string& outDir) {
  TVXProject project;
  BuildHousePlan(project, true);
  const TTaskIterator& it = project.TaskIterator;
  TVXTask* longest = nullptr;
  for (int i = 0; i < it.Count(); ++i)
    if (!longest || it[i]->EndDate - it[i]->StartDate > longest->EndDate - longest->StartDate) longest = it[i];
  if (!longest) return false;

  vcl::TForm form(nullptr);
  form.SetCaption("任务日历 - " + longest->Name);
  form.SetBounds(40, 40, 600, 480);
  auto* cal = new TPrjCalendar(&form);
  cal->SetParent(&form);
  cal->SetAlign(vcl::alClient);
  cal->SetPrecision(1);
  cal->SetMaxValue(24);
  const TDateTime start = sys::DateOf(longest->StartDate), end = sys::DateOf(longest->EndDate);
  cal->SetCompDate(start + 5);
  for (int day = 0; start + day <= end; ++day) {
    const int weekDay = sys::DayOfWeek(start + day);
    const bool rest = weekDay == 1 || weekDay == 7;
    cal->AddDailyPlan(day + 1, start + day, rest ? 0 : 6 + (day * 7) % 5, rest ? wdRest : wdWork);
  }
  cal->SetDate(start);
  form.Show();
  QApplication::processEvents();

  TCaleGrid* grid = cal->Grid();
  QWidget* viewport = static_cast<QAbstractScrollArea*>(grid->Widget())->viewport();
  auto centre = [&](TDateTime day) {
    const int n = static_cast<int>(day - grid->FirstDate());
    const vcl::TRect r = grid->CellRect(n % 7, n / 7);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  };
  // Monday to Friday of the first week after the cut-off, then the editor on
  // the next week's Wednesday (or that week's, in a short plan).
  TDateTime monday = cal->GetCompDate() + 1;
  while (sys::DayOfWeek(monday) != 2) monday += 1;
  QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(monday));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, centre(monday + 4));
  const TDateTime wednesday = monday + 9 <= end ? monday + 9 : monday + 2;
  // Ctrl keeps the selection: the click adds the day, the double click's
  // second press takes it away again and opens the editor.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centre(wednesday));
  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::ControlModifier, centre(wednesday));
  QApplication::processEvents();
  return SavePng(cal->Widget()->grab().toImage(), outDir + "/task_calendar.png");
}

// Sale statuses 0-5 spread over the rooms; 6 is "no room".
void FillRooms(THouseGrid& grid) {
  static const char* const kTypes[] = {"三室两厅", "两室两厅", "两室一厅", "三室两厅"};
  static const char* const kAreas[] = {"128.6", "96.4", "88.2", "131.5"};
  for (int floor = 1; floor <= grid.FloorCount(); ++floor) {
    const int row = grid.FloorCount() - floor + 1;
    for (int unit = 1; unit <= grid.UnitCount(); ++unit) {
      TCells* room = grid.GetCellData(unit, row);
      room->RoomName = std::to_string(floor * 100 + unit);
      room->HouseType = kTypes[unit - 1];
      room->Area = kAreas[unit - 1];
      const int price = 6800 + floor * 40 + (unit == 1 || unit == 4 ? 300 : 0);
      room->UnitPrice = std::to_string(price) + "元/㎡";
      room->TotalCost = std::to_string(static_cast<int>(price * std::stod(room->Area) / 10000)) + "万元";
      room->SaleStatus = (floor * 73 + unit * 151 + floor * unit * 17) % 97 % 6;
      if (floor == 18 && (unit == 2 || unit == 3)) {  // the top floor's duplexes
        room->Duplex = 1;
        room->DuplexArea1 = "96.4";
        room->DuplexArea2 = "48.0";
      }
    }
  }
  grid.GetCellData(4, grid.FloorCount())->SaleStatus = THouseGrid::kNoRoomStatus;  // floor 1, unit 4: the lobby
}

bool HouseGridPicture(const std::string& outDir) {
  vcl::TForm form(nullptr);
  form.SetName("Panel1");
  form.SetCaption("房源销控表");
  auto* grid = new THouseGrid(&form);
  grid->SetName("HouseGrid1");
  grid->SetParent(&form);
  grid->SetAlign(vcl::alClient);
  grid->SetUnitCount(4);
  grid->SetFloorCount(18);
  grid->SetDisplaySale(true);
  grid->SetDisplayDetail(false);
  grid->SetDisplayHouseType(true);
  grid->SetDisplayArea(true);
  grid->SetDisplayTotalCost(true);
  grid->SetColWidth(120);
  grid->SetUnitAutoFill(true);
  FillRooms(*grid);
  grid->SelectCells(3, 5, 2, 3);  // floors 14-16 (rows 3-5) of units 2-3
  grid->SetCellSelected(4, grid->FloorCount(), true);  // the lobby, inverted
  grid->SetCellSelected(1, 1, true);  // floor 18, unit 1
  // The window holds every room, with room to spare so no scroll bar shows.
  int width = 0, height = 0;
  for (int c = 0; c < grid->ColCount(); ++c) width += grid->ColWidths(c) + 1;
  for (int r = 0; r < grid->RowCount(); ++r) height += grid->RowHeights(r) + 1;
  form.SetClientWidth(width + 20);
  form.SetClientHeight(height + 20);
  form.Show();
  QApplication::processEvents();
  if (!SavePng(grid->Widget()->grab().toImage(), outDir + "/house_grid.png")) return false;

  // The settings dialog as Setup shows it, over the grid.
  TfrmHGSet dialog(&form, kHGSetting, grid);
  dialog.LoadFromGrid();
  dialog.Show();
  QApplication::processEvents();
  return SavePng(dialog.Widget()->grab().toImage(), outDir + "/house_grid_settings.png");
}

}  // namespace

int RunViewsDemo(const std::string& outDir) {
  const bool ok = MonthViewPicture(outDir) && TaskCalendarPicture(outDir) && HouseGridPicture(outDir);
  if (ok)
    std::printf(
        "month_view.png, month_view_overflow.png, task_calendar.png, house_grid.png and house_grid_settings.png "
        "written to %s\n",
        outDir.c_str());
  return ok ? 0 : 1;
}
