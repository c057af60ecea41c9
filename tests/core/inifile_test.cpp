/*
 * Tests IniFile by writing bytes into a fresh temporary directory and reading values, problems or
 * bytes back. The read cases cover key and section case, blanks, one pair of quotes, the first
 * match winning, and the default when nothing matches. Problem is asked about files that are
 * absent, foreign, unreadable, folders or symbolic links. The write cases check that lines are
 * changed in place with every other line kept, that file modes are kept, and that UTF-16,
 * Windows-1252 and marked UTF-8 files keep their encoding. Failed writes must throw ctavrin::Error
 * and leave nothing behind.
 */
#include "core/inifile.h"
#include "database/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ctavrin::IniFile;

// The section every Problem and write test asks for; Problem also accepts it in other letter case,
// as the cases show.
const QString kSection = QStringLiteral("Parametros do Sistema");

// EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns void; a
// failed open gives empty bytes, so the caller's comparison fails as well.
QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// A failing ASSERT here returns from this helper only, not from the calling test, so the test goes
// on with whatever file is there.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Each test gets its own QTemporaryDir, removed with its contents when the fixture ends; path()
// only names the file, which exists only once a test writes it.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("CTavrin.Ini")); }
};

struct ReadCase {
    const char* name;
    const char* file; // nullptr: no file
    const char* section;
    const char* key;
    const char* expected; // with default "DEF"
};

TEST_F(IniFileTest, ReadsByTheFileRules) {
    // A value longer than the reader keeps: 3000 'x' characters in the file must come back cut to
    // IniFile::kMaxValueLength characters, not as an error or the default.
    const std::string longValue(3000, 'x');
    const std::string longFile = "[S]\r\nK=" + longValue + "\r\n";
    const ReadCase cases[] = {
        {"no file", nullptr, "S", "K", "DEF"},
        {"plain", "[S]\r\nK=v\r\n", "S", "K", "v"},
        {"LF line ends", "[S]\nK=v\n", "S", "K", "v"},
        {"no final line end", "[S]\r\nK=v", "S", "K", "v"},
        {"key case", "[S]\r\nbaseurl=v\r\n", "S", "BaseUrl", "v"},
        {"section case", "[parametros do sistema]\r\nK=v\r\n", "Parametros do Sistema", "K", "v"},
        {"blanks around section name", "[  S ]\r\nK=v\r\n", "S", "K", "v"},
        {"blanks around key and value", "[S]\r\n  K \t=  a b  \r\n", "S", "K", "a b"},
        {"double quotes", "[S]\r\nK=\" a b \"\r\n", "S", "K", " a b "},
        {"single quotes", "[S]\r\nK='v'\r\n", "S", "K", "v"},
        {"only one pair removed", "[S]\r\nK=\"\"v\"\"\r\n", "S", "K", "\"v\""},
        {"unbalanced quote kept", "[S]\r\nK=\"v\r\n", "S", "K", "\"v"},
        {"mixed quotes kept", "[S]\r\nK=\"v'\r\n", "S", "K", "\"v'"},
        {"empty value is empty, not default", "[S]\r\nK=\r\n", "S", "K", ""},
        {"empty quoted value", "[S]\r\nK=\"\"\r\n", "S", "K", ""},
        {"value with =", "[S]\r\nK=a=b\r\n", "S", "K", "a=b"},
        {"absent key", "[S]\r\nOther=v\r\n", "S", "K", "DEF"},
        {"absent section", "[T]\r\nK=v\r\n", "S", "K", "DEF"},
        {"key of another section", "[T]\r\nK=t\r\n[S]\r\nX=1\r\n", "S", "K", "DEF"},
        {"first of two sections", "[S]\r\nK=1\r\n[T]\r\n[S]\r\nK=2\r\n", "S", "K", "1"},
        {"first of two keys", "[S]\r\nK=1\r\nk=2\r\n", "S", "K", "1"},
        {"comment line", "[S]\r\n;K=c\r\n", "S", "K", "DEF"},
        {"line before any section", "K=v\r\n[S]\r\n", "S", "K", "DEF"},
        {"accented value", "[S]\r\nK=São José\r\n", "S", "K", "São José"},
        {"password with signs", "[S]\r\nK=lupin805$%&\r\n", "S", "K", "lupin805$%&"},
    };
    // The file is removed first, so a case with no file never sees the bytes of the case before
    // it.
    for (const ReadCase& c : cases) {
        QFile::remove(path());
        if (c.file)
            writeAll(path(), QByteArray(c.file));
        // A new IniFile per case, built after the file is written, so each case reads only its own
        // bytes.
        const IniFile ini(path());
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 QStringLiteral("DEF")),
                  QString::fromUtf8(c.expected))
            << c.name;
    }

    writeAll(path(), QByteArray::fromStdString(longFile));
    const QString read = IniFile(path()).ReadString("S", "K", "DEF");
    EXPECT_EQ(read.size(), IniFile::kMaxValueLength) << "a value is read up to 2047 characters";
}

