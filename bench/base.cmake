# GBK conversion and number formatting, each beside a baseline in the same run.
kw_add_bench(bench_base
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_text.cpp ${CMAKE_CURRENT_LIST_DIR}/base_numbers.cpp
  LIBS kw_base benchmark::benchmark_main)
