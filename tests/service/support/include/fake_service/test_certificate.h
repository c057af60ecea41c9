#pragma once

#include "fake_service/fake_service.h"

#include <filesystem>

namespace ctavrin::testing {

// A self-signed certificate for 127.0.0.1 with its key, written as PEM files into a
// temporary folder that the destructor removes.
class TestCertificate {
public:
    TestCertificate();
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    const TlsFiles& files() const { return files_; }

private:
    std::filesystem::path folder_;
    TlsFiles files_;
};

} // namespace ctavrin::testing
