// ctavrin-receive, the built program, against the demo service and a database on the
// Firebird server: its summary line and its exit status.
#include "common/version.h"
#include "demo_service.h"
#include "e2e_support.h"
#include "fake_service/raw_http_server.h"
#include "receive_program.h"
#include "sanitizer_options.h"
#include "tcp_relay.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace ctavrin::e2e {
namespace {

// --version prints the one version of the build and ends: no settings file beside the
// program is read, no database opened, and the window program opens no window (the test
// process runs on Qt's offscreen platform, where a window would wait for ever). Anything
// else next to --version is left to the usual checks.
TEST(ProgramVersion, PrintsTheVersionAndStartsNothing) {
    const QString version = QString::fromLatin1(kVersion);
    struct Case {
        const char* program;
        QStringList arguments;
        int exitCode;
        QString out;
        const char* inErr;
    } const cases[] = {
        {CTAVRIN_RECEIVE, {"--version"}, 0, "ctavrin-receive " + version + "\n", ""},
        {CTAVRIN_WINDOW, {"--version"}, 0, "ctavrin " + version + "\n", ""},
        {CTAVRIN_RECEIVE, {"--version", "12345678909"}, 64, "", "uso: ctavrin-receive"},
        {CTAVRIN_RECEIVE, {"--versao"}, 64, "", "uso: ctavrin-receive"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.program + (" " + k.arguments.join(' ').toStdString()));
        const Outcome o = runProgram(QString::fromUtf8(k.program), k.arguments, 20000);
        EXPECT_EQ(o.exitCode, k.exitCode);
        EXPECT_EQ(o.out, k.out);
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(k.inErr))) << o.err.toStdString();
    }
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch())
        << "major.minor.patch, as the package's name takes it: " << kVersion;
}

// A database, the demo service with its sample assignors, and two settings files: one for
// that database, one for a database that does not exist.
// A settings file as writeReceiveConfig writes it, for a database file opened directly by
// the embedded engine (an empty "HostTavrin").
void writeEmbeddedConfig(const QString& path, const std::string& baseUrl, const QString& database) {
    writeReceiveConfig(path, baseUrl, database);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray text = f.readAll();
    const QByteArray server = "HostTavrin=" + test::serverHost().toUtf8();
    text.replace(server, QByteArrayLiteral("HostTavrin="));
    f.resize(0);
    f.write(text);
}

class ReceiveCliSamples : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        demo.addSampleAssignors();
        demo.start();
        writeReceiveConfig(config, demo.baseUrl(), db.Path());
        writeReceiveConfig(missingDb, demo.baseUrl(), dir.filePath(QStringLiteral("none.fdb")));
    }

    test::TempDatabase db;
    QTemporaryDir dir;
    demo::DemoService demo{"robo@example.com", "segredo"};
    const QString config = dir.filePath(QStringLiteral("receive.ini"));
    const QString missingDb = dir.filePath(QStringLiteral("missing.ini"));
};

// --help is asked for: the usage on standard output, status 0. A command line that is not
// one gets the usage on standard error and status 64, before anything is read or sent.
TEST(ReceiveCli, HelpOnStandardOutputAndUsageErrorsExit64) {
    struct Case {
        QStringList arguments;
        int exitCode;
        bool usageOnStdout;
    } const cases[] = {
        {{"--help"}, 0, true},
        {{}, 64, false},
        {{"--ajuda"}, 64, false},
        {{"12345678909", "--config"}, 64, false},
        {{"--help", "12345678909"}, 64, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arguments.join(' ').toStdString());
        const Outcome o = receive(k.arguments);
        EXPECT_EQ(o.exitCode, k.exitCode) << o.err.toStdString();
        const QString& usage = k.usageOnStdout ? o.out : o.err;
        const QString& other = k.usageOnStdout ? o.err : o.out;
        EXPECT_TRUE(usage.startsWith(QStringLiteral("uso: ctavrin-receive CPF_OU_CNPJ")))
            << usage.toStdString();
        EXPECT_TRUE(usage.contains(QStringLiteral("--config ARQUIVO")));
        EXPECT_TRUE(usage.contains(QStringLiteral("64 linha de comando")));
        EXPECT_TRUE(other.isEmpty()) << other.toStdString();
    }
}

