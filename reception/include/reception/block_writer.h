#pragma once

#include <QString>

class QSqlQuery;

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/connection.h"
#include "reception/table_columns.h"

namespace ctavrin {

// Writes rows into tables with as few statements as the server's limits allow: one
// EXECUTE BLOCK carries many rows of one table, each value a bound parameter that is
// declared one character wider than its text column, so the engine would refuse what the
// check let through. Rows are cut into blocks of a few fixed sizes (the most that fit,
// then halves), so that inside the caller's transaction each shape is prepared once and
// executed again by every later write of that transaction.
class BlockWriter {
public:
    explicit BlockWriter(TConnection& connection);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Limits of one statement on Firebird 3: its text and its parameters' buffer. Tests
    // lower them to see a write split in parts.
    int MaxStatementChars = 60000;
    int MaxMessageBytes = 60000;

    // Inserts the rows, in order, into their tables. Rows of the same statement are
    // atomic; when they need more than one statement, the caller's transaction (or one of
    // its own) and a savepoint make the whole write all or nothing. Every row is checked
    // before anything is sent.
    struct Row {
        const TableColumnSet* Table;
        const FieldValues* Values;
    };
    void Insert(const std::vector<Row>& rows);

    // Writes whole units (an operation row and its title rows, say) from units[first] on,
    // as many as one statement holds: the rows travel packed in a few text parameters and
    // a loop inside the server inserts them, so one round trip writes a few hundred rows.
    // Returns how many units it wrote (at least one). A unit too large for one statement
    // is written alone, in parts under a savepoint; a unit the packing cannot carry goes
    // through Insert. When a statement of several units fails, they are written again one
    // per statement, so that those before the failing one are written and WriteError
    // names it.
    // `sending`, when given, is told how many units the next statement carries just before
    // it goes.
    using Unit = std::vector<Row>;
    size_t InsertUnits(const std::vector<Unit>& units, size_t first,
                       const std::function<void(size_t)>& sending = {});

    // The packed path of InsertUnits, for the reception run, which packs the next statement
    // on a thread of its own while this one is written: rows packed for one statement and
    // their packer, makePacker and writePacked (the library's src/packed_rows.h).
    struct Packed;
    class Packer;

    // How many statements the last Insert sent, savepoints not counted.
    int LastStatementCount() const { return m_lastStatements; }

private:
    friend size_t writePacked(BlockWriter& writer, const std::vector<Unit>& units, size_t first,
                              const Packed& packed, const std::function<void(size_t)>& sending);

    // InsertUnits or writePacked: in the caller's transaction or one of its own.
    size_t write(const std::vector<Unit>& units, size_t first, const Packed* packed,
                 const std::function<void(size_t)>& sending);
    // Units of an InsertUnits in the caller's transaction; `packed` when packed already.
    size_t writeUnits(const std::vector<Unit>& units, size_t first, const Packed* packed,
                      const std::function<void(size_t)>& sending);
    void resetForConnection();
    void runPacked(const Packed& packed);
    void writeOne(const std::vector<Unit>& units, size_t index);
    [[noreturn]] void locate(const Unit& unit, size_t unitIndex, const DatabaseError& error);

    std::unique_ptr<Packer> m_packer;

    // The statement for a block's text: prepared once per transaction of the caller's,
    // or afresh when the writer runs its own transaction.
    QSqlQuery& prepared(const QString& sql, std::unique_ptr<QSqlQuery>& own);
    // The text of a block of `count` rows shaped like `row`, made once per shape.
    const QString& blockText(const std::string& shape, const Row& row,
                             const std::vector<int>& indexes, size_t count);

    std::unordered_map<std::string, QString> m_texts;
    std::uint64_t m_textsGeneration = 0;
    TConnection& m_connection;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    std::uint64_t m_preparedTransaction = 0;
    std::uint64_t m_preparedGeneration = 0;
    int m_lastStatements = 0;
    int m_savepoints = 0;
};

// A write that failed at one unit of BlockWriter::InsertUnits; the units before it are
// written. Row and Column say where inside the unit, when that could be found.
class WriteError : public DatabaseError {
public:
    WriteError(const QString& cause, int sqlCode, size_t unit, int row, QString column)
        : DatabaseError(cause, sqlCode), Unit(unit), Row(row), Column(std::move(column)) {}
    size_t Unit;
    int Row;        // index of the row inside the unit; -1 when unknown
    QString Column; // "table.column" when known
};

} // namespace ctavrin