// What stands at the file's path: the file itself, or a symbolic link to it, to nothing, or
// in a loop with another link.
enum class Link { None, ToFile, ToNothing, Loop };

// A file that is there but cannot be read, or is another program's, is named with what is
// wrong; an absent or blank file, or one with the section, is no problem. A symbolic link is
// followed: to nothing it is an absent file, in a loop it is a file that cannot be read.
TEST_F(IniFileTest, ProblemNamesAFileThatIsNotThisProgramsSettings) {
    // link defaults to Link::None, so the cases without a link list only four fields.
    struct Case {
        const char* name;
        bool present;
        QByteArray file;
        const char* problem; // a part of the message; nullptr: none
        Link link = Link::None;
    } const cases[] = {
        {"absent", false, {}, nullptr},
        {"empty", true, "", nullptr},
        {"blank lines", true, "\r\n  \r\n", nullptr},
        {"the section", true, "; a comment\r\n[Parametros do Sistema]\r\nBaseUrl=x\r\n", nullptr},
        {"the section in other letters", true, "[parametros do sistema]\r\n", nullptr},
        {"only the section's header", true, "[Parametros do Sistema]", nullptr},
        {"other sections only", true, "[Geral]\r\nBaseUrl=x\r\n",
         "não tem a seção [Parametros do Sistema]: não é um arquivo de configuração deste "
         "programa. Confira o arquivo, ou apague-o para começar dos valores padrão."},
        {"no section at all", true, "BaseUrl=https://x/\r\n",
         "não tem a seção [Parametros do Sistema]"},
        {"bytes of something else", true,
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\x00\x00",
                    9),
         "não tem a seção [Parametros do Sistema]"},
        {"a link to the settings", true, "[Parametros do Sistema]\r\n", nullptr, Link::ToFile},
        {"a link to another program's file", true, "[Geral]\r\n",
         "não tem a seção [Parametros do Sistema]", Link::ToFile},
        {"a link to nothing", false, {}, nullptr, Link::ToNothing},
        {"a loop of links",
         false,
         {},
         " existe, mas não pode ser lido (laço de links simbólicos). Peça ao administrador "
         "permissão de leitura nele.",
         Link::Loop},
    };
    // target is what path() links to: for ToFile the content is written there, for ToNothing it is
    // never written, so the link dangles, and for Loop it becomes a second link back to path().
    const QString target = dir.filePath(QStringLiteral("alvo.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are cleared so that no link or file from the previous case is left.
        for (const QString& p : {path(), target})
            QFile::remove(p);
        const QString written = c.link == Link::ToFile ? target : path();
        if (c.present)
            writeAll(written, c.file);
        if (c.link != Link::None) {
            ASSERT_TRUE(QFile::link(target, path()));
        }
        if (c.link == Link::Loop) {
            ASSERT_TRUE(QFile::link(path(), target));
        }
        // Only the prefix with the full path and one part of the message are checked, so wording
        // elsewhere in the message can change without breaking a case.
        const QString problem = IniFile(path()).Problem(kSection);
        if (!c.problem) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            continue;
        }
        EXPECT_TRUE(problem.startsWith(QStringLiteral("O arquivo de configuração ") + path()))
            << problem.toStdString();
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem))) << problem.toStdString();
    }
    // A folder in the file's place cannot be read as a file.
    QFile::remove(path());
    // A directory named like the settings file stands where the file should be; the message must
    // open with the "cannot be read" wording and a reason in parentheses.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("CTavrin.Ini")));
    EXPECT_TRUE(IniFile(path()).Problem(kSection).startsWith(
        QStringLiteral("O arquivo de configuração ") + path() +
        QStringLiteral(" existe, mas não pode ser lido (")));
}

// Without the right to read it (a test that root, who reads every file, cannot make).
TEST_F(IniFileTest, ProblemNamesAFileWithoutTheRightToReadIt) {
    // Skipped under root, because file permissions do not stop root from reading.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    writeAll(path(), "[Parametros do Sistema]\r\n");
    // Only WriteOwner is left, so the owner can no longer read the file that has the right
    // section.
    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::WriteOwner));
    EXPECT_EQ(IniFile(path()).Problem(kSection),
              QStringLiteral("O arquivo de configuração ") + path() +
                  QStringLiteral(" existe, mas não pode ser lido (sem permissão de leitura). Peça "
                                 "ao administrador permissão de leitura nele."));
}

