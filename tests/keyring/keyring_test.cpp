// Where the passwords come from and where they go: systemd's credentials, a real Secret
// Service (gnome-keyring-daemon in a D-Bus session of the test's own: with-keyring.sh runs
// each test so), and the settings file; ctavrin-receive and the window's "Salvar".
//
// GLib's headers before Qt's (Qt's "signals" keyword).
#include <libsecret/secret.h>

#include "app/TForm1.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "core/journal.h"
#include "core/keyring.h"
#include "core/settings.h"
#include "database.h"
#include "demo_service.h"
#include "scoped_env.h"
#include "ui_TForm1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace ctavrin {
namespace {

// The demo service's account, and the test server's database password: neither may ever be
// written where a person or a log reads.
const QString kServicePassword = QStringLiteral("Cofre-Servico-4471");
const QString kDatabasePassword = QStringLiteral("bluefjord");
const char kEmail[] = "robo@example.com";
const QString kCedente = QStringLiteral("12345678000195");

// The keyring's password for a key of the settings file, when it holds one.
std::optional<QString> keptFor(const keyring::StoredPasswords& stored, const char* key) {
    const auto found = stored.passwords.find(QString::fromLatin1(key));
    return found == stored.passwords.end() ? std::nullopt : std::optional<QString>(found->second);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// The test runs where with-keyring.sh put it: a session bus, and a Secret Service on it.
void keyringRequired() {
    ASSERT_TRUE(keyring::hasSessionBus()) << "run under tests/keyring/with-keyring.sh (ctest does)";
}

struct Output {
    int status = -1;
    QString out;
    QString err;
};

// The built ctavrin-receive with the test's environment changed by `env`.
Output receive(const QStringList& arguments,
               const std::function<void(QProcessEnvironment&)>& env = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (env)
        env(environment);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CTAVRIN_RECEIVE), arguments);
    Output s;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "ctavrin-receive did not finish";
        return s;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    s.status = process.exitCode();
    s.out = QString::fromUtf8(process.readAllStandardOutput());
    s.err = QString::fromUtf8(process.readAllStandardError());
    return s;
}

// No password in what a person or a log reads: standard output and error, and the journal.
void withoutPasswords(const Output& s) {
    const QString journal = QString::fromUtf8(contents(Journal().path()));
    for (const QString& password : {kServicePassword, kDatabasePassword}) {
        EXPECT_FALSE(s.out.contains(password)) << s.out.toStdString();
        EXPECT_FALSE(s.err.contains(password)) << s.err.toStdString();
        EXPECT_FALSE(journal.contains(password)) << journal.toStdString();
    }
}

// Locks every collection of the keyring, as a screen lock or a timeout would.
void lockKeyring() {
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    GList* collections = secret_service_get_collections(service);
    ASSERT_TRUE(collections);
    const gint count = static_cast<gint>(g_list_length(collections));
    const gint locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    ASSERT_EQ(locked, count) << (error ? error->message : "");
}

// The window's message boxes, kept instead of shown (a real one would wait for a click).
struct Caixas : Dialogs {
    QStringList texts;
    void showMessage(const QString& text) override { texts << text; }
    void showError(const QString& text) override { texts << text; }
};

// Two settings files and the keyring, without programs.
class Chaveiro : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        keyringRequired();
    }
    QString file(const char* name, const QByteArray& passwords = {}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeFile(path,
                  "[Parametros do Sistema]\r\nBaseUrl=http://127.0.0.1:1/api/v1/\r\n" + passwords);
        return path;
    }
    QTemporaryDir dir;
};

