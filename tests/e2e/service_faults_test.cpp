// What a reception says and does when the service misbehaves: the login refused or without
// a usable token, the query refused, an answer that is not JSON, a service that is busy for
// a while, and a stop while the run waits to try again. The database stays untouched.
#include "e2e_support.h"
#include "fake_service/fake_service.h"
#include "reception/errors.h"
#include "service/errors.h"
#include "service/service_client.h"
#include "session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace ctavrin::e2e {
namespace {

using testing::Reply;

const std::string kQuery = "/api/v1/operations/get/12345678000190";
const std::string kLogin = "/api/v1/auth/login";

Settings settingsFor(const testing::FakeService& service, const QString& database) {
    Settings s;
    s.baseUrl = QString::fromStdString(service.baseUrl());
    s.emailAut = QStringLiteral("robo@example.com");
    s.passAut = QStringLiteral("segredo");
    s.hostTavrin = test::ServerHost();
    s.bancoTavrin = database;
    s.userTavrin = QStringLiteral("SYSDBA");
    s.passTavrin = QStringLiteral("bluefjord");
    return s;
}

struct Quiet : ReceptionObserver {
    std::vector<std::string> messages;
    std::vector<std::chrono::milliseconds> waits;
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void retrying(int, std::chrono::milliseconds wait) override { waits.push_back(wait); }
};

Reply html(int status) {
    Reply r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = "<!DOCTYPE html><html><head><title>Bem-vindo</title></head><body>" +
             std::string(400, 'x') + "</body></html>";
    return r;
}

struct FaultCase {
    const char* name;
    std::vector<Reply> login;
    std::vector<Reply> query;
    bool querySent;
    std::vector<const char*> inError; // parts of the error's text
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const Reply kToken = Reply::json(R"({"access_token":"abc.def-1","token_type":"bearer"})");

class ServiceFaultTest : public ::testing::TestWithParam<FaultCase> {};

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceFaultTest,
    ::testing::Values(
        FaultCase{
            "LoginRefused",
            {Reply::json(R"({"message":"Credenciais inválidas"})", 401)},
            {},
            false,
            {"recusou o login", "401", "Credenciais inválidas", "E-mail", "Senha", "Configuração"}},
        FaultCase{"LoginWithoutToken",
                  {Reply::json(R"({"token_type":"bearer"})")},
                  {},
                  false,
                  {"recusou o login", "access_token"}},
        FaultCase{"LoginWithNullToken",
                  {Reply::json(R"({"access_token":null})")},
                  {},
                  false,
                  {"recusou o login"}},
        FaultCase{"TokenWithLineBreak",
                  {Reply::json(R"({"access_token":"abc\r\nX-Extra: 1"})")},
                  {},
                  false,
                  {"recusou o login"}},
        FaultCase{"QueryForbidden",
                  {kToken},
                  {Reply::json(R"({"message":"Sem permissão para este cedente"})", 403)},
                  true,
                  {"403", "Sem permissão para este cedente"}},
        FaultCase{"QueryAnswersAMessageOnly",
                  {kToken},
                  {Reply::json(R"({"message":"Tente mais tarde"})")},
                  true,
                  {"data"}},
        FaultCase{"HtmlPageWithStatus200",
                  {kToken},
                  {html(200)},
                  true,
                  {"A resposta do serviço não é JSON (HTTP 200, text/html; charset=utf-8): "
                   "<!DOCTYPE html><html>",
                   "…", "Base URL"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ServiceFaultTest, TheRunStopsWithAMessageThatSaysWhyAndWritesNothing) {
    const FaultCase& c = GetParam();
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    testing::FakeService service;
    service.on("POST", kLogin, c.login);
    if (!c.query.empty())
        service.on("GET", kQuery, c.query);
    service::ServiceClient client;
    ReceptionSession session(settingsFor(service, db.Path()), QString(), &client);
    Quiet observer;
    try {
        session.Receive("12345678000190", observer);
        ADD_FAILURE() << "the run went through";
    } catch (const SilentAbort&) {
        ADD_FAILURE() << "silent end";
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        for (const char* part : c.inError)
            EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in: " << e.what();
        EXPECT_FALSE(text.contains(QStringLiteral("Operação , id"))) << e.what();
    }
    int queries = 0;
    for (const auto& r : service.requests()) {
        if (r.path == kQuery)
            ++queries;
        EXPECT_FALSE(r.header("Authorization").find('\n') != std::string::npos);
    }
    EXPECT_EQ(queries > 0, c.querySent);
    EXPECT_EQ(Count(db.Path(), "select count(*) from operacoes_aditivos"), 0);
}

// A service that is busy twice and then answers: the run waits, tries again, and records
// the operations after three queries.
TEST(ServiceFaults, BusyTwiceThenTheOperationsAreRecorded) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    testing::FakeService service;
    service.on("POST", kLogin, {kToken});
    service.on("GET", kQuery,
               {Reply::json(R"({"message":"ocupado"})", 503),
                Reply::json(R"({"message":"ocupado"})", 503), Reply::json(Response({Op(301, 2)}))});
    service::TransportOptions options;
    options.retryWaits = {std::chrono::milliseconds(20), std::chrono::milliseconds(40),
                          std::chrono::milliseconds(80)};
    service::ServiceClient client(options);
    ReceptionSession session(settingsFor(service, db.Path()), QString(), &client);
    Quiet observer;
    const auto summary = session.Receive("12345678000190", observer);
    EXPECT_EQ(summary.written, 1);
    EXPECT_EQ(summary.titles, 2);
    EXPECT_EQ(observer.waits.size(), 2u);
    int queries = 0;
    for (const auto& r : service.requests())
        queries += r.path == kQuery;
    EXPECT_EQ(queries, 3);
}

// ctavrin-receive waiting to try again after a 503 that asks for 30 s: SIGINT ends the wait
// and the program at once.
TEST(ServiceFaults, SigintDuringARetryWaitEndsAtOnce) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir dir;
    testing::FakeService service;
    service.on("POST", kLogin, {kToken});
    Reply busy = Reply::json(R"({"message":"manutenção"})", 503);
    busy.headers.emplace_back("Retry-After", "30");
    service.on("GET", kQuery, {busy});
    const QString config = dir.filePath(QStringLiteral("receive.ini"));
    WriteReceiveConfig(config, service.baseUrl(), db.Path());
    QProcess process;
    process.start(QStringLiteral(CTAVRIN_RECEIVE),
                  {QStringLiteral("12345678000190"), QStringLiteral("--config"), config});
    ASSERT_TRUE(process.waitForStarted());
    WaitForRequest(service, kQuery, 20000);
    QThread::msleep(300);
    ASSERT_EQ(process.state(), QProcess::Running);
    EXPECT_TRUE(SignalAndWait(process, SIGINT))
        << "still waiting " << kStopBoundMs / 1000 << " s after SIGINT";
    EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
    EXPECT_EQ(Count(db.Path(), "select count(*) from operacoes_aditivos"), 0);
}

} // namespace
} // namespace ctavrin::e2e
