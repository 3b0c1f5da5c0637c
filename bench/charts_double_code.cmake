# The double-code chart's layout steps, SetProject, a viewport paint and the
# overview at 1k-100k tasks against one linear pass; the plain row rules at 1k.
kw_add_bench(bench_charts_double_code SOURCES ${CMAKE_CURRENT_LIST_DIR}/charts_double_code.cpp
  LIBS kw_charts_testing kw_model_testing Qt6::Widgets)