// Each settings file has its own pair: its absolute path is the entry's name.
TEST_F(Chaveiro, EachSettingsFileKeepsItsOwnPasswords) {
    const QString a = file("a.ini");
    const QString b = file("b.ini");
    EXPECT_EQ(keyring::store(a, {{"PassAut", "senha-a"}, {"PassTavrin", "banco-a"}}), QString());
    EXPECT_EQ(keyring::store(b, {{"PassAut", "senha-b"}}), QString());
    // Named relatively, the same file.
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const keyring::StoredPasswords relative = keyring::read(QStringLiteral("./a.ini"));
    ASSERT_TRUE(QDir::setCurrent(current));
    EXPECT_EQ(keptFor(relative, "PassAut"), QStringLiteral("senha-a"));
    EXPECT_EQ(keptFor(relative, "PassTavrin"), QStringLiteral("banco-a"));
    const keyring::StoredPasswords storedB = keyring::read(b);
    EXPECT_EQ(keptFor(storedB, "PassAut"), QStringLiteral("senha-b"));
    EXPECT_FALSE(keptFor(storedB, "PassTavrin"));
    // Stored again: replaced, not added.
    EXPECT_EQ(keyring::store(b, {{"PassAut", "outra-b"}}), QString());
    EXPECT_EQ(keptFor(keyring::read(b), "PassAut"), QStringLiteral("outra-b"));
    EXPECT_EQ(keyring::erase(b), QString());
    EXPECT_FALSE(keptFor(keyring::read(b), "PassAut"));
    EXPECT_EQ(keptFor(keyring::read(a), "PassAut"), QStringLiteral("senha-a"));
}

// Credential, then keyring, then file; one final newline of a credential is not the
// password's.
TEST_F(Chaveiro, CredentialThenKeyringThenFile) {
    const QString path = file("c.ini", "PassAut=do-arquivo\r\nPassTavrin=banco-arquivo\r\n");
    Settings s = Settings::read(path, dir.path() + QLatin1Char('/'));
    EXPECT_EQ(s.passAut, QStringLiteral("do-arquivo"));
    EXPECT_EQ(s.passAutSource, Settings::PasswordSource::File);
    EXPECT_EQ(s.passTavrin, QStringLiteral("banco-arquivo"));

    ASSERT_EQ(keyring::store(path, {{"PassAut", "do-chaveiro"}}), QString());
    s = Settings::read(path, dir.path() + QLatin1Char('/'));
    EXPECT_EQ(s.passAut, QStringLiteral("do-chaveiro"));
    EXPECT_EQ(s.passAutSource, Settings::PasswordSource::Keyring);
    EXPECT_EQ(s.passTavrin, QStringLiteral("banco-arquivo"));
    EXPECT_EQ(s.passTavrinSource, Settings::PasswordSource::File);

    QTemporaryDir credentials;
    writeFile(credentials.filePath(QStringLiteral("PassAut")), "da-credencial\n\n");
    writeFile(credentials.filePath(QStringLiteral("PassTavrin")), "banco-credencial");
    ::test::ScopedEnv env("CREDENTIALS_DIRECTORY", QFile::encodeName(credentials.path()));
    s = Settings::read(path, dir.path() + QLatin1Char('/'));
    EXPECT_EQ(s.passAut, QStringLiteral("da-credencial\n"));
    EXPECT_EQ(s.passAutSource, Settings::PasswordSource::Credential);
    EXPECT_EQ(s.passTavrin, QStringLiteral("banco-credencial"));
    EXPECT_EQ(s.passTavrinSource, Settings::PasswordSource::Credential);
}

// A keyring that is locked, or a bus without a Secret Service, or no bus: the file's
// passwords, soon; storing fails with a reason, within the bound.
TEST_F(Chaveiro, LockedKeyringIsNoErrorWhenTheFileHasThePassword) {
    const QString path = file("d.ini", "PassAut=do-arquivo\r\n");
    ASSERT_EQ(keyring::store(path, {{"PassTavrin", "do-chaveiro"}}), QString());
    ASSERT_NO_FATAL_FAILURE(lockKeyring());
    QElapsedTimer clock;
    clock.start();
    const Settings s = Settings::read(path, dir.path() + QLatin1Char('/'));
    EXPECT_EQ(s.passAut, QStringLiteral("do-arquivo"));
    EXPECT_EQ(s.passTavrinSource, Settings::PasswordSource::Default);
    EXPECT_EQ(s.passTavrin, Settings().passTavrin);
    EXPECT_LT(clock.elapsed(), keyring::kWaitMs + 2000);
    clock.restart();
    const QString problem = keyring::store(path, {{"PassAut", "nova"}});
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_FALSE(problem.contains(QStringLiteral("nova")));
    EXPECT_LT(clock.elapsed(), keyring::kWaitMs + 2000) << problem.toStdString();
}

