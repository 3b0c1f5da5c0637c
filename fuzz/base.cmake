# Text conversions of the base module, the ini-file parser and the registry
# store's loader.
kw_add_fuzz(fuzz_base_strtodate SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_strtodate.cpp LIBS kw_base)
kw_add_fuzz(fuzz_base_inifile SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_inifile.cpp LIBS kw_base)
kw_add_fuzz(fuzz_base_registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_registry.cpp LIBS kw_base)
