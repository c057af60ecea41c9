#include "browse_statements.h"

#include "database/connection.h"
#include "database/errors.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>
#include <set>

namespace ctavrin::browse {

namespace {

[[noreturn]] void fail(const QString& query, const QString& cause) {
    throw Error(QString(query + QStringLiteral(": ") + cause).toStdString());
}

int countRows(TConnection& connection, const Statement& st) {
    QSqlQuery query =
        run(connection, st,
            QStringLiteral("select count(*) from (\n") + st.sql + QStringLiteral("\n) q"));
    if (!query.next())
        fail(st.name, errorText(query.lastError()));
    return query.value(0).toInt();
}

} // namespace

QString placeholder(const QString& sql, const QString& name) {
    static const QRegularExpression kPlaceholder(QStringLiteral(":([A-Za-z_][A-Za-z0-9_$]*)"));
    for (const QRegularExpressionMatch& m : kPlaceholder.globalMatch(sql))
        if (m.captured(1).compare(name, Qt::CaseInsensitive) == 0)
            return m.captured(0);
    return QLatin1Char(':') + name;
}

QString valueMark(int i) {
    return QStringLiteral(":value%1").arg(i);
}

QString quoted(const QString& fieldName) {
    QString name = fieldName.toUpper();
    name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString sortExpression(const TFieldDef& field) {
    const QString column = quoted(field.FieldName);
    if (field.Sort == SortKey::Value)
        return column;
    QString expression = QStringLiteral("case when trim(") + column;
    expression += QStringLiteral(") similar to '[0-9]+([.][0-9]+)?' then cast(trim(") + column;
    expression += QStringLiteral(") as double precision) end");
    return expression;
}

QSqlQuery run(TConnection& connection, const Statement& st, const QString& sql,
              const QVariantList& values) {
    try {
        connection.EnsureOpen();
    } catch (const Error& e) {
        // (Said as the connection says it: it is the database's failure, not a grid's.)
        if (TConnection::ServerAway(QString::fromUtf8(e.what())))
            throw ServerAway(e.what());
        throw;
    }
    for (bool again = false;; again = true) {
        QSqlQuery query(connection.Database());
        query.setForwardOnly(true);
        bool ok = query.prepare(sql);
        if (ok) {
            if (st.bound)
                query.bindValue(st.placeholder, st.param);
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(valueMark(i), values[i]);
            ok = query.exec();
        }
        if (ok)
            return query;
        const QString text = errorText(query.lastError());
        // A server that restarted (a backup, an update) dropped the connection the grids
        // hold: it is opened once more, as the reception's own is, and the statement runs
        // again. Only when that fails is the person told.
        if (again || !TConnection::ConnectionLost(text))
            fail(st.name, text);
        try {
            connection.Reconnect();
        } catch (const Error& e) {
            // Both sentences first, then both technical details.
            throw ServerAway(QString(st.name + QStringLiteral(": ") +
                                     sentencesThenDetails({text, QString::fromUtf8(e.what())}))
                                 .toStdString());
        }
    }
}

namespace {

// The statement's fields, as the columns of its result; a field the result lacks fails.
std::vector<int> fieldColumns(const Statement& st, const QSqlRecord& record) {
    std::vector<int> columns;
    columns.reserve(static_cast<size_t>(st.fields.size()));
    for (const QString& field : st.fields) {
        const int column = record.indexOf(field);
        if (column < 0)
            throw Error(
                QStringLiteral("%1: campo '%2' não encontrado").arg(st.name, field).toStdString());
        columns.push_back(column);
    }
    return columns;
}

Row rowOf(const QSqlQuery& query, const std::vector<int>& columns) {
    Row row;
    row.reserve(columns.size());
    for (int column : columns)
        row.push_back(query.value(column));
    return row;
}

// A value as a search or a key compares it: numbers by their value, texts without the
// blanks around them.
QString comparable(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 17);
    default:
        return value.toString().trimmed();
    }
}

// The tests of a search on a column, for a statement's WHERE, and their values.
std::pair<QString, QVariantList> searchOf(const QString& field, const QVariantList& values) {
    QStringList tests;
    QVariantList bound;
    for (const QVariant& value : values) {
        if (value.isNull())
            continue;
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            tests << field + QStringLiteral(" = ") + valueMark(static_cast<int>(bound.size()));
            bound << value;
            break;
        default:
            tests << QStringLiteral("trim(") + field + QStringLiteral(") = ") +
                         valueMark(static_cast<int>(bound.size()));
            bound << value.toString().trimmed();
        }
    }
    return {tests.join(QStringLiteral(" or ")), bound};
}

