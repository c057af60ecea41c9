#include "reception/run.h"

#include "binding/conversor.h"
#include "binding/records.h"
#include "common/text.h"
#include "database/connection.h"
#include "database/errors.h"
#include "reception/conversions.h"
#include "reception/working_queries.h"
#include "reception/writer.h"
#include "service/exchange.h"

#include "charset_check.h"
#include "database/firebird_codes.h"
#include "packed_rows.h"
#include "recorded_elsewhere.h"
#include "response_scan.h"
#include "run_messages.h"
#include "run_packing.h"
#include "run_tally.h"
#include "writes_ahead.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ctavrin::reception {

namespace {

using binding::TJSONResult;

// The operations of the response that the database does not hold (each id counted once).
struct NewOperations {
    int count = 0;
    std::string first; // the id of the first of them
};

NewOperations newOperations(const binding::TOperationList& operations, QSet<qint32> counted) {
    NewOperations fresh;
    for (const TJSONResult* op : operations.Items()) {
        const auto id = parseInteger(op->id());
        if (!id || !counted.contains(*id)) {
            if (fresh.count++ == 0)
                fresh.first = printable(op->id());
            if (id)
                counted.insert(*id);
        }
    }
    return fresh;
}

// Whether the engine refused an operation row because its id is in operacoes_aditivos
// already: another run recorded it since this one looked.
bool recordedMeanwhile(const WriteError& error) {
    return error.SqlCode() == firebird::kDuplicateKey && error.Row <= 0 &&
           QString::fromStdString(error.what())
               .contains(QLatin1String("OPERACOES_ADITIVOS"), Qt::CaseInsensitive);
}

// The writes of one run: the packing thread's batches written a statement at a time, each
// operation counted in the tally, and a commit every `perTransaction` operations. An error
// ends the run with a message that says what of it is kept.
class RunWrites {
public:
    RunWrites(TConnection& connection, BlockWriter& writer, RunObserver& observer, RunTally& tally,
              const std::string& taxNumber, int perTransaction)
        : m_connection(connection), m_writer(writer), m_observer(observer), m_tally(tally),
          m_taxNumber(taxNumber), m_perTransaction(perTransaction), m_lookup(connection) {}

    // The new operations of the response, those written ahead included.
    void SetToWrite(int toWrite) { m_toWrite = toWrite; }
    // The whole answer, whose rest is looked up when another run is met recording it.
    void SetAnswer(const binding::TOperationList& answer) { m_answer = &answer; }
    // The ids found recorded by other runs, for the packing to skip.
    const SharedIds& Elsewhere() const { return m_elsewhere; }
    // Opens the transaction that the writes ahead use, and the run's writes after them.
    void Begin() {
        if (!m_transaction)
            m_transaction.emplace(m_connection);
    }
    // Rolls back the open transaction, which holds only writes ahead; on a stop, lets the
    // connection go instead, so that the stop does not wait for the rollback.
    void Discard() {
        if (!m_transaction)
            return;
        if (m_observer.stopRequested()) {
            abandon();
            return;
        }
        try {
            m_transaction->Rollback();
        } catch (const std::exception&) {
            // A lost connection took them with it.
        }
        m_transaction.reset();
    }
    // Counts the writes ahead as the run's own, in the open transaction.
    void Adopt(const WritesAhead& ahead);

    // Writes the operations of a batch. False when a stop was requested before one of them;
    // those before it are written.
    bool Write(const Batch& batch);
    // The packing's last batch: raises the error that ended the packing, if any, after
    // telling the observer how far the response was handled.
    void End(const Batch& last);
    // Commits what the open transaction holds and tells the observer; raises the error that
    // ends the run when the commit fails.
    void Keep();
    // The error that ends the run at `where`, once what the open transaction holds is
    // committed.
    Error Failed(const std::string& where, const std::string& cause);

private:
    void commitOpen();
    Error commitFailed(const std::exception& e);
    // Lets the connection go with the open transaction: the server rolls it back by itself.
    void abandon();
    // A write that failed or was not sent because of a stop (the watch let the connection
    // go while the run waited in a statement): the open transaction is given up, what was
    // committed stays. Returns false, as Write does on a stop.
    bool stopInWrite();
    // Another run recorded the operation at answer[index - 1]: what it (or any other) has
    // committed of answer[index...] is looked up at once.
    void recordedElsewhere(int index);
    // Takes the operations found recorded elsewhere out of left[from...], counted as recorded
    // already; how many.
    size_t dropRecordedElsewhere(const Batch& batch, std::vector<size_t>& left, size_t from);
    // The cause of a failed write, with the character the database cannot hold when the
    // engine could not transliterate one.
    std::string causeOf(const WriteError& e, const TJSONResult& op);

