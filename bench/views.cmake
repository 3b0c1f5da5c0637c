# The month view's paint and hit test at 1k-100k tasks against plain passes
# over arrays of days; the house grid's paint and marking at 1k-100k rooms.
kw_add_bench(bench_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/views_month.cpp
  LIBS kw_tools_views kw_model_testing Qt6::Widgets)
# The task calendar driven as a host does, against a std::vector of the same
# records and the empty page's paint; one calendar of 1k-100k records.
kw_add_bench(bench_views_calendar SOURCES ${CMAKE_CURRENT_LIST_DIR}/views_calendar.cpp
  LIBS kw_tools_views Qt6::Widgets)
