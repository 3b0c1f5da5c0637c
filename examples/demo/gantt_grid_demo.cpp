/*
 * Builds a small project of three groups and two loose tasks and shows it in a project grid beside
 * a Gantt chart. It then drives the grid with synthetic mouse events: a click that folds the
 * equipment group, a click and a Ctrl-click that select two rows, and a press, move and release
 * that drag the last row. A grab of the form is saved after each stage. Rows are located through
 * CellRect, so every click lands inside column 1's row or at x = 20.
 */
#include "examples/demo/gantt_grid_demo.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <cstdio>

#include "platform/base/date_time.h"
#include "platform/vcl/forms.h"
#include "tools/charts/gantt.h"
#include "tools/charts/prj_grid.h"
#include "tools/model/model.h"

using namespace KWPrjStruct;

namespace {

// Appends at the end of the parent, using the same text as ID and name. The end date is inclusive:
// from 10 and days 8 give start +10 and end +17 from the base date.
TVXPrjObject* Add(TVXPrjObject* parent, TTaskType kind, const std::string& name, int from, int days) {
  TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), kind);
  n->SetTaskID(name);
  n->SetName(name);
  n->SetStartDate(sys::EncodeDate(2024, 3, 4) + from);
  n->SetEndDate(sys::EncodeDate(2024, 3, 4) + from + days - 1);
  n->SetCostDays(days);
  return n;
}

// Runs the event loop for a full 100 ms rather than a fixed number of passes.
void Settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(vcl::TForm& form, const std::string& path) {
  if (form.Widget()->grab().toImage().save(QString::fromStdString(path), "PNG")) return true;
  std::fprintf(stderr, "gantt grid demo: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int RunGanttGridDemo(const std::string& outDir) {
  TVXProject project;
  project.BeginUpdate();
  TVXPrjObject* design = Add(&project, ttAbstractTask, "设计", 0, 10);
  Add(design, ttTask, "方案设计", 0, 4);
  Add(design, ttTask, "施工图", 4, 6);
  TVXPrjObject* build = Add(&project, ttAbstractTask, "施工", 10, 30);
  Add(build, ttTask, "基础", 10, 8);
  Add(build, ttTask, "主体结构", 18, 12);
  Add(build, ttTask, "装修", 30, 10);
  TVXPrjObject* fitting = Add(&project, ttAbstractTask, "设备安装", 25, 12);
  Add(fitting, ttTask, "电梯", 25, 6);
  Add(fitting, ttTask, "空调", 28, 9);
  Add(&project, ttTask, "竣工验收", 40, 3);
  Add(&project, ttTask, "交付", 43, 2);
  project.EndUpdate();

  vcl::TForm form(nullptr);
  form.SetCaption("Gantt grid");
  form.SetBounds(40, 40, 1100, 420);
  auto* gantt = new TVXGantt(&form);
  gantt->SetParent(&form);
  gantt->SetBounds(520, 0, 570, 400);
  auto* grid = new TPrjGrid(&form);
  grid->SetParent(&form);
  grid->SetBounds(0, 0, 520, 400);
  gantt->SetProject(&project);
  grid->SetGantt(gantt);
  // Every group is expanded before the fold clicks, so the row numbers below count all tasks.
  grid->ExpandAllTask(true);
  form.Show();
  Settle();

  // Fold the equipment group; select two rows with Ctrl.
  QWidget* viewport = static_cast<QAbstractScrollArea*>(grid->Widget())->viewport();
  // The vertical middle of column 1 in the given grid row.
  auto rowY = [&](int row) {
    const gdi::TRect r = grid->CellRect(1, row);
    return (r.Top + r.Bottom) / 2;
  };
  auto click = [&](int x, int y, Qt::KeyboardModifiers m) {
    QTest::mousePress(viewport, Qt::LeftButton, m, QPoint(x, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, m, QPoint(x, y));
  };
  // Grid rows are the node's VisibleIndex plus one; the click 10 px into the cell folds the group,
  // as the comment above says.
  const int fittingRow = fitting->VisibleIndex + 1;
  click(grid->CellRect(1, fittingRow).Left + 10, rowY(fittingRow), {});
  click(20, rowY(4), {});
  // With Ctrl, row 6 joins row 4 in the selection instead of replacing it.
  click(20, rowY(6), Qt::ControlModifier);
  Settle();
  if (!Save(form, outDir + "/gantt_grid.png")) return 1;

  // Drag the last task ("交付") above the first task of the building group,
  // which makes it the group's first child.
  const int from = project.ExpandFoldIterator.Count();
  // A plain click first reduces the selection to this row, so the drag moves only it.
  click(20, rowY(from), {});
  QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(20, rowY(from)));
  // Row 5 is visible index 4: the design group, its two tasks, the building group, then its first
  // task. Top + 2 falls in the upper half of that row.
  const int to = 5;  // upper half of row 5: before that node
  const int y = grid->CellRect(1, to).Top + 2;
  // The move carries no button of its own but holds the left button in its button state, as a drag
  // move does.
  QMouseEvent move(QEvent::MouseMove, QPointF(20, y), viewport->mapToGlobal(QPointF(20, y)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(20, y));
  Settle();
  if (!Save(form, outDir + "/gantt_grid_dragged.png")) return 1;
  std::printf("project grid: %d rows beside the chart; \"交付\" dragged into \"施工\"\n",
              project.ExpandFoldIterator.Count());
  return 0;
}
