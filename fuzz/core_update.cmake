# The core's module files: the module keys with signature files, and the
# server's file list followed by block replies of any names, indexes and bytes.
kw_add_fuzz(fuzz_core_module_keys SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_module_keys.cpp LIBS kw_core_client)
kw_add_fuzz(fuzz_core_file_list SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_file_list.cpp LIBS kw_core_client)
kw_add_fuzz(fuzz_core_blocks SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_blocks.cpp LIBS kw_core_client)
