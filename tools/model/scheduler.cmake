# The scheduler: TCalculator and its passes.
list(APPEND KW_MODEL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/calculator.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/calculator_passes.cpp)

# The passes against the plain reference scheduler, without the model.
kw_add_test(calculator_passes_test
  SOURCES calculator_passes_test.cpp calculator_passes.cpp bulk_allocator.cpp testing/reference_scheduler.cpp
  LIBS kw_base)

# TCalculator on model projects: fixtures, degenerate input, cycles; random
# plans against the reference scheduler and the properties of every plan.
kw_add_test(calculator_test
  SOURCES calculator_test.cpp calculator_random_test.cpp testing/reference_scheduler.cpp
  LIBS kw_tools_model kw_model_testing)
