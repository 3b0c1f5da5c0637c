# Any bytes, in any read sizes, into one dev server session on an in-memory database.
kw_add_fuzz(fuzz_devserver_session SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/devserver_session.cpp LIBS kw_devserver)
