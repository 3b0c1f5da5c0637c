# The script host's line parser.
kw_add_fuzz(fuzz_script_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_parser.cpp LIBS kw_scripthost)
