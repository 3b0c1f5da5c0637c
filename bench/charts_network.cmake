# The network chart's placement and routing at 1k-100k tasks against one
# linear pass, the plain rules at 1k, and Graphviz dot as an outside peer.
kw_add_bench(bench_charts_network SOURCES ${CMAKE_CURRENT_LIST_DIR}/charts_network.cpp
  LIBS kw_charts_testing kw_model_testing)
