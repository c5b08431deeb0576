// Sanitizer builds only. The window tests draw text through Pango (fontconfig keeps its
// font cache for the life of the process) and talk to the display through Xlib and SDL,
// which keep their connection-wide tables until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libX11.so\nleak:libSDL2\nleak:libdbus\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n";
}