// The runs follow one another on one database, so each finds what the earlier ones wrote.
TEST_F(ReceiveCliSamples, ExitStatusAndSummaryLine) {
    const QString foreign = dir.filePath(QStringLiteral("foreign.ini"));
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Geral]\r\nIdioma=pt\r\n");
    }
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));

    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString out;       // the whole standard output
        const char* inErr; // a part of standard error
    } const cases[] = {
        {"new operations",
         {"12345678000195", "--config", config},
         0,
         "Operações na resposta: 3; novas gravadas: 3; já registradas: 0; títulos gravados: 12\n",
         ""},
        {"the same again",
         {"12345678000195", "--config", config},
         0,
         "Operações na resposta: 3; novas gravadas: 0; já registradas: 3; títulos gravados: 0\n",
         ""},
        {"the tax number punctuated, as the window takes it",
         {"12.345.678/0001-95", "--config", config},
         0,
         "Operações na resposta: 3; novas gravadas: 0; já registradas: 3; títulos gravados: 0\n",
         ""},
        {"an operation without titles",
         {"--config", config, "98765432000198"},
         0,
         "Operações na resposta: 2; novas gravadas: 2; já registradas: 0; títulos gravados: 3\n",
         ""},
        {"unknown assignor", {"11111111111", "--config", config}, 2, "", "Cedente não Localidado"},
        {"database missing", {"12345678909", "--config", missingDb}, 1, "", "none.fdb"},
        {"no tax number", {"--config", config}, 64, "", "uso: ctavrin-receive"},
        {"a tax number of 4 digits",
         {"1.234", "--config", config},
         1,
         "",
         "\"1.234\" tem 4 dígitos; um CPF tem 11 e um CNPJ tem 14. Confira o número do cedente. "
         "Nada foi enviado ao serviço."},
        {"a letter among the check digits",
         {"12.345.678/0001-9O", "--config", config},
         1,
         "",
         "\"12.345.678/0001-9O\" não é um CNPJ: os dois últimos caracteres"},
        {"another program's file",
         {"12345678909", "--config", foreign},
         1,
         "",
         "não tem a seção [Parametros do Sistema]: não é um arquivo de configuração deste "
         "programa."},
        {"a settings file that cannot be read",
         {"12345678909", "--config", folder},
         1,
         "",
         "existe, mas não pode ser lido"},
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
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 5);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 15);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos where "
                                     "tax_document = '98765432000198'"),
              2);
}

// A database file that another program holds open with its embedded engine (the window, on
// the demo's file) is named as in use, not as missing.
TEST_F(ReceiveCliSamples, AnEmbeddedDatabaseHeldByAnotherProgramIsNamedAsInUse) {
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    ASSERT_FALSE(isql.isEmpty()) << "isql-fb (scripts/install-deps.sh installs it)";
    const QString database = dir.filePath(QStringLiteral("held.fdb"));
    ASSERT_TRUE(QFile::copy(db.Path(), database));
    const QString settings = dir.filePath(QStringLiteral("held.ini"));
    writeEmbeddedConfig(settings, demo.baseUrl(), database);
    // The other program: isql on the file, embedded, attached until its input closes.
    QProcess holder;
    holder.start(isql, {QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                        QStringLiteral("-password"), QStringLiteral("bluefjord"), database});
    ASSERT_TRUE(holder.waitForStarted());
    holder.write("select 'attached' from rdb$database;\n");
    QByteArray said;
    while (!said.contains("attached\n") && holder.waitForReadyRead(30000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("attached"))
        << said.toStdString() << holder.readAllStandardError().toStdString();

    const Outcome o =
        receive({QStringLiteral("12345678000195"), QStringLiteral("--config"), settings});
    holder.closeWriteChannel();
    holder.waitForFinished(30000);
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(
        QStringLiteral(
            "O banco \"%1\" está aberto por outro programa neste computador (no modo embutido, só "
            "um programa por vez abre o arquivo). Feche-o, ou use um servidor Firebird em \"Host "
            "Name (Servidor)\".")
            .arg(database)))
        << o.err.toStdString();
    EXPECT_FALSE(o.err.contains(QStringLiteral("não foi encontrado"))) << o.err.toStdString();
}

