// The font libraries under the text drawing: fontconfig keeps its font cache for the life
// of the process, and Pango fills it from a thread of its own that the race checker cannot
// see into. The checkers are told so, for the tests that draw text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n";
}
