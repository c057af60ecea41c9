#pragma once
// A database of a benchmark's own: the schema and the demo's drawees, made by
// scripts/create-db.sh.

#include <QProcess>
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

} // namespace ctavrin::bench
