# The browser control: ShowForm through the control against the bare
# WM_COPYDATA round trip and a raw socket ping-pong; a restart of the core
# through the keeper against a bare start of the core to its READY, for the
# stand-in core and the real one.
kw_add_bench(bench_client_control SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_control_road.cpp LIBS kw_client_control)
if(TARGET bench_client_control)
  target_compile_definitions(bench_client_control PRIVATE KW_TEST_CORE="$<TARGET_FILE:kwbs_test_core>")
  add_dependencies(bench_client_control kwbs_test_core)
  if(TARGET KwBSCore)
    target_compile_definitions(bench_client_control PRIVATE KW_REAL_CORE="$<TARGET_FILE:KwBSCore>")
    add_dependencies(bench_client_control KwBSCore)
  endif()
endif()
