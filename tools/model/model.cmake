# Sources of the project model: list(APPEND KW_MODEL_SOURCES ...); tests with kw_add_test.
