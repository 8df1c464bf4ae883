// Fontconfig keeps a few blocks of its font configuration to the end of the
// process (the text of watermarks is drawn with Qt through it), libemf2svg a
// few bytes of every conversion; they are no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libemf2svg.so\n"; }