    TConnection& m_connection;
    BlockWriter& m_writer;
    RunObserver& m_observer;
    RunTally& m_tally;
    const std::string& m_taxNumber;
    int m_toWrite = 0;
    const int m_perTransaction;
    std::optional<TTransaction> m_transaction;
    const binding::TOperationList* m_answer = nullptr;
    bool m_otherRuns = false;   // another run was met recording the same operations
    RecordedElsewhere m_lookup; // what other runs committed, for recordedElsewhere
    SharedIds m_elsewhere;      // the ids it found
};

void RunWrites::abandon() {
    m_connection.Abandon();
    // Its rollback finds no transaction: the server has it.
    m_transaction.reset();
    m_tally.summary.leftToServer = true;
}

bool RunWrites::stopInWrite() {
    m_tally.Lost();
    if (m_transaction)
        abandon();
    m_tally.summary.stopped = true;
    return false;
}

void RunWrites::commitOpen() {
    if (!m_transaction) {
        m_observer.kept(m_tally.Committed());
        return;
    }
    m_observer.commitStarts();
    struct Ends {
        RunObserver& observer;
        ~Ends() { observer.commitEnds(); }
    } ends{m_observer};
    m_transaction->Commit();
    m_transaction.reset();
    m_observer.kept(m_tally.Committed());
}

void RunWrites::Keep() {
    try {
        commitOpen();
    } catch (const std::exception& e) {
        throw commitFailed(e);
    }
}

Error RunWrites::Failed(const std::string& where, const std::string& cause) {
    const int pendingBefore = m_tally.inTransaction;
    try {
        commitOpen();
    } catch (const std::exception& commitError) {
        m_transaction.reset();
        return Error(stoppedUncommittedMessage(where, cause, m_tally.committed, pendingBefore,
                                               commitError.what()));
    }
    return Error(stoppedMessage(where, cause, m_tally.committed));
}

Error RunWrites::commitFailed(const std::exception& e) {
    const int lost = m_tally.Lost();
    m_transaction.reset();
    return Error(commitFailedMessage(m_tally.committed, lost, e.what()));
}

std::string RunWrites::causeOf(const WriteError& e, const TJSONResult& op) {
    std::string cause = e.what();
    if (cause.find("transliterate") != std::string::npos) {
        // Name the character the database cannot hold, and where it stands.
        if (const std::string found = unrepresentable(m_connection, op, m_taxNumber);
            !found.empty())
            cause = found + "\r\n" + cause;
    }
    return cause;
}

void RunWrites::End(const Batch& last) {
    if (last.packError) {
        try {
            std::rethrow_exception(last.packError);
        } catch (const std::exception& e) {
            throw Failed("ao preparar as próximas operações", e.what());
        }
    }
    if (last.handled > 0)
        m_observer.progress(last.handled, m_tally.summary.operations);
    if (!last.conversionError.empty())
        throw Failed(last.conversionWhere, last.conversionError);
}

void RunWrites::Adopt(const WritesAhead& ahead) {
    const std::vector<WritesAhead::Entry>& entries = ahead.Entries();
    int announced = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const WritesAhead::Entry& entry = entries[i];
        if (entry.written) {
            m_observer.writing(++announced, m_toWrite);
            m_tally.Written(entry.id, entry.titles);
        } else {
            m_tally.AlreadyRecorded(1);
        }
    }
    m_tally.summary.writtenAhead = ahead.Written();
    if (!entries.empty())
        m_observer.progress(static_cast<int>(entries.size()), m_tally.summary.operations);
    if (m_tally.inTransaction >= m_perTransaction)
        Keep();
}

void RunWrites::recordedElsewhere(int index) {
    if (!m_answer)
        return;
    // The other run's commit was waited for by the write that met its operation: what it
    // holds now is looked up for the whole rest of the answer, not batch by batch. A
    // connection of its own sees what other runs committed since this run's transaction
    // began.
    int statements = 0;
    m_elsewhere.Unite(
        m_lookup.Find(operationIds(*m_answer, static_cast<std::size_t>(index)), statements));
    m_tally.summary.lookups += statements;
    m_tally.summary.writeStatements += statements;
}

size_t RunWrites::dropRecordedElsewhere(const Batch& batch, std::vector<size_t>& left,
                                        size_t from) {
    size_t dropped = 0;
    std::vector<size_t> kept(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(from));
    for (size_t i = from; i < left.size(); ++i) {
        if (m_elsewhere.Contains(batch.ops[left[i]].id)) {
            // Recorded by another run meanwhile: as if it had been there from the start.
            m_tally.AlreadyRecorded(1);
            m_observer.progress(batch.ops[left[i]].index + 1, m_tally.summary.operations);
            ++dropped;
        } else {
            kept.push_back(left[i]);
        }
    }
    left = std::move(kept);
    return dropped;
}

