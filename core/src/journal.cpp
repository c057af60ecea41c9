#include "core/journal.h"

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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ctavrin {

const QString JournalEntry::Concluida = QStringLiteral("concluida");
const QString JournalEntry::Cancelada = QStringLiteral("cancelada");
const QString JournalEntry::Interrompida = QStringLiteral("interrompida");
const QString JournalEntry::CedenteNaoLocalizado = QStringLiteral("cedente_nao_localizado");
const QString JournalEntry::Erro = QStringLiteral("erro");

void JournalEntry::tally(const reception::RunSummary& summary) {
    operacoesResposta = summary.operations;
    novas = summary.written;
    jaRegistradas = summary.alreadyRecorded;
    novasAdiantadas = summary.writtenAhead;
    titulos = summary.titles;
}

namespace {

// ISO 8601 with the offset written out, "+00:00" on UTC too (Qt writes "Z" there).
QString isoWithOffset(const QDateTime& when) {
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

double JournalEntry::durationSeconds() const {
    if (!inicio.isValid() || !fim.isValid())
        return 0;
    return static_cast<double>(inicio.msecsTo(fim)) / 1000.0;
}

QByteArray JournalEntry::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("inicio"), isoWithOffset(inicio));
    o.insert(QStringLiteral("fim"), isoWithOffset(fim));
    o.insert(QStringLiteral("programa"), programa);
    o.insert(QStringLiteral("cedente"), cedente);
    o.insert(QStringLiteral("resultado"), resultado);
    o.insert(QStringLiteral("operacoes_resposta"), operacoesResposta);
    const auto written = [this](int count) {
        return outcomeUnknown ? QJsonValue(QJsonValue::Null) : QJsonValue(count);
    };
    o.insert(QStringLiteral("novas"), written(novas));
    o.insert(QStringLiteral("ja_registradas"), jaRegistradas);
    o.insert(QStringLiteral("novas_adiantadas"), written(novasAdiantadas));
    o.insert(QStringLiteral("titulos"), written(titulos));
    o.insert(QStringLiteral("duracao_s"), std::round(durationSeconds() * 1000.0) / 1000.0);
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
    e.operacoesResposta = o.value(QStringLiteral("operacoes_resposta")).toInt();
    e.novas = o.value(QStringLiteral("novas")).toInt();
    e.jaRegistradas = o.value(QStringLiteral("ja_registradas")).toInt();
    e.novasAdiantadas = o.value(QStringLiteral("novas_adiantadas")).toInt();
    e.titulos = o.value(QStringLiteral("titulos")).toInt();
    e.mensagem = o.value(QStringLiteral("mensagem")).toString();
    e.outcomeUnknown = o.value(QStringLiteral("novas")).isNull();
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
    if (::stat(file.constData(), &status) == 0 && status.st_size >= RotateAt) {
        const QByteArray older = QFile::encodeName(m_path + QStringLiteral(".1"));
        if (::rename(file.constData(), older.constData()) != 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Read too, for the last byte; a file its owner may only write to is still appended to.
    int fd = ::open(file.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EACCES)
        fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    // The window and ctavrin-receive may end runs together: one at a time looks at the end
    // of the file, writes, and takes back what it could not finish.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
        continue;
    QByteArray line = entry.toJson() + '\n';
    struct stat before {};
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    // A line cut by a crash, or by another program, stays a line apart from ours.
    char lastByte = '\n';
    if (regular && before.st_size > 0 && ::pread(fd, &lastByte, 1, before.st_size - 1) == 1 &&
        lastByte != '\n')
        line.prepend('\n');
    // The whole line in one write, and more only when the system took part of it. What a full
    // disk cut off is taken back, so that the file ends where it ended before and the next
    // run's line is not glued to half of this one.
    qsizetype done = 0;
    int writeError = 0;
    while (done < line.size()) {
        const ssize_t n =
            ::write(fd, line.constData() + done, static_cast<size_t>(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeError = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (writeError != 0 && done > 0 && regular)
        while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR)
            continue;
    ::close(fd); // and the lock with it
    if (writeError != 0)
        return failed(QString::fromLocal8Bit(std::strerror(writeError)));
    return {};
}

std::vector<JournalEntry> Journal::last(int count) const {
    std::vector<JournalEntry> entries;
    for (const QString& path : {m_path, QString(m_path + QStringLiteral(".1"))}) {
        if (static_cast<int>(entries.size()) >= count)
            break;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> lines = f.readAll().split('\n');
        for (auto it = lines.crbegin();
             it != lines.crend() && static_cast<int>(entries.size()) < count; ++it)
            if (auto entry = JournalEntry::fromJson(it->trimmed()))
                entries.push_back(std::move(*entry));
    }
    return entries;
}

} // namespace ctavrin
