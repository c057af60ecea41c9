/*
 * Reads a table's column descriptions from the Firebird system tables and checks rows against them
 * before they are written. Load maps each field type to a ColumnInfo kind and text limit and
 * builds a name index that ignores case. It keeps the result until the connection's generation
 * changes, and reloads whenever the list is empty. IndexOf and Check need Load to have filled the
 * columns. Check finds the column of each value in a row, fails on unknown names and on texts over
 * the column's limit, and returns the column indexes in the row's order.
 */
#include "reception/table_columns.h"

#include "column_values.h"
#include "database/firebird_codes.h"

#include <QSqlError>
#include <QSqlQuery>

namespace ctavrin {

using namespace writes;

namespace {

// Only the high half of a surrogate pair is counted, so "a😀" counts 2 although its size() is 3.
qsizetype characters(const QString& text) {
    qsizetype count = 0;
    for (const QChar c : text)
        if (!c.isLowSurrogate())
            ++count;
    return count;
}

} // namespace

TableColumnSet::TableColumnSet(TConnection& connection, QString table)
    : m_connection(connection), m_table(std::move(table)) {}

void TableColumnSet::Load() {
    m_connection.EnsureOpen();
    // EnsureOpen runs first so that Generation belongs to the current connection; a non-empty list
    // from the same generation is reused.
    if (!m_columns.empty() && m_generation == m_connection.Generation())
        return;
    std::vector<ColumnInfo> columns;
    {
        QSqlQuery query(m_connection.Database());
        query.setForwardOnly(true);
        query.prepare(
            QStringLiteral("select trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$field_scale, "
                           "f.rdb$field_sub_type, f.rdb$character_length, f.rdb$field_length, "
                           "f.rdb$character_set_id "
                           "from rdb$relation_fields rf "
                           "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                           "where rf.rdb$relation_name = ? and f.rdb$computed_blr is null "
                           "order by rf.rdb$field_position"));
        // The table name is compared in upper case, the form rdb$relation_name holds for unquoted
        // names.
        query.addBindValue(m_table.toUpper());
        if (!query.exec())
            fail(m_table + QStringLiteral(": ") + errorText(query.lastError()));
        while (query.next()) {
            ColumnInfo c;
            c.Name = query.value(0).toString();
            const int type = query.value(1).toInt();
            const int scale = query.value(2).toInt();
            switch (type) {
            case firebird::kSmallint:
            case firebird::kInteger:
            case firebird::kBigint:
                // Integers with a scale, that is fixed-point numbers, are not treated as whole
                // numbers.
                c.Type = scale == 0 ? ColumnInfo::Kind::Integer : ColumnInfo::Kind::Other;
                break;
            case firebird::kFloat:
            case firebird::kDouble:
                c.Type = ColumnInfo::Kind::Floating;
                break;
            case firebird::kChar:
            case firebird::kVarchar:
                c.Type = ColumnInfo::Kind::Text;
                // With no character set, or one at or below kOctets, the limit is in bytes and
                // taken from field_length; otherwise character_length gives it in characters.
                c.CountsBytes =
                    query.value(6).isNull() || query.value(6).toInt() <= firebird::kOctets;
                c.MaxChars = query.value(4).isNull() || c.CountsBytes ? query.value(5).toInt()
                                                                      : query.value(4).toInt();
                break;
            case firebird::kBlob:
                // Only the text blob subtype becomes Blob; other blobs are Other.
                c.Type = query.value(3).toInt() == firebird::kBlobText ? ColumnInfo::Kind::Blob
                                                                       : ColumnInfo::Kind::Other;
                break;
            default:
                c.Type = ColumnInfo::Kind::Other;
            }
            columns.push_back(std::move(c));
        }
    }
    // No rows means the table is not found, or has only computed columns.
    if (columns.empty())
        fail(missingTableText(m_table));
    m_columns = std::move(columns);
    m_index.clear();
    // Names are looked up without regard to case; the lower-case form is kept too, so that
    // the usual spelling is found without a conversion.
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_index.insert(m_columns[i].Name.toUpper(), static_cast<int>(i));
    // Each lower-case key maps to the same index as its upper-case one.
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_index.insert(m_columns[i].Name.toLower(), m_index.value(m_columns[i].Name.toUpper()));
    m_generation = m_connection.Generation();
}

int TableColumnSet::IndexOf(const QString& name) const {
    // The exact spelling is tried first, then the upper-case form; a name found in neither gives
    // -1.
    const auto found = m_index.constFind(name);
    if (found != m_index.constEnd())
        return *found;
    return m_index.value(name.toUpper(), -1);
}

std::vector<int> TableColumnSet::Check(const FieldValues& row) const {
    std::vector<int> indexes;
    indexes.reserve(row.size());
    for (const FieldValue& v : row) {
        const int i = IndexOf(v.Name);
        if (i < 0)
            fail(QStringLiteral("A coluna %1 não existe na tabela %2").arg(v.Name, m_table));
        const ColumnInfo& c = m_columns[static_cast<size_t>(i)];
        if (kindOf(v.Value) == ValueKind::Text) {
            // Blob text has no limit, marked by -1, and is never rejected here.
            const qsizetype limit = c.Type == ColumnInfo::Kind::Blob ? -1 : textChars(c);
            const bool bytes = c.Type == ColumnInfo::Kind::Text && c.CountsBytes;
            const QString text = v.Value.toString();
            // Byte-limited columns measure the UTF-8 length: "ção" is 3 characters but 5 bytes.
            const qsizetype length = bytes ? text.toUtf8().size() : characters(text);
            if (limit >= 0 && length > limit)
                fail(QStringLiteral("Texto longo demais para a coluna %1.%2: %3 %4, no máximo %5")
                         .arg(m_table, c.Name.toLower())
                         .arg(length)
                         .arg(bytes ? QStringLiteral("bytes") : QStringLiteral("caracteres"))
                         .arg(limit));
        }
        // Indexes stay in step with the row's values, one per value in the same order.
        indexes.push_back(i);
    }
    return indexes;
}

} // namespace ctavrin
