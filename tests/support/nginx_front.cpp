/*
 * Each NginxFront runs a private nginx reverse proxy as a child process, with all of its files in
 * a temporary folder of its own. The constructor checks the binary and the TLS options, creates
 * the folder, and calls start on a fresh free port, retrying when the port is taken first. start
 * writes the configuration, forks and execs nginx, then polls until the pid file names the child
 * and the port accepts a connection. end asks with SIGTERM and falls back to SIGKILL after a
 * bound; stop and the destructor both go through it. m_pid is -1 whenever no process is held.
 */
#include "nginx_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace ctavrin::test {

namespace {

using Clock = std::chrono::steady_clock;

// nginx answers within milliseconds of its start and ends as soon as it is asked; the bounds
// are for a loaded machine.
constexpr auto kStartBound = std::chrono::seconds(20);
constexpr auto kStopBound = std::chrono::seconds(10);
// Ports tried when another process takes the chosen one before nginx binds it.
constexpr int kPortTries = 5;

// The port is converted to network byte order; port 0 lets bind choose one.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port of 127.0.0.1 that nothing listens on at this moment.
int freePort() {
    // The socket is closed before nginx starts, so another process can take the port in between;
    // the constructor's retry loop covers that case.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    const bool ok = s >= 0 &&
                    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (s >= 0)
        ::close(s);
    if (!ok)
        throw std::runtime_error("nginx: no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

// A completed connect means something is listening; the connection is closed at once without
// sending anything.
bool answers(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool ok =
        s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0)
        ::close(s);
    return ok;
}

// A file that cannot be opened, such as a log nginx has not written yet, reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    return text.str();
}

// A path as one token of nginx's configuration.
std::string quoted(const std::filesystem::path& path) {
    // The quotes keep a path that contains spaces as one token of the configuration.
    return '"' + path.string() + '"';
}

} // namespace

NginxFront::NginxFront(NginxOptions options) : m_options(std::move(options)) {
    if (::access(kBinary, X_OK) != 0)
        throw std::runtime_error(std::string("nginx: ") + kBinary +
                                 " is missing; scripts/install-deps.sh installs it (Debian's "
                                 "package nginx)");
    // Giving exactly one of the two files is refused; giving neither means plain HTTP.
    if (m_options.certificate.empty() != m_options.privateKey.empty())
        throw std::runtime_error("nginx: TLS takes both a certificate and its key");
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ctavrin-nginx-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` ends up holding the folder's real name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("nginx: cannot create a temporary folder");
    m_folder = pattern;

    std::string why;
    // Only a bind clash ("Address already in use") leads to another port; any other reason ends
    // the loop. After five clashes, the last reason is thrown.
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        why = start(freePort());
        if (why.empty())
            return;
        if (why.find("Address already in use") == std::string::npos)
            break;
    }
    // The folder is removed here because a constructor that throws never reaches the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
    throw std::runtime_error("nginx: " + why);
}

NginxFront::~NginxFront() {
    end();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string NginxFront::url(std::string_view path) const {
    const bool tls = !m_options.certificate.empty();
    return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) +
           std::string(path);
}

std::string NginxFront::accessLog() const {
    return readFile(m_folder / "access.log");
}

std::string NginxFront::errorLog() const {
    return readFile(m_folder / "error.log");
}

void NginxFront::stop() {
    end();
}

// The file is truncated on each try. A write failure is checked after close so that buffered
// output is counted too.
void NginxFront::writeConfig(int port) const {
    const bool tls = !m_options.certificate.empty();
    std::ofstream config(m_folder / "nginx.conf", std::ios::trunc);
    // One process in the foreground, every file in the folder.
    config << "daemon off;\n"
           << "master_process off;\n"
           << "pid " << quoted(m_folder / "nginx.pid") << ";\n"
           << "lock_file " << quoted(m_folder / "nginx.lock") << ";\n"
           << "error_log " << quoted(m_folder / "error.log") << " info;\n"
           << "events {\n"
           << "    worker_connections 64;\n"
           << "}\n"
           << "http {\n"
           << "    access_log " << quoted(m_folder / "access.log") << ";\n"
           << "    client_body_temp_path " << quoted(m_folder / "client_body") << ";\n"
           << "    proxy_temp_path " << quoted(m_folder / "proxy") << ";\n"
           << "    fastcgi_temp_path " << quoted(m_folder / "fastcgi") << ";\n"
           << "    uwsgi_temp_path " << quoted(m_folder / "uwsgi") << ";\n"
           << "    scgi_temp_path " << quoted(m_folder / "scgi") << ";\n";
    if (!m_options.clientMaxBodySize.empty())
        config << "    client_max_body_size " << m_options.clientMaxBodySize << ";\n";
    config << "    server {\n"
           << "        listen 127.0.0.1:" << port << (tls ? " ssl" : "")
           << (m_options.http2 ? " http2" : "") << ";\n";
    if (tls)
        config << "        ssl_certificate " << quoted(m_options.certificate) << ";\n"
               << "        ssl_certificate_key " << quoted(m_options.privateKey) << ";\n";
    // Each body goes on to the client as it comes, so that one the backend cuts is cut for
    // the client as well, instead of waiting whole in nginx's buffers.
    config << "        location / {\n"
           << "            proxy_pass http://127.0.0.1:" << m_options.backendPort << ";\n"
           << "            proxy_http_version 1.1;\n"
           << "            proxy_buffering off;\n"
           << "        }\n"
           << "    }\n"
           << "}\n";
    config.close();
    if (!config)
        throw std::runtime_error("nginx: cannot write " + (m_folder / "nginx.conf").string());
}

std::string NginxFront::start(int port) {
    writeConfig(port);
    // Removing an old pid file keeps a pid from an earlier try from being taken as a sign of
    // readiness.
    std::filesystem::remove(m_folder / "nginx.pid");
    // -p and -e keep nginx from its built-in prefix and its built-in startup log.
    std::vector<std::string> arguments{kBinary,
                                       "-p",
                                       m_folder.string() + "/",
                                       "-c",
                                       (m_folder / "nginx.conf").string(),
                                       "-e",
                                       (m_folder / "error.log").string()};
    // execv takes mutable char pointers, so these point into `arguments`, which outlives the exec.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string output = (m_folder / "nginx.out").string();
    // With O_APPEND, nginx's output from every try builds up in one file, and the failure message
    // quotes all of it.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0)
        throw std::runtime_error("nginx: cannot open " + output);

    // The parent's pid is taken before fork. If the parent had already gone by the time prctl ran,
    // the child's parent differs and it exits instead of running orphaned.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec: the test process has other threads.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // The child inherits the forking thread's signal mask; clearing it lets nginx receive
        // SIGTERM.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(kBinary, argv.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    // The parent's copies of the descriptors are closed before the fork result is checked, so they
    // are released on both paths.
    if (pid < 0)
        throw std::runtime_error("nginx: cannot start a process");
    m_pid = pid;
    m_port = port;

    // Ready once it has written its pid, which it does after binding its port, and the port
    // takes a connection.
    const auto deadline = Clock::now() + kStartBound;
    while (Clock::now() < deadline) {
        int status = 0;
        // A child that has already exited is reaped here, and its exit code or signal is reported
        // together with both logs.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return "nginx ended before it answered (" +
                   (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status))) +
                   "):\n" + errorLog() + readFile(output);
        }
        // atoi reads a missing or partial pid file as 0, which never equals a running child's pid.
        if (std::atoi(readFile(m_folder / "nginx.pid").c_str()) == m_pid && answers(port))
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An nginx that never answered is stopped before the reason is returned, so the next try
    // starts clean.
    end();
    return "nginx did not answer on 127.0.0.1:" + std::to_string(port) + " within " +
           std::to_string(kStartBound.count()) + " s:\n" + errorLog() + readFile(output);
}

void NginxFront::end() {
    // Returning on -1 or 0 also keeps kill from signalling a whole process group or every process.
    if (m_pid <= 0)
        return;
    // SIGTERM: nginx's fast shutdown, which closes the connections it holds.
    ::kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + kStopBound;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        // An interrupted wait is retried; any other error means the child is no longer ours to
        // reap.
        if (ended == m_pid || (ended < 0 && errno != EINTR))
            break;
        // Once the bound passes, SIGKILL is sent and a blocking wait reaps the child, so no zombie
        // is left.
        if (Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

} // namespace ctavrin::test
