// Fontconfig keeps a few blocks of its font configuration to the end of the
// process (the text of watermarks is drawn with Qt through it); they are no
// leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
