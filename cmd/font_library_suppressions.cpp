// Sanitizer builds only. The screen pictures (--pictures) draw text through Pango:
// fontconfig keeps its font cache for the life of the process, and Pango fills it from a
// thread of its own that the race checker cannot see into. The checkers are told so.
// The program also ends with library threads still running (see main): OpenSSL's error
// queue and the thread-exit list of such a thread are freed only when it ends. The unit
// suites of the code that uses OpenSSL keep the full leak check.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libcrypto.so\nleak:__cxa_thread_atexit_impl\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libfontconfig.so\nrace:libfontconfig.so\n";
}
