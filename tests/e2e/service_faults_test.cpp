// What a reception says and does when the service misbehaves: the login refused or without
// a usable token, the query refused, an answer that is not JSON or whose compressed body is
// damaged, a service that is busy for a while, and a stop while the run waits to try again.
// The database stays untouched. And a compressed answer, which must come to the same rows
// as one sent as it is.
#include "core/session.h"
#include "database/errors.h"
#include "demo_service.h"
#include "e2e_support.h"
#include "fake_service/fake_service.h"
#include "fake_service/raw_http_server.h"
#include "service/errors.h"
#include "service/service_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace ctavrin::e2e {
namespace {

using testing::Reply;

// Path of the operations query for the one tax number every test here receives; the tests count
// requests whose path equals it to learn how many queries were sent.
const std::string kQuery = "/api/v1/operations/get/12345678000195";
const std::string kLogin = "/api/v1/auth/login";

// Observer that records instead of showing anything: successful runs expect messages to stay
// empty, BusyTwice expects one entry in waits per retry, and CompressedAnswer compares received
// with the size of the body that went over the wire.
struct Quiet : ReceptionObserver {
    std::vector<std::string> messages;
    std::vector<std::chrono::milliseconds> waits;
    std::uint64_t received = 0; // what the progress shows last
    void showMessage(const std::string& text) override { messages.push_back(text); }
    // Each call overwrites the count, so after a run it holds only the last value reported.
    void receiving(std::uint64_t bytes) override { received = bytes; }
    void retrying(int, std::chrono::milliseconds wait) override { waits.push_back(wait); }
};

// A page of more than 400 characters, so the HtmlPageWithStatus200 case can expect the error to
// quote only the page's start followed by an ellipsis.
Reply html(int status) {
    Reply r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = "<!DOCTYPE html><html><head><title>Bem-vindo</title></head><body>" +
             std::string(400, 'x') + "</body></html>";
    return r;
}

// One way the service can fail. An empty query list registers no GET route; querySent says whether
// the query path must appear among the requests; every entry of inError must occur in the error's
// text.
struct FaultCase {
    const char* name;
    std::vector<Reply> login;
    std::vector<Reply> query;
    bool querySent;
    std::vector<const char*> inError; // parts of the error's text
};

// Lets gtest show the case's name in failure output in place of the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// A login reply that succeeds, used by the cases whose fault lies in the query.
const Reply kToken = Reply::json(R"({"access_token":"abc.def-1","token_type":"bearer"})");

class ServiceFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The four login cases end before any query, so their querySent is false. TokenWithLineBreak
// returns a token holding CR LF, and the test below also checks that no Authorization header
// carries a line feed. The name generator turns each case's name into the test's suffix, so names
// must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceFaultTest,
    ::testing::Values(
        FaultCase{"LoginRefused",
                  {Reply::json(R"({"message":"Credenciais inválidas"})", 401)},
                  {},
                  false,
                  {"recusou o login", "401", "Credenciais inválidas", "Email de Autenticação",
                   "Senha de autenticação", "Configuração"}},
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

// Each case gets a fresh database and fake service; Receive must throw, and only a std::exception
// other than SilentAbort counts as the expected ending.
TEST_P(ServiceFaultTest, TheRunStopsWithAMessageThatSaysWhyAndWritesNothing) {
    const FaultCase& c = GetParam();
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    testing::FakeService service;
    service.on("POST", kLogin, c.login);
    // Without a route the query would not be answered; the login cases expect it never to be sent.
    if (!c.query.empty())
        service.on("GET", kQuery, c.query);
    service::ServiceClient client;
    ReceptionSession session(settingsFor(service.baseUrl(), db.Path()), QString(), &client);
    Quiet observer;
    try {
        session.Receive("12345678000195", observer);
        ADD_FAILURE() << "the run went through";
    } catch (const SilentAbort&) {
        ADD_FAILURE() << "silent end";
    } catch (const std::exception& e) {
        // Compared as QString decoded from UTF-8, since the expected parts hold accented
        // Portuguese text.
        const QString text = QString::fromUtf8(e.what());
        for (const char* part : c.inError)
            EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in: " << e.what();
        // None of these faults concerns an operation, so the message must not hold an operation
        // label with an empty number.
        EXPECT_FALSE(text.contains(QStringLiteral("Operação , id"))) << e.what();
    }
    // Counts the queries and, on every request, checks that the token's line break did not split
    // the Authorization header.
    int queries = 0;
    for (const auto& r : service.requests()) {
        if (r.path == kQuery)
            ++queries;
        EXPECT_FALSE(r.header("Authorization").find('\n') != std::string::npos);
    }
    // A sent query must match the case's querySent in both directions.
    EXPECT_EQ(queries > 0, c.querySent);
    // Whatever failed, no operation row may exist.
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0);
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
                Reply::json(R"({"message":"ocupado"})", 503),
                Reply::json(operationsResponse({sampleOperation(301, 2)}))});
    service::TransportOptions options;
    // Short waits keep the test fast; three are given, but only two retries happen, one after each
    // 503.
    options.retryWaits = {std::chrono::milliseconds(20), std::chrono::milliseconds(40),
                          std::chrono::milliseconds(80)};
    service::ServiceClient client(options);
    ReceptionSession session(settingsFor(service.baseUrl(), db.Path()), QString(), &client);
    Quiet observer;
    // Receive returns normally here, so two 503 answers followed by a good one end in a summary
    // rather than an error.
    const auto summary = session.Receive("12345678000195", observer);
    EXPECT_EQ(summary.written, 1);
    EXPECT_EQ(summary.titles, 2);
    EXPECT_EQ(observer.waits.size(), 2u);
    int queries = 0;
    for (const auto& r : service.requests())
        queries += r.path == kQuery;
    EXPECT_EQ(queries, 3);
}

