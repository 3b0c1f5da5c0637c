# Sources and tests of this area of the runtime: append to KW_RUNTIME_SOURCES or
# KW_RUNTIME_SHARED_SOURCES, and declare tests with kw_add_test.
