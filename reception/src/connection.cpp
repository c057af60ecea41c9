/*
 * Wraps Qt's QIBASE driver for Firebird. TClientLibrary loads the Firebird client library once per
 * process with dlopen and can shut it down. TConnection owns a QSqlDatabase registered under a
 * name unique to it, built from "name=value" parameters, and opens it without letting the client
 * library keep its SIGINT and SIGTERM handlers. TConnection also tracks whether a transaction is
 * open and raises m_generation on each open, close and drop. TTransaction and TSavepoint begin in
 * their constructors and roll back on destruction unless committed or released. errorText and
 * openFailure put a Portuguese hint before the engine's text, and ReconnectIfLost reopens a
 * dropped connection within a time limit.
 */
#include "reception/connection.h"

#include "reception/errors.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <csignal>

#include <dlfcn.h>

namespace ctavrin {

namespace {

const QString kDriver = QStringLiteral("QIBASE");

// The one client library handle of the process; never closed.
void* g_client = nullptr;

QString entryName(const QString& entry) {
    // "Server=host" gives "Server", and an entry without '=' is its own name.
    return entry.section(QLatin1Char('='), 0, 0);
}

} // namespace

const char* const TClientLibrary::SystemLibrary = "libfbclient.so.2";

void TClientLibrary::Load() const {
    if (g_client)
        return;
    // The configured vendor library is used only when it is an existing file; otherwise the system
    // library name is handed to the dynamic loader.
    const bool own = !m_vendorLib.isEmpty() && QFileInfo(m_vendorLib).isFile();
    const QByteArray file = own ? QFile::encodeName(m_vendorLib) : QByteArray(SystemLibrary);
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here. RTLD_GLOBAL
    // lets libraries loaded later resolve symbols against this one.
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        // dlerror can return null, hence the fallback to an empty reason.
        const char* reason = dlerror();
        throw Error(
            QStringLiteral("Não foi possível carregar a biblioteca cliente do Firebird %1: %2")
                .arg(QFile::decodeName(file), QString::fromLocal8Bit(reason ? reason : ""))
                .toStdString());
    }
    // A library without isc_attach_database is closed and refused, so g_client only ever holds a
    // Firebird client.
    if (!dlsym(handle, "isc_attach_database")) {
        dlclose(handle);
        throw Error(QStringLiteral("Não foi possível carregar a biblioteca cliente do Firebird %1: "
                                   "o arquivo não é um cliente do Firebird")
                        .arg(QFile::decodeName(file))
                        .toStdString());
    }
    // The handle is stored only after both checks, so a failed Load leaves g_client null and the
    // next call tries again.
    g_client = handle;
}

void TClientLibrary::Shutdown() {
    if (!g_client)
        return;
    // int fb_shutdown(unsigned int timeout, const int reason); -3 is "application stopped".
    using ShutdownFunction = int (*)(unsigned int, int);
    // Nothing happens when no library is loaded or the library has no fb_shutdown.
    if (auto shutdown = reinterpret_cast<ShutdownFunction>(dlsym(g_client, "fb_shutdown")))
        shutdown(0, -3);
}

QString TClientLibrary::LoadedPath() {
    if (!g_client)
        return {};
    Dl_info info{};
    // dladdr on a symbol gives the file actually mapped, which may differ from the name asked for.
    // canonicalFilePath then resolves links, and it is empty if that file is gone.
    void* symbol = dlsym(g_client, "isc_attach_database");
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
}

namespace {

// The engine's and the driver's own texts of an error, one under the other.
QString engineText(const QSqlError& error) {
    const QString database = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (database.isEmpty())
        return driver;
    if (driver.isEmpty())
        return database;
    return database + QLatin1Char('\n') + driver;
}

bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}

// The part after the one that says `what`, without the engine's leading "-": the name the
// engine's message is about ("Table unknown - OPERACOES_TITULOS", or on lines of their own).
QString nameAfter(const QString& text, const QString& what) {
    static const QRegularExpression kParts(QStringLiteral("\n| - "));
    const QStringList lines = text.split(kParts);
    // The text is split on line breaks and on " - ". "Table unknown - OPERACOES_TITULOS" and
    // "Table unknown" followed by "-OPERACOES_TITULOS" on the next line both give
    // "OPERACOES_TITULOS".
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].contains(what, Qt::CaseInsensitive)) {
            QString name = lines[i + 1].trimmed();
            while (name.startsWith(QLatin1Char('-')))
                name.remove(0, 1);
            return name.trimmed();
        }
    return {};
}

