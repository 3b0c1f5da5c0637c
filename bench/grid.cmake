# The grid base: painting a draw grid of 1k and 1M rows (top, middle and
# bottom of the rows) into an image, beside Qt's QTableView painting the same
# view of a model with the same texts.
kw_add_bench(bench_grid_base
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_base.cpp
  LIBS kw_tools_grid Qt6::Widgets benchmark::benchmark)

# The data-entry grid: loading, memory per cell, frames at 1k to 1M rows,
# view steps over folded rows, footers, searching and structure changes,
# beside QTableView, QStandardItemModel and plain loops in the same run.
kw_add_bench(bench_grid_vx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_vx.cpp
  LIBS kw_tools_grid Qt6::Widgets Qt6::Gui benchmark::benchmark)

# A 4 KB paste through the cell editor's filter, beside a QLineEdit with a
# QRegularExpressionValidator taking the same paste.
kw_add_bench(bench_grid_paste SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_paste.cpp LIBS kw_tools_grid Qt6::Widgets)

# The cell editor: a keystroke through to the cell, three footers and a frame,
# beside QTableView with a committing line edit and a summing footer label,
# and beside a bare cell write plus a bare QPainter frame.
kw_add_bench(bench_grid_edit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_edit.cpp
  LIBS kw_tools_grid Qt6::Widgets Qt6::Gui benchmark::benchmark)

# The week grid's calendar of 1, 5 and 10 years beside plain writes of the
# same columns, titles and widths.
kw_add_bench(bench_grid_week
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_week.cpp
  LIBS kw_tools_grid Qt6::Widgets benchmark::benchmark)
