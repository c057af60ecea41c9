/*
 * Tests the Firebird connection wrapper: parameter editing, the error text for each way opening
 * can fail, and retry after a failure. It checks server and embedded paths, and which client
 * library gets loaded. Library choice runs in a separate probe process, since one process keeps
 * the first library it loads. The last test abandons connections whose transactions are still
 * open, once from another thread while a statement is blocked on a row lock, and checks the
 * uncommitted rows are gone.
 */
#include "database.h"
#include "database/connection.h"
#include "database/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ctavrin::test {
namespace {

TEST(ConnectionParams, SetReplacesAndEmptyRemoves) {
    TConnection connection;
    // A new connection starts with two fixed entries and nothing else.
    EXPECT_EQ(connection.Params(), (QStringList{"DriverID=FB", "OSAuthent=No"}));
    connection.SetParam(QStringLiteral("Server"), QStringLiteral("db1"));
    connection.SetParam(QStringLiteral("DataBase"), QStringLiteral("/data/factori.gdb"));
    // Keys match case-insensitively: "server" replaces the existing Server entry instead of adding
    // one.
    connection.SetParam(QStringLiteral("server"), QStringLiteral("db2"));
    EXPECT_EQ(connection.Param(QStringLiteral("Server")), QStringLiteral("db2"));
    // Two defaults plus DataBase and Server make four.
    EXPECT_EQ(connection.Params().size(), 4);
    // An empty value deletes the key; the remaining entries keep their order.
    connection.SetParam(QStringLiteral("Server"), QString());
    EXPECT_EQ(connection.Params(),
              (QStringList{"DriverID=FB", "OSAuthent=No", "DataBase=/data/factori.gdb"}));
}

// Each way a start can fail gives an error whose text tells the cause.
TEST(ConnectionFailure, CauseIsInTheMessage) {
    TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    // A file name next to the real database that does not exist.
    const QString missing = QDir(QFileInfo(db.Path()).path()).filePath(QStringLiteral("none.fdb"));
    struct Case {
        const char* name;
        QString server;
        QString path;
        QString password;
        // cause is matched case-insensitively anywhere in the error text; the no-path case expects
        // a message of the program's own.
        const char* cause;
    } cases[] = {
        {"wrong path on the server", serverHost(), missing, "bluefjord", "none.fdb"},
        {"wrong path embedded", "", missing, "bluefjord", "none.fdb"},
        {"wrong password", serverHost(), db.Path(), "not-the-password", "password"},
        {"server down", QStringLiteral("127.0.0.1/%1").arg(closedPort()), db.Path(), "bluefjord",
         "network"},
        {"no path", serverHost(), "", "bluefjord", "Nenhum caminho de banco de dados"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConnection connection;
        connection.SetParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        connection.SetParam(QStringLiteral("Password"), c.password);
        connection.SetParam(QStringLiteral("Server"), c.server);
        connection.SetParam(QStringLiteral("DataBase"), c.path);
        try {
            connection.Open();
            ADD_FAILURE() << "connected";
        } catch (const Error& e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QString::fromUtf8(c.cause), 0,
                                                          Qt::CaseInsensitive),
                      -1)
                << e.what();
        }
        EXPECT_FALSE(connection.Connected());
        // A later query tries the same connection again and fails the same way.
        EXPECT_THROW(connection.EnsureOpen(), Error);
        // Once the cause is gone, the next attempt opens: a failure is not kept.
        configureTestConnection(connection, Access::Server, db.Path());
        // configureTestConnection fixes server, path and password, and the same object then opens;
        // no failure state lingers.
        connection.EnsureOpen();
        EXPECT_TRUE(connection.Connected());
    }
}

TEST(Connection, ServerHostWithPortAndEmbeddedPath) {
    TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    // An empty server means embedded access to the same file.
    for (const QString& server : {serverHost(), QString()}) {
        SCOPED_TRACE(server.toStdString());
        TConnection connection;
        configureTestConnection(connection, Access::Embedded, db.Path());
        // Overrides only the Server entry the configuration set.
        connection.SetParam(QStringLiteral("Server"), server);
        connection.Open();
        EXPECT_TRUE(connection.Connected());
        connection.Close();
        EXPECT_FALSE(connection.Connected());
    }
}

// The client library: the program directory's copy when it is there, else the system's.
// Each case runs in a process of its own, since a process loads one client for good.
class ClientLibraryTest : public ::testing::Test {
protected:
    // exitCode and merged stdout/stderr of one probe run.
    struct Probe {
        int exitCode;
        QString output;
    };
    // Starts the probe binary with library, server and path, and waits up to 60 s; a probe that
    // hangs past that is read as it stands.
    Probe run(const QString& vendorLib, const QString& server, const QString& path) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CTAVRIN_CLIENT_PROBE), {vendorLib, server, path});
        process.waitForFinished(60000);
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }
    // canonicalFilePath is empty when the file is absent, which the tests use to skip.
    static QString systemLibrary() {
        return QFileInfo(QStringLiteral("/usr/lib/x86_64-linux-gnu/libfbclient.so.2"))
            .canonicalFilePath();
    }
};

