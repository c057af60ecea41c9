/*
 * Tests the receptions journal: one JournalEntry becomes a single JSON line and is parsed back;
 * Journal appends entries to a private file, returns the newest first, and rotates at
 * Journal::RotateAt into one ".1" file. A failed append is reported as a returned message, not an
 * exception. The default path follows XDG_STATE_HOME.
 */
#include "core/journal.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using ctavrin::Journal;
using ctavrin::JournalEntry;

// Fixed sample: it starts at 22:15:00 at -03:00 and ends 4250 ms later, so "duracao_s" is 4.25.
// With novas=2, jaRegistradas is 3-2=1 and novasAdiantadas is 1, which are the numbers the
// expected line holds.
JournalEntry entry(const QString& cedente, const QString& resultado, int novas = 0) {
    JournalEntry e;
    e.inicio = QDateTime(QDate(2026, 12, 13), QTime(22, 15, 0), QTimeZone(-3 * 3600));
    e.fim = e.inicio.addMSecs(4250);
    e.programa = QStringLiteral("ctavrin-receive");
    e.cedente = cedente;
    e.resultado = resultado;
    e.operacoesResposta = 3;
    e.novas = novas;
    e.jaRegistradas = 3 - novas;
    e.titulos = 12;
    e.novasAdiantadas = novas > 0 ? 1 : 0;
    return e;
}

// One line of JSON with every field, the times in ISO 8601 with their offset, the message
// only when there is one; it reads back as written.
TEST(JournalEntryTest, OneLineWithEveryFieldReadsBack) {
    JournalEntry e = entry(QStringLiteral("12345678000195"), JournalEntry::Concluida, 2);
    // The keys come out in alphabetical order, and "mensagem" is absent because the message is
    // still empty.
    EXPECT_EQ(
        e.toJson().toStdString(),
        R"({"cedente":"12345678000195","duracao_s":4.25,"fim":"2026-12-13T22:15:04.250-03:00",)"
        R"("inicio":"2026-12-13T22:15:00.000-03:00","ja_registradas":1,"novas":2,)"
        R"("novas_adiantadas":1,)"
        R"("operacoes_resposta":3,"programa":"ctavrin-receive","resultado":"concluida",)"
        R"("titulos":12})");
    e.resultado = JournalEntry::Erro;
    // The carriage return and the quotes must be escaped in the JSON and come back unchanged.
    e.mensagem = QStringLiteral("Erro ao Acessar o Banco\r\"x\"");
    const QByteArray line = e.toJson();
    EXPECT_FALSE(line.contains('\n')) << "a message's line ends are escaped";
    const auto back = JournalEntry::fromJson(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->inicio, e.inicio);
    EXPECT_EQ(back->fim, e.fim);
    EXPECT_EQ(back->cedente, e.cedente);
    EXPECT_EQ(back->resultado, QStringLiteral("erro"));
    EXPECT_EQ(back->mensagem, e.mensagem);
    EXPECT_EQ(back->novas, 2);
    EXPECT_EQ(back->novasAdiantadas, 1);
    EXPECT_EQ(back->titulos, 12);
    // A machine on UTC writes its offset too, and local times carry theirs.
    e.inicio = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    // The end is converted to the machine's local zone, whose offset varies, so only its shape is
    // checked against a pattern.
    e.fim = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6), QTimeZone::utc()).toLocalTime();
    EXPECT_TRUE(e.toJson().contains(R"("inicio":"2026-01-02T03:04:05.000+00:00")"))
        << e.toJson().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"re("fim":"[-0-9T:.]+[+-]\d\d:\d\d")re"))
                    .match(QString::fromUtf8(e.toJson()))
                    .hasMatch())
        << e.toJson().toStdString();
    // An empty string, a broken object, an array and an object missing most fields must all give
    // no entry.
    for (const char* notALine : {"", "{", "[]", "{\"cedente\":\"1\"}"})
        EXPECT_FALSE(JournalEntry::fromJson(notALine)) << notALine;
}

