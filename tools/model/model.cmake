# Sources of the project model.
list(APPEND KW_MODEL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/bulk_allocator.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/node_pool.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pointer_array.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/prj_cale.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/task_data.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/rollups.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/prj_object.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/task_link.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wbs_rule.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/iterators.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/change_link.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/project.cpp)

# The seeded project generator shared by the model's and the scheduler's tests
# and by the benchmarks.
kw_add_library(kw_model_testing
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/testing/project_generator.cpp
  DEPS kw_tools_model)

kw_add_test(model_containers_test SOURCES pointer_array_test.cpp node_pool_test.cpp bulk_allocator_test.cpp LIBS kw_tools_model)
kw_add_test(model_task_data_test SOURCES task_data_test.cpp LIBS kw_tools_model)
kw_add_test(model_iterators_test SOURCES iterators_test.cpp LIBS kw_model_testing)
kw_add_test(model_change_link_test SOURCES change_link_test.cpp LIBS kw_tools_model)
kw_add_test(model_wbs_test SOURCES wbs_rule_test.cpp LIBS kw_tools_model)
kw_add_test(model_project_test SOURCES project_test.cpp LIBS kw_model_testing)
kw_add_test(model_generator_test SOURCES testing/project_generator_test.cpp LIBS kw_model_testing)
