#pragma once

// The browse queries' statements: their text, made from a grid's statement and column table,
// and their runs on the reader's thread (browse_reader.h).

#include "browse/browse_query.h"
#include "database/errors.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <map>
#include <memory>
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
    QString key;             // the grid's key field; empty: the grid has none
    bool descending = false; // the order, by its last key
    // Ordered by another field than the key: the database sorts the keys alone, once, and
    // the rows of a page are read by their keys (`keys`, once read). In the key's own order
    // a page is read by its place in it.
    bool byKeys = false;
    std::shared_ptr<const std::vector<QVariant>> keys;
};

namespace browse {

// A statement that failed because the database server cannot be reached (it stopped, or
// the network failed), after the connection was opened once more.
class ServerAway : public Error {
public:
    using Error::Error;
};

// Whether a failure was the server's being away.
inline bool serverAway(const std::exception& e) {
    return dynamic_cast<const ServerAway*>(&e) != nullptr;
}

using Statement = TBrowseQuery::Statement;
using Row = std::vector<QVariant>;
using Page = std::vector<Row>;
using Keys = std::vector<QVariant>;

// What a reading finds: the number of rows, the row to make current and its page, and in an
// order by another field than the key, every row's key in that order.
struct Ordered {
    int count = 0;
    int current = 0;
    std::map<int, Page> pages;
    std::shared_ptr<const Keys> keys;
};

// The parameter's placeholder as the statement spells it; names match without regard to
// case, placeholders do not.
QString placeholder(const QString& sql, const QString& name);
// The placeholder of a statement's i-th value (run's `values`).
QString valueMark(int i);
// A field as the statements name it: the column of the grid's statement, read as a table.
QString quoted(const QString& fieldName);
// What the database orders a field by: the value itself, or the value of a number kept as
// text (other texts give none, and come after every number).
QString sortExpression(const TFieldDef& field);

// Every statement of a browse query runs here, on the reader's thread: the connection opened
// when it is closed, the detail's parameter and the values (valueMark) bound, and the failure
// thrown as Error naming the grid (ServerAway when the server cannot be reached).
QSqlQuery run(TConnection& connection, const Statement& st, const QString& sql,
              const QVariantList& values = {});
// Whether the database server answers: a statement of no table, the connection opened anew
// when it was lost. Throws as run() does.
void probe(TConnection& connection, const Statement& st);
// The rows of a page, in the statement's order.
Page readPage(TConnection& connection, const Statement& st, int page);
// The rows in the statement's order: their number, and the page of the row whose key is
// `current` (the first row when it is null or gone), that row's place. In an order by
// another field than the key the keys are read first, and the statement's `keys` are set.
Ordered readOrder(TConnection& connection, Statement& st, const QVariant& current = {});
// The place of the first row, in the statement's order, whose field holds one of the
// values; -1 when none does.
int locate(TConnection& connection, const Statement& st, const QString& fieldName,
           const QVariantList& values);

} // namespace browse
} // namespace ctavrin
