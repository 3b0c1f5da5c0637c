# End-to-end tests of the browser control: the registered control, played by
# the test as a page would, keeps the real core running against the dev server.
if(TARGET KwBSCore AND TARGET kwbs-script)
  kw_add_test(client_control_e2e_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_control_test.cpp
    LIBS kw_test_devserver kwplatform)
  target_compile_definitions(client_control_e2e_test PRIVATE
    KW_CONTROL_LIBRARY="$<TARGET_FILE:KwBSClient>" KW_TEST_CORE="$<TARGET_FILE:kwbs_test_core>"
    KW_SCRIPT_HOST="$<TARGET_FILE:kwbs-script>" KW_MODULES_DIR="${KW_MODULES_DIR}" KW_MODULES_KEY="${KW_MODULES_KEY}"
    KW_CATALOGUE_SQL="${CMAKE_SOURCE_DIR}/examples/modules/catalogue.sql")
  add_dependencies(client_control_e2e_test KwBSClient KwBSCore kwbs_test_core kwbs-script kw_sample_modules)
endif()
