#pragma once
// A TCP relay from an ephemeral port of 127.0.0.1 to another port there, whose connections a
// test can cut as a server that stops would, and which can refuse new ones while "down".

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace ctavrin::test {

class TcpRelay {
public:
    explicit TcpRelay(int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return m_port; }
    // Ends every connection relayed so far, at both ends.
    void cutAll();
    // While refusing, a new connection is closed as soon as it is accepted.
    void setRefusing(bool refusing) { m_refusing = refusing; }
    // Connections accepted so far, refused ones included.
    int accepted() const { return m_accepted; }

private:
    void serve();
    void relay(int client, int server);

    int m_target;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_accepted{0};
    std::mutex m_mutex;
    std::vector<int> m_sockets; // both ends of every open relay
    std::vector<std::thread> m_threads;
    std::thread m_thread;
};

} // namespace ctavrin::test
