// BlockWriter::Insert: rows written as typed EXECUTE BLOCKs, each value a parameter.

#include "block_statements.h"
#include "column_values.h"
#include "reception/block_writer.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace ctavrin {

namespace writes {

namespace {

// The text of one EXECUTE BLOCK being built: its parameter declarations and its inserts.
struct Block {
    QString declarations;
    QString body;

    QString sql() const {
        QString text = QStringLiteral("EXECUTE BLOCK");
        if (!declarations.isEmpty())
            text += QStringLiteral(" (") + declarations + QLatin1Char(')');
        return text + QStringLiteral(" AS BEGIN\n") + body + QStringLiteral("END");
    }
};

} // namespace

RowPart buildRow(const TableColumnSet& table, const FieldValues& row,
                 const std::vector<int>& indexes, int firstParam) {
    RowPart part;
    QString columns;
    QString params;
    for (size_t i = 0; i < row.size(); ++i) {
        const ColumnInfo& c = table.Columns()[static_cast<size_t>(indexes[i])];
        const QVariant& value = row[i].Value;
        const QString name = QStringLiteral("P%1").arg(firstParam + static_cast<int>(i));
        QString type;
        int bytes = 0;
        switch (kindOf(value)) {
        case ValueKind::Null:
            type = QStringLiteral("INTEGER");
            bytes = 4;
            break;
        case ValueKind::Integer:
            type = QStringLiteral("BIGINT");
            bytes = 8;
            break;
        case ValueKind::Floating:
            type = QStringLiteral("DOUBLE PRECISION");
            bytes = 8;
            break;
        case ValueKind::Text:
            if (c.Type == ColumnInfo::Kind::Blob) {
                type = QStringLiteral("BLOB SUB_TYPE TEXT");
                bytes = 8;
            } else {
                // One wider than the column: an over-long text reaches the engine whole
                // and is refused there, never cut on the way.
                const int chars = textChars(c) + 1;
                type = QStringLiteral("VARCHAR(%1)").arg(chars);
                bytes = chars * kBytesPerChar + 2;
            }
            break;
        }
        if (!part.declarations.isEmpty())
            part.declarations += QStringLiteral(", ");
        part.declarations += name + QLatin1Char(' ') + type + QStringLiteral(" = ?");
        if (!columns.isEmpty()) {
            columns += QStringLiteral(", ");
            params += QStringLiteral(", ");
        }
        columns += quoted(c.Name);
        params += QLatin1Char(':') + name;
        // Value, null indicator and alignment.
        part.messageBytes += bytes + 2 + 6;
    }
    part.insert = QStringLiteral("INSERT INTO ") + quoted(table.Table().toUpper());
    if (row.empty())
        part.insert += QStringLiteral(" DEFAULT VALUES;\n");
    else
        part.insert += QStringLiteral(" (") + columns + QStringLiteral(") VALUES (") + params +
                       QStringLiteral(");\n");
    return part;
}

std::string shapeOf(const TableColumnSet* table, const FieldValues& row,
                    const std::vector<int>& indexes) {
    std::string key;
    key.reserve(sizeof table + row.size() * 3);
    key.append(reinterpret_cast<const char*>(&table), sizeof table);
    for (size_t i = 0; i < row.size(); ++i) {
        const int index = indexes[i];
        key.push_back(static_cast<char>(index & 0xFF));
        key.push_back(static_cast<char>((index >> 8) & 0xFF));
        key.push_back(static_cast<char>('0' + static_cast<int>(kindOf(row[i].Value))));
    }
    return key;
}

void appendValues(const FieldValues& row, QVariantList& values) {
    for (const FieldValue& v : row) {
        switch (kindOf(v.Value)) {
        case ValueKind::Null:
            values.append(QVariant(QMetaType(QMetaType::Int)));
            break;
        case ValueKind::Integer:
            values.append(v.Value.toLongLong());
            break;
        case ValueKind::Floating:
            values.append(v.Value.toDouble());
            break;
        case ValueKind::Text:
            values.append(v.Value.toString());
            break;
        }
    }
}

} // namespace writes

