#pragma once
// A TCP relay from an ephemeral port of 127.0.0.1 to another port there. A test can cut its
// connections as a server that stops would, and have it refuse new ones while "down"; a
// benchmark can make it a slower link: a delay each way, and a rate each way.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace ctavrin::test {

// What the relay adds to each direction of every connection.
struct LinkShape {
    // Every chunk is handed on this long after it came: latency, not a narrower pipe.
    std::chrono::microseconds delay{0};
    // Octets per second on the line, one chunk after another as on a serial line;
    // 0 is no limit.
    std::uint64_t bytesPerSecond = 0;
    // One line for all the relay's connections, which share its rate as the machines of a
    // branch office share its link; otherwise each connection has a line of its own.
    bool shared = false;
};

class TcpRelay {
public:
    explicit TcpRelay(int targetPort, LinkShape shape = {});
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return m_port; }
    // Ends every connection relayed so far, at both ends.
    void cutAll();
    // While refusing, a new connection is closed as soon as it is accepted.
    void setRefusing(bool refusing) { m_refusing = refusing; }
    // While holding, what the server sends is kept, in order, and handed on once released:
    // a server that takes its time to answer (a commit, a rollback) while it works on.
    void setHolding(bool holding) { m_holding = holding; }
    // Connections accepted so far, refused ones included.
    int accepted() const { return m_accepted; }
    // Round trips seen: each time a client speaks after the server has answered.
    long turns() const { return m_turns; }
    // Octets passed on from the server to its clients, and from the clients to the server.
    std::uint64_t toClients() const { return m_toClients; }
    std::uint64_t toServer() const { return m_toServer; }

private:
    void serve();
    void pump(int from, int to, bool fromClient);

    int m_target;
    LinkShape m_shape;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<bool> m_holding{false};
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_serverSpokeLast{true};
    std::atomic<long> m_turns{0};
    std::atomic<std::uint64_t> m_toClients{0};
    std::atomic<std::uint64_t> m_toServer{0};
    std::mutex m_mutex;
    // When the shared line is free again, towards the server and towards the clients.
    std::mutex m_lineMutex;
    std::chrono::steady_clock::time_point m_lineFree[2]{};
    std::vector<int> m_sockets; // both ends of every open relay
    std::vector<std::thread> m_threads;
    std::thread m_thread;
};

} // namespace ctavrin::test
