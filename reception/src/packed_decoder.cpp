// The PSQL of a packed statement: an EXECUTE BLOCK whose loop reads the rows back from
// the chunks and inserts each with the INSERT of its shape (packed_rows.h describes the
// format).

#include "packed_rows.h"

#include <algorithm>

namespace ctavrin {

using namespace writes;

const QString& BlockWriter::Packer::text(const std::vector<int>& shapes) {
    std::string key;
    for (const int shape : shapes)
        key += std::to_string(shape) + ',';
    QString& text = m_texts[key];
    if (!text.isEmpty())
        return text;
    const int chunkBytes = chunkBytesFor(m_maxMessageBytes);
    const QString octets = QStringLiteral("VARCHAR(%1) CHARACTER SET OCTETS").arg(chunkBytes);
    // Each value of a row is found by where the next one starts: A1 after the first, A2
    // after the second, and so on, one statement each; the INSERT reads the values from
    // between them.
    QString declarations;
    QString body;
    int positions = 0;
    for (const int index : shapes) {
        const Shape& shape = m_shapes[static_cast<size_t>(index)];
        QString columns;
        QString values;
        QString reads;
        int part = 0; // values read so far; where the next starts is A<part> (A0 is p)
        auto at = [](int n) { return n == 0 ? QStringLiteral("p") : QStringLiteral("A%1").arg(n); };
        // The bytes of the next value, its start found from its length.
        auto next = [&](int width) {
            const QString start = at(part);
            reads += QStringLiteral("      %1 = %2 + %3 + ").arg(at(part + 1), start).arg(width);
            reads += width == 1
                         ? QStringLiteral("ASCII_VAL(SUBSTRING(d FROM %1 FOR 1));\n").arg(start)
                         : QStringLiteral("ASCII_VAL(SUBSTRING(d FROM %1 FOR 1)) * 128 + "
                                          "ASCII_VAL(SUBSTRING(d FROM %1 + 1 FOR 1));\n")
                               .arg(start);
            ++part;
            // Variables inside the INSERT take a colon.
            return QStringLiteral("SUBSTRING(:d FROM :%1 + %3 FOR :%2 - :%1 - %3)")
                .arg(start, at(part))
                .arg(width);
        };
        for (size_t i = 0; i < shape.kinds.size(); ++i) {
            const ColumnInfo& c = shape.table->Columns()[static_cast<size_t>(shape.indexes[i])];
            QString value;
            switch (shape.kinds[i]) {
            case ValueKind::Null:
                value = QStringLiteral("NULL");
                break;
            case ValueKind::Integer:
                value = QStringLiteral("CAST(%1 AS BIGINT)").arg(next(1));
                break;
            case ValueKind::Floating: {
                const QString mantissa = next(1);
                value = QStringLiteral("CAST(%1 AS BIGINT) * POWER(2e0, CAST(%2 AS INTEGER))")
                            .arg(mantissa, next(1));
                break;
            }
            case ValueKind::Text: {
                // One character wider than the column: an over-long text reaches the column
                // whole and is refused there.
                const int chars = textChars(c) + 1;
                value = QStringLiteral("CAST(%1 AS VARCHAR(%2) CHARACTER SET UTF8)")
                            .arg(next(lengthBytes(c, ValueKind::Text)))
                            .arg(chars);
                break;
            }
            }
            if (!columns.isEmpty()) {
                columns += QStringLiteral(", ");
                values += QStringLiteral(", ");
            }
            columns += quoted(c.Name);
            values += value;
        }
        positions = std::max(positions, part);
        QString insert = QStringLiteral("INSERT INTO ") + quoted(shape.table->Table().toUpper());
        if (shape.kinds.empty())
            insert += QStringLiteral(" DEFAULT VALUES;\n");
        else
            insert += QStringLiteral(" (") + columns + QStringLiteral(") VALUES (") + values +
                      QStringLiteral(");\n");
        body += QStringLiteral("    %1IF (s = %2) THEN BEGIN\n")
                    .arg(body.isEmpty() ? QString() : QStringLiteral("ELSE "))
                    .arg(index) +
                reads + QStringLiteral("      ") + insert +
                (part > 0 ? QStringLiteral("      p = %1;\n").arg(at(part)) : QString()) +
                QStringLiteral("    END\n");
    }
    QString variables;
    for (int n = 1; n <= positions; ++n)
        variables += QStringLiteral("DECLARE A%1 INTEGER;\n").arg(n);
    QString pick = QStringLiteral("    d = CASE k");
    for (int k = 0; k < kChunks; ++k) {
        declarations += QStringLiteral("%1D%2 %3 = ?")
                            .arg(k == 0 ? QString() : QStringLiteral(", "))
                            .arg(k)
                            .arg(octets);
        pick += QStringLiteral(" WHEN %1 THEN :D%1").arg(k);
    }
    pick += QStringLiteral(" END;\n");
    text = QStringLiteral("EXECUTE BLOCK (") + declarations + QStringLiteral(") AS\n") +
           QStringLiteral("DECLARE d %1;\nDECLARE k INTEGER = 0;\nDECLARE p INTEGER;\n"
                          "DECLARE n INTEGER;\nDECLARE s INTEGER;\n")
               .arg(octets) +
           variables + QStringLiteral("BEGIN\n  WHILE (k < %1) DO BEGIN\n").arg(kChunks) + pick +
           QStringLiteral("    n = COALESCE(OCTET_LENGTH(d), 0);\n    p = 1;\n"
                          "    WHILE (p <= n) DO BEGIN\n"
                          "    s = ASCII_VAL(SUBSTRING(d FROM p FOR 1));\n    p = p + 1;\n") +
           body + QStringLiteral("    END\n    k = k + 1;\n  END\nEND");
    return text;
}

} // namespace ctavrin
