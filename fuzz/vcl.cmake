# Stored forms of the class-library layer read as any text.
kw_add_fuzz(fuzz_vcl_filer SOURCES ${CMAKE_CURRENT_LIST_DIR}/vcl_filer.cpp LIBS kw_vcl)
