// TGridColumns: the columns a grid shows of a browse query.

#include "reception/browse.h"

namespace ctavrin {

// The columns keep the given order; each is matched to a source column by name only once a source
// model is set.
TGridColumns::TGridColumns(std::vector<Column> columns, QObject* parent)
    : QAbstractProxyModel(parent), m_columns(std::move(columns)) {}

// Wraps the switch in a reset so views drop the old rows, and forwards the new source's resets and
// data changes. Any data change in the source is reported as a change to the whole grid, whatever
// cells it touched.
void TGridColumns::setSourceModel(QAbstractItemModel* source) {
    beginResetModel();
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                &TGridColumns::beginResetModel);
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            mapColumns();
            endResetModel();
        });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&) {
                    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
                });
    }
    mapColumns();
    endResetModel();
}

// Rebuilds m_sourceColumns with one entry per configured column, in the same order. Each entry
// holds the source column whose field name matches ignoring case, or -1 when none does. A
// TBrowseQuery is matched by its field names, and any other model by its horizontal header text.
void TGridColumns::mapColumns() {
    m_sourceColumns.clear();
    QAbstractItemModel* source = sourceModel();
    for (const Column& c : m_columns) {
        int found = -1;
        for (int i = 0; source && i < source->columnCount(); ++i) {
            const auto* query = qobject_cast<TBrowseQuery*>(source);
            const QString name = query ? query->Fields()[static_cast<size_t>(i)].FieldName
                                       : source->headerData(i, Qt::Horizontal).toString();
            if (name.compare(c.FieldName, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
        m_sourceColumns.push_back(found);
    }
}

QModelIndex TGridColumns::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex TGridColumns::parent(const QModelIndex&) const {
    return {};
}

int TGridColumns::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->rowCount();
}

int TGridColumns::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QModelIndex TGridColumns::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid() || !sourceModel())
        return {};
    // A configured column with no match in the source maps to an invalid index, so its cells show
    // no data.
    const int column = m_sourceColumns[static_cast<size_t>(proxyIndex.column())];
    return column < 0 ? QModelIndex() : sourceModel()->index(proxyIndex.row(), column);
}

QModelIndex TGridColumns::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid())
        return {};
    // When two configured columns match the same source column, only the first of them receives
    // the source's index.
    for (size_t i = 0; i < m_sourceColumns.size(); ++i)
        if (m_sourceColumns[i] == sourceIndex.column())
            return createIndex(sourceIndex.row(), static_cast<int>(i));
    return {};
}

QVariant TGridColumns::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractProxyModel::headerData(section, orientation, role);
    const Column& c = m_columns[static_cast<size_t>(section)];
    // A header prefers the column's Title, then the source's own header, and falls back to the
    // field name when the column is not in the source.
    if (role == Qt::DisplayRole && !c.Title.isEmpty())
        return c.Title;
    const int column = m_sourceColumns[static_cast<size_t>(section)];
    if (column < 0 || !sourceModel())
        return role == Qt::DisplayRole ? QVariant(c.FieldName) : QVariant();
    return sourceModel()->headerData(column, orientation, role);
}

} // namespace ctavrin
