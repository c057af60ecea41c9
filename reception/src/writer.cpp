#include "reception/writer.h"

#include "reception/connection.h"
#include "reception/errors.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ctavrin {

namespace {

// A text bound for a column that is not text (a date, say) is declared this wide; the
// engine converts it.
constexpr int kOtherTextChars = 255;
// Bytes a UTF-8 character may take in a parameter buffer.
constexpr int kBytesPerChar = 4;
// Ids per existence check statement.
constexpr int kIdsPerCheck = 200;

[[noreturn]] void fail(const QString& text) {
    throw Error(text.toStdString());
}

qsizetype characters(const QString& text) {
    qsizetype count = 0;
    for (const QChar c : text)
        if (!c.isLowSurrogate())
            ++count;
    return count;
}

enum class ValueKind { Null, Integer, Floating, Text };

ValueKind kindOf(const QVariant& value) {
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

QString quoted(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

// ---------------------------------------------------------------------------------------

TTableColumns::TTableColumns(TConnection& connection, QString table)
    : m_connection(connection), m_table(std::move(table)) {}

void TTableColumns::Load() {
    m_connection.EnsureOpen();
    if (!m_columns.empty() && m_generation == m_connection.Generation())
        return;
    std::vector<TColumnInfo> columns;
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
        query.addBindValue(m_table.toUpper());
        if (!query.exec())
            fail(m_table + QStringLiteral(": ") + errorText(query.lastError()));
        while (query.next()) {
            TColumnInfo c;
            c.Name = query.value(0).toString();
            const int type = query.value(1).toInt();
            const int scale = query.value(2).toInt();
            switch (type) {
            case 7:
            case 8:
            case 16:
                c.Type = scale == 0 ? TColumnInfo::Kind::Integer : TColumnInfo::Kind::Other;
                break;
            case 10:
            case 27:
                c.Type = TColumnInfo::Kind::Floating;
                break;
            case 14:
            case 37:
                c.Type = TColumnInfo::Kind::Text;
                c.CountsBytes = query.value(6).isNull() || query.value(6).toInt() <= 1;
                c.MaxChars = query.value(4).isNull() || c.CountsBytes ? query.value(5).toInt()
                                                                      : query.value(4).toInt();
                break;
            case 261:
                c.Type = query.value(3).toInt() == 1 ? TColumnInfo::Kind::Blob
                                                     : TColumnInfo::Kind::Other;
                break;
            default:
                c.Type = TColumnInfo::Kind::Other;
            }
            columns.push_back(std::move(c));
        }
    }
    if (columns.empty())
        fail(missingTableText(m_table));
    m_columns = std::move(columns);
    m_index.clear();
    // Names are looked up without regard to case; the lower-case form is kept too, so that
    // the usual spelling is found without a conversion.
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_index.insert(m_columns[i].Name.toUpper(), static_cast<int>(i));
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_index.insert(m_columns[i].Name.toLower(), m_index.value(m_columns[i].Name.toUpper()));
    m_generation = m_connection.Generation();
}

int TTableColumns::IndexOf(const QString& name) const {
    const auto found = m_index.constFind(name);
    if (found != m_index.constEnd())
        return *found;
    return m_index.value(name.toUpper(), -1);
}

std::vector<int> TTableColumns::Check(const TFieldValues& row) const {
    std::vector<int> indexes;
    indexes.reserve(row.size());
    for (const TFieldValue& v : row) {
        const int i = IndexOf(v.Name);
        if (i < 0)
            fail(QStringLiteral("A coluna %1 não existe na tabela %2").arg(v.Name, m_table));
        const TColumnInfo& c = m_columns[static_cast<size_t>(i)];
        if (kindOf(v.Value) == ValueKind::Text) {
            const qsizetype limit = c.Type == TColumnInfo::Kind::Text   ? c.MaxChars
                                    : c.Type == TColumnInfo::Kind::Blob ? -1
                                                                        : kOtherTextChars;
            const bool bytes = c.Type == TColumnInfo::Kind::Text && c.CountsBytes;
            const QString text = v.Value.toString();
            const qsizetype length = bytes ? text.toUtf8().size() : characters(text);
            if (limit >= 0 && length > limit)
                fail(QStringLiteral("Texto longo demais para a coluna %1.%2: %3 %4, no máximo %5")
                         .arg(m_table, c.Name.toLower())
                         .arg(length)
                         .arg(bytes ? QStringLiteral("bytes") : QStringLiteral("caracteres"))
                         .arg(limit));
        }
        indexes.push_back(i);
    }
    return indexes;
}

// ---------------------------------------------------------------------------------------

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

struct RowPart {
    QString declarations;
    QString insert;
    int messageBytes = 0;
};

RowPart buildRow(const TTableColumns& table, const TFieldValues& row,
                 const std::vector<int>& indexes, int firstParam) {
    RowPart part;
    QString columns;
    QString params;
    for (size_t i = 0; i < row.size(); ++i) {
        const TColumnInfo& c = table.Columns()[static_cast<size_t>(indexes[i])];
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
            if (c.Type == TColumnInfo::Kind::Blob) {
                type = QStringLiteral("BLOB SUB_TYPE TEXT");
                bytes = 8;
            } else {
                // One wider than the column: an over-long text reaches the engine whole
                // and is refused there, never cut on the way.
                const int chars =
                    (c.Type == TColumnInfo::Kind::Text ? c.MaxChars : kOtherTextChars) + 1;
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

} // namespace

TBlockWriter::TBlockWriter(TConnection& connection) : m_connection(connection) {}

TBlockWriter::~TBlockWriter() = default;

QSqlQuery& TBlockWriter::prepared(const QString& sql, std::unique_ptr<QSqlQuery>& own) {
    auto prepare = [&](QSqlQuery& query) {
        if (!query.prepare(sql))
            fail(errorText(query.lastError()));
    };
    // The Qt driver binds a prepared statement to the transaction it ran in, so a kept
    // statement lives only as long as the caller's transaction.
    if (!m_connection.InTransaction()) {
        own = std::make_unique<QSqlQuery>(m_connection.Database());
        prepare(*own);
        return *own;
    }
    if (m_preparedTransaction != m_connection.TransactionId() ||
        m_preparedGeneration != m_connection.Generation()) {
        m_prepared.clear();
        m_preparedTransaction = m_connection.TransactionId();
        m_preparedGeneration = m_connection.Generation();
    }
    std::unique_ptr<QSqlQuery>& kept = m_prepared[sql];
    if (!kept) {
        auto query = std::make_unique<QSqlQuery>(m_connection.Database());
        prepare(*query);
        kept = std::move(query);
    }
    return *kept;
}

namespace {

// What makes two rows share their statement text: the table, the columns in order and the
// kind of each value.
std::string shapeOf(const TTableColumns* table, const TFieldValues& row,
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

void appendValues(const TFieldValues& row, QVariantList& values) {
    for (const TFieldValue& v : row) {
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

} // namespace

const QString& TBlockWriter::blockText(const std::string& shape, const Row& row,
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

void TBlockWriter::Insert(const std::vector<Row>& rows) {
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
            throw TDatabaseError(query.lastError());
    };

    // The driver leaves an executed block uncommitted, so a write always runs in a
    // transaction: the caller's, with a savepoint when it takes more than one statement,
    // or one of its own.
    if (m_connection.InTransaction()) {
        if (blocks.size() == 1) {
            run(blocks.front());
            return;
        }
        TSavepoint savepoint(m_connection, QStringLiteral("CTAVRIN_WRITE_%1").arg(++m_savepoints));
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

// ---------------------------------------------------------------------------------------
// Packed writes. A statement carries its rows in Packed::Chunks text parameters of octets;
// each row is its shape number in one byte followed by its values, each value its byte
// length and its bytes: an integer in decimal, a text in UTF-8, a floating value as two
// integers m and e with value = m * 2^e (exact both ways). A length takes one byte, or two
// (in base 128, the high digit first) for a text whose column can hold more than 127 bytes.
// No byte of a shape number or a length reaches 128, so that a chunk is well-formed UTF-8
// throughout: the driver passes a text parameter through a UTF-8 decoding, which would
// change a stray byte above 127. A null value is part of the shape and travels as no
// bytes. The block's loop reads the rows back and
// inserts them with one INSERT per shape, so the statement's text does not grow with its
// rows.

namespace {

constexpr int kChunks = TBlockWriter::Packed::Chunks;
constexpr int kMaxShapes = 100;

// Bytes of a value's length: two for a text that may be longer than 127 bytes.
int lengthBytes(const TColumnInfo& column, ValueKind kind) {
    if (kind != ValueKind::Text)
        return 1;
    const int chars = column.Type == TColumnInfo::Kind::Text ? column.MaxChars : kOtherTextChars;
    const bool bytes = column.Type == TColumnInfo::Kind::Text && column.CountsBytes;
    return (bytes ? chars : chars * kBytesPerChar) <= 0x7F ? 1 : 2;
}

int chunkBytesFor(int maxMessageBytes) {
    return maxMessageBytes / kChunks - 16;
}

} // namespace

struct TBlockWriter::Packer::Shape {
    const TTableColumns* table = nullptr;
    std::vector<int> indexes;
    std::vector<ValueKind> kinds;
};

struct TBlockWriter::Packer::Encoded {
    int shape = 0;
    QByteArray data;
};

TBlockWriter::Packer::Packer(int maxStatementChars, int maxMessageBytes)
    : m_maxStatementChars(maxStatementChars), m_maxMessageBytes(maxMessageBytes) {}

TBlockWriter::Packer::~Packer() = default;

void TBlockWriter::Packer::Reset() {
    m_shapes.clear();
    m_shapeIndex.clear();
    m_texts.clear();
}

int TBlockWriter::Packer::shapeIndex(const Row& row, const std::vector<int>& indexes) {
    // Most rows have the shape of one met before: it is found without building a key.
    for (size_t s = m_shapes.size(); s-- > 0;) {
        const Shape& shape = m_shapes[s];
        if (shape.table != row.Table || shape.indexes != indexes)
            continue;
        bool same = true;
        for (size_t i = 0; same && i < row.Values->size(); ++i)
            same = shape.kinds[i] == kindOf((*row.Values)[i].Value);
        if (same)
            return static_cast<int>(s);
    }
    const std::string key = shapeOf(row.Table, *row.Values, indexes);
    const auto found = m_shapeIndex.find(key);
    if (found != m_shapeIndex.end())
        return found->second;
    if (static_cast<int>(m_shapes.size()) >= kMaxShapes)
        return -1;
    Shape shape;
    shape.table = row.Table;
    shape.indexes = indexes;
    for (const TFieldValue& v : *row.Values)
        shape.kinds.push_back(kindOf(v.Value));
    m_shapes.push_back(std::move(shape));
    const int index = static_cast<int>(m_shapes.size()) - 1;
    m_shapeIndex.emplace(key, index);
    return index;
}

namespace {

// False when the value is too long for its length's bytes.
bool appendField(QByteArray& data, const char* value, qsizetype size, int lengthBytes) {
    if (size > (lengthBytes == 1 ? 0x7F : 0x3FFF))
        return false;
    if (lengthBytes == 2)
        data.append(static_cast<char>(size >> 7));
    data.append(static_cast<char>(size & 0x7F));
    data.append(value, size);
    return true;
}

void appendNumber(QByteArray& data, long long value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    appendField(data, text, end - text, 1);
}

} // namespace

bool TBlockWriter::Packer::encode(const Unit& unit, size_t unitIndex, std::vector<Encoded>& rows) {
    rows.clear();
    rows.reserve(unit.size());
    const int chunkBytes = chunkBytesFor(m_maxMessageBytes);
    for (size_t r = 0; r < unit.size(); ++r) {
        const Row& row = unit[r];
        std::vector<int> indexes;
        try {
            indexes = row.Table->Check(*row.Values);
        } catch (const Error& e) {
            throw TWriteError(QString::fromStdString(e.what()), 0, unitIndex, static_cast<int>(r),
                              {});
        }
        const int shape = shapeIndex(row, indexes);
        if (shape < 0)
            return false;
        Encoded encoded;
        encoded.shape = shape;
        encoded.data.reserve(128);
        encoded.data.append(static_cast<char>(shape));
        for (size_t i = 0; i < row.Values->size(); ++i) {
            const QVariant& value = (*row.Values)[i].Value;
            const TColumnInfo& column = row.Table->Columns()[static_cast<size_t>(indexes[i])];
            switch (kindOf(value)) {
            case ValueKind::Null:
                break;
            case ValueKind::Integer:
                appendNumber(encoded.data, value.toLongLong());
                break;
            case ValueKind::Floating: {
                const double v = value.toDouble();
                if (!std::isfinite(v) || (v == 0 && std::signbit(v)))
                    return false;
                int exponent = 0;
                qint64 mantissa = 0;
                if (v != 0) {
                    const double fraction = std::frexp(v, &exponent);
                    mantissa = static_cast<qint64>(std::ldexp(fraction, 53));
                    exponent -= 53;
                    if (exponent < -1000 || exponent > 960)
                        return false;
                }
                appendNumber(encoded.data, mantissa);
                appendNumber(encoded.data, exponent);
                break;
            }
            case ValueKind::Text: {
                if (column.Type == TColumnInfo::Kind::Blob)
                    return false;
                const QByteArray text = value.toString().toUtf8();
                if (!appendField(encoded.data, text.constData(), text.size(),
                                 lengthBytes(column, ValueKind::Text)))
                    return false;
                break;
            }
            }
        }
        if (encoded.data.size() > chunkBytes)
            return false;
        rows.push_back(std::move(encoded));
    }
    return true;
}

const QString& TBlockWriter::Packer::text(const std::vector<int>& shapes) {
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
            const TColumnInfo& c = shape.table->Columns()[static_cast<size_t>(shape.indexes[i])];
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
                const int chars =
                    (c.Type == TColumnInfo::Kind::Text ? c.MaxChars : kOtherTextChars) + 1;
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

namespace {

// Whether the rows fit the chunks left after `used` (bytes in each chunk so far).
template <class Rows> bool place(const Rows& rows, std::vector<qsizetype>& used, int chunkBytes) {
    std::vector<qsizetype> next = used;
    // Rows fill the chunks in order: start from the last chunk in use.
    size_t chunk = 0;
    for (size_t k = 0; k < next.size(); ++k)
        if (next[k] > 0)
            chunk = k;
    for (const auto& row : rows) {
        while (chunk < next.size() && next[chunk] + row.data.size() > chunkBytes)
            ++chunk;
        if (chunk == next.size())
            return false;
        next[chunk] += row.data.size();
    }
    used = std::move(next);
    return true;
}

void addShapes(std::vector<int>& shapes, int shape) {
    if (std::find(shapes.begin(), shapes.end(), shape) == shapes.end())
        shapes.insert(std::upper_bound(shapes.begin(), shapes.end(), shape), shape);
}

} // namespace

TBlockWriter::Packed TBlockWriter::Packer::Pack(const std::vector<Unit>& units, size_t first,
                                                size_t limit) {
    Packed packed;
    const int chunkBytes = chunkBytesFor(m_maxMessageBytes);
    std::vector<qsizetype> used(kChunks, 0);
    std::vector<int> shapes;
    std::vector<Encoded> rows;
    int chunk = 0;
    for (size_t end = first; end < units.size() && packed.Units < limit; ++end) {
        bool packable = false;
        try {
            packable = encode(units[end], end, rows);
        } catch (const TWriteError&) {
            // Refused before anything is sent: the units before it go first.
            if (end > first)
                break;
            throw;
        }
        std::vector<int> unitShapes = shapes;
        if (packable) {
            for (const Encoded& r : rows)
                addShapes(unitShapes, r.shape);
            packable = text(unitShapes).size() <= m_maxStatementChars;
        }
        if (!packable || !place(rows, used, chunkBytes))
            break;
        shapes = std::move(unitShapes);
        for (const Encoded& row : rows) {
            if (packed.Data[chunk].size() + row.data.size() > chunkBytes)
                ++chunk;
            packed.Data[chunk].append(row.data);
        }
        ++packed.Units;
    }
    if (packed.Units > 0)
        packed.Text = text(shapes);
    return packed;
}

std::unique_ptr<TBlockWriter::Packer> TBlockWriter::MakePacker() const {
    return std::make_unique<Packer>(MaxStatementChars, MaxMessageBytes);
}

void TBlockWriter::runPacked(const Packed& packed) {
    std::unique_ptr<QSqlQuery> own;
    QSqlQuery& query = prepared(packed.Text, own);
    for (int k = 0; k < kChunks; ++k)
        query.bindValue(k, packed.Data[k]);
    ++m_lastStatements;
    if (!query.exec())
        throw TDatabaseError(query.lastError());
}

void TBlockWriter::locate(const Unit& unit, size_t unitIndex, const TDatabaseError& error) {
    const int code = error.SqlCode();
    const QString cause = QString::fromStdString(error.what());
    // A lost connection, a lock or a key tells nothing about a value: only a value the
    // engine could not take is looked for, one value at a time, without writing.
    const bool probe = m_connection.Connected() && code != -902 && code != -901 && code != -913 &&
                       code != -904 && code != -803 && code != -530;
    if (probe) {
        for (size_t r = 0; r < unit.size(); ++r) {
            const Row& row = unit[r];
            const std::vector<int> indexes = row.Table->Check(*row.Values);
            for (size_t i = 0; i < row.Values->size(); ++i) {
                const QVariant& value = (*row.Values)[i].Value;
                if (kindOf(value) == ValueKind::Null)
                    continue;
                const TFieldValues single{(*row.Values)[i]};
                const std::vector<int> index{indexes[i]};
                const RowPart part = buildRow(*row.Table, single, index, 0);
                const TColumnInfo& c = row.Table->Columns()[static_cast<size_t>(indexes[i])];
                const QString sql =
                    QStringLiteral("EXECUTE BLOCK (") + part.declarations +
                    QStringLiteral(") AS DECLARE X TYPE OF COLUMN %1.%2; BEGIN X = :P0; END")
                        .arg(quoted(row.Table->Table().toUpper()), quoted(c.Name));
                QSqlQuery query(m_connection.Database());
                if (!query.prepare(sql))
                    continue;
                QVariantList values;
                appendValues(single, values);
                query.bindValue(0, values.value(0));
                if (!query.exec())
                    throw TWriteError(cause, code, unitIndex, static_cast<int>(r),
                                      row.Table->Table() + QLatin1Char('.') + c.Name.toLower());
            }
        }
    }
    throw TWriteError(cause, code, unitIndex, -1, {});
}

// Writes units[index] alone, or says where it failed.
void TBlockWriter::writeOne(const std::vector<Unit>& units, size_t index) {
    try {
        Insert(units[index]);
    } catch (const TWriteError&) {
        throw;
    } catch (const TDatabaseError& e) {
        locate(units[index], index, e);
    } catch (const Error& e) {
        throw TWriteError(QString::fromStdString(e.what()), 0, index, -1, {});
    }
}

void TBlockWriter::resetForConnection() {
    if (m_textsGeneration == m_connection.Generation())
        return;
    m_texts.clear();
    if (m_packer)
        m_packer->Reset();
    m_textsGeneration = m_connection.Generation();
}

size_t TBlockWriter::InsertUnits(const std::vector<Unit>& units, size_t first,
                                 const std::function<void(size_t)>& sending) {
    return write(units, first, nullptr, sending);
}

size_t TBlockWriter::WritePacked(const std::vector<Unit>& units, size_t first, const Packed& packed,
                                 const std::function<void(size_t)>& sending) {
    return write(units, first, &packed, sending);
}

size_t TBlockWriter::write(const std::vector<Unit>& units, size_t first, const Packed* packed,
                           const std::function<void(size_t)>& sending) {
    m_lastStatements = 0;
    if (first >= units.size())
        return 0;
    m_connection.EnsureOpen();
    if (m_connection.InTransaction())
        return writeUnits(units, first, packed, sending);
    // The driver leaves an executed block uncommitted: without the caller's transaction the
    // write runs in one of its own, which keeps the units written before a failure.
    TTransaction own(m_connection);
    size_t written = 0;
    try {
        written = writeUnits(units, first, packed, sending);
    } catch (const TWriteError&) {
        own.Commit();
        throw;
    }
    own.Commit();
    return written;
}

size_t TBlockWriter::writeUnits(const std::vector<Unit>& units, size_t first, const Packed* given,
                                const std::function<void(size_t)>& sending) {
    resetForConnection();
    // The limits may have changed since the last write (tests lower them).
    if (!m_packer || !m_packer->HasLimits(MaxStatementChars, MaxMessageBytes))
        m_packer = MakePacker();
    Packed own;
    if (!given) {
        own = m_packer->Pack(units, first);
        given = &own;
    }
    const Packed& packed = *given;
    if (packed.Units == 0) {
        // Too large for one statement, or not for the packing: the typed blocks, in parts
        // under a savepoint when it takes more than one.
        if (sending)
            sending(1);
        writeOne(units, first);
        return 1;
    }
    // The statement's text grows with the shapes it meets, not with its rows.
    if (sending)
        sending(packed.Units);
    try {
        runPacked(packed);
        return packed.Units;
    } catch (const TDatabaseError& e) {
        if (packed.Units == 1 || !m_connection.Connected())
            locate(units[first], first, e);
    }
    // The statement left nothing behind: write its units one by one, so that those before
    // the one that fails stay written.
    const size_t end = first + packed.Units;
    for (size_t i = first; i < end; ++i) {
        const Packed single = m_packer->Pack(units, i, 1);
        if (single.Units == 0) {
            writeOne(units, i);
            continue;
        }
        try {
            runPacked(single);
        } catch (const TDatabaseError& e) {
            locate(units[i], i, e);
        }
    }
    return packed.Units;
}

// ---------------------------------------------------------------------------------------

TAddRegistros::TAddRegistros(TConnection& connection)
    : m_connection(connection), m_columns(connection, QStringLiteral("operacoes_aditivos")),
      m_writer(connection) {}

TAddRegistros::~TAddRegistros() = default;

bool TAddRegistros::Existe(qint32 id) {
    return Existentes({id}).contains(id);
}

QSet<qint32> TAddRegistros::Existentes(const QList<qint32>& ids) {
    QSet<qint32> found;
    if (ids.isEmpty())
        return found;
    m_connection.EnsureOpen();
    for (qsizetype first = 0; first < ids.size(); first += kIdsPerCheck) {
        const qsizetype count = std::min<qsizetype>(kIdsPerCheck, ids.size() - first);
        // One shape per count keeps the statements few: a single check, or a full list
        // padded with its own first id.
        const qsizetype slots = count == 1 ? 1 : kIdsPerCheck;
        QString sql = QStringLiteral("select id from operacoes_aditivos where id in (?");
        for (qsizetype i = 1; i < slots; ++i)
            sql += QStringLiteral(",?");
        sql += QLatin1Char(')');
        QSqlQuery query(m_connection.Database());
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            fail(errorText(query.lastError()));
        for (qsizetype i = 0; i < slots; ++i)
            query.bindValue(static_cast<int>(i), ids[first + std::min(i, count - 1)]);
        if (!query.exec())
            fail(errorText(query.lastError()));
        while (query.next())
            found.insert(query.value(0).toInt());
    }
    return found;
}

void TAddRegistros::Insere(const TFieldValues& parametros) {
    m_columns.Load();
    m_writer.Insert({{&m_columns, &parametros}});
}

TIncTitulos::TIncTitulos(TConnection& connection)
    : m_connection(connection), m_columns(connection, QStringLiteral("operacoes_titulos")),
      m_writer(connection) {}

TIncTitulos::~TIncTitulos() = default;

void TIncTitulos::Open() {
    m_columns.Load();
    m_active = true;
}

const std::vector<TColumnInfo>& TIncTitulos::Columns() {
    Open();
    return m_columns.Columns();
}

void TIncTitulos::Post(const TFieldValues& linha) {
    Open();
    m_writer.Insert({{&m_columns, &linha}});
}

void TIncTitulos::PostAll(const std::vector<TFieldValues>& linhas) {
    Open();
    std::vector<TBlockWriter::Row> rows;
    rows.reserve(linhas.size());
    for (const TFieldValues& linha : linhas)
        rows.push_back({&m_columns, &linha});
    m_writer.Insert(rows);
}

void GravaOperacao(TAddRegistros& addRegistros, TIncTitulos& incTitulos,
                   const TFieldValues& operacao, const std::vector<TFieldValues>& titulos) {
    addRegistros.Columns().Load();
    incTitulos.Open();
    std::vector<TBlockWriter::Row> rows;
    rows.reserve(titulos.size() + 1);
    rows.push_back({&addRegistros.Columns(), &operacao});
    for (const TFieldValues& titulo : titulos)
        rows.push_back({&incTitulos.TableColumns(), &titulo});
    addRegistros.Writer().Insert(rows);
}

} // namespace ctavrin
