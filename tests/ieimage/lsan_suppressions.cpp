// libemf2svg keeps a few bytes of every conversion to the end of the process
// (they are not handed back to the caller); they are no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libemf2svg.so\n"; }
