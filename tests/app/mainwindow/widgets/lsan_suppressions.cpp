// Fontconfig keeps its font configuration to the end of the process (every
// window draws text through it); that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
