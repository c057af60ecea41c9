/*
 * TBrowseQuery is a read-only Qt table model over one SQL statement. Open prepares the statement
 * on the connection's database and, when a master is set, binds the master's current value. It
 * then reads every row into memory, keeping only the declared fields, and hands the rows to
 * setRows, which resets the model. A cursor, m_current, marks the current row. Moving it or
 * reloading rows emits currentRowChanged and makes each detail registered through SetMaster in the
 * master's m_details reopen against the new master value. Cells are shown through DisplayText,
 * which uses Brazilian number formatting.
 */
#include "reception/browse.h"

#include "display_formats.h"

#include "reception/connection.h"
#include "reception/errors.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace ctavrin {

namespace {

// Money and decimals are shown as the back office reads them, whatever the machine's
// locale: "5.340,00".
const QLocale& brazil() {
    // Built once, on the first call, and shared by every later DisplayText call.
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

[[noreturn]] void fail(const QString& query, const QString& cause) {
    // The message reads "<query name>: <cause>", so the grid whose statement failed is named
    // before the engine's text.
    throw Error(QString(query + QStringLiteral(": ") + cause).toStdString());
}

// The parameter's placeholder as the statement spells it; names match without regard to
// case, placeholders do not.
QString placeholder(const QString& sql, const QString& name) {
    // captured(0) is the whole placeholder with its colon and captured(1) the bare name: for a
    // statement holding ":ID" and the name "id" this returns ":ID". With no match, the parameter's
    // own spelling is used, as in ":id".
    static const QRegularExpression pattern(QStringLiteral(":([A-Za-z_][A-Za-z0-9_$]*)"));
    for (const QRegularExpressionMatch& m : pattern.globalMatch(sql))
        if (m.captured(1).compare(name, Qt::CaseInsensitive) == 0)
            return m.captured(0);
    return QLatin1Char(':') + name;
}

} // namespace

TBrowseQuery::TBrowseQuery(TConnection& connection, QString name, QString sql,
                           std::vector<TFieldDef> fields, QObject* parent)
    : QAbstractTableModel(parent), m_connection(connection), m_name(std::move(name)),
      m_sql(std::move(sql)), m_fields(std::move(fields)) {}

TBrowseQuery::~TBrowseQuery() = default;

int TBrowseQuery::FieldIndex(const QString& fieldName) const {
    // The search is linear and ignores case, and the first match wins. The index is also the
    // position of the value in each stored row, because Open stores cells in m_fields order. Value
    // and Locate treat -1 as "no such field".
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

void TBrowseQuery::SetMaster(const TDataSource* master, const QString& masterField,
                             const QString& paramName) {
    // The query leaves its old master's list before it is added to the new one. Calling this again
    // with the same master therefore leaves a single entry, and an old master no longer reopens
    // this query.
    if (m_master && m_master->DataSet())
        std::erase(m_master->DataSet()->m_details, this);
    m_master = master;
    m_masterField = masterField;
    m_paramName = paramName;
    if (m_master && m_master->DataSet())
        m_master->DataSet()->m_details.push_back(this);
}

void TBrowseQuery::Open() {
    // Open on an active query does nothing, which is why masterChanged clears m_active before it
    // reopens.
    if (m_active)
        return;
    m_connection.EnsureOpen();
    std::vector<std::vector<QVariant>> rows;
    {
        // The query lives only while the rows are read: ending it ends its transaction.
        QSqlQuery query(m_connection.Database());
        query.setForwardOnly(true);
        if (!query.prepare(m_sql))
            fail(m_name, errorText(query.lastError()));
        if (m_master) {
            // With no current master row the parameter is a typed null integer. A comparison such
            // as Titulos' "t.operations_id = :id" then matches no row, and the detail comes out
            // empty.
            QVariant value(QMetaType(QMetaType::Int));
            if (const TBrowseQuery* master = m_master->DataSet(); master && master->m_current >= 0)
                value = master->Value(master->m_current, m_masterField);
            // Named binding needs the placeholder exactly as the statement spells it, hence the
            // lookup instead of ":" + m_paramName.
            query.bindValue(placeholder(m_sql, m_paramName), value);
        }
        if (!query.exec())
            fail(m_name, errorText(query.lastError()));
        const QSqlRecord record = query.record();
        std::vector<int> columns;
        columns.reserve(m_fields.size());
        for (const TFieldDef& f : m_fields) {
            // Each declared field is mapped to its column in the result. A missing one throws
            // before any row is read, and undeclared columns are dropped.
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
        // next() also returns false when a fetch fails, so the error is checked to tell a failure
        // from the end of the rows.
        if (query.lastError().isValid())
            fail(m_name, errorText(query.lastError()));
    }
    // This is set before setRows because setRows notifies the details, and masterChanged checks
    // master->Active(). In the other order every detail would empty itself.
    m_active = true;
    setRows(std::move(rows));
}

void TBrowseQuery::Close() {
    if (!m_active)
        return;
    // The query becomes inactive before the rows are cleared, so each detail's masterChanged sees
    // a closed master and empties itself instead of reopening.
    m_active = false;
    setRows({});
}

void TBrowseQuery::setRows(std::vector<std::vector<QVariant>> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // The cursor lands on the first row, or on -1 when there are no rows.
    m_current = m_rows.empty() ? -1 : 0;
    endResetModel();
    // Unlike SetCurrentRow, this signals and reloads the details even when the cursor value is
    // unchanged, since the rows themselves changed.
    Q_EMIT currentRowChanged(m_current);
    notifyDetails();
}

void TBrowseQuery::SetCurrentRow(int row) {
    // With 3 rows, 7 becomes 2 and -5 becomes 0, and with no rows any value becomes -1. A row
    // equal to the current one emits nothing and reloads no detail.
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
    // The detail stays active while emptied, so it fills again once its master is open.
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
    // A row out of range or an unknown field gives an invalid QVariant.
    if (row < 0 || row >= RecordCount() || column < 0)
        return {};
    return m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

int TBrowseQuery::Locate(const QString& fieldName, const QVariant& value) const {
    const int column = FieldIndex(fieldName);
    // A null value, or a null cell, never matches.
    if (column < 0 || value.isNull())
        return -1;
    for (int row = 0; row < RecordCount(); ++row) {
        const QVariant& cell = m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
        // Values are compared as trimmed text, so the integer 42 matches a cell holding "42 ". The
        // first matching row is returned.
        if (!cell.isNull() && cell.toString().trimmed() == value.toString().trimmed())
            return row;
    }
    return -1;
}

QString TBrowseQuery::DisplayText(const TFieldDef& field, const QVariant& value) {
    if (value.isNull())
        return {};
    const QLocale& locale = brazil();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Money has two decimals with Brazilian separators: 5340.0 gives "5.340,00". Other
        // decimals keep up to 15 significant digits: 0.1 gives "0,1".
        if (field.DisplayFormat == kMoney)
            return locale.toString(value.toDouble(), 'f', 2);
        return locale.toString(value.toDouble(), 'g', 15);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        // Integers are not grouped: 5340 gives "5340".
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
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
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(m_fields[column], value);
    case Qt::EditRole:
        return value;
    case Qt::TextAlignmentRole: {
        // Values of the listed numeric types are right-aligned and everything else is
        // left-aligned.
        const int type = value.typeId();
        if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong ||
            type == QMetaType::Short)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant TBrowseQuery::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and sections outside the field list get the base class's default.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole)
        return {};
    const TFieldDef& f = m_fields[static_cast<size_t>(section)];
    // A field with no label shows its name, as "UUID" does.
    return f.DisplayLabel.isEmpty() ? f.FieldName : f.DisplayLabel;
}

Qt::ItemFlags TBrowseQuery::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemIsEditable is not set, so views cannot edit cells.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

} // namespace ctavrin