// Every row's key, in the statement's order: the one sort of an order by another field.
std::shared_ptr<const Keys> readKeys(TConnection& connection, const Statement& st) {
    QString sql = QStringLiteral("select ") + quoted(st.key);
    sql += QStringLiteral(" from (\n") + st.sql + QStringLiteral("\n) q") + st.orderBy;
    QSqlQuery query = run(connection, st, sql);
    auto keys = std::make_shared<Keys>();
    while (query.next())
        keys->push_back(query.value(0));
    if (query.lastError().isValid())
        fail(st.name, errorText(query.lastError()));
    return keys;
}

// A page of an order by another field: its rows found by their keys, one statement. A row
// gone since the keys were read shows empty.
Page readByKeys(TConnection& connection, const Statement& st, int page) {
    const Keys& keys = *st.keys;
    const size_t first = static_cast<size_t>(page) * TBrowseQuery::kPageRows;
    const size_t last = std::min(keys.size(), first + TBrowseQuery::kPageRows);
    if (first >= last)
        return {};
    QStringList marks;
    QVariantList values;
    for (size_t i = first; i < last; ++i) {
        marks << valueMark(static_cast<int>(values.size()));
        values << keys[i];
    }
    QString sql = QStringLiteral("select * from (\n") + st.sql;
    sql += QStringLiteral("\n) q where ") + quoted(st.key) + QStringLiteral(" in (");
    sql += marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QSqlQuery query = run(connection, st, sql, values);
    const std::vector<int> columns = fieldColumns(st, query.record());
    const int keyColumn = query.record().indexOf(st.key);
    if (keyColumn < 0)
        throw Error(
            QStringLiteral("%1: campo '%2' não encontrado").arg(st.name, st.key).toStdString());
    std::map<QString, Row> found;
    while (query.next())
        found.emplace(comparable(query.value(keyColumn)), rowOf(query, columns));
    if (query.lastError().isValid())
        fail(st.name, errorText(query.lastError()));
    Page rows;
    rows.reserve(last - first);
    for (size_t i = first; i < last; ++i) {
        const auto row = found.find(comparable(keys[i]));
        rows.push_back(row != found.end() ? std::move(row->second) : Row(columns.size()));
    }
    return rows;
}

// The place of a key among the keys read; -1 when it is not there.
int placeOf(const Keys& keys, const QString& key) {
    for (size_t i = 0; i < keys.size(); ++i)
        if (comparable(keys[i]) == key)
            return static_cast<int>(i);
    return -1;
}

// In the key's own order: how many rows come before the row of that key.
int rowsBefore(TConnection& connection, const Statement& st, const QVariant& key) {
    QString sql = QStringLiteral("select count(*) from (\n") + st.sql;
    sql += QStringLiteral("\n) q where ") + quoted(st.key);
    sql += (st.descending ? QStringLiteral(" > ") : QStringLiteral(" < ")) + valueMark(0);
    QSqlQuery query = run(connection, st, sql, {key});
    if (!query.next())
        fail(st.name, errorText(query.lastError()));
    return query.value(0).toInt();
}

} // namespace

void probe(TConnection& connection, const Statement& st) {
    run(connection, st, QStringLiteral("select 1 from rdb$database"));
}

Page readPage(TConnection& connection, const Statement& st, int page) {
    if (st.keys)
        return readByKeys(connection, st, page);
    // The statement as the grid's table gives it, read as a table of its own.
    QString sql = QStringLiteral("select * from (\n") + st.sql;
    sql += QStringLiteral("\n) q") + st.orderBy;
    sql += QStringLiteral(" rows ") +
           QString::number(static_cast<qint64>(page) * TBrowseQuery::kPageRows + 1);
    sql += QStringLiteral(" to ") +
           QString::number((static_cast<qint64>(page) + 1) * TBrowseQuery::kPageRows);
    Page rows;
    // The query lives only while the rows are read: ending it ends its transaction.
    QSqlQuery query = run(connection, st, sql);
    const std::vector<int> columns = fieldColumns(st, query.record());
    while (query.next())
        rows.push_back(rowOf(query, columns));
    if (query.lastError().isValid())
        fail(st.name, errorText(query.lastError()));
    return rows;
}