// A sentence in Portuguese for the engine's errors that a person can act on, naming the
// setting to fix; empty for the others.
QString explanation(const QString& engine) {
    if (containsAny(engine, {"Table unknown"})) {
        // The name is lowercased for the message, and "pedida" takes its place when the engine's
        // text names no table.
        const QString table = nameAfter(engine, QStringLiteral("Table unknown")).toLower();
        return missingTableText(table.isEmpty() ? QStringLiteral("pedida") : table);
    }
    if (TConnection::ConnectionLost(engine))
        return QStringLiteral("A conexão com o banco de dados caiu: o servidor do Firebird parou "
                              "ou a rede falhou.");
    return {};
}

} // namespace

QString missingTableText(const QString& table) {
    return QStringLiteral("O banco de dados não tem a tabela %1, que o programa usa. Confira em "
                          "\"Banco Tavrin\" (BancoTavrin), na aba \"Configuração\", se este é o "
                          "banco da retaguarda.")
        .arg(table);
}

bool TConnection::ConnectionLost(const QString& engineText) {
    return containsAny(engineText, {"Error reading data from the connection",
                                    "Error writing data to the connection", "connection shutdown",
                                    "Connection lost to database", "connection lost"});
}

QString errorText(const QSqlError& error) {
    const QString engine = engineText(error);
    const QString sentence = explanation(engine);
    // The hint and the engine's text are joined by CRLF. Errors with no hint are reported as the
    // engine's text alone.
    return sentence.isEmpty() ? engine : sentence + QStringLiteral("\r\n") + engine;
}

QString openFailure(const QSqlError& error, const QString& host, const QString& path,
                    const QString& user) {
    const QString engine = engineText(error);
    QString sentence;
    // The checks run in this order and the first match wins, so a text matching several groups
    // gets the earliest sentence. Texts matching none fall back to explanation.
    if (containsAny(engine,
                    {"Unable to complete network request", "Failed to establish a connection",
                     "Connection refused", "No route to host"}))
        sentence = QStringLiteral("O servidor do banco de dados não respondeu em \"%1\". Confira "
                                  "\"Host Name (Servidor)\" (HostTavrin) na aba \"Configuração\" e "
                                  "se o Firebird está no ar nesse servidor.")
                       .arg(host);
    else if (containsAny(engine, {"user name and password are not defined", "login"}))
        sentence = QStringLiteral("O servidor do banco de dados recusou o usuário \"%1\" ou a sua "
                                  "senha. Confira UserTavrin e PassTavrin no arquivo de "
                                  "configuração.")
                       .arg(user);
    else if (containsAny(engine, {"not a valid database", "unsupported on-disk structure"}))
        sentence = QStringLiteral("O arquivo \"%1\" não é um banco de dados do Firebird que este "
                                  "servidor abra. Confira \"Banco Tavrin\" (BancoTavrin) na aba "
                                  "\"Configuração\".")
                       .arg(path);
    else if (containsAny(engine, {"I/O error", "No such file", "cannot find", "not found"}))
        sentence = QStringLiteral("O banco de dados \"%1\" não foi encontrado%2. Confira \"Banco "
                                  "Tavrin\" (BancoTavrin) na aba \"Configuração\".")
                       .arg(path, host.isEmpty() ? QString()
                                                 : QStringLiteral(" no servidor \"%1\"").arg(host));
    else
        sentence = explanation(engine);
    return sentence.isEmpty() ? engine : sentence + QStringLiteral("\r\n") + engine;
}

TDatabaseError::TDatabaseError(const QSqlError& error)
    : Error(errorText(error).toStdString()), m_sqlCode(error.nativeErrorCode().toInt()) {}

TTransaction::TTransaction(TConnection& connection) : m_connection(connection) {
    // If StartTransaction throws, the object is never built and its destructor does not run, so
    // nothing is rolled back.
    m_connection.StartTransaction();
    m_active = true;
}

TTransaction::~TTransaction() {
    if (!m_active)
        return;
    try {
        m_connection.Rollback();
    } catch (...) {
        // The error that unwinds is the one to report; a rollback that fails leaves the
        // transaction to the server, which undoes it when the connection goes.
    }
}

