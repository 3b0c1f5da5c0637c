# Sources of the scheduler: list(APPEND KW_MODEL_SOURCES ...); tests with kw_add_test.
