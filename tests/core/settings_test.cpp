#include "core/connection_setup.h"
#include "core/inifile.h"
#include "core/settings.h"
#include "database/connection.h"
#include "scoped_env.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <type_traits>
#include <variant>
#include <vector>

namespace {

using ctavrin::Settings;

class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("CTavrin.Ini")); }

    void write(const QByteArray& bytes) const {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray contents() const {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

// Without a file every setting takes its built-in value, the database beside the program.
TEST_F(SettingsTest, DefaultsWithoutAFile) {
    const Settings s = Settings::read(path(), QStringLiteral("/opt/ctavrin/"));
    EXPECT_EQ(s.baseUrl, QStringLiteral("https://backoffice.example.com/api/v1/"));
    EXPECT_EQ(s.emailAut, QStringLiteral("integracao@backoffice.example.com"));
    EXPECT_EQ(s.passAut, QStringLiteral("lupin805$%&"));
    EXPECT_EQ(s.hostTavrin, QStringLiteral("localhost"));
    EXPECT_EQ(s.bancoTavrin, QStringLiteral("/opt/ctavrin/factori.gdb"));
    EXPECT_EQ(s.userTavrin, QStringLiteral("SYSDBA"));
    EXPECT_EQ(s.passTavrin, QStringLiteral("bluefjord"));
    EXPECT_FALSE(s.permitirHttp);
    EXPECT_TRUE(s.problem.isEmpty());
    EXPECT_TRUE(s.ultimosCedentes.isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

// A value of the row's type that no row has as its default, and that its check takes: a
// path names a file that exists (the settings file itself).
void setSample(Settings& s, const Settings::Row& row, const QString& existingFile) {
    std::visit(
        [&](auto member) {
            using Value = std::remove_reference_t<decltype(s.*member)>;
            if constexpr (std::is_same_v<Value, QString>)
                s.*member = row.trimmed ? existingFile : QStringLiteral("valor de ") + row.key;
            else if constexpr (std::is_same_v<Value, bool>)
                s.*member = row.defaultText != QLatin1String("1");
            else if constexpr (std::is_same_v<Value, qint64>)
                s.*member = row.least + (row.most - row.least) / 2 + 1;
            else
                s.*member =
                    QStringList{QStringLiteral("12345678909"), QStringLiteral("11222333000181")};
        },
        row.member);
}

// The table itself: each key and member once; every row's value, written through the
// table, reads back into its member; the administrator's file gives every key but what the
// window remembers; "Salvar" writes the rows the tab shows, in their order, and no other. A
// new setting is one row of the table and is checked here at once.
TEST_F(SettingsTest, EveryRowOfTheTableWritesAndReadsBack) {
    const std::vector<Settings::Row>& rows = Settings::rows();
    std::vector<Settings::Member> members;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].key.toStdString());
        EXPECT_EQ(&Settings::row(rows[i].member), &rows[i]) << "a member bound to two rows";
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(rows[i].key.toLower(), rows[j].key.toLower()) << "a key written twice";
        members.push_back(rows[i].member);
    }
    write("[Parametros do Sistema]\r\n");
    Settings written;
    for (const Settings::Row& row : rows)
        setSample(written, row, path());
    written.write(path(), members);
    const QString admin = dir.filePath(QStringLiteral("admin.ini"));
    QFile::copy(path(), admin);

    const Settings back = Settings::read(path(), QStringLiteral("/opt/ctavrin/"));
    EXPECT_TRUE(back.problem.isEmpty()) << back.problem.toStdString();
    const QString user = dir.filePath(QStringLiteral("user.ini"));
    const Settings fromAdmin =
        Settings::read(ctavrin::SettingsFiles{user, admin, false}, QStringLiteral("/opt/ctavrin/"));
    const Settings defaults = Settings::read(user, QStringLiteral("/opt/ctavrin/"));
    for (const Settings::Row& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_EQ(back.text(row.member), written.text(row.member));
        EXPECT_NE(defaults.text(row.member), written.text(row.member))
            << "the sample is no default";
        EXPECT_EQ(fromAdmin.text(row.member), row.place == Settings::Place::Window
                                                  ? defaults.text(row.member)
                                                  : written.text(row.member));
    }

    ctavrin::IniFile form(dir.filePath(QStringLiteral("form.ini")));
    written.writeForm(form);
    QFile file(form.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray expected = "[Parametros do Sistema]\r\n";
    for (const Settings::Row& row : rows)
        if (row.place == Settings::Place::Form)
            expected += (row.key + QLatin1Char('=') + written.text(row.member)).toUtf8() + "\r\n";
    EXPECT_EQ(file.readAll(), expected);
}

// "LimiteRespostaMB": megabytes of 2^20 octets, 1024 when absent, 0 for no limit; a value
// that is no such number is a problem that names it, and the default stands meanwhile.
TEST_F(SettingsTest, ResponseLimitInMegabytes) {
    struct Case {
        const char* line;
        qint64 megabytes;
        std::uint64_t octets;
        bool problem;
    } const cases[] = {
        {"", 1024, std::uint64_t{1024} << 20, false},
        {"LimiteRespostaMB=100\r\n", 100, std::uint64_t{100} << 20, false},
        {"LimiteRespostaMB= 7 \r\n", 7, std::uint64_t{7} << 20, false},
        {"LimiteRespostaMB=0\r\n", 0, 0, false},
        {"LimiteRespostaMB=\r\n", 1024, std::uint64_t{1024} << 20, false},
        {"LimiteRespostaMB=1,5\r\n", 1024, std::uint64_t{1024} << 20, true},
        {"LimiteRespostaMB=-1\r\n", 1024, std::uint64_t{1024} << 20, true},
        {"LimiteRespostaMB=99999999999999\r\n", 1024, std::uint64_t{1024} << 20, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        write(QByteArray("[Parametros do Sistema]\r\nBaseUrl=https://x/api/v1/\r\n") + k.line);
        const Settings s = Settings::read(path(), QStringLiteral("/opt/ctavrin/"));
        EXPECT_EQ(s.limiteRespostaMB, k.megabytes);
        EXPECT_EQ(s.serviceSettings().maxResponseBytes, k.octets);
        EXPECT_EQ(!s.problem.isEmpty(), k.problem) << s.problem.toStdString();
        if (k.problem) {
            EXPECT_TRUE(s.problem.contains(QStringLiteral("LimiteRespostaMB")))
                << s.problem.toStdString();
        }
    }
}

// "CertificadoCA": a PEM file the service's certificate may chain to, besides the machine's
// store. One that is not there, or is a folder, is a problem that names the key.
TEST_F(SettingsTest, CertificadoCaNamesAReadableFile) {
    const QString pem = dir.filePath(QStringLiteral("empresa.pem"));
    {
        QFile f(pem);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN CERTIFICATE-----\n");
    }
    struct Case {
        QString value;
        bool problem;
    } const cases[] = {
        {QString(), false},
        {pem, false},
        {QStringLiteral(" ") + pem + QStringLiteral(" "), false},
        {dir.filePath(QStringLiteral("nenhum.pem")), true},
        {dir.path(), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value.toStdString());
        write("[Parametros do Sistema]\r\nCertificadoCA=" + k.value.toUtf8() + "\r\n");
        const Settings s = Settings::read(path(), QStringLiteral("/opt/ctavrin/"));
        EXPECT_EQ(!s.problem.isEmpty(), k.problem) << s.problem.toStdString();
        if (k.problem) {
            EXPECT_TRUE(s.problem.startsWith(QStringLiteral("O arquivo de \"CertificadoCA\"")))
                << s.problem.toStdString();
        } else {
            EXPECT_EQ(QString::fromStdString(s.serviceSettings().caFile), k.value.trimmed());
        }
    }
}

// "Salvar" writes the five fields in their order, keeps every other line, and makes a file
// that holds a password private; what it wrote reads back.
TEST_F(SettingsTest, WriteFormKeepsTheRestAndReadsBack) {
    struct Case {
        const char* passAut;
        const char* passTavrin;
        bool othersMayRead;
    } const cases[] = {{"p w", "", false}, {"", "db", false}, {"", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passAut);
        write("[Outra]\r\nX=1\r\n[Parametros do Sistema]\r\nUserTavrin=OPER\r\n");
        ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup |
                                                      QFileDevice::ReadOther));
        Settings s;
        s.baseUrl = QStringLiteral("https://h/api/v1/");
        s.emailAut = QStringLiteral("a@b.c");
        s.passAut = QString::fromUtf8(c.passAut);
        s.hostTavrin = QString();
        s.bancoTavrin = QStringLiteral("/dados/factori.gdb");
        s.passTavrin = QString::fromUtf8(c.passTavrin);
        ctavrin::IniFile ini(path());
        s.writeForm(ini);
        EXPECT_EQ(contents().toStdString(),
                  "[Outra]\r\nX=1\r\n[Parametros do Sistema]\r\nUserTavrin=OPER\r\n"
                  "BaseUrl=https://h/api/v1/\r\nEmailAut=a@b.c\r\nPassAut=" +
                      std::string(c.passAut) +
                      "\r\nHostTavrin=\r\nBancoTavrin=/dados/factori.gdb\r\n");
        const bool othersRead =
            QFile::permissions(path()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
        EXPECT_EQ(othersRead, c.othersMayRead);
        const Settings back = Settings::read(path(), QStringLiteral("/opt/"));
        EXPECT_EQ(back.baseUrl, s.baseUrl);
        EXPECT_EQ(back.passAut, s.passAut);
        EXPECT_EQ(back.hostTavrin, QString()) << "present but empty is not the default";
        EXPECT_EQ(back.bancoTavrin, s.bancoTavrin);
        EXPECT_EQ(back.userTavrin, QStringLiteral("OPER"));
        QFile::remove(path());
    }
}

// What the window remembers reads back as it was written; a size left out keeps the one
// remembered before.
TEST_F(SettingsTest, RecentNumbersAndWindowReadBack) {
    write("[Parametros do Sistema]\r\nJanela=900x500\r\n");
    Settings remembered;
    remembered.ultimosCedentes = {QStringLiteral("12345678909"), QStringLiteral("12345678000195")};
    remembered.janelaMaximizada = true;
    remembered.colunasOperacoes = QStringLiteral("60,39,110");
    remembered.colunasTitulos = QStringLiteral("1,2,3");
    remembered.write(path(), {&Settings::ultimosCedentes, &Settings::janelaMaximizada,
                              &Settings::colunasOperacoes, &Settings::colunasTitulos});
    Settings s = Settings::read(path(), QStringLiteral("/"));
    EXPECT_EQ(s.ultimosCedentes,
              QStringList({QStringLiteral("12345678909"), QStringLiteral("12345678000195")}));
    EXPECT_EQ(s.janela, QStringLiteral("900x500"));
    EXPECT_TRUE(s.janelaMaximizada);
    EXPECT_EQ(s.colunasOperacoes, QStringLiteral("60,39,110"));
    EXPECT_EQ(s.colunasTitulos, QStringLiteral("1,2,3"));

    s.janela = QStringLiteral("700x400");
    s.janelaMaximizada = false;
    s.write(path(), {&Settings::janela, &Settings::janelaMaximizada});
    s = Settings::read(path(), QStringLiteral("/"));
    EXPECT_EQ(s.janela, QStringLiteral("700x400"));
    EXPECT_FALSE(s.janelaMaximizada);
    EXPECT_TRUE(contents().contains("UltimosCedentes=12345678909,12345678000195\r\n"));
}

// Where the settings file is found, first match wins: "--config", then CTavrin.Ini beside
// the program when it exists, then the user's own under $XDG_CONFIG_HOME (~/.config when it
// is unset or not absolute). The administrator's file is never the one in use.
TEST(SettingsFilesTest, LookupOrder) {
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("bin/"));
    const QString config = root.filePath(QStringLiteral("xdg"));
    const QString admin = root.filePath(QStringLiteral("etc/CTavrin.Ini"));
    const QString beside = program + QStringLiteral("CTavrin.Ini");
    const QString named = root.filePath(QStringLiteral("named.ini"));
    const QString home = QDir::homePath() + QStringLiteral("/.config/CTavrin/CTavrin.Ini");
    const QString user = config + QStringLiteral("/CTavrin/CTavrin.Ini");
    ASSERT_TRUE(QDir().mkpath(program));
    struct Case {
        const char* name;
        QString option;
        bool besideExists;
        QByteArray xdg;
        QString expected;
        bool named;
    } const cases[] = {
        {"--config wins over the file beside", named, true, QFile::encodeName(config), named, true},
        {"beside the program when it exists", {}, true, QFile::encodeName(config), beside, false},
        {"else the user's own", {}, false, QFile::encodeName(config), user, false},
        {"XDG_CONFIG_HOME empty", {}, false, QByteArray(), home, false},
        {"XDG_CONFIG_HOME relative", {}, false, "rel/config", home, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const test::ScopedEnv xdg("XDG_CONFIG_HOME", k.xdg);
        QFile::remove(beside);
        if (k.besideExists) {
            QFile f(beside);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const auto files = ctavrin::SettingsFiles::find(k.option, program, admin);
        EXPECT_EQ(files.path, k.expected);
        EXPECT_EQ(files.named, k.named);
        EXPECT_EQ(files.adminDefaults, admin);
    }
    EXPECT_EQ(ctavrin::SettingsFiles::find({}, program).adminDefaults,
              QStringLiteral("/etc/ctavrin/CTavrin.Ini"));

    // A symbolic link beside the program is followed: in a loop with another it is there, the
    // file in use (reading it names it); to nothing it is no file.
    const QString other = program + QStringLiteral("outro.ini");
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "a loop of links" : "a link to nothing");
        for (const QString& p : {beside, other})
            QFile::remove(p);
        ASSERT_TRUE(QFile::link(other, beside));
        if (loop) {
            ASSERT_TRUE(QFile::link(beside, other));
        }
        EXPECT_EQ(ctavrin::SettingsFiles::find({}, program, admin).path == beside, loop);
    }

    // A first "Salvar" of the user's own file makes its folder; the file is made private.
    const test::ScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(config));
    QFile::remove(beside);
    const auto files = ctavrin::SettingsFiles::find({}, program, admin);
    ASSERT_TRUE(files.makeFolder());
    ctavrin::IniFile ini(files.path);
    Settings().writeForm(ini);
    EXPECT_EQ(QFile::permissions(files.path) & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser)
        << "readable and writable by its owner only";
    EXPECT_FALSE(QFile::exists(admin));
}

