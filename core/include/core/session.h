#pragma once

#include "core/journal.h"
#include "core/settings.h"
#include "database/connection.h"
#include "reception/run.h"
#include "service/exchange.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ctavrin::service {
class ServiceClient;
}

namespace ctavrin {

// Hears a reception as it goes: the run's stages and messages, and the service's retries.
class ReceptionObserver : public reception::RunObserver {
public:
    // The service did not answer as it should; another try comes after `wait`.
    virtual void retrying(int attempt, std::chrono::milliseconds wait) {
        (void)attempt;
        (void)wait;
    }
};

// One reception for one assignor, from the settings: the session builds the database
// connection (Tavrin) with its working queries (AddRegistros, IncTitulos) on the thread that
// calls Receive, logs in and queries the service, and runs the reception. The window and
// ctavrin-receive are faces over it.
//
// A stop request, from any thread or from a signal handler, ends the login or the download
// at once and the writes before the next operation; what was committed stays.
class ReceptionSession {
public:
    // sharedClient: the service client whose token outlives the session (the window's); the
    // session uses one of its own when it is null. clientLibraryPath: the Firebird client
    // looked for first.
    ReceptionSession(Settings settings, QString clientLibraryPath,
                     service::ServiceClient* sharedClient = nullptr);
    ~ReceptionSession();
    ReceptionSession(const ReceptionSession&) = delete;
    ReceptionSession& operator=(const ReceptionSession&) = delete;

    // Runs the reception for the tax number, as given, on the calling thread. Errors are
    // raised with their text for the user; the service's "404" ends with SilentAbort after
    // the observer showed its message. A stopped run returns a summary that says so.
    // Operations whole in the answer are written while the rest arrives (ReceptionRun's
    // writeAhead); tests of what happens after the answer is whole turn it off.
    bool writeAhead = true;

    reception::RunSummary Receive(const std::string& taxNumber, ReceptionObserver& observer);

    // Why a run stops before its end: "Cancelar", or the program being closed or signalled.
    enum class StopCause : int { Cancelled, Interrupted };
    // Safe from any thread and from a signal handler.
    void RequestStop(StopCause cause = StopCause::Cancelled) noexcept {
        m_stopCause.store(static_cast<int>(cause), std::memory_order_relaxed);
        m_stop.store(true, std::memory_order_relaxed);
    }
    bool StopRequested() const noexcept { return m_stop.load(std::memory_order_relaxed); }

    // Each Receive then appends its line to the journal, as run by `programa`, whatever its
    // end. A journal that cannot be written fails nothing: journalProblem says why.
    void SetJournal(Journal journal, QString programa);
    const QString& journalProblem() const { return m_journalProblem; }

    // The last run as the journal tells it (kept whether or not a journal is written):
    // its times, result, counts and message.
    JournalEntry LastEntry() const;

    // For a program that must end at once, without waiting for the run (a second signal):
    // ends the run's entry as interrupted, with what the database holds for good, writes it
    // to the journal unless the run wrote its own, and returns it; nothing when no run is
    // under way. From any thread, never from a signal handler. A commit under way is waited
    // for up to 2 s; after it the run commits nothing more and writes no line. When it has
    // not ended by then, its outcome is not known: the entry says so (outcomeUnknown, and
    // its message) instead of counting what was written.
    std::optional<JournalEntry> EndNow();

    const Settings& settings() const { return m_settings; }

private:
    friend class SessionObserver;
    reception::RunSummary runReception(const std::string& taxNumber, ReceptionObserver& observer);
    // Beside a run, until `ended`: once a stop has waited a moment, lets the run's connection
    // go (ClientLibrary::AbortAttachment) with the statement the run waits in (another run's
    // lock) and its open transaction, whose rollback is the server's; once, never during a
    // commit.
    void watchStop(const std::atomic<bool>& ended);
    void recordEntry(JournalEntry entry, const reception::RunSummary& summary,
                     const QString& resultado, const QString& mensagem = {});

    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
    Settings m_settings;
    QString m_clientLibraryPath;
    std::unique_ptr<service::ServiceClient> m_ownService;
    service::ServiceClient* m_service;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_stopCause{0};
    std::optional<Journal> m_journal;
    QString m_program;
    QString m_journalProblem;
    // The current run, for EndNow on another thread.
    mutable std::mutex m_lock;
    std::timed_mutex m_commit; // held while the run commits
    // The run's connection while it is open, for watchStop; and whether it let it go.
    std::mutex m_cancelLock;
    TConnection* m_runConnection = nullptr;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_ended{false};
    bool m_running = false;
    JournalEntry m_entry;         // the current run's; once it ended, the last run's
    reception::RunSummary m_kept; // what the database holds for good of the current run
};

} // namespace ctavrin
