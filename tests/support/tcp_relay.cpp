#include "tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace ctavrin::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

TcpRelay::TcpRelay(int targetPort) : m_target(targetPort) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0)
        throw std::runtime_error("relay: cannot listen");
    socklen_t size = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

TcpRelay::~TcpRelay() {
    m_stop = true;
    ::shutdown(m_listener, SHUT_RDWR);
    cutAll();
    m_thread.join();
    for (std::thread& t : m_threads)
        t.join();
    ::close(m_listener);
}

void TcpRelay::cutAll() {
    std::lock_guard lock(m_mutex);
    for (const int socket : m_sockets)
        ::shutdown(socket, SHUT_RDWR);
}

void TcpRelay::serve() {
    for (;;) {
        pollfd listening{m_listener, POLLIN, 0};
        if (::poll(&listening, 1, 100) <= 0) {
            if (m_stop)
                return;
            continue;
        }
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (m_stop) {
            if (client >= 0)
                ::close(client);
            return;
        }
        if (client < 0)
            continue;
        ++m_accepted;
        if (m_refusing) {
            ::close(client);
            continue;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target = loopback(m_target);
        if (server < 0 ||
            ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(client);
        m_sockets.push_back(server);
        m_threads.emplace_back([this, client, server] { relay(client, server); });
    }
}

// Copies what either end sends to the other until one of them ends.
void TcpRelay::relay(int client, int server) {
    char buffer[16384];
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    for (bool open = true; open && !m_stop;) {
        if (::poll(ends, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (ends[i].revents == 0)
                continue;
            const ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                open = false;
                break;
            }
            const int to = ends[1 - i].fd;
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t w =
                    ::send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                if (w <= 0) {
                    open = false;
                    break;
                }
                sent += w;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    std::erase(m_sockets, client);
    std::erase(m_sockets, server);
    ::close(client);
    ::close(server);
}

} // namespace ctavrin::test
