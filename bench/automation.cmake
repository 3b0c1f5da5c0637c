# The automation objects: Base64 against a plain loop and the base64
# command, reports to PDF against QPdfWriter, FTP transfers against curl.
kw_add_bench(bench_automation_base64
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/automation_base64.cpp
  LIBS kw_tools_automation Qt6::Core benchmark::benchmark)
kw_add_bench(bench_automation_report
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/automation_report.cpp
  LIBS kw_tools_automation Qt6::Widgets benchmark::benchmark)
kw_add_bench(bench_automation_ftp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/automation_ftp.cpp
  LIBS kw_tools_automation kw_win Qt6::Widgets benchmark::benchmark)
if(TARGET bench_automation_ftp)
  target_compile_definitions(bench_automation_ftp PRIVATE
    KW_FTP_SERVER_SCRIPT="${PROJECT_SOURCE_DIR}/tests/support/ftp_server.py")
endif()
