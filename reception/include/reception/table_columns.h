#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

#include "database/connection.h"

namespace ctavrin {

// A value for a column, named as the column (without regard to case). The value is an
// integer (int or qlonglong), a double, a text (QString) or null (an invalid or null
// QVariant); a text for a column of another type (a date, say) is converted by the engine.
struct FieldValue {
    QString Name;
    QVariant Value;
};
using FieldValues = std::vector<FieldValue>;

// A column of a table as the database describes it.
struct ColumnInfo {
    enum class Kind { Integer, Floating, Text, Blob, Other };
    QString Name; // as the database reports it, in capitals
    Kind Type = Kind::Other;
    int MaxChars = 0; // Text: the column's length in characters
    // Text in the character sets NONE or OCTETS: the engine keeps the bytes it is sent
    // (UTF-8 here) and limits their number, MaxChars being that number of bytes.
    bool CountsBytes = false;
};

// The columns of one table, read from the database's catalogue. Checks rows before they
// are written: a name the table lacks, or a text longer than its column, is refused with
// an Error naming the table and the column. Nothing is ever cut.
class TableColumnSet {
public:
    TableColumnSet(TConnection& connection, QString table);

    const QString& Table() const { return m_table; }
    // Reads the columns (again when the connection has reopened). Throws Error when the
    // table does not exist.
    void Load();
    const std::vector<ColumnInfo>& Columns() const { return m_columns; }
    // Index of the column, without regard to case; -1 when the table lacks it.
    int IndexOf(const QString& name) const;
    // The column index of each value, in the row's order; throws on the first value the
    // table cannot take.
    std::vector<int> Check(const FieldValues& row) const;

private:
    TConnection& m_connection;
    QString m_table;
    std::vector<ColumnInfo> m_columns;
    QHash<QString, int> m_index; // name in capitals, and in small letters -> index
    std::uint64_t m_generation = 0;
};

} // namespace ctavrin
