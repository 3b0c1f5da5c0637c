# The Gantt chart's paint, range and notifications at 1k-100k rows against
# plain QPainter and bare passes; the flow chart's placement and deletion.
kw_add_bench(bench_charts_gantt SOURCES ${CMAKE_CURRENT_LIST_DIR}/charts_gantt.cpp
  LIBS kw_tools_charts kw_model_testing Qt6::Widgets)
