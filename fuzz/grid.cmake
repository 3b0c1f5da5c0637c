# The data-entry grid's row texts: bytes drive adding, changing, removing and
# finding rows, the number reader and the footer sums of a small grid.
kw_add_fuzz(fuzz_grid_rowtext SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_rowtext.cpp LIBS kw_tools_grid)
# Pastes through the cell editor's filter and typed dates.
kw_add_fuzz(fuzz_grid_paste SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_paste.cpp LIBS kw_tools_grid)
