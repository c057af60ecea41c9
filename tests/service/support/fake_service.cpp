#include "fake_service/fake_service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace ctavrin::testing {

namespace {

// Compares header names without regard to case; the four-iterator std::equal gives false when the
// lengths differ, so "Host" matches "host" but not "Hostname".
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

bool RecordedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return sameName(h.first, name); });
}

// A header that is absent and one sent with an empty value both give empty text here.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

// The server is held through its base class, so the HTTP and the SSL server take the same path
// through start() and stop().
struct FakeService::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
};

FakeService::FakeService() : m_impl(new Impl) {
    m_impl->server = std::make_unique<httplib::Server>();
    start();
}

FakeService::FakeService(const TlsFiles& tls) : m_impl(new Impl), m_tls(true) {
    auto server =
        std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.privateKey.c_str());
    // Throws before binding, so no thread is started for a certificate or key that cannot be
    // loaded.
    if (!server->is_valid())
        throw std::runtime_error("fake service: the TLS certificate or key is not usable");
    m_impl->server = std::move(server);
    start();
}

FakeService::~FakeService() {
    stop();
}

void FakeService::start() {
    // Set inside start(), which both constructors call, so a later setFallback() replaces it.
    m_fallback = [](const RecordedRequest&) {
        return Reply::json(R"({"status":"404","message":"no such route"})", 404);
    };
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.target = req.target;
        // "/a/b?x=1" gives "/a/b"; without '?', find gives npos and substr keeps the whole target.
        recorded.path = req.target.substr(0, req.target.find('?'));
        recorded.version = req.version;
        // Leaves out the entries httplib adds for the connection's addresses and ports, so only
        // headers the client sent are kept.
        for (const auto& [name, value] : req.headers)
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT")
                recorded.headers.emplace_back(name, value);
        recorded.body = req.body;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before answering, so the request is listed even when the reply is delayed
            // or the parts stop early.
            m_requests.push_back(recorded);
        }
        // Called without the lock held; answer() takes it itself.
        const Reply reply = answer(recorded);
        if (reply.delay.count() > 0)
            std::this_thread::sleep_for(reply.delay);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        if (reply.parts.empty()) {
            res.set_content(reply.body, reply.contentType.c_str());
            return;
        }
        res.set_chunked_content_provider(
            reply.contentType, [reply](std::size_t, httplib::DataSink& sink) {
                for (std::size_t i = 0; i < reply.parts.size(); ++i) {
                    if (reply.beforePart && !reply.beforePart(i))
                        return false;
                    sink.write(reply.parts[i].data(), reply.parts[i].size());
                }
                sink.done();
                return true;
            });
    };
    // Matches every path, so the choice of reply happens in answer() and not in httplib's routing.
    const char* everything = ".*";
    auto& server = *m_impl->server;
    server.Get(everything, handler);
    server.Post(everything, handler);
    server.Put(everything, handler);
    server.Patch(everything, handler);
    server.Delete(everything, handler);
    server.Options(everything, handler);

    m_port = server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("fake service: cannot bind to 127.0.0.1");
    // listen_after_bind blocks on this thread until stop() is called.
    m_impl->thread = std::thread([running = &server] { running->listen_after_bind(); });
    // Polls every millisecond until the listen loop reports it is running.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeService::stop() {
    // Not joinable means already stopped, so a second stop() and the destructor after stop() do
    // nothing.
    if (!m_impl->thread.joinable())
        return;
    m_impl->server->stop();
    m_impl->thread.join();
}

std::string FakeService::url(std::string_view path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) +
           std::string(path);
}

void FakeService::on(const std::string& method, const std::string& path,
                     std::vector<Reply> replies) {
    std::lock_guard lock(m_mutex);
    m_scripts[{method, path}] = std::move(replies);
}

void FakeService::setFallback(std::function<Reply(const RecordedRequest&)> handler) {
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(handler);
}

Reply FakeService::answer(const RecordedRequest& request) {
    std::function<Reply(const RecordedRequest&)> fallback;
    {
        std::lock_guard lock(m_mutex);
        // The script is consumed from the front, and the last reply stays: with [A, B] the answers
        // are A, then B, then B again each time.
        const auto script = m_scripts.find({request.method, request.path});
        if (script != m_scripts.end() && !script->second.empty()) {
            auto& replies = script->second;
            Reply reply = replies.front();
            if (replies.size() > 1)
                replies.erase(replies.begin());
            return reply;
        }
        // The fallback is copied under the lock and called after it is released, so a fallback may
        // call on(), setFallback() or requests() without deadlocking on the non-recursive mutex.
        fallback = m_fallback;
    }
    return fallback(request);
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, taken under the lock, so the caller can read it while the server keeps
    // recording.
    return m_requests;
}

void FakeService::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace ctavrin::testing
