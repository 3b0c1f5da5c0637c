# Drawing through gdi::Dc (GDI's pixel rules) beside QPainter drawing the same
# shapes directly, and metafile replay beside drawing the picture directly.
kw_add_bench(bench_gdi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gdi_dc.cpp
  LIBS kw_gdi Qt6::Gui benchmark::benchmark)