bool RunWrites::Write(const Batch& batch) {
    const std::vector<Pending>& pending = batch.ops;
    const int total = m_tally.summary.operations;
    // The batch's operations still to write, by their place in it. Once another run has been
    // met recording the same operations, those it recorded were looked up at once: only the
    // others are written (the packed statement holds them all, so it is not used then).
    std::vector<size_t> left(pending.size());
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = i;
    bool packed = true;
    if (m_otherRuns && dropRecordedElsewhere(batch, left, 0) > 0)
        packed = false;
    size_t at = 0; // the next of `left` to write
    while (at < left.size()) {
        if (m_observer.stopRequested()) {
            m_tally.summary.stopped = true;
            return false;
        }
        size_t done = 0; // operations written from `at` on
        size_t skipped = 0;
        try {
            if (!m_transaction)
                m_transaction.emplace(m_connection);
            int announced = m_tally.summary.written;
            const auto sending = [&](size_t count) {
                for (size_t i = 0; i < count; ++i)
                    m_observer.writing(++announced, m_toWrite);
            };
            if (packed && batch.packError)
                std::rethrow_exception(batch.packError);
            if (packed) {
                done = writeBatch(m_writer, batch.units, at, &batch.packed, sending);
            } else {
                std::vector<BlockWriter::Unit> units;
                units.reserve(left.size() - at);
                for (size_t i = at; i < left.size(); ++i)
                    units.push_back(batch.units[left[i]]);
                done = writeBatch(m_writer, units, 0, nullptr, sending);
            }
            m_tally.summary.writeStatements += m_writer.LastStatementCount();
        } catch (const WriteError& e) {
            m_tally.summary.writeStatements += m_writer.LastStatementCount();
            // (The packed statement holds the whole batch; the others, the rest from `at`.)
            const size_t failed = packed ? e.Unit : at + e.Unit;
            done = failed - at;
            if (!recordedMeanwhile(e) && m_observer.stopRequested())
                return stopInWrite();
            if (!recordedMeanwhile(e)) {
                for (size_t i = at; i < failed; ++i)
                    m_tally.Written(pending[left[i]].id, pending[left[i]].titles());
                const Pending& p = pending[left[failed]];
                throw Failed(failedAt(*p.op, e.Row, e.Column), causeOf(e, *p.op));
            }
            skipped = 1;
        } catch (const std::exception& e) {
            if (m_observer.stopRequested())
                return stopInWrite();
            throw Failed("antes de gravar a operação " + printable(pending[left[at]].op->id()),
                         e.what());
        }
        packed = false;
        for (size_t i = at; i < at + done; ++i) {
            m_tally.Written(pending[left[i]].id, pending[left[i]].titles());
            m_observer.progress(pending[left[i]].index + 1, total);
        }
        // Another run recorded it meanwhile: as if it had been there from the start. Its
        // insert waited for that run's commit; what else that run recorded is looked up now,
        // instead of being met one operation at a time.
        m_tally.AlreadyRecorded(static_cast<int>(skipped));
        const int met = skipped ? pending[left[at + done]].index : -1;
        if (skipped)
            m_observer.progress(met + 1, total);
        at += done + skipped;
        if (skipped) {
            m_otherRuns = true;
            try {
                recordedElsewhere(met + 1);
            } catch (const std::exception& e) {
                if (m_observer.stopRequested())
                    return stopInWrite();
                throw Failed("antes de gravar a operação " +
                                 printable(pending[left[std::min(at, left.size() - 1)]].op->id()),
                             e.what());
            }
            dropRecordedElsewhere(batch, left, at);
        }
        if (m_tally.inTransaction >= m_perTransaction)
            Keep();
    }
    return true;
}

} // namespace

ReceptionRun::ReceptionRun(TConnection& Tavrin, TAddRegistros& AddRegistros,
                           TIncTitulos& IncTitulos)
    : m_connection(Tavrin), m_addRegistros(AddRegistros), m_incTitulos(IncTitulos) {}

