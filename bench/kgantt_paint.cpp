// The other side of bench/kgantt_compare.sh: the 10k plan that
// bench_charts_gantt writes, shown in a KGantt view of 1920x1080 (every
// group open, the links as constraints) and painted into an image at the
// top, the middle and the bottom, as our BM_GanttPaint does.
#include <KGantt/KGanttConstraintModel>
#include <KGantt/KGanttGlobal>
#include <KGantt/KGanttGraphicsView>
#include <KGantt/KGanttView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextStream>
#include <QTreeView>

#include <cstdio>
#include <vector>

// Takes the plan file path as the only argument and exits with 2 when it is missing or cannot be
// opened. Lines split on tabs: an "R" line needs at least 7 fields (parent in 2, kind in 3, start
// days in 4, end days in 5, text in 6), and an "L" line needs at least 4 (from-row in 1, to-row in
// 2).
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QFile file(argv[1]);
  if (!file.open(QIODevice::ReadOnly)) return 2;
  QStandardItemModel model(0, 5);
  // The first item of each row, in file order, so a row number from a later line indexes it
  // directly.
  std::vector<QStandardItem*> rows;
  std::vector<std::pair<int, int>> links;
  // The day counts in fields 4 and 5 are added to this date.
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QStringList f = in.readLine().split('\t');
    if (f.value(0) == "R" && f.size() >= 7) {
      const int parent = f[2].toInt();
      // Kind 1 becomes a summary and 2 an event; any other value is a task.
      const int kind = f[3].toInt() == 1 ? KGantt::TypeSummary : f[3].toInt() == 2 ? KGantt::TypeEvent : KGantt::TypeTask;
      QList<QStandardItem*> row;
      row << new QStandardItem(f[6]);
      auto* type = new QStandardItem;
      type->setData(kind, Qt::DisplayRole);
      auto* start = new QStandardItem;
      start->setData(epoch.addDays(f[4].toLongLong()), KGantt::StartTimeRole);
      auto* end = new QStandardItem;
      end->setData(epoch.addDays(f[5].toLongLong()), KGantt::EndTimeRole);
      row << type << start << end << new QStandardItem(QString("0"));
      // A parent is used only if that row was already read; -1 or a forward number puts the row at
      // the top level.
      if (parent >= 0 && parent < static_cast<int>(rows.size()))
        rows[static_cast<std::size_t>(parent)]->appendRow(row);
      else
        model.appendRow(row);
      // Pushed after the row is placed, so its position equals the count of earlier "R" lines.
      rows.push_back(row.front());
    } else if (f.value(0) == "L" && f.size() >= 4) {
      // Links are kept as row numbers and resolved only after every row is read.
      links.emplace_back(f[1].toInt(), f[2].toInt());
    }
  }
  KGantt::View view;
  view.setModel(&model);
  auto* constraints = new KGantt::ConstraintModel(&view);
  // Links whose ends lie past the last row are dropped.
  for (const auto& [from, to] : links)
    if (from < static_cast<int>(rows.size()) && to < static_cast<int>(rows.size()))
      constraints->addConstraint(KGantt::Constraint(rows[static_cast<std::size_t>(from)]->index(),
                                                    rows[static_cast<std::size_t>(to)]->index()));
  view.setConstraintModel(constraints);
  if (auto* tree = qobject_cast<QTreeView*>(view.leftView())) tree->expandAll();
  view.resize(1920 + 300, 1080);
  view.show();
  // Lets the show and layout take effect before the viewport size is read for the image.
  QApplication::processEvents();
  QWidget* chart = view.graphicsView()->viewport();
  QScrollBar* bar = view.graphicsView()->verticalScrollBar();
  QImage image(chart->size(), QImage::Format_RGB32);
  const char* names[] = {"top", "middle", "bottom"};
  for (int where = 0; where < 3; ++where) {
    // 0 scrolls to the minimum, 1 to the midpoint (a range of 0 to 9000 gives 4500), and 2 to the
    // maximum.
    bar->setValue(where == 0 ? bar->minimum() : where == 1 ? (bar->minimum() + bar->maximum()) / 2 : bar->maximum());
    QApplication::processEvents();
    chart->render(&image);  // warm up
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    // Renders for at least 2000 ms and at least 5 times; the average in microseconds is
    // nanoseconds / 1000 / n, so 2.1e9 ns over 300 renders prints 7000.
    while (timer.elapsed() < 2000 || n < 5) {
      chart->render(&image);
      ++n;
    }
    std::printf("KGantt paint 10000 rows, %s: %.0f us\n", names[where], timer.nsecsElapsed() / 1000.0 / n);
  }
  return 0;
}
