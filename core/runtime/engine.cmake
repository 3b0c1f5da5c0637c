# Threads, completion ports, worker pools, connection units and the socket engine.
list(APPEND KW_RUNTIME_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/vx_thread.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vx_iocp.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/logic_thread_pool.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/comm_unit.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/socket_server.cpp)

kw_add_test(runtime_engine_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/comm_unit_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/socket_server_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/logic_thread_pool_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/vx_thread_test.cpp
  LIBS kw_runtime)
