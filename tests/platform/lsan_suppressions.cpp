// SANE's "test" backend keeps some of its scan buffers to the end of the
// process (also after sane_exit); they are no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }
