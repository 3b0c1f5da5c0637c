# Calls on component objects: Invoke by dispid and by name, with coercion, and
# Qt's invokeMethod, against the direct virtual call; name lookup by size.
kw_add_bench(bench_com_dispatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/com_dispatch.cpp LIBS kwplatform Qt6::Core)
if(TARGET bench_com_dispatch)
  set_target_properties(bench_com_dispatch PROPERTIES AUTOMOC ON)
  target_compile_definitions(bench_com_dispatch PRIVATE KW_COM_TEST_LIBRARY="$<TARGET_FILE:kwcomtest>")
  add_dependencies(bench_com_dispatch kwcomtest)
endif()
