/*
 * These helpers set up the Firebird side of the tests. TempDatabase builds a fresh database file
 * by running create-db.sh inside a temporary folder and keeps the script's output and outcome.
 * configureTestConnection sets a TConnection up for server or embedded access, and scalar uses it
 * to run a single statement. closedPort finds a loopback port where nothing answers.
 */
#include "database.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ctavrin::test {

// If the temporary folder could not be made, construction stops here, leaving Path empty and Ok
// false.
TempDatabase::TempDatabase(const QString& extraSql) {
    if (!m_dir.isValid())
        return;
    m_path = m_dir.filePath(QStringLiteral("test.fdb"));
    // The script path is fixed at build time from the source directory, so the tests do not depend
    // on the working directory.
    QStringList arguments{QStringLiteral(CTAVRIN_SOURCE_DIR "/scripts/create-db.sh")};
    // The end-to-end tests run a second time over WIN1252 databases.
    if (const QString charset = qEnvironmentVariable("CTAVRIN_TEST_CHARSET"); !charset.isEmpty())
        arguments << QStringLiteral("--charset") << charset;
    arguments << m_path;
    // The extra script is always given: create-db.sh reports failure without one.
    const QString extra = m_dir.filePath(QStringLiteral("extra.sql"));
    QFile file(extra);
    // If the file cannot be written, the script is never run and Ok stays false.
    if (!file.open(QIODevice::WriteOnly))
        return;
    // When no extra SQL is given, the script gets a file that holds only a COMMIT.
    file.write(extraSql.isEmpty() ? QByteArray("COMMIT;\n") : extraSql.toUtf8());
    file.close();
    arguments << extra;
    QProcess process;
    // Merging the channels lets Output hold stdout and stderr in the order they were written.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), arguments);
    process.waitForFinished(60000);
    m_output = QString::fromLocal8Bit(process.readAll());
    // Ok requires the script both to end normally and to exit with code 0.
    m_ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

const char* accessName(Access access) {
    return access == Access::Server ? "Server" : "Embedded";
}

QString serverHost() {
    const QString server = qEnvironmentVariable("CTAVRIN_FB_SERVER");
    // ADD_FAILURE records the failure but lets the test go on, so an empty host is still returned.
    if (server.isEmpty())
        ADD_FAILURE() << "CTAVRIN_FB_SERVER is not set: run the tests through scripts/test.sh "
                         "(or scripts/with-firebird.sh)";
    return server;
}

void configureTestConnection(TConnection& connection, Access access, const QString& path) {
    connection.SetParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    connection.SetParam(QStringLiteral("Password"), QStringLiteral("bluefjord"));
    // For embedded access, Server is set to an empty string.
    connection.SetParam(QStringLiteral("Server"),
                        access == Access::Server ? serverHost() : QString());
    connection.SetParam(QStringLiteral("DataBase"), path);
}

QVariant scalar(Access access, const QString& path, const QString& sql) {
    TConnection connection;
    configureTestConnection(connection, access, path);
    connection.Open();
    QSqlQuery query(connection.Database());
    if (!query.exec(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return {};
    }
    // A statement that returns no rows gives a null QVariant.
    return query.next() ? query.value(0) : QVariant();
}

// Binding to port 0 makes the kernel pick a free port, which getsockname then reads back. If
// either call fails, 0 is returned.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s); // bound, never listened: nothing answers there
    return port;
}

} // namespace ctavrin::test