void TTransaction::Commit() {
    // The flag is cleared first, so a failing Commit is not followed by a second rollback from the
    // destructor.
    m_active = false;
    m_connection.Commit();
}

void TTransaction::Rollback() {
    m_active = false;
    m_connection.Rollback();
}

TSavepoint::TSavepoint(TConnection& connection, QString name)
    : m_connection(connection), m_name(std::move(name)) {
    m_connection.Savepoint(m_name);
    m_active = true;
}

TSavepoint::~TSavepoint() {
    if (!m_active)
        return;
    try {
        // Without Release, the work since the savepoint is undone and the name is freed, while the
        // surrounding transaction goes on.
        m_connection.RollbackToSavepoint(m_name);
        m_connection.ReleaseSavepoint(m_name);
    } catch (...) {
        // As for TTransaction: the first error is the one that counts.
    }
}

void TSavepoint::Release() {
    m_active = false;
    m_connection.ReleaseSavepoint(m_name);
}

TConnection::TConnection(const TClientLibrary* clientLibrary)
    : m_clientLibrary(clientLibrary), m_params{QStringLiteral("DriverID=FB"),
                                               QStringLiteral("OSAuthent=No")} {
    // QSqlDatabase keeps connections by name across the process, so each TConnection takes a
    // distinct name: "cTavrin#1", "cTavrin#2" and so on.
    static QAtomicInteger<int> counter;
    m_name = QStringLiteral("cTavrin#%1").arg(++counter);
}

TConnection::~TConnection() {
    Close();
    // removeDatabase runs only after Close, once this object's own handle has gone out of scope.
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

void TConnection::SetParam(const QString& name, const QString& value) {
    // Every entry with this name, in any case, is replaced. An empty value only removes the
    // entries, and Param then returns an empty string.
    m_params.removeIf([&](const QString& entry) {
        return entryName(entry).compare(name, Qt::CaseInsensitive) == 0;
    });
    if (!value.isEmpty())
        m_params.append(name + QLatin1Char('=') + value);
}

QString TConnection::Param(const QString& name) const {
    for (const QString& entry : m_params)
        if (entryName(entry).compare(name, Qt::CaseInsensitive) == 0)
            return entry.section(QLatin1Char('='), 1);
    return {};
}

namespace {

// The client library takes SIGINT and SIGTERM over at its first attachment, to close every
// connection of the process when they come. What those signals do is the program's to say
// (stop a run at an operation, for one), so the handlers in place before are put back.
class KeepSignalHandlers {
public:
    KeepSignalHandlers() {
        ::sigaction(SIGINT, nullptr, &m_interrupt);
        ::sigaction(SIGTERM, nullptr, &m_terminate);
    }
    ~KeepSignalHandlers() {
        ::sigaction(SIGINT, &m_interrupt, nullptr);
        ::sigaction(SIGTERM, &m_terminate, nullptr);
    }
    KeepSignalHandlers(const KeepSignalHandlers&) = delete;
    KeepSignalHandlers& operator=(const KeepSignalHandlers&) = delete;

private:
    struct sigaction m_interrupt {};
    struct sigaction m_terminate {};
};

} // namespace

void TConnection::Open() {
    if (Connected())
        return;
    // keep's destructor puts the handlers back whether Open returns or throws.
    const KeepSignalHandlers keep;
    if (m_clientLibrary)
        m_clientLibrary->Load();
    else
        TClientLibrary().Load();
    if (!QSqlDatabase::contains(m_name))
        QSqlDatabase::addDatabase(kDriver, m_name);
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // A driver keeps the error of a failed open for good, so a failed attempt gives its
    // driver up and the next attempt starts with a fresh one.
    auto giveUp = [&](const QString& cause) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw Error(cause.toStdString());
    };
    // A missing driver, or one still holding an earlier error, is given up before it is
    // configured.
    if (!db.isValid() || !db.driver() || db.driver()->lastError().isValid()) {
        QString cause = db.isValid() ? errorText(db.lastError()) : QString();
        if (cause.isEmpty())
            cause = QStringLiteral("o driver Firebird do Qt (%1) não está disponível").arg(kDriver);
        giveUp(cause);
    }
    // An empty host opens the path on this machine; "host/port" names a port.
    db.setHostName(Param(QStringLiteral("Server")));
    db.setDatabaseName(Param(QStringLiteral("DataBase")));
    db.setUserName(Param(QStringLiteral("User_Name")));
    db.setPassword(Param(QStringLiteral("Password")));
    // An empty path throws before any attempt, and the registered driver is kept.
    if (db.databaseName().isEmpty())
        throw Error("Nenhum caminho de banco de dados foi informado");
    if (!db.open())
        giveUp(openFailure(db.lastError(), db.hostName(), db.databaseName(), db.userName()));
    // A freshly opened connection has no transaction.
    m_inTransaction = false;
    ++m_generation;
}

