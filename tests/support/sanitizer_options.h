#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringList>

namespace ctavrin::test {

// The sanitizers' options for a program the test runs as another user: every file they name
// (suppressions=FILE, as the test command names tests/lsan.supp) is copied into `folder`,
// readable by anyone, and named there instead. The checkout may lie where that user cannot
// enter (a clone in root's home, mode 0700), and a sanitizer that cannot read its file ends the
// program. Returns false when a file could not be copied.
inline bool sanitizerFilesIn(QProcessEnvironment& environment, const QString& folder) {
    bool copied = true;
    for (const QString& variable : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS"),
                                    QStringLiteral("UBSAN_OPTIONS")}) {
        if (!environment.contains(variable))
            continue;
        QStringList options = environment.value(variable).split(QLatin1Char(':'));
        for (QString& option : options) {
            const QString key = QStringLiteral("suppressions=");
            if (!option.startsWith(key))
                continue;
            const QString from = option.mid(key.size());
            const QString to = QDir(folder).filePath(variable.toLower() + QLatin1Char('-') +
                                                     QFileInfo(from).fileName());
            QFile::remove(to);
            copied = QFile::copy(from, to) &&
                     QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadGroup | QFile::ReadOther) &&
                     copied;
            option = key + to;
        }
        environment.insert(variable, options.join(QLatin1Char(':')));
    }
    return copied;
}

} // namespace ctavrin::test
