#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ctavrin {
class TConnection;
class TAddRegistros;
class TIncTitulos;
} // namespace ctavrin

namespace ctavrin::reception {

// What one reception run did.
struct RunSummary {
    int operations = 0;                   // operations in the service's response
    int written = 0;                      // new operations recorded, with their titles
    int alreadyRecorded = 0;              // operations the database held already (or met twice)
    int titles = 0;                       // title rows written
    std::chrono::milliseconds elapsed{0}; // from the first request to the last commit
    bool stopped = false;                 // stopped on request; what was written before stays
    std::int64_t firstWritten = 0;        // id of the first operation recorded; 0 when none
    int writtenAhead = 0; // of `written`, those written while the response still arrived
    // Statements that wrote operations, or looked up those another run recorded meanwhile.
    int writeStatements = 0;
    // Of them, the look-ups of what other runs recorded meanwhile: one (or a few, for a long
    // answer) each time the run meets another run's operation.
    int lookups = 0;
    // Stopped with writes not committed: the run let its connection go, and the database
    // server rolls them back by itself (the run did not wait for that).
    bool leftToServer = false;
};

// Hears the operations' answer while it arrives, on the download's thread: each part of the
// body, decoded, in order; `offset` counts the bytes of the same body before it, so that 0
// begins another body (a redirect, a retry, the login's answer). Must not raise.
class BodyTap {
public:
    virtual ~BodyTap() = default;
    virtual void Part(std::string_view part, std::uint64_t offset) = 0;
};

// How the run talks to whoever started it: the window, ctavrin-receive or a test. The run
// calls it on the thread it runs on; what the fetch tells it while the response comes, it
// tells from the download's thread (see FetchOperations), and the run itself calls nothing
// meanwhile.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // A plain message that the user must see before the run goes on (or ends).
    virtual void showMessage(const std::string& text) = 0;
    // Asked before each statement of writes: true stops the run there, every operation
    // written before it kept. May be asked often; must be cheap.
    virtual bool stopRequested() const { return false; }
    // The stages of a run, in order.
    virtual void connecting() {}
    virtual void receiving(std::uint64_t bytes) { (void)bytes; }
    // Operation `number` (from 1) of the `total` new ones is about to be written (called for
    // each operation of a statement just before it goes).
    virtual void writing(int number, int total) {
        (void)number;
        (void)total;
    }
    // `done` of `total` operations of the response handled so far.
    virtual void progress(int done, int total) {
        (void)done;
        (void)total;
    }
    // What the database holds for good so far: after the response is read, then after each
    // commit (`written` and `titles` count committed rows only).
    virtual void kept(const RunSummary& soFar) { (void)soFar; }
    // Around each commit, and the kept() that follows it; commitEnds comes whether the
    // commit succeeds or fails. commitStarts may raise to refuse the commit: the open
    // transaction is then rolled back and the run ends with that error.
    virtual void commitStarts() {}
    virtual void commitEnds() {}
    // While the fetch runs, the run asks to hear the body as it arrives (see BodyTap); null
    // when it no longer wants it. An observer that cannot pass it on ignores this: the run
    // then reads the response once it is whole.
    virtual void listen(BodyTap* tap) { (void)tap; }
};

// Sends the operations query for a tax number and returns the response's text. May raise
// service::Cancelled when the observer asked for a stop meanwhile. It is called on a thread
// of the run's own, so that the database can be readied while the response comes; it must
// not touch the run's connection.
using FetchOperations = std::function<std::string(const std::string& taxNumber)>;

// The reception run: fetches the assignor's operations, and records every operation that
// operacoes_aditivos does not hold yet, with one operacoes_titulos row per title.
//
// Each operation is written with its titles all or nothing, several whole operations to a
// statement; the next statement is converted and packed on a thread of the run's own while
// the one before is written, and the connection is used only on the thread that calls
// Execute. The response is fetched on a thread of its own while the tables' columns are read
// and the operations already whole in it are written ahead (see writeAhead): uncommitted
// until the whole response has been read and found to hold them as written.
// Operations are grouped in transactions for speed; when the run stops on an error, every operation
// completed before it is committed, and the one that failed leaves no trace, so that the next run
// writes it whole; the message names that operation (with the title and column when the engine
// refused a value), the cause, and how many of this run's operations are kept. An operation that
// another run recorded meanwhile counts as already recorded. A stop request is honoured before the
// next statement: the summary then says `stopped`, and what was written before is committed; a
// stop that finds the run waiting in a statement, or its writes ahead not yet kept, lets the
// connection go instead (`leftToServer`: the server rolls back what it had not committed). The
// service's "404" answer shows "Cedente não Localidado\r" and the response, then ends the run with
// SilentAbort; nothing is written.
//
// Errors are raised as exceptions whose text is meant for the user.
class ReceptionRun {
public:
    ReceptionRun(TConnection& Tavrin, TAddRegistros& AddRegistros, TIncTitulos& IncTitulos);

    // Operations committed together; one transaction per group.
    int operationsPerTransaction = 250;
    // Operations already whole in the answer are written while the rest of it arrives, in a
    // transaction that is committed only once the whole answer has been read and found to
    // hold them as they were written; otherwise it is rolled back and the answer written as
    // if none had been. Off: nothing is written before the answer is whole.
    bool writeAhead = true;

    RunSummary Execute(const std::string& taxNumber, const FetchOperations& fetch,
                       RunObserver& observer);

private:
    TConnection& m_connection;
    TAddRegistros& m_addRegistros;
    TIncTitulos& m_incTitulos;
};

} // namespace ctavrin::reception
