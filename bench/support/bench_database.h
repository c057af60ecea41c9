#pragma once
// A database of a benchmark's own: the schema and the demo's drawees, made by
// scripts/create-db.sh, on the private server that scripts/with-firebird.sh started.

#include "bench_fail.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <string>

namespace ctavrin::bench {

// SYSDBA's password on the private server.
inline constexpr char kPassword[] = "bluefjord";

// The private server: "127.0.0.1/PORT" (CTAVRIN_FB_SERVER).
inline QString serverHost() {
    const QString server = qEnvironmentVariable("CTAVRIN_FB_SERVER");
    if (server.isEmpty())
        fail("CTAVRIN_FB_SERVER is not set: run through scripts/bench.sh");
    return server;
}

// Makes the database at `path` and returns the path; the benchmark ends with create-db.sh's
// output when it could not.
inline QString createDatabase(const QString& path) {
    QProcess create;
    create.setProcessChannelMode(QProcess::MergedChannels);
    create.start(QStringLiteral("bash"),
                 {QStringLiteral(CTAVRIN_SOURCE_DIR "/scripts/create-db.sh"), path,
                  QStringLiteral(CTAVRIN_SOURCE_DIR "/db/demo-sacados.sql")});
    if (!create.waitForFinished(120000) || create.exitCode() != 0)
        fail("cannot create " + path.toStdString() + ": " + create.readAll().toStdString());
    return path;
}

// Opens a connection named `name` to the database at `path` on the private server, as
// SYSDBA; the benchmark ends with the engine's message when it does not open.
inline QSqlDatabase openServer(const QString& name, const QString& path) {
    const QString server = serverHost();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    const QStringList parts = server.split(QLatin1Char('/'));
    db.setHostName(parts.value(0));
    if (parts.size() > 1)
        db.setPort(parts.value(1).toInt());
    db.setDatabaseName(path);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(QString::fromLatin1(kPassword));
    if (!db.open())
        fail("cannot open " + path.toStdString() + ": " + db.lastError().text().toStdString());
    return db;
}

} // namespace ctavrin::bench
