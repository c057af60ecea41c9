#pragma once
// A database of a benchmark's own: the schema and the demo's drawees, made by
// scripts/create-db.sh.

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace ctavrin::bench {

// Makes the database at `path`; what went wrong (create-db.sh's output) when it could not.
inline std::optional<std::string> createDatabase(const QString& path) {
    QProcess create;
    create.setProcessChannelMode(QProcess::MergedChannels);
    create.start(QStringLiteral("bash"),
                 {QStringLiteral(CTAVRIN_SOURCE_DIR "/scripts/create-db.sh"), path,
                  QStringLiteral(CTAVRIN_SOURCE_DIR "/db/demo-sacados.sql")});
    if (!create.waitForFinished(120000) || create.exitCode() != 0)
        return "cannot create " + path.toStdString() + ": " + create.readAll().toStdString();
    return std::nullopt;
}

// Opens a connection named `name` to the database at `path` on the private server that
// scripts/with-firebird.sh started (CTAVRIN_FB_SERVER, "127.0.0.1/PORT"), as SYSDBA with
// `password`; what went wrong when it did not open.
inline std::optional<std::string> openServer(const QString& name, const QString& path,
                                             const QString& password) {
    const QString server = qEnvironmentVariable("CTAVRIN_FB_SERVER");
    if (server.isEmpty())
        return std::string("CTAVRIN_FB_SERVER is not set: run through scripts/bench.sh");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    const QStringList parts = server.split(QLatin1Char('/'));
    db.setHostName(parts.value(0));
    if (parts.size() > 1)
        db.setPort(parts.value(1).toInt());
    db.setDatabaseName(path);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(password);
    if (!db.open())
        return "cannot open " + path.toStdString() + ": " + db.lastError().text().toStdString();
    return std::nullopt;
}

} // namespace ctavrin::bench
