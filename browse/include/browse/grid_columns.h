#pragma once

#include "browse/browse_query.h"

#include <QSortFilterProxyModel>

#include <functional>
#include <map>

namespace ctavrin {

// The model a grid shows of its browse query: the visible fields of the query's table in
// the table's order. A click on a caption has the query order its rows by that field
// (TBrowseQuery::Sort, by the field's SortKey); the grid's rows are the query's, in the
// query's order, so the grid's current row and the query's follow each other.
class GridColumns : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit GridColumns(TBrowseQuery* query, QObject* parent = nullptr);

    TBrowseQuery* Query() const { return m_query; }
    // The field of the grid's column, and the grid's column of a field (-1 when the grid
    // does not show it).
    const TFieldDef& Field(int column) const;
    int ColumnOf(const QString& fieldName) const;
    // The query's row shown in the grid's row, and back; -1 when there is none.
    int QueryRow(int gridRow) const;
    int GridRow(int queryRow) const;

    // Has the query read its rows in this order, off the window's thread; a failure is said
    // through the query's failed(), and the order stays as it was.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // How the grid writes a field's values, in place of its display format (the window's
    // tax numbers, punctuated); the value itself, and so its order, stays as it is.
    void SetDisplay(const QString& fieldName, std::function<QString(const QVariant&)> text);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A caption's tooltip is the caption: in a column narrower than it, the header cuts it
    // with "…".
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    TBrowseQuery* m_query;
    std::vector<int> m_shown; // the query's column of each of the grid's
    std::map<int, std::function<QString(const QVariant&)>> m_display; // by the grid's column
};

} // namespace ctavrin
