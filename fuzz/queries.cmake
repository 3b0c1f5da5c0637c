# The payload inflater and the persisted record-set reader.
kw_add_fuzz(fuzz_queries_inflate SOURCES ${CMAKE_CURRENT_LIST_DIR}/queries_inflate.cpp
  LIBS kw_runtime)
kw_add_fuzz(fuzz_queries_record_set SOURCES ${CMAKE_CURRENT_LIST_DIR}/queries_record_set.cpp
  LIBS kw_data)
