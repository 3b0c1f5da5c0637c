# The coercion of variants: texts from scripts to every parameter type.
kw_add_fuzz(fuzz_variant_change_type SOURCES ${CMAKE_CURRENT_LIST_DIR}/com_variant_change_type.cpp LIBS kw_com)
