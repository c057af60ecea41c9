#pragma once

// What the writes share about values and columns: a value's kind, how many characters a
// text for a column may have, how a name is quoted in a statement, and the Error a refused
// row raises.

#include "database/errors.h"
#include "reception/table_columns.h"

#include <QLatin1Char>
#include <QLatin1String>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace ctavrin::writes {

// A text bound for a column that is not text (a date, say) may have this many characters;
// the engine converts it.
constexpr int kOtherTextChars = 255;
// Bytes a UTF-8 character may take in a parameter buffer.
constexpr int kBytesPerChar = 4;

[[noreturn]] inline void fail(const QString& text) {
    throw Error(text.toStdString());
}

enum class ValueKind { Null, Integer, Floating, Text };

inline ValueKind kindOf(const QVariant& value) {
    // A null text is bound as null, as the driver itself would.
    if (!value.isValid() || value.isNull() ||
        (value.typeId() == QMetaType::QString && value.toString().isNull()))
        return ValueKind::Null;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Bool:
        return ValueKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Floating;
    default:
        return ValueKind::Text;
    }
}

// The characters a text for a column that is not a BLOB may have: a text column's length,
// or kOtherTextChars for a column of another type.
inline int textChars(const ColumnInfo& column) {
    return column.Type == ColumnInfo::Kind::Text ? column.MaxChars : kOtherTextChars;
}

inline QString quoted(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace ctavrin::writes
