# The scheduler: Calculate against a bare critical-path baseline, and our side
# of the TaskJuggler comparison (bench/taskjuggler_compare.sh).
kw_add_bench(bench_scheduler_calculate
  SOURCES scheduler_calculate.cpp
  LIBS kw_tools_model kw_model_testing)
kw_add_bench(bench_scheduler_taskjuggler
  SOURCES scheduler_taskjuggler.cpp
  LIBS kw_tools_model kw_model_testing)
