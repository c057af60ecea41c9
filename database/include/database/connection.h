#pragma once

#include "database/errors.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>

class QSqlError;

namespace ctavrin {

// Which Firebird client library the driver uses (the window's FBDriverLink1). The file in
// VendorLib is loaded when it exists; otherwise the system's libfbclient.so.2. The Qt
// Firebird driver links the client by its soname, so a copy loaded here first is the one
// it uses. Once a client is loaded it stays for the life of the process.
class ClientLibrary {
public:
    static const char* const SystemLibrary; // "libfbclient.so.2"

    void SetVendorLib(const QString& path) { m_vendorLib = path; }
    const QString& VendorLib() const { return m_vendorLib; }

    // Loads the client unless one is loaded already. Throws Error naming the file and the
    // loader's reason when it cannot be loaded.
    void Load() const;

    // The file of the client library this process has loaded; empty when none is.
    static QString LoadedPath();

    // Stops the client's threads (and the embedded engine's) before the process ends, so
    // that nothing of it still runs while the process exits. Call it once every
    // connection is closed; nothing happens when no client was loaded.
    static void Shutdown();

    // Cancels the statement that the attachment (TConnection::Attachment) runs now, from any
    // thread: it ends with the engine's "operation was cancelled", a lock it waits on
    // included. When none runs, the attachment's next call is the one cancelled. False when
    // no client is loaded or it has no cancellation.
    static bool CancelOperation(unsigned int attachment);
    // Closes the client's side of the attachment at once, from any thread: what it runs
    // ends with a lost connection, and what its transactions had not committed the server
    // rolls back on its own, as when the program ends; nothing waits for that. A commit
    // under way is not let end: call it only when none is. False when no client is loaded.
    static bool AbortAttachment(unsigned int attachment);

private:
    QString m_vendorLib;
};

// The connection to the back office's database (the window's Tavrin). Its parameters are
// name=value entries: "User_Name", "Password", "Server" (host, optionally "host/port") and
// "DataBase" (the path on that host). Without "Server" the path is opened on this machine
// by the embedded engine. The connection never prompts for a login. Without an explicit
// transaction every statement commits by itself.
//
// Threads: a Qt Sql connection belongs to the thread that opened it (a QSqlDatabase may be
// used only from the thread that created it), so a TConnection, and the working queries and
// writers over it, are used on that thread alone. The reception run packs its next
// statement on a thread of its own, but talks to the database only on the caller's.
class TConnection {
public:
    explicit TConnection(const ClientLibrary* clientLibrary = nullptr);
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Whether an engine's error text says that the connection to the server was lost (the
    // server stopped, or the network failed).
    static bool ConnectionLost(const QString& engineText);
    // Whether the text says the server cannot be reached now: the connection was lost, or a
    // new one was refused or got no answer (the server is stopped, or the network is down).
    static bool ServerAway(const QString& text);
    // Whether the engine's text says the statement was cancelled (CancelOperation, from
    // another thread): the run is being stopped, and nothing is to be tried again.
    static bool Cancelled(const QString& engineText);

    // Replaces the entry of that name; an empty value removes it.
    void SetParam(const QString& name, const QString& value);
    QString Param(const QString& name) const;
    const QStringList& Params() const { return m_params; }

    // Opens with the parameters held now. Throws Error with the cause.
    void Open();
    void Close();
    bool Connected() const;
    // Opens the connection if it is closed: every query and statement goes through here.
    void EnsureOpen();
    // After a long time away from the database (the login and the download): when the server
    // dropped the connection meanwhile (it stopped and its guardian started it again), opens
    // it anew, trying for up to `patience`. Throws Error, saying that the connection was lost
    // and did not come back, when it cannot; DatabaseError when the check fails otherwise.
    void ReconnectIfLost(std::chrono::milliseconds patience = std::chrono::seconds(5));
    // After a statement failed because the server dropped the connection (ConnectionLost):
    // lets the dead connection go and opens it once more with the same parameters. Throws
    // Error with the cause when it does not open.
    void Reconnect();
    // Lets the connection go at once, its open transaction with it (AbortAttachment): the
    // server rolls back what was not committed, and the program does not wait for that.
    // The next statement opens the connection anew.
    void Abandon();

    // Transactions for writers that need more than one statement to be atomic. While one
    // is open, every statement of this connection runs in it.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction; }
    void Savepoint(const QString& name);
    void RollbackToSavepoint(const QString& name);
    void ReleaseSavepoint(const QString& name);

    // The open connection, for queries. Call EnsureOpen first.
    QSqlDatabase Database() const;
    // The Firebird attachment of the open connection, for ClientLibrary::CancelOperation from
    // another thread; 0 while it is closed.
    unsigned int Attachment() const { return m_attachment.load(); }
    // Changes each time the connection opens; prepared statements of an older opening are
    // no longer valid.
    std::uint64_t Generation() const { return m_generation; }
    // Changes each time a transaction starts; statements prepared in an earlier one are
    // not kept past it.
    std::uint64_t TransactionId() const { return m_transactionId; }

private:
    void execute(const QString& statement);
    void discard();

    const ClientLibrary* m_clientLibrary;
    QString m_name; // the QSqlDatabase connection name, unique in the process
    QStringList m_params;
    bool m_inTransaction = false;
    std::uint64_t m_generation = 0;
    std::uint64_t m_transactionId = 0;
    std::atomic<unsigned int> m_attachment{0};
};

// The text of a database error as the user sees it: for the errors a person can act on (a
// table the database lacks, a lost connection) a sentence in Portuguese that names what to
// check, then the engine's own text.
QString errorText(const QSqlError& error);

// Messages of that form (sentences, then "\r\nDetalhe técnico: " and the engine's text)
// joined into one: every message's sentences first, then every technical detail, each in the
// order given, so that a box reads as sentences and keeps its details together at its end.
QString sentencesThenDetails(const QStringList& messages);

// "O banco de dados não tem a tabela <table>, que o programa usa..." (the database's path).
QString missingTableText(const QString& table);

// The text of a failed attach: the server unreachable, the user or password refused, the
// database file not found or no database, in Portuguese with the settings to check, then the
// engine's own text.
QString openFailure(const QSqlError& error, const QString& host, const QString& path,
                    const QString& user);

// An error the database engine raised, with its SQLCODE (-803 for a unique key, say; 0
// when the driver gave none).
class DatabaseError : public Error {
public:
    DatabaseError(const QString& text, int sqlCode)
        : Error(text.toStdString()), m_sqlCode(sqlCode) {}
    explicit DatabaseError(const QSqlError& error);
    int SqlCode() const { return m_sqlCode; }

private:
    int m_sqlCode;
};

// A transaction of the connection for as long as the guard lives: started by the
// constructor, ended by Commit or Rollback; rolled back when the guard goes away still open
// (an error unwinding), a failure of that rollback never hiding the error on its way.
class TTransaction {
public:
    explicit TTransaction(TConnection& connection);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

    void Commit();
    void Rollback();
    bool Active() const { return m_active; }

private:
    TConnection& m_connection;
    bool m_active = false;
};

// A savepoint inside the connection's open transaction: Release keeps what was done since,
// and a guard that goes away unreleased rolls back to it, quietly when an error is already
// on its way.
class SavepointScope {
public:
    SavepointScope(TConnection& connection, QString name);
    ~SavepointScope();
    SavepointScope(const SavepointScope&) = delete;
    SavepointScope& operator=(const SavepointScope&) = delete;

    void Release();

private:
    TConnection& m_connection;
    QString m_name;
    bool m_active = false;
};

} // namespace ctavrin
