// GridColumns: the columns a grid shows of a browse query, and their order on a click.

#include "browse/grid_columns.h"

namespace ctavrin {

// Column i of the grid is the query's field m_shown[i], the visible fields in the query's order:
// fields ID (shown), UUID (hidden), NOME (shown) give m_shown {0, 2}.
GridColumns::GridColumns(TBrowseQuery* query, QObject* parent)
    : QSortFilterProxyModel(parent), m_query(query) {
    const std::vector<TFieldDef>& fields = query->Fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Visible)
            m_shown.push_back(static_cast<int>(i));
    // The database orders the rows; this model never reorders them itself.
    setDynamicSortFilter(false);
    setSourceModel(query);
}

const TFieldDef& GridColumns::Field(int column) const {
    // Both at() calls throw std::out_of_range for a column outside the shown ones.
    return m_query->Fields().at(static_cast<size_t>(m_shown.at(static_cast<size_t>(column))));
}

int GridColumns::ColumnOf(const QString& fieldName) const {
    // -1 when the field is hidden or its index matches no shown entry.
    const int field = m_query->FieldIndex(fieldName);
    for (size_t i = 0; i < m_shown.size(); ++i)
        if (m_shown[i] == field)
            return static_cast<int>(i);
    return -1;
}

int GridColumns::QueryRow(int gridRow) const {
    return mapToSource(index(gridRow, 0)).row();
}

int GridColumns::GridRow(int queryRow) const {
    // Maps through the first shown column, since a hidden column has no index in this model; with
    // none shown, column 0 is used.
    return mapFromSource(m_query->index(queryRow, m_shown.empty() ? 0 : m_shown.front())).row();
}

void GridColumns::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= static_cast<int>(m_shown.size()))
        return;
    // A click asks the query to reorder by the field's name; this model never sorts the rows
    // itself.
    m_query->Sort(Field(column).FieldName, order);
}

void GridColumns::SetDisplay(const QString& fieldName,
                             std::function<QString(const QVariant&)> text) {
    const int column = ColumnOf(fieldName);
    if (column < 0)
        return;
    m_display[column] = std::move(text);
    // With no rows, index(rowCount() - 1, column) would be invalid, so nothing is signalled.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::DisplayRole});
}

QVariant GridColumns::data(const QModelIndex& index, int role) const {
    if (role == Qt::DisplayRole && index.isValid()) {
        if (const auto display = m_display.find(index.column()); display != m_display.end()) {
            // The display function gets the raw value; a null stays empty and never reaches the
            // function.
            const QVariant value = QSortFilterProxyModel::data(index, Qt::EditRole);
            return value.isNull() ? QVariant() : QVariant(display->second(value));
        }
    }
    return QSortFilterProxyModel::data(index, role);
}

QVariant GridColumns::headerData(int section, Qt::Orientation orientation, int role) const {
    // The tooltip repeats the caption, so a caption cut off by a narrow column can still be read.
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal)
        return QSortFilterProxyModel::headerData(section, orientation, Qt::DisplayRole);
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

bool GridColumns::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const {
    // Keeps the same Visible test as the constructor, so this model's columns line up with
    // m_shown.
    return sourceColumn >= 0 && static_cast<size_t>(sourceColumn) < m_query->Fields().size() &&
           m_query->Fields()[static_cast<size_t>(sourceColumn)].Visible;
}

} // namespace ctavrin