RunSummary ReceptionRun::Execute(const std::string& taxNumber, const FetchOperations& fetch,
                                 RunObserver& observer) {
    const auto started = std::chrono::steady_clock::now();
    RunTally tally;
    RunSummary& summary = tally.summary;

    // The download runs on a thread of its own while this one reads the tables' columns,
    // which the writes need and which cost the database's round trips, and then writes the
    // operations that arrive whole, ahead of the rest (writes_ahead.h). A failure to read
    // the columns is not the run's: the same reading is done again where the writes start,
    // and its error is told there, only when there is something to write.
    ResponseScan scan;
    if (writeAhead)
        observer.listen(&scan);
    std::future<std::string> download = std::async(std::launch::async, [&] {
        struct Finished {
            ResponseScan& scan;
            ~Finished() { scan.Finish(); }
        } finished{scan};
        return fetch(taxNumber);
    });
    bool columns = false;
    try {
        m_addRegistros.Columns().Load();
        m_incTitulos.Open();
        columns = true;
    } catch (const std::exception&) {
    }
    BlockWriter& writer = m_addRegistros.Writer();
    RunWrites writes(m_connection, writer, observer, tally, taxNumber, operationsPerTransaction);
    WritesAhead ahead(
        m_connection, m_addRegistros, writer, m_addRegistros.Columns(), m_incTitulos.TableColumns(),
        taxNumber, observer, [&writes] { writes.Begin(); }, [&writes] { writes.Discard(); });
    if (writeAhead && columns)
        ahead.Run(scan);
    scan.Stop();
    std::string content;
    std::exception_ptr downloadFailed;
    try {
        content = download.get();
    } catch (const service::Cancelled&) {
        summary.stopped = true;
    } catch (...) {
        downloadFailed = std::current_exception();
    }
    observer.listen(nullptr);

    // One reading of the response gives its "status" and its operations; the text is
    // released by the reading unless the run must show it.
    std::optional<binding::TRespostaOperacoes> answer;
    if (!summary.stopped && !downloadFailed) {
        try {
            answer = binding::TConversorJSON::LerRespostaOperacoes(std::move(content));
        } catch (...) {
            downloadFailed = std::current_exception();
        }
    }
    const bool notFound = answer && answer->status == "404";
    const binding::TOperationList* operations =
        answer && !notFound ? answer->operations.get() : nullptr;

    // The one place where the writes ahead are kept or dropped: they count only when the
    // whole answer holds them as written and nothing stops the run before its writes (a
    // stop asked for while the answer arrived keeps nothing, as when the stop ends the
    // download).
    QSet<qint32> recordedBefore;
    const std::size_t first = ahead.Settle(
        operations && operations->Count() > 0 && !observer.stopRequested() ? operations : nullptr,
        recordedBefore);
    if (downloadFailed)
        std::rethrow_exception(downloadFailed);
    if (summary.stopped)
        return tally.Final(started);
    if (notFound) {
        // The service's text as it came, its control characters written as escapes.
        observer.showMessage("Cedente não Localidado\r" + printable(answer->text));
        throw SilentAbort();
    }
    summary.operations = static_cast<int>(operations->Count());
    observer.kept(summary);
    if (summary.operations == 0)
        return tally.Final(started);
    if (observer.stopRequested()) {
        // Asked for while the answer arrived or just after: nothing written ahead is kept,
        // and the server rolls back what is still open.
        writes.Discard();
        summary.stopped = true;
        return tally.Final(started);
    }

    if (first == 0) {
        // The login and the download may have taken long enough for the database server to
        // stop and come back: a connection it dropped meanwhile is opened again.
        m_connection.ReconnectIfLost();
        // One look-up for the ids the database holds already, instead of one per operation.
        recordedBefore = m_addRegistros.Existentes(operationIds(*operations));
    }
    const NewOperations fresh = newOperations(*operations, recordedBefore);
    writes.SetToWrite(fresh.count);
    // Every operation written ahead or met there is not to be written again.
    QSet<qint32> notToWrite = std::move(recordedBefore);
    for (const WritesAhead::Entry& entry : ahead.Entries())
        notToWrite.insert(entry.id);
    if (first > 0)
        writes.Adopt(ahead);

    // Operations go to the database a few at a time, as many whole ones as one statement
    // holds, converted and packed on a thread of their own while the statement before is
    // written; a stop request is honoured before each statement. Every
    // operationsPerTransaction operations are committed.
    if (fresh.count > ahead.Written()) {
        try {
            m_addRegistros.Columns().Load();
            m_incTitulos.Open();
        } catch (const std::exception& e) {
            throw writes.Failed("antes de gravar a operação " + fresh.first, e.what());
        }
    }
    writes.SetAnswer(*operations);
    Packing packing(*operations, taxNumber, std::move(notToWrite), m_addRegistros.Columns(),
                    m_incTitulos.TableColumns(), makePacker(writer), static_cast<int>(first),
                    &writes.Elsewhere());
    for (;;) {
        Batch batch = packing.Next();
        tally.AlreadyRecorded(batch.skipped);
        if (batch.last) {
            writes.End(batch);
            break;
        }
        if (batch.skipped > 0)
            observer.progress(batch.ops.front().index, summary.operations);
        if (!writes.Write(batch))
            break;
    }
    writes.Keep();
    return tally.Final(started);
}

} // namespace ctavrin::reception
