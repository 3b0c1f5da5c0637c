# Texts typed into the input controls: dates in any separators, the date
# edit's typing assistant, and the filtered edit's key filter.
kw_add_fuzz(fuzz_controls_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_input.cpp LIBS kw_tools_controls)
