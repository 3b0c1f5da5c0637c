# The scheduler: TCalculator and its passes.
list(APPEND KW_MODEL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/calculator.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/calculator_passes.cpp)

# The passes against the plain reference scheduler, without the model.
kw_add_test(calculator_passes_test
  SOURCES calculator_passes_test.cpp calculator_passes.cpp testing/reference_scheduler.cpp
  LIBS kw_base)
