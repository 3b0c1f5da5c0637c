# The core client: replies forwarded to module windows against a bare
# cross-thread WM_COPYDATA send.
kw_add_bench(bench_core_forward SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_forward.cpp LIBS kw_core_client)
# Reconnection after a close against a bare connect and login; CPU while no server answers.
kw_add_bench(bench_core_reconnect SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_reconnect.cpp LIBS kw_core_client)
