# Fuzz targets of the message layer: the envelope's text and packet forms,
# the string maps and the record set's text.
kw_add_fuzz(fuzz_messages_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/messages_text.cpp LIBS kw_runtime)
kw_add_fuzz(fuzz_messages_packet SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/messages_packet.cpp LIBS kw_runtime)
kw_add_fuzz(fuzz_messages_string_map SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/messages_string_map.cpp LIBS kw_runtime)
kw_add_fuzz(fuzz_messages_data_set SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/messages_data_set.cpp LIBS kw_runtime_shared)
