# The project grid: paint of 1k-100k-row plans beside QTableView painting the
# same texts and colours, expanding everything with the chart bound beside
# the model expanding alone, and a search without a match beside a bare loop
# formatting the same cells.
kw_add_bench(bench_charts_grid SOURCES ${CMAKE_CURRENT_LIST_DIR}/charts_grid.cpp
  LIBS kw_tools_charts kw_model_testing Qt6::Widgets)
