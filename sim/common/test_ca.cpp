#include "sim/common/test_ca.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace sim {

namespace {

PKeyPtr makeKey() {
    return PKeyPtr(EVP_EC_gen("P-256"));
}

bool randomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    bytes[0] &= 0x7f;  // keep it positive
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (!bn) return false;
    bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
    return ok;
}

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

X509Ptr makeCert(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer,
                 EVP_PKEY* issuerKey, long validSeconds) {
    X509Ptr cert(X509_new());
    if (!cert) return nullptr;
    X509_set_version(cert.get(), 2);
    if (!randomSerial(cert.get())) return nullptr;
    // A little slack backwards for clocks that disagree.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validSeconds);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("okavo test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

bool isIpAddress(const std::string& s) {
    unsigned char buf[16];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

}  // namespace

std::string ServerIdentity::certPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    std::string s = bioText(bio);
    BIO_free(bio);
    return s;
}

std::string ServerIdentity::keyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::string s = bioText(bio);
    BIO_free(bio);
    return s;
}

TestCA& TestCA::shared() {
    static TestCA ca;
    return ca;
}

TestCA::TestCA() {
    key_ = makeKey();
    if (!key_) return;
    X509Ptr cert = makeCert(key_.get(), "okavo test CA", nullptr, nullptr, 30L * 24 * 3600);
    if (!cert) return;
    bool ok = addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") &&
              addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
              addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    if (!ok || X509_sign(cert.get(), key_.get(), EVP_sha256()) == 0) return;
    cert_ = std::move(cert);
}

TestCA::~TestCA() {
    if (!caFile_.empty()) std::remove(caFile_.c_str());
}

std::string TestCA::caPem() const {
    if (!cert_) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert_.get());
    std::string s = bioText(bio);
    BIO_free(bio);
    return s;
}

bool TestCA::writeCaFile(const std::string& path) const {
    std::string pem = caPem();
    if (pem.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << pem;
    return static_cast<bool>(out);
}

const std::string& TestCA::caFile() {
    static std::mutex m;
    std::lock_guard lock(m);
    if (caFile_.empty()) {
        auto path = std::filesystem::temp_directory_path() /
                    ("okavo-test-ca-" + std::to_string(::getpid()) + ".pem");
        if (writeCaFile(path.string())) caFile_ = path.string();
    }
    return caFile_;
}

ServerIdentity TestCA::issue(const std::vector<std::string>& names) const {
    ServerIdentity id;
    if (!valid()) return id;
    PKeyPtr key = makeKey();
    if (!key) return id;
    std::string cn = names.empty() ? "localhost" : names.front();
    X509Ptr cert = makeCert(key.get(), cn, cert_.get(), key_.get(), 24L * 3600);
    if (!cert) return id;
    std::string san;
    for (const auto& n : names) {
        if (!san.empty()) san += ",";
        san += (isIpAddress(n) ? "IP:" : "DNS:") + n;
    }
    bool ok = addExtension(cert.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE") &&
              addExtension(cert.get(), cert_.get(), NID_key_usage,
                           "critical,digitalSignature,keyEncipherment") &&
              addExtension(cert.get(), cert_.get(), NID_ext_key_usage, "serverAuth") &&
              addExtension(cert.get(), cert_.get(), NID_authority_key_identifier, "keyid:always") &&
              (san.empty() || addExtension(cert.get(), cert_.get(), NID_subject_alt_name, san));
    if (!ok || X509_sign(cert.get(), key_.get(), EVP_sha256()) == 0) return id;
    id.cert = std::move(cert);
    id.key = std::move(key);
    return id;
}

}  // namespace sim
