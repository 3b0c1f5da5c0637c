/*
 * Runs two grid demos in turn. The first fills a grid with 100,000 generated order lines under two
 * merged title rows, reports the load time and heap bytes per cell, folds a small tree, marks a
 * warning row, turns on a pager and saves a picture. It then runs the editing demo, which opens a
 * grid's in-place editor cell by cell, drives each pop-up with QTest keys and clicks, and saves
 * every step with the pop-up painted over the form image. The editing demo reaches the calendar,
 * time and drop-grid pop-ups through shared getters after the editor opens them.
 */
#include "examples/demo/grid_demo.h"

#include <malloc.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

#include <cstdio>

#include "examples/demo/demo_pictures.h"
#include "platform/base/date_time.h"
#include "platform/vcl/forms.h"
#include "tools/controls/drop_down.h"
#include "tools/controls/flat_controls.h"
#include "tools/controls/thin_controls.h"
#include "tools/grid/vx_grid.h"
#include "tools/grid/vx_grid_popups.h"
#include "tools/grid/vx_inplace_edit.h"
#include "tools/grid/vx_pager.h"

namespace {

constexpr int kLines = 100000;

const char* const kProducts[] = {"水泥", "钢筋", "砂石", "砌块", "门窗", "管材", "电缆", "涂料"};

// Builds one tab-separated line with a trailing tab: line number, order number, product (cycling
// through 8), quantity 1..50, price 20..319 and total, both with ".50". For i = 3: quantity 1+21 =
// 22, price 20+39 = 59, total "1298.50".
std::string OrderLine(int i) {
  char buf[160];
  const int qty = 1 + (i * 7) % 50;
  const int price = 20 + (i * 13) % 300;
  std::snprintf(buf, sizeof buf, "%d\tSO%06d\t%s\t%d\t%d.50\t%d.50\t", i, 100000 + i, kProducts[i % 8], qty, price,
                qty * price);
  return buf;
}

// Every column of a span gets the same start and size: colOrder/colCount across, rowOrder/rowCount
// down. Its row-0 cell is cleared and the text goes into the span's top-left cell, so columns 2
// and 3 both put the group title at (2,0) and leave row 1 for their subtitles.
void Title(vcl::TVXGrid& g, int col, const char* text, int colOrder, int colCount, int rowOrder, int rowCount) {
  vcl::TVXColumn* c = g.Columns()->GetColumn(col);
  c->SetMerged(true);
  c->SetColMergeOrder(colOrder);
  c->SetColMergeCount(colCount);
  c->SetRowMergeOrder(rowOrder);
  c->SetRowMergeCount(rowCount);
  g.SetCells(col, 0, "");
  g.SetCells(colOrder, rowOrder, text);
}

// Runs the event loop for a full 100 ms.
void Settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The form with a pop-up window drawn where it shows on the screen.
QImage WithPopup(vcl::TForm& form, vcl::TCustomForm* popup) {
  // The pop-up's offset is its position minus the form's. The canvas grows to fit it: a pop-up 300
  // px tall at y = 200 over a 420 px form gives 500 px. The pop-up also gets a one-pixel grey
  // outline.
  QImage image = form.Widget()->grab().toImage();
  if (!popup || !popup->Visible()) return image;
  const QPoint at = popup->Widget()->pos() - form.Widget()->pos();
  const QImage over = popup->Widget()->grab().toImage();
  QImage all(std::max(image.width(), at.x() + over.width()), std::max(image.height(), at.y() + over.height()),
             QImage::Format_RGB32);
  all.fill(Qt::white);
  QPainter p(&all);
  p.drawImage(0, 0, image);
  p.drawImage(at, over);
  p.setPen(QColor(128, 128, 128));
  p.drawRect(QRect(at, over.size()).adjusted(0, 0, -1, -1));
  return all;
}

// Editing in the grid: a typed cell, each pop-up in turn (list, calendar,
// time, drop grid) and a date typed by keys; a picture of each step.
int RunGridEditDemo(const std::string& outDir) {
  // Column 0 holds the row number, so the editable columns start at 1 and kCols is 7.
  enum { kCode = 1, kGoods, kDate, kTime, kSupplier, kQty, kCols };
  vcl::TForm form(nullptr);
  form.SetCaption("录入");
  form.SetBounds(60, 60, 720, 420);
  // The supplier grid starts hidden on the form and only appears as the supplier column's drop
  // grid; row 0 is its title.
  auto* supplierGrid = new vcl::TVXGrid(&form);
  supplierGrid->SetParent(&form);
  supplierGrid->SetBounds(8, 300, 260, 96);
  supplierGrid->SetColCount(2);
  supplierGrid->SetRowCount(4);
  supplierGrid->SetColWidths(1, 180);
  const char* suppliers[] = {"供应商", "东方建材", "华北钢铁", "远航物流"};
  for (int r = 0; r < 4; ++r) supplierGrid->SetCells(1, r, suppliers[r]);
  supplierGrid->SetVisible(false);

  auto* g = new vcl::TVXGrid(&form);
  g->SetParent(&form);
  g->SetBounds(8, 8, 700, 200);
  g->SetColCount(kCols);
  g->SetRowCount(5);
  // Editing needs both read-only off and goEditing added to the options.
  g->SetReadOnly(false);
  g->SetOptions(g->Options() + vcl::TGridOptions{vcl::goEditing});
  const char* titles[] = {"行", "编号", "品名", "日期", "时间", "供应商", "数量"};
  const vcl::TEditType types[] = {vcl::vxNone, vcl::vxEdit,       vcl::vxComboList, vcl::vxDateTime,
                                  vcl::vxTime, vcl::vxDropGrid, vcl::vxEdit};
  const int widths[] = {30, 90, 110, 110, 90, 120, 80};
  for (int c = 0; c < kCols; ++c) {
    vcl::TVXColumn* column = g->Columns()->GetColumn(c);
    column->SetTitle(titles[c]);
    column->SetEditType(types[c]);
    g->SetColWidths(c, widths[c]);
  }
  for (int r = 1; r < 5; ++r) g->SetCells(0, r, std::to_string(r));
  vcl::TVXColumn* goods = g->Columns()->GetColumn(kGoods);
  for (const char* name : {"水泥", "钢筋", "砂石", "砌块"}) goods->AddListItem(name, "", "", "", "", "", "");
  g->Columns()->GetColumn(kSupplier)->SetDropGrid(supplierGrid);
  vcl::TVXColumn* qty = g->Columns()->GetColumn(kQty);
  // Quantity takes positive numbers with two decimals, at most 8 characters, right-aligned.
  qty->SetCharType(vcl::gtPlusFloat);
  qty->SetDigLen(2);
  qty->SetMaxLen(8);
  qty->SetColHorAlign(vcl::haRight);
  form.Show();
  Settle();

  // Focuses the grid, moves to the cell, starts the editor and focuses it before the events are
  // handled.
  auto open = [&](int col, int row) -> vcl::TVXInplaceEdit* {
    g->SetFocus();
    g->SetCol(col);
    g->SetRow(row);
    g->SetEditorMode(true);
    auto* e = dynamic_cast<vcl::TVXInplaceEdit*>(g->InplaceEditor());
    e->SetFocus();
    Settle();
    return e;
  };
  auto shot = [&](const char* name, vcl::TCustomForm* popup) {
    Settle();
    return SavePng(WithPopup(form, popup), outDir + "/" + name);
  };
  // Each step is written as shot(...) && ok, so every picture is still taken after an earlier one
  // fails.
  bool ok = true;

  // A typed cell (two decimals): "12.5x" keeps "12.5", the letter refused.
  vcl::TVXInplaceEdit* e = open(kQty, 1);
  e->SelectAll();
  QTest::keyClicks(e->Widget(), "12.5x");
  ok = shot("grid_edit_typed.png", nullptr) && ok;

  // The list of goods, the second one chosen by keys.
  e = open(kGoods, 1);
  e->ButtonClick(e->DropDownButton());
  ok = shot("grid_edit_list.png", e->ListPopup()) && ok;
  // Index 1 is the second item; Return commits it to the cell.
  e->ListPopup()->ListBox()->SetItemIndex(1);
  QTest::keyClick(e->ListPopup()->ListBox()->Widget(), Qt::Key_Return);

  // The calendar, a day chosen.
  e = open(kDate, 1);
  // Ctrl+Down opens the calendar pop-up, which is then reached through GetDateSelectForm.
  QTest::keyClick(e->Widget(), Qt::Key_Down, Qt::ControlModifier);
  vcl::TDateSelectForm* date = vcl::GetDateSelectForm();
  date->Calendar()->Calendar()->setSelectedDate(QDate(2024, 5, 20));
  ok = shot("grid_edit_calendar.png", date) && ok;
  QTest::keyClick(date->Calendar()->Calendar(), Qt::Key_Return);

  // The time picker, OK.
  e = open(kTime, 1);
  e->ButtonClick(e->DropDownButton());
  vcl::TTimeSelectForm* time = vcl::GetTimeSelectForm();
  time->Picker()->SetTime(sys::EncodeTime(9, 30, 0, 0));
  ok = shot("grid_edit_time.png", time) && ok;
  // The OK button is clicked at (5,5) inside it.
  QTest::mouseClick(time->OkButton()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));

