#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

class QSqlQuery;

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "reception/connection.h"

namespace ctavrin {

// A value for a column, named as the column (without regard to case). The value is an
// integer (int or qlonglong), a double, a text (QString) or null (an invalid or null
// QVariant); a text for a column of another type (a date, say) is converted by the engine.
struct TFieldValue {
    QString Name;
    QVariant Value;
};
using TFieldValues = std::vector<TFieldValue>;

// A column of a table as the database describes it.
struct TColumnInfo {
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
class TTableColumns {
public:
    TTableColumns(TConnection& connection, QString table);

    const QString& Table() const { return m_table; }
    // Reads the columns (again when the connection has reopened). Throws Error when the
    // table does not exist.
    void Load();
    const std::vector<TColumnInfo>& Columns() const { return m_columns; }
    // Index of the column, without regard to case; -1 when the table lacks it.
    int IndexOf(const QString& name) const;
    // The column index of each value, in the row's order; throws on the first value the
    // table cannot take.
    std::vector<int> Check(const TFieldValues& row) const;

private:
    TConnection& m_connection;
    QString m_table;
    std::vector<TColumnInfo> m_columns;
    QHash<QString, int> m_index; // name in capitals, and in small letters -> index
    std::uint64_t m_generation = 0;
};

// Writes rows into tables with as few statements as the server's limits allow: one
// EXECUTE BLOCK carries many rows of one table, each value a bound parameter that is
// declared one character wider than its text column, so the engine would refuse what the
// check let through. Rows are cut into blocks of a few fixed sizes (the most that fit,
// then halves), so that inside the caller's transaction each shape is prepared once and
// executed again by every later write of that transaction.
class TBlockWriter {
public:
    explicit TBlockWriter(TConnection& connection);
    ~TBlockWriter();
    TBlockWriter(const TBlockWriter&) = delete;
    TBlockWriter& operator=(const TBlockWriter&) = delete;

    // Limits of one statement on Firebird 3: its text and its parameters' buffer. Tests
    // lower them to see a write split in parts.
    int MaxStatementChars = 60000;
    int MaxMessageBytes = 60000;

    // Inserts the rows, in order, into their tables. Rows of the same statement are
    // atomic; when they need more than one statement, the caller's transaction (or one of
    // its own) and a savepoint make the whole write all or nothing. Every row is checked
    // before anything is sent.
    struct Row {
        const TTableColumns* Table;
        const TFieldValues* Values;
    };
    void Insert(const std::vector<Row>& rows);

    // Writes whole units (an operation row and its title rows, say) from units[first] on,
    // as many as one statement holds: the rows travel packed in a few text parameters and
    // a loop inside the server inserts them, so one round trip writes a few hundred rows.
    // Returns how many units it wrote (at least one). A unit too large for one statement
    // is written alone, in parts under a savepoint; a unit the packing cannot carry goes
    // through Insert. When a statement of several units fails, they are written again one
    // per statement, so that those before the failing one are written and TWriteError
    // names it.
    // `sending`, when given, is told how many units the next statement carries just before
    // it goes.
    using Unit = std::vector<Row>;
    size_t InsertUnits(const std::vector<Unit>& units, size_t first,
                       const std::function<void(size_t)>& sending = {});

    // Rows packed for one statement, ahead of the write (see Packer).
    struct Packed {
        static constexpr int Chunks = 3;
        size_t Units = 0; // units carried, from the first one packed; 0 when it cannot be
        QString Text;     // the statement
        QByteArray Data[Chunks];
    };

    // Packs units for InsertUnits's statements. It touches no connection, so another thread
    // may pack the next statement while this one is written; a packer is used by one thread
    // at a time, and the tables' columns must not be read again meanwhile.
    class Packer {
    public:
        Packer(int maxStatementChars, int maxMessageBytes);
        ~Packer();
        Packer(const Packer&) = delete;
        Packer& operator=(const Packer&) = delete;

        // Packs units[first] and those after it, as many as one statement holds and at most
        // `limit`. Units == 0 when units[first] is too large for one statement or holds a
        // value the packing cannot carry. A unit whose rows the tables refuse (an unknown
        // column, a text too long) raises TWriteError when it is units[first]; otherwise
        // the statement ends before it.
        Packed Pack(const std::vector<Unit>& units, size_t first, size_t limit = SIZE_MAX);
        // Forgets what it learnt of the tables: their columns were read again.
        void Reset();
        bool HasLimits(int maxStatementChars, int maxMessageBytes) const {
            return m_maxStatementChars == maxStatementChars && m_maxMessageBytes == maxMessageBytes;
        }