TEST(JournalTest, AppendsPrivatelyAndReadsTheLastNewestFirst) {
    QTemporaryDir dir;
    // The folders do not exist yet, so append has to create them.
    const Journal journal(dir.filePath(QStringLiteral("state/ctavrin/recepcoes.jsonl")));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(journal.append(entry(QString::number(i), JournalEntry::Concluida)), QString());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(journal.path()).constData(), &status), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Cedentes 0..4 were appended, so the newest three are "4", "3", "2". A larger count returns
    // all five.
    const auto last = journal.last(3);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0].cedente, QStringLiteral("4"));
    EXPECT_EQ(last[2].cedente, QStringLiteral("2"));
    EXPECT_EQ(journal.last(200).size(), 5u);
}

// At its limit the file becomes the older one, replacing the one before; the history goes on
// across both.
TEST(JournalTest, RotatesKeepingOneOlderFile) {
    QTemporaryDir dir;
    const Journal journal(dir.filePath(QStringLiteral("recepcoes.jsonl")));
    {
        // This file stands for an earlier rotation; it must be replaced, not moved on to ".2".
        QFile older(journal.path() + QStringLiteral(".1"));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("the rotation before the last\n");
    }
    ASSERT_EQ(journal.append(entry(QStringLiteral("antes"), JournalEntry::Concluida)), QString());
    // Padding the file to exactly RotateAt makes the next append rotate. Afterwards ".1" has that
    // exact size, and the new entry starts a small fresh file.
    ASSERT_TRUE(QFile::resize(journal.path(), Journal::RotateAt));
    ASSERT_EQ(journal.append(entry(QStringLiteral("depois"), JournalEntry::Concluida)), QString());
    EXPECT_LT(QFileInfo(journal.path()).size(), 1000);
    EXPECT_EQ(QFileInfo(journal.path() + QStringLiteral(".1")).size(), Journal::RotateAt);
    EXPECT_FALSE(
        QDir(dir.path()).entryList(QDir::Files).contains(QStringLiteral("recepcoes.jsonl.2")));
    const auto last = journal.last(200);
    ASSERT_FALSE(last.empty());
    // Reading goes across both files, and the entry appended after rotation comes first.
    EXPECT_EQ(last[0].cedente, QStringLiteral("depois"));
}

TEST(JournalTest, AFolderThatCannotBeMadeIsNamedAndNothingThrows) {
    QTemporaryDir dir;
    // A plain file named "state" keeps the folder path from being created.
    QFile blocker(dir.filePath(QStringLiteral("state")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    const Journal journal(dir.filePath(QStringLiteral("state/ctavrin/recepcoes.jsonl")));
    const QString error = journal.append(entry(QStringLiteral("1"), JournalEntry::Erro));
    EXPECT_TRUE(error.startsWith(QStringLiteral("O histórico de recepções não pôde ser gravado")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(journal.path()));
    // With no file there, last gives an empty list rather than failing.
    EXPECT_TRUE(journal.last(200).empty());
}

TEST(JournalTest, DefaultPathFollowsXdgStateHome) {
    // The test keeps the old value to restore it at the end; isNull tells "unset" apart from "set
    // but empty".
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/var/tmp/estado");
    EXPECT_EQ(Journal::defaultPath(), QStringLiteral("/var/tmp/estado/ctavrin/recepcoes.jsonl"));
    // A relative value is ignored, just like an unset one, and the path falls back to
    // ~/.local/state.
    qputenv("XDG_STATE_HOME", "relativo");
    EXPECT_EQ(Journal::defaultPath(),
              QDir::homePath() + QStringLiteral("/.local/state/ctavrin/recepcoes.jsonl"));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(Journal::defaultPath(),
              QDir::homePath() + QStringLiteral("/.local/state/ctavrin/recepcoes.jsonl"));
    if (!saved.isNull())
        qputenv("XDG_STATE_HOME", saved);
}

} // namespace