// An ordinary user opens a database file directly (an empty "HostTavrin"), as the demo's
// last hint does: the embedded engine keeps its locks in a folder of the user's own, not in
// the machine's /tmp/firebird, which such a user cannot write to.
TEST_F(ReceiveCliSamples, AnOrdinaryUserReceivesIntoADatabaseFileDirectly) {
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "takes root to run the program as another user";
    constexpr int kNobody = 65534;
    QTemporaryDir shared;
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::WriteOther | QFile::ExeOther));
    const QString database = shared.filePath(QStringLiteral("own.fdb"));
    ASSERT_TRUE(QFile::copy(db.Path(), database));
    const QString settings = shared.filePath(QStringLiteral("own.ini"));
    writeEmbeddedConfig(settings, demo.baseUrl(), database);
    const QString state = shared.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(state));
    for (const QString& path : {database, settings, state})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    environment.insert(QStringLiteral("TMPDIR"), shared.path());
    ASSERT_TRUE(test::sanitizerFilesIn(environment, shared.path()));
    process.setProcessEnvironment(environment);
    process.start(setpriv,
                  {QStringLiteral("--reuid=%1").arg(kNobody),
                   QStringLiteral("--regid=%1").arg(kNobody), QStringLiteral("--clear-groups"),
                   QStringLiteral(CTAVRIN_RECEIVE), QStringLiteral("12.abc.345/01de-35"),
                   QStringLiteral("--config"), settings});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
              "Operações na resposta: 2; novas gravadas: 2; já registradas: 0; títulos "
              "gravados: 4\n");
    const QFileInfo locks(shared.filePath(QStringLiteral("ctavrin-firebird-%1").arg(kNobody)));
    EXPECT_TRUE(locks.isDir()) << "the engine's locks in the user's own folder";
    EXPECT_EQ(locks.ownerId(), static_cast<uint>(kNobody));
    EXPECT_EQ(selectCount(database, "select count(*) from operacoes_aditivos where "
                                    "tax_document = '12ABC34501DE35'"),
              2);
}

// Tax numbers as they are issued: an alphanumeric CNPJ typed in lower case with its
// punctuation and a CPF are sent and stored in their clean, upper-case form; a number whose
// check digits do not match is refused with the right ones named, and never sent.
TEST_F(ReceiveCliSamples, TaxNumbersAsTheyAreIssued) {
    struct Case {
        const char* typed;
        int exitCode;
        const char* sentAs; // the tax number in the query's path; empty: nothing sent
        const char* inErr;
    } const cases[] = {
        {"12.abc.345/01de-35", 0, "12ABC34501DE35", ""},
        {"123.456.789-09", 0, "12345678909", ""},
        {"12.345.678/0001-59", 1, "",
         "Os dígitos verificadores do CNPJ \"12.345.678/0001-59\" não conferem: para "
         "12.345.678/0001 eles seriam 95, e não 59."},
        {"12ABC34501DE53", 1, "", "para 12.ABC.345/01DE eles seriam 35, e não 53"},
        {"123.456.789-90", 1, "",
         "do CPF \"123.456.789-90\" não conferem: para 123.456.789 eles "
         "seriam 09, e não 90"},
        {"98765432000189", 1, "", "para 98.765.432/0001 eles seriam 98, e não 89"},
    };
    std::vector<std::string> sent;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        const Outcome o = receive({QStringLiteral("--json"), QString::fromUtf8(k.typed),
                                   QStringLiteral("--config"), config});
        EXPECT_EQ(o.exitCode, k.exitCode) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(k.inErr))) << o.err.toStdString();
        if (*k.sentAs == 0)
            continue;
        sent.push_back(std::string("/api/v1/operations/get/") + k.sentAs);
        const auto entry = JournalEntry::fromJson(o.out.trimmed().toUtf8());
        ASSERT_TRUE(entry) << o.out.toStdString();
        EXPECT_EQ(entry->cedente, QString::fromUtf8(k.sentAs));
    }
    EXPECT_EQ(demo.queryPaths(), sent);
    EXPECT_EQ(queryRows(db.Path(), QStringLiteral("select distinct tax_document from "
                                                  "operacoes_aditivos order by 1")),
              (std::vector<QStringList>{{QStringLiteral("12345678909")},
                                        {QStringLiteral("12ABC34501DE35")}}));
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos where operations_id "
                                     "in (8001, 8002)"),
              4);
}

