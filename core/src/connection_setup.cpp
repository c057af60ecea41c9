#include "core/connection_setup.h"

#include "database/connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVersionNumber>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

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

int onDiskStructure(const QString& path) {
    // The header page begins the file: its page type (1) in the first byte; after the page's
    // common 16 bytes, the page size and the structure's version, each 16 bits in the
    // machine's order (a database file belongs to machines of one byte order), the version
    // with the mark of Firebird's own structures (0x8000) on its major number.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(20);
    if (head.size() < 20 || head[0] != 1)
        return 0;
    quint16 pageSize = 0;
    quint16 version = 0;
    std::memcpy(&pageSize, head.constData() + 16, sizeof pageSize);
    std::memcpy(&version, head.constData() + 18, sizeof version);
    if (pageSize < 1024 || pageSize > 32768 || (pageSize & (pageSize - 1)) != 0 ||
        (version & 0x8000) == 0)
        return 0;
    return version & 0x7fff;
}

QString engineRootFor(int structure, const QString& libraries) {
    const QString engine = QStringLiteral("plugins/libEngine%1.so").arg(structure);
    // /usr/lib/<arch>/firebird/<release>: the newest release whose engine reads it.
    QString found;
    QString foundRelease;
    for (const QString& arch : QDir(libraries).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir roots(libraries + QLatin1Char('/') + arch + QStringLiteral("/firebird"));
        for (const QString& release : roots.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString root = roots.filePath(release);
            if (QFileInfo::exists(root + QLatin1Char('/') + engine) &&
                (found.isEmpty() ||
                 QVersionNumber::fromString(release) > QVersionNumber::fromString(foundRelease))) {
                found = root;
                foundRelease = release;
            }
        }
    }
    return found;
}

void embeddedEngineRoot(const QString& database) {
    // The client library reads its root once, when it first starts: the first file opened
    // directly chooses it for the life of the program, and a later call changes nothing
    // (nor the environment other threads may be reading).
    static std::once_flag once;
    std::call_once(once, [&database] {
        if (qEnvironmentVariableIsSet("FIREBIRD"))
            return;
        // A file that cannot be read here is taken for the back office's kind, Firebird 3's:
        // its engine then says what is wrong with it.
        const int structure = onDiskStructure(database);
        const QString root = engineRootFor(structure != 0 ? structure : kFirebird3Structure);
        if (root.isEmpty())
            return;
        qputenv("FIREBIRD", QFile::encodeName(root));
        // The messages the engine's errors are written with come with the client, whose root
        // may be another release's.
        if (qEnvironmentVariableIsSet("FIREBIRD_MSG") ||
            QFileInfo::exists(root + QStringLiteral("/firebird.msg")))
            return;
        const QDir roots(QFileInfo(root).path());
        for (const QString& release : roots.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString messages = roots.filePath(release) + QStringLiteral("/firebird.msg");
            if (QFileInfo::exists(messages)) {
                qputenv("FIREBIRD_MSG", QFile::encodeName(messages));
                return;
            }
        }
    });
}

void configureConnection(TConnection& connection, const Settings& settings) {
    if (settings.hostTavrin.trimmed().isEmpty()) {
        embeddedLockFolder();
        embeddedEngineRoot(settings.bancoTavrin);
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
