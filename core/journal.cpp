/*
 * Turns each reception into one compact JSON line and keeps those lines in a journal file, which
 * it can also read back. append checks the file's size before it writes: at RotateAt bytes the
 * file is renamed to ".1" first, and the line is then appended with a single POSIX write to a file
 * opened with mode 0600. last reads the current file and then the rotated one, each from its end,
 * and keeps only lines that fromJson accepts, so the newest entries come first. Times carry an
 * explicit offset so that fromJson's ISO parse restores them.
 */
#include "journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ctavrin {

const QString JournalEntry::Concluida = QStringLiteral("concluida");
const QString JournalEntry::Cancelada = QStringLiteral("cancelada");
const QString JournalEntry::Interrompida = QStringLiteral("interrompida");
const QString JournalEntry::CedenteNaoLocalizado = QStringLiteral("cedente_nao_localizado");
const QString JournalEntry::Erro = QStringLiteral("erro");

void JournalEntry::conta(const reception::RunSummary& summary) {
    operacoesResposta = summary.operations;
    novas = summary.written;
    jaRegistradas = summary.alreadyRecorded;
    titulos = summary.titles;
}

namespace {

// ISO 8601 with the offset written out, "+00:00" on UTC too (Qt writes "Z" there).
QString isoComOffset(const QDateTime& when) {
    // offsetFromUtc is in seconds: -10800 (UTC−3) gives 180 minutes, sign '-', so "-03:00"; zero
    // gives "+00:00".
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// Zero when either time is unset, so an entry read back without a valid "fim" has no duration.
double JournalEntry::duracaoS() const {
    if (!inicio.isValid() || !fim.isValid())
        return 0;
    return static_cast<double>(inicio.msecsTo(fim)) / 1000.0;
}

QByteArray JournalEntry::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("inicio"), isoComOffset(inicio));
    o.insert(QStringLiteral("fim"), isoComOffset(fim));
    o.insert(QStringLiteral("programa"), programa);
    o.insert(QStringLiteral("cedente"), cedente);
    o.insert(QStringLiteral("resultado"), resultado);
    o.insert(QStringLiteral("operacoes_resposta"), operacoesResposta);
    o.insert(QStringLiteral("novas"), novas);
    o.insert(QStringLiteral("ja_registradas"), jaRegistradas);
    o.insert(QStringLiteral("titulos"), titulos);
    // Rounded to milliseconds: 1.23456 s is written as 1.235.
    o.insert(QStringLiteral("duracao_s"), std::round(duracaoS() * 1000.0) / 1000.0);
    // Left out of the line when empty; fromJson then reads it back as empty text.
    if (!mensagem.isEmpty())
        o.insert(QStringLiteral("mensagem"), mensagem);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<JournalEntry> JournalEntry::fromJson(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    JournalEntry e;
    e.inicio = QDateTime::fromString(o.value(QStringLiteral("inicio")).toString(), Qt::ISODate);
    e.fim = QDateTime::fromString(o.value(QStringLiteral("fim")).toString(), Qt::ISODate);
    e.programa = o.value(QStringLiteral("programa")).toString();
    e.cedente = o.value(QStringLiteral("cedente")).toString();
    e.resultado = o.value(QStringLiteral("resultado")).toString();
    // A missing or non-numeric count reads as 0 through toInt.
    e.operacoesResposta = o.value(QStringLiteral("operacoes_resposta")).toInt();
    e.novas = o.value(QStringLiteral("novas")).toInt();
    e.jaRegistradas = o.value(QStringLiteral("ja_registradas")).toInt();
    e.titulos = o.value(QStringLiteral("titulos")).toInt();
    e.mensagem = o.value(QStringLiteral("mensagem")).toString();
    // A line counts as an entry only with a readable "inicio" and a non-empty "resultado"; blank
    // lines and other JSON objects are dropped.
    if (!e.inicio.isValid() || e.resultado.isEmpty())
        return std::nullopt;
    return e;
}

QString Journal::defaultPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Only an absolute path counts, as the XDG rules say.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/ctavrin/recepcoes.jsonl");
}

Journal::Journal(QString path) : m_path(std::move(path)) {}

QString Journal::append(const JournalEntry& entry) const {
    const QString folder = QFileInfo(m_path).absolutePath();
    auto failed = [this](const QString& cause) {
        return QStringLiteral("O histórico de recepções não pôde ser gravado em %1: %2")
            .arg(m_path, cause);
    };
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("a pasta não pôde ser criada"));
    const QByteArray file = QFile::encodeName(m_path);
    struct stat status {};
    // A missing file fails stat and is simply created below. A file at or past RotateAt becomes
    // ".1", and rename replaces any older ".1".
    if (::stat(file.constData(), &status) == 0 && status.st_size >= RotateAt) {
        const QByteArray older = QFile::encodeName(m_path + QStringLiteral(".1"));
        if (::rename(file.constData(), older.constData()) != 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // O_APPEND puts every write at the current end, even when several processes append at once.
    // The mode 0600 applies only when the file is created here.
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    // One write of the whole line: lines of runs that end together do not mix.
    const QByteArray line = entry.toJson() + '\n';
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    // errno is saved before close, which may change it.
    const int writeError = errno;
    ::close(fd);
    // A short write that reported no error is described as ENOSPC.
    if (written != line.size())
        return failed(QString::fromLocal8Bit(std::strerror(written < 0 ? writeError : ENOSPC)));
    return {};
}

std::vector<JournalEntry> Journal::last(int count) const {
    std::vector<JournalEntry> entries;
    // The rotated file is read only while fewer than count entries have been found.
    for (const QString& path : {m_path, QString(m_path + QStringLiteral(".1"))}) {
        if (static_cast<int>(entries.size()) >= count)
            break;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The empty piece after the final newline fails fromJson and is skipped. Walking backwards
        // keeps each file's newest lines first, and the current file comes before ".1".
        QList<QByteArray> lines = f.readAll().split('\n');
        for (auto it = lines.crbegin();
             it != lines.crend() && static_cast<int>(entries.size()) < count; ++it)
            if (auto entry = JournalEntry::fromJson(it->trimmed()))
                entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace ctavrin
