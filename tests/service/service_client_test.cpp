#include "exchange_fixtures.h"
#include "fake_service/fake_service.h"
#include "fake_service/test_certificate.h"
#include "service/errors.h"
#include "service/json_field.h"
#include "service/service_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ctavrin::service::HttpStatusError;
using ctavrin::service::LoginRefused;
using ctavrin::service::RequestFailed;
using ctavrin::service::ServiceClient;
using ctavrin::service::Settings;
using ctavrin::service::TransportOptions;
using ctavrin::testing::caught;
using ctavrin::testing::FakeService;
using ctavrin::testing::kLoginPath;
using ctavrin::testing::quickRetries;
using ctavrin::testing::RecordedRequest;
using ctavrin::testing::Reply;
using ctavrin::testing::TestCertificate;

constexpr char kLoginAccept[] = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr char kAcceptCharset[] = "UTF-8, *;q=0.8";

std::string queryPath(const std::string& taxNumber) {
    return "/api/v1/operations/get/" + taxNumber;
}

Reply tokenReply(const std::string& token) {
    return Reply::json(R"({"access_token":")" + token +
                       R"(","token_type":"bearer","expires_in":3600})");
}

template <typename Error, typename Action> std::string errorOf(Action action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error raised";
    return {};
}

std::vector<std::string> requestLines(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> lines;
    for (const auto& r : requests)
        lines.push_back(r.requestLine());
    return lines;
}

class ServiceClientTest : public ::testing::Test {
protected:
    // The login gives a token unless a test scripts it otherwise.
    ServiceClientTest() { service.on("POST", kLoginPath, {tokenReply("tok-1")}); }

    Settings settings() const { return {service.baseUrl(), "ana@example.com", "s3cret"}; }

    FakeService service;
    ServiceClient client{quickRetries()};
};

TEST_F(ServiceClientTest, FirstQuerySendsLoginThenQueryExactly) {
    service.on("POST", kLoginPath, {tokenReply("tok-1")});
    service.on("GET", queryPath("12345678000195"), {Reply::json(R"({"status":"200","data":[]})")});

    client.getOperacoes(settings(), "12345678000195");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& login = requests[0];
    EXPECT_EQ(login.requestLine(), "POST /api/v1/auth/login HTTP/1.1");
    EXPECT_EQ(login.header("Accept"), kLoginAccept);
    EXPECT_EQ(login.header("Accept-Charset"), kAcceptCharset);
    EXPECT_EQ(login.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(login.header("Content-Length"), "39");
    EXPECT_FALSE(login.hasHeader("Authorization"));
    EXPECT_FALSE(login.hasHeader("Cookie"));
    EXPECT_FALSE(login.hasHeader("Expect"));
    EXPECT_EQ(login.body, "email=ana%40example.com&password=s3cret");

    const auto& query = requests[1];
    EXPECT_EQ(query.requestLine(), "GET /api/v1/operations/get/12345678000195 HTTP/1.1");
    EXPECT_EQ(query.header("Accept"), "application/json");
    EXPECT_EQ(query.header("Accept-Charset"), kAcceptCharset);
    EXPECT_EQ(query.header("Content-Type"), "application/json");
    EXPECT_EQ(query.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(query.body, "");

    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "tok-1");
    EXPECT_EQ(client.RESTResponse1.StatusCode, 200);
    EXPECT_EQ(client.RESTResponse1.StatusText, "OK");
    EXPECT_EQ(client.RESTResponse1.HttpVersion, "HTTP/1.1");
    EXPECT_EQ(client.RESTResponse1.header("content-type"), "application/json");
    EXPECT_EQ(client.RESTResponse1.Content, R"({"status":"200","data":[]})");
}

TEST_F(ServiceClientTest, SecondQuerySendsNoLoginAndTheSameToken) {
    service.on("POST", kLoginPath, {tokenReply("tok-1"), tokenReply("tok-2")});
    client.getOperacoes(settings(), "1");
    client.getOperacoes(settings(), "2");

    const auto requests = service.requests();
    EXPECT_EQ(requestLines(requests),
              (std::vector<std::string>{"POST /api/v1/auth/login HTTP/1.1",
                                        "GET /api/v1/operations/get/1 HTTP/1.1",
                                        "GET /api/v1/operations/get/2 HTTP/1.1"}));
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer tok-1");
}

TEST_F(ServiceClientTest, ChangedSettingsKeepTheHeldToken) {
    service.on("POST", kLoginPath, {tokenReply("tok-1")});
    client.getOperacoes(settings(), "1");

    FakeService other;
    client.getOperacoes({other.baseUrl(), "someone@else.com", "other"}, "2");

    EXPECT_EQ(service.requests().size(), 2u);
    const auto requests = other.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine(), "GET /api/v1/operations/get/2 HTTP/1.1");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
}

