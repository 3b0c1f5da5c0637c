# Sources and tests of this area of the runtime: append to KW_RUNTIME_SOURCES or
# KW_RUNTIME_SHARED_SOURCES, and declare tests with kw_add_test.
#
# Messages: the exception and common functions, locks, streams and string maps,
# pooled packets and in-order lists, the message envelope and the record set.
list(APPEND KW_RUNTIME_SHARED_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/cs_data_set.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/guid_text.cpp)
list(APPEND KW_RUNTIME_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/vx_exception.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/common_functions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/module_side.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lock_mgr.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/enhance_stream.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/string_map.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net_packet.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xml_stream.cpp)

kw_add_test(runtime_messages_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/xml_stream_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/net_packet_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/string_map_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/lock_mgr_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/common_functions_test.cpp
  LIBS kw_runtime)
kw_add_test(runtime_shared_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/cs_data_set_test.cpp
  LIBS kw_runtime_shared)
