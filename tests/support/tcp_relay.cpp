/*
 * Relays TCP connections from a loopback port the kernel picks to a fixed loopback port, and gives
 * each direction a delay and a rate. The constructor opens the listener and starts serve on its
 * own thread. For each client, serve connects to the target and starts two threads running pump,
 * one per direction. Each pump reads its side and queues chunks with the time they are due, and an
 * inner sender thread waits for that time and writes them on. m_sockets, under m_mutex, lists the
 * open sockets so cutAll can end them.
 */
#include "tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <stdexcept>

namespace ctavrin::test {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Octets a direction holds while its line is busy before it reads more from its sender:
// the buffer of a router in front of a slower line.
constexpr std::size_t kLineBuffer = std::size_t{256} << 10;

} // namespace

TcpRelay::TcpRelay(int targetPort, LinkShape shape) : m_target(targetPort), m_shape(shape) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0)
        throw std::runtime_error("relay: cannot listen");
    // The listener was bound to port 0, so the port the kernel chose is read back here.
    socklen_t size = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

// The listener is shut down and every connection cut so that serve and each pump stop reading.
// serve is joined before the connection threads because only serve adds to m_threads.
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
        // The 100 ms timeout lets the loop see m_stop even when no client comes.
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
        // Counted before the refusal check, so refused connections are included in accepted().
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
        // With Nagle's algorithm off, small writes go at once, so the only wait added is the link
        // shape's.
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The lock is held to the end of this iteration. A direction that ends at once therefore
        // waits at its own lock until both sockets are listed, and the thread list is not changed
        // while another thread uses it.
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(client);
        m_sockets.push_back(server);
        // The two directions end on their own; the second to end closes both sockets.
        auto directions = std::make_shared<std::atomic<int>>(2);
        auto run = [this, client, server, directions](int from, int to, bool fromClient) {
            pump(from, to, fromClient);
            // Whichever direction ends second closes both sockets. For example, a client that
            // closes ends its direction, which half-closes the server's side; when the server then
            // closes, the other direction ends and the count reaches 0.
            if (--*directions > 0)
                return;
            std::lock_guard closing(m_mutex);
            std::erase(m_sockets, client);
            std::erase(m_sockets, server);
            ::close(client);
            ::close(server);
        };
        m_threads.emplace_back(run, client, server, true);
        m_threads.emplace_back(run, server, client, false);
    }
}

// Reads what one side sends and hands each chunk on in order when the link's shape lets it
// arrive: after the line has carried the chunks before it and this one at its rate, plus
// the delay. A reader with nothing to wait for hands chunks on at once.
void TcpRelay::pump(int from, int to, bool fromClient) {
    struct Chunk {
        Clock::time_point due;
        std::vector<char> data;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> queue;
    std::size_t queued = 0;
    bool ended = false;
    bool broken = false;
    std::thread sender([&] {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex);
                // After ended is set, the sender still drains every queued chunk and leaves only
                // when the queue is empty.
                changed.wait(lock, [&] { return ended || !queue.empty(); });
                if (queue.empty())
                    break;
                chunk = std::move(queue.front());
                queue.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            // Holding applies only to what the server sends. It is checked every 5 ms, and m_stop
            // releases it.
            while (!fromClient && m_holding && !m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            bool sentAll = true;
            for (std::size_t sent = 0; sent < chunk.data.size();) {
                const ssize_t w =
                    ::send(to, chunk.data.data() + sent, chunk.data.size() - sent, MSG_NOSIGNAL);
                if (w <= 0) {
                    sentAll = false;
                    break;
                }
                sent += static_cast<std::size_t>(w);
            }
            (fromClient ? m_toServer : m_toClients) += chunk.data.size();
            std::lock_guard lock(mutex);
            // Freeing the queued octets wakes a reader that is blocked at kLineBuffer.
            queued -= chunk.data.size();
            changed.notify_all();
            if (!sentAll) {
                // The receiving end is gone: the sending one is told so.
                broken = true;
                ::shutdown(from, SHUT_RDWR);
                return;
            }
        }
        ::shutdown(to, SHUT_WR);
    });
    Clock::time_point lineFree = Clock::now();
    std::vector<char> buffer(1 << 16);
    while (!m_stop) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        // m_serverSpokeLast starts true, so a client's first request counts as a turn. The
        // exchange clears it, so more client chunks add nothing until the server speaks again.
        if (fromClient && m_serverSpokeLast.exchange(false))
            ++m_turns;
        if (!fromClient)
            m_serverSpokeLast = true;
        const auto now = Clock::now();
        auto arrives = now;
        // The line is busy for n / rate seconds after it is next free. At 1,000,000 octets per
        // second, a 65,536-octet chunk read on an idle line arrives 65.5 ms later, and a chunk
        // read right after it arrives 65.5 ms after that. A shared line uses index 0 towards the
        // server and 1 towards the clients.
        if (m_shape.bytesPerSecond > 0) {
            std::unique_lock line(m_lineMutex, std::defer_lock);
            if (m_shape.shared)
                line.lock();
            Clock::time_point& free = m_shape.shared ? m_lineFree[fromClient ? 0 : 1] : lineFree;
            free = std::max(free, now) +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                       static_cast<double>(n) / static_cast<double>(m_shape.bytesPerSecond)));
            arrives = free;
        }
        std::unique_lock lock(mutex);
        // The reader stops reading while 256 KiB wait, so the sender's writes back up as they
        // would behind a slow link.
        changed.wait(lock, [&] { return broken || queued < kLineBuffer; });
        if (broken)
            break;
        queue.push_back({arrives + m_shape.delay, {buffer.data(), buffer.data() + n}});
        queued += static_cast<std::size_t>(n);
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
    sender.join();
}

} // namespace ctavrin::test
