#include "core/journal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using ctavrin::Journal;
using ctavrin::JournalEntry;

JournalEntry entry(const QString& cedente) {
    JournalEntry e;
    e.inicio = QDateTime(QDate(2026, 12, 13), QTime(22, 15, 0), QTimeZone(-3 * 3600));
    e.fim = e.inicio.addMSecs(1500);
    e.programa = QStringLiteral("ctavrin");
    e.cedente = cedente;
    e.resultado = JournalEntry::Erro;
    e.mensagem = QStringLiteral("Erro ao Acessar o Banco");
    return e;
}

// A disk that fills up at `bytes` bytes of file, as long as it lives: a write past it fails
// with EFBIG, and one across it writes what fits.
class DiskFullAt {
public:
    explicit DiskFullAt(rlim_t bytes) : m_signal(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFullAt() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    DiskFullAt(const DiskFullAt&) = delete;
    DiskFullAt& operator=(const DiskFullAt&) = delete;

private:
    rlimit m_saved{};
    void (*m_signal)(int);
};

QByteArray contents(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// A full disk, or one that fills up part way through the line, leaves the file as it was,
// and says so; a line cut before (a crash, another program) is left alone and the next line
// starts on a line of its own. Whatever happened, the runs that were written read back and a
// later run's line is whole.
TEST(JournalAppendTest, ALineIsWrittenWholeOrNotAtAll) {
    const QByteArray good = entry(QStringLiteral("antes")).toJson() + '\n';
    const QByteArray cut = entry(QStringLiteral("cortada")).toJson().left(40);
    const qsizetype lineSize = entry(QStringLiteral("agora")).toJson().size() + 1;
    struct Case {
        const char* name;
        QByteArray before;
        std::optional<qsizetype> room; // bytes the disk takes after `before`; nullopt: enough
        bool written;
        int readable; // lines that read back afterwards, before the later run's
    } const cases[] = {
        {"a new file", {}, std::nullopt, true, 1},
        {"after whole lines", good + good, std::nullopt, true, 3},
        {"after a cut line", good + cut, std::nullopt, true, 2},
        {"a cut line alone", cut, std::nullopt, true, 1},
        {"no room at all", good, 0, false, 1},
        {"the disk fills part way", good + good, 20, false, 2},
        {"no room for the line end", good, lineSize - 1, false, 1},
        {"a new file that fills part way", {}, 20, false, 0},
        {"room for the line break after a cut line only", good + cut, 1, false, 1},
        {"after a cut line the disk fills part way", good + cut, 30, false, 1},
        {"after a cut line, no room for the line end", cut, lineSize, false, 0},
    };
    // Each case on a journal of its own; an assertion that fails ends its case only.
    const auto check = [&](const Case& c) {
        QTemporaryDir dir;
        const Journal journal(dir.filePath(QStringLiteral("recepcoes.jsonl")));
        if (!c.before.isNull()) {
            QFile f(journal.path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.before), c.before.size());
            ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }

        std::optional<DiskFullAt> full;
        if (c.room)
            full.emplace(static_cast<rlim_t>(c.before.size() + *c.room));
        const QString problem = journal.append(entry(QStringLiteral("agora")));
        full.reset();

        const QByteArray after = contents(journal.path());
        if (c.written) {
            EXPECT_EQ(problem, QString()) << problem.toStdString();
            // On a line of its own, and no blank line before it.
            const QByteArray lineBreak = c.before.isEmpty() || c.before.endsWith('\n') ? "" : "\n";
            const QByteArray line = entry(QStringLiteral("agora")).toJson() + '\n';
            EXPECT_EQ(after.toStdString(), QByteArray(c.before + lineBreak + line).toStdString());
        } else {
            EXPECT_TRUE(problem.startsWith(
                QStringLiteral("O histórico de recepções não pôde ser gravado em ") +
                journal.path() + QStringLiteral(": ")))
                << problem.toStdString();
            EXPECT_EQ(after.toStdString(), c.before.toStdString())
                << "the file ends where it ended";
        }
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(journal.path()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(static_cast<int>(journal.last(100).size()), c.readable);

        // A later run, with room: its line is whole and every run before it still reads.
        ASSERT_EQ(journal.append(entry(QStringLiteral("depois"))), QString());
        const auto last = journal.last(100);
        ASSERT_EQ(static_cast<int>(last.size()), c.readable + 1);
        EXPECT_EQ(last.front().cedente, QStringLiteral("depois"));
        // Every line is a run, but for the cut line that was there before.
        const QByteArray text = contents(journal.path());
        ASSERT_TRUE(text.endsWith('\n'));
        for (const QByteArray& line : text.chopped(1).split('\n'))
            EXPECT_TRUE(JournalEntry::fromJson(line) || line == cut) << line.toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

} // namespace