// Several tax numbers in one call: received one after another on one login, one line each
// named by its tax number, and the status of the whole call from the worst of them; one that
// fails does not keep the others from running.
TEST_F(ReceiveCliSamples, SeveralAssignorsInOneCall) {
    const auto lineFor = [](const char* tax, int operations, int written, int recorded,
                            int titles) {
        return QStringLiteral("%1: Operações na resposta: %2; novas gravadas: %3; já "
                              "registradas: %4; títulos gravados: %5\n")
            .arg(QLatin1String(tax))
            .arg(operations)
            .arg(written)
            .arg(recorded)
            .arg(titles);
    };
    struct Case {
        const char* name;
        QStringList taxNumbers;
        int exitCode;
        QString out;
        QStringList inErr;
    } const cases[] = {
        {"one unknown, none failed",
         {"12345678000195", "11111111111", "98765432000198"},
         2,
         lineFor("12345678000195", 3, 3, 0, 12) + lineFor("11111111111", 0, 0, 0, 0) +
             lineFor("98765432000198", 2, 2, 0, 3),
         {"11111111111: Cedente não Localidado"}},
        {"one failed, one unknown",
         {"1.234", "11111111111", "12.345.678/0001-95", "12345678909"},
         1,
         lineFor("1.234", 0, 0, 0, 0) + lineFor("11111111111", 0, 0, 0, 0) +
             lineFor("12345678000195", 3, 0, 3, 0) + lineFor("12345678909", 1, 1, 0, 2),
         {"1.234: \"1.234\" tem 4 dígitos", "11111111111: Cedente não Localidado"}},
        {"all completed",
         {"12345678000195", "12345678909"},
         0,
         lineFor("12345678000195", 3, 0, 3, 0) + lineFor("12345678909", 1, 0, 1, 0),
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int logins = demo.loginCount();
        const Outcome o = receive(k.taxNumbers + QStringList{QStringLiteral("--config"), config});
        EXPECT_EQ(o.exitCode, k.exitCode) << o.err.toStdString();
        EXPECT_EQ(o.out, k.out);
        for (const QString& part : k.inErr)
            EXPECT_TRUE(o.err.contains(part)) << o.err.toStdString();
        EXPECT_EQ(demo.loginCount(), logins + 1) << "one login for the whole call";
    }
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 6);
}

// --json: one object per assignor, the journal's fields, read back as the journal's lines
// are; a refused tax number has its object too.
TEST_F(ReceiveCliSamples, JsonGivesOneObjectPerAssignor) {
    const Outcome o = receive({QStringLiteral("--json"), QStringLiteral("12.345.678/0001-95"),
                               QStringLiteral("11111111111"), QStringLiteral("1.234"),
                               QStringLiteral("--config"), config});
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    const QStringList lines = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << o.out.toStdString();
    struct Expected {
        const char* cedente;
        const char* resultado;
        std::vector<int> counts; // operacoes_resposta, novas, ja_registradas, titulos
        const char* inMessage;
    } const expected[] = {
        {"12345678000195", "concluida", {3, 3, 0, 12}, ""},
        {"11111111111", "cedente_nao_localizado", {0, 0, 0, 0}, ""},
        {"1.234", "erro", {0, 0, 0, 0}, "tem 4 dígitos"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].cedente);
        const auto entry = JournalEntry::fromJson(lines[i].toUtf8());
        ASSERT_TRUE(entry) << lines[i].toStdString();
        EXPECT_EQ(entry->cedente, QString::fromUtf8(expected[i].cedente));
        EXPECT_EQ(entry->programa, QStringLiteral("ctavrin-receive"));
        EXPECT_EQ(entry->resultado, QString::fromUtf8(expected[i].resultado));
        EXPECT_EQ((std::vector<int>{entry->operacoesResposta, entry->novas, entry->jaRegistradas,
                                    entry->titulos}),
                  expected[i].counts);
        EXPECT_TRUE(entry->mensagem.contains(QString::fromUtf8(expected[i].inMessage)));
        EXPECT_TRUE(entry->fim.isValid());
        EXPECT_LE(entry->inicio, entry->fim);
    }
    // One assignor alone: its object, never the line.
    const Outcome one = receive({QStringLiteral("12345678909"), QStringLiteral("--json"),
                                 QStringLiteral("--config"), config});
    EXPECT_EQ(one.exitCode, 0);
    const auto entry = JournalEntry::fromJson(one.out.trimmed().toUtf8());
    ASSERT_TRUE(entry) << one.out.toStdString();
    EXPECT_EQ(entry->novas, 1);
    EXPECT_EQ(entry->titulos, 2);
}

