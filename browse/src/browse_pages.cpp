// The pages a browse query holds: each read when a grid first asks for one of its rows, and
// only those near the last one read kept.

#include "browse/browse_query.h"

#include "browse/browse_reader.h"
#include "browse_shared.h"
#include "browse_statements.h"

#include <algorithm>
#include <iterator>

namespace ctavrin {

using browse::deliver;
using browse::readPage;

void TBrowseQuery::requestPage(int page) const {
    if (!m_active || m_failed || m_readingFailed || m_asked.contains(page))
        return;
    m_asked.insert(page);
    m_shared->want(page);
    const std::uint64_t rows = m_shared->rows;
    auto* self = const_cast<TBrowseQuery*>(this);
    m_reader.Post([self, shared = m_shared, rows, page,
                   st = statement(m_sortField, m_sortOrder)](TConnection& connection) {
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
            deliver(self, [self, rows, page, message = QString::fromUtf8(e.what()),
                           away = browse::serverAway(e)] {
                self->pageFailed(rows, page, message, away);
            });
        }
    });
}

void TBrowseQuery::pageArrived(std::uint64_t rows, int page, Page read) {
    if (m_shared->rows != rows)
        return;
    m_asked.erase(page);
    keepPage(page, std::move(read));
    const int first = page * kPageRows;
    const int last = std::min(m_count, first + kPageRows) - 1;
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

void TBrowseQuery::pageFailed(std::uint64_t rows, int page, const QString& message, bool away) {
    if (m_shared->rows != rows)
        return;
    m_asked.erase(page);
    if (m_failed)
        return;
    // Asked for by a grid as it paints: said once, and not tried again until the query
    // reads anew.
    m_failed = true;
    Q_EMIT failed(message, away);
}

void TBrowseQuery::keepPage(int page, Page rows) {
    m_pages[page] = std::move(rows);
    // The pages farthest from this one go first.
    while (m_pages.size() > static_cast<size_t>(kKeptPages)) {
        const auto first = m_pages.begin();
        const auto last = std::prev(m_pages.end());
        m_pages.erase(page - first->first > last->first - page ? first : last);
    }
}

const TBrowseQuery::Row* TBrowseQuery::heldRow(int row) const {
    if (row < 0 || row >= m_count)
        return nullptr;
    const auto it = m_pages.find(row / kPageRows);
    if (it == m_pages.end())
        return nullptr;
    const size_t at = static_cast<size_t>(row % kPageRows);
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
    requestPage(row / kPageRows);
    return {};
}

} // namespace ctavrin
