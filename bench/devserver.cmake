# The dev server under load, over loopback, against an echo server that only
# frames and against the same statements run in-process on SQLite.
kw_add_bench(bench_devserver_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/devserver_load.cpp
  LIBS kw_devserver kw_runtime Qt6::Core)
if(TARGET bench_devserver_load)
  target_compile_definitions(bench_devserver_load PRIVATE KW_DEVSERVER_PATH="$<TARGET_FILE:vessa-devserver>")
  add_dependencies(bench_devserver_load vessa-devserver)
endif()
