# The core client: the control's texts and the show queue, server messages
# into the reply dispatcher, and the history of servers.
kw_add_fuzz(fuzz_core_copydata SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_copydata.cpp LIBS kw_core_client)
kw_add_fuzz(fuzz_core_dispatch SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_dispatch.cpp LIBS kw_core_client)
kw_add_fuzz(fuzz_core_history SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_history.cpp LIBS kw_core_client)
# The needed-library list of a module library, read before it is loaded.
kw_add_fuzz(fuzz_core_elf_needed SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core_elf_needed.cpp LIBS kw_core_client)
