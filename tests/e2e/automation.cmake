# Page scripts against the tools library's component objects, run by kwbs-script.
if(KW_TESTS)
  add_executable(automation_builder_window automation/builder_window.cpp)
  target_link_libraries(automation_builder_window PRIVATE kwplatform Qt6::Core)
  kw_add_test(automation_e2e_test SOURCES automation/automation_e2e_test.cpp ${PROJECT_SOURCE_DIR}/tools/automation/base64.cpp LIBS kwplatform QT TIMEOUT 600)
  target_compile_definitions(automation_e2e_test PRIVATE
    KW_SCRIPT_HOST="$<TARGET_FILE:kwbs-script>"
    KW_TOOLS_LIBRARY="$<TARGET_FILE:KwBSTools>"
    KW_BUILDER_WINDOW="$<TARGET_FILE:automation_builder_window>"
    KW_FTP_SERVER_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/ftp_server.py")
  add_dependencies(automation_e2e_test kwbs-script KwBSTools automation_builder_window)
endif()
