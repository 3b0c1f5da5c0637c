# The grid base: painting a draw grid of 1k and 1M rows (top, middle and
# bottom of the rows) into an image, beside Qt's QTableView painting the same
# view of a model with the same texts.
kw_add_bench(bench_grid_base
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_base.cpp
  LIBS kw_tools_grid Qt6::Widgets benchmark::benchmark)