void TConnection::Close() {
    if (!QSqlDatabase::contains(m_name))
        return;
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen()) {
        // An open transaction is rolled back before the connection closes.
        if (m_inTransaction)
            db.rollback();
        db.close();
    }
    m_inTransaction = false;
    ++m_generation;
}

bool TConnection::Connected() const {
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

void TConnection::EnsureOpen() {
    if (!Connected())
        Open();
}

void TConnection::ReconnectIfLost(std::chrono::milliseconds patience) {
    // A closed connection is left for EnsureOpen. A connection inside a transaction is never
    // reconnected, because a new attachment would not carry that transaction.
    if (!Connected() || m_inTransaction)
        return;
    QString lost;
    {
        QSqlQuery probe(Database());
        if (probe.exec(QStringLiteral("select 1 from rdb$database")))
            return;
        lost = engineText(probe.lastError());
        // Only a lost connection is handled here. Any other probe failure is thrown as it came.
        if (!ConnectionLost(lost))
            throw TDatabaseError(probe.lastError());
    }
    // The dead connection goes with its driver, which keeps the error for good.
    {
        // The handle lives in its own scope so no QSqlDatabase copy is alive when removeDatabase
        // runs.
        QSqlDatabase db = Database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    ++m_generation;
    QElapsedTimer clock;
    clock.start();
    // Open is retried every 200 ms until the patience runs out. With 10000 ms that is about 50
    // tries and the message says "10 s"; 1500 ms reads as "1 s".
    for (;;) {
        try {
            Open();
            return;
        } catch (const Error& e) {
            if (clock.elapsed() >= patience.count())
                throw Error(QStringLiteral("A conexão com o banco de dados caiu enquanto o "
                                           "serviço respondia, e o servidor não voltou em %1 s: "
                                           "nada foi gravado. Tente de novo quando o Firebird "
                                           "estiver no ar.\r\n%2\r\n%3")
                                .arg(patience.count() / 1000)
                                .arg(lost, QString::fromStdString(e.what()))
                                .toStdString());
        }
        QThread::msleep(200);
    }
}

QSqlDatabase TConnection::Database() const {
    return QSqlDatabase::database(m_name, false);
}

void TConnection::StartTransaction() {
    EnsureOpen();
    if (m_inTransaction)
        throw Error("Já há uma transação aberta nesta conexão");
    QSqlDatabase db = Database();
    // The transaction flag is set only after the driver has started one.
    if (!db.transaction())
        throw TDatabaseError(db.lastError());
    m_inTransaction = true;
    ++m_transactionId;
}

void TConnection::Commit() {
    if (!m_inTransaction)
        throw Error("Não há transação aberta nesta conexão");
    QSqlDatabase db = Database();
    // The flag is cleared before the call, so even a failed commit leaves the connection able to
    // start a new transaction.
    m_inTransaction = false;
    if (!db.commit())
        throw TDatabaseError(db.lastError());
}

void TConnection::Rollback() {
    if (!m_inTransaction)
        throw Error("Não há transação aberta nesta conexão");
    QSqlDatabase db = Database();
    m_inTransaction = false;
    if (!db.rollback())
        throw TDatabaseError(db.lastError());
}

void TConnection::execute(const QString& statement) {
    // A savepoint needs an open transaction, and this check makes each savepoint statement refuse
    // to run outside one.
    if (!m_inTransaction)
        throw Error("Um ponto de salvamento precisa de uma transação aberta");
    QSqlQuery query(Database());
    if (!query.exec(statement))
        throw TDatabaseError(query.lastError());
}

void TConnection::Savepoint(const QString& name) {
    // The name is joined into the statement as it is, without quoting.
    execute(QStringLiteral("SAVEPOINT ") + name);
}

void TConnection::RollbackToSavepoint(const QString& name) {
    execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
}

void TConnection::ReleaseSavepoint(const QString& name) {
    execute(QStringLiteral("RELEASE SAVEPOINT ") + name);
}

} // namespace ctavrin