TEST_F(ServiceClientTest, LoginAnsweredWith500RaisesTheStatusLineAndSendsNoQuery) {
    service.on("POST", kLoginPath, {Reply::json(R"({"error":"boom"})", 500)});

    // Not tried again: a 500 is the service's own failure, not a passing one.
    EXPECT_EQ(errorOf<HttpStatusError>([&] { client.getOperacoes(settings(), "1"); }),
              "O serviço falhou ao atender o login (HTTP/1.1 500 Internal Server Error). Tente "
              "de novo mais tarde; se continuar, avise o responsável pelo serviço.");
    EXPECT_EQ(client.RESTResponse1.StatusCode, 500);
    EXPECT_EQ(client.RESTResponse1.Content, R"({"error":"boom"})");
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "");

    EXPECT_THROW(client.getOperacoes(settings(), "1"), HttpStatusError);
    EXPECT_EQ(requestLines(service.requests()),
              (std::vector<std::string>{"POST /api/v1/auth/login HTTP/1.1",
                                        "POST /api/v1/auth/login HTTP/1.1"}));
}

TEST_F(ServiceClientTest, QueryAnsweredWith502FillsTheHolderAndRaisesAfterTheLastTry) {
    client.OAuth2Authenticator.AccessToken = "held";
    service.on("GET", queryPath("1"), {Reply::json("<h1>upstream down</h1>", 502)});

    EXPECT_EQ(errorOf<HttpStatusError>([&] { client.getOperacoes(settings(), "1"); }),
              "O serviço está indisponível e não atendeu a consulta de operações depois de 4 "
              "tentativas (HTTP/1.1 502 Bad Gateway). Tente de novo mais tarde.");
    EXPECT_EQ(service.requests().size(), 4u);
    EXPECT_EQ(client.RESTResponse1.StatusCode, 502);
    EXPECT_EQ(client.RESTResponse1.Content, "<h1>upstream down</h1>");
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "held");
}

TEST_F(ServiceClientTest, RejectedHeldTokenIsReplacedAndTheQueryResentOnce) {
    service.on("POST", kLoginPath, {tokenReply("tok-1"), tokenReply("tok-2")});
    service.on("GET", queryPath("1"),
               {Reply::json(R"({"n":1})"), Reply::json(R"({"error":"expired"})", 401),
                Reply::json(R"({"n":2})")});

    client.getOperacoes(settings(), "1");
    client.getOperacoes(settings(), "1");

    const auto requests = service.requests();
    EXPECT_EQ(requestLines(requests),
              (std::vector<std::string>{
                  "POST /api/v1/auth/login HTTP/1.1", "GET /api/v1/operations/get/1 HTTP/1.1",
                  "GET /api/v1/operations/get/1 HTTP/1.1", "POST /api/v1/auth/login HTTP/1.1",
                  "GET /api/v1/operations/get/1 HTTP/1.1"}));
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(requests[4].header("Authorization"), "Bearer tok-2");
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "tok-2");
    EXPECT_EQ(client.RESTResponse1.StatusCode, 200);
    EXPECT_EQ(client.RESTResponse1.Content, R"({"n":2})");
}

TEST_F(ServiceClientTest, A401IsRetriedAtMostOnceAndNeverRightAfterALogin) {
    service.on("POST", kLoginPath, {tokenReply("tok-1"), tokenReply("tok-2")});
    service.on("GET", queryPath("1"), {Reply::json(R"({"message":"token recusado"})", 401)});

    // Fresh token refused: no second login, and the token is not kept.
    const auto fresh = caught<LoginRefused>([&] { client.getOperacoes(settings(), "1"); });
    ASSERT_TRUE(fresh);
    EXPECT_EQ(
        std::string(fresh->what()),
        "O serviço recusou o token de acesso que acabou de emitir (HTTP/1.1 401 "
        "Unauthorized; mensagem do serviço: \"token recusado\"). Confira \"Email de "
        "Autenticação\" e \"Senha de autenticação\" na aba \"Configuração\" e tente de novo.");
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "");

    // Held token refused, and the new one as well: one login, one resend, then stop.
    service.clearRequests();
    client.OAuth2Authenticator.AccessToken = "held";
    EXPECT_THROW(client.getOperacoes(settings(), "1"), LoginRefused);
    EXPECT_EQ(requestLines(service.requests()),
              (std::vector<std::string>{"GET /api/v1/operations/get/1 HTTP/1.1",
                                        "POST /api/v1/auth/login HTTP/1.1",
                                        "GET /api/v1/operations/get/1 HTTP/1.1"}));
    EXPECT_EQ(client.RESTResponse1.StatusCode, 401);
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "");
}

TEST_F(ServiceClientTest, EachClientKeepsItsOwnCookies) {
    Reply login = tokenReply("tok-1");
    login.headers.emplace_back("Set-Cookie", "login=1; Path=/");
    Reply query = Reply::json("{}");
    query.headers.emplace_back("Set-Cookie", "query=1; Path=/");
    service.on("POST", kLoginPath, {login});
    service.on("GET", queryPath("1"), {query});

    client.getOperacoes(settings(), "1");
    client.getOperacoes(settings(), "1");
    client.OAuth2Authenticator.AccessToken.clear();
    client.getOperacoes(settings(), "1");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_FALSE(requests[0].hasHeader("Cookie"));      // first login
    EXPECT_FALSE(requests[1].hasHeader("Cookie"));      // login's cookie stays with it
    EXPECT_EQ(requests[2].header("Cookie"), "query=1"); // query client remembers
    EXPECT_FALSE(requests[3].hasHeader("Cookie"));      // every login starts empty
    EXPECT_EQ(requests[4].header("Cookie"), "query=1");
}

