# Texts that page scripts hand to the automation objects: Base64, report
# definitions with expressions, rows into typed sets, attachment names.
kw_add_fuzz(fuzz_automation_base64 SOURCES ${CMAKE_CURRENT_LIST_DIR}/automation_base64.cpp
  LIBS kw_tools_automation)
kw_add_fuzz(fuzz_automation_report SOURCES ${CMAKE_CURRENT_LIST_DIR}/automation_report.cpp
  LIBS kw_tools_automation)
kw_add_fuzz(fuzz_automation_rowset SOURCES ${CMAKE_CURRENT_LIST_DIR}/automation_rowset.cpp
  LIBS kw_tools_automation)
kw_add_fuzz(fuzz_automation_ftp_names SOURCES ${CMAKE_CURRENT_LIST_DIR}/automation_ftp_names.cpp
  LIBS kw_tools_automation)
