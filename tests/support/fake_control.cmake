# The browser control's stand-in for the core's end-to-end tests (fake_control.h).
add_library(kw_test_fake_control STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_control.cpp)
target_link_libraries(kw_test_fake_control PUBLIC kw_win)
add_executable(kw_test_window_sender ${CMAKE_CURRENT_LIST_DIR}/window_sender.cpp)
target_link_libraries(kw_test_window_sender PRIVATE kw_win)