// A portfolio whose values are spread as a real one's (what bench_reception receives) is
// received whole, fields the records do not hold ("buyer_name") passed over, and its answer
// compresses about as the service's does, far less than one whose values follow the ids.
TEST(SpreadAnswer, ReceivedWholeAndCompressedAsTheServicesIs) {
    const std::string spread = "11222333000262";
    const std::string regular = "12345678000195";
    demo::DemoService demo("robo@example.com", "segredo");
    // Both assignors have 200 operations of 20 titles, as the 200 written and 4000 titles below
    // confirm; only the first has its values spread.
    demo.addAssignor({200, 20, 910000, spread, true});
    demo.addAssignor({200, 20, 910000, regular});
    demo.start();
    // Ratio of the JSON's size to its gzip size: values spread widely compress between 4.5 and 6.5
    // times, values that follow the ids compress more than 9 times.
    auto ratio = [&demo](const std::string& taxNumber) {
        return static_cast<double>(demo.operationsJson(taxNumber).size()) /
               static_cast<double>(demo.operationsGzip(taxNumber).size());
    };
    EXPECT_GT(ratio(spread), 4.5);
    EXPECT_LT(ratio(spread), 6.5);
    EXPECT_GT(ratio(regular), 9.0);

    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    ReceptionSession session(settingsFor(demo.baseUrl(), db.Path()), QString());
    Quiet observer;
    const auto summary = session.Receive(spread, observer);
    // The buyer_name field the records do not hold is passed over without any message.
    EXPECT_TRUE(observer.messages.empty());
    EXPECT_EQ(summary.written, 200);
    EXPECT_EQ(summary.titles, 4000);
    // Every uuid its own; amounts with cents, due dates and drawees spread wide.
    const auto spreadOf =
        queryRows(db.Path(), "select count(distinct uuid), count(distinct total), "
                             "count(distinct due_date), count(distinct buyers_id), "
                             "sum(iif(total * 100 - floor(total) * 100 > 0, 1, 0)) "
                             "from operacoes_titulos");
    ASSERT_EQ(spreadOf.size(), 1u);
    // All 4000 title uuids distinct; the other columns only need to pass lower bounds.
    EXPECT_EQ(spreadOf[0][0].toInt(), 4000);
    EXPECT_GT(spreadOf[0][1].toInt(), 3500);
    EXPECT_GT(spreadOf[0][2].toInt(), 150);
    EXPECT_GT(spreadOf[0][3].toInt(), 500);
    EXPECT_GT(spreadOf[0][4].toInt(), 3000) << "amounts with cents";
}

