// Linked beside the allocator's policy, into the same programs, so it runs before main().
//
// OpenSSL's own exit handler frees its state and deletes its per-thread keys while other
// threads may still be running (pool workers, a server's workers joined by a static's
// destructor later on): such a thread then uses freed state, and what it holds per thread
// (error queue, random generators) is never freed, as its key is gone. The process's end
// frees OpenSSL's memory anyway.

#include <openssl/crypto.h>

namespace {

[[maybe_unused]] const bool gCryptoKeptToTheEnd =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace
