#include "browse_statements.h"

#include "database/connection.h"
#include "database/errors.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>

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
    connection.EnsureOpen();
    for (bool again = false;; again = true) {
        QSqlQuery query(connection.Database());
        query.setForwardOnly(true);
        bool ok = query.prepare(sql);
        if (ok) {
            if (st.bound)
                query.bindValue(st.placeholder, st.param);
            for (const QVariant& value : values)
                query.addBindValue(value);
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
            fail(st.name, sentencesThenDetails({text, QString::fromUtf8(e.what())}));
        }
    }
}

Page readPage(TConnection& connection, const Statement& st, int page) {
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
    const QSqlRecord record = query.record();
    std::vector<int> columns;
    columns.reserve(static_cast<size_t>(st.fields.size()));
    for (const QString& field : st.fields) {
        const int column = record.indexOf(field);
        if (column < 0)
            throw Error(
                QStringLiteral("%1: campo '%2' não encontrado").arg(st.name, field).toStdString());
        columns.push_back(column);
    }
    while (query.next()) {
        Row row;
        row.reserve(columns.size());
        for (int column : columns)
            row.push_back(query.value(column));
        rows.push_back(std::move(row));
    }
    if (query.lastError().isValid())
        fail(st.name, errorText(query.lastError()));
    return rows;
}

std::pair<int, std::map<int, Page>> readFirst(TConnection& connection, const Statement& st) {
    Page first = readPage(connection, st, 0);
    // A page that is not full holds every row.
    const int count = static_cast<int>(first.size()) < TBrowseQuery::kPageRows
                          ? static_cast<int>(first.size())
                          : std::max(static_cast<int>(first.size()), countRows(connection, st));
    std::map<int, Page> pages;
    if (!first.empty())
        pages.emplace(0, std::move(first));
    return {count, std::move(pages)};
}

int locate(TConnection& connection, const Statement& st, const QString& fieldName,
           const QVariantList& values) {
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
            tests << QStringLiteral("f = ?");
            bound << value;
            break;
        default:
            tests << QStringLiteral("trim(f) = ?");
            bound << value.toString().trimmed();
        }
    }
    if (tests.isEmpty())
        return -1;
    // The row's place in the query's order, counted by the database.
    QString sql = QStringLiteral("select min(n) from (select ") + quoted(fieldName);
    sql += QStringLiteral(" f, row_number() over (") + st.orderBy.trimmed();
    sql += QStringLiteral(") n from (\n") + st.sql;
    sql += QStringLiteral("\n) q) w where ") + tests.join(QStringLiteral(" or "));
    QSqlQuery query = run(connection, st, sql, bound);
    if (!query.next())
        fail(st.name, errorText(query.lastError()));
    return query.value(0).isNull() ? -1 : query.value(0).toInt() - 1;
}

} // namespace ctavrin::browse
