#include "core/connection_setup.h"

#include "database/connection.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace ctavrin {

namespace {

// The connection's parameter names.
const QString kUser = QStringLiteral("User_Name");
const QString kPassword = QStringLiteral("Password");
const QString kServer = QStringLiteral("Server");
const QString kDatabase = QStringLiteral("DataBase");

} // namespace

QString embeddedLockFolder() {
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return qEnvironmentVariable("FIREBIRD_LOCK");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Each branch a QString of its own: with QStringBuilder the two sums are different types.
    const QString folder =
        !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
            ? QString(runtime + QStringLiteral("/ctavrin-firebird"))
            : QString(QDir::tempPath() + QStringLiteral("/ctavrin-firebird-%1").arg(::getuid()));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // In a folder anyone may write to, the name may have been taken first: only a real
    // folder (no link) of this user's, that nobody else may enter, is used.
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid() || (status.st_mode & 0077) != 0)
        return {};
    qputenv("FIREBIRD_LOCK", path);
    return folder;
}

void embeddedEngineRoot() {
    if (qEnvironmentVariableIsSet("FIREBIRD"))
        return;
    for (const QString& lib : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs)) {
        const QString roots = QStringLiteral("/usr/lib/%1/firebird/").arg(lib);
        const QString three = roots + QStringLiteral("3.0");
        const QString four = roots + QStringLiteral("4.0");
        if (!QFileInfo::exists(three + QStringLiteral("/plugins/libEngine12.so")) ||
            !QFileInfo::exists(four) ||
            QFileInfo::exists(four + QStringLiteral("/plugins/libEngine13.so")))
            continue;
        qputenv("FIREBIRD", QFile::encodeName(three));
        // The messages the engine's errors are written with come with the client.
        if (!qEnvironmentVariableIsSet("FIREBIRD_MSG") &&
            !QFileInfo::exists(three + QStringLiteral("/firebird.msg")) &&
            QFileInfo::exists(four + QStringLiteral("/firebird.msg")))
            qputenv("FIREBIRD_MSG", QFile::encodeName(four + QStringLiteral("/firebird.msg")));
        return;
    }
}

void configureConnection(TConnection& connection, const Settings& settings) {
    if (settings.hostTavrin.trimmed().isEmpty()) {
        embeddedLockFolder();
        embeddedEngineRoot();
    }
    connection.SetParam(kUser, settings.userTavrin);
    connection.SetParam(kPassword, settings.passTavrin);
    connection.SetParam(kServer, settings.hostTavrin);
    connection.SetParam(kDatabase, settings.bancoTavrin);
}

void openConnection(TConnection& connection, const Settings& settings) {
    configureConnection(connection, settings);
    // The database's password in a keyring that cannot be read now: said as such, rather
    // than as the server's refusal of an empty one.
    if (settings.passTavrinSource == Settings::PasswordSource::OutOfReach &&
        settings.passTavrin.isEmpty())
        throw Error(settings.passwordsOutOfReach().toStdString());
    connection.Open();
}

namespace {

QtMessageHandler g_nextHandler = nullptr;

void dropDriverNoise(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && qstrcmp(context.category, "qt.sql.ibase") == 0 &&
        text.contains(QLatin1String("RDB$TIME_ZONES")))
        return;
    if (g_nextHandler)
        g_nextHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

void quietDriverNoise() {
    g_nextHandler = qInstallMessageHandler(dropDriverNoise);
}

bool sameDatabase(const TConnection& connection, const Settings& settings) {
    return connection.Param(kServer) == settings.hostTavrin &&
           connection.Param(kDatabase) == settings.bancoTavrin;
}

} // namespace ctavrin
