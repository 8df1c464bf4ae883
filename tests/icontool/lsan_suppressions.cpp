// Fontconfig keeps blocks of its font configuration to the end of the process
// (the windows draw their texts through it); they are no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