TEST_F(Chaveiro, NoSecretServiceOnTheBus) {
    // Before this process has reached any bus: GIO keeps the first it reaches.
    ::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS",
                          QFile::encodeName("unix:path=" + dir.filePath(QStringLiteral("none"))));
    const QString path = file("e.ini", "PassAut=do-arquivo\r\n");
    EXPECT_EQ(Settings::read(path, dir.path() + QLatin1Char('/')).passAut,
              QStringLiteral("do-arquivo"));
    EXPECT_FALSE(keyring::store(path, {{"PassAut", "nova"}}).isEmpty());
}

TEST_F(Chaveiro, NoSessionBus) {
    ::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    const QString path = file("f.ini", "PassAut=do-arquivo\r\n");
    EXPECT_EQ(Settings::read(path, dir.path() + QLatin1Char('/')).passAut,
              QStringLiteral("do-arquivo"));
    EXPECT_TRUE(keyring::store(path, {{"PassAut", "nova"}})
                    .contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
}

// ctavrin-receive against the demo service and a database on the test server.
class ReceiveChaveiro : public ::testing::Test {
protected:
    void SetUp() override {
        keyringRequired();
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        demo.addSampleAssignors();
        demo.start();
    }
    // The settings file with these lines for the passwords.
    void config(const QByteArray& passwords) {
        writeFile(path, QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=%1\r\nEmailAut=%2\r\n"
                                       "HostTavrin=%3\r\nBancoTavrin=%4\r\n")
                                .arg(QString::fromStdString(demo.baseUrl()),
                                     QString::fromLatin1(kEmail), test::serverHost(), db.Path())
                                .toUtf8() +
                            passwords);
    }

    test::TempDatabase db;
    QTemporaryDir dir;
    demo::DemoService demo{kEmail, kServicePassword.toStdString()};
    const QString path = dir.filePath(QStringLiteral("CTavrin.Ini"));
};

// systemd's LoadCredential=: the file holds no password (nor a wrong one matters), the run
// logs in and opens the database with the credentials; nothing prints them.
TEST_F(ReceiveChaveiro, LogsInWithSystemdCredentials) {
    config("PassAut=\r\nPassTavrin=errada\r\n");
    QTemporaryDir credentials;
    writeFile(credentials.filePath(QStringLiteral("PassAut")), kServicePassword.toUtf8() + "\n");
    writeFile(credentials.filePath(QStringLiteral("PassTavrin")),
              kDatabasePassword.toUtf8() + "\n");
    const auto withCredentials = [&](QProcessEnvironment& env) {
        env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    };
    const Output s = receive({kCedente, QStringLiteral("--config"), path}, withCredentials);
    EXPECT_EQ(s.status, 0) << s.err.toStdString();
    EXPECT_TRUE(s.out.contains(QStringLiteral("novas gravadas: 3"))) << s.out.toStdString();
    withoutPasswords(s);
    const Output json = receive(
        {kCedente, QStringLiteral("--config"), path, QStringLiteral("--json")}, withCredentials);
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    EXPECT_TRUE(json.out.startsWith(QLatin1Char('{'))) << json.out.toStdString();
    withoutPasswords(json);
    // Without them the file's passwords stand: no login.
    const Output without = receive({kCedente, QStringLiteral("--config"), path});
    EXPECT_EQ(without.status, 1) << without.out.toStdString();
    withoutPasswords(without);
}

