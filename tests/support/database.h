#pragma once

#include "database/connection.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace ctavrin::test {

// A database file of its own in a temporary folder, made from db/schema.sql and then the
// given statements; removed with the folder.
class TempDatabase {
public:
    explicit TempDatabase(const QString& extraSql = {});
    const QString& Path() const { return m_path; }
    bool Ok() const { return m_ok; }
    const QString& Output() const { return m_output; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_output;
    bool m_ok = false;
};

// The test command's private Firebird server, as a connection's "Server" takes it
// ("127.0.0.1/PORT"), from CTAVRIN_FB_SERVER. Fails the test when it is not set.
QString serverHost();

// How a test reaches its database: through the server on 127.0.0.1 or embedded.
enum class Access { Server, Embedded };
const char* accessName(Access access);

// A connection set up as the window sets it: SYSDBA with the test password, the host
// for the access (none when embedded) and the path.
void configureTestConnection(TConnection& connection, Access access, const QString& path);

// Runs one statement on a fresh connection of its own and returns the first column of
// the first row (null when there is none). Fails the test on error.
QVariant scalar(Access access, const QString& path, const QString& sql);

// A TCP port on 127.0.0.1 where nothing listens.
int closedPort();

} // namespace ctavrin::test