// The demo service compresses the operations when asked and, switched off, sends them as they
// are, as a service that ignores Accept-Encoding does: the records bound, the rows written
// and the summary are the same; the progress counts the octets that came over the wire.
TEST(CompressedAnswer, BindsAndWritesTheSameAsOneSentAsItIs) {
    const std::string taxNumber = "11222333000262";
    demo::DemoService demo("robo@example.com", "segredo");
    // 40 operations of 5 titles each, matching the 40 operations and 200 titles expected below.
    demo.addAssignor({40, 5, 910000, taxNumber});
    demo.start();
    struct Outcome {
        reception::RunSummary summary;
        std::vector<QStringList> operations;
        std::vector<QStringList> titles;
    };
    std::vector<Outcome> outcomes;
    // Compressed first, so outcomes[0] is the compressed run and outcomes[1] the plain one.
    for (const bool compression : {true, false}) {
        SCOPED_TRACE(compression ? "compressed" : "as it is");
        demo.setCompression(compression);
        // The difference in the demo's counter shows that exactly one compressed answer was sent
        // when compression is on and none when it is off.
        const int compressedBefore = demo.compressedCount();
        // Each pass gets its own empty database, so the rows compared afterwards come from one run
        // alone.
        test::TempDatabase db;
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        ReceptionSession session(settingsFor(demo.baseUrl(), db.Path()), QString());
        Quiet observer;
        const auto summary = session.Receive(taxNumber, observer);
        EXPECT_EQ(demo.compressedCount() - compressedBefore, compression ? 1 : 0);
        // The progress counts octets as received: the gzip size when compressed, the JSON size
        // otherwise.
        EXPECT_EQ(observer.received, compression ? demo.operationsGzip(taxNumber).size()
                                                 : demo.operationsJson(taxNumber).size());
        EXPECT_TRUE(observer.messages.empty());
        outcomes.push_back({summary,
                            queryRows(db.Path(), "select * from operacoes_aditivos order by id"),
                            queryRows(db.Path(), "select * from operacoes_titulos order by id")});
    }
    ASSERT_EQ(outcomes.size(), 2u);
    const Outcome& compressed = outcomes[0];
    const Outcome& plain = outcomes[1];
    EXPECT_EQ(compressed.summary.operations, 40);
    EXPECT_EQ(compressed.summary.written, 40);
    EXPECT_EQ(compressed.summary.titles, 200);
    EXPECT_EQ(compressed.summary.operations, plain.summary.operations);
    EXPECT_EQ(compressed.summary.written, plain.summary.written);
    // alreadyRecorded must agree too, and both runs start on an empty database.
    EXPECT_EQ(compressed.summary.alreadyRecorded, plain.summary.alreadyRecorded);
    EXPECT_EQ(compressed.summary.titles, plain.summary.titles);
    EXPECT_EQ(compressed.operations.size(), 40u);
    EXPECT_EQ(compressed.titles.size(), 200u);
    EXPECT_EQ(compressed.operations, plain.operations);
    EXPECT_EQ(compressed.titles, plain.titles);
}