// --save-passwords-to-keyring: the file then holds neither password, and a run logs in with
// the keyring's; a second call finds nothing to move. Nothing prints them.
TEST_F(ReceiveChaveiro, SavePasswordsToKeyringThenReceive) {
    config(
        ("PassAut=" + kServicePassword + "\r\nPassTavrin=" + kDatabasePassword + "\r\n").toUtf8());
    const Output save =
        receive({QStringLiteral("--save-passwords-to-keyring"), QStringLiteral("--config"), path});
    EXPECT_EQ(save.status, 0) << save.err.toStdString();
    EXPECT_TRUE(save.out.contains(QStringLiteral("PassAut, PassTavrin"))) << save.out.toStdString();
    withoutPasswords(save);
    const QByteArray after = contents(path);
    EXPECT_FALSE(after.contains(kServicePassword.toUtf8())) << after.constData();
    EXPECT_FALSE(after.contains(kDatabasePassword.toUtf8())) << after.constData();
    EXPECT_TRUE(after.contains("PassAut=\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("PassTavrin=\r\n")) << after.constData();
    const keyring::StoredPasswords readBack = keyring::read(path);
    EXPECT_EQ(keptFor(readBack, "PassAut"), kServicePassword);
    EXPECT_EQ(keptFor(readBack, "PassTavrin"), kDatabasePassword);

    const Output run =
        receive({kCedente, QStringLiteral("--config"), path, QStringLiteral("--json")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"novas\":3"))) << run.out.toStdString();
    withoutPasswords(run);

    const Output again =
        receive({QStringLiteral("--save-passwords-to-keyring"), QStringLiteral("--config"), path});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("Nenhuma senha"))) << again.out.toStdString();
    EXPECT_EQ(contents(path), after);
}

// No session bus, or a bus without a Secret Service: status 1, a Portuguese reason, and the
// file byte for byte as it was.
TEST_F(ReceiveChaveiro, SavePasswordsWithoutKeyringChangesNothing) {
    config(
        ("PassAut=" + kServicePassword + "\r\nPassTavrin=" + kDatabasePassword + "\r\n").toUtf8());
    const QByteArray before = contents(path);
    const auto withoutBus = [](QProcessEnvironment& env) {
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    };
    const Output s =
        receive({QStringLiteral("--save-passwords-to-keyring"), QStringLiteral("--config"), path},
                withoutBus);
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.err.contains(QStringLiteral("Não há chaveiro da sessão"))) << s.err.toStdString();
    EXPECT_TRUE(s.err.contains(QStringLiteral("Nada foi alterado"))) << s.err.toStdString();
    EXPECT_TRUE(s.out.isEmpty()) << s.out.toStdString();
    withoutPasswords(s);
    EXPECT_EQ(contents(path), before);

    const QString none = dir.filePath(QStringLiteral("no-bus"));
    const Output withoutService =
        receive({QStringLiteral("--save-passwords-to-keyring"), QStringLiteral("--config"), path},
                [&](QProcessEnvironment& env) {
                    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + none);
                });
    EXPECT_EQ(withoutService.status, 1);
    EXPECT_TRUE(withoutService.err.contains(QStringLiteral("Nada foi alterado")))
        << withoutService.err.toStdString();
    withoutPasswords(withoutService);
    EXPECT_EQ(contents(path), before);
    // A run without a bus still has the file's passwords.
    const Output run = receive({kCedente, QStringLiteral("--config"), path}, withoutBus);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    withoutPasswords(run);
}

