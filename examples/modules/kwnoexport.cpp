// kwnoexport.dll: a library without the module entry; the core must unload
// it and open nothing.
extern "C" __attribute__((visibility("default"))) int KwNotAModule() { return 1; }
