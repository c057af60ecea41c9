// What a broken or hostile service cannot do to an exchange: grow a body without end (a
// large answer, or a small compressed one that decodes to gigabytes), keep it going for ever
// at a trickle, or lead the operations query to another server by a redirect.

#include "exchange_fixtures.h"
#include "fake_service/fake_service.h"
#include "fake_service/raw_http_server.h"
#include "fake_service/test_certificate.h"
#include "service/errors.h"
#include "service/service_client.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ctavrin::service::RedirectRefused;
using ctavrin::service::RequestFailed;
using ctavrin::service::ServiceClient;
using ctavrin::service::Settings;
using ctavrin::service::TransportOptions;
using ctavrin::testing::caught;
using ctavrin::testing::FakeService;
using ctavrin::testing::quickRetries;
using ctavrin::testing::RawHttpServer;
using ctavrin::testing::RawReply;
using ctavrin::testing::Reply;
using ctavrin::testing::TestCertificate;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// `text` as a gzip stream.
std::string gzip(const std::string& text) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("zlib");
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("zlib");
    return out;
}

// A 200 answer with this body, as the bytes on the wire.
std::string answer(const std::string& body, bool gzipped) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n") +
           (gzipped ? "Content-Encoding: gzip\r\n" : "") +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// {"data":[["xxx…"]]} of `octets` octets in all.
std::string bodyOf(std::uint64_t octets) {
    const std::string start = R"({"data":[[")", end = R"("]]})";
    return start + std::string(octets - start.size() - end.size(), 'x') + end;
}

// The body counts as it decodes: past the limit the transfer stops at once, is not tried
// again and says how far it went and which setting holds the limit. Up to the limit, and
// without one, the answer is whole.
TEST(ResponseLimit, TheDecodedBodyStopsAtTheLimit) {
    struct Case {
        const char* name;
        std::uint64_t bodyOctets;
        bool gzipped;
        std::uint64_t limit;
        bool refused;
    } const cases[] = {
        {"3 MB as it is, 1 MB allowed", 3 * kMiB, false, 1 * kMiB, true},
        {"a few KB of gzip that decode to 64 MB, 2 MB allowed", 64 * kMiB, true, 2 * kMiB, true},
        {"exactly the limit", 1 * kMiB, true, 1 * kMiB, false},
        {"no limit", 3 * kMiB, true, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string body = bodyOf(k.bodyOctets);
        RawHttpServer service({RawReply(answer(k.gzipped ? gzip(body) : body, k.gzipped))});
        ServiceClient client{quickRetries()};
        client.OAuth2Authenticator.AccessToken = "held";
        Settings settings{service.url("/api/v1/"), "ana@example.com", "pw"};
        settings.maxResponseBytes = k.limit;
        if (!k.refused) {
            client.getOperacoes(settings, "12345678909");
            EXPECT_EQ(client.RESTResponse1.Content.size(), body.size());
            continue;
        }
        const auto error =
            caught<RequestFailed>([&] { client.getOperacoes(settings, "12345678909"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->reason(), RequestFailed::Reason::TooLarge);
        EXPECT_LE(error->bodyBytes(), k.limit);
        const std::string said = error->what();
        EXPECT_NE(said.find("passou de " + std::to_string(k.limit / kMiB) + " MB"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("\"LimiteRespostaMB\""), std::string::npos) << said;
        EXPECT_EQ(service.requests().size(), 1u) << "not tried again";
        EXPECT_EQ(client.RESTResponse1.StatusCode, 0) << "no answer taken";
    }
}

// An answer that trickles, its status line and headers included, keeps bytes moving, so
// that the silence limit never fires; its average rate over the stall limit ends each try,
// and after the last one the message says the service sends too slowly.
TEST(SlowTransfer, ATrickleEndsAsTooSlowAfterEveryTry) {
    RawReply trickle(answer(bodyOf(4000), false));
    trickle.pace = std::chrono::milliseconds(20); // 50 octets a second
    RawHttpServer service({trickle, trickle, trickle, trickle});
    TransportOptions options = quickRetries();
    options.stallTimeout = std::chrono::seconds(2);
    ServiceClient client{options};
    client.OAuth2Authenticator.AccessToken = "held";

    const auto error = caught<RequestFailed>([&] {
        client.getOperacoes({service.url("/api/v1/"), "", ""}, "12345678909");
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), RequestFailed::Reason::TooSlow);
    const std::string said = error->what();
    EXPECT_NE(said.find("devagar demais: menos de 1 KB/s em média durante 2 s depois de 4 "
                        "tentativas"),
              std::string::npos)
        << said;
    EXPECT_EQ(service.requests().size(), 4u);
}

// A redirect of the operations query to another scheme, host or port is not followed:
// nothing is sent there, nothing from there is taken, and the error names both addresses.
TEST(QueryRedirect, AnotherOriginIsRefused) {
    TestCertificate certificate;
    FakeService secure(certificate.files());
    FakeService plain;
    FakeService elsewhere;
    struct Case {
        const char* name;
        FakeService& service;
        std::string target;
    } const cases[] = {
        {"another port", plain, elsewhere.url("/api/v1/operations/get/1")},
        {"another host", plain,
         "http://127.0.0.2:" + std::to_string(elsewhere.port()) + "/api/v1/operations/get/1"},
        {"https to http on the same host and port", secure,
         "http://127.0.0.1:" + std::to_string(secure.port()) + "/api/v1/operations/get/2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.service.on("GET", "/api/v1/operations/get/1", {Reply::redirect(302, k.target)});
        TransportOptions options = quickRetries();
        options.caFile = certificate.files().certificate;
        ServiceClient client{options};
        client.OAuth2Authenticator.AccessToken = "held";
        const std::size_t before = k.service.requests().size();
        const auto error = caught<RedirectRefused>([&] {
            client.getOperacoes({k.service.baseUrl(), "", ""}, "1");
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->to(), k.target);
        EXPECT_NE(std::string(error->what()).find("outro servidor"), std::string::npos);
        EXPECT_EQ(k.service.requests().size(), before + 1);
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

} // namespace
