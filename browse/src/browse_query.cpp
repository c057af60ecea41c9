#include "browse/browse_query.h"

#include "browse/display_formats.h"

#include "browse/browse_reader.h"
#include "database/connection.h"
#include "database/errors.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <deque>

namespace ctavrin {

namespace {

[[noreturn]] void fail(const QString& query, const QString& cause) {
    throw Error(QString(query + QStringLiteral(": ") + cause).toStdString());
}

// The parameter's placeholder as the statement spells it; names match without regard to
// case, placeholders do not.
QString placeholder(const QString& sql, const QString& name) {
    static const QRegularExpression pattern(QStringLiteral(":([A-Za-z_][A-Za-z0-9_$]*)"));
    for (const QRegularExpressionMatch& m : pattern.globalMatch(sql))
        if (m.captured(1).compare(name, Qt::CaseInsensitive) == 0)
            return m.captured(0);
    return QLatin1Char(':') + name;
}

// A field as the statements name it: the column of the grid's statement, read as a table.
QString quoted(const QString& fieldName) {
    QString name = fieldName.toUpper();
    name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// What the database orders a field by: the value itself, or the value of a number kept as
// text (other texts give none, and come after every number).
QString sortExpression(const TFieldDef& field) {
    const QString column = quoted(field.FieldName);
    if (field.Sort == SortKey::Value)
        return column;
    QString expression = QStringLiteral("case when trim(") + column;
    expression += QStringLiteral(") similar to '[0-9]+([.][0-9]+)?' then cast(trim(") + column;
    expression += QStringLiteral(") as double precision) end");
    return expression;
}

} // namespace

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

// What the query and the work it posted share across the two threads.
struct TBrowseQuery::Shared {
    // Changes with each reading asked for: work of an older one is not done, and what it
    // found is dropped.
    std::atomic<std::uint64_t> generation{0};
    // Changes each time the rows are replaced: a page read for older rows is dropped.
    std::atomic<std::uint64_t> rows{0};
    // The pages a grid asked for last; a page asked for earlier is not read any more.
    QMutex mutex;
    std::deque<int> wanted;

