// InsertUnits and writePacked: units written a packed statement at a time, in the caller's
// transaction or one of the writer's own; when a statement fails, its units written again
// one by one and the failure located in its unit, row and column.

#include "block_statements.h"
#include "database/firebird_codes.h"
#include "packed_rows.h"

#include <QSqlError>
#include <QSqlQuery>

namespace ctavrin {

using namespace writes;

void BlockWriter::runPacked(const Packed& packed) {
    std::unique_ptr<QSqlQuery> own;
    QSqlQuery& query = prepared(packed.Text, own);
    for (int k = 0; k < kChunks; ++k)
        query.bindValue(k, packed.Data[k]);
    ++m_lastStatements;
    if (!query.exec())
        throw DatabaseError(query.lastError());
}

void BlockWriter::locate(const Unit& unit, size_t unitIndex, const DatabaseError& error) {
    const int code = error.SqlCode();
    const QString cause = QString::fromStdString(error.what());
    // A lost connection, a lock or a key tells nothing about a value: only a value the
    // engine could not take is looked for, one value at a time, without writing.
    const bool probe = m_connection.Connected() && code != firebird::kConnectionError &&
                       code != firebird::kSystemError && code != firebird::kDeadlock &&
                       code != firebird::kUnavailable && code != firebird::kDuplicateKey &&
                       code != firebird::kForeignKey;
    if (probe) {
        for (size_t r = 0; r < unit.size(); ++r) {
            const Row& row = unit[r];
            const std::vector<int> indexes = row.Table->Check(*row.Values);
            for (size_t i = 0; i < row.Values->size(); ++i) {
                const QVariant& value = (*row.Values)[i].Value;
                if (kindOf(value) == ValueKind::Null)
                    continue;
                const FieldValues single{(*row.Values)[i]};
                const std::vector<int> index{indexes[i]};
                const RowPart part = buildRow(*row.Table, single, index, 0);
                const ColumnInfo& c = row.Table->Columns()[static_cast<size_t>(indexes[i])];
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
                    throw WriteError(cause, code, unitIndex, static_cast<int>(r),
                                     row.Table->Table() + QLatin1Char('.') + c.Name.toLower());
            }
        }
    }
    throw WriteError(cause, code, unitIndex, -1, {});
}

// Writes units[index] alone, or says where it failed.
void BlockWriter::writeOne(const std::vector<Unit>& units, size_t index) {
    try {
        Insert(units[index]);
    } catch (const WriteError&) {
        throw;
    } catch (const DatabaseError& e) {
        locate(units[index], index, e);
    } catch (const Error& e) {
        throw WriteError(QString::fromStdString(e.what()), 0, index, -1, {});
    }
}

size_t BlockWriter::InsertUnits(const std::vector<Unit>& units, size_t first,
                                const std::function<void(size_t)>& sending) {
    return write(units, first, nullptr, sending);
}

size_t writePacked(BlockWriter& writer, const std::vector<BlockWriter::Unit>& units, size_t first,
                   const BlockWriter::Packed& packed, const std::function<void(size_t)>& sending) {
    return writer.write(units, first, &packed, sending);
}

size_t BlockWriter::write(const std::vector<Unit>& units, size_t first, const Packed* packed,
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
    } catch (const WriteError&) {
        own.Commit();
        throw;
    }
    own.Commit();
    return written;
}

size_t BlockWriter::writeUnits(const std::vector<Unit>& units, size_t first, const Packed* given,
                               const std::function<void(size_t)>& sending) {
    resetForConnection();
    // The limits may have changed since the last write (tests lower them).
    if (!m_packer || !m_packer->HasLimits(MaxStatementChars, MaxMessageBytes))
        m_packer = makePacker(*this);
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
    } catch (const DatabaseError& e) {
        // A cancelled statement is a stop: its units are not tried again one by one, each of
        // which would wait on the same lock until cancelled in turn.
        if (TConnection::Cancelled(QString::fromUtf8(e.what())))
            throw;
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
        } catch (const DatabaseError& e) {
            locate(units[i], i, e);
        }
    }
    return packed.Units;
}

} // namespace ctavrin