  // The supplier grid in its pop-up, then back on its form, hidden.
  e = open(kSupplier, 1);
  e->ButtonClick(e->DropDownButton());
  vcl::TDropGridForm* drop = vcl::GetDropGridForm();
  ok = shot("grid_edit_dropgrid.png", drop) && ok;
  // Escape closes the drop grid without choosing a supplier.
  QTest::keyClick(drop->Widget(), Qt::Key_Escape);

  // A date typed digit by digit into an empty date cell, then Enter.
  e = open(kDate, 2);
  // Row 2's date cell is empty, so the eight digits are typed without a selection to replace.
  QTest::keyClicks(e->Widget(), "20240520");
  ok = shot("grid_edit_date_typed.png", nullptr) && ok;
  QTest::keyClick(e->Widget(), Qt::Key_Return);
  std::printf("date typed as 2 0 2 4 0 5 2 0, Enter: row 2 holds \"%s\"\n", g->Cells(kDate, 2).c_str());

  // The editor is closed before row 1's cells 1..6 are printed, separated by " | ".
  g->HideEditor();
  for (int c = 1; c < kCols; ++c) std::printf("%s%s", c > 1 ? " | " : "grid cells, row 1: ", g->Cells(c, 1).c_str());
  std::printf("\n");
  Settle();
  return ok ? 0 : 1;
}

}  // namespace

