/*
 * Builds two grids in real windows and saves each as a PNG once the event loop has painted it. The
 * materials grid opens its title menu over column 2. It marks one item active and prints the first
 * four captions with their enabled state. The menu's own window is then painted onto the form's
 * picture. The week grid is filled with attendance marks, and it prints its date range, week
 * titles and the column of one date.
 */
#include "examples/demo/grid_menu_demo.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>

#include <cstdio>

#include "examples/demo/demo_pictures.h"
#include "platform/base/date_time.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_title_menu.h"
#include "tools/grid/vx_week_grid.h"

namespace {

// Runs queued events for at least 100 ms, each processEvents call bounded at 20 ms, so that shown
// windows and menus are laid out and painted before they are grabbed.
void Settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

const char* const kTitles[] = {"编号", "物料", "规格", "数量", "单位", "备注"};
const char* const kRows[][6] = {
    {"1", "水泥", "P.O 42.5", "120", "吨", ""},
    {"2", "钢筋", "HRB400 φ12", "36", "吨", "分两批"},
    {"3", "砂石", "中砂", "300", "方", ""},
    {"4", "砌块", "600×240×200", "8000", "块", ""},
};

// A grid of materials with its title menu open on column 2, the second
// item under the mouse.
bool TitleMenuPicture(const std::string& outDir) {
  vcl::TForm form(nullptr);
  form.SetCaption("材料计划");
  form.SetBounds(40, 40, 560, 300);
  auto* g = new vcl::TVXGrid(&form);
  g->SetParent(&form);
  g->SetBounds(8, 8, 540, 280);
  g->SetColCount(6);
  g->SetRowCount(5);
  const int widths[] = {50, 80, 120, 70, 50, 120};
  for (int c = 0; c < 6; ++c) {
    g->SetColWidths(c, widths[c]);
    g->Columns()->GetColumn(c)->SetTitleString(kTitles[c]);
    for (int r = 0; r < 4; ++r) g->SetCells(c, r + 1, kRows[r][c]);
  }
  form.Show();
  Settle();

  const vcl::TRect title = g->CellRect(2, 0);
  // A point 20 pixels in from the left of column 2's title cell and 4 above its bottom, turned
  // into screen coordinates for the menu.
  const vcl::TPoint at = g->ClientToScreen({title.Left + 20, title.Bottom - 4});
  vcl::ShowTitleMenu(*g, 2, at);
  vcl::TTitleMenu& menu = vcl::TTitleMenu::Instance();
  QMenu* shown = menu.Menu()->ShownMenu();
  // The enum value miShowAllColumns is used directly as a position in the shown menu's action
  // list, and that action is made active as if the mouse were over it.
  shown->setActiveAction(shown->actions().at(vcl::TTitleMenu::miShowAllColumns));
  Settle();
  std::printf("title menu of column 2 (%s):", kTitles[2]);
  for (int i = 0; i < 4; ++i) {
    const vcl::TMenuItem* item = menu.Item(static_cast<vcl::TTitleMenu::TItemIndex>(i));
    std::printf(" %s%s", item->Caption.c_str(), item->Enabled ? "" : " (disabled)");
  }
  std::puts("");

  // The menu is a window of its own: it is painted over the form's picture
  // where it stands on the screen.
  QImage picture = form.Widget()->grab().toImage();
  // The menu's screen position minus the form's screen origin gives where it stands within the
  // form's picture, e.g. a menu at (300, 200) over a form at (40, 60) is drawn at (260, 140).
  const QPoint offset = shown->pos() - form.Widget()->mapToGlobal(QPoint(0, 0));
  {
    QPainter p(&picture);
    p.drawImage(offset, shown->grab().toImage());
  }
  shown->hide();
  return SavePng(picture, outDir + "/grid-title-menu.png");
}

// Attendance over four weeks: two leading columns, then a day per column.
bool WeekGridPicture(const std::string& outDir) {
  vcl::TForm form(nullptr);
  form.SetCaption("考勤");
  form.SetBounds(40, 40, 880, 240);
  auto* g = new vcl::TVXWeekGrid(&form);
  g->SetParent(&form);
  g->SetBounds(8, 8, 860, 220);
  // Day columns begin at index 2; people go in rows from 2 on, and Cells(c, 0) is read back below
  // as week titles.
  g->SetFixedCols(2);
  g->Columns()->GetColumn(0)->SetTitleString("工号");
  g->Columns()->GetColumn(1)->SetTitleString("姓名");
  g->SetColWidths(0, 50);
  g->SetColWidths(1, 60);
  g->SetBeginColIndex(2);
  const sys::TDateTime start = sys::EncodeDate(2024, 3, 13);  // a Wednesday: the week from its Sunday
  g->SetGridStartEndDate(start, start + 21);
  g->SetDayGridWidth(26);
  g->SetRowCount(6);
  const char* const people[][2] = {{"001", "张三"}, {"002", "李四"}, {"003", "王五"}, {"004", "赵六"}};
  for (int r = 0; r < 4; ++r) {
    g->SetCells(0, r + 2, people[r][0]);
    g->SetCells(1, r + 2, people[r][1]);
    for (int c = g->BeginColIndex(); c < g->ColCount(); ++c) {
      const int weekday = sys::DayOfWeek(g->DayByColIndex(c));
      // Days whose DayOfWeek is 1 or 7 are left blank; elsewhere a cell gets 假 when (c + r) % 11
      // == 0, e.g. column 10 for r = 1, and √ otherwise.
      if (weekday != 1 && weekday != 7) g->SetCells(c, r + 2, (c + r) % 11 == 0 ? "假" : "√");
    }
  }
  std::printf("week grid: %s to %s, %d columns; weeks:", sys::DateToStr(g->StartDate()).c_str(),
              sys::DateToStr(g->EndDate()).c_str(), g->ColCount());
  for (int c = g->BeginColIndex(); c < g->ColCount(); c += 7) std::printf(" %s", g->Cells(c, 0).c_str());
  std::printf("; 2024-03-20 is column %d\n", g->ColIndexByDay(sys::EncodeDate(2024, 3, 20)));
  form.Show();
  Settle();
  return SavePng(form.Widget()->grab().toImage(), outDir + "/grid-week.png");
}

}  // namespace

int RunGridMenuDemo(const std::string& outDir) {
  const bool menu = TitleMenuPicture(outDir);
  // Both pictures are made even if the first fails; 0 only when both were saved.
  const bool week = WeekGridPicture(outDir);
  return menu && week ? 0 : 1;
}