    private:
        struct Shape;
        struct Encoded;
        int shapeIndex(const Row& row, const std::vector<int>& indexes);
        bool encode(const Unit& unit, size_t unitIndex, std::vector<Encoded>& rows);
        const QString& text(const std::vector<int>& shapes);

        int m_maxStatementChars;
        int m_maxMessageBytes;
        std::vector<Shape> m_shapes;
        std::unordered_map<std::string, int> m_shapeIndex;
        std::unordered_map<std::string, QString> m_texts;
    };
    // A packer with this writer's limits.
    std::unique_ptr<Packer> MakePacker() const;

    // Writes the units that `packed` carries, units[first] the first of them, as
    // InsertUnits would have; `packed` came from Pack(units, first, ...) on a packer of this
    // writer's, the tables' columns unchanged since. Returns how many units it wrote.
    size_t WritePacked(const std::vector<Unit>& units, size_t first, const Packed& packed,
                       const std::function<void(size_t)>& sending = {});

    // How many statements the last Insert sent, savepoints not counted.
    int LastStatementCount() const { return m_lastStatements; }

private:
    // InsertUnits or WritePacked: in the caller's transaction or one of its own.
    size_t write(const std::vector<Unit>& units, size_t first, const Packed* packed,
                 const std::function<void(size_t)>& sending);
    // Units of an InsertUnits in the caller's transaction; `packed` when packed already.
    size_t writeUnits(const std::vector<Unit>& units, size_t first, const Packed* packed,
                      const std::function<void(size_t)>& sending);
    void resetForConnection();
    void runPacked(const Packed& packed);
    void writeOne(const std::vector<Unit>& units, size_t index);
    [[noreturn]] void locate(const Unit& unit, size_t unitIndex, const TDatabaseError& error);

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

// A write that failed at one unit of TBlockWriter::InsertUnits; the units before it are
// written. Row and Column say where inside the unit, when that could be found.
class TWriteError : public TDatabaseError {
public:
    TWriteError(const QString& cause, int sqlCode, size_t unit, int row, QString column)
        : TDatabaseError(cause, sqlCode), Unit(unit), Row(row), Column(std::move(column)) {}
    size_t Unit;
    int Row;        // index of the row inside the unit; -1 when unknown
    QString Column; // "table.column" when known
};

// The working query over operacoes_aditivos (AddRegistros): the existence check of an
// operation and the insert of an operation row.
class TAddRegistros {
public:
    explicit TAddRegistros(TConnection& connection);
    ~TAddRegistros();

    // Whether operacoes_aditivos holds an operation with this id (a bound parameter).
    bool Existe(qint32 id);
    // Which of these ids operacoes_aditivos holds, in a few statements.
    QSet<qint32> Existentes(const QList<qint32>& ids);
    // Inserts one operation row: the values are the insert's parameters by column name.
    void Insere(const TFieldValues& parametros);

    TTableColumns& Columns() { return m_columns; }
    TBlockWriter& Writer() { return m_writer; }

private:
    TConnection& m_connection;
    TTableColumns m_columns;
    TBlockWriter m_writer;
};

// The working query over operacoes_titulos (IncTitulos): title rows set by column name.
class TIncTitulos {
public:
    explicit TIncTitulos(TConnection& connection);
    ~TIncTitulos();

    // Reads the table's columns; Post opens by itself when needed.
    void Open();
    bool Active() const { return m_active; }
    const std::vector<TColumnInfo>& Columns();

    // Inserts one title row.
    void Post(const TFieldValues& linha);
    // Inserts the rows, all or nothing.
    void PostAll(const std::vector<TFieldValues>& linhas);

    TTableColumns& TableColumns() { return m_columns; }

private:
    TConnection& m_connection;
    TTableColumns m_columns;
    TBlockWriter m_writer;
    bool m_active = false;
};

// Records one operation and its titles, all or nothing: in one statement when they fit,
// else in a few under a savepoint. Inside the caller's transaction the operations
// written before stay whatever happens to this one.
void GravaOperacao(TAddRegistros& addRegistros, TIncTitulos& incTitulos,
                   const TFieldValues& operacao, const std::vector<TFieldValues>& titulos);

} // namespace ctavrin
