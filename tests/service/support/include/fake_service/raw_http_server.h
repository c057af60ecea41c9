#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ctavrin::testing {

// One reply of a RawHttpServer: the bytes to write, and how the connection ends.
struct RawReply {
    enum class End {
        Close, // closes after the bytes
        Reset, // closes with a reset (RST) after the bytes
        Hold,  // keeps the connection open, silent, until the client closes it
    };
    RawReply(std::string bytes, End end = End::Close) : bytes(std::move(bytes)), end(end) {}
    RawReply(const char* bytes) : bytes(bytes) {}

    std::string bytes;
    End end = End::Close;
    // Not zero: the bytes go one at a time, this long apart, status line and headers
    // included, until they are all sent or the client goes away.
    std::chrono::milliseconds pace{0};
};

// Serves one connection per reply on 127.0.0.1 with an ephemeral port: on each it
// reads one request (head and Content-Length body), keeps its exact bytes, writes the
// next reply as given and ends the connection as the reply says. For checks of the
// bytes on the wire, of status lines that a regular server would not produce, and of
// connections that break or go silent.
class RawHttpServer {
public:
    explicit RawHttpServer(std::vector<RawReply> replies);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(std::string_view path = "") const;
    // The requests as received; waits until every reply is sent (or 10 s pass
    // without a connection).
    const std::vector<std::string>& requests();
    // Waits, while the server goes on, until `count` requests have been received and the
    // reply to the last of them written, or `timeout` has passed; true in the first case.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout);
    // Stops listening; the requests received so far stay readable.
    void stop();

private:
    void serve();

    std::vector<RawReply> m_replies;
    std::vector<std::string> m_requests;
    std::mutex m_mutex; // guards m_requests and m_replied while the server runs
    std::condition_variable m_repliedChanged;
    std::size_t m_replied = 0; // replies written so far
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace ctavrin::testing
