// Faults of the service and of the network: refused logins, unusable tokens, failed
// queries, retries, stalls and stop requests; compressed answers.
#include "demo_service.h"
#include "exchange_fixtures.h"
#include "fake_service/fake_service.h"
#include "fake_service/raw_http_server.h"
#include "service/errors.h"
#include "service/exchange.h"
#include "service/service_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ctavrin::testing::caught;
using ctavrin::testing::countOf;
using ctavrin::testing::kCheckLogin;
using ctavrin::testing::kLoginPath;
using ctavrin::testing::kQueryPath;
using ctavrin::testing::quickRetries;
using namespace std::chrono_literals;
using ctavrin::service::Cancelled;
using ctavrin::service::ExchangeObserver;
using ctavrin::service::HttpStatusError;
using ctavrin::service::LoginRefused;
using ctavrin::service::RequestFailed;
using ctavrin::service::ServiceClient;
using ctavrin::service::Settings;
using ctavrin::service::TransportOptions;
using ctavrin::testing::FakeService;
using ctavrin::testing::RawHttpServer;
using ctavrin::testing::RawReply;
using ctavrin::testing::RecordedRequest;
using ctavrin::testing::Reply;
using std::chrono::milliseconds;

// Asks for a stop when told to, and records what it hears.
class Watcher : public ExchangeObserver {
public:
    // The client polls this during an exchange; the flag is atomic because StopLater sets it from
    // its own thread while the exchange runs on the test's thread.
    bool stopRequested() const override { return stop.load(); }
    // Each report overwrites the last, so `bytes` holds the count heard most recently; the tests
    // compare that final figure with what went over the wire, for example 10 for a stalled
    // download.
    void received(std::uint64_t bytes) override { this->bytes = bytes; }
    // Retries are recorded in call order as (attempt, wait) pairs, and `onRetrying` runs inside
    // the client's call, so a test can act while the retry is still in progress, as
    // AStopDuringARetryWaitEndsTheWait does.
    void retrying(int attempt, milliseconds wait) override {
        retries.emplace_back(attempt, wait);
        if (onRetrying)
            onRetrying();
    }

    // Written by StopLater's thread and read by the client; a test may also set it before the call
    // to stop the exchange before anything is sent.
    std::atomic<bool> stop{false};
    // Atomic because the `when` test in StopLater reads it from another thread while the exchange
    // is writing it.
    std::atomic<std::uint64_t> bytes{0};
    // One pair per retry, so a run of N attempts leaves N - 1 entries; a test that reuses the
    // watcher clears it between exchanges.
    std::vector<std::pair<int, milliseconds>> retries;
    // Empty by default; retrying() calls it only when it is set.
    std::function<void()> onRetrying;
};

// Sets the watcher's stop after `delay` from a thread of its own, as a window's
// "Cancelar" would; remembers when.
class StopLater {
public:
    // The thread starts at once. It first checks `when` every 10 ms until it holds, then sleeps
    // `delay`, then sets the stop. The thread holds the watcher by reference, so the watcher must
    // outlive this object.
    StopLater(Watcher& watcher, milliseconds delay, std::function<bool()> when = {})
        : m_thread([&watcher, delay, when = std::move(when), this] {
              // `when` must become true at some point, or this loop never ends and the
              // destructor's join waits forever.
              while (when && !when())
                  std::this_thread::sleep_for(10ms);
              std::this_thread::sleep_for(delay);
              // `at` is written before the atomic store to `stop`, so a reader that has seen the
              // stop also sees `at`; the Cancelled test reads it before the join.
              at = std::chrono::steady_clock::now();
              watcher.stop = true;
          }) {}
    // Joining in the destructor makes a test's scope block end only after the stop has been set;
    // the thread always reaches that store, so the join returns once `when` has held.
    ~StopLater() { m_thread.join(); }

    // The moment the stop was set, by the steady clock, which the test compares with the moment
    // Cancelled arrived.
    std::chrono::steady_clock::time_point at;

private:
    // Declared after `at`, so `at` already exists when the thread that writes it is started during
    // this member's initialization.
    std::thread m_thread;
};

// The reply is taken by value, so the caller's Reply stays unchanged and the copy gets one more
// header line, for example Retry-After on a 503.
Reply withHeader(Reply reply, std::string name, std::string value) {
    reply.headers.emplace_back(std::move(name), std::move(value));
    return reply;
}

// Each test gets its own fake service, a client whose retry waits pass at once, and a watcher;
// `service` is declared first because settings() reads its base URL.
class ExchangeTest : public ::testing::Test {
protected:
    // The base URL of this test's fake service, with an e-mail and password the fake service
    // answers for.
    Settings settings() const { return {service.baseUrl(), "ana@example.com", "s3cret"}; }

    FakeService service;
    ServiceClient client{quickRetries()};
    Watcher watcher;
};

// ---- Login without a usable token -------------------------------------------------------

