# The envelope's packet form written and read, against memcpy of the same bytes.
kw_add_bench(bench_messages_envelope SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_envelope.cpp LIBS kw_runtime)
