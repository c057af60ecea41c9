#include "connection_setup.h"
#include "inifile.h"
#include "reception/connection.h"
#include "settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    EXPECT_TRUE(s.problema.isEmpty());
    EXPECT_TRUE(s.ultimosCedentes.isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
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
    Settings::writeRecent(path(),
                          {QStringLiteral("12345678909"), QStringLiteral("12345678000190")});
    Settings::writeWindow(path(), QString(), true, QStringLiteral("60,39,110"),
                          QStringLiteral("1,2,3"));
    Settings s = Settings::read(path(), QStringLiteral("/"));
    EXPECT_EQ(s.ultimosCedentes,
              QStringList({QStringLiteral("12345678909"), QStringLiteral("12345678000190")}));
    EXPECT_EQ(s.janela, QStringLiteral("900x500"));
    EXPECT_TRUE(s.janelaMaximizada);
    EXPECT_EQ(s.colunasOperacoes, QStringLiteral("60,39,110"));
    EXPECT_EQ(s.colunasTitulos, QStringLiteral("1,2,3"));

    Settings::writeWindow(path(), QStringLiteral("700x400"), false, {}, {});
    s = Settings::read(path(), QStringLiteral("/"));
    EXPECT_EQ(s.janela, QStringLiteral("700x400"));
    EXPECT_FALSE(s.janelaMaximizada);
    EXPECT_TRUE(contents().contains("UltimosCedentes=12345678909,12345678000190\r\n"));
}

// The connection takes the login, the server and the path from the settings; an empty
// server means the embedded engine (no "Server" entry at all).
TEST(ConnectionSetup, TakesTheDatabaseFromTheSettings) {
    Settings s;
    s.userTavrin = QStringLiteral("OPER");
    s.passTavrin = QStringLiteral("segredo");
    s.hostTavrin = QStringLiteral("db1/3051");
    s.bancoTavrin = QStringLiteral("/dados/factori.gdb");
    ctavrin::TConnection conexao;
    ctavrin::ConfiguraConexao(conexao, s);
    const std::pair<const char*, const char*> expected[] = {{"User_Name", "OPER"},
                                                            {"Password", "segredo"},
                                                            {"Server", "db1/3051"},
                                                            {"DataBase", "/dados/factori.gdb"}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(conexao.Param(QString::fromUtf8(name)), QString::fromUtf8(value)) << name;
    EXPECT_TRUE(ctavrin::MesmoBanco(conexao, s));
    Settings outro = s;
    outro.bancoTavrin = QStringLiteral("/dados/outro.gdb");
    EXPECT_FALSE(ctavrin::MesmoBanco(conexao, outro));
    outro = s;
    outro.passTavrin = QStringLiteral("outra");
    EXPECT_TRUE(ctavrin::MesmoBanco(conexao, outro)) << "the login is not the database";

    s.hostTavrin.clear();
    ctavrin::ConfiguraConexao(conexao, s);
    EXPECT_EQ(conexao.Param(QStringLiteral("Server")), QString());
    EXPECT_FALSE(conexao.Params().join(QLatin1Char('|')).contains(QStringLiteral("Server=")));
    EXPECT_TRUE(ctavrin::MesmoBanco(conexao, s));
}

} // namespace
