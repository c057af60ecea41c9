#include "database/connection.h"

#include "database/errors.h"
#include "database_errors.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <csignal>

namespace ctavrin {

namespace {

const QString kDriver = QStringLiteral("QIBASE");

QString entryName(const QString& entry) {
    return entry.section(QLatin1Char('='), 0, 0);
}

} // namespace

TConnection::TConnection(const ClientLibrary* clientLibrary)
    : m_clientLibrary(clientLibrary), m_params{QStringLiteral("DriverID=FB"),
                                               QStringLiteral("OSAuthent=No")} {
    static QAtomicInteger<int> counter;
    m_name = QStringLiteral("cTavrin#%1").arg(++counter);
}

TConnection::~TConnection() {
    Close();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

void TConnection::SetParam(const QString& name, const QString& value) {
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
    const KeepSignalHandlers keep;
    if (m_clientLibrary)
        m_clientLibrary->Load();
    else
        ClientLibrary().Load();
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
    if (db.databaseName().isEmpty())
        throw Error("Nenhum caminho de banco de dados foi informado");
    if (!db.open())
        giveUp(openFailure(db.lastError(), db.hostName(), db.databaseName(), db.userName()));
    // The driver's handle is the attachment's (isc_db_handle, an unsigned int).
    const QVariant handle = db.driver()->handle();
    m_attachment = handle.isValid() && handle.metaType().sizeOf() == sizeof(unsigned int)
                       ? *static_cast<const unsigned int*>(handle.constData())
                       : 0;
    m_inTransaction = false;
    ++m_generation;
}

void TConnection::Close() {
    if (!QSqlDatabase::contains(m_name))
        return;
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    m_attachment = 0;
    if (db.isOpen()) {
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
    if (!Connected() || m_inTransaction)
        return;
    QString lost;
    {
        QSqlQuery probe(Database());
        if (probe.exec(QStringLiteral("select 1 from rdb$database")))
            return;
        lost = engineText(probe.lastError());
        if (!ConnectionLost(lost))
            throw DatabaseError(probe.lastError());
    }
    discard();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        try {
            Open();
            return;
        } catch (const Error& e) {
            if (clock.elapsed() >= patience.count())
                throw Error(
                    sentencesThenDetails(
                        {QStringLiteral("A conexão com o banco de dados caiu enquanto o serviço "
                                        "respondia, e o servidor não voltou em %1 s: nada foi "
                                        "gravado. Tente de novo quando o Firebird estiver no "
                                        "ar.\r\nDetalhe técnico: %2")
                             .arg(patience.count() / 1000)
                             .arg(lost),
                         QString::fromStdString(e.what())})
                        .toStdString());
        }
        QThread::msleep(200);
    }
}

void TConnection::discard() {
    m_attachment = 0;
    // The dead connection goes with its driver, which keeps the error for good.
    {
        QSqlDatabase db = Database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_inTransaction = false;
    ++m_generation;
}

void TConnection::Reconnect() {
    discard();
    Open();
}

void TConnection::Abandon() {
    if (!QSqlDatabase::contains(m_name))
        return;
    // The driver's detach then finds the port closed and returns at once; with the port
    // open it would refuse to leave an open transaction, or wait for its rollback.
    ClientLibrary::AbortAttachment(m_attachment.load());
    discard();
}

QSqlDatabase TConnection::Database() const {
    return QSqlDatabase::database(m_name, false);
}

void TConnection::StartTransaction() {
    EnsureOpen();
    if (m_inTransaction)
        throw Error("Já há uma transação aberta nesta conexão");
    QSqlDatabase db = Database();
    if (!db.transaction())
        throw DatabaseError(db.lastError());
    m_inTransaction = true;
    ++m_transactionId;
}

void TConnection::Commit() {
    if (!m_inTransaction)
        throw Error("Não há transação aberta nesta conexão");
    QSqlDatabase db = Database();
    m_inTransaction = false;
    if (!db.commit())
        throw DatabaseError(db.lastError());
}

void TConnection::Rollback() {
    if (!m_inTransaction)
        throw Error("Não há transação aberta nesta conexão");
    QSqlDatabase db = Database();
    m_inTransaction = false;
    if (!db.rollback())
        throw DatabaseError(db.lastError());
}

void TConnection::execute(const QString& statement) {
    if (!m_inTransaction)
        throw Error("Um ponto de salvamento precisa de uma transação aberta");
    QSqlQuery query(Database());
    if (!query.exec(statement))
        throw DatabaseError(query.lastError());
}

void TConnection::Savepoint(const QString& name) {
    execute(QStringLiteral("SAVEPOINT ") + name);
}

void TConnection::RollbackToSavepoint(const QString& name) {
    execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
}

void TConnection::ReleaseSavepoint(const QString& name) {
    execute(QStringLiteral("RELEASE SAVEPOINT ") + name);
}

} // namespace ctavrin
