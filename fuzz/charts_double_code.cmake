# Plans decoded from bytes (dates, milestones, plan types, links with cycles,
# row height, drags, a deletion) through the double-code chart's layout and
# drawing, its rows compared with the plain rules.
kw_add_fuzz(fuzz_chart_double_code SOURCES ${CMAKE_CURRENT_LIST_DIR}/charts_double_code.cpp
  LIBS kw_charts_testing Qt6::Gui)