// Each run of ctavrin-receive leaves one line in the journal, whatever its end; a refusal
// before the run leaves none, and a journal that cannot be written fails nothing.
TEST_F(ReceiveCliSamples, EveryRunLeavesItsLineInTheJournal) {

    struct Case {
        const char* name;
        QStringList arguments;
        const char* resultado;   // nullptr: no line
        std::vector<int> counts; // operacoes_resposta, novas, ja_registradas, titulos
        const char* inMessage;
    } const cases[] = {
        {"completed", {"12.345.678/0001-95", "--config", config}, "concluida", {3, 3, 0, 12}, ""},
        {"unknown assignor",
         {"11111111111", "--config", config},
         "cedente_nao_localizado",
         {0, 0, 0, 0},
         ""},
        {"database missing",
         {"12345678909", "--config", missingDb},
         "erro",
         {0, 0, 0, 0},
         "none.fdb"},
        {"refused before the run", {"1.234", "--config", config}, nullptr, {}, ""},
    };
    int lines = journalLines();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        receive(k.arguments);
        if (k.resultado == nullptr) {
            EXPECT_EQ(journalLines(), lines);
            continue;
        }
        EXPECT_EQ(journalLines(), ++lines);
        const auto line = lastJournalLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->programa, QStringLiteral("ctavrin-receive"));
        EXPECT_EQ(line->resultado, QString::fromUtf8(k.resultado));
        EXPECT_EQ((std::vector<int>{line->operacoesResposta, line->novas, line->jaRegistradas,
                                    line->titulos}),
                  k.counts);
        EXPECT_TRUE(line->mensagem.contains(QString::fromUtf8(k.inMessage)))
            << line->mensagem.toStdString();
        EXPECT_EQ(line->mensagem.isEmpty(), *k.inMessage == 0);
        EXPECT_GE(line->inicio, before);
        EXPECT_LE(line->inicio, line->fim);
    }
    // Never a password or a token.
    QFile journal(Journal().path());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray all = journal.readAll();
    EXPECT_FALSE(all.contains("segredo"));
    EXPECT_FALSE(all.contains("bluefjord"));

    // A journal whose folder cannot be made: the run completes and says so once.
    QFile blocker(dir.filePath(QStringLiteral("state")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), blocker.fileName());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CTAVRIN_RECEIVE),
                  {QStringLiteral("12345678000195"), QStringLiteral("--config"), config});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(err.count(QStringLiteral("O histórico de recepções não pôde ser gravado")), 1)
        << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
              QStringLiteral("Operações na resposta: 3; novas gravadas: 0; já registradas: 3; "
                             "títulos gravados: 0\n"));
}

// Where the e-mail and password may go, through the real program: a login redirected to
// another server is refused and nothing reaches that server; http to another machine is
// refused unless the settings file allows it; a base URL without its scheme is refused.
// 0.0.0.0 reaches this machine's 127.0.0.1 without being written as loopback.
TEST(ReceiveCli, TheLoginGoesOnlyWhereItBelongs) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir dir;
    testing::FakeService service;
    testing::FakeService other;
    const std::string login = "/api/v1/auth/login";
    const std::string query = "/api/v1/operations/get/12345678000195";
    other.on("POST", login, {testing::Reply::json(R"({"access_token":"theirs"})")});
    service.on("GET", query, {testing::Reply::json(R"({"data":[[]],"status":200})")});
    auto config = [&](const char* name, const std::string& baseUrl, const QString& extra = {}) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        writeReceiveConfig(path, baseUrl, db.Path(), extra);
        return path;
    };
    auto viaAllAddresses = [&] {
        return "http://0.0.0.0:" + std::to_string(service.port()) + "/api/v1/";
    };
    const char* kNothingNew =
        "Operações na resposta: 0; novas gravadas: 0; já registradas: 0; títulos gravados: 0\n";

    struct Case {
        const char* name;
        std::vector<testing::Reply> loginReplies;
        QString config;
        int exitCode;
        QString out;
        std::string inErr;
        std::size_t requests; // what the service received
    } const cases[] = {
        {"a login redirected to another server",
         {testing::Reply::redirect(307, other.url(login))},
         config("redirect.ini", service.baseUrl()),
         1,
         "",
         "O serviço pediu que o login fosse enviado a outro servidor: de " + service.url(login) +
             " para " + other.url(login) + ". O e-mail e a senha não foram enviados para lá.",
         1},
        {"http to another machine",
         {testing::Reply::json(R"({"access_token":"tok"})")},
         config("http.ini", viaAllAddresses()),
         1,
         "",
         "usa http://, e o e-mail e a senha iriam sem criptografia pela rede até 0.0.0.0.",
         0},
        {"http allowed by the administrator",
         {testing::Reply::json(R"({"access_token":"tok"})")},
         config("allowed.ini", viaAllAddresses(), QStringLiteral("PermitirHttp=1\r\n")),
         0,
         kNothingNew,
         "",
         2},
        {"no scheme",
         {testing::Reply::json(R"({"access_token":"tok"})")},
         config("noscheme.ini", "127.0.0.1:" + std::to_string(service.port()) + "/api/v1/"),
         1,
         "",
         "não começa por https://. Escreva-o na forma https://servidor/api/v1/",
         0},
        {"http to this machine",
         {testing::Reply::json(R"({"access_token":"tok"})")},
         config("loopback.ini", service.baseUrl()),
         0,
         kNothingNew,
         "",
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        service.clearRequests();
        service.on("POST", login, k.loginReplies);
        const Outcome o =
            receive({QStringLiteral("12345678000195"), QStringLiteral("--config"), k.config});
        EXPECT_EQ(o.exitCode, k.exitCode) << o.err.toStdString();
        EXPECT_EQ(o.out, k.out);
        EXPECT_TRUE(o.err.contains(QString::fromStdString(k.inErr))) << o.err.toStdString();
        EXPECT_EQ(service.requests().size(), k.requests);
    }
    EXPECT_TRUE(other.requests().empty());
}

