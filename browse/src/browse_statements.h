#pragma once

// The browse queries' statements: their text, made from a grid's statement and column table,
// and their runs on the reader's thread (browse_reader.h).

#include "browse/browse_query.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <map>
#include <utility>
#include <vector>

namespace ctavrin {

class TConnection;

// What the statements of one reading need, copied from the query on the window's thread.
struct TBrowseQuery::Statement {
    QString name;
    QString sql;
    QString orderBy;
    QStringList fields;
    bool bound = false;  // a detail: its parameter is bound
    QString placeholder; // the parameter's placeholder as the statement spells it
    QVariant param;
};

namespace browse {

using Statement = TBrowseQuery::Statement;
using Row = std::vector<QVariant>;
using Page = std::vector<Row>;

// The parameter's placeholder as the statement spells it; names match without regard to
// case, placeholders do not.
QString placeholder(const QString& sql, const QString& name);
// A field as the statements name it: the column of the grid's statement, read as a table.
QString quoted(const QString& fieldName);
// What the database orders a field by: the value itself, or the value of a number kept as
// text (other texts give none, and come after every number).
QString sortExpression(const TFieldDef& field);

// Every statement of a browse query runs here, on the reader's thread: the connection opened
// when it is closed, the detail's parameter bound, and the failure thrown as Error naming the
// query.
QSqlQuery run(TConnection& connection, const Statement& st, const QString& sql,
              const QVariantList& values = {});
// The rows of a page, in the statement's order.
Page readPage(TConnection& connection, const Statement& st, int page);
// The first page and the number of rows.
std::pair<int, std::map<int, Page>> readFirst(TConnection& connection, const Statement& st);
// The place of the first row, in the statement's order, whose field holds one of the
// values; -1 when none does.
int locate(TConnection& connection, const Statement& st, const QString& fieldName,
           const QVariantList& values);

} // namespace browse
} // namespace ctavrin
