// A browse query as the model a grid shows: its rows, its columns and their captions, the
// values in their display formats.

#include "browse/browse_query.h"

#include "browse/display_formats.h"

namespace ctavrin {

// A parent index has no children here, so only the root holds rows (m_count), and only the root
// has columns, one per field.
int TBrowseQuery::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

int TBrowseQuery::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_fields.size());
}

// A row whose page is not held asks for that page (row / kPageRows) and shows empty; the page's
// arrival signals dataChanged and the grid asks again. Display text goes through the field's
// display format; the edit role gives the raw value.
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
            requestPage(index.row() / kPageRows);
            return {};
        }
        const QVariant& value = (*values)[column];
        return role == Qt::DisplayRole ? formatForDisplay(field.DisplayFormat, value) : value;
    }
    case Qt::TextAlignmentRole:
        // The field's horizontal alignment, always centred vertically in the cell.
        return QVariant::fromValue(field.Alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

// Vertical headers and sections out of range go to the base class; a field's caption is its
// DisplayLabel, or its FieldName when that is empty.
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
    // Cells can be selected but never edited.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

} // namespace ctavrin