// Each way the database can fail to open, or lack a table, is named in Portuguese with the
// setting to fix, and the engine's own text follows as the cause.
TEST(ReceiveCli, DatabaseFailuresNameTheSettingToFix) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    test::TempDatabase withoutTitles(QStringLiteral("DROP TABLE operacoes_titulos;\n"));
    ASSERT_TRUE(withoutTitles.Ok()) << withoutTitles.Output().toStdString();
    QTemporaryDir dir;
    demo::DemoService demo("robo@example.com", "segredo");
    demo.addSampleAssignors();
    demo.start();
    const QString notADatabase = dir.filePath(QStringLiteral("notes.fdb"));
    {
        QFile f(notADatabase);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    auto config = [&](const char* name, const QString& host, const QString& path,
                      const QString& password = QStringLiteral("bluefjord")) {
        const QString file = dir.filePath(QString::fromUtf8(name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=robo@example.com"
                               "\r\nPassAut=segredo\r\nHostTavrin=%2\r\nBancoTavrin=%3\r\n"
                               "PassTavrin=%4\r\n")
                    .arg(QString::fromStdString(demo.baseUrl()), host, path, password)
                    .toUtf8());
        return file;
    };
    const QString unreachable = QStringLiteral("127.0.0.1/%1").arg(test::closedPort());
    const QString server = test::serverHost();
    struct Case {
        const char* name;
        QString config;
        QString inErr;
        const char* engine; // a part of the engine's own text, kept as the cause, if any
    } const cases[] = {
        {"the server does not answer", config("host.ini", unreachable, db.Path()),
         QStringLiteral("O servidor do banco de dados não respondeu em \"%1\". Confira \"Host "
                        "Name (Servidor)\" (HostTavrin) na aba \"Configuração\"")
             .arg(unreachable),
         "network request"},
        {"the password is refused",
         config("password.ini", server, db.Path(), QStringLiteral("wrong")),
         QStringLiteral("O servidor do banco de dados recusou o usuário \"SYSDBA\" ou a sua "
                        "senha. Confira UserTavrin e PassTavrin no arquivo de configuração."),
         "user name and password"},
        {"no database file",
         config("missing.ini", server, dir.filePath(QStringLiteral("none.fdb"))),
         QStringLiteral("O banco de dados \"%1\" não foi encontrado no servidor \"%2\". Confira "
                        "\"Banco Tavrin\" (BancoTavrin)")
             .arg(dir.filePath(QStringLiteral("none.fdb")), server),
         "I/O error"},
        {"not a database", config("notadb.ini", server, notADatabase),
         QStringLiteral("O arquivo \"%1\" não é um banco de dados do Firebird").arg(notADatabase),
         "database"},
        {"a table missing", config("table.ini", server, withoutTitles.Path()),
         QStringLiteral("O banco de dados não tem a tabela operacoes_titulos, que o programa usa."),
         ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Outcome o =
            receive({QStringLiteral("12345678000195"), QStringLiteral("--config"), k.config});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.err.contains(k.inErr)) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(k.engine))) << o.err.toStdString();
        // The engine's own text on a line of its own, labelled, right under the sentence.
        if (*k.engine) {
            EXPECT_TRUE(o.err.contains(QStringLiteral("\nDetalhe técnico: ")))
                << o.err.toStdString();
        }
        EXPECT_FALSE(o.err.contains(QStringLiteral("\n\n"))) << o.err.toStdString();
    }
}

