// Sanitizer builds only. The screen pictures (--pictures) draw text through Pango:
// fontconfig keeps its font cache for the life of the process, and Pango fills it from a
// thread of its own that the race checker cannot see into. The checkers are told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libfontconfig.so\nrace:libfontconfig.so\n";
}
