# The project model at 1k, 10k and 100k nodes: building (insert + 2 links by
# TaskID) against a plain vector-of-structs build of the same plan, and the
# single edits of an interactive session on a 100k project.
kw_add_bench(bench_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_build.cpp ${CMAKE_CURRENT_LIST_DIR}/model_edits.cpp
          ${CMAKE_CURRENT_LIST_DIR}/model_ratios.cpp
  LIBS kw_model_testing)