TEST_F(ClientLibraryTest, CopyInTheProgramDirectoryIsUsed) {
    const QString system = systemLibrary();
    if (system.isEmpty())
        GTEST_SKIP() << "no system client library at the usual place";
    TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir programDir;
    // The probe is given this path as the library to try first.
    const QString copy = programDir.filePath(QStringLiteral("libfbclient.so"));
    ASSERT_TRUE(QFile::copy(system, copy));
    const Probe probe = run(copy, serverHost(), db.Path());
    EXPECT_EQ(probe.exitCode, 0) << probe.output.toStdString();
    // Canonical paths on both sides, so symlinks in the temp path do not break the match.
    EXPECT_TRUE(
        probe.output.contains(QStringLiteral("loaded ") + QFileInfo(copy).canonicalFilePath()))
        << probe.output.toStdString();
    EXPECT_TRUE(probe.output.contains(QStringLiteral("connected"))) << probe.output.toStdString();
}

TEST_F(ClientLibraryTest, SystemLibraryWhenTheProgramDirectoryHasNone) {
    const QString system = systemLibrary();
    if (system.isEmpty())
        GTEST_SKIP() << "no system client library at the usual place";
    TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir programDir;
    // The named file does not exist, so the loader must fall back to the system library; the empty
    // server makes this an embedded connection.
    const Probe probe =
        run(programDir.filePath(QStringLiteral("libfbclient.so")), QString(), db.Path());
    EXPECT_EQ(probe.exitCode, 0) << probe.output.toStdString();
    EXPECT_TRUE(probe.output.contains(QStringLiteral("loaded ") + system))
        << probe.output.toStdString();
    EXPECT_TRUE(probe.output.contains(QStringLiteral("connected"))) << probe.output.toStdString();
}

TEST_F(ClientLibraryTest, BrokenCopyIsNamedInTheError) {
    TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    QTemporaryDir programDir;
    // A file that exists but cannot load must not fall back: the error names it and the exit
    // status is 1.
    const QString broken = programDir.filePath(QStringLiteral("libfbclient.so"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    file.close();
    const Probe probe = run(broken, serverHost(), db.Path());
    EXPECT_EQ(probe.exitCode, 1) << probe.output.toStdString();
    EXPECT_TRUE(probe.output.contains(
        QStringLiteral("Não foi possível carregar a biblioteca cliente do Firebird ") + broken))
        << probe.output.toStdString();
}

// A connection let go with its transaction open, as a stop does it: nothing waits for the
// rollback, what it wrote is never committed (another connection writes the same key), and the
// next statement opens it anew. Let go from another thread while its statement waits on
// another transaction's row, the statement ends at once.
TEST(ConnectionAbandon, LeavesTheOpenTransactionToTheServer) {
    TempDatabase db;
    ASSERT_TRUE(db.Ok()) << db.Output().toStdString();
    TConnection holder;
    configureTestConnection(holder, Access::Server, db.Path());
    // The holder's transaction stays open, so its id 1 row is uncommitted and locks that key.
    holder.StartTransaction();
    {
        QSqlQuery insert(holder.Database());
        ASSERT_TRUE(insert.exec(
            QStringLiteral("insert into operacoes_aditivos (id, uuid) values (1, 'holder')")));
    }

    // Zero means the waiter has not started its transaction yet.
    std::atomic<unsigned int> attachment{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> ended{false};
    std::thread waiting([&] {
        TConnection waiter;
        configureTestConnection(waiter, Access::Server, db.Path());
        waiter.StartTransaction();
        // Published only after the transaction starts, so a nonzero value tells the main thread
        // the insert comes next.
        attachment = waiter.Attachment();
        {
            // Runs on the waiter thread's own connection.
            QSqlQuery insert(waiter.Database());
            // Waits on the holder's row of the same id.
            failed = !insert.exec(
                QStringLiteral("insert into operacoes_aditivos (id, uuid) values (1, 'waiter')"));
        }
        ended = true;
        waiter.Abandon();
        EXPECT_FALSE(waiter.Connected());
        EXPECT_FALSE(waiter.InTransaction());
    });
    QElapsedTimer clock;
    clock.start();
    // Waits up to 30 s for the waiter to publish its attachment.
    while (attachment.load() == 0 && clock.elapsed() < 30000)
        QThread::msleep(10);
    // Gives the insert time to reach the lock wait before checking it has not finished.
    QThread::msleep(500);
    EXPECT_FALSE(ended.load()) << "the insert did not wait on the holder's row";
    clock.restart();
    // Kills the waiter's attachment from outside; the blocked insert should fail at once.
    EXPECT_TRUE(ClientLibrary::AbortAttachment(attachment.load()));
    waiting.join();
    // Under 5 s shows the insert ended on the abort, not on a lock timeout.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(failed.load());

    // The holder, with rows of its own, let go as well: its row is never committed.
    {
        QSqlQuery more(holder.Database());
        ASSERT_TRUE(more.exec(
            QStringLiteral("insert into operacoes_aditivos (id, uuid) values (2, 'holder')")));
    }
    // Both uncommitted rows, ids 1 and 2, go with the abandoned transaction.
    holder.Abandon();
    EXPECT_FALSE(holder.Connected());
    // This insert of id 1 can only succeed if the holder's row is not committed.
    scalar(Access::Server, db.Path(),
           QStringLiteral("insert into operacoes_aditivos (id, uuid) values (1, 'after')"));
    // Only the new row is present, so neither holder row survived.
    EXPECT_EQ(scalar(Access::Server, db.Path(),
                     QStringLiteral("select list(id || uuid) from operacoes_aditivos"))
                  .toString(),
              QStringLiteral("1after"));
    // EnsureOpen reconnects the abandoned connection, which sees the single committed row.
    holder.EnsureOpen();
    QSqlQuery count(holder.Database());
    ASSERT_TRUE(count.exec(QStringLiteral("select count(*) from operacoes_aditivos")));
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 1);
}

} // namespace
} // namespace ctavrin::test
