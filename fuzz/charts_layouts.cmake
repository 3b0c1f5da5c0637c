# Plans decoded from bytes (outline, folds, links with cycles, metrics,
# drags) through the network chart's placement, routing, drawing and mouse.
kw_add_fuzz(fuzz_chart_layouts SOURCES ${CMAKE_CURRENT_LIST_DIR}/charts_layouts.cpp
  LIBS kw_tools_charts)
