# The road to a module window: KwBSCore downloads, verifies and opens the
# signed sample module library served by the dev server.
if(TARGET KwBSCore AND TARGET kw_sample_modules)
  kw_add_test(core_module_window_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_module_window_test.cpp
    LIBS kw_test_fake_control kw_test_devserver kw_runtime kw_data ZLIB::ZLIB
    QT TIMEOUT 300)
  if(TARGET core_module_window_e2e_test)
    target_compile_definitions(core_module_window_e2e_test PRIVATE KW_CORE_PATH="$<TARGET_FILE:KwBSCore>"
      KW_SCREEN_GRAB="$<TARGET_FILE:kw_test_screen_grab>"
      KW_MODULES_DIR="${KW_MODULES_DIR}" KW_MODULES_KEY="${KW_MODULES_KEY}"
      KW_CATALOGUE_SQL="${CMAKE_SOURCE_DIR}/examples/modules/catalogue.sql")
    add_dependencies(core_module_window_e2e_test KwBSCore kw_sample_modules kw_test_screen_grab)
  endif()
endif()
