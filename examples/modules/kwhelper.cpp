// kwhelper.dll: the library that kwcompanion.dll needs beside it.
extern "C" __attribute__((visibility("default"))) int KwHelperValue() { return 42; }
