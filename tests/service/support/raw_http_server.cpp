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

RawHttpServer::RawHttpServer(std::vector<RawReply> replies) : replies_(std::move(replies)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    stop();
    ::close(listener_);
}

void RawHttpServer::stop() {
    if (thread_.joinable()) {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
    }
}

std::string RawHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

const std::vector<std::string>& RawHttpServer::requests() {
    if (thread_.joinable())
        thread_.join();
    return requests_;
}

bool RawHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return repliedChanged_.wait_for(lock, timeout, [&] { return replied_ >= count; });
}

void RawHttpServer::serve() {
    for (const RawReply& next : replies_) {
        const std::string& reply = next.bytes;
        // Gives up after 10 s without a client, so a test that sends less still ends.
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            return;
        std::string request;
        char buffer[4096];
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
            const std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        std::size_t sent = 0;
        while (sent < reply.size()) {
            const std::size_t piece = next.pace.count() > 0 ? 1 : reply.size() - sent;
            const ssize_t n = ::send(connection, reply.data() + sent, piece, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
            if (next.pace.count() > 0 && sent < reply.size())
                std::this_thread::sleep_for(next.pace);
        }
        {
            const std::lock_guard lock(mutex_);
            ++replied_;
        }
        repliedChanged_.notify_all();
        if (next.end == RawReply::End::Hold) {
            // Silent until the client gives up (or 60 s pass).
            pollfd peer{connection, POLLIN, 0};
            while (::poll(&peer, 1, 60000) == 1 &&
                   ::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
        } else if (next.end == RawReply::End::Reset) {
            const linger abort{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(connection);
    }
}

} // namespace ctavrin::testing
