#pragma once

// A throw-away certificate authority for the loopback test servers: a CA key and
// certificate made at start-up, and server certificates it signs on demand. Clients trust
// the servers by adding the CA's PEM file to their trust store.

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace sim {

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct PKeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

// A certificate with its private key, as a TLS server needs them.
struct ServerIdentity {
    X509Ptr cert;
    PKeyPtr key;
    std::string certPem() const;
    std::string keyPem() const;
};

class TestCA {
  public:
    // One CA per process, shared by every simulated server so one CA file trusts them all.
    static TestCA& shared();

    TestCA();
    ~TestCA();
    TestCA(const TestCA&) = delete;
    TestCA& operator=(const TestCA&) = delete;

    bool valid() const { return cert_ && key_; }
    std::string caPem() const;
    // Writes the CA certificate (PEM); false when it could not be written.
    bool writeCaFile(const std::string& path) const;
    // The CA certificate in a file under the system's temporary folder, written once and
    // removed at exit.
    const std::string& caFile();
    // A server certificate for these names (IP addresses and DNS names), valid for a day.
    ServerIdentity issue(const std::vector<std::string>& names = {"127.0.0.1", "localhost"}) const;

  private:
    X509Ptr cert_;
    PKeyPtr key_;
    std::string caFile_;
};

}  // namespace sim