// The command line: the option alone, or with --config; with a tax number or --json it is
// not one.
TEST(ReceiveChaveiroUsage, SaveToKeyringTakesNoTaxNumber) {
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--save-passwords-to-keyring"), kCedente},
          QStringList{QStringLiteral("--save-passwords-to-keyring"), QStringLiteral("--json")}}) {
        const Output s = receive(arguments);
        EXPECT_EQ(s.status, 64) << arguments.join(' ').toStdString();
        EXPECT_TRUE(s.err.startsWith(QStringLiteral("uso: ctavrin-receive")));
    }
    const Output help = receive({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QStringLiteral("--save-passwords-to-keyring")));
    const Output missing =
        receive({QStringLiteral("--save-passwords-to-keyring"), QStringLiteral("--config"),
                 QStringLiteral("/nenhum/CTavrin.Ini")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("não encontrado")))
        << missing.err.toStdString();
}
// Passwords moved to the keyring, and a run where the keyring cannot be read (no session bus,
// or the keyring locked): the run says where the passwords are and sends nothing, neither a
// login with an empty password nor an attachment to the database.
TEST_F(ReceiveChaveiro, PasswordsInAKeyringOutOfReachAreSaidAndNothingIsSent) {
    struct Case {
        const char* name;
        bool lock;
        const char* why;
    };
    const Case cases[] = {
        {"no session bus", false, "DBUS_SESSION_BUS_ADDRESS"},
        {"locked", true, "O chaveiro da sessão está trancado."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        config(("PassAut=" + kServicePassword + "\r\nPassTavrin=" + kDatabasePassword + "\r\n")
                   .toUtf8());
        ASSERT_EQ(receive({QStringLiteral("--save-passwords-to-keyring"),
                           QStringLiteral("--config"), path})
                      .status,
                  0);
        if (k.lock) {
            ASSERT_NO_FATAL_FAILURE(lockKeyring());
        }
        const int logins = demo.loginCount();
        const Output s =
            receive({kCedente, QStringLiteral("--config"), path}, [&](QProcessEnvironment& env) {
                if (!k.lock)
                    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            });
        EXPECT_EQ(s.status, 1) << s.out.toStdString();
        EXPECT_TRUE(s.err.contains(QStringLiteral("A senha de autenticação e a do banco estão no "
                                                  "chaveiro da sessão, que não está disponível "
                                                  "agora.")))
            << s.err.toStdString();
        EXPECT_TRUE(s.err.contains(QString::fromUtf8(k.why))) << s.err.toStdString();
        EXPECT_TRUE(s.err.contains(QStringLiteral("Nada foi enviado"))) << s.err.toStdString();
        EXPECT_EQ(demo.loginCount(), logins) << "no login with an empty password";
        withoutPasswords(s);
    }
}

// The window's "Salvar" on the offscreen platform: with a keyring the passwords go there and
// the file holds them empty, the tab says so, and the next window reads them back; without
// one they stay in the file.
class JanelaChaveiro : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
        writeFile(path,
                  QStringLiteral("[Parametros do Sistema]\r\nBaseUrl=http://127.0.0.1:1/api/v1/"
                                 "\r\nEmailAut=robo@example.com\r\nPassAut=antiga\r\n"
                                 "HostTavrin=%1\r\nBancoTavrin=%2\r\nPassTavrin=%3\r\n")
                      .arg(test::serverHost(), db.Path(), kDatabasePassword)
                      .toUtf8());
    }
    std::unique_ptr<TForm1> open() {
        const QString program = dir.filePath(QStringLiteral("ctavrin"));
        auto form =
            std::make_unique<TForm1>(QStringList{program}, program, std::make_unique<Caixas>());
        form->show();
        return form;
    }
    QTemporaryDir dir;
    test::TempDatabase db;
    const QString path = dir.filePath(QStringLiteral("CTavrin.Ini"));
};

