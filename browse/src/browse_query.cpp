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

TBrowseQuery::TBrowseQuery(TConnection& connection, const BrowseGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_connection(connection), m_name(grid.name), m_sql(grid.sql),
      m_fields(grid.columns), m_sortedBy(grid.sortedBy), m_key(grid.key) {
    m_orderBy = orderBy({}, Qt::AscendingOrder);
}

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

QSqlQuery TBrowseQuery::execute(const QString& sql, const QVariantList& values) const {
    m_connection.EnsureOpen();
    for (bool again = false;; again = true) {
        QSqlQuery query(m_connection.Database());
        query.setForwardOnly(true);
        bool ok = query.prepare(sql);
        if (ok) {
            if (m_master)
                query.bindValue(placeholder(m_sql, m_paramName), m_paramValue);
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
            fail(m_name, text);
        try {
            m_connection.Reconnect();
        } catch (const Error& e) {
            fail(m_name, text + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
        }
    }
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

TBrowseQuery::Page TBrowseQuery::readPage(int page, const QString& orderBy) const {
    // The statement as the grid's table gives it, read as a table of its own.
    QString sql = QStringLiteral("select * from (\n") + m_sql;
    sql += QStringLiteral("\n) q") + orderBy;
    sql += QStringLiteral(" rows ") + QString::number(static_cast<qint64>(page) * PageRows + 1);
    sql += QStringLiteral(" to ") + QString::number((static_cast<qint64>(page) + 1) * PageRows);
    Page rows;
    // The query lives only while the rows are read: ending it ends its transaction.
    QSqlQuery query = execute(sql);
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
        Row row;
        row.reserve(columns.size());
        for (int column : columns)
            row.push_back(query.value(column));
        rows.push_back(std::move(row));
    }
    if (query.lastError().isValid())
        fail(m_name, errorText(query.lastError()));
    return rows;
}

TBrowseQuery::Reading TBrowseQuery::readFirst(const QString& orderBy) const {
    Reading reading;
    Page first = readPage(0, orderBy);
    reading.count = static_cast<int>(first.size());
    // A full page may have more behind it: they are counted when they are wanted.
    reading.counted = reading.count < PageRows;
    if (!first.empty())
        reading.pages.emplace(0, std::move(first));
    return reading;
}

int TBrowseQuery::countRows() const {
    QSqlQuery query =
        execute(QStringLiteral("select count(*) from (\n") + m_sql + QStringLiteral("\n) q"));
    if (!query.next())
        fail(m_name, errorText(query.lastError()));
    return query.value(0).toInt();
}

void TBrowseQuery::countAll() {
    if (m_counted || !m_active)
        return;
    const int total = countRows();
    m_counted = true;
    if (total > m_count) {
        beginInsertRows({}, m_count, total - 1);
        m_count = total;
        endInsertRows();
    }
}

int TBrowseQuery::RecordCount() const {
    if (!m_counted && m_active)
        const_cast<TBrowseQuery*>(this)->countAll();
    return m_count;
}

bool TBrowseQuery::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_active && !m_counted && !m_failed;
}

void TBrowseQuery::fetchMore(const QModelIndex& parent) {
    if (parent.isValid())
        return;
    try {
        countAll();
    } catch (const std::exception& e) {
        // Asked for by a grid as it scrolls: said once, as a page that cannot be read is.
        m_failed = true;
        Q_EMIT failed(QString::fromUtf8(e.what()));
    }
}

void TBrowseQuery::Open() {
    if (m_active)
        return;
    m_paramValue = QVariant(QMetaType(QMetaType::Int));
    if (m_master)
        if (const TBrowseQuery* master = m_master->DataSet(); master && master->m_current >= 0)
            m_paramValue = master->Value(master->m_current, m_masterField);
    Reading reading = readFirst(m_orderBy);
    m_active = true;
    setReading(std::move(reading), 0);
}

void TBrowseQuery::Close() {
    if (!m_active)
        return;
    m_active = false;
    setReading({}, -1);
}

void TBrowseQuery::setReading(Reading reading, int current) {
    replaceRows(std::move(reading), current);
    notifyDetails();
}

void TBrowseQuery::replaceRows(Reading reading, int current) {
    beginResetModel();
    m_count = reading.count;
    m_counted = reading.counted;
    m_pages = std::move(reading.pages);
    m_failed = false;
    m_current = m_count == 0 ? -1 : std::clamp(current, 0, m_count - 1);
    endResetModel();
    Q_EMIT currentRowChanged(m_current);
}

void TBrowseQuery::Sort(const QString& fieldName, Qt::SortOrder order) {
    const QString before = m_orderBy;
    m_orderBy = orderBy(fieldName, order);
    if (!m_active) {
        m_sortField = fieldName;
        m_sortOrder = order;
        return;
    }
    const QVariant current = m_current >= 0 ? Value(m_current, m_key) : QVariant();
    Reading reading;
    int at = 0;
    try {
        reading = readFirst(m_orderBy);
        // The same record stays current, at its place in the new order: its details stay.
        if (!current.isNull())
            at = std::max(0, Locate(m_key, current));
        if (at >= reading.count && !reading.counted) {
            reading.count = std::max(reading.count, countRows());
            reading.counted = true;
        }
    } catch (...) {
        m_orderBy = before;
        throw;
    }
    m_sortField = fieldName;
    m_sortOrder = order;
    replaceRows(std::move(reading), at);
    if (Value(m_current, m_key) != current)
        notifyDetails();
}

void TBrowseQuery::SetCurrentRow(int row) {
    if (row >= m_count)
        countAll(); // a row past those the grid knows of, found by Locate
    row = m_count == 0 ? -1 : std::clamp(row, 0, m_count - 1);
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
        setReading({}, -1);
        return;
    }
    m_active = false;
    Open();
}

const TBrowseQuery::Row* TBrowseQuery::row(int row) const {
    if (row < 0 || row >= m_count)
        return nullptr;
    const int page = row / PageRows;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        if (m_failed)
            return nullptr;
        try {
            it = m_pages.emplace(page, readPage(page, m_orderBy)).first;
        } catch (const std::exception& e) {
            // Asked for by a grid as it paints: said once, and not tried again until the
            // query reads anew.
            m_failed = true;
            Q_EMIT failed(QString::fromUtf8(e.what()));
            return nullptr;
        }
        // The pages farthest from this one go first.
        while (m_pages.size() > static_cast<size_t>(KeptPages)) {
            const auto first = m_pages.begin();
            const auto last = std::prev(m_pages.end());
            m_pages.erase(page - first->first > last->first - page ? first : last);
        }
    }
    const size_t at = static_cast<size_t>(row % PageRows);
    return at < it->second.size() ? &it->second[at] : nullptr;
}

QVariant TBrowseQuery::Value(int row, const QString& fieldName) const {
    const int column = FieldIndex(fieldName);
    const Row* values = column < 0 ? nullptr : this->row(row);
    return values ? (*values)[static_cast<size_t>(column)] : QVariant();
}

int TBrowseQuery::Locate(const QString& fieldName, const QVariantList& values) const {
    const int column = FieldIndex(fieldName);
    if (column < 0 || !m_active)
        return -1;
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
    sql += QStringLiteral(" f, row_number() over (") + m_orderBy.trimmed();
    sql += QStringLiteral(") n from (\n") + m_sql;
    sql += QStringLiteral("\n) q) w where ") + tests.join(QStringLiteral(" or "));
    QSqlQuery query = execute(sql, bound);
    if (!query.next())
        fail(m_name, errorText(query.lastError()));
    return query.value(0).isNull() ? -1 : query.value(0).toInt() - 1;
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
        const Row* values = row(index.row());
        if (!values)
            return {};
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