// The administrator's defaults are read first, and every key the file in use holds
// overrides them, one by one; what the window remembers of itself is the user's alone. An
// administrator's file that is not this program's stops the start as the user's would, and
// a file named by "--config" must exist (a symbolic link to nothing does not; one in a loop
// does, and cannot be read).
TEST_F(SettingsTest, AdministratorsDefaultsKeyByKey) {
    const QString admin = dir.filePath(QStringLiteral("admin.ini"));
    {
        QFile f(admin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Parametros do Sistema]\r\nBaseUrl=https://interno/api/v1/\r\n"
                "HostTavrin=db-central\r\nUserTavrin=OPER\r\nPermitirHttp=1\r\n"
                "UltimosCedentes=12345678909\r\nPassAut=\r\n");
    }
    write("[Parametros do Sistema]\r\nHostTavrin=db-filial\r\nPassAut=minha\r\n");
    const Settings s = Settings::read(ctavrin::SettingsFiles{path(), admin, false}, "/opt/");
    EXPECT_TRUE(s.problem.isEmpty()) << s.problem.toStdString();
    EXPECT_EQ(s.baseUrl, QStringLiteral("https://interno/api/v1/")) << "the administrator's";
    EXPECT_EQ(s.hostTavrin, QStringLiteral("db-filial")) << "the user's over it";
    EXPECT_EQ(s.passAut, QStringLiteral("minha"));
    EXPECT_EQ(s.userTavrin, QStringLiteral("OPER"));
    EXPECT_TRUE(s.permitirHttp);
    EXPECT_EQ(s.emailAut, Settings().emailAut) << "in neither file: the program's";
    EXPECT_EQ(s.bancoTavrin, QStringLiteral("/opt/factori.gdb"));
    EXPECT_TRUE(s.ultimosCedentes.isEmpty());

    // Without the user's file the administrator's settings stand alone.
    QFile::remove(path());
    EXPECT_EQ(Settings::read(ctavrin::SettingsFiles{path(), admin, false}, "/").hostTavrin,
              QStringLiteral("db-central"));

    const QString nothing = dir.filePath(QStringLiteral("link-to-nothing.ini"));
    const QString loop = dir.filePath(QStringLiteral("loop.ini"));
    struct Problem {
        const char* name;
        ctavrin::SettingsFiles files;
        QString expected;
    } const problems[] = {
        {"the administrator's is another program's file",
         {path(), path() + QStringLiteral(".foreign"), false},
         QStringLiteral("O arquivo de configuração ") + path() +
             QStringLiteral(".foreign não tem a seção [Parametros do Sistema]")},
        {"the named file is missing",
         {path(), admin, true},
         QStringLiteral("Arquivo de configuração não encontrado: ") + path()},
        {"the named file is a link to nothing",
         {nothing, admin, true},
         QStringLiteral("Arquivo de configuração não encontrado: ") + nothing},
        {"the named file is a loop of links",
         {loop, admin, true},
         QStringLiteral("O arquivo de configuração ") + loop +
             QStringLiteral(" existe, mas não pode ser lido (laço de links simbólicos)")},
        {"the file in use is a loop of links",
         {loop, admin, false},
         QStringLiteral("O arquivo de configuração ") + loop +
             QStringLiteral(" existe, mas não pode ser lido (laço de links simbólicos)")},
    };
    {
        QFile f(path() + QStringLiteral(".foreign"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Geral]\r\nIdioma=pt\r\n");
    }
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nada.ini")), nothing));
    ASSERT_TRUE(QFile::link(loop + QStringLiteral(".2"), loop));
    ASSERT_TRUE(QFile::link(loop, loop + QStringLiteral(".2")));
    for (const Problem& k : problems) {
        SCOPED_TRACE(k.name);
        const QString problem = Settings::read(k.files, "/").problem;
        EXPECT_TRUE(problem.startsWith(k.expected)) << problem.toStdString();
    }
}

