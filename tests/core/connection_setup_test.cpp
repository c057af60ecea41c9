// The embedded engine for a database file opened directly: the file's on-disk structure, the
// Firebird root whose engine reads it, and what the person is told when none here does.
#include "core/connection_setup.h"
#include "database.h"
#include "database/connection.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace ctavrin {
namespace {

// A header page as the engine writes it: the page type, then after the page's common 16 bytes
// the page size and the structure's version (Firebird's mark, 0x8000, on its major number).
QByteArray headerPage(char type, quint16 pageSize, quint16 version) {
    QByteArray page(pageSize < 64 ? 64 : pageSize, '\0');
    page[0] = type;
    std::memcpy(page.data() + 16, &pageSize, sizeof pageSize);
    std::memcpy(page.data() + 18, &version, sizeof version);
    return page;
}

TEST(OnDiskStructure, ReadFromTheHeaderPage) {
    test::TempDatabase made; // by create-db.sh, with the Firebird 3 engine
    ASSERT_TRUE(made.Ok()) << made.Output().toStdString();
    QTemporaryDir dir;
    const auto file = [&dir](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    struct Case {
        const char* name;
        QString path;
        int structure;
    } const cases[] = {
        {"a database of Firebird 3", made.Path(), 12},
        {"one of Firebird 4, pages of 16 KB", file("fb4.fdb", headerPage(1, 16384, 0x800D)), 13},
        {"one of Firebird 3, pages of 4 KB", file("fb3.fdb", headerPage(1, 4096, 0x800C)), 12},
        {"another page first", file("data.fdb", headerPage(5, 8192, 0x800C)), 0},
        {"no Firebird mark (InterBase's numbering)", file("ib.gdb", headerPage(1, 8192, 12)), 0},
        {"a page size no engine writes", file("odd.fdb", headerPage(1, 3000, 0x800C)), 0},
        {"cut within the header", file("cut.fdb", headerPage(1, 8192, 0x800C).left(19)), 0},
        {"empty", file("empty.fdb", {}), 0},
        {"text", file("notes.fdb", QByteArray("[Parametros do Sistema]\r\nHostTavrin=\r\n")), 0},
        {"missing", dir.filePath(QStringLiteral("none.fdb")), 0},
        {"a folder", dir.path(), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(onDiskStructure(k.path), k.structure);
    }
}

// Releases' roots as Debian lays them out, <libraries>/<arch>/firebird/<release>, each with
// the engine its server package brings, or none where only the client library is installed.
TEST(EngineRootFor, TheRootWhoseEngineReadsTheStructure) {
    struct Case {
        const char* name;
        QStringList engines; // "<release>:<structure>" for an engine, "<release>" for none
        int structure;
        const char* root; // the release whose root is chosen; empty for none
    } const cases[] = {
        {"Debian 12", {"3.0:12"}, 12, "3.0"},
        {"Debian 13, Firebird 3's server only", {"3.0:12", "4.0"}, 12, "3.0"},
        {"Debian 13, both servers: a Firebird 3 file", {"3.0:12", "4.0:13"}, 12, "3.0"},
        {"Debian 13, both servers: a Firebird 4 file", {"3.0:12", "4.0:13"}, 13, "4.0"},
        {"Debian 13, Firebird 4's server only: no engine for Firebird 3's files",
         {"4.0:13"},
         12,
         ""},
        {"Debian 13, the client alone", {"4.0"}, 12, ""},
        {"a Firebird 4 file where only Firebird 3's engine is", {"3.0:12"}, 13, ""},
        {"two releases with the same structure: the newest",
         {"4.0:13", "5.0:13", "3.0:12"},
         13,
         "5.0"},
        {"nothing installed", {}, 12, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir libraries;
        const QString roots = libraries.filePath(QStringLiteral("x86_64-linux-gnu/firebird/"));
        ASSERT_TRUE(QDir().mkpath(libraries.filePath(QStringLiteral("x86_64-linux-gnu/qt6"))));
        for (const QString& engine : k.engines) {
            const QStringList parts = engine.split(QLatin1Char(':'));
            const QString plugins = roots + parts[0] + QStringLiteral("/plugins");
            ASSERT_TRUE(QDir().mkpath(plugins));
            QFile(plugins + QStringLiteral("/libSrp.so")).open(QIODevice::WriteOnly);
            if (parts.size() > 1)
                QFile(plugins + QStringLiteral("/libEngine%1.so").arg(parts[1]))
                    .open(QIODevice::WriteOnly);
        }
        const QString expected = *k.root ? roots + QString::fromLatin1(k.root) : QString();
        EXPECT_EQ(engineRootFor(k.structure, libraries.path()), expected);
    }
}

// A file opened directly that no engine here opens names the package that brings the one that
// does, and how to install it alone: a server package's recommendations would bring another
// release's engine with it. A server named in "Host Name (Servidor)" is not this machine's
// business.
TEST(OpenFailure, AFileWithoutItsEngineNamesThePackage) {
    const QString path = QStringLiteral("/srv/dados/factori.fdb");
    const auto sentence = [&path](const char* release, const char* package) {
        return QStringLiteral("O banco \"%1\" é aberto diretamente (\"Host Name (Servidor)\" "
                              "vazio), mas este computador não tem o motor do Firebird %2 que o "
                              "abre: instale o pacote %3 (como root: apt-get install "
                              "--no-install-recommends %3), ou informe em \"Host Name "
                              "(Servidor)\" o servidor Firebird que guarda o banco.")
            .arg(path, QString::fromLatin1(release), QString::fromLatin1(package));
    };
    const QString notADatabase =
        QStringLiteral(
            "O arquivo \"%1\" não é um banco de dados do Firebird que este servidor abra.")
            .arg(path);
    struct Case {
        const char* name;
        QString host;
        QString engine;
        QString sentence;
    } const cases[] = {
        {"no engine at all: the client tried a server here",
         {},
         QStringLiteral("Unable to complete network request to host \"localhost\".\nFailed to "
                        "establish a connection."),
         sentence("3", "firebird3.0-server-core")},
        {"Firebird 4's engine alone, a Firebird 3 file",
         {},
         QStringLiteral("unsupported on-disk structure for file %1; found 12.0, support 13.0")
             .arg(path),
         sentence("3", "firebird3.0-server-core")},
        {"Firebird 3's engine alone, a Firebird 4 file",
         {},
         QStringLiteral("unsupported on-disk structure for file %1; found 13.0, support 12.0")
             .arg(path),
         sentence("4", "firebird4.0-server-core")},
        {"a structure no Debian release reads",
         {},
         QStringLiteral("unsupported on-disk structure for file %1; found 11.2, support 12.0")
             .arg(path),
         notADatabase},
        {"a server's engine that refuses the file", QStringLiteral("dados.example.com"),
         QStringLiteral("unsupported on-disk structure for file %1; found 12.0, support 13.0")
             .arg(path),
         notADatabase},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString text =
            openFailure(QSqlError(QString(), k.engine), k.host, path, QStringLiteral("SYSDBA"));
        EXPECT_TRUE(text.startsWith(k.sentence)) << text.toStdString();
        // (The engine's lines on one line: each of these ends in a full stop.)
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\nDetalhe técnico: ") +
                                  QString(k.engine).replace(QLatin1Char('\n'), QLatin1Char(' '))))
            << text.toStdString();
    }
}

} // namespace
} // namespace ctavrin