// A loop of links reads as defaults (Problem names it), and is never written over.
TEST_F(IniFileTest, ALoopOfLinksIsReadAsDefaultsAndNotReplaced) {
    const QString other = dir.filePath(QStringLiteral("outro.ini"));
    // The two links point at each other, so the path resolves to no file at all.
    ASSERT_TRUE(QFile::link(other, path()));
    ASSERT_TRUE(QFile::link(path(), other));
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString(kSection, "BaseUrl", "d"), "d");
    // The write must throw rather than replace the loop; the two checks after it show that both
    // links still point where they did.
    EXPECT_THROW(ini.WriteString(kSection, "BaseUrl", "x"), ctavrin::Error);
    EXPECT_EQ(QFileInfo(path()).symLinkTarget().toStdString(), other.toStdString());
    EXPECT_EQ(QFileInfo(other).symLinkTarget().toStdString(), path().toStdString());
}

TEST_F(IniFileTest, ReadingDoesNotCreateTheFile) {
    // A read of a missing file gives the default and must not create the file as a side effect.
    EXPECT_EQ(IniFile(path()).ReadString(kSection, "BaseUrl", "d"), "d");
    EXPECT_FALSE(QFile::exists(path()));
}

struct WriteCase {
    const char* name;
    const char* before; // nullptr: no file
    // Applied in order to one IniFile, so later writes see the file as the earlier ones left it.
    std::vector<std::pair<const char*, const char*>> writes;
    const char* after;
};

TEST_F(IniFileTest, WritesInPlaceAndKeepsEveryOtherLine) {
    // The cases fix these rules: a new file uses CRLF line ends; an existing file keeps its own
    // line ends; a replaced line takes the key as WriteString spells it, with no blanks around
    // "="; a new key goes after the section's last line that is not blank; a missing section is
    // added at the end, with a line end supplied first when the file lacks a final one.
    const WriteCase cases[] = {
        {"new file, keys in order",
         nullptr,
         {{"BaseUrl", "https://h/api/v1/"}, {"EmailAut", "a@b.c"}, {"PassAut", ""}},
         "[Parametros do Sistema]\r\nBaseUrl=https://h/api/v1/\r\nEmailAut=a@b.c\r\nPassAut=\r\n"},
        {"replace in place, other lines and line ends kept",
         "; comment\n[Parametros do Sistema]\nbaseurl = old \nEmailAut=e\n[Outra]\nX=1\n",
         {{"BaseUrl", "new"}},
         "; comment\n[Parametros do Sistema]\nBaseUrl=new\nEmailAut=e\n[Outra]\nX=1\n"},
        {"missing key goes after the section's last line",
         "[Parametros do Sistema]\r\nBaseUrl=u\r\n\r\n[Outra]\r\nX=1\r\n",
         {{"PassAut", "p"}},
         "[Parametros do Sistema]\r\nBaseUrl=u\r\nPassAut=p\r\n\r\n[Outra]\r\nX=1\r\n"},
        {"missing section appended, file without final line end",
         "[Outra]\r\nX=1",
         {{"HostTavrin", "localhost"}},
         "[Outra]\r\nX=1\r\n[Parametros do Sistema]\r\nHostTavrin=localhost\r\n"},
        {"empty section header gets its key",
         "[PARAMETROS DO SISTEMA]\r\n[Outra]\r\n",
         {{"BancoTavrin", "/d/factori.gdb"}},
         "[PARAMETROS DO SISTEMA]\r\nBancoTavrin=/d/factori.gdb\r\n[Outra]\r\n"},
        {"value written as it stands",
         nullptr,
         {{"PassAut", "  \"x\" "}},
         "[Parametros do Sistema]\r\nPassAut=  \"x\" \r\n"},
    };
    for (const WriteCase& c : cases) {
        QFile::remove(path());
        if (c.before)
            writeAll(path(), QByteArray(c.before));
        IniFile ini(path());
        for (const auto& [key, value] : c.writes)
            ini.WriteString(kSection, QString::fromUtf8(key), QString::fromUtf8(value));
        EXPECT_EQ(readAll(path()).toStdString(), std::string(c.after)) << c.name;
    }
}