TEST_F(JanelaChaveiro, SalvarKeepsThePasswordsInTheKeyring) {
    keyringRequired();
    {
        auto form = open();
        const Ui::TForm1& c = form->controls();
        EXPECT_EQ(c.lblSenhasConf->text(),
                  QStringLiteral("Senhas guardadas no arquivo de configuração"));
        EXPECT_EQ(c.edtPassAut->text(), QStringLiteral("antiga"));
        c.edtPassAut->setText(kServicePassword);
        c.Tb03->click();
        EXPECT_EQ(c.lblSenhasConf->text(),
                  QStringLiteral("Senhas guardadas no chaveiro da sessão"));
        EXPECT_TRUE(form->connection().Connected());
    }
    const QByteArray after = contents(path);
    EXPECT_TRUE(after.contains("PassAut=\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("PassTavrin=\r\n")) << after.constData();
    EXPECT_FALSE(after.contains(kServicePassword.toUtf8()));
    EXPECT_FALSE(after.contains(kDatabasePassword.toUtf8()));
    const keyring::StoredPasswords readBack = keyring::read(path);
    EXPECT_EQ(keptFor(readBack, "PassAut"), kServicePassword);
    EXPECT_EQ(keptFor(readBack, "PassTavrin"), kDatabasePassword);
    // The next window: the passwords from the keyring, and the database opens with them.
    auto form = open();
    EXPECT_EQ(form->controls().edtPassAut->text(), kServicePassword);
    EXPECT_EQ(form->currentSettings().passTavrin, kDatabasePassword);
    EXPECT_TRUE(form->connection().Connected());
    EXPECT_EQ(form->controls().lblSenhasConf->text(),
              QStringLiteral("Senhas guardadas no chaveiro da sessão"));
    // The label lies beside the other settings, inside the tab, clear of the file's name.
    const QRect label = form->controls().lblSenhasConf->geometry();
    EXPECT_TRUE(form->controls().TabSheet2->rect().contains(label));
    EXPECT_FALSE(label.intersects(form->controls().lblArquivoConf->geometry()));
}

// The passwords "Salvar" put in the keyring, and a window in a session without it: the tab
// says where they are and why they cannot be had; "Testar conexão" says the same and sends
// nothing; a password typed in the field is used as always.
TEST_F(JanelaChaveiro, AKeyringOutOfReachIsSaidOnTheTab) {
    keyringRequired();
    {
        auto form = open();
        form->controls().edtPassAut->setText(kServicePassword);
        form->controls().Tb03->click();
        ASSERT_EQ(form->controls().lblSenhasConf->text(),
                  QStringLiteral("Senhas guardadas no chaveiro da sessão"));
    }
    ::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    auto form = open();
    const Ui::TForm1& c = form->controls();
    EXPECT_EQ(c.edtPassAut->text(), QString());
    EXPECT_EQ(c.lblSenhasConf->text(),
              QStringLiteral("A senha está no chaveiro da sessão, que não está disponível agora"));
    EXPECT_TRUE(c.lblSenhasConf->toolTip().contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        << c.lblSenhasConf->toolTip().toStdString();
    const TForm1::ConnectionTestResult tested =
        TForm1::testConnection(form->currentSettings(), QString());
    EXPECT_FALSE(tested.serviceOk);
    EXPECT_FALSE(tested.databaseOk);
    EXPECT_TRUE(tested.text.startsWith(QStringLiteral(
        "A senha de autenticação e a do banco estão no chaveiro da sessão, que não está "
        "disponível agora.")))
        << tested.text.toStdString();
    EXPECT_FALSE(tested.text.contains(kServicePassword));
    c.edtPassAut->setText(kServicePassword);
    EXPECT_TRUE(form->currentSettings().passwordsOutOfReach().startsWith(
        QStringLiteral("A senha do banco está no chaveiro da sessão")))
        << "the database's is still out of reach; the typed one is not";
}

TEST_F(JanelaChaveiro, SalvarWithoutKeyringWritesTheFile) {
    ::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    auto form = open();
    const Ui::TForm1& c = form->controls();
    c.edtPassAut->setText(kServicePassword);
    c.Tb03->click();
    EXPECT_EQ(c.lblSenhasConf->text(),
              QStringLiteral("Senhas guardadas no arquivo de configuração"));
    const QByteArray after = contents(path);
    EXPECT_TRUE(after.contains(("PassAut=" + kServicePassword + "\r\n").toUtf8()))
        << after.constData();
    EXPECT_TRUE(after.contains(("PassTavrin=" + kDatabasePassword + "\r\n").toUtf8()))
        << after.constData();
}

} // namespace
} // namespace ctavrin
