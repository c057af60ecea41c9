#include "reception/writer.h"

#include "reception/connection.h"
#include "reception/errors.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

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
    if (!value.isValid() || value.isNull())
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
        fail(QStringLiteral("Tabela %1 não encontrada").arg(m_table));
    m_columns = std::move(columns);
    m_index.clear();
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_index.insert(m_columns[i].Name.toUpper(), static_cast<int>(i));
    m_generation = m_connection.Generation();
}

int TTableColumns::IndexOf(const QString& name) const {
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
    if (m_textsGeneration != m_connection.Generation()) {
        m_texts.clear();
        m_textsGeneration = m_connection.Generation();
    }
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
            fail(errorText(query.lastError()));
    };

    // The driver leaves an executed block uncommitted, so a write always runs in a
    // transaction: the caller's, with a savepoint when it takes more than one statement,
    // or one of its own.
    if (m_connection.InTransaction()) {
        if (blocks.size() == 1) {
            run(blocks.front());
            return;
        }
        const QString savepoint = QStringLiteral("CTAVRIN_WRITE_%1").arg(++m_savepoints);
        m_connection.Savepoint(savepoint);
        try {
            for (const Statement& block : blocks)
                run(block);
        } catch (...) {
            m_connection.RollbackToSavepoint(savepoint);
            m_connection.ReleaseSavepoint(savepoint);
            throw;
        }
        m_connection.ReleaseSavepoint(savepoint);
        return;
    }
    m_connection.StartTransaction();
    try {
        for (const Statement& block : blocks)
            run(block);
    } catch (...) {
        m_connection.Rollback();
        throw;
    }
    m_connection.Commit();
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
