#include "recorded_elsewhere.h"

#include "database/errors.h"

#include <QSqlError>
#include <QVariant>

#include <algorithm>

namespace ctavrin::reception {

namespace {

// The ids go as one text, "12,345,6789", and come back the same way: one parameter, so that
// the statement is prepared once whatever the count. Its reading runs in an autonomous
// transaction, which starts at each execution: it sees every commit until then, while the
// connection's own transaction (the driver keeps one open across a prepared select's
// executions) would see the database as it was at the first.
const char kLookup[] =
    "execute block (ids varchar(8000) character set ascii = ?)\n"
    "returns (found varchar(8000) character set ascii) as\n"
    "declare p integer = 1; declare q integer; declare n integer; declare i integer;\n"
    "begin\n"
    "  found = '';\n"
    "  n = char_length(ids);\n"
    "  in autonomous transaction do\n"
    "    while (p <= n) do\n"
    "    begin\n"
    "      q = position(',', ids, p);\n"
    "      if (q = 0) then q = n + 1;\n"
    "      i = cast(substring(ids from p for q - p) as integer);\n"
    "      if (exists(select 1 from operacoes_aditivos where id = :i)) then\n"
    "        found = found || cast(i as varchar(11) character set ascii) || _ascii ',';\n"
    "      p = q + 1;\n"
    "    end\n"
    "  suspend;\n"
    "end";

} // namespace

RecordedElsewhere::~RecordedElsewhere() {
    // The statement goes before its connection.
    m_query.reset();
}

QSet<qint32> RecordedElsewhere::Find(const QList<qint32>& ids, int& statements) {
    QSet<qint32> found;
    if (ids.isEmpty())
        return found;
    if (!m_connection) {
        m_connection = std::make_unique<TConnection>();
        for (const QString& entry : m_like.Params())
            m_connection->SetParam(entry.section(QLatin1Char('='), 0, 0),
                                   entry.section(QLatin1Char('='), 1));
    }
    if (!m_query || !m_connection->Connected()) {
        m_query.reset();
        m_connection->EnsureOpen();
        m_query = std::make_unique<QSqlQuery>(m_connection->Database());
        m_query->setForwardOnly(true);
        if (!m_query->prepare(QString::fromLatin1(kLookup))) {
            const QSqlError error = m_query->lastError();
            m_query.reset();
            throw DatabaseError(error);
        }
    }
    for (qsizetype first = 0; first < ids.size(); first += kIdsPerStatement) {
        const qsizetype end = std::min<qsizetype>(ids.size(), first + kIdsPerStatement);
        QString text;
        text.reserve((end - first) * 11);
        for (qsizetype i = first; i < end; ++i) {
            if (i > first)
                text += QLatin1Char(',');
            text += QString::number(ids[i]);
        }
        m_query->bindValue(0, text);
        ++statements;
        if (!m_query->exec() || !m_query->next()) {
            const QSqlError error = m_query->lastError();
            m_query.reset();
            throw DatabaseError(error);
        }
        const QString list = m_query->value(0).toString();
        for (const QStringView id : QStringView(list).split(QLatin1Char(','), Qt::SkipEmptyParts))
            found.insert(id.toInt());
    }
    return found;
}

} // namespace ctavrin::reception
