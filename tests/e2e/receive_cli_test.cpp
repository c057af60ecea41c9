// ctavrin-receive, the built program, against the demo service and a database on the
// Firebird server: its summary line and its exit status.
#include "demo_service.h"
#include "e2e_support.h"

#include <QFile>
#include <QProcess>

namespace ctavrin::e2e {
namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome receive(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(CTAVRIN_RECEIVE), arguments);
    Outcome o;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "ctavrin-receive did not finish";
        return o;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    o.exitCode = process.exitCode();
    o.out = QString::fromUtf8(process.readAllStandardOutput());
    o.err = QString::fromUtf8(process.readAllStandardError());
    return o;
}

// The runs follow one another on one database, so each finds what the earlier ones wrote.
TEST(ReceiveCli, ExitStatusAndSummaryLine) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir dir;
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addSampleAssignors();
    demo.start();
    const QString config = dir.filePath(QStringLiteral("receive.ini"));
    WriteReceiveConfig(config, demo.baseUrl(), db.Path());
    const QString missingDb = dir.filePath(QStringLiteral("missing.ini"));
    WriteReceiveConfig(missingDb, demo.baseUrl(), dir.filePath(QStringLiteral("none.fdb")));

    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString out;       // the whole standard output
        const char* inErr; // a part of standard error
    } const cases[] = {
        {"new operations",
         {"12345678000190", "--config", config},
         0,
         "Operações na resposta: 3; novas gravadas: 3; já registradas: 0; títulos gravados: 12\n",
         ""},
        {"the same again",
         {"12345678000190", "--config", config},
         0,
         "Operações na resposta: 3; novas gravadas: 0; já registradas: 3; títulos gravados: 0\n",
         ""},
        {"an operation without titles",
         {"--config", config, "98765432000110"},
         0,
         "Operações na resposta: 2; novas gravadas: 2; já registradas: 0; títulos gravados: 3\n",
         ""},
        {"unknown assignor", {"11111111111", "--config", config}, 2, "", "Cedente não Localidado"},
        {"database missing", {"12345678909", "--config", missingDb}, 1, "", "none.fdb"},
        {"no tax number", {"--config", config}, 1, "", "uso: ctavrin-receive"},
        {"two tax numbers", {"12345678909", "1", "--config", config}, 1, "", "uso:"},
        {"settings file named but missing",
         {"12345678909", "--config", config + QStringLiteral(".none")},
         1,
         "",
         "Arquivo de configuração não encontrado"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Outcome o = receive(k.arguments);
        EXPECT_EQ(o.exitCode, k.exitCode) << o.err.toStdString();
        EXPECT_EQ(o.out, k.out);
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(k.inErr))) << o.err.toStdString();
    }
    EXPECT_EQ(Count(db.Path(), "select count(*) from operacoes_aditivos"), 5);
    EXPECT_EQ(Count(db.Path(), "select count(*) from operacoes_titulos"), 15);
    EXPECT_EQ(Count(db.Path(), "select count(*) from operacoes_aditivos where "
                               "tax_document = '98765432000110'"),
              2);
}

} // namespace
} // namespace ctavrin::e2e