// The database server lost while the service answers (the connection to it cut during the
// download): the run opens the connection again and writes everything; when the server does
// not come back, it says that the connection was lost, and writes nothing.
TEST(ReceiveCli, ADatabaseServerLostDuringTheDownloadIsReachedAgain) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir dir;
    test::TcpRelay relay(test::serverHost().section(QLatin1Char('/'), 1).toInt());
    testing::FakeService service;
    const std::string query = "/api/v1/operations/get/12345678000195";
    service.on("POST", "/api/v1/auth/login", {testing::Reply::json(R"({"access_token":"tok"})")});
    testing::Reply slow = testing::Reply::json(
        operationsResponse({sampleOperation(801, 2), sampleOperation(802, 1)}));
    // The cut below must come while the answer is still on its way: a delay that a loaded
    // machine's test thread still beats.
    slow.delay = std::chrono::seconds(5);
    service.on("GET", query, {slow});
    const QString config = dir.filePath(QStringLiteral("relay.ini"));
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=robo@example.com"
                               "\r\nPassAut=segredo\r\nHostTavrin=127.0.0.1/%2\r\nBancoTavrin=%3"
                               "\r\nPassTavrin=bluefjord\r\n")
                    .arg(QString::fromStdString(service.baseUrl()))
                    .arg(relay.port())
                    .arg(db.Path())
                    .toUtf8());
    }
    for (const bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack ? "back at once" : "not back");
        service.clearRequests();
        relay.setRefusing(false);
        QProcess process;
        process.start(QStringLiteral(CTAVRIN_RECEIVE),
                      {QStringLiteral("12345678000195"), QStringLiteral("--config"), config});
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(waitForRequest(service, query));
        // The download is under way: the server "stops".
        relay.setRefusing(!comesBack);
        relay.cutAll();
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (comesBack) {
            EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
            EXPECT_EQ(out, QStringLiteral("Operações na resposta: 2; novas gravadas: 2; já "
                                          "registradas: 0; títulos gravados: 3\n"));
            EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_titulos"), 3);
        } else {
            EXPECT_EQ(process.exitCode(), 1);
            EXPECT_TRUE(err.contains(QStringLiteral(
                "A conexão com o banco de dados caiu enquanto o serviço respondia, e o servidor "
                "não voltou em 5 s: nada foi gravado.")))
                << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("Error reading data from the connection")) ||
                        err.contains(QStringLiteral("connection")))
                << err.toStdString();
        }
    }
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 2);
}

// An answer whose connection ends before its body is whole, every time it is asked for: the
// error says how far it came, not that the service did not answer; nothing is written.
TEST(ReceiveCli, ACutAnswerSaysHowFarItCame) {
    test::TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir dir;
    const testing::RawReply cut("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: 100000\r\n\r\n{\"data\":[[{\"id\":\"1\"");
    testing::RawHttpServer server{
        {testing::RawReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           "Content-Length: 25\r\n\r\n{\"access_token\":\"abc123\"}"),
         cut, cut, cut, cut}};
    const QString config = dir.filePath(QStringLiteral("cut.ini"));
    writeReceiveConfig(config, server.url("/api/v1/"), db.Path());

    const Outcome o =
        receive({QStringLiteral("12345678000195"), QStringLiteral("--config"), config});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.contains(QStringLiteral(
        "A resposta do serviço chegou cortada depois de 4 tentativas: a conexão terminou depois "
        "de 19 bytes, antes do fim.")))
        << o.err.toStdString();
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(selectCount(db.Path(), "select count(*) from operacoes_aditivos"), 0);
}

} // namespace
} // namespace ctavrin::e2e