struct LoginCase {
    // Used as the test's name suffix by the instantiation's name generator.
    const char* name;
    // Served as the only answer to the login POST.
    Reply answer;
    // The full text the LoginRefused error must carry.
    std::string message;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds the message for a login that was answered but gave no usable token. For example,
// noToken("HTTP/1.1 200 OK", "falta \"access_token\"") puts the status in parentheses, adds the
// problem and a full stop, then appends the login advice from kCheckLogin.
std::string noToken(const std::string& status, const std::string& problem) {
    return "O serviço recusou o login: a resposta (" + status +
           ") não traz um token de acesso utilizável: " + problem + "." + kCheckLogin;
}

// The problem reported when "access_token" is empty, null, a number or an array, and when the last
// of two duplicate keys is empty.
const std::string kNotText = "\"access_token\" não é um texto preenchido";
// The problem reported when the token has a character outside those that
// EveryBearerTokenCharacterIsSentAsItCame shows are accepted.
const std::string kBadCharacters =
    "o token tem caracteres que um token de acesso não pode ter e não foi usado";

// Keeps the body and status that Reply::json sets but marks the content as HTML, for answers that
// are pages rather than JSON.
Reply html(std::string body, int status) {
    Reply reply = Reply::json(std::move(body), status);
    reply.contentType = "text/html";
    return reply;
}

// Combines the shared fixture with one LoginCase per instantiation.
class UnusableLogin : public ExchangeTest, public ::testing::WithParamInterface<LoginCase> {};

// Each case answers the login once and expects the query call to end with LoginRefused, leaving no
// token behind and sending no query.
TEST_P(UnusableLogin, IsRefusedAndNoQueryIsSent) {
    const auto& c = GetParam();
    service.on("POST", kLoginPath, {c.answer});

    // caught() returns an empty optional and records a failure when nothing is thrown, so the
    // ASSERT below stops the test before `error` is dereferenced.
    const auto error = caught<LoginRefused>([&] { client.getOperacoes(settings(), "1"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), c.message);
    // The error carries the login answer's own status, which is 200 for every case where the token
    // is missing or unusable.
    EXPECT_EQ(error->statusCode(), c.answer.status);
    // A single login request shows that a refused or unusable login is not retried, unlike the
    // 502, 504 and 429 answers in TheLoginIsRetriedAsWell.
    EXPECT_EQ(countOf(service.requests(), kLoginPath), 1u); // not retried
    EXPECT_EQ(countOf(service.requests(), kQueryPath), 0u);
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "");
    // The client keeps the body of the login answer it refused, byte for byte.
    EXPECT_EQ(client.RESTResponse1.Content, c.answer.body);
}

// A few cases deserve a note. LastOfTwoIsEmpty shows that the last of two duplicate keys is the
// one that counts. NestedOnly and TopLevelArray show that only a top-level object's own key is
// read. PaddingInside and PaddingOnly show that '=' is refused in the middle and on its own,
// although it is accepted at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableLogin,
    ::testing::Values(
        LoginCase{"Refused401",
                  Reply::json(R"({"message":"Credenciais inválidas","status":401})", 401),
                  "O serviço recusou o login (HTTP/1.1 401 Unauthorized; mensagem do serviço: "
                  "\"Credenciais inválidas\")." +
                      std::string(kCheckLogin)},
        LoginCase{"Refused403NotJson", html("<h1>Forbidden</h1>", 403),
                  "O serviço recusou o login (HTTP/1.1 403 Forbidden)." + std::string(kCheckLogin)},
        // (A status whose reason phrase every version of the test server spells alike.)
        LoginCase{"Refused409MessageNotText", Reply::json(R"({"message":{"x":1}})", 409),
                  "O serviço recusou o login (HTTP/1.1 409 Conflict)." + std::string(kCheckLogin)},
        LoginCase{"Missing", Reply::json(R"({"token_type":"bearer"})"),
                  noToken("HTTP/1.1 200 OK", "falta \"access_token\"")},
        // The service's message is quoted with its control characters as escapes: none
        // reaches a terminal or cuts the text.
        LoginCase{"MissingWithMessage",
                  Reply::json(R"({"message":"Conta\r\nbloqueada\u001b[2J\u0000fim"})"),
                  noToken("HTTP/1.1 200 OK; mensagem do serviço: "
                          "\"Conta\\x0d\\x0abloqueada\\x1b[2J\\x00fim\"",
                          "falta \"access_token\"")},
        LoginCase{"NestedOnly", Reply::json(R"({"data":{"access_token":"tok"}})"),
                  noToken("HTTP/1.1 200 OK", "falta \"access_token\"")},
        LoginCase{"Empty", Reply::json(R"({"access_token":""})"),
                  noToken("HTTP/1.1 200 OK", kNotText)},
        LoginCase{"Null", Reply::json(R"({"access_token":null})"),
                  noToken("HTTP/1.1 200 OK", kNotText)},
        LoginCase{"Number", Reply::json(R"({"access_token":12345})"),
                  noToken("HTTP/1.1 200 OK", kNotText)},
        LoginCase{"Array", Reply::json(R"({"access_token":["tok"]})"),
                  noToken("HTTP/1.1 200 OK", kNotText)},
        LoginCase{"LastOfTwoIsEmpty", Reply::json(R"({"access_token":"tok","access_token":""})"),
                  noToken("HTTP/1.1 200 OK", kNotText)},
        LoginCase{"NotJson", html("<html>bem-vindo</html>", 200),
                  noToken("HTTP/1.1 200 OK", "a resposta não é um objeto JSON")},
        LoginCase{"EmptyBody", Reply::json("", 200),
                  noToken("HTTP/1.1 200 OK", "a resposta não é um objeto JSON")},
        LoginCase{"TopLevelArray", Reply::json(R"([{"access_token":"tok"}])"),
                  noToken("HTTP/1.1 200 OK", "a resposta não é um objeto JSON")},
        LoginCase{"Blank", Reply::json(R"({"access_token":"tok en"})"),
                  noToken("HTTP/1.1 200 OK", kBadCharacters)},
        LoginCase{"Tab", Reply::json(R"({"access_token":"tok\ten"})"),
                  noToken("HTTP/1.1 200 OK", kBadCharacters)},
        LoginCase{"Nul", Reply::json(R"({"access_token":"tok\u0000en"})"),
                  noToken("HTTP/1.1 200 OK", kBadCharacters)},
        LoginCase{"LineBreak", Reply::json(R"({"access_token":"tok\r\nX-Smuggled: 1"})"),
                  noToken("HTTP/1.1 200 OK", kBadCharacters)},
        LoginCase{"Accented", Reply::json(R"({"access_token":"tok\u00e9"})"),
                  noToken("HTTP/1.1 200 OK", kBadCharacters)},
        LoginCase{"PaddingInside", Reply::json(R"({"access_token":"ab=cd"})"),
                  noToken("HTTP/1.1 200 OK", kBadCharacters)},
        LoginCase{"PaddingOnly", Reply::json(R"({"access_token":"=="})"),
                  noToken("HTTP/1.1 200 OK", kBadCharacters)},
        LoginCase{"OtherSign", Reply::json(R"({"access_token":"tok;x"})"),
                  noToken("HTTP/1.1 200 OK", kBadCharacters)}),
    [](const auto& info) { return std::string(info.param.name); });

// The token uses every kind of character that is accepted: letters, digits, "-._~+/", and '='
// padding at the end. It must reach the query's Authorization header unchanged.
TEST_F(ExchangeTest, EveryBearerTokenCharacterIsSentAsItCame) {
    const std::string token = "AZaz09-._~+/eyJ==";
    service.on("POST", kLoginPath, {Reply::json(R"({"access_token":")" + token + R"("})")});
    client.getOperacoes(settings(), "1");
    const auto requests = service.requests();
    // Two requests: the login first, then the query, which is requests[1].
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + token);
}

