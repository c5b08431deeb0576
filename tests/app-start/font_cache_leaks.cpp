// Fontconfig keeps its font cache for the life of the process and never frees it; the
// leak checker is told so, for the tests that draw text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
