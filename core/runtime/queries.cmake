# Sources and tests of this area of the runtime: append to KW_RUNTIME_SOURCES or
# KW_RUNTIME_SHARED_SOURCES, and declare tests with kw_add_test.
list(APPEND KW_RUNTIME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/compress.cpp)
kw_add_test(compress_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/compress_test.cpp LIBS kw_runtime)