TEST_F(ServiceClientTest, RedirectsAreFollowed) {
    service.on("POST", "/old/api/v1/auth/login", {Reply::redirect(307, kLoginPath)});
    service.on("POST", kLoginPath, {tokenReply("tok-1")});
    service.on("GET", "/old/api/v1/operations/get/1",
               {Reply::redirect(301, service.url(queryPath("1")))});
    service.on("GET", queryPath("1"), {Reply::json(R"({"status":"200"})")});

    client.getOperacoes({service.url("/old/api/v1/"), "ana@example.com", "pw"}, "1");

    const auto requests = service.requests();
    EXPECT_EQ(requestLines(requests),
              (std::vector<std::string>{"POST /old/api/v1/auth/login HTTP/1.1",
                                        "POST /api/v1/auth/login HTTP/1.1",
                                        "GET /old/api/v1/operations/get/1 HTTP/1.1",
                                        "GET /api/v1/operations/get/1 HTTP/1.1"}));
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].body, "email=ana%40example.com&password=pw");
    EXPECT_EQ(requests[3].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(client.RESTResponse1.StatusCode, 200);
    EXPECT_EQ(client.RESTResponse1.Content, R"({"status":"200"})");
}

TEST_F(ServiceClientTest, RelativeLocationsAreResolvedAgainstTheCurrentUrl) {
    client.OAuth2Authenticator.AccessToken = "held";
    const std::string start = "/a/operations/get/c";
    service.on("GET", start, {Reply::redirect(302, "d?x=1")});
    service.on("GET", "/a/operations/get/d", {Reply::redirect(302, "../../e")});
    service.on("GET", "/a/e",
               {Reply::redirect(302, "//127.0.0.1:" + std::to_string(service.port()) + "/f")});
    service.on("GET", "/f", {Reply::json(R"({"status":"200"})")});

    client.getOperacoes({service.url("/a/"), "", ""}, "c");

    EXPECT_EQ(requestLines(service.requests()),
              (std::vector<std::string>{"GET /a/operations/get/c HTTP/1.1",
                                        "GET /a/operations/get/d?x=1 HTTP/1.1", "GET /a/e HTTP/1.1",
                                        "GET /f HTTP/1.1"}));
    EXPECT_EQ(client.RESTResponse1.StatusCode, 200);
}

// Hops within the server first asked keep its cookies and the token; a hop to another
// server is refused (QueryRedirect.AnotherOriginIsRefused).
TEST_F(ServiceClientTest, HopsKeepCookiesAndTheToken) {
    ServiceClient traveller{quickRetries()};
    traveller.OAuth2Authenticator.AccessToken = "held";
    Reply first = Reply::redirect(302, queryPath("2"));
    first.headers.emplace_back("Set-Cookie", "hop=1; Path=/");
    service.on("GET", queryPath("1"), {first});
    service.on("GET", queryPath("2"), {Reply::redirect(308, service.url(queryPath("4")))});
    service.on("GET", queryPath("4"), {Reply::json("{}")});

    traveller.getOperacoes(settings(), "1");

    const auto here = service.requests();
    ASSERT_EQ(here.size(), 3u);
    EXPECT_EQ(here[0].header("Authorization"), "Bearer held");
    EXPECT_FALSE(here[0].hasHeader("Cookie"));
    EXPECT_EQ(here[1].header("Authorization"), "Bearer held");
    EXPECT_EQ(here[1].header("Cookie"), "hop=1"); // set by the redirect itself
    EXPECT_EQ(here[2].target, queryPath("4"));
    EXPECT_EQ(here[2].header("Authorization"), "Bearer held");
    EXPECT_EQ(here[2].header("Cookie"), "hop=1");
    EXPECT_EQ(traveller.RESTResponse1.StatusCode, 200);
}

