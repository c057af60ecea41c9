/*
 * These tests run ServiceClient against a RawHttpServer, which answers with its queued replies in
 * order and records the raw bytes of each request it gets. One test checks the exact bytes of a
 * login followed by a query, including header order and percent-encoding. A parameterized suite
 * sends error status lines and checks that the status line appears verbatim in HttpStatusError and
 * that the request count matches the number of attempts expected for that status.
 */
#include "fake_service/raw_http_server.h"
#include "service/errors.h"
#include "service/service_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ctavrin::service::HttpStatusError;
using ctavrin::service::ServiceClient;
using ctavrin::testing::RawHttpServer;

// Content-Length is taken from the body, so `{"status":"200"}` gives 16. "Connection: close" makes
// each reply end its own connection.
std::string reply(const std::string& statusLine, const std::string& body) {
    return statusLine +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The Host header carries the server's port, which is only known at run time, so every expected
// request is built from it.
std::string hostLine(RawHttpServer& raw) {
    return "Host: 127.0.0.1:" + std::to_string(raw.port()) + "\r\n";
}

// The complete bytes of both requests, header order included.
TEST(WireBytes, LoginAndQueryAreExact) {
    // The first reply answers the login and supplies the token; the second answers the query.
    RawHttpServer raw({reply("HTTP/1.1 200 OK", R"({"access_token":"tok-1"})"),
                       reply("HTTP/1.1 200 OK", R"({"status":"200"})")});
    ServiceClient client;
    // The identifier's slash is sent percent-encoded in the path, so "/0001" goes out as
    // "%2F0001".
    client.getOperacoes({raw.url("/api/v1/"), "ana@example.com", "p w"}, "12.345.678/0001-95");

    const auto& requests = raw.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The form body is 38 bytes: "email=" (6) + the 17-byte encoded address + "&" (1) +
    // "password=" (9) + "p%20w" (5). A space is encoded as %20, not "+".
    EXPECT_EQ(requests[0], "POST /api/v1/auth/login HTTP/1.1\r\n" + hostLine(raw) +
                               "Accept-Encoding: gzip, deflate\r\n"
                               "Accept: application/json, text/plain; q=0.9, text/html;q=0.8,\r\n"
                               "Accept-Charset: UTF-8, *;q=0.8\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: 38\r\n"
                               "\r\n"
                               "email=ana%40example.com&password=p%20w");
    // The bearer token is the access_token from the first reply. This GET carries no body and no
    // Content-Length.
    EXPECT_EQ(requests[1], "GET /api/v1/operations/get/12.345.678%2F0001-95 HTTP/1.1\r\n" +
                               hostLine(raw) +
                               "Accept-Encoding: gzip, deflate\r\n"
                               "Accept: application/json\r\n"
                               "Accept-Charset: UTF-8, *;q=0.8\r\n"
                               "Content-Type: application/json\r\n"
                               "Authorization: Bearer tok-1\r\n"
                               "\r\n");
    EXPECT_EQ(client.RESTResponse1.Content, R"({"status":"200"})");
}

// `tries` is both the number of identical replies queued and the number of requests expected.
struct StatusLineCase {
    const char* name;
    std::string statusLine;
    std::string named; // how the error text names the status
    int tries;         // 503 and 504 are tried four times
};

// gtest prints a failing parameter with this instead of dumping the struct's bytes.
void PrintTo(const StatusLineCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusLines : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(StatusLines, AreNamedInTheErrorText) {
    const auto& c = GetParam();
    RawHttpServer raw(std::vector<ctavrin::testing::RawReply>(
        static_cast<std::size_t>(c.tries), reply(c.statusLine, R"({"message":"x"})")));
    ctavrin::service::TransportOptions options;
    // The sleep between retries is skipped so that the four-try cases finish at once.
    options.retrySleep = [](std::chrono::milliseconds) {};
    ServiceClient client(options);
    // With a token already held, no login request is sent, so every recorded request is a query
    // attempt.
    client.OAuth2Authenticator.AccessToken = "held";
    try {
        client.getOperacoes({raw.url("/api/v1/"), "", ""}, "1");
        FAIL() << "no error";
    } catch (const HttpStatusError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("(" + c.named + "; mensagem do serviço: \"x\")"), std::string::npos)
            << message;
        EXPECT_EQ(e.statusLine(), c.named);
    }
    EXPECT_EQ(raw.requests().size(), static_cast<std::size_t>(c.tries));
    // The body of the failing reply is still kept on the client.
    EXPECT_EQ(client.RESTResponse1.Content, R"({"message":"x"})");
}

// The cases cover HTTP/1.0, a reason phrase that is not the standard one, and no reason phrase at
// all; in each, the text is expected exactly as it was sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLines,
    ::testing::Values(StatusLineCase{"Http11", "HTTP/1.1 500 Internal Server Error",
                                     "HTTP/1.1 500 Internal Server Error", 1},
                      StatusLineCase{"Http10", "HTTP/1.0 503 Busy Now", "HTTP/1.0 503 Busy Now", 4},
                      StatusLineCase{"OwnReason", "HTTP/1.1 504 Gateway Took Too Long",
                                     "HTTP/1.1 504 Gateway Took Too Long", 4},
                      StatusLineCase{"NoReason", "HTTP/1.1 500", "HTTP/1.1 500", 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
