# The dev server as a process for tests (devserver_process.h).
add_library(kw_test_devserver INTERFACE)
target_link_libraries(kw_test_devserver INTERFACE Qt6::Core)
target_compile_definitions(kw_test_devserver INTERFACE KW_DEVSERVER_PATH="$<TARGET_FILE:vessa-devserver>")
add_dependencies(kw_test_devserver vessa-devserver)
