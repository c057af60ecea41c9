/*
 * Runs the grids' database work on a QThread of its own: each posted work is wrapped in a job
 * queued to a context object living on that thread, so jobs run one at a time in the order posted.
 * The connection lives on run()'s stack for as long as the event loop runs. Parameters are set
 * under a mutex from any thread and are applied to the connection just before a work runs, only
 * when they differ from the connection's.
 */
#include "browse/browse_reader.h"

#include "database/connection.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

namespace ctavrin {

class BrowseReader::Thread : public QThread {
public:
    explicit Thread(const ClientLibrary* clientLibrary) : m_clientLibrary(clientLibrary) {
        // The object through which work reaches the thread's event loop.
        m_context.moveToThread(this);
    }

    // quit() lets the job under way finish before the loop ends; wait() returns once run() has
    // cleared m_connection and destroyed the connection.
    ~Thread() override {
        quit();
        wait();
        // Work still queued goes with the context, unrun.
    }

    void setParams(const QStringList& params) {
        const QMutexLocker lock(&m_mutex);
        m_params = params;
    }
    QStringList params() const {
        const QMutexLocker lock(&m_mutex);
        return m_params;
    }

    void post(std::function<void()> job) {
        QMetaObject::invokeMethod(&m_context, std::move(job), Qt::QueuedConnection);
    }

    void post(std::function<void(TConnection&)> work) {
        post(std::function<void()>([this, work = std::move(work)] {
            // There is no connection before run() sets it or after it ends; once the destructor
            // asks for interruption, every job still queued returns here unrun.
            if (!m_connection || isInterruptionRequested())
                return;
            const QStringList wanted = params();
            if (wanted != m_connection->Params()) {
                m_connection->Close();
                const QStringList held = m_connection->Params();
                // Each name is the text before the first '='. Every held name is cleared before
                // the wanted ones are set, so a name left out of the new list does not keep its
                // old value. A value is everything after the first '=': "a=b=c" sets a to "b=c".
                for (const QString& entry : held)
                    m_connection->SetParam(entry.section(QLatin1Char('='), 0, 0), QString());
                for (const QString& entry : wanted)
                    m_connection->SetParam(entry.section(QLatin1Char('='), 0, 0),
                                           entry.section(QLatin1Char('='), 1));
            }
            try {
                work(*m_connection);
            } catch (...) {
                // The work says its own failures; nothing more can be done here.
            }
        }));
    }

protected:
    void run() override {
        // Made, used and closed on this thread.
        TConnection connection(m_clientLibrary);
        m_connection = &connection;
        exec();
        m_connection = nullptr;
    }

private:
    const ClientLibrary* m_clientLibrary;
    QObject m_context;
    TConnection* m_connection = nullptr;
    mutable QMutex m_mutex;
    QStringList m_params;
};

BrowseReader::BrowseReader(const ClientLibrary* clientLibrary)
    : m_thread(std::make_unique<Thread>(clientLibrary)) {
    m_thread->setObjectName(QStringLiteral("ctavrin-grids"));
    m_thread->start();
}

BrowseReader::~BrowseReader() {
    m_thread->requestInterruption();
}

void BrowseReader::SetParams(const QStringList& params) {
    m_thread->setParams(params);
}

QStringList BrowseReader::Params() const {
    return m_thread->params();
}

void BrowseReader::Post(std::function<void(TConnection&)> work) {
    m_thread->post(std::move(work));
}

} // namespace ctavrin

namespace ctavrin {

// Jobs run in the order posted, so acquire() returns only after every earlier job has run or been
// skipped. Calling this on the reader's own thread would block the loop that must release the
// semaphore.
void BrowseReader::Wait() {
    QSemaphore done;
    m_thread->post(std::function<void()>([&done] { done.release(); }));
    done.acquire();
}

} // namespace ctavrin
