#pragma once

#include "fake_service/fake_service.h"

#include <filesystem>
#include <string>

namespace ctavrin::testing {

// A self-signed certificate for 127.0.0.1 with its key, written as PEM files into a
// temporary folder that the destructor removes.
class TestCertificate {
public:
    TestCertificate();
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    const TlsFiles& files() const { return m_files; }

private:
    std::filesystem::path m_folder;
    TlsFiles m_files;
};

// A certificate authority of the test's own, as a company's private one: its certificate,
// and a server certificate for 127.0.0.1 (subjectAltName IP:127.0.0.1, no authority itself)
// that it signed, with the server's key. PEM files in a temporary folder that the destructor
// removes. A client that trusts the machine's authorities alone refuses the server; one given
// authorityCertificate() accepts it.
class TestAuthority {
public:
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // The authority's certificate, the file a client is told to trust.
    const std::string& authorityCertificate() const { return m_authority; }
    // The server's certificate and key, for a TLS server on 127.0.0.1.
    const TlsFiles& server() const { return m_server; }

private:
    std::filesystem::path m_folder;
    std::string m_authority;
    TlsFiles m_server;
};

} // namespace ctavrin::testing
