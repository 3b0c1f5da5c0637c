#include "examples/demo/grid_demo.h"

#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "examples/demo/demo_pictures.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_grid.h"
#include "tools/grid/vx_pager.h"

namespace {

constexpr int kLines = 100000;

const char* const kProducts[] = {"水泥", "钢筋", "砂石", "砌块", "门窗", "管材", "电缆", "涂料"};

std::string OrderLine(int i) {
  char buf[160];
  const int qty = 1 + (i * 7) % 50;
  const int price = 20 + (i * 13) % 300;
  std::snprintf(buf, sizeof buf, "%d\tSO%06d\t%s\t%d\t%d.50\t%d.50\t", i, 100000 + i, kProducts[i % 8], qty, price,
                qty * price);
  return buf;
}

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

void Settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 20);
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
  for (int c = 3; c <= 5; ++c) {
    g->Columns()->GetColumn(c)->SetColHorAlign(vcl::haRight);
    g->Columns()->GetColumn(c)->SetCalType(vcl::ctSum);
    g->Columns()->GetColumn(c)->SetDigLen(c == 3 ? 0 : 2);
  }
  g->Columns()->GetColumn(5)->SetSortField("amount");
  g->Columns()->GetColumn(5)->SetColSort(vcl::csDesc);
  g->SetAllowSort(true);

  const std::size_t heapBefore = mallinfo2().uordblks;
  QElapsedTimer clock;
  clock.start();
  g->BeginUpdate();
  g->SetRowString(2, OrderLine(1));
  for (int i = 2; i <= kLines; ++i) g->AddItem(OrderLine(i), -1);
  g->EndUpdate();
  g->SetHasFooter(true);
  g->SetAutoCal(true);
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

  g->SetHasPager(true);
  g->SetPageCount(10);
  g->Pager()->NextPage();
  g->Pager()->NextPage();
  g->SetRow(3);
  form.Show();
  Settle();
  return SavePng(form.Widget()->grab().toImage(), outDir + "/grid.png") ? 0 : 1;
}
