/*
 * Implements RawHttpServer on POSIX sockets. The constructor binds a loopback listener on an
 * ephemeral port and runs serve() on a thread. serve() takes one connection per RawReply, in
 * order: it reads one request, stores its bytes, writes the reply and ends the connection as the
 * reply says. m_requests and m_replied are shared with the test thread under m_mutex, and
 * m_repliedChanged wakes waitForRequests after each reply. requests() joins the thread, so it
 * returns only after serve() has ended.
 */
#include "fake_service/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace ctavrin::testing {

namespace {

// Lowercases the head to find the header without regard to case, then parses the original text at
// the same offset; 17 is the length of "\r\ncontent-length:". stoul skips the leading space and
// stops at '\r'. Without the header the result is 0, so only the head is read.
std::size_t contentLength(const std::string& head) {
    std::string lower;
    for (const char c : head)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto pos = lower.find("\r\ncontent-length:");
    if (pos == std::string::npos)
        return 0;
    return std::stoul(head.substr(pos + 17));
}

} // namespace

RawHttpServer::RawHttpServer(std::vector<RawReply> replies) : m_replies(std::move(replies)) {
    // Port 0 lets the kernel choose a port; getsockname then reads back the chosen port.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    stop();
    ::close(m_listener);
}

void RawHttpServer::stop() {
    if (m_thread.joinable()) {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
    }
}

std::string RawHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

const std::vector<std::string>& RawHttpServer::requests() {
    // Blocks until serve() returns: every reply sent, 10 s without a client, or stop(). Later
    // calls find the thread joined and return at once.
    if (m_thread.joinable())
        m_thread.join();
    return m_requests;
}

bool RawHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Counts replies written, not requests read; a count of 0 is met at once.
    return m_repliedChanged.wait_for(lock, timeout, [&] { return m_replied >= count; });
}

void RawHttpServer::serve() {
    for (const RawReply& next : m_replies) {
        const std::string& reply = next.bytes;
        // Gives up after 10 s without a client, so a test that sends less still ends.
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return;
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        std::string request;
        char buffer[4096];
        // npos while the end of the head is unknown; then the head length plus 4 plus
        // Content-Length, so a 100-byte head with Content-Length: 20 gives 124. A client that
        // closes early leaves the partial request as it is.
        std::size_t wanted = std::string::npos;
        while (wanted == std::string::npos || request.size() < wanted) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
            const auto headEnd = request.find("\r\n\r\n");
            if (wanted == std::string::npos && headEnd != std::string::npos)
                wanted = headEnd + 4 + contentLength(request.substr(0, headEnd));
        }
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(request));
        }
        std::size_t sent = 0;
        while (sent < reply.size()) {
            // With a pace, each send carries 1 byte and the sleep is skipped after the last;
            // MSG_NOSIGNAL turns a closed peer into a failed send that ends the loop, not a
            // SIGPIPE.
            const std::size_t piece = next.pace.count() > 0 ? 1 : reply.size() - sent;
            const ssize_t n = ::send(connection, reply.data() + sent, piece, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
            if (next.pace.count() > 0 && sent < reply.size())
                std::this_thread::sleep_for(next.pace);
        }
        {
            const std::lock_guard lock(m_mutex);
            // Counted even when sending stopped early.
            ++m_replied;
        }
        m_repliedChanged.notify_all();
        if (next.end == RawReply::End::Hold) {
            // Silent until the client gives up (or 60 s pass).
            pollfd peer{connection, POLLIN, 0};
            while (::poll(&peer, 1, 60000) == 1 &&
                   ::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
        } else if (next.end == RawReply::End::Reset) {
            // SO_LINGER on with a zero timeout makes close() send a reset instead of a normal
            // close.
            const linger abort{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(connection);
    }
}

} // namespace ctavrin::testing
