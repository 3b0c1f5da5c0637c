# The engine: framing against memcpy; loopback end to end against a plain epoll receiver.
kw_add_bench(bench_engine_framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_framing.cpp LIBS kw_runtime)
kw_add_bench(bench_engine_loopback SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_loopback.cpp LIBS kw_runtime)