using namespace writes;

const QString& BlockWriter::blockText(const std::string& shape, const Row& row,
                                      const std::vector<int>& indexes, size_t count) {
    std::string key = shape;
    key.append(reinterpret_cast<const char*>(&count), sizeof count);
    QString& text = m_texts[key];
    if (text.isEmpty()) {
        Block block;
        for (size_t i = 0; i < count; ++i) {
            const RowPart part = buildRow(*row.Table, *row.Values, indexes,
                                          static_cast<int>(i * row.Values->size()));
            if (!block.declarations.isEmpty() && !part.declarations.isEmpty())
                block.declarations += QStringLiteral(", ");
            block.declarations += part.declarations;
            block.body += part.insert;
        }
        text = block.sql();
    }
    return text;
}

void BlockWriter::Insert(const std::vector<Row>& rows) {
    m_lastStatements = 0;
    if (rows.empty())
        return;
    m_connection.EnsureOpen();
    // Column sizes are read again when the connection reopens; texts made before may no
    // longer fit them.
    resetForConnection();
    // Every row is checked before the first statement is sent.
    std::vector<std::vector<int>> indexes;
    std::vector<std::string> shapes;
    indexes.reserve(rows.size());
    shapes.reserve(rows.size());
    for (const Row& r : rows) {
        indexes.push_back(r.Table->Check(*r.Values));
        shapes.push_back(shapeOf(r.Table, *r.Values, indexes.back()));
    }

    // Rows of one shape that follow each other go in blocks of fixed sizes: as many as the
    // limits allow, then the rest by halves (16, 8, 4, 2, 1), so that few statement texts
    // repeat from one write to the next.
    struct Statement {
        const QString* text;
        QVariantList values;
    };
    std::vector<Statement> blocks;
    for (size_t first = 0; first < rows.size();) {
        size_t end = first + 1;
        while (end < rows.size() && shapes[end] == shapes[first])
            ++end;
        const RowPart part = buildRow(*rows[first].Table, *rows[first].Values, indexes[first], 0);
        const int width = static_cast<int>(part.declarations.size() + part.insert.size() + 24);
        const size_t fit = std::max<size_t>(
            1, static_cast<size_t>(std::min((MaxStatementChars - 40) / std::max(width, 1),
                                            MaxMessageBytes / std::max(part.messageBytes, 1))));
        for (size_t next = first; next < end;) {
            const size_t left = end - next;
            size_t count = fit;
            if (left < fit) {
                count = 1;
                while (count * 2 <= left)
                    count *= 2;
            }
            Statement statement{&blockText(shapes[first], rows[first], indexes[first], count), {}};
            statement.values.reserve(static_cast<qsizetype>(count * rows[first].Values->size()));
            for (size_t i = next; i < next + count; ++i)
                appendValues(*rows[i].Values, statement.values);
            blocks.push_back(std::move(statement));
            next += count;
        }
        first = end;
    }

    auto run = [this](const Statement& block) {
        std::unique_ptr<QSqlQuery> own;
        QSqlQuery& query = prepared(*block.text, own);
        for (qsizetype i = 0; i < block.values.size(); ++i)
            query.bindValue(static_cast<int>(i), block.values[i]);
        ++m_lastStatements;
        if (!query.exec())
            throw DatabaseError(query.lastError());
    };

    // The driver leaves an executed block uncommitted, so a write always runs in a
    // transaction: the caller's, with a savepoint when it takes more than one statement,
    // or one of its own.
    if (m_connection.InTransaction()) {
        if (blocks.size() == 1) {
            run(blocks.front());
            return;
        }
        SavepointScope savepoint(m_connection,
                                 QStringLiteral("CTAVRIN_WRITE_%1").arg(++m_savepoints));
        for (const Statement& block : blocks)
            run(block);
        savepoint.Release();
        return;
    }
    TTransaction transaction(m_connection);
    for (const Statement& block : blocks)
        run(block);
    transaction.Commit();
}

} // namespace ctavrin
