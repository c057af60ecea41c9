#include "app/background.h"

#include <QEventLoop>
#include <QThread>

namespace ctavrin {

BackgroundWork::BackgroundWork(std::function<void()> work, std::function<void()> finished)
    : m_thread(QThread::create(std::move(work))) {
    // Queued to this object's thread: the end is heard there, between two events.
    connect(m_thread, &QThread::finished, this, [this, finished = std::move(finished)] {
        m_done = true;
        if (finished)
            finished();
        Q_EMIT ended();
    });
    m_thread->start();
}

BackgroundWork::~BackgroundWork() {
    m_thread->wait();
    delete m_thread;
}

void BackgroundWork::wait() {
    if (m_done)
        return;
    QEventLoop loop;
    connect(this, &BackgroundWork::ended, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ctavrin