// A compressed answer that arrives damaged ends in the messages of an answer that is no JSON
// or that came cut, and nothing is written.
TEST(CompressedAnswer, ADamagedOneEndsInAMessageAndWritesNothing) {
    const std::string json = operationsResponse({sampleOperation(301, 2), sampleOperation(302, 3)});
    const std::string gzip = demo::gzipped(json);
    // Flips every seventh byte from offset 20 up to 20 bytes before the end, leaving the gzip
    // header and trailer bytes as they were, so the damage lies inside the compressed data.
    std::string corrupt = gzip;
    for (std::size_t i = 20; i < corrupt.size() - 20; i += 7)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    // Builds a raw HTTP answer whose Content-Length is given apart from the body, so a case can
    // declare more bytes than it sends.
    auto answer = [](const std::string& body, std::size_t length) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: "
               "gzip\r\nContent-Length: " +
               std::to_string(length) + "\r\n\r\n" + body;
    };
    const std::string half = gzip.substr(0, gzip.size() / 2);
    // The full corrupt body fails once as badly formed JSON. Half the data with a matching length
    // arrives whole, but decompresses to a prefix that is not JSON. Half the data under the full
    // length makes the connection end early, which is retried: 4 queries, and the message reports
    // half.size() bytes.
    struct Case {
        const char* name;
        std::string query; // the operations query's answer, as many times as it is asked
        std::size_t asked;
        std::vector<std::string> inError;
    } const cases[] = {
        {"corrupt data",
         answer(corrupt, corrupt.size()),
         1,
         {"A resposta do serviço não está no formato JSON esperado.",
          "avise o responsável pelo serviço."}},
        {"the compressed data ends early, the answer whole",
         answer(half, half.size()),
         1,
         {"A resposta do serviço não é JSON (HTTP 200, application/json): {\"data\":[[",
          "Base URL"}},
        {"the connection ends early",
         answer(half, gzip.size()),
         4,
         {("A resposta do serviço chegou cortada depois de 4 tentativas: a conexão terminou "
           "depois de " +
           std::to_string(half.size()) + " bytes, antes do fim.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDatabase db;
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        // The login answer comes first: its 25-byte body exactly fills the declared
        // Content-Length.
        std::vector<testing::RawReply> replies{
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 25\r\n\r\n"
            "{\"access_token\":\"abc123\"}"};
        // The query answer is repeated as many times as the case expects it to be asked.
        replies.insert(replies.end(), c.asked, c.query);
        testing::RawHttpServer server(replies);
        service::TransportOptions options;
        // A no-op sleep lets the four attempts of the cut case run without waiting between them.
        options.retrySleep = [](std::chrono::milliseconds) {};
        service::ServiceClient client(options);
        ReceptionSession session(settingsFor(server.url("/api/v1/"), db.Path()), QString(),
                                 &client);
        Quiet observer;
        try {
            session.Receive("12345678000195", observer);
            ADD_FAILURE() << "the run went through";
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            for (const std::string& part : c.inError)
                EXPECT_TRUE(text.contains(QString::fromStdString(part)))
                    << part << " in: " << e.what();
        }
        // One login plus the expected number of queries; a further retry would make this count
        // larger.
        EXPECT_EQ(server.requests().size(), 1 + c.asked);
        EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0);
        EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 0);
    }
}

// ctavrin-receive waiting to try again after a 503 that asks for 30 s: SIGINT ends the wait
// and the program at once.
TEST(ServiceFaults, SigintDuringARetryWaitEndsAtOnce) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    // The directory holds the config file, so it must outlive the process that reads it.
    QTemporaryDir dir;
    testing::FakeService service;
    service.on("POST", kLogin, {kToken});
    Reply busy = Reply::json(R"({"message":"manutenção"})", 503);
    // Asks for a 30-second wait, far longer than the stop bound the test allows after SIGINT.
    busy.headers.emplace_back("Retry-After", "30");
    service.on("GET", kQuery, {busy});
    const QString config = dir.filePath(QStringLiteral("receive.ini"));
    writeReceiveConfig(config, service.baseUrl(), db.Path());
    QProcess process;
    process.start(QStringLiteral(CTAVRIN_RECEIVE),
                  {QStringLiteral("12345678000195"), QStringLiteral("--config"), config});
    ASSERT_TRUE(process.waitForStarted());
    // Once the query has been seen, the program has had its 503; the short sleep lets it enter the
    // retry wait before the signal.
    waitForRequest(service, kQuery, 20000);
    QThread::msleep(300);
    ASSERT_EQ(process.state(), QProcess::Running);
    EXPECT_TRUE(signalAndWait(process, SIGINT))
        << "still waiting " << kStopBoundMs / 1000 << " s after SIGINT";
    // 130 is 128 plus SIGINT's number 2, the usual exit code of a program ended by SIGINT; stderr
    // is shown if it differs.
    EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0);
}

} // namespace
} // namespace ctavrin::e2e
