#include "fake_service/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

namespace ctavrin::testing {

namespace {

// Turns a free function into a stateless deleter, so each smart pointer needs no stored function
// pointer.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// Passing issuer and subject to the context lets values such as "hash" and "keyid:always" find the
// keys they refer to; with no config database, values must be complete in themselves. The ExtPtr
// frees the created extension whether adding it succeeded or not.
void addExtension(X509* issuer, X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

// The file is closed before the write result is checked, so a failed write does not leave it open.
void writePem(const std::filesystem::path& path, auto write) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "cannot create a file");
    const bool ok = write(file);
    std::fclose(file);
    check(ok, "cannot write a file");
}

std::filesystem::path makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ctavrin-tls-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
    check(::mkdtemp(pattern.data()) != nullptr, "cannot create a temporary folder");
    return pattern;
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

struct Extension {
    int nid;
    const char* value;
};

// A certificate named `commonName` for `key`, valid from an hour ago for a day, signed by
// `issuerKey` in the name of `issuer`; self-signed when `issuer` is null.
CertPtr issue(const char* commonName, EVP_PKEY* key, long serial, X509* issuer, EVP_PKEY* issuerKey,
              std::initializer_list<Extension> extensions) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // Version 2 means X.509 v3, since versions count from zero; extensions need v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Counted from now, so notBefore to notAfter spans 25 hours.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Self-signed: the issuer name becomes the certificate's own subject, and extensions see the
    // certificate as its own issuer.
    if (issuer == nullptr)
        issuer = cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
    // Extensions go in before signing, since any later change would invalidate the signature.
    for (const Extension& extension : extensions)
        addExtension(issuer, cert.get(), extension.nid, extension.value);
    // X509_sign returns the signature size, so only a positive value is success.
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signature");
    return cert;
}

void writeCertificate(const std::string& path, X509* cert) {
    writePem(path, [&](std::FILE* f) { return PEM_write_X509(f, cert) == 1; });
}

void writeKey(const std::string& path, EVP_PKEY* key) {
    writePem(path, [&](std::FILE* f) {
        // No cipher and no passphrase: the key is written unencrypted, so a server can load it
        // without one.
        return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

} // namespace

TestCertificate::TestCertificate() {
    m_folder = makeFolder();
    m_files.certificate = (m_folder / "cert.pem").string();
    m_files.privateKey = (m_folder / "key.pem").string();

    KeyPtr key = makeKey();
    // Serial 1, signed with its own key.
    CertPtr cert = issue(
        "127.0.0.1", key.get(), 1, nullptr, key.get(),
        {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_subject_alt_name, "IP:127.0.0.1"}});
    writeCertificate(m_files.certificate, cert.get());
    writeKey(m_files.privateKey, key.get());
}

TestCertificate::~TestCertificate() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_folder, ignored);
}

TestAuthority::TestAuthority() {
    m_folder = makeFolder();
    m_authority = (m_folder / "authority.pem").string();
    m_server.certificate = (m_folder / "server.pem").string();
    m_server.privateKey = (m_folder / "server-key.pem").string();

    // What a company's authority holds: a name of its own, signing rights only, and the key
    // identifier its servers' certificates point back to.
    KeyPtr authorityKey = makeKey();
    CertPtr authority =
        issue("CTavrin Test Authority", authorityKey.get(), 1, nullptr, authorityKey.get(),
              {{NID_basic_constraints, "critical,CA:TRUE"},
               {NID_key_usage, "critical,keyCertSign,cRLSign"},
               {NID_subject_key_identifier, "hash"}});
    KeyPtr serverKey = makeKey();
    // Serial 2 differs from the authority's 1 under the same issuer. "keyid:always" needs the
    // subject key identifier added to the authority above; without it addExtension throws.
    CertPtr server = issue("127.0.0.1", serverKey.get(), 2, authority.get(), authorityKey.get(),
                           {{NID_basic_constraints, "critical,CA:FALSE"},
                            {NID_key_usage, "critical,digitalSignature"},
                            {NID_ext_key_usage, "serverAuth"},
                            {NID_subject_alt_name, "IP:127.0.0.1"},
                            {NID_authority_key_identifier, "keyid:always"}});
    // The authority's key is never written to disk, so the files alone cannot sign further
    // certificates.
    writeCertificate(m_authority, authority.get());
    writeCertificate(m_server.certificate, server.get());
    writeKey(m_server.privateKey, serverKey.get());
}

TestAuthority::~TestAuthority() {
    std::error_code ignored;
    // Errors while removing the folder are ignored here too.
    std::filesystem::remove_all(m_folder, ignored);
}

} // namespace ctavrin::testing
