# End-to-end tests of the core program: KwBSCore started by a stand-in for
# the browser control, against the dev server.
kw_add_test(core_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp
  LIBS kw_test_fake_control kw_test_devserver kw_runtime kw_data ZLIB::ZLIB
  QT)
if(TARGET core_e2e_test)
  target_compile_definitions(core_e2e_test PRIVATE KW_CORE_PATH="$<TARGET_FILE:KwBSCore>"
                                                    KW_WINDOW_SENDER="$<TARGET_FILE:kw_test_window_sender>")
  add_dependencies(core_e2e_test KwBSCore kw_test_window_sender)
endif()

# The communication window's managers in the test process, real remote
# queries against the misbehaving dev server.
kw_add_test(core_reconnect_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_reconnect_test.cpp
  LIBS kw_core_client kw_test_devserver kw_runtime kw_data ZLIB::ZLIB
  QT TIMEOUT 600)

# A vanished server found by keep-alive and TCP_USER_TIMEOUT, in a network
# namespace of its own (needs CAP_NET_ADMIN; skipped otherwise).
kw_add_test(core_blackhole_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_blackhole_test.cpp
  LIBS kw_core_client kw_runtime
  QT TIMEOUT 120)
if(TARGET core_blackhole_e2e_test)
  target_compile_definitions(core_blackhole_e2e_test PRIVATE KW_SELF="$<TARGET_FILE:core_blackhole_e2e_test>")
endif()
