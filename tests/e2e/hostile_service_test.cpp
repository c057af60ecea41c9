// ctavrin-receive against a service that sends what no honest one would: an answer that
// decodes to far more than any assignor's operations, or a redirect of the operations query
// to a server of its choosing. The run ends with a message, and nothing is written.

#include "demo_service.h"
#include "e2e_support.h"
#include "fake_service/fake_service.h"
#include "fake_service/raw_http_server.h"
#include "receive_program.h"

#include <QFile>
#include <QProcess>

#include <string>

namespace ctavrin::e2e {
namespace {

// A gzip stream of `mebibytes` MiB of one JSON string inside {"data":[["…"]]}, made a MiB at
// a time: a few hundred kilobytes on the wire.
std::string gzipBomb(int mebibytes) {
    demo::GzipStream stream;
    const std::string chunk(std::size_t{1} << 20, 'x');
    stream.write(R"({"data":[[")");
    for (int i = 0; i < mebibytes; ++i)
        stream.write(chunk);
    stream.write(R"("]]})");
    return stream.finish();
}

const testing::RawReply kLogin("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                               "Content-Length: 25\r\n\r\n{\"access_token\":\"abc123\"}");

// A small compressed answer that decodes to 256 MiB, under LimiteRespostaMB=2: stopped at
// 2 MB, not tried again, the setting named, nothing written.
TEST(HostileService, AGzipBombStopsAtLimiteRespostaMB) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir dir;
    const std::string bomb = gzipBomb(256);
    testing::RawHttpServer server{
        {kLogin, testing::RawReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                   "Content-Encoding: gzip\r\nContent-Length: " +
                                   std::to_string(bomb.size()) + "\r\n\r\n" + bomb)}};
    const QString config = dir.filePath(QStringLiteral("bomb.ini"));
    writeReceiveConfig(config, server.url("/api/v1/"), db.Path(),
                       QStringLiteral("LimiteRespostaMB=2\r\n"));

    const Outcome o = receive({QStringLiteral("12345678909"), QStringLiteral("--config"), config});
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.contains(QStringLiteral("A resposta do serviço passou de 2 MB e foi "
                                              "interrompida")))
        << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral("\"LimiteRespostaMB\""))) << o.err.toStdString();
    EXPECT_EQ(server.requests().size(), 2u) << "not tried again";
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0);
}

// A value for LimiteRespostaMB that is no number of megabytes stops the program before it
// sends anything.
TEST(HostileService, ALimitThatIsNoNumberIsASettingsProblem) {
    QTemporaryDir dir;
    testing::FakeService service;
    const QString config = dir.filePath(QStringLiteral("limit.ini"));
    writeReceiveConfig(config, service.baseUrl(), dir.filePath(QStringLiteral("none.fdb")),
                       QStringLiteral("LimiteRespostaMB=1 GB\r\n"));
    const Outcome o = receive({QStringLiteral("12345678909"), QStringLiteral("--config"), config});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("\"LimiteRespostaMB=1 GB\" no arquivo de "
                                              "configuração não é um número de megabytes")))
        << o.err.toStdString();
    EXPECT_TRUE(service.requests().empty());
}

// The operations query redirected to another server: not followed, and that server's
// operations are not written.
TEST(HostileService, AQueryRedirectedElsewhereWritesNothing) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir dir;
    testing::FakeService service;
    testing::FakeService elsewhere;
    service.on("POST", "/api/v1/auth/login",
               {testing::Reply::json(R"({"access_token":"abc123"})")});
    service.on(
        "GET", "/api/v1/operations/get/12345678909",
        {testing::Reply::redirect(302, elsewhere.url("/api/v1/operations/get/12345678909"))});
    elsewhere.on("GET", "/api/v1/operations/get/12345678909",
                 {testing::Reply::json(operationsResponse({sampleOperation(901, 2)}))});
    const QString config = dir.filePath(QStringLiteral("redirect.ini"));
    writeReceiveConfig(config, service.baseUrl(), db.Path());

    const Outcome o = receive({QStringLiteral("12345678909"), QStringLiteral("--config"), config});
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral("O serviço redirecionou o pedido de ")))
        << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QString::fromStdString(elsewhere.url("/api/v1/"))))
        << o.err.toStdString();
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0);
}

