# Instant messages: the core's managers and pop-up hosted in the test process
# against the dev server, the pop-up clicked.
kw_add_test(core_messages_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_messages_test.cpp
  LIBS kw_core_client kw_test_devserver kw_runtime kw_data ZLIB::ZLIB
  QT TIMEOUT 300)
