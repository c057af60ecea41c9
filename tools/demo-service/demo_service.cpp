#include "demo_service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>

namespace ctavrin::demo {

namespace {

constexpr const char* kBase = "/api/v1";

// Whether an Accept-Encoding value takes gzip: "gzip" (or "x-gzip") among its codings, or
// else "*", without a weight of zero ("gzip;q=0" refuses it).
bool takesGzip(const std::string& acceptEncoding) {
    std::optional<bool> gzip;
    std::optional<bool> any;
    std::size_t at = 0;
    while (at < acceptEncoding.size()) {
        // find gives npos on the last item, and min clamps that to the end. at then moves past the
        // comma, or past the end, which stops the loop.
        const std::size_t end = std::min(acceptEncoding.find(',', at), acceptEncoding.size());
        std::string item = acceptEncoding.substr(at, end - at);
        at = end + 1;
        // Spaces are removed and case is lowered, so " GZip ; q=0.5" reads as "gzip;q=0.5".
        std::erase_if(item, [](unsigned char c) { return std::isspace(c) != 0; });
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::size_t semicolon = std::min(item.find(';'), item.size());
        const std::string coding = item.substr(0, semicolon);
        const std::size_t weight = item.find(";q=", semicolon);
        // A weight is 0 to 1 with up to three decimals: above zero when a digit is not 0.
        const bool taken = weight == std::string::npos ||
                           item.find_first_of("123456789", weight) != std::string::npos;
        // A later item for the same coding overrides an earlier one.
        if (coding == "gzip" || coding == "x-gzip")
            gzip = taken;
        else if (coding == "*")
            any = taken;
    }
    // An explicit gzip entry wins over "*": "gzip;q=0, *" refuses gzip, while "br, *" takes it. An
    // empty header takes nothing.
    return gzip.value_or(any.value_or(false));
}

} // namespace

DemoService::DemoService(std::string email, std::string password)
    : m_email(std::move(email)), m_password(std::move(password)) {}

DemoService::~DemoService() {
    stop();
}

void DemoService::addSampleAssignors() {
    addAssignor({3, 4, 5001, "12345678000195"});
    addAssignor({2, 3, 6001, "98765432000198"});
    addAssignor({1, 2, 7001, "12345678909"});
    addAssignor({2, 2, 8001, "12ABC34501DE35"});
}

void DemoService::addAssignor(const Portfolio& portfolio) {
    // Replacing a portfolio drops its kept responses, so the next query writes them from the new
    // one.
    m_portfolios[portfolio.taxNumber] = portfolio;
    std::lock_guard lock(m_bodiesMutex);
    m_bodies.erase(portfolio.taxNumber);
    m_gzipBodies.erase(portfolio.taxNumber);
}

std::vector<std::string> DemoService::queryPaths() const {
    // Copied under the lock, so the caller gets a snapshot while handlers go on appending.
    std::lock_guard lock(m_mutex);
    return m_queryPaths;
}

std::string DemoService::operationsJson(const std::string& taxNumber) const {
    const auto body = operationsBody(taxNumber);
    return body ? *body : std::string();
}

std::string DemoService::operationsGzip(const std::string& taxNumber) const {
    const auto body = operationsBody(taxNumber, true);
    return body ? *body : std::string();
}

std::shared_ptr<const std::string> DemoService::operationsBody(const std::string& taxNumber,
                                                               bool gzip) const {
    const auto it = m_portfolios.find(taxNumber);
    if (it == m_portfolios.end())
        return nullptr;
    // A large portfolio takes a while to write out and to compress: each form is made once
    // and kept, so that a query costs the service no more than sending it, as the real
    // service's would.
    std::lock_guard lock(m_bodiesMutex);
    // operator[] adds an empty pointer on a first query. The lock is held while the response is
    // written, so concurrent first queries write it only once. The shared pointer keeps the text
    // alive for a response still being sent, even after addAssignor drops it.
    auto& body = m_bodies[taxNumber];
    if (!body)
        body = std::make_shared<const std::string>(operationsAnswer(it->second));
    if (!gzip)
        return body;
    auto& compressed = m_gzipBodies[taxNumber];
    if (!compressed)
        compressed = std::make_shared<const std::string>(gzipped(*body));
    return compressed;
}

int DemoService::start(int port) {
    // stop resets m_server, so a stopped service can be started again.
    if (m_server)
        throw std::logic_error("demo service already started");
    m_server = std::make_unique<httplib::Server>();
    auto& server = *m_server;

    server.Post(std::string(kBase) + "/auth/login",
                [this](const httplib::Request& req, httplib::Response& res) {
                    // Every attempt is counted, rejected ones included.
                    ++m_logins;
                    if (req.get_param_value("email") != m_email ||
                        req.get_param_value("password") != m_password) {
                        res.status = 401;
                        res.set_content(R"({"message":"Credenciais inválidas."})",
                                        "application/json; charset=utf-8");
                        return;
                    }
                    std::random_device rd;
                    // The token is "demo-" and 24 hex digits from three random draws, 29
                    // characters, which fit the buffer.
                    char token[48];
                    std::snprintf(token, sizeof token, "demo-%08x%08x%08x", rd(), rd(), rd());
                    {
                        std::lock_guard lock(m_mutex);
                        m_tokens.insert(token);
                    }
                    res.set_content(std::string(R"({"access_token":")") + token +
                                        R"(","token_type":"bearer","expires_in":3600})",
                                    "application/json; charset=utf-8");
                });

    server.Get(std::string(kBase) + R"(/operations/get/(.*))", [this](const httplib::Request& req,
                                                                      httplib::Response& res) {
        // Queries are counted and their paths kept before authentication, so refused ones are
        // included.
        ++m_queries;
        const std::string auth = req.get_header_value("Authorization");
        bool valid = false;
        {
            std::lock_guard lock(m_mutex);
            m_queryPaths.push_back(req.path);
            // rfind at position 0 tests for the prefix, and substr(7) drops the seven characters
            // of "Bearer ".
            valid = auth.rfind("Bearer ", 0) == 0 && m_tokens.count(auth.substr(7)) > 0;
        }
        if (!valid) {
            res.status = 401;
            res.set_content(R"({"message":"Unauthenticated."})", "application/json; charset=utf-8");
            return;
        }
        // The regex's capture: for /api/v1/operations/get/12345678909 it is "12345678909".
        const std::string tax = req.matches[1];
        const bool gzip = m_compression && takesGzip(req.get_header_value("Accept-Encoding"));
        const auto body = operationsBody(tax, gzip);
        if (!body) {
            res.status = 404;
            res.set_content(R"({"status":"404","message":"Cedente não encontrado"})",
                            "application/json; charset=utf-8");
            return;
        }
        if (gzip) {
            ++m_compressed;
            res.set_header("Content-Encoding", "gzip");
        }
        // The same path may be sent either way, so caches are told the body depends on
        // Accept-Encoding.
        res.set_header("Vary", "Accept-Encoding");
        // Sent from the kept text, without a copy of it.
        res.set_content_provider(body->size(), "application/json; charset=utf-8",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // The captured pointer keeps the text alive while httplib
                                     // pulls it in pieces by offset.
                                     return sink.write(body->data() + offset, length);
                                 });
    });

    // bind_to_any_port returns the port it took, and a fixed port that cannot be bound gives -1,
    // so m_port <= 0 marks either failure.
    if (port == 0)
        m_port = server.bind_to_any_port("127.0.0.1");
    else
        m_port = server.bind_to_port("127.0.0.1", port) ? port : -1;
    if (m_port <= 0) {
        m_server.reset();
        throw std::runtime_error("demo service: cannot listen on 127.0.0.1:" +
                                 std::to_string(port));
    }
    // The server's stop() acts only once it listens: the start returns then, so that a stop
    // right after it (a test that ends at once) never waits on a server that begins to
    // listen afterwards.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // listen_after_bind blocks until stop. ended is set when it returns, including when it fails
    // before running.
    m_thread = std::thread([&server, ended] {
        server.listen_after_bind();
        *ended = true;
    });
    while (!server.is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread ended without ever running, so listening failed: the thread is joined and the
    // server dropped before throwing.
    if (*ended) {
        m_thread.join();
        m_server.reset();
        throw std::runtime_error("demo service: cannot listen on 127.0.0.1:" +
                                 std::to_string(m_port));
    }
    return m_port;
}

void DemoService::stop() {
    if (!m_server)
        return;
    // stop makes listen_after_bind return, so the join does not wait forever. The reset then
    // allows another start.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

std::string DemoService::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/api/v1/";
}

} // namespace ctavrin::demo
