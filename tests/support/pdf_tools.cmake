# Reading printed PDF files through poppler-utils (pdf_tools.h).
add_library(kw_test_pdf_tools STATIC ${CMAKE_CURRENT_LIST_DIR}/pdf_tools.cpp)
target_link_libraries(kw_test_pdf_tools PUBLIC Qt6::Gui)
target_include_directories(kw_test_pdf_tools PUBLIC ${PROJECT_SOURCE_DIR})
