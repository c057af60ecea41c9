#include "browse/browse_query.h"

#include "browse/browse_reader.h"
#include "browse_shared.h"
#include "browse_statements.h"

#include <algorithm>

namespace ctavrin {

using browse::deliver;
using browse::locate;
using browse::Ordered;
using browse::placeholder;
using browse::quoted;
using browse::readOrder;
using browse::readPage;
using browse::serverAway;
using browse::sortExpression;

TBrowseQuery::TBrowseQuery(BrowseReader& reader, const BrowseGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_reader(reader), m_shared(std::make_shared<Shared>()),
      m_name(grid.name), m_sql(grid.sql), m_fields(grid.columns), m_sortedBy(grid.sortedBy),
      m_key(grid.key) {}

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

bool TBrowseQuery::byOtherField(const QString& fieldName) const {
    return !m_key.isEmpty() && FieldIndex(fieldName) >= 0 &&
           fieldName.compare(m_key, Qt::CaseInsensitive) != 0;
}

TBrowseQuery::Statement TBrowseQuery::statement(const QString& fieldName,
                                                Qt::SortOrder order) const {
    Statement st;
    st.name = m_name;
    st.sql = m_sql;
    st.orderBy = orderBy(fieldName, order);
    st.key = m_key;
    st.descending = order == Qt::DescendingOrder;
    st.byKeys = byOtherField(fieldName);
    // The keys of the rows held, when they are in that order.
    if (st.byKeys && fieldName == m_sortField && order == m_sortOrder)
        st.keys = m_keys;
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
    Statement st = statement(m_sortField, m_sortOrder);
    st.keys = nullptr; // read anew with the rows
    m_reader.Post([this, shared = m_shared, generation, ticket, st](TConnection& connection) {
        if (shared->generation != generation)
            return; // a newer reading was asked for
        try {
            Statement reading = st;
            Ordered found = readOrder(connection, reading);
            shared->keep(generation, found.keys);
            deliver(this, [this, generation, ticket, found = std::move(found)] {
                if (m_shared->generation != generation)
                    return;
                Reading reading;
                reading.count = found.count;
                reading.pages = found.pages;
                reading.keys = found.keys;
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
            shared->keep(generation, nullptr);
            deliver(this, [this, generation, ticket, message = QString::fromUtf8(e.what()),
                           away = serverAway(e)] {
                if (m_shared->generation != generation)
                    return;
                // What could not be read is not shown: the query holds no row (a detail
                // reads again at its master's next row).
                m_readingFailed = true;
                replaceRows({});
                Q_EMIT failed(message, away);
                if (ticket == m_ticket)
                    end();
                notifyDetails();
            });
        }
    });
}

void TBrowseQuery::Probe() {
    Statement st = statement({}, Qt::AscendingOrder);
    st.bound = false;
    m_reader.Post([this, st](TConnection& connection) {
        bool reachable = true;
        try {
            browse::probe(connection, st);
        } catch (const std::exception&) {
            reachable = false;
        }
        deliver(this, [this, reachable] { Q_EMIT probed(reachable); });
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
    m_keys = std::move(reading.keys);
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
    if (!m_active || m_readingFailed) {
        m_sortField = fieldName;
        m_sortOrder = order;
        m_keys = nullptr;
        Q_EMIT sorted(fieldName, order);
        return;
    }
    const std::uint64_t generation = ++m_shared->generation;
    begin(Work::Sorting);
    const std::uint64_t ticket = m_ticket;
    Statement st = statement(fieldName, order);
    st.keys = nullptr;
    const QVariant key = m_currentKey;
    m_reader.Post([this, shared = m_shared, generation, ticket, st, key, fieldName,
                   order](TConnection& connection) {
        if (shared->generation != generation)
            return;
        try {
            // The same record stays current, at its place in the new order: its details stay.
            Statement sorting = st;
            Ordered found = readOrder(connection, sorting, key);
            shared->keep(generation, found.keys);
            deliver(this, [this, generation, ticket, found = std::move(found), fieldName, order] {
                if (m_shared->generation != generation)
                    return;
                const QVariant before = m_currentKey;
                m_sortField = fieldName;
                m_sortOrder = order;
                Reading reading;
                reading.count = found.count;
                reading.pages = found.pages;
                reading.current = found.current;
                reading.keys = found.keys;
                replaceRows(std::move(reading));
                if (ticket == m_ticket)
                    end();
                if (m_currentKey != before || before.isNull())
                    notifyDetails();
                Q_EMIT sorted(fieldName, order);
            });
        } catch (const std::exception& e) {
            deliver(this, [this, generation, ticket, message = QString::fromUtf8(e.what()),
                           away = serverAway(e)] {
                if (m_shared->generation != generation)
                    return;
                // The rows stay in the order they had.
                Q_EMIT failed(message, away);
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
    const Statement st = statement(m_sortField, m_sortOrder);
    m_reader.Post([this, shared = m_shared, generation, ticket, st,
                   searches = std::move(searches)](TConnection& connection) {
        if (shared->generation != generation)
            return;
        try {
            // The rows it is made for are those of the last reading the reader did: a
            // reading asked for before it has read its keys by now.
            Statement locating = st;
            if (locating.byKeys)
                locating.keys = shared->keysOf(generation, st.keys);
            int at = -1;
            for (const Search& search : searches)
                if ((at = locate(connection, locating, search.field, search.values)) >= 0)
                    break;
            Page rows;
            if (at >= 0)
                rows = readPage(connection, locating, at / kPageRows);
            deliver(this, [this, generation, ticket, at, rows = std::move(rows)] {
                if (m_shared->generation != generation)
                    return;
                if (at >= 0 && at < m_count) {
                    if (!rows.empty())
                        keepPage(at / kPageRows, rows);
                    SetCurrentRow(at);
                }
                Q_EMIT located(at < m_count ? at : -1);
                if (ticket == m_ticket)
                    end();
            });
        } catch (const std::exception& e) {
            deliver(this, [this, generation, ticket, message = QString::fromUtf8(e.what()),
                           away = serverAway(e)] {
                if (m_shared->generation != generation)
                    return;
                Q_EMIT failed(message, away);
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
        requestPage(m_current / kPageRows);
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

} // namespace ctavrin
