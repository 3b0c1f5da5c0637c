# End-to-end tests of the dev server: a plain client against the process.
kw_add_test(devserver_e2e_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/devserver_protocol_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devserver_messages_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devserver_faults_test.cpp
  LIBS kw_test_devserver kw_runtime kw_data ZLIB::ZLIB)
