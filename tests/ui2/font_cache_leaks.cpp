// Fontconfig keeps its font sets for the life of the process and never frees them, and
// Pango starts it on a thread of its own whose locking the race checker cannot see (the
// library is not instrumented). Both checkers are told so, for the tests that draw text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libfontconfig.so\nrace:libfontconfig.so\n";
}
