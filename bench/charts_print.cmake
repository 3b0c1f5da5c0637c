# Printing the Gantt chart with its grid to PDF at 1k, 10k and 100k tasks,
# page by page, against plain QPainter into a QPdfWriter.
kw_add_bench(bench_charts_print SOURCES ${CMAKE_CURRENT_LIST_DIR}/charts_print.cpp
  LIBS kw_tools_charts kw_model_testing Qt6::Widgets)
