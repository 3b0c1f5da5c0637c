# Label templates of the charts, parsed from text users type.
kw_add_fuzz(fuzz_task_show_string SOURCES ${CMAKE_CURRENT_LIST_DIR}/charts_show_string.cpp LIBS kw_tools_charts)
