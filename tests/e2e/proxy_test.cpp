// ctavrin-receive behind nginx, as a company puts the service behind its reverse proxy: a
// certificate signed by the company's own authority, HTTP/2 and HTTP/1.1, a proxy that refuses
// the login's size, and answers cut short on the way; and answers without a length that end
// early, straight from the service. nginx runs from a folder of each test's own
// (tests/support/nginx_front.h).

#include "e2e_support.h"
#include "fake_service/fake_service.h"
#include "fake_service/raw_http_server.h"
#include "fake_service/test_certificate.h"
#include "nginx_front.h"
#include "receive_program.h"

#include "demo_service.h"

#include <QProcess>

#include <string>
#include <vector>

namespace ctavrin::e2e {
namespace {

Outcome receive(const QString& config) {
    return e2e::receive({QStringLiteral("12345678909"), QStringLiteral("--config"), config});
}

const char kQuery[] = "GET /api/v1/operations/get/12345678909 ";

// The operations queries among the requests a RawHttpServer received.
int countQueries(const std::vector<std::string>& requests) {
    int n = 0;
    for (const std::string& request : requests)
        n += request.starts_with(kQuery) ? 1 : 0;
    return n;
}

// How many lines of nginx's access log hold `part` (a request line and status, as
// "\"GET /path HTTP/2.0\" 200").
int loggedCount(const std::string& accessLog, const std::string& part) {
    int n = 0;
    for (std::size_t at = accessLog.find(part); at != std::string::npos;
         at = accessLog.find(part, at + 1))
        ++n;
    return n;
}

const testing::RawReply kLogin("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                               "Content-Length: 25\r\n\r\n{\"access_token\":\"abc123\"}");

// A database, a company's certificate authority, and a settings file whose extra lines the
// test chooses.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.Ok()) << db.Output().toStdString(); }

    QString settings(const std::string& baseUrl, const QString& extra = {}) {
        const QString path = dir.filePath(QStringLiteral("proxy.ini"));
        writeReceiveConfig(path, baseUrl, db.Path(), extra);
        return path;
    }
    QString trustLine() const {
        return QStringLiteral("CertificadoCA=%1\r\n")
            .arg(QString::fromStdString(authority.authorityCertificate()));
    }
    int written() const {
        return selectCount(db.Path(), "select count(*) from operacoes_aditivos");
    }
    // nginx in front of a backend on 127.0.0.1, with TLS: the authority's server certificate.
    test::NginxOptions front(int backendPort, bool tls, bool http2) const {
        test::NginxOptions options;
        options.backendPort = backendPort;
        if (tls) {
            options.certificate = authority.server().certificate;
            options.privateKey = authority.server().privateKey;
        }
        options.http2 = http2;
        return options;
    }

    test::TempDatabase db;
    QTemporaryDir dir;
    testing::TestAuthority authority;
};

// The service behind nginx over HTTP/2, with a certificate of the company's authority. Only
// CertificadoCA makes the program trust it: without it, or with a file that is not there, or
// with another authority's certificate, nothing goes past TLS (neither the e-mail and
// password nor the query), and nothing is written. The message for an authority the machine
// does not know names both ways of trusting it.
TEST_F(ProxyTest, TheCompanysAuthorityIsTrustedThroughCertificadoCA) {
    demo::DemoService demo{"robo@example.com", "segredo"};
    demo.addSampleAssignors();
    demo.start();
    const test::NginxFront nginx(front(demo.port(), true, true));
    const testing::TestAuthority stranger;

    struct Case {
        const char* name;
        QString extra;
        int exitCode;
        std::vector<const char*> inErr;
        int written; // operations in the database after the run
    } const cases[] = {
        {"no CertificadoCA: the machine's authorities alone",
         {},
         1,
         {"CertificadoCA", "update-ca-certificates"},
         0},
        {"CertificadoCA naming no file",
         QStringLiteral("CertificadoCA=%1\r\n").arg(dir.filePath(QStringLiteral("none.pem"))),
         1,
         {"CertificadoCA"},
         0},
        {"CertificadoCA with another authority's certificate",
         QStringLiteral("CertificadoCA=%1\r\n")
             .arg(QString::fromStdString(stranger.authorityCertificate())),
         1,
         {},
         0},
        {"CertificadoCA with the company's authority", trustLine(), 0, {}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int logins = demo.loginCount();
        const std::string before = nginx.accessLog();
        const Outcome o = receive(settings(nginx.baseUrl(), k.extra));
        EXPECT_EQ(o.exitCode, k.exitCode) << o.err.toStdString();
        for (const char* part : k.inErr)
            EXPECT_TRUE(o.err.contains(QString::fromUtf8(part))) << o.err.toStdString();
        EXPECT_EQ(written(), k.written);
        if (k.exitCode != 0) {
            EXPECT_EQ(demo.loginCount(), logins) << "the login went past TLS";
            EXPECT_EQ(nginx.accessLog(), before) << "a request went past TLS";
        }
    }
    // The run that was let through went through nginx, over HTTP/2.
    EXPECT_EQ(
        loggedCount(nginx.accessLog(), "\"GET /api/v1/operations/get/12345678909 HTTP/2.0\" 200"),
        1)
        << nginx.accessLog();
}

// The service sends the head of the operations with their length, then part of the body, and
// ends its connection; nginx passes the cut on, as an HTTP/2 stream reset or as an HTTP/1.1
// connection closed early. The program tries four times in all and stops, saying the answer
// came cut, and writes nothing.
TEST_F(ProxyTest, AnAnswerCutBehindTheProxyIsTriedAgainAndWritesNothing) {
    const std::string body = operationsResponse({sampleOperation(1, 3), sampleOperation(2, 3)});
    const testing::RawReply cut("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" +
                                body.substr(0, body.size() / 2));
    struct Case {
        const char* name;
        bool http2;
        const char* protocol; // as nginx's access log names it
    } const cases[] = {
        {"HTTP/2", true, " HTTP/2.0\""},
        {"HTTP/1.1", false, " HTTP/1.1\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // One more cut answer than the program should ask for.
        testing::RawHttpServer service{{kLogin, cut, cut, cut, cut, cut}};
        const test::NginxFront nginx(front(service.port(), true, k.http2));
        const Outcome o = receive(settings(nginx.baseUrl(), trustLine()));
        service.stop();
        EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QStringLiteral("chegou cortada"))) << o.err.toStdString();
        EXPECT_EQ(countQueries(service.requests()), 4);
        EXPECT_EQ(written(), 0);
        EXPECT_EQ(loggedCount(nginx.accessLog(), k.protocol), 5) << nginx.accessLog();
    }
}

// An answer without a length ends where its connection ends (HTTP/1.0, or Connection: close):
// a JSON text that stops in the middle came cut, and is tried again like any cut answer; a
// whole text that is no JSON is what the service sent, and is said so at once.
TEST_F(ProxyTest, AnAnswerWithoutALengthThatEndsEarlyIsCut) {
    struct Case {
        const char* name;
        std::string reply;
        const char* inErr;
        int queries;
    } const cases[] = {
        {"HTTP/1.0, JSON cut in the middle",
         "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"data\":[[{\"id\":\"1\"",
         "chegou cortada", 4},
        {"HTTP/1.1 with Connection: close, JSON cut in the middle",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
         "{\"data\":[[{\"id\":\"1\"",
         "chegou cortada", 4},
        {"HTTP/1.0, a whole page that is no JSON",
         "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n"
         "<html><body>Em manutenção</body></html>",
         "não é JSON", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const testing::RawReply reply(k.reply);
        testing::RawHttpServer service{{kLogin, reply, reply, reply, reply, reply}};
        const Outcome o = receive(settings(service.url("/api/v1/")));
        service.stop();
        EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(k.inErr))) << o.err.toStdString();
        EXPECT_EQ(countQueries(service.requests()), k.queries);
        EXPECT_EQ(written(), 0);
    }
}

// A proxy that takes no request body of the login's size answers 413 itself: the service
// never sees the login, and the message is about the size the server refused, for the person
// who runs the service, not about the e-mail and password.
TEST_F(ProxyTest, ALoginTooLargeForTheProxyIsNoCredentialsProblem) {
    struct Case {
        const char* name;
        bool tls;
        const char* logged; // the login's line in nginx's access log
    } const cases[] = {
        {"HTTP/1.1", false, "\"POST /api/v1/auth/login HTTP/1.1\" 413"},
        {"HTTP/2", true, "\"POST /api/v1/auth/login HTTP/2.0\" 413"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing::FakeService service;
        service.on("POST", "/api/v1/auth/login",
                   {testing::Reply::json(R"({"access_token":"abc123"})")});
        test::NginxOptions options = front(service.port(), k.tls, k.tls);
        options.clientMaxBodySize = "1"; // octets: the login's form is some forty
        const test::NginxFront nginx(options);
        const Outcome o = receive(settings(nginx.baseUrl(), k.tls ? trustLine() : QString()));
        EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QStringLiteral("413"))) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QStringLiteral("avise o responsável pelo serviço")))
            << o.err.toStdString();
        EXPECT_FALSE(o.err.contains(QStringLiteral("Email de Autenticação")))
            << o.err.toStdString();
        EXPECT_FALSE(o.err.contains(QStringLiteral("Senha"))) << o.err.toStdString();
        EXPECT_TRUE(service.requests().empty());
        EXPECT_EQ(loggedCount(nginx.accessLog(), k.logged), 1) << nginx.accessLog();
        EXPECT_EQ(written(), 0);
    }
}

} // namespace
} // namespace ctavrin::e2e
