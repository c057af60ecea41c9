#pragma once

#include "core/journal.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <csignal>

namespace ctavrin {
class ReceptionSession;
}

namespace ctavrin::cli {

// SIGINT and SIGTERM for ctavrin-receive, taken by a thread of their own rather than by a
// handler, so that what they do may take locks and write files. The first asks the run
// under way to stop before its next operation, and the call to run no other. A second of
// the same kind does not wait for the run: the database rolls back the operation in
// progress and what was committed stays; the run's entry says what that is, on standard
// output (as `output` writes it) and in the journal, and the program ends with 128 + the
// signal's number.
class StopSignals {
public:
    // How an entry is printed on standard output.
    using Output = std::function<std::string(const JournalEntry&)>;

    // Blocks both signals in the calling thread and in every thread started after, so
    // make it before any other thread starts.
    explicit StopSignals(Output output);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The session a signal stops from now on; null when none.
    void follow(ReceptionSession* session);
    // The signal that stopped the call, or 0.
    int stoppedBy() const { return m_signal.load(); }

private:
    void watch();
    [[noreturn]] void endNow(int signalNumber);

    Output m_output;
    sigset_t m_signals{};
    std::atomic<bool> m_done{false};
    std::atomic<int> m_signal{0};
    std::mutex m_lock;
    ReceptionSession* m_session = nullptr; // under m_lock
    std::thread m_thread;
};

} // namespace ctavrin::cli
