// The font libraries under the text drawing: fontconfig keeps its font cache for the life
// of the process, and Pango fills it from a thread of its own that the race checker cannot
// see into. The checkers are told so, for the tests that draw text.
//
// These programs also run the whole app against the simulated servers in one process, with
// dozens of threads doing TLS on both sides; now and then, at exit, the leak checker finds
// one thread's OpenSSL state (its error queue and random generators) that no live thread
// holds. OpenSSL's allocations carry no frames past its allocator, so they are told here,
// for these programs only: the store, cipher and HTTP suites check OpenSSL objects
// unsuppressed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:CRYPTO_zalloc\n"
           "leak:CRYPTO_strndup\n"
           "leak:ERR_vset_error\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n";
}
