# A screen grabber for tests that look at the windows of other processes on
# an Xvfb display (screen_grab.cpp), and the display itself (x_display.h).
add_executable(kw_test_screen_grab ${CMAKE_CURRENT_LIST_DIR}/screen_grab.cpp)
target_link_libraries(kw_test_screen_grab PRIVATE Qt6::Gui)