Ordered readOrder(TConnection& connection, Statement& st, const QVariant& current) {
    Ordered found;
    if (st.byKeys) {
        st.keys = readKeys(connection, st);
        found.keys = st.keys;
        found.count = static_cast<int>(st.keys->size());
        found.current = current.isNull() ? 0 : std::max(0, placeOf(*st.keys, comparable(current)));
    } else if (current.isNull() || st.key.isEmpty()) {
        Page first = readPage(connection, st, 0);
        // A page that is not full holds every row.
        found.count = static_cast<int>(first.size()) < TBrowseQuery::kPageRows
                          ? static_cast<int>(first.size())
                          : std::max(static_cast<int>(first.size()), countRows(connection, st));
        if (!first.empty())
            found.pages.emplace(0, std::move(first));
        return found;
    } else {
        found.count = countRows(connection, st);
        found.current = std::max(0, locate(connection, st, st.key, {current}));
    }
    if (found.current >= found.count)
        found.current = 0;
    // The first page, where a grid opens, and the current row's: by their keys, or by their
    // place in the key's own order.
    for (const int page : {0, found.current / TBrowseQuery::kPageRows})
        if (found.count > 0 && !found.pages.contains(page))
            found.pages.emplace(page, readPage(connection, st, page));
    return found;
}

int locate(TConnection& connection, const Statement& st, const QString& fieldName,
           const QVariantList& values) {
    const auto [tests, bound] = searchOf(quoted(fieldName), values);
    if (tests.isEmpty())
        return -1;
    const QString from = QStringLiteral(" from (\n") + st.sql + QStringLiteral("\n) q");
    if (st.keys) {
        // The keys read are the order: the first of them that the search finds.
        std::set<QString> wanted;
        if (fieldName.compare(st.key, Qt::CaseInsensitive) == 0) {
            for (const QVariant& value : values)
                if (!value.isNull())
                    wanted.insert(comparable(value));
        } else {
            QSqlQuery query = run(connection, st,
                                  QStringLiteral("select ") + quoted(st.key) + from +
                                      QStringLiteral(" where ") + tests,
                                  bound);
            while (query.next())
                wanted.insert(comparable(query.value(0)));
            if (query.lastError().isValid())
                fail(st.name, errorText(query.lastError()));
        }
        const Keys& keys = *st.keys;
        for (size_t i = 0; i < keys.size(); ++i)
            if (wanted.contains(comparable(keys[i])))
                return static_cast<int>(i);
        return -1;
    }
    if (!st.key.isEmpty()) {
        // In the key's order the first row found is the one of the least key (the greatest
        // the other way round), and its place the number of rows before it.
        QString sql = QStringLiteral("select ") +
                      (st.descending ? QStringLiteral("max(") : QStringLiteral("min("));
        sql += quoted(st.key) + QLatin1Char(')') + from + QStringLiteral(" where ") + tests;
        QSqlQuery query = run(connection, st, sql, bound);
        if (!query.next())
            fail(st.name, errorText(query.lastError()));
        const QVariant key = query.value(0);
        return key.isNull() ? -1 : rowsBefore(connection, st, key);
    }
    // The row's place in the query's order, counted by the database.
    QString sql = QStringLiteral("select min(n) from (select ") + quoted(fieldName);
    sql += QStringLiteral(" f, row_number() over (") + st.orderBy.trimmed();
    sql += QStringLiteral(") n from (\n") + st.sql;
    sql += QStringLiteral("\n) q) w where ") + searchOf(QStringLiteral("f"), values).first;
    QSqlQuery query = run(connection, st, sql, bound);
    if (!query.next())
        fail(st.name, errorText(query.lastError()));
    return query.value(0).isNull() ? -1 : query.value(0).toInt() - 1;
}

} // namespace ctavrin::browse
