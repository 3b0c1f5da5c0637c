# The core client: replies forwarded from the wire to module windows against
# the engine's receive plus a bare cross-thread WM_COPYDATA send.
kw_add_bench(bench_core_forward SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_forward.cpp LIBS kw_core_client)
# Reconnection after a reset and k refused servers first against a bare
# client; CPU while no server answers; memory of queued requests.
kw_add_bench(bench_core_reconnect SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_reconnect.cpp LIBS kw_core_client)
# The login with 1k/10k/100k catalogue rows against a bare client's exchange.
kw_add_bench(bench_core_login SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_login.cpp LIBS kw_core_client)
# The module-file update against a plain loopback copy of the same bytes;
# signature checks against SHA-512; lists of current files against a stat of each.
# The dev server is named directly: benchmark builds leave the tests (and
# their support targets) out.
kw_add_bench(bench_core_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_update.cpp LIBS kw_core_client)
if(TARGET bench_core_update)
  target_compile_definitions(bench_core_update PRIVATE KW_DEVSERVER_PATH="$<TARGET_FILE:vessa-devserver>")
  add_dependencies(bench_core_update vessa-devserver)
endif()
