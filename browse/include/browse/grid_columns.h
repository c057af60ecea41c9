#pragma once

#include "browse/browse_query.h"

#include <QSortFilterProxyModel>

namespace ctavrin {

// The model a grid shows of its browse query: the visible fields of the query's table in
// the table's order, sorted on a click of a caption by each field's SortKey. Its rows map
// to the query's rows, so the grid's current row and the query's can follow each other.
class TGridColumns : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TGridColumns(TBrowseQuery* query, QObject* parent = nullptr);

    TBrowseQuery* Query() const { return m_query; }
    // The field of the grid's column, and the grid's column of a field (-1 when the grid
    // does not show it).
    const TFieldDef& Field(int column) const;
    int ColumnOf(const QString& fieldName) const;
    // The query's row shown in the grid's row, and back; -1 when there is none.
    int QueryRow(int gridRow) const;
    int GridRow(int queryRow) const;

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    TBrowseQuery* m_query;
    std::vector<int> m_shown; // the query's column of each of the grid's
};

} // namespace ctavrin
