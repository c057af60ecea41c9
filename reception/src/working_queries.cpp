#include "reception/working_queries.h"

#include "column_values.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace ctavrin {

namespace {

// Ids per existence check statement: each statement costs its round trips (prepare,
// transaction, execute, fetch, commit), which a distant server makes dear. The engine takes
// at most 1,500 values in a list.
constexpr int kIdsPerCheck = 1000;

} // namespace

TAddRegistros::TAddRegistros(TConnection& connection)
    : m_connection(connection), m_columns(connection, QStringLiteral("operacoes_aditivos")),
      m_writer(connection) {}

TAddRegistros::~TAddRegistros() = default;

QSet<qint32> TAddRegistros::Existentes(const QList<qint32>& ids) {
    QSet<qint32> found;
    if (ids.isEmpty())
        return found;
    m_connection.EnsureOpen();
    // One shape per count keeps the statements few: a single check, or a full list padded
    // with its own last id; the full list is prepared once.
    QSqlQuery query(m_connection.Database());
    query.setForwardOnly(true);
    qsizetype prepared = 0;
    for (qsizetype first = 0; first < ids.size(); first += kIdsPerCheck) {
        const qsizetype count = std::min<qsizetype>(kIdsPerCheck, ids.size() - first);
        const qsizetype slots = count == 1 ? 1 : kIdsPerCheck;
        if (slots != prepared) {
            QString sql = QStringLiteral("select id from operacoes_aditivos where id in (?");
            for (qsizetype i = 1; i < slots; ++i)
                sql += QStringLiteral(",?");
            sql += QLatin1Char(')');
            if (!query.prepare(sql))
                writes::fail(errorText(query.lastError()));
            prepared = slots;
        }
        for (qsizetype i = 0; i < slots; ++i)
            query.bindValue(static_cast<int>(i), ids[first + std::min(i, count - 1)]);
        if (!query.exec())
            writes::fail(errorText(query.lastError()));
        while (query.next())
            found.insert(query.value(0).toInt());
    }
    return found;
}

TIncTitulos::TIncTitulos(TConnection& connection)
    : m_connection(connection), m_columns(connection, QStringLiteral("operacoes_titulos")),
      m_writer(connection) {}

TIncTitulos::~TIncTitulos() = default;

void TIncTitulos::Open() {
    m_columns.Load();
    m_active = true;
}

const std::vector<ColumnInfo>& TIncTitulos::Columns() {
    Open();
    return m_columns.Columns();
}

void TIncTitulos::Post(const FieldValues& line) {
    Open();
    m_writer.Insert({{&m_columns, &line}});
}

} // namespace ctavrin
