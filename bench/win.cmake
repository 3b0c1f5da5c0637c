# Window messages: posted and sent between threads, WM_COPYDATA between
# processes; each against a bare baseline in the same run.
kw_add_bench(bench_win_messages SOURCES ${CMAKE_CURRENT_LIST_DIR}/win_messages.cpp LIBS kw_win)
if(TARGET bench_win_messages)
  target_compile_definitions(bench_win_messages PRIVATE KW_WIN_PEER="$<TARGET_FILE:win_test_peer>")
  add_dependencies(bench_win_messages win_test_peer)
endif()
