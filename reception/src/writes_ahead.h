#pragma once

// Operations written while the answer still arrives. The service's link is often slower than
// the database's writes: the operations that the scan finds whole in the answer are read,
// looked up and written in the run's open transaction meanwhile, and nothing commits them
// before the whole answer has been read. Then the whole answer's own reading decides: when
// it holds the same operations, at the same places and with the same rows, they count as
// the run's writes and the run goes on after them; otherwise the transaction is rolled back
// and the answer is written as if none had been written ahead.

#include "binding/records.h"
#include "reception/run.h"
#include "reception/table_columns.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ctavrin {
class TAddRegistros;
class BlockWriter;
class TConnection;
} // namespace ctavrin

namespace ctavrin::reception {

class ResponseScan;

class WritesAhead {
public:
    // `begin` opens the run's transaction before the first write; `drop` rolls it back
    // (it holds nothing but writes ahead until they are settled).
    WritesAhead(TConnection& connection, TAddRegistros& addRegistros, BlockWriter& writer,
                const TableColumnSet& operations, const TableColumnSet& titles,
                const std::string& taxNumber, const RunObserver& observer,
                std::function<void()> begin, std::function<void()> drop)
        : m_connection(connection), m_addRegistros(addRegistros), m_writer(writer),
          m_operations(operations), m_titles(titles), m_taxNumber(taxNumber), m_observer(observer),
          m_begin(std::move(begin)), m_drop(std::move(drop)) {}

    // Writes what the scan finds, until the scan is finished, a stop is requested or
    // something is off. A failure of a write is not told: what was written ahead is dropped,
    // and the whole answer is written as usual, where the failure is met again and told.
    void Run(ResponseScan& scan);

    // How the first operations of the answer were handled, in its order.
    struct Entry {
        qint32 id = 0;
        bool written = false; // else found in the database or met before in the answer
        int titles = 0;
        QByteArray digest; // of the rows written
    };
    const std::vector<Entry>& Entries() const { return m_entries; }
    int Written() const { return m_written; }

    // Once the whole answer is read (`whole`; null when nothing of it is to be written: a
    // stop, an unknown assignor, no operations): the writes ahead are kept when the answer
    // starts with the operations handled here, each with the same id and, when written, the
    // same rows, and the rest of it can be looked up. Then `recordedBefore` is what the
    // database held of the answer before the run, and the result how many of the answer's
    // first operations are handled. Otherwise they are dropped, and the result is 0.
    std::size_t Settle(const binding::TOperationList* whole, QSet<qint32>& recordedBefore);

private:
    // Writes one group of operations found; false when the writes ahead end with them.
    bool write(const std::vector<std::string>& texts);
    bool agrees(const binding::TOperationList& whole) const;
    // Rolls the writes ahead back; nothing written ahead counts any more.
    void Drop();
    QByteArray digestOf(const binding::TJSONResult& op, int* titles) const;

    TConnection& m_connection;
    TAddRegistros& m_addRegistros;
    BlockWriter& m_writer;
    const TableColumnSet& m_operations;
    const TableColumnSet& m_titles;
    const std::string& m_taxNumber;
    const RunObserver& m_observer;
    std::function<void()> m_begin;
    std::function<void()> m_drop;

    std::vector<Entry> m_entries;
    QSet<qint32> m_found;
    QSet<qint32> m_seen; // ids handled: written, found or met twice
    int m_written = 0;
};

} // namespace ctavrin::reception
