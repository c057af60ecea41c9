/*
 * Turns SIGINT and SIGTERM into work done on a watcher thread. The constructor blocks both signals
 * and starts watch(), which waits for them with sigwait and asks the followed session to stop. A
 * second signal of the same number ends the process through endNow(). m_lock keeps follow() and
 * the watcher from changing and reading the session at once.
 */
#include "stop_signals.h"

#include "core/session.h"

#include <pthread.h>
#include <unistd.h>

namespace ctavrin::cli {

namespace {

// Loops because write may take only part of the text; a failed or zero-length write drops the rest
// rather than retrying.
void writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

StopSignals::StopSignals(Output output) : m_output(std::move(output)) {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    m_thread = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
    // m_done is set before the wake-up signal, so watch() returns on that SIGTERM instead of
    // taking it as a user's stop.
    m_done.store(true);
    ::pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

void StopSignals::follow(ReceptionSession* session) {
    const std::lock_guard lock(m_lock);
    m_session = session;
    // A signal that came before any session was followed still stops the one given now.
    if (m_session != nullptr && m_signal.load() != 0)
        m_session->RequestStop(ReceptionSession::StopCause::Interrupted);
}

void StopSignals::watch() {
    for (;;) {
        int signalNumber = 0;
        if (::sigwait(&m_signals, &signalNumber) != 0 || m_done.load())
            return;
        const std::lock_guard lock(m_lock);
        // Only a repeat of the number already stored ends at once; SIGINT after SIGTERM just asks
        // for a stop again.
        if (m_signal.load() == signalNumber)
            endNow(signalNumber);
        m_signal.store(signalNumber);
        if (m_session != nullptr)
            m_session->RequestStop(ReceptionSession::StopCause::Interrupted);
    }
}

void StopSignals::endNow(int signalNumber) {
    if (m_session != nullptr)
        if (const auto entry = m_session->EndNow()) {
            writeAll(STDOUT_FILENO, m_output(*entry));
            if (const QString problem = m_session->journalProblem(); !problem.isEmpty()) {
                writeAll(STDERR_FILENO, "\n");
                writeAll(STDERR_FILENO, problem.toStdString());
            }
        }
    writeAll(STDERR_FILENO, "\nRecepção interrompida\n");
    ::_exit(128 + signalNumber);
}

} // namespace ctavrin::cli
