#pragma once

#include "gzip.h"
#include "operations_answer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace ctavrin::demo {

// A stand-in for the back office's web service on 127.0.0.1, for demos, tests and
// benchmarks. It speaks the service's protocol:
//   POST <base>/auth/login        form fields email and password; answers
//                                 {"access_token":"...","token_type":"bearer"}, or 401
//   GET  <base>/operations/get/X  with "Authorization: Bearer <token>"; answers
//                                 {"data":[[operation, ...]]} for a known assignor, or
//                                 {"status":"404",...} with HTTP 404 for an unknown one,
//                                 or 401 without a valid token
// where <base> is "/api/v1". The operations go gzip-compressed when the request's
// Accept-Encoding takes gzip, as they are otherwise. Operations carry realistic titles whose
// drawees (buyers_id) are 1001 to 1005, with one drawee in the first operation (1999) that no
// sample database knows.
class DemoService {
public:
    DemoService(std::string email, std::string password);
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    // The sample assignors: the CNPJs "12345678000195" (3 operations) and "98765432000198"
    // (2 operations, one without titles), the CPF "12345678909" (1 operation) and the
    // alphanumeric CNPJ "12ABC34501DE35" (2 operations).
    void addSampleAssignors();
    // An assignor with a generated portfolio, for benchmarks and long runs.
    void addAssignor(const Portfolio& portfolio);

    // Starts serving on 127.0.0.1; port 0 takes a free one. Returns the port.
    int start(int port = 0);
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/api/v1/"
    std::string baseUrl() const;

    // The operations response for a tax number, as the service sends it; empty text
    // when the assignor is unknown. Written on the first call and kept.
    std::string operationsJson(const std::string& taxNumber) const;

    // Off: the operations go as they are, whatever the request accepts, as from a service
    // that ignores Accept-Encoding. On by default.
    void setCompression(bool on) { m_compression = on; }
    // The operations response for a tax number as gzip data, compressed on the first call
    // and kept; empty text when the assignor is unknown.
    std::string operationsGzip(const std::string& taxNumber) const;

    int loginCount() const { return m_logins.load(); }
    int queryCount() const { return m_queries.load(); }
    // The path of every operations query received, in order, as it came.
    std::vector<std::string> queryPaths() const;
    // Operations responses sent compressed.
    int compressedCount() const { return m_compressed.load(); }

private:
    // The response for a tax number, as written or compressed; null when it is unknown.
    std::shared_ptr<const std::string> operationsBody(const std::string& taxNumber,
                                                      bool gzip = false) const;

    std::string m_email;
    std::string m_password;
    std::map<std::string, Portfolio> m_portfolios;
    mutable std::mutex m_mutex;
    mutable std::mutex m_bodiesMutex;
    // Responses written so far, and their gzip forms.
    mutable std::map<std::string, std::shared_ptr<const std::string>> m_bodies;
    mutable std::map<std::string, std::shared_ptr<const std::string>> m_gzipBodies;
    std::set<std::string> m_tokens;
    std::vector<std::string> m_queryPaths;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_logins{0};
    std::atomic<int> m_queries{0};
    std::atomic<int> m_compressed{0};
    std::atomic<bool> m_compression{true};
};

} // namespace ctavrin::demo