// A text that holds what is no character (octets that are no UTF-8 in a UTF-8 answer, half of
// a surrogate pair) is refused with its field named, never stored with a replacement
// character; the operations before it are kept, as for any value that cannot be written.
TEST(HostileService, InvalidUnicodeInATextIsRefusedWithItsField) {
    struct Case {
        const char* name;
        bool inTitle; // else in the operation
        const char* key;
        std::string json; // the value as it stands in the answer
        const char* shown;
    } const cases[] = {
        {"octets that are no UTF-8", true, "localization", "\"Caf\xE9 \xC0\xAF\"",
         "localization: 'Caf\\ufdd0 \\ufdd0\\ufdd0' tem um caractere inválido"},
        {"a lone high surrogate", false, "uuid", R"("op-\ud800")",
         "uuid: 'op-\\ufdd0' tem um caractere inválido"},
        {"a lone low surrogate", true, "bank_account", R"("12\uDC00-3")",
         "bank_account: '12\\ufdd0-3' tem um caractere inválido"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::TempDatabase db;
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        QTemporaryDir dir;
        std::vector<Operation> ops{sampleOperation(1, 2), sampleOperation(2, 2),
                                   sampleOperation(3, 1)};
        if (k.inTitle)
            (*ops[1].titles)[1].setJson(k.key, k.json);
        else
            ops[1].fields.setJson(k.key, k.json);
        testing::FakeService service;
        service.on("POST", "/api/v1/auth/login",
                   {testing::Reply::json(R"({"access_token":"abc123"})")});
        service.on("GET", "/api/v1/operations/get/12345678909",
                   {testing::Reply::json(operationsResponse(ops))});
        const QString config = dir.filePath(QStringLiteral("unicode.ini"));
        writeReceiveConfig(config, service.baseUrl(), db.Path());

        const Outcome o =
            receive({QStringLiteral("12345678909"), QStringLiteral("--config"), config});
        EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QStringLiteral("operação 2"))) << o.err.toStdString();
        if (k.inTitle) {
            EXPECT_TRUE(o.err.contains(QStringLiteral("título 202"))) << o.err.toStdString();
        }
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(k.shown))) << o.err.toStdString();
        EXPECT_FALSE(o.err.contains(QChar(0xFFFD)));
        EXPECT_EQ(queryRows(db.Path(), "select id from operacoes_aditivos order by id"),
                  (std::vector<QStringList>{{QStringLiteral("1")}}));
        EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 2);
    }
}

// A Base URL with a password in it is refused before anything is sent; the password is in
// no message, on standard error or in the --json object (the journal's line).
TEST(HostileService, ABaseUrlPasswordIsRefusedAndNeverShown) {
    QTemporaryDir dir;
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    testing::FakeService service;
    const QString config = dir.filePath(QStringLiteral("password.ini"));
    const std::string url = service.baseUrl();
    writeReceiveConfig(config, "http://robo:s3cr3t@" + url.substr(std::string("http://").size()),
                       db.Path());
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--json")}}) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        const Outcome o = receive(
            QStringList{QStringLiteral("12345678909"), QStringLiteral("--config"), config} + extra);
        EXPECT_EQ(o.exitCode, 1);
        const QString all = o.err + o.out;
        EXPECT_TRUE(all.contains(QStringLiteral("traz uma senha"))) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("s3cr3t"))) << all.toStdString();
    }
    EXPECT_TRUE(service.requests().empty());
}

// What the service sends is quoted with its control characters as escapes: an error page
// that would clear the terminal and retitle its window reaches neither, on standard error or
// in the --json object (the journal's line).
TEST(HostileService, ControlsOfAnErrorPageAreShownEscaped) {
    QTemporaryDir dir;
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    testing::FakeService service;
    service.on("POST", "/api/v1/auth/login",
               {testing::Reply::json(R"({"access_token":"abc123"})")});
    testing::Reply page = testing::Reply::json(
        "<html><title>\x1b]0;tomado\x07Erro</title>\x1b[2J\x1b[31mFora do ar\x9b</html>", 200);
    page.contentType = "text/html\x1b[5m";
    service.on("GET", "/api/v1/operations/get/12345678909", {page});
    const QString config = dir.filePath(QStringLiteral("page.ini"));
    writeReceiveConfig(config, service.baseUrl(), db.Path());

    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--json")}}) {
        const Outcome o = receive(
            QStringList{QStringLiteral("12345678909"), QStringLiteral("--config"), config} + extra);
        SCOPED_TRACE(extra.join(' ').toStdString());
        EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
        const QString shown = extra.isEmpty() ? o.err : o.out;
        EXPECT_TRUE(shown.contains(QStringLiteral("A resposta do serviço não é JSON")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("\\x1b[2J"))) << shown.toStdString();
        for (const QString& output : {o.err, o.out})
            for (const QChar c : output)
                EXPECT_FALSE(c.unicode() < 0x20 && c != QLatin1Char('\n') &&
                             c != QLatin1Char('\r') && c != QLatin1Char('\t'))
                    << "control " << int(c.unicode()) << " in " << output.toStdString();
    }
}

} // namespace
} // namespace ctavrin::e2e