    void want(int page) {
        const QMutexLocker lock(&mutex);
        wanted.push_back(page);
        while (wanted.size() > static_cast<size_t>(KeptPages))
            wanted.pop_front();
    }
    bool wants(int page) {
        const QMutexLocker lock(&mutex);
        return std::find(wanted.begin(), wanted.end(), page) != wanted.end();
    }
    void forget() {
        const QMutexLocker lock(&mutex);
        wanted.clear();
    }
};

namespace {

using Statement = TBrowseQuery::Statement;
using Row = std::vector<QVariant>;
using Page = std::vector<Row>;

// Every statement of a browse query runs here, on the reader's thread: the connection opened
// when it is closed, the detail's parameter bound, and the failure thrown as Error naming the
// query.
QSqlQuery run(TConnection& connection, const Statement& st, const QString& sql,
              const QVariantList& values = {}) {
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
           QString::number(static_cast<qint64>(page) * TBrowseQuery::PageRows + 1);
    sql += QStringLiteral(" to ") +
           QString::number((static_cast<qint64>(page) + 1) * TBrowseQuery::PageRows);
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

int countRows(TConnection& connection, const Statement& st) {
    QSqlQuery query =
        run(connection, st,
            QStringLiteral("select count(*) from (\n") + st.sql + QStringLiteral("\n) q"));
    if (!query.next())
        fail(st.name, errorText(query.lastError()));
    return query.value(0).toInt();
}

// The first page and the number of rows.
std::pair<int, std::map<int, Page>> readFirst(TConnection& connection, const Statement& st) {
    Page first = readPage(connection, st, 0);
    // A page that is not full holds every row.
    const int count = static_cast<int>(first.size()) < TBrowseQuery::PageRows
                          ? static_cast<int>(first.size())
                          : std::max(static_cast<int>(first.size()), countRows(connection, st));
    std::map<int, Page> pages;
    if (!first.empty())
        pages.emplace(0, std::move(first));
    return {count, std::move(pages)};
}

// The place of the first row, in the statement's order, whose field holds one of the
// values; -1 when none does.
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

// Runs `f` on the query's thread, between two of its events.
template <class F> void deliver(TBrowseQuery* query, F f) {
    QMetaObject::invokeMethod(query, std::move(f), Qt::QueuedConnection);
}

} // namespace

TBrowseQuery::TBrowseQuery(TBrowseReader& reader, const BrowseGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_reader(reader), m_shared(std::make_shared<Shared>()),
      m_name(grid.name), m_sql(grid.sql), m_fields(grid.columns), m_sortedBy(grid.sortedBy),
      m_key(grid.key) {
    m_orderBy = orderBy({}, Qt::AscendingOrder);
}

TBrowseQuery::~TBrowseQuery() {
    if (m_master && m_master->DataSet())
        std::erase(m_master->DataSet()->m_details, this);
    // Nothing of this query's is read any more; what the reader is at for it ends first, so
    // that no result is sent to a query that is gone.
    ++m_shared->generation;
    ++m_shared->rows;
    m_reader.Wait();
}

int TBrowseQuery::FieldIndex(const QString& fieldName) const {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

void TBrowseQuery::SetMaster(const TDataSource* master, const QString& masterField,
                             const QString& paramName) {
    if (m_master && m_master->DataSet())
        std::erase(m_master->DataSet()->m_details, this);
    m_master = master;
    m_masterField = masterField;
    m_paramName = paramName;
    if (m_master && m_master->DataSet())
        m_master->DataSet()->m_details.push_back(this);
}

TBrowseQuery::Statement TBrowseQuery::statement(const QString& orderBy) const {
    Statement st;
    st.name = m_name;
    st.sql = m_sql;
    st.orderBy = orderBy;
    for (const TFieldDef& f : m_fields)
        st.fields << f.FieldName;
    st.bound = m_master != nullptr;
    if (st.bound) {
        st.placeholder = placeholder(m_sql, m_paramName);
        st.param = m_paramValue;
    }
    return st;
}

QString TBrowseQuery::orderBy(const QString& fieldName, Qt::SortOrder order) const {
    const bool ascending = order == Qt::AscendingOrder;
    const QString direction = ascending ? QStringLiteral(" asc") : QStringLiteral(" desc");
    QStringList keys;
    const int field = FieldIndex(fieldName);
    if (field >= 0 && fieldName.compare(m_key, Qt::CaseInsensitive) != 0) {
        const TFieldDef& f = m_fields[static_cast<size_t>(field)];
        // An empty value comes last, and first the other way round: the order reversed.
        keys << sortExpression(f) + direction +
                    (ascending ? QStringLiteral(" nulls last") : QStringLiteral(" nulls first"));
        if (f.Sort == SortKey::Number)
            keys << quoted(f.FieldName) + direction; // the texts that are no number
    }
    if (!m_key.isEmpty())
        keys << quoted(m_key) + direction;
    return keys.isEmpty() ? QString()
                          : QStringLiteral(" order by ") + keys.join(QStringLiteral(", "));
}

void TBrowseQuery::begin(Work work) {
    ++m_ticket;
    const Work was = m_work;
    m_work = work;
    if (was != work)
        Q_EMIT busyChanged(true);
}

void TBrowseQuery::end() {
    if (!Busy())
        return;
    m_work = Work::None;
    Q_EMIT busyChanged(false);
}

void TBrowseQuery::Open() {
    m_active = true;
    if (m_master)
        masterChanged();
    else
        readAnew(++m_shared->generation);
}

void TBrowseQuery::readAnew(std::uint64_t generation) {
    begin(Work::Opening);
    const std::uint64_t ticket = m_ticket;
    const Statement st = statement(m_orderBy);
    m_reader.Post([this, shared = m_shared, generation, ticket, st](TConnection& connection) {
        if (shared->generation != generation)
            return; // a newer reading was asked for
        try {
            auto [count, pages] = readFirst(connection, st);
            deliver(this, [this, generation, ticket, count = count, pages = std::move(pages)] {
                if (m_shared->generation != generation)
                    return;
                Reading reading;
                reading.count = count;
                reading.pages = pages;
                m_readingFailed = false;
                replaceRows(std::move(reading));
                // The details read now that this query's rows are here; then it says it is
                // done, so that somebody waiting on both sees the details busy.
                const bool last = ticket == m_ticket;
                if (last)
                    m_work = Work::None;
                notifyDetails();
                if (last)
                    Q_EMIT busyChanged(false);
            });
        } catch (const std::exception& e) {
            deliver(this, [this, generation, ticket, message = QString::fromUtf8(e.what())] {
                if (m_shared->generation != generation)
                    return;
                // What could not be read is not shown: the query holds no row (a detail
                // reads again at its master's next row).
                m_readingFailed = true;
                replaceRows({});
                Q_EMIT failed(message);
                if (ticket == m_ticket)
                    end();
                notifyDetails();
            });
        }
    });
}

void TBrowseQuery::Close() {
    ++m_shared->generation;
    m_active = false;
    m_readingFailed = false;
    replaceRows({});
    notifyDetails();
    end();
}

void TBrowseQuery::replaceRows(Reading reading) {
    beginResetModel();
    ++m_shared->rows;
    m_shared->forget();
    m_count = reading.count;
    m_pages = std::move(reading.pages);
    m_asked.clear();
    m_failed = false;
    m_detailsWaiting = false;
    m_current = m_count == 0 ? -1 : std::clamp(reading.current, 0, m_count - 1);
    const Row* current = heldRow(m_current);
    const int key = FieldIndex(m_key);
    m_currentKey = current && key >= 0 ? (*current)[static_cast<size_t>(key)] : QVariant();
    endResetModel();
    Q_EMIT countChanged(m_count);
    Q_EMIT currentRowChanged(m_current);
}

void TBrowseQuery::Sort(const QString& fieldName, Qt::SortOrder order) {
    const QString wanted = orderBy(fieldName, order);
    if (!m_active || m_readingFailed) {
        m_orderBy = wanted;
        m_sortField = fieldName;
        m_sortOrder = order;
        Q_EMIT sorted(fieldName, order);
        return;
    }
    const std::uint64_t generation = ++m_shared->generation;
    begin(Work::Sorting);
    const std::uint64_t ticket = m_ticket;
    const Statement st = statement(wanted);
    const QVariant key = m_currentKey;
    m_reader.Post([this, shared = m_shared, generation, ticket, st, key, keyField = m_key,
                   fieldName, order](TConnection& connection) {
        if (shared->generation != generation)
            return;
        try {
            auto [count, pages] = readFirst(connection, st);
            // The same record stays current, at its place in the new order: its details stay.
            int at = key.isNull() ? 0 : std::max(0, locate(connection, st, keyField, {key}));
            if (at >= count)
                at = 0;
            if (!pages.contains(at / PageRows))
                pages.emplace(at / PageRows, readPage(connection, st, at / PageRows));
            deliver(this, [this, generation, ticket, count = count, pages = std::move(pages), at,
                           orderBy = st.orderBy, fieldName, order] {
                if (m_shared->generation != generation)
                    return;
                const QVariant before = m_currentKey;
                m_orderBy = orderBy;
                m_sortField = fieldName;
                m_sortOrder = order;
                Reading reading;
                reading.count = count;
                reading.pages = pages;
                reading.current = at;
                replaceRows(std::move(reading));
                if (ticket == m_ticket)
                    end();
                if (m_currentKey != before || before.isNull())
                    notifyDetails();
                Q_EMIT sorted(fieldName, order);
            });
        } catch (const std::exception& e) {
            deliver(this, [this, generation, ticket, message = QString::fromUtf8(e.what())] {
                if (m_shared->generation != generation)
                    return;
                // The rows stay in the order they had.
                Q_EMIT failed(message);
                Q_EMIT sorted(m_sortField, m_sortOrder);
                if (ticket == m_ticket)
                    end();
            });
        }
    });
}

void TBrowseQuery::LocateAndSelect(std::vector<Search> searches) {
    std::erase_if(searches, [this](const Search& s) { return FieldIndex(s.field) < 0; });
    if (!m_active || searches.empty()) {
        Q_EMIT located(-1);
        return;
    }
    // A search does not change the rows: it is dropped only by a newer reading, whose rows
    // it is made for when one is under way (the reader answers in the order asked).
    const std::uint64_t generation = m_shared->generation;
    begin(Work::Locating);
    const std::uint64_t ticket = m_ticket;
    const Statement st = statement(m_orderBy);
    m_reader.Post([this, shared = m_shared, generation, ticket, st,
                   searches = std::move(searches)](TConnection& connection) {
        if (shared->generation != generation)
            return;
        try {
            int at = -1;
            for (const Search& search : searches)
                if ((at = locate(connection, st, search.field, search.values)) >= 0)
                    break;
            Page rows;
            if (at >= 0)
                rows = readPage(connection, st, at / PageRows);
            deliver(this, [this, generation, ticket, at, rows = std::move(rows)] {
                if (m_shared->generation != generation)
                    return;
                if (at >= 0 && at < m_count) {
                    if (!rows.empty())
                        keepPage(at / PageRows, rows);
                    SetCurrentRow(at);
                }
                Q_EMIT located(at < m_count ? at : -1);
                if (ticket == m_ticket)
                    end();
            });
        } catch (const std::exception& e) {
            deliver(this, [this, generation, ticket, message = QString::fromUtf8(e.what())] {
                if (m_shared->generation != generation)
                    return;
                Q_EMIT failed(message);
                Q_EMIT located(-1);
                if (ticket == m_ticket)
                    end();
            });
        }
    });
}

void TBrowseQuery::SetCurrentRow(int row) {
    row = m_count == 0 ? -1 : std::clamp(row, 0, m_count - 1);
    if (row == m_current) {
        // A detail whose reading failed (the server was away) reads again on a click on the
        // same row.
        for (TBrowseQuery* detail : m_details)
            if (detail->m_readingFailed)
                detail->masterChanged();
        return;
    }
    m_current = row;
    const Row* current = heldRow(m_current);
    const int key = FieldIndex(m_key);
    m_currentKey = current && key >= 0 ? (*current)[static_cast<size_t>(key)] : QVariant();
    Q_EMIT currentRowChanged(m_current);
    notifyDetails();
}

void TBrowseQuery::notifyDetails() {
    if (m_current >= 0 && !heldRow(m_current)) {
        // The details read once the current row's page is here.
        m_detailsWaiting = true;
        requestPage(m_current / PageRows);
    }
    for (TBrowseQuery* detail : m_details)
        detail->masterChanged();
}

void TBrowseQuery::masterChanged() {
    if (!m_active)
        return;
    const TBrowseQuery* master = m_master ? m_master->DataSet() : nullptr;
    // Whatever this query held belongs to another row of the master: it goes at once.
    ++m_shared->generation;
    m_readingFailed = false;
    if (m_count > 0 || m_current >= 0)
        replaceRows({});
    end();
    if (!master || !master->Active() || master->ReadingFailed() || master->m_work == Work::Opening)
        return; // nothing to follow, or the master tells again when its rows are here
    if (master->m_current < 0) {
        // A master without rows: the statement runs all the same, with no value, so that a
        // table it lacks is said; it finds no row.
        m_paramValue = QVariant(QMetaType(QMetaType::Int));
    } else {
        const Row* current = master->heldRow(master->m_current);
        const int field = master->FieldIndex(m_masterField);
        if (!current || field < 0)
            return; // the master tells again when the row's page is here
        m_paramValue = (*current)[static_cast<size_t>(field)];
    }
    readAnew(m_shared->generation);
}

void TBrowseQuery::requestPage(int page) const {
    if (!m_active || m_failed || m_readingFailed || m_asked.contains(page))
        return;
    m_asked.insert(page);
    m_shared->want(page);
    const std::uint64_t rows = m_shared->rows;
    auto* self = const_cast<TBrowseQuery*>(this);
    m_reader.Post(
        [self, shared = m_shared, rows, page, st = statement(m_orderBy)](TConnection& connection) {
            if (shared->rows != rows)
                return; // rows replaced since: the page is asked for again if it is wanted
            if (!shared->wants(page)) {
                // Scrolled past before it was read.
                deliver(self, [self, rows, page] {
                    if (self->m_shared->rows == rows)
                        self->m_asked.erase(page);
                });
                return;
            }
            try {
                deliver(self, [self, rows, page, read = readPage(connection, st, page)] {
                    self->pageArrived(rows, page, read);
                });
            } catch (const std::exception& e) {
                deliver(self, [self, rows, page, message = QString::fromUtf8(e.what())] {
                    self->pageFailed(rows, page, message);
                });
            }
        });
}

void TBrowseQuery::pageArrived(std::uint64_t rows, int page, Page read) {
    if (m_shared->rows != rows)
        return;
    m_asked.erase(page);
    keepPage(page, std::move(read));
    const int first = page * PageRows;
    const int last = std::min(m_count, first + PageRows) - 1;
    if (last >= first)
        Q_EMIT dataChanged(index(first, 0), index(last, columnCount() - 1));
    if (m_current >= first && m_current <= last) {
        const Row* current = heldRow(m_current);
        const int key = FieldIndex(m_key);
        if (current && key >= 0)
            m_currentKey = (*current)[static_cast<size_t>(key)];
        if (m_detailsWaiting) {
            m_detailsWaiting = false;
            notifyDetails();
        }
    }
}

void TBrowseQuery::pageFailed(std::uint64_t rows, int page, const QString& message) {
    if (m_shared->rows != rows)
        return;
    m_asked.erase(page);
    if (m_failed)
        return;
    // Asked for by a grid as it paints: said once, and not tried again until the query
    // reads anew.
    m_failed = true;
    Q_EMIT failed(message);
}

void TBrowseQuery::keepPage(int page, Page rows) {
    m_pages[page] = std::move(rows);
    // The pages farthest from this one go first.
    while (m_pages.size() > static_cast<size_t>(KeptPages)) {
        const auto first = m_pages.begin();
        const auto last = std::prev(m_pages.end());
        m_pages.erase(page - first->first > last->first - page ? first : last);
    }
}

const TBrowseQuery::Row* TBrowseQuery::heldRow(int row) const {
    if (row < 0 || row >= m_count)
        return nullptr;
    const auto it = m_pages.find(row / PageRows);
    if (it == m_pages.end())
        return nullptr;
    const size_t at = static_cast<size_t>(row % PageRows);
    return at < it->second.size() ? &it->second[at] : nullptr;
}

bool TBrowseQuery::Holds(int row) const {
    return heldRow(row) != nullptr;
}

QVariant TBrowseQuery::Value(int row, const QString& fieldName) const {
    const int column = FieldIndex(fieldName);
    if (column < 0 || row < 0 || row >= m_count)
        return {};
    if (const Row* values = heldRow(row))
        return (*values)[static_cast<size_t>(column)];
    requestPage(row / PageRows);
    return {};
}

int TBrowseQuery::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

int TBrowseQuery::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_fields.size());
}

QVariant TBrowseQuery::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_count || index.column() >= columnCount())
        return {};
    const auto column = static_cast<size_t>(index.column());
    const TFieldDef& field = m_fields[column];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const Row* values = heldRow(index.row());
        if (!values) {
            // Shown empty until its page is here.
            requestPage(index.row() / PageRows);
            return {};
        }
        const QVariant& value = (*values)[column];
        return role == Qt::DisplayRole ? DisplayText(field.DisplayFormat, value) : value;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(field.Alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TBrowseQuery::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole)
        return {};
    const TFieldDef& f = m_fields[static_cast<size_t>(section)];
    return f.DisplayLabel.isEmpty() ? f.FieldName : f.DisplayLabel;
}

Qt::ItemFlags TBrowseQuery::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

} // namespace ctavrin
