# The framing of a connection unit.
kw_add_fuzz(fuzz_engine_framing SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_framing.cpp LIBS kw_runtime)
