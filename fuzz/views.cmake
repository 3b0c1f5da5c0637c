# The house grid's display record read from the registry: any bytes.
kw_add_fuzz(fuzz_views_hgsetting SOURCES ${CMAKE_CURRENT_LIST_DIR}/views_hgsetting.cpp LIBS kw_tools_views)
