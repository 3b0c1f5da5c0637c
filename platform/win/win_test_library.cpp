// A library that the tests load at run time.
extern "C" __attribute__((visibility("default"))) int kw_test_add(int a, int b) { return a + b; }
