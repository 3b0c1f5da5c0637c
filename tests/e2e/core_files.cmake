# The module-file update hosted in the test process: the file manager and its
# five connections against the dev server's signed module folder and faults.
kw_add_test(core_files_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_files_test.cpp
  LIBS kw_core_client kw_test_devserver kw_runtime kw_data ZLIB::ZLIB
  QT TIMEOUT 300)