TEST_F(ServiceClientTest, AFailedStatusAfterARedirectRaises) {
    client.OAuth2Authenticator.AccessToken = "held";
    service.on("GET", queryPath("1"), {Reply::redirect(302, queryPath("2"))});
    service.on("GET", queryPath("2"), {Reply::json(R"({"error":"down"})", 503)});

    const auto error = caught<HttpStatusError>([&] { client.getOperacoes(settings(), "1"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusLine(), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(service.requests().size(), 8u); // four tries, each redirected
    EXPECT_EQ(client.RESTResponse1.StatusCode, 503);
    EXPECT_EQ(client.RESTResponse1.Content, R"({"error":"down"})");
}

// A query redirected to https on another port is not followed, however secure that looks:
// it is another server, and nothing reaches it.
TEST(ServiceClientTls, AnUpgradeToAnotherServerIsRefused) {
    TestCertificate certificate;
    FakeService secure(certificate.files());
    FakeService plain;
    plain.on("POST", kLoginPath, {tokenReply("tok")});
    plain.on("GET", "/api/v1/operations/get/1", {Reply::redirect(307, secure.url("/x"))});

    TransportOptions limits = quickRetries();
    limits.retryWaits.clear();
    ServiceClient client(limits);
    client.RESTResponse1.Content = "earlier";
    const auto error = caught<ctavrin::service::RedirectRefused>([&] {
        client.getOperacoes({plain.baseUrl(), "ana@example.com", "pw"}, "1");
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->to(), secure.url("/x"));
    EXPECT_EQ(plain.requests().size(), 2u);
    EXPECT_TRUE(secure.requests().empty());
}

// ---- Redirect methods -----------------------------------------------------------------

struct RedirectMethodCase {
    const char* name;
    int status;
    bool keepsPost;
};

void PrintTo(const RedirectMethodCase& c, std::ostream* os) {
    *os << c.name;
}

class RedirectedLogin : public ServiceClientTest,
                        public ::testing::WithParamInterface<RedirectMethodCase> {};

TEST_P(RedirectedLogin, FollowsTheMethodRuleOfItsStatus) {
    const auto& c = GetParam();
    service.on("POST", "/old/api/v1/auth/login", {Reply::redirect(c.status, kLoginPath)});
    service.on("POST", kLoginPath, {tokenReply("by-post")});
    service.on("GET", kLoginPath, {tokenReply("by-get")});

    EXPECT_EQ(client.GetToken({service.url("/old/api/v1/"), "ana@example.com", "pw"}),
              c.keepsPost ? "by-post" : "by-get");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& second = requests[1];
    const std::string body = "email=ana%40example.com&password=pw";
    if (c.keepsPost) {
        EXPECT_EQ(second.requestLine(), "POST /api/v1/auth/login HTTP/1.1");
        EXPECT_EQ(second.body, body);
        EXPECT_EQ(second.header("Content-Type"), "application/x-www-form-urlencoded");
    } else {
        EXPECT_EQ(second.requestLine(), "GET /api/v1/auth/login HTTP/1.1");
        EXPECT_EQ(second.body, "");
        EXPECT_FALSE(second.hasHeader("Content-Length"));
        EXPECT_EQ(second.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(second.header("Accept"), kLoginAccept);
}

INSTANTIATE_TEST_SUITE_P(Cases, RedirectedLogin,
                         ::testing::Values(RedirectMethodCase{"MovedPermanently", 301, false},
                                           RedirectMethodCase{"Found", 302, false},
                                           RedirectMethodCase{"SeeOther", 303, false},
                                           RedirectMethodCase{"TemporaryRedirect", 307, true},
                                           RedirectMethodCase{"PermanentRedirect", 308, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Redirects that cannot be followed ---------------------------------------------

struct UnfollowedCase {
    const char* name;
    int status;
    std::string location; // empty: no Location header; PATH stands for the request's path
    std::size_t requests; // how many the service gets
};

void PrintTo(const UnfollowedCase& c, std::ostream* os) {
    *os << c.name;
}

class UnfollowedRedirect : public ServiceClientTest,
                           public ::testing::WithParamInterface<UnfollowedCase> {};

TEST_P(UnfollowedRedirect, IsAnOrdinaryResponseInTheHolder) {
    const auto& c = GetParam();
    client.OAuth2Authenticator.AccessToken = "held";
    std::string location = c.location;
    if (const auto at = location.find("PATH"); at != std::string::npos)
        location.replace(at, 4, queryPath("1"));
    Reply reply = Reply::json("moved: Jos\xE9", c.status);
    reply.contentType = "text/plain; charset=ISO-8859-1";
    if (!location.empty())
        reply.headers.emplace_back("Location", location);
    service.on("GET", queryPath("1"), {reply});

    EXPECT_NO_THROW(client.getOperacoes(settings(), "1"));

    EXPECT_EQ(client.RESTResponse1.StatusCode, c.status);
    EXPECT_EQ(client.RESTResponse1.header("Location"), location);
    EXPECT_EQ(client.RESTResponse1.ContentType, "text/plain; charset=ISO-8859-1");
    EXPECT_EQ(client.RESTResponse1.Content, "moved: Jos\xC3\xA9");
    const auto requests = service.requests();
    EXPECT_EQ(requests.size(), c.requests);
    for (const auto& r : requests)
        EXPECT_EQ(r.requestLine(), "GET /api/v1/operations/get/1 HTTP/1.1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnfollowedRedirect,
    ::testing::Values(
        // The first answer and ten redirects followed; the eleventh is handed over.
        UnfollowedCase{"TooMany", 302, "PATH", 11},
        UnfollowedCase{"OtherScheme", 302, "ftp://127.0.0.1/x", 1},
        UnfollowedCase{"SchemeWithoutHost", 301, "file:///etc/passwd", 1},
        UnfollowedCase{"MalformedLocation", 307, "http://[::1", 1},
        UnfollowedCase{"NoLocation", 302, "", 1},
        UnfollowedCase{"MultipleChoices", 300, "PATH", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceClientRedirectLimit, IsTakenFromTheOptions) {
    FakeService service;
    service.on("GET", queryPath("1"), {Reply::redirect(302, queryPath("1"))});
    TransportOptions options = quickRetries();
    options.maxRedirects = 2;
    ServiceClient client(options);
    client.OAuth2Authenticator.AccessToken = "held";

    client.getOperacoes({service.baseUrl(), "", ""}, "1");
    EXPECT_EQ(client.RESTResponse1.StatusCode, 302);
    EXPECT_EQ(service.requests().size(), 3u);

    options.maxRedirects = 0;
    ServiceClient stayPut(options);
    stayPut.OAuth2Authenticator.AccessToken = "held";
    service.clearRequests();
    stayPut.getOperacoes({service.baseUrl(), "", ""}, "1");
    EXPECT_EQ(stayPut.RESTResponse1.StatusCode, 302);
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(ServiceClientTest, SilenceLongerThanTheStallLimitIsARequestFailure) {
    TransportOptions options = quickRetries();
    options.stallTimeout = std::chrono::seconds(1);
    options.retryWaits.clear();
    ServiceClient impatient(options);
    Reply slow = tokenReply("tok-1");
    // Far beyond the 1 s limit, so that the stall is seen first even on a loaded machine.
    slow.delay = std::chrono::seconds(6);
    service.on("POST", kLoginPath, {slow});

    const auto error = caught<RequestFailed>([&] { impatient.getOperacoes(settings(), "1"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), RequestFailed::Reason::Stalled);
    EXPECT_STREQ(error->what(), "O serviço parou de responder: nenhum dado chegou em 1 s. Tente "
                                "de novo mais tarde; se continuar, avise o responsável pelo "
                                "serviço.");
    EXPECT_EQ(impatient.OAuth2Authenticator.AccessToken, "");
    EXPECT_EQ(service.requests().size(), 1u);
}

// ---- Transport failures -------------------------------------------------------

struct UnreachableCase {
    const char* name;
    bool stopServer;
    std::string baseUrl; // empty: the stopped server's URL
    RequestFailed::Reason reason;
    std::string message; // the start of the error text
};

void PrintTo(const UnreachableCase& c, std::ostream* os) {
    *os << c.name;
}

class Unreachable : public ServiceClientTest,
                    public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(Unreachable, RaisesRequestFailedAndLeavesTheHolderAsItWas) {
    const auto& c = GetParam();
    const std::string baseUrl = c.stopServer ? service.baseUrl() : c.baseUrl;
    service.stop();
    client.RESTResponse1.StatusCode = 299;
    client.RESTResponse1.Content = "earlier";

    const auto error = caught<RequestFailed>([&] {
        client.getOperacoes({baseUrl, "ana@example.com", "pw"}, "1");
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), c.reason);
    EXPECT_TRUE(std::string(error->what()).starts_with(c.message + "\r\nDetalhe técnico: "))
        << error->what();
    EXPECT_FALSE(error->cause().empty()); // libcurl's own text
    EXPECT_EQ(client.RESTResponse1.StatusCode, 299);
    EXPECT_EQ(client.RESTResponse1.Content, "earlier");
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "");
}

const char kInvalidUrl[] =
    "O endereço do serviço não é válido. Corrija \"Base URL\" na aba \"Configuração\" (por "
    "exemplo https://servidor/api/v1/) e tente de novo.";

INSTANTIATE_TEST_SUITE_P(
    Cases, Unreachable,
    ::testing::Values(
        // Refused connections are tried four times.
        UnreachableCase{"ServerClosed", true, "", RequestFailed::Reason::Unreachable,
                        "O serviço não respondeu depois de 4 tentativas. Verifique a conexão com "
                        "a rede e o endereço em \"Base URL\" na aba \"Configuração\", e tente de "
                        "novo."},
        UnreachableCase{"Malformed", false, "https://[::1/api/v1/",
                        RequestFailed::Reason::InvalidUrl, kInvalidUrl}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Login body ------------------------------------------------------------------

struct CredentialsCase {
    const char* name;
    std::string email;
    std::string password;
    std::string body;
};

void PrintTo(const CredentialsCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginBody : public ServiceClientTest,
                  public ::testing::WithParamInterface<CredentialsCase> {};

TEST_P(LoginBody, EncodesEachFieldOnItsOwn) {
    const auto& c = GetParam();
    client.getOperacoes({service.baseUrl(), c.email, c.password}, "1");
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(c.body.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginBody,
    ::testing::Values(CredentialsCase{"Plain", "ana@example.com", "s3cret",
                                      "email=ana%40example.com&password=s3cret"},
                      CredentialsCase{"UnreservedKept", "a.b-c_d@x.com.br", "AZaz09-._",
                                      "email=a.b-c_d%40x.com.br&password=AZaz09-._"},
                      CredentialsCase{"SpacePlusTilde", "ana@x.com", "p a+s~s",
                                      "email=ana%40x.com&password=p%20a%2Bs%7Es"},
                      CredentialsCase{"NotTrimmed", " ana@x.com ", "  ",
                                      "email=%20ana%40x.com%20&password=%20%20"},
                      CredentialsCase{"Empty", "", "", "email=&password="},
                      CredentialsCase{"FormSigns", "a&b=c", "100%/?#*!'()",
                                      "email=a%26b%3Dc&password=100%25%2F%3F%23%2A%21%27%28%29"},
                      CredentialsCase{"Utf8", "jo\xC3\xA3o@x.com", "\xC3\xA7\xE2\x82\xAC",
                                      "email=jo%C3%A3o%40x.com&password=%C3%A7%E2%82%AC"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- URL forming -----------------------------------------------------------------

struct BaseUrlCase {
    const char* name;
    std::string pattern; // PORT stands for the service's port
};

void PrintTo(const BaseUrlCase& c, std::ostream* os) {
    *os << c.name;
}

class BaseUrlForms : public ServiceClientTest, public ::testing::WithParamInterface<BaseUrlCase> {};

TEST_P(BaseUrlForms, GiveTheSameRequestTargets) {
    std::string baseUrl = GetParam().pattern;
    baseUrl.replace(baseUrl.find("PORT"), 4, std::to_string(service.port()));
    client.getOperacoes({baseUrl, "a@b.c", "pw"}, "1");
    EXPECT_EQ(requestLines(service.requests()),
              (std::vector<std::string>{"POST /api/v1/auth/login HTTP/1.1",
                                        "GET /api/v1/operations/get/1 HTTP/1.1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseUrlForms,
    ::testing::Values(BaseUrlCase{"TrailingSlash", "http://127.0.0.1:PORT/api/v1/"},
                      BaseUrlCase{"NoTrailingSlash", "http://127.0.0.1:PORT/api/v1"},
                      BaseUrlCase{"SeveralSlashes", "http://127.0.0.1:PORT/api/v1///"},
                      BaseUrlCase{"Blanks", "  http://127.0.0.1:PORT/api/v1/ \t"},
                      BaseUrlCase{"SchemeInCapitals", "HTTP://127.0.0.1:PORT/api/v1/"},
                      BaseUrlCase{"Localhost", "http://localhost:PORT/api/v1/"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Where the e-mail and password may go -----------------------------------------

// The password goes over https, or over http to this machine as the base URL writes it;
// any other base URL is refused before anything is sent, unless the administrator allowed
// http. 0.0.0.0 reaches this machine's 127.0.0.1 without being written as loopback.
struct UnsafeBaseUrlCase {
    const char* name;
    std::string pattern; // PORT stands for the service's port
    bool allowHttp;
    std::string refusal; // a part of the message; empty: the exchange goes ahead
};

void PrintTo(const UnsafeBaseUrlCase& c, std::ostream* os) {
    *os << c.name;
}

class UnsafeBaseUrl : public ServiceClientTest,
                      public ::testing::WithParamInterface<UnsafeBaseUrlCase> {};

TEST_P(UnsafeBaseUrl, IsRefusedBeforeAnythingIsSent) {
    const auto& c = GetParam();
    std::string baseUrl = c.pattern;
    if (const auto port = baseUrl.find("PORT"); port != std::string::npos)
        baseUrl.replace(port, 4, std::to_string(service.port()));
    service.on("POST", kLoginPath, {tokenReply("tok")});
    service.on("GET", queryPath("1"), {Reply::json(R"({"data":[[]]})")});
    client.RESTResponse1.Content = "earlier";
    const Settings settings{baseUrl, "ana@example.com", "pw", c.allowHttp};
    if (c.refusal.empty()) {
        client.getOperacoes(settings, "1");
        EXPECT_EQ(service.requests().size(), 2u);
        return;
    }
    for (const bool login : {true, false}) {
        const auto error = caught<RequestFailed>([&] {
            if (login)
                client.GetToken(settings);
            else
                client.getOperacoes(settings, "1");
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->reason(), RequestFailed::Reason::InvalidUrl);
        std::string refusal = c.refusal;
        if (const auto port = refusal.find("PORT"); port != std::string::npos)
            refusal.replace(port, 4, std::to_string(service.port()));
        EXPECT_NE(std::string(error->what()).find(refusal), std::string::npos) << error->what();
        EXPECT_EQ(std::string(error->what()).find("s3cr3t"), std::string::npos) << error->what();
    }
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(client.RESTResponse1.Content, "earlier");
}

const char kNoScheme[] = "não começa por https://. Escreva-o na forma https://servidor/api/v1/";
const char kClearText[] = "usa http://, e o e-mail e a senha iriam sem criptografia pela rede até ";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeBaseUrl,
    ::testing::Values(
        UnsafeBaseUrlCase{"NoScheme", "127.0.0.1:PORT/api/v1/", false,
                          "\"Base URL\" na aba \"Configuração\" (\"127.0.0.1:"},
        UnsafeBaseUrlCase{"NoSchemeWithBlanks", " 127.0.0.1:PORT/api/v1// ", true, kNoScheme},
        UnsafeBaseUrlCase{"Empty", "", false, kNoScheme},
        UnsafeBaseUrlCase{"Blank", "   ", false, kNoScheme},
        UnsafeBaseUrlCase{"OtherScheme", "ftp://127.0.0.1:PORT/api/v1/", true, kNoScheme},
        UnsafeBaseUrlCase{"HttpToAnotherHost", "http://backoffice.example.com/api/v1/", false,
                          std::string(kClearText) + "backoffice.example.com. Use https://"},
        UnsafeBaseUrlCase{"HttpToAllAddresses", "http://0.0.0.0:PORT/api/v1/", false,
                          std::string(kClearText) + "0.0.0.0."},
        UnsafeBaseUrlCase{"HttpToA128Address", "http://128.0.0.1:PORT/api/v1/", false, kClearText},
        UnsafeBaseUrlCase{"HttpToALookalike", "http://127.0.0.1.example.com:PORT/api/v1/", false,
                          kClearText},
        UnsafeBaseUrlCase{"Password", "https://robo:s3cr3t@127.0.0.1:PORT/api/v1/", false,
                          "(\"https://127.0.0.1:PORT/api/v1/\") traz uma senha. Tire o usuário"},
        UnsafeBaseUrlCase{"PasswordWithoutScheme", "robo:s3cr3t@127.0.0.1:PORT/api/v1/", false,
                          "(\"127.0.0.1:PORT/api/v1/\") traz uma senha"},
        UnsafeBaseUrlCase{"PasswordOverHttpElsewhere", "http://robo:s3cr3t@example.com/api/v1/",
                          false, "traz uma senha"},
        UnsafeBaseUrlCase{"HttpAllowed", "http://0.0.0.0:PORT/api/v1/", true, ""},
        UnsafeBaseUrlCase{"HttpToThisMachine", "http://127.0.0.1:PORT/api/v1/", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A login redirected to another scheme, host or port is refused: the form with the e-mail
// and password goes nowhere else, whatever the redirect's status.
TEST_F(ServiceClientTest, ALoginRedirectToAnotherOriginIsRefused) {
    FakeService other;
    other.on("POST", kLoginPath, {tokenReply("theirs")});
    other.on("GET", kLoginPath, {tokenReply("theirs")});
    for (const int status : {307, 308, 302, 301, 303}) {
        SCOPED_TRACE(status);
        service.clearRequests();
        service.on("POST", kLoginPath, {Reply::redirect(status, other.url(kLoginPath))});
        const auto error = caught<LoginRefused>([&] { client.getOperacoes(settings(), "1"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode(), status);
        EXPECT_EQ(std::string(error->what()),
                  "O serviço pediu que o login fosse enviado a outro servidor: de " +
                      service.url(kLoginPath) + " para " + other.url(kLoginPath) +
                      ". O e-mail e a senha não foram enviados para lá. Confira \"Base URL\" na "
                      "aba \"Configuração\"; se estiver certo, avise o responsável pelo serviço.");
        EXPECT_EQ(service.requests().size(), 1u);
        EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "");
    }
    EXPECT_TRUE(other.requests().empty());
}

struct TaxNumberCase {
    const char* name;
    std::string taxNumber;
    std::string target;
};

void PrintTo(const TaxNumberCase& c, std::ostream* os) {
    *os << c.name;
}

class TaxNumberSegment : public ServiceClientTest,
                         public ::testing::WithParamInterface<TaxNumberCase> {};

TEST_P(TaxNumberSegment, GoesOutAsOnePathSegment) {
    client.OAuth2Authenticator.AccessToken = "held";
    client.getOperacoes(settings(), GetParam().taxNumber);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaxNumberSegment,
    ::testing::Values(
        TaxNumberCase{"Digits", "12345678000195", "/api/v1/operations/get/12345678000195"},
        TaxNumberCase{"Cnpj", "12.345.678/0001-95", "/api/v1/operations/get/12.345.678%2F0001-95"},
        TaxNumberCase{"Cpf", "123.457.789-54", "/api/v1/operations/get/123.457.789-54"},
        TaxNumberCase{"Empty", "", "/api/v1/operations/get/"},
        TaxNumberCase{"Dot", ".", "/api/v1/operations/get/%2E"},
        TaxNumberCase{"DotDot", "..", "/api/v1/operations/get/%2E%2E"},
        TaxNumberCase{"Climb", "../../admin", "/api/v1/operations/get/..%2F..%2Fadmin"},
        TaxNumberCase{"QueryAndFragment", "1?x=2#f", "/api/v1/operations/get/1%3Fx%3D2%23f"},
        TaxNumberCase{"BackslashPercentSpace", "a\\b%20 c",
                      "/api/v1/operations/get/a%5Cb%2520%20c"},
        TaxNumberCase{"NonAscii", "S\xC3\xA3o", "/api/v1/operations/get/S%C3%A3o"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Body decoding ----------------------------------------------------------------

struct CharsetCase {
    const char* name;
    int status;
    std::string contentType;
    std::string body;
    std::string content;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.name;
}

class ResponseCharset : public ServiceClientTest,
                        public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(ResponseCharset, DecodesTheBodyToUtf8) {
    const auto& c = GetParam();
    client.OAuth2Authenticator.AccessToken = "held";
    Reply reply = Reply::json(c.body, c.status);
    reply.contentType = c.contentType;
    service.on("GET", queryPath("1"), {reply});

    // A 4xx of the query is an error, and the holder keeps its answer all the same.
    if (c.status >= 400)
        EXPECT_THROW(client.getOperacoes(settings(), "1"), HttpStatusError);
    else
        client.getOperacoes(settings(), "1");
    EXPECT_EQ(client.RESTResponse1.StatusCode, c.status);
    EXPECT_EQ(client.RESTResponse1.Content, c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseCharset,
    ::testing::Values(
        CharsetCase{"Latin1", 200, "application/json; charset=ISO-8859-1", "{\"nome\":\"Jos\xE9\"}",
                    "{\"nome\":\"Jos\xC3\xA9\"}"},
        CharsetCase{"QuotedWindows1252", 200, "application/json;charset=\"windows-1252\"",
                    "{\"v\":\"\x80\"}", "{\"v\":\"\xE2\x82\xAC\"}"},
        CharsetCase{"Latin1On404", 404, "text/html; charset=iso-8859-1", "n\xE3o", "n\xC3\xA3o"},
        CharsetCase{"Utf8Named", 200, "application/json; charset=utf-8",
                    "{\"nome\":\"Jos\xC3\xA9\"}", "{\"nome\":\"Jos\xC3\xA9\"}"},
        CharsetCase{"NoCharsetIsUtf8", 200, "application/json", "{\"nome\":\"Jos\xC3\xA9\"}",
                    "{\"nome\":\"Jos\xC3\xA9\"}"},
        // Octets that are not UTF-8 never reach the caller as they came: in the operations'
        // answer, which is stored, each becomes U+FDD0, which the run refuses to store.
        CharsetCase{"NoCharsetLatin1Octet", 200, "application/json",
                    "{\"data\":[[{\"id\":\"Jos\xE9\"}]]}",
                    "{\"data\":[[{\"id\":\"Jos\xEF\xB7\x90\"}]]}"},
        CharsetCase{"NoCharsetOn404", 404, "text/plain", "n\xE3o", "n\xEF\xB7\x90o"},
        CharsetCase{"Utf8NamedOverlong", 200, "application/json; charset=UTF-8",
                    "a\xC0\xAF"
                    "b",
                    "a\xEF\xB7\x90\xEF\xB7\x90"
                    "b"},
        CharsetCase{"Utf8NamedSurrogate", 200, "application/json;charset=utf8", "\xED\xA0\x80",
                    "\xEF\xB7\x90\xEF\xB7\x90\xEF\xB7\x90"},
        CharsetCase{"BeyondUnicode", 200, "application/json", "\xF4\x90\x80\x80",
                    "\xEF\xB7\x90\xEF\xB7\x90\xEF\xB7\x90\xEF\xB7\x90"},
        CharsetCase{"CutOffAtTheEnd", 200, "application/json", "ab\xE2\x82",
                    "ab\xEF\xB7\x90\xEF\xB7\x90"},
        CharsetCase{"UnknownCharsetIsUtf8", 200, "application/json; charset=x-unheard-of",
                    "\xC3\xA7\xFF", "\xC3\xA7\xEF\xB7\x90"},
        // A byte-order mark at the start is dropped, one further on is a character.
        CharsetCase{"ByteOrderMarkDroppedNulKept", 200, "text/plain",
                    std::string("\xEF\xBB\xBF"
                                "a\0b",
                                6),
                    std::string("a\0b", 3)},
        CharsetCase{"ByteOrderMarkUtf8Named", 200, "application/json; charset=utf-8",
                    "\xEF\xBB\xBF{}\xEF\xBB\xBF", "{}\xEF\xBB\xBF"},
        CharsetCase{"ByteOrderMarkBeforeIllFormed", 200, "application/json", "\xEF\xBB\xBF\xFF",
                    "\xEF\xB7\x90"},
        CharsetCase{"ByteOrderMarkUtf16", 200, "application/json; charset=UTF-16",
                    std::string("\xFF\xFE{\0}\0", 6), "{}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceClientTest, TokenIsReadFromALatin1Login) {
    Reply login = Reply::json("{\"access_token\":\"t\xE9-1\"}");
    login.contentType = "application/json; charset=ISO-8859-1";
    service.on("POST", kLoginPath, {login});
    EXPECT_EQ(client.GetToken(settings()), "te-1");
}

// ---- TLS ------------------------------------------------------------------------------

TEST(ServiceClientTls, CertificatesAreVerified) {
    TestCertificate certificate;
    FakeService secure(certificate.files());
    secure.on("POST", kLoginPath, {tokenReply("tok-1")});
    const Settings settings{secure.baseUrl(), "ana@example.com", "pw"};

    ServiceClient untrusting(quickRetries());
    const auto error = caught<RequestFailed>([&] { untrusting.getOperacoes(settings, "1"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), RequestFailed::Reason::Insecure) << error->what();
    // An authority the machine does not know: the two ways to trust a company's own.
    const std::string said = error->what();
    EXPECT_TRUE(said.starts_with("O certificado do serviço foi emitido por uma autoridade "
                                 "certificadora que este computador não conhece"))
        << said;
    EXPECT_NE(said.find("\"CertificadoCA\""), std::string::npos) << said;
    EXPECT_NE(said.find("/usr/local/share/ca-certificates/"), std::string::npos) << said;
    EXPECT_NE(said.find("update-ca-certificates"), std::string::npos) << said;
    EXPECT_FALSE(error->cause().empty());
    EXPECT_TRUE(secure.requests().empty());

    // The same server is fine once its certificate is trusted, by the transport's options or
    // by the settings' CertificadoCA, the login and the query alike.
    TransportOptions trusting = quickRetries();
    trusting.caFile = certificate.files().certificate;
    Settings trustingSettings = settings;
    trustingSettings.caFile = certificate.files().certificate;
    for (auto& [options, used] :
         {std::pair{trusting, settings}, std::pair{quickRetries(), trustingSettings}}) {
        secure.clearRequests();
        ServiceClient trusted(options);
        trusted.getOperacoes(used, "1");
        EXPECT_EQ(trusted.OAuth2Authenticator.AccessToken, "tok-1");
        EXPECT_EQ(requestLines(secure.requests()),
                  (std::vector<std::string>{"POST /api/v1/auth/login HTTP/1.1",
                                            "GET /api/v1/operations/get/1 HTTP/1.1"}));
    }
}

} // namespace
