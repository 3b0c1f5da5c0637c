# Compressed payloads and persisted record sets, each against a baseline.
kw_add_bench(bench_queries_compress SOURCES ${CMAKE_CURRENT_LIST_DIR}/queries_compress.cpp
  LIBS kw_runtime ZLIB::ZLIB)
find_package(EXPAT REQUIRED)
find_package(pugixml REQUIRED)
kw_add_bench(bench_queries_record_set SOURCES ${CMAKE_CURRENT_LIST_DIR}/queries_record_set.cpp
  LIBS kw_data Qt6::Core EXPAT::EXPAT pugixml::pugixml)
