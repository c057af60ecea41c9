#pragma once

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ctavrin::testing {

// Serves one connection per reply on 127.0.0.1 with an ephemeral port: on each it
// reads one request (head and Content-Length body), keeps its exact bytes, writes the
// next reply as given and closes. For checks of the bytes on the wire and of status
// lines that a regular server would not produce.
class RawHttpServer {
public:
    explicit RawHttpServer(std::vector<std::string> replies);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "") const;
    // The requests as received; waits until every reply is sent (or 10 s pass
    // without a connection).
    const std::vector<std::string>& requests();

private:
    void serve();

    std::vector<std::string> replies_;
    std::vector<std::string> requests_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

} // namespace ctavrin::testing
