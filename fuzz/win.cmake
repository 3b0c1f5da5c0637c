# The window-message layer's readers of outside bytes: the frames that come
# over its Unix sockets, and the window records read from the runtime folder.
kw_add_fuzz(fuzz_win_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/win_frames.cpp LIBS kw_win)
kw_add_fuzz(fuzz_win_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/win_records.cpp LIBS kw_win)
