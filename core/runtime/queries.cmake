# Sources and tests of this area of the runtime: append to KW_RUNTIME_SOURCES or
# KW_RUNTIME_SHARED_SOURCES, and declare tests with kw_add_test.
#
# Queries: compressed payloads, loading them into record sets, and the remote
# queries of module libraries.
list(APPEND KW_RUNTIME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/compress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/client_query.cpp)
kw_add_test(compress_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/compress_test.cpp LIBS kw_runtime)
kw_add_test(client_query_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_query_test.cpp
  LIBS kw_runtime QT)
