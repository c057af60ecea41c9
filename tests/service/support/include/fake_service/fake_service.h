#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ctavrin::testing {

// One request as the fake service received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // as on the request line: path and query, still percent-encoded
    std::string path;    // target without its query
    std::string version; // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // "GET /api/v1/operations/get/1 HTTP/1.1"
    std::string requestLine() const { return method + " " + target + " " + version; }
    bool hasHeader(std::string_view name) const;
    // First value of the header (case-insensitive name), or empty text.
    std::string header(std::string_view name) const;
};

// A scripted answer.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Waits this long before answering (for time-out tests).
    std::chrono::milliseconds delay{0};
    // When not empty, the body goes in these parts instead (chunked), and `beforePart(i)` is
    // asked before part i goes, on the server's thread: it may wait, and false ends the
    // connection there, the rest unsent. (With the content type "application/json" the
    // server compresses the parts and holds them back until the end: give it a charset.)
    std::vector<std::string> parts;
    std::function<bool(std::size_t)> beforePart;

    static Reply json(std::string body, int status = 200) {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    static Reply redirect(int status, std::string location) {
        Reply reply;
        reply.status = status;
        reply.contentType = "text/plain";
        reply.headers.emplace_back("Location", std::move(location));
        return reply;
    }
};

// Paths of a PEM certificate and its private key, for a TLS fake service.
struct TlsFiles {
    std::string certificate;
    std::string privateKey;
};

// A stand-in for the back office's web service, inside the test process on
// 127.0.0.1 with an ephemeral port. It records every request and answers from a
// script: per method and path, a list of replies given in order, the last one
// repeating. Requests without a script go to the fallback handler (by default a 404
// with a JSON body).
class FakeService {
public:
    FakeService();
    explicit FakeService(const TlsFiles& tls);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    std::string url(std::string_view path = "") const;
    // The usual base URL: url("/api/v1/").
    std::string baseUrl() const { return url("/api/v1/"); }

    // Script for one method and path (the path as sent, percent-encoded, without the
    // query); replaces an earlier script for the same pair.
    void on(const std::string& method, const std::string& path, std::vector<Reply> replies);
    void setFallback(std::function<Reply(const RecordedRequest&)> handler);

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    // Stops listening; later connections are refused. The destructor stops as well.
    void stop();

private:
    struct Impl;
    void start();
    Reply answer(const RecordedRequest& request);

    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    bool m_tls = false;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::map<std::pair<std::string, std::string>, std::vector<Reply>> m_scripts;
    std::function<Reply(const RecordedRequest&)> m_fallback;
};

} // namespace ctavrin::testing