int RunGridDemo(const std::string& outDir) {
  vcl::TForm form(nullptr);
  form.SetCaption("订单明细");
  form.SetBounds(40, 40, 900, 560);
  auto* g = new vcl::TVXGrid(&form);
  g->SetParent(&form);
  g->SetBounds(8, 8, 880, 540);
  g->SetColCount(7);
  g->SetRowCount(3);
  // Two fixed title rows and one data row; SetRowString fills row 2 and AddItem with -1 appends
  // the rest.
  g->SetFixedRows(2);
  const int widths[] = {60, 110, 120, 80, 100, 120, 80};
  for (int c = 0; c < 7; ++c) g->SetColWidths(c, widths[c]);
  // Two title rows: the line number and order number span both; the goods
  // and the amounts each have a group title over their columns.
  Title(*g, 0, "行号", 0, 1, 0, 2);
  Title(*g, 1, "订单号", 1, 1, 0, 2);
  for (int c = 2; c <= 3; ++c) Title(*g, c, "货物", 2, 2, 0, 1);
  for (int c = 4; c <= 5; ++c) Title(*g, c, "金额", 4, 2, 0, 1);
  Title(*g, 6, "备注", 6, 1, 0, 2);
  const char* second[] = {"", "", "品名", "数量", "单价", "合计", ""};
  for (int c = 2; c <= 5; ++c) g->SetCells(c, 1, second[c]);
  // Quantity, price and total are right-aligned and summed; quantity shows no decimals, the
  // amounts show two.
  for (int c = 3; c <= 5; ++c) {
    g->Columns()->GetColumn(c)->SetColHorAlign(vcl::haRight);
    g->Columns()->GetColumn(c)->SetCalType(vcl::ctSum);
    g->Columns()->GetColumn(c)->SetDigLen(c == 3 ? 0 : 2);
  }
  g->Columns()->GetColumn(5)->SetSortField("amount");
  g->Columns()->GetColumn(5)->SetColSort(vcl::csDesc);
  g->SetAllowSort(true);

  // uordblks is the heap in use reported by glibc. The delta counts everything allocated while
  // loading, divided by 100,000 lines × 7 columns, so 70 MB would read as 100 bytes per cell.
  const std::size_t heapBefore = mallinfo2().uordblks;
  QElapsedTimer clock;
  clock.start();
  g->BeginUpdate();
  g->SetRowString(2, OrderLine(1));
  for (int i = 2; i <= kLines; ++i) g->AddItem(OrderLine(i), -1);
  g->EndUpdate();
  g->SetHasFooter(true);
  g->SetAutoCal(true);
  // The time also covers the footer and the totals being switched on.
  const double loadMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const double bytesPerCell =
      static_cast<double>(mallinfo2().uordblks - heapBefore) / (static_cast<double>(kLines) * g->ColCount());
  std::printf("grid: %d order lines loaded in %.0f ms, %.1f bytes per cell (heap in use)\n", kLines, loadMs,
              bytesPerCell);

  // A small tree: line 3 groups lines 4-6, folded; line 8 is a warning.
  g->SetExpandFoldColIndex(2);
  g->SetLayer(4, 0);
  for (int r = 5; r <= 7; ++r) g->SetLayer(r, 1);
  g->SetLayer(8, 0);
  g->Fold(4);
  g->ReIndexRowIndex();
  g->SetWarningColor(gdi::clRed);
  g->SetRowState(9, 1);
  g->SetCells(6, 9, "缺货");

  // Ten pages, moved forward twice before the picture.
  g->SetHasPager(true);
  g->SetPageCount(10);
  g->Pager()->NextPage();
  g->Pager()->NextPage();
  g->SetRow(3);
  form.Show();
  Settle();
  if (!SavePng(form.Widget()->grab().toImage(), outDir + "/grid.png")) return 1;
  // The result is that of the editing demo once the first picture is saved.
  return RunGridEditDemo(outDir);
}
