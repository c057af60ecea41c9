#include "browse/browse_query.h"

#include "browse/display_formats.h"

#include "reception/connection.h"
#include "reception/errors.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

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

// What a grid sorts a cell by. A text that reads as no number gives no key, which sorts
// after every number.
QVariant sortKey(SortKey key, const QVariant& value) {
    if (key == SortKey::Value)
        return value;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    return ok ? QVariant(number) : QVariant();
}

} // namespace

TBrowseQuery::TBrowseQuery(TConnection& connection, const BrowseGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_connection(connection), m_name(grid.name), m_sql(grid.sql),
      m_fields(grid.columns), m_sortedBy(grid.sortedBy) {}

TBrowseQuery::~TBrowseQuery() = default;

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

void TBrowseQuery::Open() {
    if (m_active)
        return;
    m_connection.EnsureOpen();
    std::vector<std::vector<QVariant>> rows;
    QSqlError error;
    if (!read(rows, error)) {
        const QString text = errorText(error);
        // A server that restarted (a backup, an update) dropped the connection the grids
        // hold: it is opened once more, as the reception's own is, and the statement runs
        // again. Only when that fails is the person told.
        if (!TConnection::ConnectionLost(text))
            fail(m_name, text);
        try {
            m_connection.Reconnect();
        } catch (const Error& e) {
            fail(m_name, text + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
        }
        rows.clear();
        if (!read(rows, error))
            fail(m_name, errorText(error));
    }
    m_active = true;
    setRows(std::move(rows));
}

bool TBrowseQuery::read(std::vector<std::vector<QVariant>>& rows, QSqlError& error) const {
    // The query lives only while the rows are read: ending it ends its transaction.
    QSqlQuery query(m_connection.Database());
    query.setForwardOnly(true);
    if (!query.prepare(m_sql)) {
        error = query.lastError();
        return false;
    }
    if (m_master) {
        QVariant value(QMetaType(QMetaType::Int));
        if (const TBrowseQuery* master = m_master->DataSet(); master && master->m_current >= 0)
            value = master->Value(master->m_current, m_masterField);
        query.bindValue(placeholder(m_sql, m_paramName), value);
    }
    if (!query.exec()) {
        error = query.lastError();
        return false;
    }
    const QSqlRecord record = query.record();
    std::vector<int> columns;
    columns.reserve(m_fields.size());
    for (const TFieldDef& f : m_fields) {
        const int column = record.indexOf(f.FieldName);
        if (column < 0)
            throw Error(QStringLiteral("%1: campo '%2' não encontrado")
                            .arg(m_name, f.FieldName)
                            .toStdString());
        columns.push_back(column);
    }
    while (query.next()) {
        std::vector<QVariant> row;
        row.reserve(columns.size());
        for (int column : columns)
            row.push_back(query.value(column));
        rows.push_back(std::move(row));
    }
    if (query.lastError().isValid()) {
        error = query.lastError();
        return false;
    }
    return true;
}

void TBrowseQuery::Close() {
    if (!m_active)
        return;
    m_active = false;
    setRows({});
}

void TBrowseQuery::setRows(std::vector<std::vector<QVariant>> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    m_current = m_rows.empty() ? -1 : 0;
    endResetModel();
    Q_EMIT currentRowChanged(m_current);
    notifyDetails();
}

void TBrowseQuery::SetCurrentRow(int row) {
    row = m_rows.empty() ? -1 : std::clamp(row, 0, RecordCount() - 1);
    if (row == m_current)
        return;
    m_current = row;
    Q_EMIT currentRowChanged(m_current);
    notifyDetails();
}

void TBrowseQuery::notifyDetails() {
    for (TBrowseQuery* detail : m_details)
        detail->masterChanged();
}

void TBrowseQuery::masterChanged() {
    if (!m_active)
        return;
    const TBrowseQuery* master = m_master ? m_master->DataSet() : nullptr;
    if (!master || !master->Active()) {
        // A closed master leaves its detail without rows.
        setRows({});
        return;
    }
    m_active = false;
    Open();
}

QVariant TBrowseQuery::Value(int row, const QString& fieldName) const {
    const int column = FieldIndex(fieldName);
    if (row < 0 || row >= RecordCount() || column < 0)
        return {};
    return m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

int TBrowseQuery::Locate(const QString& fieldName, const QVariant& value) const {
    const int column = FieldIndex(fieldName);
    if (column < 0 || value.isNull())
        return -1;
    for (int row = 0; row < RecordCount(); ++row) {
        const QVariant& cell = m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
        if (!cell.isNull() && cell.toString().trimmed() == value.toString().trimmed())
            return row;
    }
    return -1;
}

int TBrowseQuery::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RecordCount();
}

int TBrowseQuery::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_fields.size());
}

QVariant TBrowseQuery::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RecordCount() || index.column() >= columnCount())
        return {};
    const auto column = static_cast<size_t>(index.column());
    const QVariant& value = m_rows[static_cast<size_t>(index.row())][column];
    const TFieldDef& field = m_fields[column];
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(field.DisplayFormat, value);
    case Qt::EditRole:
        return value;
    case SortRole:
        return sortKey(field.Sort, value);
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
