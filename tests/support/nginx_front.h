#pragma once
// nginx as a company puts it in front of a web service: a reverse proxy on an ephemeral port
// of 127.0.0.1 that passes every request on to a server of the test on another port there,
// with or without TLS, with or without HTTP/2. Each instance is an nginx process of its own,
// run from a temporary folder that holds everything it reads and writes (its configuration,
// pid file, logs and temporary files); the machine's nginx service, /etc/nginx and
// /var/log/nginx are never used.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace ctavrin::test {

struct NginxOptions {
    // The port on 127.0.0.1 the requests are passed to, over plain HTTP/1.1.
    int backendPort = 0;
    // PEM files of the server's certificate and key; with both, the proxy speaks TLS.
    std::string certificate;
    std::string privateKey;
    // HTTP/2 offered through ALPN (with TLS only, as browsers and libcurl use it).
    bool http2 = false;
    // nginx's client_max_body_size ("1", "16k"); empty keeps nginx's own (1 MB). A request
    // body above it is answered 413 without reaching the backend.
    std::string clientMaxBodySize;
};

// Starts nginx and waits, for a bounded time, until it answers on its port; throws
// std::runtime_error, with nginx's own log, when it cannot (nginx missing among them). The
// answers go through unbuffered: a backend that ends its connection in the middle of a body
// makes nginx end the client's connection (HTTP/1.1) or reset its stream (HTTP/2) there too.
//
// nginx runs in the foreground as one process (no master, no workers: a root test does not
// hand the folder to another user), and dies with the thread that started it if that thread
// ends without stopping it.
class NginxFront {
public:
    static constexpr const char* kBinary = "/usr/sbin/nginx";

    explicit NginxFront(NginxOptions options);
    ~NginxFront();
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    int port() const { return m_port; }
    // "https://127.0.0.1:<port>" (or http) followed by `path`.
    std::string url(std::string_view path = "") const;
    // The usual base URL: url("/api/v1/").
    std::string baseUrl() const { return url("/api/v1/"); }

    // nginx's access log so far, one line per request in the "combined" format
    // ("POST /api/v1/auth/login HTTP/2.0" 413 ...), and its error log.
    std::string accessLog() const;
    std::string errorLog() const;

    // Ends nginx (and with it every connection it holds); the logs stay readable. The
    // destructor stops it as well, and removes the folder.
    void stop();

private:
    // Writes the configuration for `port` and starts nginx on it; empty text once nginx
    // answers, else why it did not.
    std::string start(int port);
    void writeConfig(int port) const;
    // Ends the process, asking first, killing it if it does not end in a bounded time.
    void end();

    NginxOptions m_options;
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace ctavrin::test