TEST_F(IniFileTest, WrittenValueReadsBackTrimmedAndUnquoted) {
    IniFile ini(path());
    // The value is written with its blanks and quotes, but ReadString trims and unquotes, so a
    // write and a read back do not always give the same text.
    ini.WriteString(kSection, "BaseUrl", "  https://h/api/v1/  ");
    ini.WriteString(kSection, "EmailAut", "\"a@b.c\"");
    EXPECT_EQ(ini.ReadString(kSection, "BaseUrl", "d"), "https://h/api/v1/");
    EXPECT_EQ(ini.ReadString(kSection, "EmailAut", "d"), "a@b.c");
}

TEST_F(IniFileTest, CreatedFileIsPrivateAndExistingModeIsKept) {
    IniFile ini(path());
    ini.WriteString(kSection, "PassAut", "secret");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // A file the write creates gets 0600, because it may hold a password such as PassAut.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString shared = dir.filePath("shared.ini");
    writeAll(shared, "[S]\r\n");
    // Owner read-write and group and others read-only; the write must leave exactly these
    // permissions on the existing file.
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(shared, mode);
    IniFile(shared).WriteString("S", "K", "v");
    EXPECT_EQ(QFile::permissions(shared), mode);
}

TEST_F(IniFileTest, Utf16FileStaysUtf16) {
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        const QString text = QStringLiteral("[Parametros do Sistema]\r\nEmailAut=joão@x.br\r\n");
        // The encoder is built without the WriteBom flag, so the byte order mark is added by hand,
        // matching the encoding in use.
        const QByteArray bom = encoding == QStringConverter::Utf16LE ? QByteArray("\xFF\xFE", 2)
                                                                     : QByteArray("\xFE\xFF", 2);
        writeAll(path(), bom + QByteArray(QStringEncoder(encoding).encode(text)));
        IniFile ini(path());
        EXPECT_EQ(ini.ReadString(kSection, "EmailAut", "d"), QStringLiteral("joão@x.br"));
        ini.WriteString(kSection, "PassAut", QStringLiteral("ç"));
        const QByteArray bytes = readAll(path());
        // After the write the mark is still first, and the rest decodes as the old text plus the
        // new line, with CRLF like the other lines.
        ASSERT_TRUE(bytes.startsWith(bom));
        EXPECT_EQ(QString(QStringDecoder(encoding).decode(bytes.mid(2))),
                  text + QStringLiteral("PassAut=ç\r\n"));
    }
}

TEST_F(IniFileTest, AnsiFileIsReadAsWindows1252AndStaysSo) {
    // "São" and a euro sign as a Windows program writes them.
    writeAll(path(), QByteArray("[Parametros do Sistema]\r\nEmailAut=S\xE3o \x80\r\n"));
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString(kSection, "EmailAut", "d"), QStringLiteral("São €"));
    ini.WriteString(kSection, "PassAut", QStringLiteral("é"));
    EXPECT_EQ(readAll(path()),
              QByteArray("[Parametros do Sistema]\r\nEmailAut=S\xE3o \x80\r\nPassAut=\xE9\r\n"));
}

TEST_F(IniFileTest, Utf8FileStaysUtf8WithItsMark) {
    // The UTF-8 mark must stay in front, and the new value is written in UTF-8.
    writeAll(path(), QByteArray("\xEF\xBB\xBF[Parametros do Sistema]\r\nEmailAut=S\xC3\xA3o\r\n"));
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString(kSection, "EmailAut", "d"), QStringLiteral("São"));
    ini.WriteString(kSection, "PassAut", QStringLiteral("é"));
    EXPECT_EQ(readAll(path()), QByteArray("\xEF\xBB\xBF[Parametros do Sistema]\r\nEmailAut=S"
                                          "\xC3\xA3o\r\nPassAut=\xC3\xA9\r\n"));
}

// A directory where nobody may create a file, whoever runs the test.
QString unwritableDirectory(QTemporaryDir& scratch) {
    if (geteuid() == 0)
        return QStringLiteral("/proc");
    const QString d = scratch.filePath("readonly");
    QDir().mkpath(d);
    // Read and execute for the owner but no write, so no file can be created inside it.
    QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return d;
}

TEST_F(IniFileTest, FailedWriteRaisesUnableToWriteWithTheFullPath) {
    const QString file = unwritableDirectory(dir) + QStringLiteral("/CTavrin.Ini");
    IniFile ini(file);
    try {
        ini.WriteString(kSection, "BaseUrl", "x");
        FAIL() << "no error";
    } catch (const ctavrin::Error& e) {
        // The message is the whole text "Unable to write to " followed by the full path of the
        // file.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.toStdString());
    }
    // A failed write must not leave a file, even an empty one, at the path.
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