// The connection takes the login, the server and the path from the settings; an empty
// server means the embedded engine (no "Server" entry at all).
TEST(ConnectionSetup, TakesTheDatabaseFromTheSettings) {
    Settings s;
    s.userTavrin = QStringLiteral("OPER");
    s.passTavrin = QStringLiteral("segredo");
    s.hostTavrin = QStringLiteral("db1/3051");
    s.bancoTavrin = QStringLiteral("/dados/factori.gdb");
    ctavrin::TConnection connection;
    ctavrin::configureConnection(connection, s);
    const std::pair<const char*, const char*> expected[] = {{"User_Name", "OPER"},
                                                            {"Password", "segredo"},
                                                            {"Server", "db1/3051"},
                                                            {"DataBase", "/dados/factori.gdb"}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(connection.Param(QString::fromUtf8(name)), QString::fromUtf8(value)) << name;
    EXPECT_TRUE(ctavrin::sameDatabase(connection, s));
    Settings changed = s;
    changed.bancoTavrin = QStringLiteral("/dados/outro.gdb");
    EXPECT_FALSE(ctavrin::sameDatabase(connection, changed));
    changed = s;
    changed.passTavrin = QStringLiteral("outra");
    EXPECT_TRUE(ctavrin::sameDatabase(connection, changed)) << "the login is not the database";

    s.hostTavrin.clear();
    ctavrin::configureConnection(connection, s);
    EXPECT_EQ(connection.Param(QStringLiteral("Server")), QString());
    EXPECT_FALSE(connection.Params().join(QLatin1Char('|')).contains(QStringLiteral("Server=")));
    EXPECT_TRUE(ctavrin::sameDatabase(connection, s));
}

// The driver's time-zone note (Qt 6.8 with a Firebird 3 database) is dropped; everything
// else, its other warnings included, goes on to where it went before.
TEST(ConnectionSetup, TheDriversTimeZoneNoteIsKeptOffStandardError) {
    static QStringList heard;
    heard.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { heard << text; });
    ctavrin::quietDriverNoise();
    const QLoggingCategory driver("qt.sql.ibase");
    qCWarning(driver).noquote()
        << "Table 'RDB$TIME_ZONES' not found - not timezone support available";
    qCWarning(driver).noquote() << "Unable to open database";
    const QLoggingCategory other("ctavrin.other");
    qCWarning(other).noquote() << "RDB$TIME_ZONES elsewhere";
    qInstallMessageHandler(before);
    EXPECT_EQ(heard, (QStringList{"Unable to open database", "RDB$TIME_ZONES elsewhere"}));
}

} // namespace