// The first login answer is a 401 and the second carries a token. The refusal leaves no state that
// blocks the next call, which logs in again and then queries once.
TEST_F(ExchangeTest, ARefusedLoginIsTriedAgainOnTheNextQuery) {
    service.on("POST", kLoginPath,
               {Reply::json(R"({"message":"Senha incorreta"})", 401),
                Reply::json(R"({"access_token":"tok-2"})")});
    EXPECT_THROW(client.getOperacoes(settings(), "1"), LoginRefused);
    client.getOperacoes(settings(), "1");
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "tok-2");
    EXPECT_EQ(countOf(service.requests(), kLoginPath), 2u);
    EXPECT_EQ(countOf(service.requests(), kQueryPath), 1u);
}

// The bytes on the wire: a token that would add a header line never goes out.
TEST(TokenOnTheWire, ALineBreakInTheTokenIsNeverSent) {
    // Inside the JSON string, \r\n is an escape, so the token the client reads holds a real CR LF.
    const std::string body = R"({"access_token":"tok\r\nX-Smuggled: 1"})";
    // Two canned replies are offered, but only the first may be used: the second would answer a
    // query that must never be sent.
    RawHttpServer raw({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"});
    ServiceClient client(quickRetries());

    // The base URL ends in "/api/v1/", and the client adds "auth/login" to it, as the request line
    // checked below shows.
    EXPECT_THROW(client.getOperacoes({raw.url("/api/v1/"), "a@b.c", "pw"}, "1"), LoginRefused);
    raw.stop();
    const auto& requests = raw.requests();
    // Only the login went out; the token with a line break is refused before any query is built.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("POST /api/v1/auth/login HTTP/1.1\r\n"));
    for (const auto& request : requests)
        EXPECT_EQ(request.find("X-Smuggled"), std::string::npos) << request;
}

// ---- Query answers ------------------------------------------------------------------------

enum class Outcome { Answer, Login, Status };

// One case: the query's answer and how the call must end.
struct QueryCase {
    const char* name;
    Reply answer;
    Outcome outcome;
    // Empty when the call must return normally.
    std::string message; // for an error
    // How many GET requests are expected; every attempt after the first is also reported to the
    // watcher as a retry.
    std::size_t queries;
};

void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the shared fixture with one QueryCase per instantiation.
class QueryAnswer : public ExchangeTest, public ::testing::WithParamInterface<QueryCase> {};

// The login always gives a token, so only the query's answer decides the outcome. The outcome
// starts as Answer and changes only if one of the two error types is caught.
TEST_P(QueryAnswer, EndsAsItsStatusSays) {
    const auto& c = GetParam();
    service.on("POST", kLoginPath, {Reply::json(R"({"access_token":"tok-1"})")});
    service.on("GET", kQueryPath, {c.answer});

    std::string message;
    Outcome outcome = Outcome::Answer;
    try {
        client.getOperacoes(settings(), "1", &watcher);
    } catch (const LoginRefused& e) {
        outcome = Outcome::Login;
        message = e.what();
    } catch (const HttpStatusError& e) {
        outcome = Outcome::Status;
        message = e.what();
        // An HTTP status error reports the status of the query's last answer.
        EXPECT_EQ(e.statusCode(), c.answer.status);
    }
    EXPECT_EQ(outcome, c.outcome) << message;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(countOf(service.requests(), kQueryPath), c.queries);
    EXPECT_EQ(countOf(service.requests(), kLoginPath), 1u);
    // Each attempt after the first is one retrying() call; for example, 429 gives 4 queries and 3
    // retries.
    EXPECT_EQ(watcher.retries.size(), c.queries - 1);
    // Whatever the outcome, the holder has the last answer.
    EXPECT_EQ(client.RESTResponse1.StatusCode, c.answer.status);
    // The client keeps the last query answer's body even when it raises an error for it.
    EXPECT_EQ(client.RESTResponse1.Content, c.answer.body);
}

// A 401 on the query is reported as a refused login, not as a status error. 429 is retried up to 4
// attempts, and 500 is not retried. A body whose "status" is "404" or 404 is taken as an answer
// whatever the HTTP status, even a 503, which is then not retried. A body "status" of "403" does
// not count that way.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryAnswer,
    ::testing::Values(
        QueryCase{"Unauthorized", Reply::json(R"({"message":"Token expirado"})", 401),
                  Outcome::Login,
                  "O serviço recusou o token de acesso que acabou de emitir (HTTP/1.1 401 "
                  "Unauthorized; mensagem do serviço: \"Token expirado\")." +
                      std::string(kCheckLogin),
                  1},
        QueryCase{"Forbidden", Reply::json(R"({"message":"Sem acesso a este cedente"})", 403),
                  Outcome::Status,
                  "O serviço recusou a consulta de operações do cedente (HTTP/1.1 403 Forbidden; "
                  "mensagem do serviço: \"Sem acesso a este cedente\"). Confira o cedente "
                  "informado e o usuário em \"Email de Autenticação\" na aba \"Configuração\"; se "
                  "estiverem "
                  "certos, avise o responsável pelo serviço.",
                  1},
        QueryCase{"TooManyRequests", Reply::json(R"({"message":"Limite excedido"})", 429),
                  Outcome::Status,
                  "O serviço recebeu pedidos demais e não atendeu a consulta de operações depois "
                  "de 4 tentativas (HTTP/1.1 429 Too Many Requests; mensagem do serviço: "
                  "\"Limite excedido\"). Aguarde alguns minutos e tente de novo.",
                  4},
        QueryCase{"InternalErrorIsNotRetried", Reply::json(R"({"message":"NullPointer"})", 500),
                  Outcome::Status,
                  "O serviço falhou ao atender a consulta de operações (HTTP/1.1 500 Internal "
                  "Server Error; mensagem do serviço: \"NullPointer\"). Tente de novo mais tarde; "
                  "se continuar, avise o responsável pelo serviço.",
                  1},
        QueryCase{"NotFoundNotJson", html("<h1>Not Found</h1>", 404), Outcome::Status,
                  "O serviço recusou a consulta de operações do cedente (HTTP/1.1 404 Not Found). "
                  "Confira o cedente informado e o usuário em \"Email de Autenticação\" na aba "
                  "\"Configuração\"; se estiverem certos, avise o responsável pelo serviço.",
                  1},
        QueryCase{"UnknownAssignorOn200",
                  Reply::json(R"({"status":"404","message":"Cedente não localizado"})"),
                  Outcome::Answer, "", 1},
        QueryCase{"UnknownAssignorOn404", Reply::json(R"({"status":404})", 404), Outcome::Answer,
                  "", 1},
        QueryCase{"UnknownAssignorOn401", Reply::json(R"({"status":"404"})", 401), Outcome::Answer,
                  "", 1},
        QueryCase{"UnknownAssignorOn503IsNotRetried", Reply::json(R"({"status":"404"})", 503),
                  Outcome::Answer, "", 1},
        QueryCase{"OtherStatusOn404", Reply::json(R"({"status":"403"})", 404), Outcome::Status,
                  "O serviço recusou a consulta de operações do cedente (HTTP/1.1 404 Not Found). "
                  "Confira o cedente informado e o usuário em \"Email de Autenticação\" na aba "
                  "\"Configuração\"; se estiverem certos, avise o responsável pelo serviço.",
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Retries ------------------------------------------------------------------------------

TEST_F(ExchangeTest, AServiceThatRecoversAnswersTheThirdQuery) {
    // With a token already held the client skips the login, so no login answer needs to be set up
    // here.
    client.OAuth2Authenticator.AccessToken = "held";
    // The answers are served in order: a 503 with a message, a 503 with an empty body, then the
    // answer.
    service.on("GET", kQueryPath,
               {Reply::json(R"({"message":"manutenção"})", 503), Reply::json("", 503),
                Reply::json(R"({"status":"200"})")});

    client.getOperacoes(settings(), "1", &watcher);

    EXPECT_EQ(countOf(service.requests(), kQueryPath), 3u);
    EXPECT_EQ(client.RESTResponse1.Content, R"({"status":"200"})");
    // Two retries for three queries.
    ASSERT_EQ(watcher.retries.size(), 2u);
    // 1 s and 2 s, each with at most a tenth more of jitter.
    EXPECT_EQ(watcher.retries[0].first, 1);
    EXPECT_GE(watcher.retries[0].second, 1000ms);
    EXPECT_LE(watcher.retries[0].second, 1100ms);
    EXPECT_EQ(watcher.retries[1].first, 2);
    EXPECT_GE(watcher.retries[1].second, 2000ms);
    EXPECT_LE(watcher.retries[1].second, 2200ms);
}

// 502, 504 and 429 on the login are retried like the query's; the fourth login gives the token,
// after three retries.
TEST_F(ExchangeTest, TheLoginIsRetriedAsWell) {
    service.on("POST", kLoginPath,
               {Reply::json("", 502), Reply::json("", 504), Reply::json("", 429),
                Reply::json(R"({"access_token":"tok-1"})")});
    client.getOperacoes(settings(), "1", &watcher);
    EXPECT_EQ(countOf(service.requests(), kLoginPath), 4u);
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "tok-1");
    EXPECT_EQ(watcher.retries.size(), 3u);
}

// Formats a time as an HTTP date in GMT, "Day, DD Mon YYYY HH:MM:SS GMT", with whole seconds only;
// gmtime_r is the POSIX thread-safe form of gmtime.
std::string httpDate(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[64];
    // %a and %b give English day and month names only under the C locale, which these tests leave
    // in place.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// One Retry-After value with the bounds its recorded wait must fall within.
struct RetryAfterCase {
    const char* name;
    // A function, so a date is computed when the case runs and not when the suite is built.
    std::function<std::string()> value;
    milliseconds least;
    milliseconds most;
};

// Lets gtest print a failing case by its name.
void PrintTo(const RetryAfterCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the shared fixture with one RetryAfterCase per instantiation.
class RetryAfter : public ExchangeTest, public ::testing::WithParamInterface<RetryAfterCase> {};

// One 503 with the header, then a good answer. The recorded wait is the longer of the header's
// wait and the 1 s backoff with its jitter, so "30" gives exactly 30 s, while "0" leaves
// 1000..1100 ms.
TEST_P(RetryAfter, SetsTheWaitWhenItAsksForLonger) {
    const auto& c = GetParam();
    client.OAuth2Authenticator.AccessToken = "held";
    service.on("GET", kQueryPath,
               {withHeader(Reply::json("", 503), "Retry-After", c.value()), Reply::json("{}")});

    client.getOperacoes(settings(), "1", &watcher);

    EXPECT_EQ(countOf(service.requests(), kQueryPath), 2u);
    ASSERT_EQ(watcher.retries.size(), 1u);
    EXPECT_GE(watcher.retries[0].second, c.least);
    EXPECT_LE(watcher.retries[0].second, c.most);
}

// "60" is still waited out at the cap. A date in the past and an unreadable value fall back to the
// ordinary backoff.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryAfter,
    ::testing::Values(
        RetryAfterCase{"Seconds", [] { return "30"; }, 30s, 30s},
        RetryAfterCase{"SecondsAtTheCap", [] { return "60"; }, 60s, 60s},
        RetryAfterCase{"ShorterThanTheBackoff", [] { return "0"; }, 1000ms, 1100ms},
        // The date has whole seconds, and the clock goes on until the answer is read: the
        // lower bound leaves a loaded machine time for that.
        RetryAfterCase{"Date", [] { return httpDate(std::chrono::system_clock::now() + 30s); }, 20s,
                       31s},
        RetryAfterCase{"DatePassed", [] { return httpDate(std::chrono::system_clock::now() - 1h); },
                       1000ms, 1100ms},
        RetryAfterCase{"Unreadable", [] { return "soon"; }, 1000ms, 1100ms}),
    [](const auto& info) { return std::string(info.param.name); });

// A wait longer than the longest the run takes (a minute) is not waited out a minute at a
// time: the exchange ends at once, untried again, and says how long the service asked for.
TEST_F(ExchangeTest, ARetryAfterBeyondTheLongestWaitEndsAtOnce) {
    // How the message states the requested wait: 120 s is "2 min", 3600 s is "1 h", and 5400 s (90
    // min) is "1 h 30 min". A value too large for any integer is stated as "24 h", and a date 1 h
    // 20 s ahead is stated as "1 h".
    const std::pair<std::function<std::string()>, const char*> cases[] = {
        {[] { return "120"; }, "2 min"},
        {[] { return "3600"; }, "1 h"},
        {[] { return "5400"; }, "1 h 30 min"},
        {[] { return "99999999999999999999"; }, "24 h"},
        {[] { return httpDate(std::chrono::system_clock::now() + 1h + 20s); }, "1 h"},
    };
    // The fixture is reused across cases, so each pass clears the recorded requests and retries
    // and sets the held token again before it starts.
    for (const auto& [value, said] : cases) {
        SCOPED_TRACE(said);
        service.clearRequests();
        watcher.retries.clear();
        client.OAuth2Authenticator.AccessToken = "held";
        // The second reply is never reached, because the exchange ends on the first.
        service.on("GET", kQueryPath,
                   {withHeader(Reply::json("", 503), "Retry-After", value()), Reply::json("{}")});
        const auto error =
            caught<HttpStatusError>([&] { client.getOperacoes(settings(), "1", &watcher); });
        ASSERT_TRUE(error);
        EXPECT_NE(std::string(error->what())
                      .find(std::string("pediu para esperar ") + said +
                            " antes de uma nova tentativa. Tente de novo depois disso."),
                  std::string::npos)
            << error->what();
        // One query and no retry: the long wait ends the exchange without waiting any part of it.
        EXPECT_EQ(countOf(service.requests(), kQueryPath), 1u);
        EXPECT_TRUE(watcher.retries.empty());
    }
}

// ---- What a proxy or a server says ---------------------------------------------------------

// A status that says the request itself could not be taken names who must act, at the login
// as at the query; none of them is a matter of the e-mail and password.
TEST_F(ExchangeTest, StatusesOfTheRequestItselfNameWhoMustAct) {
    // Each status is paired with a phrase that its message must contain.
    const std::pair<int, const char*> statuses[] = {
        {400, "o serviço não entendeu o pedido; avise o responsável pelo serviço."},
        {405, "o endereço não aceita este pedido; confira \"Base URL\""},
        {407, "um proxy da rede pede autenticação"},
        {408, "o servidor cansou de esperar o pedido"},
        {413, "o servidor recusou o tamanho do pedido; avise o responsável pelo serviço."},
        {414, "o servidor recusou o endereço do pedido, longo demais"},
        {421, "o pedido chegou a um servidor que não atende este endereço"},
        {431, "o servidor recusou os cabeçalhos do pedido"},
        {451, "por motivo legal"},
        {501, "o servidor não sabe atender este pedido"},
        {505, "o servidor não aceita a versão do HTTP do pedido"},
    };
    // Each status is tried once as the login's answer and once as the query's, after a login that
    // works.
    for (const bool login : {true, false}) {
        for (const auto& [status, meaning] : statuses) {
            SCOPED_TRACE(std::to_string(status) + (login ? " login" : " query"));
            // Only the requests are cleared here; the replies are set again just below for this
            // pass.
            service.clearRequests();
            const Reply refusal = Reply::json(R"({"message":"recusado"})", status);
            service.on("POST", kLoginPath,
                       {login ? refusal : Reply::json(R"({"access_token":"tok-1"})")});
            service.on("GET", kQueryPath, {refusal});
            // A fresh client for each pass, so a token left by an earlier query pass cannot make
            // the next login pass skip its login.
            ServiceClient fresh{quickRetries()};
            const auto error =
                caught<HttpStatusError>([&] { fresh.getOperacoes(settings(), "1"); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->statusCode(), status);
            const std::string said = error->what();
            // The message names the exchange that failed: the login, or the query for operations.
            EXPECT_TRUE(said.starts_with(std::string("O servidor não atendeu ") +
                                         (login ? "o login (" : "a consulta de operações (")))
                << said;
            EXPECT_NE(said.find(meaning), std::string::npos) << said;
            // Neither credential field is named, because these statuses are not caused by the
            // e-mail or password.
            EXPECT_EQ(said.find("\"Email de Autenticação\""), std::string::npos) << said;
            EXPECT_EQ(said.find("\"Senha de autenticação\""), std::string::npos) << said;
            // One login either way: it is refused without a retry, or it succeeds before the
            // query.
            EXPECT_EQ(countOf(service.requests(), kLoginPath), 1u) << "not tried again";
            // A refused login sends no query; otherwise the single query is not retried.
            EXPECT_EQ(countOf(service.requests(), kQueryPath), login ? 0u : 1u);
        }
    }
}

// A 502, 503 or 504 with a page of HTML or text shows the page's title, or its first line
// of text, on one line after the status: a maintenance page often says when the service
// is back. The service's own JSON "message" comes first when there is one.
TEST_F(ExchangeTest, AServersPageShowsItsTitleOrFirstLine) {
    // One status and page, with the text that must appear just before the closing parenthesis of
    // the status part.
    struct Case {
        int status;
        const char* contentType;
        std::string body;
        std::string shown; // empty: no page line
    } const cases[] = {
        {503, "text/html; charset=utf-8",
         "<html><head><title>Em manutenção até 14h</title></head><body>x</body></html>",
         "página do servidor: \"Em manutenção até 14h\""},
        {502, "text/html",
         "<html><head><style>p{}</style></head><body>\n  <h1>Bad   Gateway</h1><p>nginx</p>"
         "</body></html>",
         "página do servidor: \"Bad Gateway\""},
        {504, "text/plain", "\n\n  Tempo esgotado &amp; mais  \nsegunda linha",
         "página do servidor: \"Tempo esgotado &amp; mais\""},
        {503, "text/html", "<title>Volta &lt;logo&gt; \x1b[2J" + std::string(200, 'x') + "</title>",
         "página do servidor: \"Volta <logo> \\x1b[2J" + std::string(103, 'x') + "…\""},
        {503, "application/json", R"({"message":"Voltamos às 14h"})",
         "mensagem do serviço: \"Voltamos às 14h\""},
        {503, "application/octet-stream", "<title>não</title>", ""},
    };
    // Each pass serves its page as the query's answer, with a held token so that only the query is
    // sent. The cases cover these rules. An HTML title is used, or an h1 when there is no title,
    // skipping style and collapsing runs of spaces. For plain text, the first line that is not
    // blank is used with its entities kept as they are. A long title is cut and ends in an
    // ellipsis, with its control characters escaped. A JSON "message" takes the place of the page
    // line, and an octet stream shows no page line.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.body.substr(0, 40));
        Reply page = Reply::json(k.body, k.status);
        page.contentType = k.contentType;
        service.on("GET", kQueryPath, {page});
        client.OAuth2Authenticator.AccessToken = "held";
        const auto error = caught<HttpStatusError>([&] { client.getOperacoes(settings(), "1"); });
        ASSERT_TRUE(error);
        const std::string said = error->what();
        // An empty `shown` means the message must not mention a server page at all.
        if (k.shown.empty())
            EXPECT_EQ(said.find("página do servidor"), std::string::npos) << said;
        else
            EXPECT_NE(said.find(k.shown + ")"), std::string::npos) << said;
    }
}

// An answer whose body ends with its connection (HTTP/1.0, no length) and stops inside the
// JSON it began was cut short: tried again, then called cut. One that is whole, JSON or
// not, is the answer.
TEST(CloseDelimitedBody, CutInsideItsJsonIsTriedAgainAndCalledCut) {
    // HTTP/1.0 without a length, so the body ends when the connection closes. The body ends inside
    // a JSON string after 29 bytes: `{"data":[[` is 10 bytes, `{"id":"1",` is 10 more, and
    // `"uuid":"a` is 9.
    const std::string cut = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n"
                            R"({"data":[[{"id":"1","uuid":"a)";
    // One copy for each of the 4 attempts the client makes before it gives up.
    RawHttpServer raw({cut, cut, cut, cut});
    ServiceClient client{quickRetries()};
    client.OAuth2Authenticator.AccessToken = "held";
    // The credentials are empty because the held token means no login is sent.
    const auto error = caught<RequestFailed>([&] {
        client.getOperacoes({raw.url("/api/v1/"), "", ""}, "1");
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), RequestFailed::Reason::CutShort);
    EXPECT_NE(std::string(error->what())
                  .find("A resposta do serviço chegou cortada depois de 4 tentativas: a conexão "
                        "terminou depois de 29 bytes"),
              std::string::npos)
        << error->what();
    EXPECT_EQ(raw.requests().size(), 4u);

    // A whole body is accepted on the first request even when it is HTML and not JSON: ending with
    // the connection is only a fault when the JSON was left open.
    for (const std::string whole : {R"({"data":[[]]})", "<html>fora do ar</html>"}) {
        RawHttpServer once({"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + whole});
        ServiceClient other{quickRetries()};
        other.OAuth2Authenticator.AccessToken = "held";
        other.getOperacoes({once.url("/api/v1/"), "", ""}, "1");
        EXPECT_EQ(other.RESTResponse1.Content, whole);
        EXPECT_EQ(once.requests().size(), 1u);
    }
}

TEST(ConnectionReset, IsTriedAgain) {
    // The first connection is reset with no reply, and the second gets a complete answer; the
    // reset costs one retry.
    RawHttpServer raw({RawReply("", RawReply::End::Reset),
                       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                       "2\r\nConnection: close\r\n\r\n{}"});
    ServiceClient client(quickRetries());
    client.OAuth2Authenticator.AccessToken = "held";
    Watcher watcher;

    client.getOperacoes({raw.url("/api/v1/"), "", ""}, "1", &watcher);

    EXPECT_EQ(raw.requests().size(), 2u);
    EXPECT_EQ(watcher.retries.size(), 1u);
    EXPECT_EQ(client.RESTResponse1.Content, "{}");
}

// An answer whose body ends before its announced end (its length, or its last chunk) was
// cut short: it is tried again, and the message says how far it came.
TEST(CutShort, ABodyThatEndsEarlyIsTriedAgainAndNamed) {
    // A compressed body is counted as it came over the wire.
    const std::string gzip =
        ctavrin::demo::gzipped(R"({"data":[[)" + std::string(5000, ' ') + "]]}");
    // One way for a body to end early, with the number of body bytes the error must report.
    struct Case {
        const char* name;
        std::string reply;
        std::uint64_t bytes;
    } const cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":[[{\"id\":\"1\"}", 20},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nc\r\n{\"data\":[[{\r\n",
         12},
        {"gzip",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
             std::to_string(gzip.size()) + "\r\n\r\n" + gzip.substr(0, gzip.size() / 2),
         gzip.size() / 2},
    };
    // Each reply is served four times, once per attempt. In the "length" case the body is
    // `{"data":[[` plus `{"id":"1"}`, 10 + 10 = 20 of the 100 bytes announced. In the "chunks"
    // case the 0xc = 12-byte chunk arrives, but no last chunk follows it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer raw({c.reply, c.reply, c.reply, c.reply});
        ServiceClient client(quickRetries());
        client.OAuth2Authenticator.AccessToken = "held";
        const auto error = caught<RequestFailed>([&] {
            client.getOperacoes({raw.url("/api/v1/"), "", ""}, "1");
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->reason(), RequestFailed::Reason::CutShort);
        // For gzip the count is half of the compressed bytes, as sent, not the size of any decoded
        // text.
        EXPECT_EQ(error->bodyBytes(), c.bytes);
        EXPECT_TRUE(std::string(error->what())
                        .starts_with("A resposta do serviço chegou cortada depois de 4 tentativas: "
                                     "a conexão terminou depois de " +
                                     std::to_string(c.bytes) +
                                     " bytes, antes do fim. Tente de novo; se continuar, avise o "
                                     "responsável pelo serviço.\r\nDetalhe técnico: "))
            << error->what();
        EXPECT_EQ(raw.requests().size(), 4u);
    }
}

// ---- Compressed answers -------------------------------------------------------------------

// Requests accept gzip and deflate, and libcurl decodes the body as it arrives: the answer
// holds the text, and the observer hears the octets as they came over the wire. A service
// that ignores the request's Accept-Encoding is read as before. A body that does not decode
// ends at once, not tried again, as an answer that is not JSON.
TEST(Compressed, AnswersAreDecodedAndCountedAsSent) {
    // 2000 nearly identical records, so the text compresses well.
    std::string json = R"({"status":"200","data":[[)";
    for (int i = 0; i < 2000; ++i)
        json += std::string(i > 0 ? "," : "") + R"({"id":")" + std::to_string(i) + R"(","x":"a"})";
    json += "]]}";
    const std::string gzip = ctavrin::demo::gzipped(json);
    // The compressed form is less than a quarter of the text, so the wire count and the text size
    // cannot be mistaken for each other.
    ASSERT_LT(gzip.size() * 4, json.size());
    std::string chunked;
    // Splits the gzip bytes into chunks of at most 1000 bytes, each preceded by its size in
    // hexadecimal, as chunked transfer encoding requires.
    for (std::size_t at = 0; at < gzip.size(); at += 1000) {
        const std::string piece = gzip.substr(at, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunked += std::string(size) + "\r\n" + piece + "\r\n";
    }
    // The zero-size chunk ends the body.
    chunked += "0\r\n\r\n";
    // Flips bits in 64 bytes starting a third of the way in, so the stream no longer decodes.
    std::string corrupt = gzip;
    for (std::size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 64; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    // Builds a complete reply: an optional Content-Encoding line, the exact Content-Length, then
    // the body.
    auto withLength = [](const std::string& coding, const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + coding +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // The start of the message for a body that does not decode; the technical detail follows it.
    const std::string notJson = "A resposta do serviço não está no formato JSON esperado. Tente de "
                                "novo mais tarde; se continuar, avise o responsável pelo serviço.";
    struct Case {
        const char* name;
        std::string reply;
        // For the compressed cases this is the gzip size, which is not the JSON's size.
        std::uint64_t wireBytes; // what the observer heard last; 0 when the answer is refused
    } const cases[] = {
        {"gzip", withLength("Content-Encoding: gzip\r\n", gzip), gzip.size()},
        {"gzip in chunks",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: "
         "gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunked,
         gzip.size()},
        {"as it is", withLength("", json), json.size()},
        {"corrupt gzip", withLength("Content-Encoding: gzip\r\n", corrupt), 0},
        {"text that says it is gzip", withLength("Content-Encoding: gzip\r\n", json), 0},
    };
    // A new server, client and watcher for each case. The content is seeded with "earlier" so that
    // a refused answer can be seen to leave it unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer raw({c.reply, c.reply, c.reply, c.reply});
        ServiceClient client(quickRetries());
        client.OAuth2Authenticator.AccessToken = "held";
        client.RESTResponse1.Content = "earlier";
        Watcher watcher;
        if (c.wireBytes > 0) {
            client.getOperacoes({raw.url("/api/v1/"), "", ""}, "1", &watcher);
            EXPECT_EQ(client.RESTResponse1.Content, json);
            // The observer hears the bytes as they came over the wire, compressed where the body
            // was compressed, while the content holds the decoded text.
            EXPECT_EQ(watcher.bytes, c.wireBytes);
        } else {
            const auto error = caught<RequestFailed>([&] {
                client.getOperacoes({raw.url("/api/v1/"), "", ""}, "1", &watcher);
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->reason(), RequestFailed::Reason::Undecodable);
            // Not transient, so it is not retried: the single request below confirms this.
            EXPECT_FALSE(error->transient());
            EXPECT_TRUE(std::string(error->what()).starts_with(notJson + "\r\nDetalhe técnico: "))
                << error->what();
            EXPECT_EQ(client.RESTResponse1.Content, "earlier");
        }
        // The server is stopped before its recorded requests are read.
        raw.stop();
        ASSERT_EQ(raw.requests().size(), 1u);
        // Every request, answered or refused, asked for gzip and deflate.
        EXPECT_NE(raw.requests()[0].find("\r\nAccept-Encoding: gzip, deflate\r\n"),
                  std::string::npos)
            << raw.requests()[0];
    }
}

// ---- Stalls and stops ---------------------------------------------------------------------

// Headers and the first 10 of 100 body bytes, then silence until the client gives up.
RawReply stalledDownload() {
    // `{"data":[ ` is 10 of the 100 announced bytes; Hold keeps the connection open and silent
    // after it.
    return RawReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    "100\r\n\r\n{\"data\":[ ",
                    RawReply::End::Hold);
}

// Keeps the rest of quickRetries, sets the stall limit, and empties the retry waits.
TransportOptions noRetries(std::chrono::seconds stallTimeout) {
    TransportOptions options = quickRetries();
    options.stallTimeout = stallTimeout;
    options.retryWaits.clear();
    return options;
}

// With a stall limit of 1 s, the test ends quickly.
TEST(Stall, ADownloadThatGoesSilentFailsAfterTheStallLimit) {
    RawHttpServer raw({stalledDownload()});
    ServiceClient client(noRetries(1s));
    client.OAuth2Authenticator.AccessToken = "held";
    client.RESTResponse1.Content = "earlier";
    Watcher watcher;

    const auto error = caught<RequestFailed>([&] {
        client.getOperacoes({raw.url("/api/v1/"), "", ""}, "1", &watcher);
    });
    ASSERT_TRUE(error);
    // A stall counts as transient, unlike a body that does not decode.
    EXPECT_EQ(error->reason(), RequestFailed::Reason::Stalled);
    EXPECT_TRUE(error->transient());
    // The 10 body bytes that did arrive were reported before the silence.
    EXPECT_EQ(watcher.bytes, 10u);
    // The failed download leaves the earlier content in place.
    EXPECT_EQ(client.RESTResponse1.Content, "earlier");
}

// Without the stop, each of these would end with the stall error after 30 s; ending
// with Cancelled shows that the stop ended them.
TEST(Stop, DuringAStalledDownloadEndsWithCancelled) {
    // A 30 s stall limit, so only the stop can end the exchange early.
    RawHttpServer raw({stalledDownload()});
    ServiceClient client(noRetries(30s));
    client.OAuth2Authenticator.AccessToken = "held";
    client.RESTResponse1.Content = "earlier";
    Watcher watcher;

    std::chrono::steady_clock::time_point ended;
    {
        // The stop waits until the 10 bytes have arrived and then 300 ms more, so it falls during
        // the stall and not before the download begins.
        StopLater stop(watcher, 300ms, [&] { return watcher.bytes == 10u; });
        EXPECT_THROW(client.getOperacoes({raw.url("/api/v1/"), "", ""}, "1", &watcher), Cancelled);
        ended = std::chrono::steady_clock::now();
        // A figure for the record, not a check.
        std::cout << "stop to Cancelled: "
                  << std::chrono::duration_cast<milliseconds>(ended - stop.at).count() << " ms\n";
    }
    // A cancelled download leaves the earlier content in place.
    EXPECT_EQ(client.RESTResponse1.Content, "earlier");
}

// No token is held, so the stalled reply answers the login POST itself.
TEST(Stop, DuringTheLoginEndsWithCancelledAndSendsNoQuery) {
    RawHttpServer raw({stalledDownload()});
    ServiceClient client(noRetries(30s));
    Watcher watcher;
    {
        // No `when` condition is given, so the stop comes 300 ms after the start, while the login
        // is silent.
        StopLater stop(watcher, 300ms);
        EXPECT_THROW(client.getOperacoes({raw.url("/api/v1/"), "a@b.c", "pw"}, "1", &watcher),
                     Cancelled);
    }
    raw.stop();
    // Only the login request reached the server.
    ASSERT_EQ(raw.requests().size(), 1u);
    EXPECT_TRUE(raw.requests()[0].starts_with("POST /api/v1/auth/login "));
    // A cancelled login leaves no token behind.
    EXPECT_EQ(client.OAuth2Authenticator.AccessToken, "");
}

TEST_F(ExchangeTest, AStopDuringARetryWaitEndsTheWait) {
    TransportOptions options = quickRetries();
    // A null retrySleep makes the client wait for real, which the stop must then cut short.
    options.retrySleep = nullptr; // the real wait
    ServiceClient patient(options);
    patient.OAuth2Authenticator.AccessToken = "held";
    // Retry-After "60" asks for the full one-minute cap.
    service.on("GET", kQueryPath,
               {withHeader(Reply::json("", 503), "Retry-After", "60"), Reply::json("{}")});
    std::optional<StopLater> stop;
    // The stop is armed only once the retry is reported, and it falls 200 ms into the wait. The
    // optional keeps the StopLater alive until the end of the test, whose scope joins its thread.
    watcher.onRetrying = [&] { stop.emplace(watcher, 200ms); };

    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(patient.getOperacoes(settings(), "1", &watcher), Cancelled);
    const auto took = std::chrono::steady_clock::now() - started;

    ASSERT_EQ(watcher.retries.size(), 1u);
    // The recorded wait is the full 60 s that was asked for, even though it was not waited out.
    EXPECT_EQ(watcher.retries[0].second, 60s);
    // The second query is never sent.
    EXPECT_EQ(countOf(service.requests(), kQueryPath), 1u);
    // The 60 s wait was cut short (the bound is far from both).
    EXPECT_LT(took, 30s);
}

TEST_F(ExchangeTest, AStopBeforeTheExchangeSendsNothing) {
    // The stop is set before the call starts.
    watcher.stop = true;
    EXPECT_THROW(client.getOperacoes(settings(), "1", &watcher), Cancelled);
    // The stop is seen before the login, so not even that request is sent.
    EXPECT_TRUE(service.requests().empty());
}

} // namespace
