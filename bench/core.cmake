# The core client: replies forwarded to module windows against a bare
# cross-thread WM_COPYDATA send.
kw_add_bench(bench_core_forward SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_forward.cpp LIBS kw_core_client)
