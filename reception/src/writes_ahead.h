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

#include <functional>
#include <string>
#include <vector>

namespace ctavrin {
class TAddRegistros;
class TBlockWriter;
class TConnection;
} // namespace ctavrin

namespace ctavrin::reception {

class ResponseScan;

class WritesAhead {
public:
    WritesAhead(TConnection& connection, TAddRegistros& addRegistros, TBlockWriter& writer,
                const TTableColumns& operations, const TTableColumns& titles,
                const std::string& taxNumber, const RunObserver& observer)
        : m_connection(connection), m_addRegistros(addRegistros), m_writer(writer),
          m_operations(operations), m_titles(titles), m_taxNumber(taxNumber), m_observer(observer) {
    }

    // Writes what the scan finds, until the scan is finished, a stop is requested or
    // something is off; `begin` opens the run's transaction before the first write. A
    // failure of a write is not told: false, and the caller rolls the transaction back and
    // calls Forget; the whole answer is then written as usual, where the failure is met
    // again and told.
    bool Run(ResponseScan& scan, const std::function<void()>& begin);

    // How the first operations of the answer were handled, in its order.
    struct Entry {
        qint32 id = 0;
        bool written = false; // else found in the database or met before in the answer
        int titles = 0;
        QByteArray digest; // of the rows written
    };
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Ids that the database held before the run.
    const QSet<qint32>& FoundInDatabase() const { return m_found; }
    int Written() const { return m_written; }

    // Whether the whole answer's reading starts with the operations handled here, each
    // with the same id and, when written, the same rows.
    bool Agrees(const binding::TOperationList& lista) const;
    // Nothing written ahead counts any more (the transaction was rolled back).
    void Forget();

private:
    // Writes one group of operations found; false when the writes ahead end with them.
    bool write(const std::vector<std::string>& texts);
    QByteArray digestOf(const binding::TJSONResult& op, int* titles) const;

    TConnection& m_connection;
    TAddRegistros& m_addRegistros;
    TBlockWriter& m_writer;
    const TTableColumns& m_operations;
    const TTableColumns& m_titles;
    const std::string& m_taxNumber;
    const RunObserver& m_observer;
    std::function<void()> m_begin;

    std::vector<Entry> m_entries;
    QSet<qint32> m_found;
    QSet<qint32> m_seen; // ids handled: written, found or met twice
    int m_written = 0;
};

} // namespace ctavrin::reception
